// Map and image statistics and the console progress display.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

#include "mapio_internal.h"

namespace {

// The square of a sample as it is summed: float samples are squared in single
// precision, 16-bit ones exactly.
double sample_square(float v) { return static_cast<double>(v * v); }
double sample_square(unsigned short v) {
  const double d = v;
  return d * d;
}

template <typename T>
void statistics(const T* data, int nx, int ny, int nz, float* mean, float* sd,
                float* max, float* min) {
  float lo = FLT_MAX;
  float hi = -FLT_MAX;
  double sum = 0.0;
  double sumsq = 0.0;
  const int64_t n = ferup::sample_count(nx, ny, nz);
  for (int64_t i = 0; i < n; ++i) {
    const T v = data[i];
    sum += static_cast<double>(v);
    sumsq += sample_square(v);
    const float f = static_cast<float>(v);
    if (f < lo) lo = f;
    if (f > hi) hi = f;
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

}  // namespace

void img_statistics_(float* data, int nx, int ny, int nz, float* mean,
                     float* sd, float* max, float* min) {
  statistics(data, nx, ny, nz, mean, sd, max, min);
}

void Simg_statistics_(unsigned short* data, int nx, int ny, int nz,
                      float* mean, float* sd, float* max, float* min) {
  statistics(data, nx, ny, nz, mean, sd, max, min);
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
