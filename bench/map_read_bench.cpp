// The program's map read (header, density array, samples, statistics and
// widening to double) of an MRC map against a plain fread of the same file
// in the same run, at 400^3; and the read's peak memory against the file's
// size at 300^3 and 400^3.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "vorna.h"

namespace {

// A cubic MRC map of n^3 samples in a scratch folder, removed at exit.
class MapFile {
 public:
  explicit MapFile(int n) : n_(n) {
    char tmpl[] = "/tmp/map_read_bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir_ = tmpl;
    path_ = dir_ + "/map.mrc";
    std::vector<float> data(static_cast<size_t>(n) * n * n);
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<float>(static_cast<int>(i % 9973) - 4986) * 0.01f;
    char fmt = 'M';
    int quiet = 0;
    float pixel = 1.0f;
    if (write_map_(&path_[0], &fmt, &n, &n, &n, data.data(), &quiet,
                   &pixel) != 0)
      std::abort();
  }
  ~MapFile() {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }
  int64_t samples() const { return static_cast<int64_t>(n_) * n_ * n_; }
  int64_t file_bytes() const {
    FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const int64_t size = std::ftell(f);
    std::fclose(f);
    return size;
  }

 private:
  int n_;
  std::string dir_, path_;
};

MapFile& map400() {
  static MapFile m(400);
  return m;
}

// The program's read of one map into a fresh density array; the array.
double* program_read(const std::string& path) {
  std::string name = path;
  map_settings ms = default_params().map;
  ms.header.fmt = 'M';
  if (read_map_header(&name[0], &ms) != 0) return nullptr;
  const int64_t n =
      static_cast<int64_t>(ms.header.actual[0]) * ms.header.actual[1] *
      ms.header.actual[2];
  double* rho = static_cast<double*>(std::malloc(n * sizeof(double)));
  if (rho && read_map_data(&name[0], &ms, rho) != 0) {
    std::free(rho);
    return nullptr;
  }
  return rho;
}

std::map<std::string, double> seconds, first;

// Runs body once per iteration; the seconds of the first iteration (on
// memory the process has never used: a run's case, and on a freshly booted
// virtual machine much slower than the rest) and the median go to
// first[key] and seconds[key].
template <class Body>
void timed(benchmark::State& state, const char* key, Body body) {
  std::vector<double> each;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!body()) {
      state.SkipWithError("read failed");
      return;
    }
    each.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
            .count());
  }
  first[key] = each.front();
  std::sort(each.begin(), each.end());
  seconds[key] = each[each.size() / 2];
  state.SetBytesProcessed(map400().file_bytes() * state.iterations());
}

// The samples of the file read with one fread into a fresh float buffer.
void BM_PlainFread400(benchmark::State& state) {
  const MapFile& m = map400();
  timed(state, "fread", [&] {
    FILE* f = std::fopen(m.path().c_str(), "rb");
    if (!f) return false;
    float* buf = static_cast<float*>(std::malloc(m.samples() * sizeof(float)));
    const bool ok = buf && std::fseek(f, 1024, SEEK_SET) == 0 &&
                    std::fread(buf, sizeof(float), m.samples(), f) ==
                        static_cast<size_t>(m.samples());
    benchmark::DoNotOptimize(buf);
    std::fclose(f);
    std::free(buf);
    return ok;
  });
}

void BM_ProgramRead400(benchmark::State& state) {
  const MapFile& m = map400();
  verbose = 0;
  timed(state, "program", [&] {
    double* rho = program_read(m.path());
    benchmark::DoNotOptimize(rho);
    std::free(rho);
    return rho != nullptr;
  });
}

// Resident memory in kB: the current size (VmRSS) or its peak (VmHWM).
long status_kb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, len) == 0) kb = std::atol(line + len + 1);
  std::fclose(f);
  return kb;
}

// The peak memory the program's read adds, against the file size.
void report_peak_memory(int n) {
  MapFile m(n);
  verbose = 0;
  FILE* reset = std::fopen("/proc/self/clear_refs", "w");
  if (!reset || std::fputs("5", reset) < 0 || std::fclose(reset) != 0) {
    std::printf("peak memory: /proc/self/clear_refs unavailable\n");
    return;
  }
  const long before = status_kb("VmRSS:");
  double* rho = program_read(m.path());
  const long peak = status_kb("VmHWM:");
  std::free(rho);
  if (!rho || before < 0 || peak < 0) {
    std::printf("peak memory: not measured\n");
    return;
  }
  const double file_mb = static_cast<double>(m.file_bytes()) / 1048576.0;
  const double used_mb = static_cast<double>(peak - before) / 1024.0;
  std::printf(
      "Map read %d^3: peak memory %.1f MB for a %.1f MB file (%.2fx; the "
      "doubles alone are %.2fx)\n",
      n, used_mb, file_mb, used_mb / file_mb,
      static_cast<double>(m.samples()) * 8.0 / 1048576.0 / file_mb);
}

}  // namespace

BENCHMARK(BM_PlainFread400)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProgramRead400)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (seconds.count("fread") && seconds.count("program")) {
    for (const auto* t : {&first, &seconds})
      std::printf("MRC 400^3 (%s): read, statistics and widening %.3f s, plain "
                "fread %.3f s: %.2fx\n",
                t == &first ? "first iteration" : "median iteration",
                t->at("program"), t->at("fread"),
                  t->at("program") / t->at("fread"));
  }
  report_peak_memory(300);
  report_peak_memory(400);
  return 0;
}
