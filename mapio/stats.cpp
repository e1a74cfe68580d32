// Map statistics and the console progress display.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "mapio_internal.h"

void img_statistics_(float* data, int nx, int ny, int nz, float* mean,
                     float* sd, float* max, float* min) {
  float lo = FLT_MAX;
  float hi = -FLT_MAX;
  double sum = 0.0;
  double sumsq = 0.0;
  const int64_t n = ferup::sample_count(nx, ny, nz);
  for (int64_t i = 0; i < n; ++i) {
    const float v = data[i];
    sum += static_cast<double>(v);
    const float sq = v * v;
    sumsq += static_cast<double>(sq);
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  *max = hi;
  *min = lo;
  if (n <= 0) {
    *mean = std::numeric_limits<float>::quiet_NaN();
    *sd = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  const double count = static_cast<double>(n);
  const double m = sum / count;
  double var = (sumsq - sum * sum / count) / count;
  // Rounding can push the variance of constant data just below zero.
  if (var < 0.0) var = 0.0;
  *mean = static_cast<float>(m);
  *sd = static_cast<float>(std::sqrt(var));
}

void print_progress(int i, int n, int* next, int phase) {
  if (n <= 0) return;
  const int p = static_cast<int>((100LL * i) / n);
  switch (phase) {
    case 0:
    case 1: {
      const int last = phase == 0 ? n - 1 : n;
      if (i == last) {
        printf(" 100%%\n");
      } else if (p >= *next) {
        printf(" %d%% ##", p);
        *next += 10;
      } else {
        return;
      }
      break;
    }
    case 2:
      printf(" 0%%");
      break;
    case 3:
      printf(" ################################################################# "
             "100%%\n");
      break;
    default:
      return;
  }
  fflush(stdout);
}
