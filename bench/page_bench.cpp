// Page writer throughput: the cell section of a fully painted default grid,
// the frame, and the point form alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "psout.h"
#include "vorna.h"

namespace {

// The 181 x 181 grid has theta j and phi i in whole degrees, atom_index -1 and value 0 at every
// point. The radius rises from 0.001 at (0, 0) to about 0.996 at (180, 180), inside the d_min to
// d_max range of 0 to 1.
struct Page {
  plot_params p = default_params();
  std::vector<grid_point> grid;
  ps_params ps{};
  // Output goes to /dev/null, so only the writer's own work is timed; the destructor closes it.
  FILE* sink = std::fopen("/dev/null", "w");

  Page() {
    p.n_phi = 181;
    p.n_theta = 181;
    p.color_method = 2;
    p.d_min = 0.0;
    p.d_max = 1.0;
    grid.resize(181 * 181);
    for (int i = 0; i < 181; ++i) {
      for (int j = 0; j < 181; ++j) {
        grid_point& g = grid[i * 181 + j];
        g.theta = j;
        g.phi = i;
        g.atom_index = -1;
        g.radius = (i + j) / 362.0 + 0.001;
        g.value = 0.0;
      }
    }
    ps.ps_xcent = 4.25;
    ps.ps_ycent = 6.2;
    ps.scalexy = 3.2;
  }
  ~Page() { std::fclose(sink); }
};

void BM_CellSection(benchmark::State& state) {
  Page page;
  data_limits l{};
  for (auto _ : state) {
    // The call gets null for both optional pointers and zeroed limits.
    ps_color(page.sink, page.grid.data(), nullptr, nullptr, l, page.ps, page.p);
  }
  // Each call counts as 32761 cells.
  state.SetItemsProcessed(state.iterations() * 181 * 181);
}
BENCHMARK(BM_CellSection)->Unit(benchmark::kMillisecond);

void BM_Frame(benchmark::State& state) {
  Page page;
  page.p.begTheta = 0.0;
  page.p.endTheta = 180.0;
  for (auto _ : state) {
    ps_grids(page.sink, page.grid.data(), page.ps, page.p);
  }
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond);

void BM_PointLong(benchmark::State& state) {
  Page page;
  double x = 1.234567, y = -7.654321;
  for (auto _ : state) {
    ps_point_long(page.sink, x, y, "lineto");
    // x moves by 1e-7 on each iteration, so successive calls format different numbers.
    x += 1e-7;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointLong);

}  // namespace
