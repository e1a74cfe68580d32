// Writing and reading a PIF map of 16-bit samples (the map format the map
// library stores), and the byte-order swap on the way.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "libPIF.h"

namespace {

// With 160 per side a map has 4 096 000 samples.
constexpr int kN = 160;

// The values are a sine of the sample index scaled to the range -100 to 100.
std::vector<float> ramp() {
  std::vector<float> v(static_cast<size_t>(kN) * kN * kN);
  for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(0.001f * static_cast<float>(i)) * 100.0f;
  return v;
}

// Unit 1 opened on path with the mode; the record starts from the defaults.
pif_head open_unit(const std::string& path, const char* mode) {
  // The defaults are filled in before the unit is set. Path and mode are copied because pif_open
  // takes non-const pointers.
  pif_head h;
  pif_init_head(&h);
  h.unit = 1;
  std::string name = path;
  std::string how = mode;
  pif_open(name.data(), &h.unit, how.data());
  return h;
}

void write_map(const std::string& path, std::vector<float>& map, int order) {
  pif_head h = open_unit(path, "w");
  h.byte_order = order;
  h.nx = h.ny = h.nz = kN;
  h.mode = 20;
  h.inv_scale = 300.0f;
  // Writing goes general header, data header, map, close; read_map follows the same order.
  pif_write_gh(&h);
  pif_write_dh(&h);
  int n = kN;
  pif_write_wmapi2(&h, map.data(), &n, &n, &n);
  pif_close(&h);
}

void read_map(const std::string& path, std::vector<float>* out) {
  pif_head h = open_unit(path, "r");
  pif_read_gh(&h);
  pif_read_dh(&h);
  int n = kN;
  pif_read_wmapi2(&h, out->data(), &n, &n, &n);
  pif_close(&h);
}

void BM_WriteMap(benchmark::State& state) {
  std::vector<float> map = ramp();
  const std::string path = "/tmp/pif_bench_write.pif";
  for (auto _ : state) write_map(path, map, static_cast<int>(state.range(0)));
  // Two bytes are counted per sample, 8 192 000 bytes per map.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(map.size()) * 2);
  std::remove(path.c_str());
}
// The argument 0 or 1 becomes the header's byte_order.
BENCHMARK(BM_WriteMap)->Arg(0)->Arg(1);

void BM_ReadMap(benchmark::State& state) {
  std::vector<float> map = ramp();
  const std::string path = "/tmp/pif_bench_read.pif";
  // The file is written once, before the loop and with the same byte order, so only reads are
  // timed.
  write_map(path, map, static_cast<int>(state.range(0)));
  std::vector<float> out(map.size());
  for (auto _ : state) {
    read_map(path, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(map.size()) * 2);
  // Each benchmark uses its own fixed path under /tmp and removes it when it ends.
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadMap)->Arg(0)->Arg(1);

}  // namespace
