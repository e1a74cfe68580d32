// The projection's main case: a 256^3 map averaged over the 60 icosahedral
// operators, on the default 1-degree grid (181 x 181 rays) and the default
// radial range (0 to the map's half width in steps of one voxel). Reports
// trilinear samples per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tools/ico_ops.h"
#include "ferupIO.h"
#include "vorna.h"

namespace {

constexpr int N = 256;

struct Case {
  double* map = nullptr;
  map_settings ms;
  plot_params params;
  std::vector<transform_matrix> mats;
  std::vector<grid_point> grid;

  Case() {
    params = default_params();
    ms = params.map;
    // The map goes through a file and the program's own reading path, so
    // that the density array is laid out as a run lays it out.
    std::vector<float> samples(static_cast<size_t>(N) * N * N);
    for (int k = 0; k < N; ++k)
      for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i)
          samples[i + static_cast<size_t>(N) * (j + static_cast<size_t>(N) * k)] =
              static_cast<float>(std::sin(i * 0.1) +
                                 std::cos(j * 0.07) * std::sin(k * 0.05));
    char dir[] = "/tmp/radial_bench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string path = std::string(dir) + "/map.mrc";
    char fmt = 'M';
    int nx = N, ny = N, nz = N, quiet = 0;
    float pixel = 1.1f;
    if (write_map_(&path[0], &fmt, &ny, &nx, &nz, samples.data(), &quiet,
                   &pixel) != 0)
      std::abort();
    samples = std::vector<float>();
    ms.header.fmt = 'M';
    const int saved = verbose;
    verbose = 0;
    if (read_map_header(&path[0], &ms) != 0) std::abort();
    map = static_cast<double*>(
        std::malloc(static_cast<size_t>(N) * N * N * sizeof(double)));
    if (!map || read_map_data(&path[0], &ms, map) != 0) std::abort();
    verbose = saved;
    std::remove(path.c_str());
    rmdir(dir);
    // The reader's radial defaults: 0 to the half width, one voxel a step.
    ms.Rmod = 1;
    ms.average = 1;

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
    radial_map(c.map, c.grid.data(), &limits, c.mats.data(), nullptr,
               c.ms, c.params);
    benchmark::DoNotOptimize(limits.density_avg);
  }
  state.counters["samples_per_second"] = benchmark::Counter(
      c.samples_per_run() * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_RadialMapIcosahedralAverage)->Unit(benchmark::kSecond)->UseRealTime();
