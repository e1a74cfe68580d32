// Contouring a whole-sphere grid: the page writer's densest section.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "vorna.h"

namespace {

// Rows i (phi = i*step) of columns j (theta = j*step), stored at i * n_theta + j as the grid
// layout requires; atom_index -1 means no atom anywhere.
std::vector<grid_point> synthetic_grid(int n_phi, int n_theta, double step) {
  std::vector<grid_point> g;
  const double rad = std::acos(-1.0) / 180;
  for (int i = 0; i < n_phi; ++i) {
    for (int j = 0; j < n_theta; ++j) {
      grid_point p{};
      p.theta = j * step;
      p.phi = i * step;
      p.atom_index = -1;
      // A smooth field between -1.3 and 1.3, so levels from -1.5 to 1.5 cross it.
      p.value = std::sin(2 * p.theta * rad) * std::cos(3 * p.phi * rad) +
                0.3 * std::cos(5 * p.theta * rad);
      g.push_back(p);
    }
  }
  return g;
}

void run(benchmark::State& state, double level_step) {
  const int n = 181;
  const std::vector<grid_point> grid = synthetic_grid(n, n, 1.0);
  plot_params params = default_params();
  // 181 points at 1-degree steps span 0 to 180 degrees on both axes; params must match the grid's
  // counts.
  params.n_phi = params.n_theta = n;
  map_settings ms = params.map;
  for (int k = 0; k < 3; ++k) {
    // Three sets, each shifted by 0.01 so their levels differ; step 0.25 gives 13 levels per set,
    // 0.001 about 3001.
    ms.contours.level[k][CONTOUR_START] = -1.5 + 0.01 * k;
    ms.contours.level[k][CONTOUR_END] = 1.5;
    ms.contours.level[k][CONTOUR_STEP] = level_step;
    ms.contours.color[k] = k;
    ms.contours.line_type[k] = 3;
  }
  const ps_params ps = {4.25, 6.2, 0.0, 0.0, 3.0, -1.0, 1.0, -1.0, 1.0};
  // Output is discarded so the loop times contouring rather than file writing.
  FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    ps_contour(sink, grid.data(), 1, params, ps, ms);
  }
  std::fclose(sink);
}

void BM_ContourFewLevels(benchmark::State& state) { run(state, 0.25); }
void BM_ContourManyLevels(benchmark::State& state) { run(state, 0.001); }

}  // namespace

BENCHMARK(BM_ContourFewLevels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContourManyLevels)->Unit(benchmark::kMillisecond);
