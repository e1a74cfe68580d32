// Grid cells painted by residue, radius, density or distance, and the colour
// scale bar under the plot.
#include <cmath>
#include <cstdio>

#include "psout.h"
#include "vorna.h"

namespace {

// Gradient position of v between lo and hi, for values known to lie in
// [lo, hi]; an empty range takes the low end instead of 0/0.
double fraction(double v, double lo, double hi) {
  return lo == hi ? 0.0 : (v - lo) / (hi - lo);
}

// Bundles what each cell outline needs, so ps_color paints a cell with one call. half is half the
// angular step, so an inner cell spans one full step centred on its point.
struct Painter {
  FILE* file;
  const ps_params& ps;
  int polar;
  double half;
  int n_phi;
  int n_theta;

  // One cell as a filled quadrilateral; cells on the border of the grid keep
  // their outer side on the point's own angle.
  void cell(const grid_point& g, int i, int j, double r, double gr,
            double b) const {
    // Example: with half = 1.5 and theta = 30, an inner cell runs from 28.5 to 31.5, but one in
    // column j = 0 runs from 30 to 31.5. The border cells are therefore half as wide.
    const double t0 = j == 0 ? g.theta : g.theta - half;
    const double t1 = j == n_theta - 1 ? g.theta : g.theta + half;
    const double p0 = i == 0 ? g.phi : g.phi - half;
    const double p1 = i == n_phi - 1 ? g.phi : g.phi + half;
    double x, y;
    // Each fill sits in its own gsave/grestore pair, so the colour it sets does not carry over to
    // later drawing.
    std::fputs(" gsave\n newpath\n", file);
    polar2ps(polar, t0, p0, ps, &x, &y);
    ps_point_long(file, x, y, "moveto");
    polar2ps(polar, t1, p0, ps, &x, &y);
    ps_point_long(file, x, y, "lineto");
    polar2ps(polar, t1, p1, ps, &x, &y);
    ps_point_long(file, x, y, "lineto");
    polar2ps(polar, t0, p1, ps, &x, &y);
    ps_point_long(file, x, y, "lineto");
    ps_rgb(file, " closepath ", r, gr, b, " fill grestore\n");
  }
};

// Prints the message and the help text, then ends the run through error_exit(59); it never
// returns.
[[noreturn]] void wrong_order(const char* message, const plot_params& p) {
  std::fputs(message, stdout);
  help(p.version, p.last_modified, 5);
  error_exit(59);
}

// The fixed form prints two decimals. %#7.2G moves to an exponent for large magnitudes and keeps
// the decimal point.
void write_label(FILE* f, double v, bool fixed) {
  if (fixed) {
    std::fprintf(f, " ( %7.2f )show\n", ps_num(v));
  } else {
    std::fprintf(f, " ( %#7.2G )show\n", ps_num(v));
  }
}

}  // namespace

