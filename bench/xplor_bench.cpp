// Writing and reading a 256^3 X-PLOR map through the entry points.
#include "map_io_bench.h"

namespace {

// The scratch is made on the first call; files named through path() are removed with it at exit.
mapbench::Scratch& scratch() {
  static mapbench::Scratch s("xplor_bench");
  return s;
}

std::string path() { return scratch().path("map.xplor"); }

void BM_WriteXplor256(benchmark::State& state) {
  for (auto _ : state) {
    if (mapbench::write_map(path(), 'X', scratch().data) != 0) {
      state.SkipWithError("write failed");
    }
  }
}

void BM_ReadXplor256(benchmark::State& state) {
  // The map is written once, so the loop times only reads.
  mapbench::write_map(path(), 'X', scratch().data);
  std::vector<float> back(scratch().data.size());
  for (auto _ : state) {
    if (!mapbench::read_map(path(), 'X', &back)) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(back.data());
  }
}

}  // namespace

// Each benchmark runs exactly three iterations of a 256^3 map.
BENCHMARK(BM_WriteXplor256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadXplor256)->Unit(benchmark::kMillisecond)->Iterations(3);
