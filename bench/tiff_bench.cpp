// Writing and reading a 256^3 map as TIFF through the entry points (header
// first, as the program reads a map): one directory per section.
#include "map_io_bench.h"

namespace {

mapbench::Scratch& scratch() {
  static mapbench::Scratch s("tiff_bench");
  return s;
}

int write() {
  mapbench::Scratch& s = scratch();
  return mapbench::write_map(s.path("map.tif"), 'T', s.data);
}

void BM_WriteTiff(benchmark::State& state) {
  for (auto _ : state) {
    if (write() != 0) state.SkipWithError("write failed");
  }
}

void BM_ReadTiff(benchmark::State& state) {
  if (write() != 0) state.SkipWithError("write failed");
  std::vector<float> back(scratch().data.size());
  for (auto _ : state) {
    if (!mapbench::read_map(scratch().path("map.tif"), 'T', &back)) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(back.data());
  }
}

}  // namespace

BENCHMARK(BM_WriteTiff)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadTiff)->Unit(benchmark::kMillisecond)->Iterations(3);
