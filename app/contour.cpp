// Density contours of the projected values on the (theta, phi) grid.
//
// Each grid cell is split into four triangles about its centre and each
// triangle is cut by the level plane (the CONREC method). Segments go out
// one by one as found: long ones follow great circles, short ones are
// straight.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "psout.h"
#include "vorna.h"

namespace {

constexpr size_t kLevelCap = 1000000;

// Case by the signs at (corner m1, centre, corner m3), each sign + 1.
constexpr int kCase[3][3][3] = {{{0, 0, 8}, {0, 2, 5}, {7, 6, 9}},
                                {{0, 3, 4}, {1, 3, 1}, {4, 3, 0}},
                                {{9, 6, 7}, {5, 2, 0}, {8, 0, 0}}};

[[noreturn]] void no_levels() {
  std::printf("Not enough memory to generate contour levels,Aborting!!!\n");
  error_exit(37);
}

// Levels start + m * step for m = 0, 1, ... up to and including the first
// one at or above end. A step that can never get there (zero, pointing away
// from end, not a number) or a list longer than the cap ends the run.
//
// The rule is meant in exact arithmetic: 0.7 + 1 * 0.1 is 0.7999999999999999
// in doubles, and taking it as below 0.8 would add 0.9 to the set 0.7 0.8
// 0.1. A level within a billionth of a step below the end counts as at the
// end; the levels themselves stay start + m * step.
void make_levels(double start, double end, double step,
                 std::vector<double>* levels) {
  levels->clear();
  if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(step) ||
      step == 0.0) {
    no_levels();
  }
  const double span = (end - start) / step;
  if (start < end && !(span > 0)) no_levels();
  if (span > static_cast<double>(kLevelCap)) no_levels();
  // What the list ordinarily needs; an end below the start gives a count
  // under 2 here although its one level is still stored.
  const int calculated = static_cast<int>(std::max(span, -1e9)) + 2;
  const double at_end = 1e-9 * std::fabs(step);
  if (verbose >= 99) {
    std::printf("start %f end %f step %f n_contour_level calculated %d\n",
                start, end, step, calculated);
  }
  try {
    levels->reserve(static_cast<size_t>(std::max(calculated, 1)));
    for (int m = 0;; ++m) {
      if (levels->size() >= kLevelCap) no_levels();
      const double level = m * step + start;
      levels->push_back(level);
      if (verbose >= 99) std::printf("contour_levels %d %f\n", m, level);
      if (level >= end || end - level <= at_end) break;
    }
  } catch (const std::bad_alloc&) {
    no_levels();
  }
  if (verbose >= 99) {
    std::printf("n_contour_level used %d\n",
                static_cast<int>(levels->size()) - 1);
  }
}

// One segment in (theta, phi): straight when short on the page, else a
// great-circle arc of one piece per 0.1 inch.
void draw_segment(FILE* file, int polar, const ps_params& ps, double t1,
                  double p1, double t2, double p2, double level) {
  double x1, y1, x2, y2;
  polar2ps(polar, t1, p1, ps, &x1, &y1);
  polar2ps(polar, t2, p2, ps, &x2, &y2);
  const double dx = x2 - x1, dy = y2 - y1;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d >= 0.1) {
    geodesic_link(t1, p1, t2, p2, file, polar, static_cast<int>(d / 0.1), ps);
  } else {
    ps_point_short(file, x1, y1, "moveto");
    ps_point_short(file, x2, y2, "lineto");
    std::fputs(" stroke\n", file);
  }
  if (verbose >= 99) {
    std::printf("x1y1 %f %f x2y2 %f %f distance %f\n", x1, y1, x2, y2, d);
    std::printf("%f %f %f %f %f\n", t1, p1, t2, p2, level);
  }
}

