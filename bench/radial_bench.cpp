// The projection's main case, on one thread and on every thread: a 200^3
// map (voxel 1 A) averaged over the 60 icosahedral operators, on the
// default 1-degree grid (181 x 181 rays), radii 60 to 89 (59 M trilinear
// samples); and a whole run of the program on the same case. Reports
// samples per second and prints the speed-ups of all threads over one.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../tools/ico_ops.h"
#include "ferupIO.h"
#include "vorna.h"

namespace {

constexpr int N = 200;

// Seconds per iteration by thread count, per benchmark.
std::map<int, double> projection_seconds, run_seconds;

// This is built once and shared by both benchmarks. It holds the map file in a scratch folder, the
// density array read back from it, settings for radii 60 to 90 with averaging, the operators in
// the first slots of 100, and the grid.
struct Case {
  std::string dir, map_path;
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
    // The index is i + N * (j + N * k), so i runs fastest.
    for (int k = 0; k < N; ++k)
      for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i)
          samples[i + static_cast<size_t>(N) * (j + static_cast<size_t>(N) * k)] =
              static_cast<float>(std::sin(i * 0.1) +
                                 std::cos(j * 0.07) * std::sin(k * 0.05));
    char tmpl[] = "/tmp/radial_bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    map_path = dir + "/map.mrc";
    char fmt = 'M';
    int nx = N, ny = N, nz = N, quiet = 0;
    float pixel = 1.0f;
    if (write_map_(&map_path[0], &fmt, &ny, &nx, &nz, samples.data(), &quiet,
                   &pixel) != 0)
      std::abort();
    // Move-assigning an empty vector frees the 32 MB of floats before the doubles are allocated.
    samples = std::vector<float>();
    ms.header.fmt = 'M';
    // verbose is zeroed for the header and data reads and restored afterwards.
    const int saved = verbose;
    verbose = 0;
    if (read_map_header(&map_path[0], &ms) != 0) std::abort();
    map = static_cast<double*>(
        std::malloc(static_cast<size_t>(N) * N * N * sizeof(double)));
    if (!map || read_map_data(&map_path[0], &ms, map) != 0) std::abort();
    verbose = saved;
    ms.Rmod = 1;
    ms.average = 1;
    // The radii step by 1 from 60 while below 90.
    ms.begR = 60.0;
    ms.endR = 90.0;
    ms.delta_R = 1.0;

    const std::vector<ico::Mat> ops = ico::operators();
    params.matrix_max = 100;
    params.ncs_n = static_cast<int>(ops.size());
    params.skew_n = 0;
    // The slots past the operators stay zeroed. Every slot's translation stays zero, because only
    // the rotations are copied.
    mats.assign(params.matrix_max, transform_matrix{});
    for (size_t k = 0; k < ops.size(); ++k) {
      mats[k].use = 1;
      for (int e = 0; e < 9; ++e) mats[k].rotation[e] = ops[k][e];
    }

    // The + 1.5 counts both ends and rounds before truncation: 0 to 180 at 1 degree gives 180 +
    // 1.5, truncated to 181.
    params.n_phi = static_cast<int>((params.endPhi - params.begPhi) /
                                        params.delta_angle + 1.5);
    params.n_theta = static_cast<int>((params.endTheta - params.begTheta) /
                                          params.delta_angle + 1.5);
    grid.resize(static_cast<size_t>(params.n_phi) * params.n_theta);
    for (int i = 0; i < params.n_phi; ++i)
      for (int j = 0; j < params.n_theta; ++j) {
        // Every point is cleared first, then given its angles and atom_index -1.
        grid_point& g = grid[i * params.n_theta + j];
        g = grid_point{};
        g.theta = params.begTheta + j * params.delta_angle;
        g.phi = params.begPhi + i * params.delta_angle;
        g.atom_index = -1;
      }

    // The operators as a run reads them: the example tool's ico.def.
    const std::string tool = MAKE_EXAMPLE_BIN;
    // The tool writes its files into the scratch folder; main removes them at exit. A non-zero
    // status aborts.
    if (std::system((tool + " " + dir + " >/dev/null").c_str()) != 0)
      std::abort();
  }

  // Radii are counted the way the range steps: 60 to 89 is 30 radii. With 60 operators and 32761
  // rays that makes 58 969 800 samples.
  double samples_per_run() const {
    double radii = 0;
    for (double r = ms.begR; r < ms.endR; r += ms.delta_R) radii += 1;
    return radii * params.ncs_n * static_cast<double>(grid.size());
  }
};

