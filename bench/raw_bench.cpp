// Writing and reading a 256^3 map as RIF and as CIF through the entry points
// (header first, as the program reads a map).
#include "map_io_bench.h"

namespace {

mapbench::Scratch& scratch() {
  static mapbench::Scratch s("raw_bench");
  return s;
}

std::string path(char fmt) { return scratch().path(std::string("map.") + fmt); }

int write(char fmt) { return mapbench::write_map(path(fmt), fmt, scratch().data); }

void BM_Write(benchmark::State& state, char fmt) {
  for (auto _ : state) {
    if (write(fmt) != 0) state.SkipWithError("write failed");
  }
}

void BM_Read(benchmark::State& state, char fmt) {
  if (write(fmt) != 0) state.SkipWithError("write failed");
  std::vector<float> back(scratch().data.size());
  for (auto _ : state) {
    if (!mapbench::read_map(path(fmt), fmt, &back)) {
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