void ps_color(FILE* file, const grid_point* grid, const atom_record* atoms,
              const atom_record* color_records, const data_limits& limits,
              const ps_params& ps, const plot_params& params) {
  const int method = params.color_method;
  // Method 0 paints no cell, not even from the colour file.
  if (method == 0) return;
  double d_min = params.d_min;
  double d_max = params.d_max;
  const double d_mid = params.d_mid;
  // Unset ends are filled from the data. The radius methods take the radius limits, and the
  // density methods take a symmetric range of plus or minus map_absmax. All other methods use
  // d_min and d_max as given.
  if (method == 2 || method == 3) {
    if (d_min == UNSET_MIN) d_min = limits.R_min;
    if (d_max == UNSET_MAX) d_max = limits.R_max;
  } else if (method == 4 || method == 5) {
    if (d_min == UNSET_MIN) d_min = -params.map.header.map_absmax;
    if (d_max == UNSET_MAX) d_max = params.map.header.map_absmax;
  }
  if (verbose >= 100) {
    std::printf("color mode %d color_resid %d\n", method, params.color_by_file);
  }
  const double mid = params.color_mid_point;
  const double floor = params.color_min;
  const Painter paint{file,         ps,           params.polar,
                      params.delta_angle / 2, params.n_phi, params.n_theta};

  std::fputs("%% Color the square of residues\n", file);
  // The grid is phi-major, so point (i, j) sits at i * n_theta + j. The long cast keeps that
  // offset from overflowing int.
  for (int i = 0; i < params.n_phi; ++i) {
    const grid_point* row = grid + static_cast<long>(i) * params.n_theta;
    for (int j = 0; j < params.n_theta; ++j) {
      const grid_point& g = row[j];
      double r = 0.0, gr = 0.0, b = 0.0;
      // A residue matched in the colour file paints the cell and overrides the method's colour.
      if (params.color_by_file == 1 && g.atom_index >= 0 &&
          match_color_resid(atoms, g.atom_index, color_records,
                            params.color_resid_n, &r, &gr, &b) == 1) {
        paint.cell(g, i, j, r, gr, b);
        continue;
      }
      switch (method) {
        case 1:
          if (g.atom_index < 0) continue;
          get_rgb(get_res_color(atoms[g.atom_index].res_name), &r, &gr, &b);
          break;
        case 2:
        case 3: {
          // 0 marks an empty ray under r_mod 1, the float sentinels under
          // r_mod 2 and 3.
          if (g.radius == 0.0 || g.radius == UNSET_MAX ||
              g.radius == UNSET_MIN) {
            continue;
          }
          double t;
          // Example: with d_min 100 and d_max 200, a radius of 150 gives t = 0.5, and a radius of
          // 250 is clamped to t = 1.
          if (g.radius <= d_min) {
            t = 0.0;
          } else if (g.radius >= d_max) {
            t = 1.0;
          } else {
            t = (g.radius - d_min) / (d_max - d_min);
          }
          // Method 3 reverses the gradient.
          if (method == 3) t = 1.0 - t;
          get_rgb_gradient(t, mid, floor, &r, &gr, &b);
          break;
        }
        case 4:
        case 5: {
          const double v = g.value;
          if (v == 0.0) continue;
          // The order checks run for every non-zero value, so a bad order aborts at the first such
          // cell. A map of only zero values never reaches them.
          if (d_min > d_mid) wrong_order("Wrong d_min input\n", params);
          if (d_mid > d_max) wrong_order("Wrong d_max input\n", params);
          double t;
          // t is 0 at d_mid, which gives c = 1 and white. It is 1 at or beyond either end, which
          // gives c = floor and the full colour. Example: d_min -2, d_mid 0, d_max 2, v = -1 and
          // floor 0.2 give t = 0.5, c = 0.6 and colour (1, 0.6, 0.6).
          if (v <= d_min || v >= d_max) {
            t = 1.0;
          } else if (v <= d_mid) {
            t = (v - d_mid) / (d_min - d_mid);
          } else {
            t = (v - d_mid) / (d_max - d_mid);
          }
          const double c = (1.0 - t) * (1.0 - floor) + floor;
          if (v < d_mid) {
            r = 1.0;
            gr = c;
            b = c;
          } else {
            r = c;
            gr = c;
            b = 1.0;
          }
          // Method 5 exchanges red and blue, so low values come out blue.
          if (method == 5) {
            if (verbose >= 99) std::printf("rgb origianal %f %f %f ", r, gr, b);
            const double swap = r;
            r = b;
            b = swap;
            if (verbose >= 99) std::printf("rgb switched %f %f %f\n", r, gr, b);
          }
          break;
        }
        case 6:
        case 7:
        case 8:
        case 9: {
          const double v = g.value;
          // Values outside [d_min, d_max], and NaN, which fails both comparisons, leave the cell
          // unpainted.
          if (!(d_min <= v && v <= d_max)) continue;
          double t = fraction(v, d_min, d_max);
          if (method == 7 || method == 9) t = 1.0 - t;
          get_rgb_gradient(t, mid, floor, &r, &gr, &b);
          break;
        }
        case 10:
        case 11: {
          if (g.atom_index < 0) continue;
          // Methods 10 and 11 colour by the nearest-atom distance stored on the cell's model atom.
          const double v = atoms[g.atom_index].min_dist;
          if (!(d_min <= v && v <= d_max)) continue;
          double t = fraction(v, d_min, d_max);
          if (method == 11) t = 1.0 - t;
          get_rgb_gradient(t, mid, floor, &r, &gr, &b);
          break;
        }
        default:
          continue;  // -1: only the colour file paints
      }
      paint.cell(g, i, j, r, gr, b);
    }
  }
  std::fputs("%% End of Coloring the square of the resiude\n", file);
}

