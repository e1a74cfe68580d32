// Numbers in fixed-width text fields. The common shapes go through
// std::from_chars / std::to_chars, which round exactly as strtof and printf
// do; anything unusual falls back to the C library itself, so the results
// are those of scanf "%f" and printf "%12.5E" / "%f" in every case.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mapio_internal.h"

namespace ferup {
namespace {

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool scanf_field(const char* p, size_t len, float* out) {
  char buf[64];
  std::string big;
  const char* s = buf;
  if (len < sizeof buf) {
    std::memcpy(buf, p, len);
    buf[len] = '\0';
  } else {
    big.assign(p, len);
    s = big.c_str();
  }
  float v = 0.0f;
  if (sscanf(s, "%f", &v) != 1) return false;
  *out = v;
  return true;
}

}  // namespace

bool parse_float_field(const char* p, size_t len, float* out) {
  // A NUL ends the field as it ends the copied C string.
  const void* nul = std::memchr(p, '\0', len);
  if (nul != nullptr) len = static_cast<size_t>(static_cast<const char*>(nul) - p);
  const char* end = p + len;
  const char* q = p;
  while (q < end && is_c_space(*q)) ++q;
  if (q == end) return false;
  if (*q == '+') {
    if (q + 1 == end || !(is_digit(q[1]) || q[1] == '.')) {
      return scanf_field(p, len, out);
    }
    ++q;
  }
  float v = 0.0f;
  const auto res = std::from_chars(q, end, v, std::chars_format::general);
  if (res.ec != std::errc()) return scanf_field(p, len, out);
  for (const char* r = res.ptr; r < end; ++r) {
    if (!is_c_space(*r)) return scanf_field(p, len, out);
  }
  *out = v;
  return true;
}

namespace {

// Exact powers of ten up to 1e22; larger ones are built from two factors.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// a * 10^p with at most three roundings (p within [-40, 60]).
double scale10(double a, int p) {
  if (p >= 0) {
    if (p <= 22) return a * kPow10[p];
    return (a * 1e22) * kPow10[p - 22 > 22 ? 22 : p - 22] *
           (p - 44 > 0 ? kPow10[p - 44] : 1.0);
  }
  p = -p;
  if (p <= 22) return a / kPow10[p];
  return (a / 1e22) / kPow10[p - 22];
}

char* format_e12_5_exact(char* out, double d) {
  char tmp[32];
  const auto res =
      std::to_chars(tmp, tmp + sizeof tmp, d, std::chars_format::scientific, 5);
  const size_t n = static_cast<size_t>(res.ptr - tmp);
  // Float exponents have two digits, so the text is 11 or 12 characters.
  const size_t pad = n < 12 ? 12 - n : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, tmp, n);
  char* e = static_cast<char*>(std::memchr(out + pad, 'e', n));
  if (e != nullptr) *e = 'E';
  return out + pad + n;
}

}  // namespace

char* format_e12_5(char* out, float v) {
  const double d = v;
  if (!std::isfinite(d)) {
    char tmp[32];
    snprintf(tmp, sizeof tmp, "%12.5E", d);
    std::memcpy(out, tmp, 12);
    return out + 12;
  }
  const double a = std::fabs(d);
  long q = 0;
  int e10 = 0;
  if (a != 0.0) {
    // Six significant digits by scaling in double. The scaled value carries
    // an error far below 1e-7, so its rounding is decided exactly unless it
    // lies next to a half; those few go through the exact formatter.
    int e2 = 0;
    std::frexp(a, &e2);
    e10 = static_cast<int>(std::floor((e2 - 1) * 0.30102999566398119521));
    double scaled = scale10(a, 5 - e10);
    if (scaled >= 1e6) {
      ++e10;
      scaled = scale10(a, 5 - e10);
    }
    const double fl = std::floor(scaled);
    const double frac = scaled - fl;
    if (std::fabs(frac - 0.5) < 1e-7) return format_e12_5_exact(out, d);
    q = static_cast<long>(fl) + (frac > 0.5 ? 1 : 0);
    if (q >= 1000000) {
      q /= 10;
      ++e10;
    }
  }
  char* p = out;
  *p++ = std::signbit(d) ? '-' : ' ';
  *p++ = static_cast<char>('0' + q / 100000);
  *p++ = '.';
  for (long div = 10000; div > 0; div /= 10) {
    *p++ = static_cast<char>('0' + (q / div) % 10);
  }
  *p++ = 'E';
  *p++ = e10 < 0 ? '-' : '+';
  const int ae = e10 < 0 ? -e10 : e10;
  *p++ = static_cast<char>('0' + ae / 10);
  *p++ = static_cast<char>('0' + ae % 10);
  return p;
}

char* format_fixed6(char* out, float v) {
  const double d = v;
  if (!std::isfinite(d)) {
    const int n = snprintf(out, 64, "%f", d);
    return out + n;
  }
  const auto res = std::to_chars(out, out + 64, d, std::chars_format::fixed, 6);
  return res.ptr;
}

char* format_int(char* out, long v, int w) {
  char tmp[24];
  const auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
  const int n = static_cast<int>(res.ptr - tmp);
  for (int i = n; i < w; ++i) *out++ = ' ';
  std::memcpy(out, tmp, static_cast<size_t>(n));
  return out + n;
}

}  // namespace ferup
