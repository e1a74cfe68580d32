// Writing and reading a 256^3 map as TIFF through the entry points (header
// first, as the program reads a map): one directory per section.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ferupIO.h"

namespace {

constexpr int kN = 256;

struct Fixture {
  std::string dir;
  std::vector<float> data;
  Fixture() {
    char tmpl[] = "/tmp/tiff_bench-XXXXXX";
    dir = mkdtemp(tmpl);
    data.resize(static_cast<size_t>(kN) * kN * kN);
    for (size_t i = 0; i < data.size(); ++i) {
      data[i] = std::sin(static_cast<float>(i) * 0.001f) * 37.5f;
    }
  }
  ~Fixture() {
    unlink(path().c_str());
    rmdir(dir.c_str());
  }
  std::string path() const { return dir + "/map.tif"; }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

int write() {
  Fixture& f = fixture();
  std::string name = f.path();
  char fmt = 'T';
  int n = kN, verbose = 0;
  float pixel = 1.5f;
  return write_map_(name.data(), &fmt, &n, &n, &n, f.data.data(), &verbose,
                    &pixel);
}

void BM_WriteTiff(benchmark::State& state) {
  for (auto _ : state) {
    if (write() != 0) state.SkipWithError("write failed");
  }
}

void BM_ReadTiff(benchmark::State& state) {
  if (write() != 0) state.SkipWithError("write failed");
  std::vector<float> back(fixture().data.size());
  for (auto _ : state) {
    std::string name = fixture().path();
    char fmt = 'T';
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

BENCHMARK(BM_WriteTiff)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadTiff)->Unit(benchmark::kMillisecond)->Iterations(3);
