// Writing and reading a 256^3 X-PLOR map through the entry points.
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
  std::string path;
  std::vector<float> data;
  Fixture() {
    char tmpl[] = "/tmp/xplor_bench-XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/map.xplor";
    data.resize(static_cast<size_t>(kN) * kN * kN);
    for (size_t i = 0; i < data.size(); ++i) {
      data[i] = std::sin(static_cast<float>(i) * 0.001f) * 37.5f;
    }
  }
  ~Fixture() {
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_WriteXplor256(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::string name = f.path;
    char fmt = 'X';
    int n = kN, verbose = 0;
    float pixel = 1.5f;
    if (write_map_(name.data(), &fmt, &n, &n, &n, f.data.data(), &verbose,
                   &pixel) != 0) {
      state.SkipWithError("write failed");
    }
  }
}

void BM_ReadXplor256(benchmark::State& state) {
  Fixture& f = fixture();
  {
    std::string name = f.path;
    char fmt = 'X';
    int n = kN, verbose = 0;
    float pixel = 1.5f;
    write_map_(name.data(), &fmt, &n, &n, &n, f.data.data(), &verbose, &pixel);
  }
  std::vector<float> back(f.data.size());
  for (auto _ : state) {
    std::string name = f.path;
    char fmt = 'X';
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

BENCHMARK(BM_WriteXplor256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadXplor256)->Unit(benchmark::kMillisecond)->Iterations(3);
