// Label placement on one large residue patch: the cost should grow with the
// patch, not with the patch times the region list.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "vorna.h"

namespace {

// The whole side x side grid is one patch because every point belongs to atom 0, so the arguments
// 25, 50 and 99 give patches of 625, 2500 and 9801 points.
void BM_LabelOneSquarePatch(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  plot_params p = default_params();
  p.n_phi = p.n_theta = side;
  p.delta_angle = 0.5;
  p.label_size = 5;
  ps_params ps{4.25, 6.2, 0.0, 0.0, 3.2, -1.0, 1.0, -1.0, 1.0};
  atom_record atom{};
  std::strcpy(atom.res_name, "LYS");
  std::strcpy(atom.chain_id, "A");
  // Row i steps phi and column j steps theta, both by 0.5 degrees from 60, so at side 99 they
  // reach 60 + 98 * 0.5 = 109 degrees.
  std::vector<grid_point> fresh(static_cast<size_t>(side) * side);
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      grid_point& g = fresh[static_cast<size_t>(i) * side + j];
      g.theta = 60.0 + j * p.delta_angle;
      g.phi = 60.0 + i * p.delta_angle;
      g.atom_index = 0;
    }
  std::vector<grid_point> grid;
  for (auto _ : state) {
    // The grid is restored from fresh with timing paused, so each call starts from the same patch
    // and the copy is not timed.
    state.PauseTiming();
    grid = fresh;
    state.ResumeTiming();
    double x, y;
    benchmark::DoNotOptimize(found_label_position(
        grid.data(), &atom, p.polar, 0, 0, &x, p, ps, &y));
  }
  // Complexity() fits the time against the patch's point count rather than against side.
  state.SetComplexityN(static_cast<int64_t>(side) * side);
}
BENCHMARK(BM_LabelOneSquarePatch)->Arg(25)->Arg(50)->Arg(99)->Complexity();

}  // namespace
