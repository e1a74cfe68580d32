// Writing and reading a 256^3 map as RIF and as CIF through the entry points
// (header first, as the program reads a map).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ferupIO.h"

namespace {

constexpr int kN = 256;

struct Fixture {
  std::string dir;
  std::vector<float> data;
  Fixture() {
    char tmpl[] = "/tmp/raw_bench-XXXXXX";
    dir = mkdtemp(tmpl);
    data.resize(static_cast<size_t>(kN) * kN * kN);
    for (size_t i = 0; i < data.size(); ++i) {
      data[i] = std::sin(static_cast<float>(i) * 0.001f) * 37.5f;
    }
  }
  ~Fixture() {
    unlink((dir + "/map.R").c_str());
    unlink((dir + "/map.C").c_str());
    rmdir(dir.c_str());
  }
  std::string path(char fmt) const { return dir + "/map." + fmt; }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

int write(char fmt) {
  Fixture& f = fixture();
  std::string name = f.path(fmt);
  int n = kN, verbose = 0;
  float pixel = 1.5f;
  return write_map_(name.data(), &fmt, &n, &n, &n, f.data.data(), &verbose,
                    &pixel);
}

void BM_Write(benchmark::State& state, char fmt) {
  for (auto _ : state) {
    if (write(fmt) != 0) state.SkipWithError("write failed");
  }
}

void BM_Read(benchmark::State& state, char fmt) {
  if (write(fmt) != 0) state.SkipWithError("write failed");
  std::vector<float> back(fixture().data.size());
  for (auto _ : state) {
    std::string name = fixture().path(fmt);
    ImgHead h;
    int n = kN, verbose = 0;
    if (read_img_header(name.data(), &fmt, 1, &h) != 0 ||
        read_map_(name.data(), &fmt, &n, &n, &n, back.data(), &verbose) != 0) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(back.data());
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Write, Rif256, 'R')->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Read, Rif256, 'R')->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Write, Cif256, 'C')->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Read, Cif256, 'C')->Unit(benchmark::kMillisecond)->Iterations(2);
