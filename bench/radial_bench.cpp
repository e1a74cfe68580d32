// The projection's main case: a 256^3 map averaged over the 60 icosahedral
// operators, on the default 1-degree grid (181 x 181 rays) and the default
// radial range (0 to the map's half width in steps of one voxel). Reports
// trilinear samples per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../tools/ico_ops.h"
#include "vorna.h"

namespace {

constexpr int N = 256;

struct Case {
  std::vector<double> map;
  map_settings ms;
  plot_params params;
  std::vector<transform_matrix> mats;
  std::vector<grid_point> grid;

  Case() {
    params = default_params();
    ms = params.map;
    for (int a = 0; a < 3; ++a) {
      ms.header.whole[a] = ms.header.actual[a] = N;
      ms.header.start[a] = -N / 2;
      ms.header.end[a] = N / 2 - 1;
    }
    ms.header.voxel_size = 1.1;
    // The radial defaults of the map reader.
    ms.begR = 0.0;
    ms.endR = (N / 2) * ms.header.voxel_size;
    ms.delta_R = ms.header.voxel_size;
    ms.Rmod = 1;
    ms.average = 1;

    map.resize(static_cast<size_t>(N) * N * N);
    for (int k = 0; k < N; ++k)
      for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i)
          map[i + static_cast<size_t>(N) * (j + static_cast<size_t>(N) * k)] =
              std::sin(i * 0.1) + std::cos(j * 0.07) * std::sin(k * 0.05);

    const std::vector<ico::Mat> ops = ico::operators();
    params.matrix_max = 100;
    params.ncs_n = static_cast<int>(ops.size());
    params.skew_n = 0;
    mats.assign(params.matrix_max, transform_matrix{});
    for (size_t k = 0; k < ops.size(); ++k) {
      mats[k].use = 1;
      for (int e = 0; e < 9; ++e) mats[k].rotation[e] = ops[k][e];
    }

    params.n_phi = static_cast<int>((params.endPhi - params.begPhi) /
                                        params.delta_angle + 1.5);
    params.n_theta = static_cast<int>((params.endTheta - params.begTheta) /
                                          params.delta_angle + 1.5);
    grid.resize(static_cast<size_t>(params.n_phi) * params.n_theta);
    for (int i = 0; i < params.n_phi; ++i)
      for (int j = 0; j < params.n_theta; ++j) {
        grid_point& g = grid[i * params.n_theta + j];
        g = grid_point{};
        g.theta = params.begTheta + j * params.delta_angle;
        g.phi = params.begPhi + i * params.delta_angle;
        g.atom_index = -1;
      }
  }

  double samples_per_run() const {
    double radii = 0;
    for (double r = ms.begR; r < ms.endR; r += ms.delta_R) radii += 1;
    return radii * params.ncs_n * static_cast<double>(grid.size());
  }
};

void BM_RadialMapIcosahedralAverage(benchmark::State& state) {
  static Case c;
  verbose = 0;  // no per-point warnings at the map's corners
  data_limits limits{};
  for (auto _ : state) {
    init_limits(&limits);
    radial_map(c.map.data(), c.grid.data(), &limits, c.mats.data(), nullptr,
               c.ms, c.params);
    benchmark::DoNotOptimize(limits.density_avg);
  }
  state.counters["samples_per_second"] = benchmark::Counter(
      c.samples_per_run() * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RadialMapIcosahedralAverage)->Unit(benchmark::kSecond)->UseRealTime();
