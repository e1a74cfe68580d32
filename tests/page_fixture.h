// Shared set-up of the page-writer tests: a grid laid out as the run lays it
// out, and capture of what a writer puts on a page.
#ifndef VORNA_TESTS_PAGE_FIXTURE_H
#define VORNA_TESTS_PAGE_FIXTURE_H

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "psout.h"
#include "testsupport.h"
#include "vorna.h"

namespace pagefix {

// The grid of the plot region of p (sizes stored back into p).
inline std::vector<grid_point> make_grid(plot_params* p) {
  p->n_phi = static_cast<int>((p->endPhi - p->begPhi) / p->delta_angle + 1.5);
  p->n_theta =
      static_cast<int>((p->endTheta - p->begTheta) / p->delta_angle + 1.5);
  std::vector<grid_point> g(static_cast<size_t>(p->n_phi) * p->n_theta);
  for (int i = 0; i < p->n_phi; ++i) {
    for (int j = 0; j < p->n_theta; ++j) {
      grid_point& q = g[static_cast<size_t>(i) * p->n_theta + j];
      q.theta = p->begTheta + j * p->delta_angle;
      q.phi = p->begPhi + i * p->delta_angle;
      q.atom_index = -1;
      q.symm = 0;
      q.radius = 0.0;
      q.value = 0.0;
    }
  }
  return g;
}

// Everything body writes to a stream, as text.
inline std::string capture(const std::function<void(FILE*)>& body) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  body(f);
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

// The prolog of a page with p's settings (the defaults when none) and no
// symbols.
inline std::string prolog(const plot_params& p = default_params()) {
  symbol_table used = {};
  return capture([&](FILE* f) { ps_header(f, used, p); });
}

// A whole page: prolog, page set-up, the sections of draw, showpage. Written
// to dir/name; returns the page text and fills ps.
inline std::string write_page(const std::string& dir, const std::string& name,
                              const std::vector<grid_point>& grid,
                              const plot_params& p, const data_limits& l,
                              ps_params* ps,
                              const std::function<void(FILE*)>& draw) {
  symbol_table used = {};
  std::string text = capture([&](FILE* f) {
    ps_header(f, used, p);
    ps_init(f, grid.data(), ps, p, l);
    draw(f);
    std::fputs(" showpage\n", f);
  });
  vt::write_file(dir + "/" + name, text);
  return text;
}

// The line the short point form writes for page point (x, y) and op.
inline std::string point_line(double x, double y, const char* op) {
  char buf[80];
  std::snprintf(buf, sizeof buf, " %8.4f inch %8.4f inch %s\n", x, y, op);
  return buf;
}

// The same line for the grid direction (theta, phi) placed on the page.
inline std::string page_point(const plot_params& p, const ps_params& ps,
                              double theta, double phi, const char* op) {
  double x, y;
  polar2ps(p.polar, theta, phi, ps, &x, &y);
  return point_line(x, y, op);
}

inline data_limits empty_limits() {
  data_limits l{};
  init_limits(&l);
  return l;
}

// The text between the first occurrence of from and the next of to.
inline std::string section(const std::string& text, const std::string& from,
                           const std::string& to) {
  const size_t a = text.find(from);
  if (a == std::string::npos) return "";
  const size_t b = text.find(to, a + from.size());
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// Words "gsave" minus words "grestore" in text.
inline long gsave_balance(const std::string& text) {
  return static_cast<long>(vt::count_of(text, "gsave")) -
         static_cast<long>(vt::count_of(text, "grestore"));
}

}  // namespace pagefix

#endif  // VORNA_TESTS_PAGE_FIXTURE_H
