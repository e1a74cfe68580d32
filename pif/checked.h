// Sizes and offsets of map and image files in 64 bits, checked: each answers
// false (or -1) where the exact result would be negative or would not fit,
// so that no size read from a header wraps into a smaller transfer or seek.
#ifndef PIF_CHECKED_H
#define PIF_CHECKED_H

#include <cstdint>

namespace pif {

// a * b; false when a factor is negative or the product overflows.
inline bool checked_mul(int64_t a, int64_t b, int64_t* out) {
  if (a < 0 || b < 0) return false;
  return !__builtin_mul_overflow(a, b, out);
}

// a + b; false when the sum overflows.
inline bool checked_add(int64_t a, int64_t b, int64_t* out) {
  return !__builtin_add_overflow(a, b, out);
}

// nx * ny * nz, or -1 when a size is below 1 or the product overflows.
inline int64_t sample_count(int64_t nx, int64_t ny, int64_t nz) {
  if (nx < 1 || ny < 1 || nz < 1) return -1;
  int64_t plane = 0;
  int64_t all = 0;
  if (!checked_mul(nx, ny, &plane) || !checked_mul(plane, nz, &all)) return -1;
  return all;
}

}  // namespace pif

#endif  // PIF_CHECKED_H
