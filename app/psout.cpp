#include "psout.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

double ps_num(double v) {
  if (!std::isfinite(v)) {
    std::fprintf(stderr, "PostScript writer: refusing a non-finite number\n");
    std::abort();
  }
  return v;
}

std::string ps_escape(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
       *p != 0; ++p) {
    const unsigned char c = *p;
    if (c == '\\' || c == '(' || c == ')') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7e) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// Room for one number: the 309 integer digits of the largest double, its
// sign, point and decimals.
constexpr size_t kNumMax = 320;

// Writes v as printf's "%<width>.4f" would, into out (kNumMax bytes);
// returns the length. The page writer spends most of its time here, so the
// common case (|v| below 1e14) is done in integer arithmetic on the exact
// binary value, rounding half to even as printf does; anything larger goes
// to snprintf.
size_t fixed4(char* out, double v, int width) {
  const double a = std::fabs(v);
  if (!(a < 1e14)) {
    return static_cast<size_t>(
        std::snprintf(out, kNumMax, "%*.4f", width, v));
  }
  int exp2;
  const double frac = std::frexp(a, &exp2);  // a = frac * 2^exp2
  // a = m * 2^e with m a 53-bit integer.
  const unsigned long long m =
      static_cast<unsigned long long>(std::ldexp(frac, 53));
  const int e = exp2 - 53;
  unsigned __int128 num = static_cast<unsigned __int128>(m) * 10000u;
  unsigned long long q;  // round(a * 10^4)
  if (m == 0) {
    q = 0;
  } else if (e >= 0) {
    q = static_cast<unsigned long long>(num << e);
  } else if (-e >= 128) {
    q = 0;
  } else {
    const int shift = -e;
    q = static_cast<unsigned long long>(num >> shift);
    const unsigned __int128 rem =
        num & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1)
                                   << (shift - 1);
    if (rem > half || (rem == half && (q & 1u))) ++q;
  }
  char digits[32];
  int n = 0;
  unsigned long long ip = q / 10000u;
  unsigned fp = static_cast<unsigned>(q % 10000u);
  for (int k = 0; k < 4; ++k) {
    digits[n++] = static_cast<char>('0' + fp % 10u);
    fp /= 10u;
  }
  digits[n++] = '.';
  do {
    digits[n++] = static_cast<char>('0' + ip % 10u);
    ip /= 10u;
  } while (ip != 0);
  if (std::signbit(v)) digits[n++] = '-';
  size_t len = 0;
  for (int pad = width - n; pad > 0; --pad) out[len++] = ' ';
  while (n > 0) out[len++] = digits[--n];
  return len;
}

size_t put(char* out, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return n;
}

// " <x> inch <y> inch <op>\n" with the given field width.
void point(FILE* f, double x, double y, const char* op, int width) {
  char buf[2 * kNumMax + 16];
  size_t n = 0;
  buf[n++] = ' ';
  n += fixed4(buf + n, ps_num(x), width);
  n += put(buf + n, " inch ");
  n += fixed4(buf + n, ps_num(y), width);
  n += put(buf + n, " inch ");
  std::fwrite(buf, 1, n, f);
  std::fputs(op, f);
  std::fputc('\n', f);
}

}  // namespace

void ps_point_long(FILE* f, double x, double y, const char* op) {
  point(f, x, y, op, 10);
}

void ps_point_short(FILE* f, double x, double y, const char* op) {
  point(f, x, y, op, 8);
}

void ps_rgb(FILE* f, const char* lead, double r, double g, double b,
            const char* tail) {
  char buf[3 * kNumMax + 16];
  size_t n = 0;
  n += fixed4(buf + n, ps_num(r), 8);
  buf[n++] = ' ';
  n += fixed4(buf + n, ps_num(g), 8);
  buf[n++] = ' ';
  n += fixed4(buf + n, ps_num(b), 8);
  n += put(buf + n, " setrgbcolor");
  std::fputs(lead, f);
  std::fwrite(buf, 1, n, f);
  std::fputs(tail, f);
}

const char* const PS_NO_DATE = "(date unavailable)\n";

namespace {
bool g_time_fixed = false;
std::time_t g_fixed_time = 0;
}  // namespace

void ps_fix_creation_time(const std::time_t* t) {
  g_time_fixed = (t != nullptr);
  g_fixed_time = t != nullptr ? *t : 0;
}

std::string ps_creation_date() {
  std::time_t now = g_fixed_time;
  if (!g_time_fixed && std::time(&now) == static_cast<std::time_t>(-1)) {
    return PS_NO_DATE;
  }
  const char* text = std::ctime(&now);
  if (text == nullptr) return PS_NO_DATE;
  std::string out(text);
  // A newline inside the date would start a line that is not a comment.
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
  return out;
}
