// Map and image statistics and the console progress display.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// The running sums of the statistics, in sample order.
struct Sums {
  float lo = FLT_MAX;
  float hi = -FLT_MAX;
  double sum = 0.0;
  double sumsq = 0.0;

  template <typename T>
  inline void add(T v) {
    sum += static_cast<double>(v);
    sumsq += sample_square(v);
    const float f = static_cast<float>(v);
    if (f < lo) lo = f;
    if (f > hi) hi = f;
  }

  void finish(int64_t n, float* mean, float* sd, float* max,
              float* min) const {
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
};

template <typename T>
void statistics(const T* data, int nx, int ny, int nz, float* mean, float* sd,
                float* max, float* min) {
  Sums s;
  const int64_t n = ferup::sample_count(nx, ny, nz);
  for (int64_t i = 0; i < n; ++i) s.add(data[i]);
  s.finish(n, mean, sd, max, min);
}

}  // namespace

void img_statistics_(float* data, int nx, int ny, int nz, float* mean,
                     float* sd, float* max, float* min) {
  statistics(data, nx, ny, nz, mean, sd, max, min);
}

void img_statistics_widen(const float* in, double* out, int64_t n,
                          float* mean, float* sd, float* max, float* min) {
  // Each block of samples is copied out before its doubles are written, so
  // a block's doubles overwrite only samples already copied when the
  // samples start at or after byte 4n of out.
  constexpr int64_t kBlock = 2048;
  float block[kBlock];
  Sums s;
  for (int64_t i = 0; i < n; i += kBlock) {
    const int64_t m = n - i < kBlock ? n - i : kBlock;
    std::memcpy(block, in + i, static_cast<size_t>(m) * sizeof(float));
    for (int64_t j = 0; j < m; ++j) {
      s.add(block[j]);
      out[i + j] = block[j];
    }
  }
  s.finish(n, mean, sd, max, min);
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
