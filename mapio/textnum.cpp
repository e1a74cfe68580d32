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

char* format_e12_5(char* out, float v) {
  const double d = v;
  if (!std::isfinite(d)) {
    char tmp[32];
    snprintf(tmp, sizeof tmp, "%12.5E", d);
    std::memcpy(out, tmp, 12);
    return out + 12;
  }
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