// made is set only once the case exists, so main removes scratch files only when a benchmark built
// them.
Case* made = nullptr;

// The static local is built on the first call and reused by every later call.
Case& the_case() {
  static Case c;
  made = &c;
  return c;
}

void BM_Projection(benchmark::State& state) {
  Case& c = the_case();
  const int threads = static_cast<int>(state.range(0));
  omp_set_num_threads(threads);
  verbose = 0;
  data_limits limits{};
  double total = 0;
  for (auto _ : state) {
    // The loop times each iteration itself. The mean goes to projection_seconds for print_speedup,
    // apart from the library's own figures.
    const auto t0 = std::chrono::steady_clock::now();
    // The limits are reset on every iteration, so each projection starts from the same limits.
    init_limits(&limits);
    radial_map(c.map, c.grid.data(), &limits, c.mats.data(), nullptr, c.ms,
               c.params);
    benchmark::DoNotOptimize(limits.density_avg);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                 .count();
  }
  projection_seconds[threads] = total / static_cast<double>(state.iterations());
  // kIsRate divides the total by the elapsed time, which gives samples per second.
  state.counters["samples_per_second"] = benchmark::Counter(
      c.samples_per_run() * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// The program itself on the case: map read, projection, contours, page.
void BM_WholeRun(benchmark::State& state) {
  Case& c = the_case();
  const int threads = static_cast<int>(state.range(0));
  // The thread count reaches the child through env's OMP_NUM_THREADS setting.
  const std::string env = "OMP_NUM_THREADS=" + std::to_string(threads);
  double total = 0;
  for (auto _ : state) {
    const std::string page = c.dir + "/run.ps";
    // Pages left by the previous iteration are removed, so each run starts without them.
    std::remove(page.c_str());
    std::remove((page + ".1").c_str());
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    // The child silences stdout and moves into the scratch folder, so the relative names resolve
    // there. _exit skips the atexit handlers inherited from the parent.
    if (pid == 0) {
      if (!freopen("/dev/null", "w", stdout)) _exit(127);
      if (chdir(c.dir.c_str()) != 0) _exit(127);
      execl("/usr/bin/env", "env", env.c_str(), VORNA_BIN, "-A", "1", "-Rbeg",
            "60", "-Rend", "90", "-C", "-1.0", "1.0", "0.25", "1", "0", "-m",
            "ico.def", "map.mrc", "run.ps", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                 .count();
    // Only a normal exit with status 1 counts as a good run; anything else stops the benchmark.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
      state.SkipWithError("the run failed");
      return;
    }
  }
  run_seconds[threads] = total / static_cast<double>(state.iterations());
}

// One thread is always run. The processor count is added only when it is above one, so a
// one-processor machine prints no speed-up.
void thread_counts(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  if (omp_get_num_procs() > 1) b->Arg(omp_get_num_procs());
}

void print_speedup(const char* what, const std::map<int, double>& s) {
  // A speed-up needs the one-thread entry and at least one other. rbegin is the largest thread
  // count.
  if (s.size() < 2 || s.count(1) == 0) return;
  const auto all = s.rbegin();
  std::printf("%s: %.3f s on 1 thread, %.3f s on %d threads: speed-up %.2fx\n",
              what, s.at(1), all->second, all->first, s.at(1) / all->second);
}

}  // namespace

BENCHMARK(BM_Projection)->Apply(thread_counts)->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_WholeRun)->Apply(thread_counts)->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_speedup("Projection", projection_seconds);
  print_speedup("Whole run", run_seconds);
  // made is still null when no benchmark built the case, for example under a filter.
  if (made == nullptr) return 0;
  // The scratch files.
  const std::string dir = made->dir;
  for (const char* f : {"map.mrc", "run.ps", "run.ps.1", "ico.def", "ico.pdb",
                        "ico.xplor"})
    std::remove((dir + "/" + f).c_str());
  rmdir(dir.c_str());
  return 0;
}
