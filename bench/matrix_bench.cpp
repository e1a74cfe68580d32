// Moving sample points by an operator: the forward move, the inverse move
// (inverse kept per slot) and the cost of one inverse for comparison.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "vorna.h"

namespace {

// All 100 slots get the same rotation and translation with use 2; the memset leaves every other
// field of each slot at zero.
std::vector<transform_matrix> operators() {
  std::vector<transform_matrix> m(100);
  std::memset(m.data(), 0, sizeof(transform_matrix) * m.size());
  const double rot[9] = {0.36, 0.48, -0.8, -0.8, 0.6, 0.0, 0.48, 0.64, 0.6};
  for (auto& s : m) {
    std::memcpy(s.rotation, rot, sizeof rot);
    s.translation[0] = 1.5;
    s.translation[1] = -2.0;
    s.translation[2] = 0.25;
    s.use = 2;
  }
  return m;
}

void BM_Transformation(benchmark::State& state) {
  auto m = operators();
  const int mode = static_cast<int>(state.range(0));
  double x = 1, y = 2, z = 3;
  int k = 0;
  // x, y and z are fed back into each call, so each iteration moves the previous result.
  for (auto _ : state) {
    transformation(&x, &y, &z, m.data(), k, 100, mode);
    // k cycles from 0 to 59, so the calls visit only the first 60 of the 100 slots.
    k = (k + 1) % 60;
    benchmark::DoNotOptimize(x);
  }
}
// The arguments 0, 2 and 3 are passed to transformation as its mode.
BENCHMARK(BM_Transformation)->Arg(0)->Arg(2)->Arg(3);

void BM_ApplyMapMatrixInverted(benchmark::State& state) {
  auto m = operators();
  map_settings ms = default_params().map;
  // Slot 97 is one of the 100 filled slots.
  ms.map_matrix_index = 97;
  double x = 1, y = 2, z = 3;
  for (auto _ : state) {
    apply_map_matrix(&x, &y, &z, m.data(), 100, ms);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_ApplyMapMatrixInverted);

void BM_Matrixinv(benchmark::State& state) {
  auto m = operators();
  for (auto _ : state) {
    // The same 100 slots go to every call, and m[99] is read after each call so the call is kept.
    matrixinv(m.data(), 5, 100);
    benchmark::DoNotOptimize(m[99].rotation[0]);
  }
}
BENCHMARK(BM_Matrixinv);

}  // namespace