void ps_color_bar(FILE* file, const ps_params& ps, const plot_params& params) {
  // The bar starts 2 units right of the centre, just below the projection's lowest point. It is 1
  // unit wide and 0.25 high.
  const double x0 = ps.ps_xcent + 2.0;
  const double y0 = ps.ps_ycent + (ps.prj_ymin - ps.y_cent) * ps.scalexy - 0.75;
  const int method = params.color_method;
  double r, g, b;

  std::fputs("%% Start of Color Scale Bar\n%% Draw the square with ticks\n",
             file);
  // The tick label colour is set before the outline path, so the final stroke uses it.
  get_rgb(params.tick_label_color, &r, &g, &b);
  ps_rgb(file, " ", r, g, b, "\n");
  std::fputs("%% End of Color Scale Bar\n", file);
  std::fprintf(file, " 1.0 setlinewidth %d TRfont\n", params.tick_label_size);
  std::fputs("%% Draw the square\n", file);
  ps_point_long(file, x0, y0, "moveto");
  ps_point_long(file, x0 + 1.0, y0, "lineto");
  ps_point_long(file, x0 + 1.0, y0 + 0.25, "lineto");
  ps_point_long(file, x0, y0 + 0.25, "lineto");
  ps_point_long(file, x0, y0, "lineto");
  // Eleven ticks 0.1 apart; the ticks at both ends and the middle are longer.
  for (int k = 0; k <= 10; ++k) {
    const double x = x0 + 0.1 * k;
    const double len = (k == 0 || k == 5 || k == 10) ? 0.03 : 0.01;
    ps_point_long(file, x, y0, "moveto");
    ps_point_long(file, x, y0 - len, "lineto");
  }
  std::fputs("%% End Draw the square\n%% Fill the Color\n", file);

  const double floor = params.color_min;
  const bool rwb = method == 4 || method == 5;
  const bool reversed = method == 3 || method == 7 || method == 9 ||
                        method == 11;
  // 500 slices, each 0.002 wide, cover the bar's width of 1.
  for (int k = 0; k < 500; ++k) {
    const double xk = x0 + 0.002 * k;
    std::fputs(" gsave\n newpath\n", file);
    ps_point_long(file, xk, y0, "moveto");
    ps_point_long(file, xk, y0 + 0.25, "lineto");
    ps_point_long(file, xk + 0.002, y0 + 0.25, "lineto");
    ps_point_long(file, xk + 0.002, y0, "lineto");
    if (rwb) {
      // s falls from 1 at k = 0 to 0 at k = 250, then rises again. Example: k = 125 and floor 0.2
      // give s = 0.5 and c = 0.6.
      const bool low = k <= 250;
      const float s = low ? static_cast<float>(250 - k) / 250.0f
                          : static_cast<float>(k - 250) / 250.0f;
      const double c = (1.0f - s) * (1.0 - floor) + floor;
      // Method 4 runs red to white to blue, method 5 the other way.
      if (low == (method == 4)) {
        r = 1.0;
        g = c;
        b = c;
      } else {
        r = c;
        g = c;
        b = 1.0;
      }
    } else {
      // t runs from 0 to 0.998 across the slices; the reversed methods run it backwards.
      float t = static_cast<float>(k) / 500.0f;
      if (reversed) t = 1.0f - t;
      get_rgb_gradient(t, params.color_mid_point, floor, &r, &g, &b);
    }
    ps_rgb(file, " closepath ", r, g, b, " fill grestore\n");
  }
  // The outline and ticks, still the current path, go on top of the slices.
  std::fputs(" stroke\n", file);
  std::fputs("%% End Fill the Color\n%% Show Label\n", file);
  // With no data range (an end still at its unset marker) the bar has no
  // values to show.
  if (is_unset(params.d_min) || is_unset(params.d_max) ||
      (rwb && is_unset(params.d_mid))) {
    std::fputs("%% End Show Label\n", file);
    return;
  }
  std::fprintf(file, " gsave %d Sfont\n", params.tick_label_size + 2);
  ps_point_long(file, x0 - 0.2, y0 - 0.2, "moveto");
  // Labels sit under the left end, the middle (red-white-blue methods only) and the right end.
  // Magnitudes below 1000 use fixed notation.
  write_label(file, params.d_min, std::fabs(params.d_min) < 1000.0);
  if (rwb) {
    ps_point_long(file, x0 + 0.3, y0 - 0.2, "moveto");
    write_label(file, params.d_mid, std::fabs(params.d_mid) <= 1000.0);
  }
  ps_point_long(file, x0 + 0.8, y0 - 0.2, "moveto");
  // Both branches close the gsave that the Sfont line opened.
  if (std::fabs(params.d_max) >= 1000.0) {
    std::fprintf(file, " ( %#7.2G )show grestore\n", ps_num(params.d_max));
  } else {
    std::fprintf(file, " ( %7.2f )show\n", ps_num(params.d_max));
    std::fputs(" grestore\n", file);
  }
  std::fputs("%% End Show Label\n", file);
}
