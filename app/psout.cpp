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

void ps_point_long(FILE* f, double x, double y, const char* op) {
  std::fprintf(f, " %10.4f inch %10.4f inch %s\n", ps_num(x), ps_num(y), op);
}

void ps_point_short(FILE* f, double x, double y, const char* op) {
  std::fprintf(f, " %8.4f inch %8.4f inch %s\n", ps_num(x), ps_num(y), op);
}

void ps_rgb(FILE* f, const char* lead, double r, double g, double b,
            const char* tail) {
  std::fprintf(f, "%s%8.4f %8.4f %8.4f setrgbcolor%s", lead, ps_num(r),
               ps_num(g), ps_num(b), tail);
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