int sign_of(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

// Cuts one cell at one level. v, th, ph: corners 1..4, slot 0 unused.
void contour_cell(FILE* file, int polar, const ps_params& ps, const double v[5],
                  const double th[5], const double ph[5], double z) {
  double h[5], t[5], p[5];
  int sh[5];
  for (int m = 1; m <= 4; ++m) {
    h[m] = v[m] - z;
    t[m] = th[m];
    p[m] = ph[m];
  }
  // A cell lying flat on the level has no line through it.
  if (h[1] == 0.0 && h[2] == 0.0 && h[3] == 0.0 && h[4] == 0.0) return;
  h[0] = (h[1] + h[2] + h[3] + h[4]) / 4;
  t[0] = (th[1] + th[2]) / 2;
  p[0] = (ph[1] + ph[4]) / 2;
  for (int m = 0; m <= 4; ++m) sh[m] = sign_of(h[m]);

  auto cross_t = [&](int a, int b) {
    return (h[b] * t[a] - h[a] * t[b]) / (h[b] - h[a]);
  };
  auto cross_p = [&](int a, int b) {
    return (h[b] * p[a] - h[a] * p[b]) / (h[b] - h[a]);
  };

  for (int m = 1; m <= 4; ++m) {
    const int m1 = m, m2 = 0, m3 = (m == 4) ? 1 : m + 1;
    const int c = kCase[sh[m1] + 1][sh[m2] + 1][sh[m3] + 1];
    if (c == 0) continue;
    double t1, p1, t2, p2;
    switch (c) {
      case 1:
        t1 = t[m1], p1 = p[m1], t2 = t[m2], p2 = p[m2];
        break;
      case 2:
        t1 = t[m2], p1 = p[m2], t2 = t[m3], p2 = p[m3];
        break;
      case 3:
        t1 = t[m3], p1 = p[m3], t2 = t[m1], p2 = p[m1];
        break;
      case 4:
        t1 = t[m1], p1 = p[m1];
        t2 = cross_t(m2, m3), p2 = cross_p(m2, m3);
        break;
      case 5:
        t1 = t[m2], p1 = p[m2];
        t2 = cross_t(m3, m1), p2 = cross_p(m3, m1);
        break;
      case 6:
        t1 = t[m3], p1 = p[m3];
        t2 = cross_t(m1, m2), p2 = cross_p(m1, m2);
        break;
      case 7:
        t1 = cross_t(m1, m2), p1 = cross_p(m1, m2);
        t2 = cross_t(m2, m3), p2 = cross_p(m2, m3);
        break;
      case 8:
        t1 = cross_t(m2, m3), p1 = cross_p(m2, m3);
        t2 = cross_t(m3, m1), p2 = cross_p(m3, m1);
        break;
      default:  // 9
        t1 = cross_t(m3, m1), p1 = cross_p(m3, m1);
        t2 = cross_t(m1, m2), p2 = cross_p(m1, m2);
        break;
    }
    draw_segment(file, polar, ps, t1, p1, t2, p2, z);
  }
}

// The sets in use: they come first, up to the first blank one.
int contour_set_count(const map_settings& ms) {
  int nset = 0;
  while (nset < CONTOUR_LEVELS && blank_contour(ms, nset) != 1) ++nset;
  return nset;
}

}  // namespace

void check_contour_sets(const map_settings& ms) {
  const int nset = contour_set_count(ms);
  std::vector<double> levels;
  for (int k = 0; k < nset; ++k) {
    char text[64];
    get_linetype(ms.contours.line_type[k], text);
    double r, g, b;
    get_rgb(ms.contours.color[k], &r, &g, &b);
    make_levels(ms.contours.level[k][CONTOUR_START],
                ms.contours.level[k][CONTOUR_END],
                ms.contours.level[k][CONTOUR_STEP], &levels);
  }
}

int ps_contour(FILE* file, const grid_point* grid, int polar,
               const plot_params& params, const ps_params& ps,
               const map_settings& ms) {
  std::fputs("%% Drawing the Coutour of Map\n", file);
  const int nset = contour_set_count(ms);

  const bool debug = verbose >= 99;
  const int n_phi = params.n_phi;
  const int n_theta = params.n_theta;
  std::vector<double> levels;

  for (int k = 0; k < nset; ++k) {
    std::fputs(" gsave\n", file);
    char text[64];
    get_linetype(ms.contours.line_type[k], text);
    std::fputs(text, file);
    double r, g, b;
    get_rgb(ms.contours.color[k], &r, &g, &b);
    ps_rgb(file, " ", r, g, b, "");

    make_levels(ms.contours.level[k][CONTOUR_START],
                ms.contours.level[k][CONTOUR_END],
                ms.contours.level[k][CONTOUR_STEP], &levels);
    const double first = levels.front();
    const double last = levels.back();

    for (int i = n_phi - 2; i >= 0; --i) {
      for (int j = 0; j + 1 < n_theta; ++j) {
        const grid_point* c1 = &grid[static_cast<long>(i) * n_theta + j];
        const grid_point* c4 = c1 + n_theta;
        const double v[5] = {0.0, c1[0].value, c1[1].value, c4[1].value,
                             c4[0].value};
        if (!std::isfinite(v[1]) || !std::isfinite(v[2]) ||
            !std::isfinite(v[3]) || !std::isfinite(v[4])) {
          continue;
        }
        const double lo = std::min(std::min(v[1], v[2]), std::min(v[3], v[4]));
        const double hi = std::max(std::max(v[1], v[2]), std::max(v[3], v[4]));
        if (debug) {
          std::printf(
              "Phi J %d Theta I %d Index %d d_min %f d_max %f low %f high "
              "%f\n",
              i, j, i * n_theta + j, lo, hi, first, last);
        }
        if (first > hi || lo > last) continue;
        const double th[5] = {0.0, c1[0].theta, c1[1].theta, c4[1].theta,
                              c4[0].theta};
        const double ph[5] = {0.0, c1[0].phi, c1[1].phi, c4[1].phi,
                              c4[0].phi};
        for (auto it = std::lower_bound(levels.begin(), levels.end(), lo);
             it != levels.end() && *it <= hi; ++it) {
          if (debug) std::printf("d_min %f d_max %f contour %f\n", lo, hi, *it);
          contour_cell(file, polar, ps, v, th, ph, *it);
        }
      }
    }
    std::fputs(" grestore\n", file);
  }
  std::fputs("%% End of Drawing the Contour of Map\n", file);
  return 1;
}
