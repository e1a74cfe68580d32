// The frame of the plotted (theta, phi) region: edges with ticks and angle
// labels, axis symbols, pole labels, the middle line and arrows of a full
// theta range, and the dashed grid lines.
#include <cmath>
#include <cstdio>

#include "psout.h"
#include "vorna.h"

namespace {

// Holds the output stream, the grid and the plot settings that every drawing step shares, so the
// methods below take only an edge, row or position. ps_grids fills it by aggregate initialisation,
// so the fields must stay in the order of its initialiser list.
struct Frame {
  FILE* f;
  // Row-major array of n_phi rows of n_theta points each. It is read through at(), and by flat
  // index in theta_arrow.
  const grid_point* grid;
  const ps_params& ps;
  const plot_params& p;
  int n_phi;
  int n_theta;
  // Grid points per degree, at least one. Edge ticks fall every step points, so with delta_angle
  // 0.5 a tick comes every 2 points, once per degree.
  int step;
  // Grid points per 5 degrees, at least one. Multiples of it get the longer ticks and multiples of
  // twice it get labels. With delta_angle 1.0 that is a long tick every 5 points and a label every
  // 10.
  int labelfrq;
  int s;     // tick label size
  // ps_grids sets it to 0.375 - 0.375 * s, so the default size 6 gives -1.875 points, lowering the
  // text by about a third of its size.
  double v;  // vertical offset of tick labels, points
  // Set from acos(-1); used only to turn atan2 radians into degrees.
  double pi;

  // The long cast keeps row * n_theta from overflowing int on large grids. Row and col are not
  // checked here, so callers keep them inside the grid; phi_arrow tests them with in_grid first.
  const grid_point& at(int row, int col) const {
    return grid[static_cast<long>(row) * n_theta + col];
  }

  // Page position of a direction.
  void page(double theta, double phi, double* x, double* y) const {
    polar2ps(p.polar, theta, phi, ps, x, y);
  }

  // Direction (in points) from the scaled position (x, y) of a direction
  // towards another direction; false when it is too short to give a sense.
  bool towards(double x, double y, double theta5, double phi5, double* dx,
               double* dy, double* len) const {
    // Both positions come from polar2stprj_scale, so the difference is taken in one frame before
    // the factor 72 turns it into points. A length under 0.1 point is refused because dividing by
    // it gives no reliable direction.
    double x5, y5;
    polar2stprj_scale(p.polar, theta5, phi5, ps, &x5, &y5);
    *dx = (x5 - x) * 72.0;
    *dy = (y5 - y) * 72.0;
    *len = std::sqrt(*dx * *dx + *dy * *dy);
    return *len >= 0.1;
  }

  // Label angle of a tick, in [0, 360), and whether the text is flipped to
  // stay upright.
  double label_angle(double tx, double ty, bool* flipped) const {
    // Tick direction in degrees, moved into [0, 360). A tick (0, -7) gives -90, then 270, and is
    // not flipped. A tick (-7, 0) gives 180, is flipped, and becomes 0, so the text reads left to
    // right and rshow ends it at the tick.
    double a = std::atan2(ty, tx) * 180.0 / pi;
    if (a < 0.0) a += 360.0;
    *flipped = a >= 90.0 && a < 270.0;
    if (*flipped) {
      a += 180.0;
      if (a >= 360.0) a -= 360.0;
    }
    return a;
  }

  // True only within 2 degrees of 0 or 180; such labels are written without rotate and need no
  // gsave.
  static bool upright(double a) {
    return std::fabs(a) < 2.0 || std::fabs(a - 180.0) < 2.0;
  }

  // Point k along an edge. Edges 0 and 1 are the first and last theta column walked through the
  // phi rows (k below n_phi). Edges 2 and 3 are the first and last phi row walked through the
  // theta columns (k below n_theta).
  const grid_point& edge_point(int edge, int k) const {
    switch (edge) {
      case 0: return at(k, 0);
      case 1: return at(k, n_theta - 1);
      case 2: return at(0, k);
      default: return at(n_phi - 1, k);
    }
  }

  // Expects the current point at the tick's tip, with the tick's base on the PostScript stack from
  // the currentpoint written before the tick. The final moveto returns to that base so the edge
  // path goes on from there. Edges 0 and 1 label phi, edges 2 and 3 theta.
  void edge_label(int edge, const grid_point& g, double tx, double ty) const {
    bool flipped;
    const double a = label_angle(tx, ty, &flipped);
    const double number = edge < 2 ? g.phi : g.theta;
    // Edges 0 and 1 put the text on the far side of the tick as read;
    // edge 2 always starts it to the left, edge 3 to the right.
    const bool left = edge < 2 ? flipped : edge == 2;
    // %7.1f pads the number on the left and %-7.1f on the right. On edges 0 and 1 the choice
    // follows flipped, matching rshow or show below; edge 2 always pads on the left, edge 3 on the
    // right.
    const bool right_aligned_number = edge < 2 ? flipped : edge == 2;
    const bool rotated = !upright(a);
    if (rotated) {
      // The angle is written on its own line and consumed by the rotate that opens the next one.
      // gsave keeps the rotation from reaching later ticks, and the grestore restores the current
      // point saved with it.
      std::fprintf(f, " gsave\n %7.2f\n", ps_num(a));
      std::fprintf(f, left ? " rotate -3.0 %6.1f rmoveto\n"
                           : " rotate 3.0 %6.1f rmoveto\n",
                   ps_num(v));
    } else {
      std::fprintf(f, left ? " -3.0 %6.1f rmoveto \n" : " 3.0 %6.1f rmoveto \n",
                   ps_num(v));
    }
    std::fprintf(f, right_aligned_number ? " (%7.1f)\n" : " (%-7.1f)\n",
                 ps_num(number));
    if (rotated) {
      std::fputs(flipped ? " rshow grestore moveto\n" : " show grestore moveto\n",
                 f);
    } else {
      std::fputs(flipped ? " rshow moveto\n" : " show moveto\n", f);
    }
  }

  // Adds one point to the edge path and, unless skipped, its tick and label. Only the first
  // position starts the path with moveto; every other point, the closing corner included,
  // continues it with lineto.
  void edge_point_out(int edge, const grid_point& g, int pos, bool end) const {
    double x, y;
    polar2stprj_scale(p.polar, g.theta, g.phi, ps, &x, &y);
    ps_point_long(f, x + ps.ps_xcent, y + ps.ps_ycent,
                  pos == 0 && !end ? "moveto" : "lineto");
    // Near a pole a step of 5 degrees in theta would pass over it, so edge 0 gets no tick below
    // theta 5 and edge 1 none above 175.
    if (edge == 0 && g.theta < 5.0) return;
    if (edge == 1 && g.theta > 175.0) return;
    // The tick aims at the direction 5 degrees beyond the edge: lower theta on edge 0, higher
    // theta on edge 1, lower phi on edge 2, higher phi on edge 3.
    double t5 = g.theta, p5 = g.phi;
    switch (edge) {
      case 0: t5 -= 5.0; break;
      case 1: t5 += 5.0; break;
      case 2: p5 -= 5.0; break;
      default: p5 += 5.0; break;
    }
    double dx, dy, len;
    if (!towards(x, y, t5, p5, &dx, &dy, &len)) return;
    // Long ticks of 7 points at multiples of labelfrq and at the closing corner; short ticks of 5
    // points elsewhere.
    const double want = (pos % labelfrq == 0 || end) ? 7.0 : 5.0;
    double tx = dx / len * want, ty = dy / len * want;
    // x and y are relative to the page centre, so a negative dot product means a tick on edge 2 or
    // 3 would point inwards. It is turned to point away from the centre.
    if (edge >= 2 && tx * x + ty * y < 0.0) {
      tx = -tx;
      ty = -ty;
    }
    // currentpoint saves the tick's base for the moveto that ends the tick or its label.
    std::fprintf(f, " currentpoint\n %10.5f %10.5f rlineto\n", ps_num(tx),
                 ps_num(ty));
    // Labels go at multiples of 2 * labelfrq and at the corner; with delta_angle 1.0 that is every
    // 10 points, that is every 10 degrees.
    if (pos % (2 * labelfrq) == 0 || end) {
      edge_label(edge, g, tx, ty);
    } else {
      std::fputs(" moveto\n", f);
    }
  }

  // Positions run 0, step, 2 step and so on below count. When the next one would reach count, the
  // last point is added as the corner: count 180 with step 2 visits 0 to 178 and then 179. The
  // edge is stroked before its axis symbol is placed.
  void edge(int edge) const {
    const int count = edge < 2 ? n_phi : n_theta;
    for (int pos = 0; pos < count; pos += step) {
      edge_point_out(edge, edge_point(edge, pos), pos, false);
      if (pos + step >= count) {
        // The walk ends exactly on the corner of the region.
        edge_point_out(edge, edge_point(edge, count - 1), count - 1, true);
      }
    }
    std::fputs(" stroke\n", f);
    axis_symbol(edge);
  }

  // Moves from the middle of the edge 36, 32, 33 or 36 points (edges 0 to 3) along the outward
  // tick direction. It then shows (f) on edges 0 and 1 or (q) on edges 2 and 3 at size s + 4. The
  // same pole tests as the ticks leave the symbol out there.
  void axis_symbol(int edge) const {
    const grid_point& g =
        edge_point(edge, edge < 2 ? n_phi / 2 : n_theta / 2);
    if (edge == 0 && g.theta < 5.0) return;
    if (edge == 1 && g.theta > 175.0) return;
    // fputs does no format processing, so both percent signs reach the file and the line begins
    // with %%.
    std::fputs("%% Label on the axes\n", f);
    double x, y;
    polar2stprj_scale(p.polar, g.theta, g.phi, ps, &x, &y);
    ps_point_long(f, x + ps.ps_xcent, y + ps.ps_ycent, "moveto");
    double t5 = g.theta, p5 = g.phi, want;
    switch (edge) {
      case 0: t5 -= 5.0; want = 36.0; break;
      case 1: t5 += 5.0; want = 32.0; break;
      case 2: p5 -= 5.0; want = 33.0; break;
      default: p5 += 5.0; want = 36.0; break;
    }
    double dx, dy, len;
    if (!towards(x, y, t5, p5, &dx, &dy, &len)) return;
    double tx = dx / len * want, ty = dy / len * want;
    if (edge >= 2 && tx * x + ty * y < 0.0) {
      tx = -tx;
      ty = -ty;
    }
    const int big = s + 4;
    // Vertical correction from the symbol size: s = 6 gives big 10 and w = -3.375 points.
    const double w = 0.375 - 0.375 * big;
    std::fprintf(f, " %10.5f %10.5f rmoveto\n", ps_num(tx), ps_num(ty));
    std::fprintf(f, " gsave %d Sfont\n", big);
    if (edge < 2) {
      std::fprintf(f, " 0.0 %6.1f rmoveto \n (f)\n", ps_num(w));
    } else {
      // Horizontal shift of the (q) symbol: with big 10 it is 5 points on edge 2 and -9 on edge 3.
      const double dxl = edge == 2 ? 25.0 - 2.0 * big : 2.0 * big - 29.0;
      std::fprintf(f, " %6.1f %6.1f rmoveto \n (q)\n", ps_num(dxl), ps_num(w));
    }
    std::fputs(" cshow grestore\n", f);
  }

  // Both labels sit at phi 90, turned 90 degrees and right-aligned by rshow. The comparisons are
  // exact, so a begTheta or endTheta even slightly off 0.0 or 180.0 gets no label.
  void poles() const {
    std::fputs("%% Fill in the missing 0.0 and 180.0\n", f);
    double x, y;
    if (p.begTheta == 0.0) {
      page(0.0, 90.0, &x, &y);
      ps_point_long(f, x, y + 0.2, "moveto");
      std::fprintf(f, " gsave 90.0 rotate %6.1f %6.1f rmoveto\n",
                   ps_num(static_cast<double>(s)), ps_num(v));
      std::fputs(" (0.0) rshow grestore\n", f);
    }
    if (p.endTheta == 180.0) {
      page(180.0, 90.0, &x, &y);
      ps_point_long(f, x, y, "moveto");
      std::fprintf(f, " gsave 90.0 rotate -10.0 %6.1f rmoveto\n", ps_num(v));
      std::fputs(" (180.0) rshow grestore\n", f);
    }
  }

  // Horizontal labels go 2 points beside the tick. Rotated ones use u = 0.175 * s - 0.375 (0.675
  // points for s = 6) as the offset on the first and last row, except a fixed 2.0 on the last row
  // when endPhi is 270 or more. Rows in between use v.
  void middle_label(int row, const grid_point& g, double tx, double ty) const {
    bool flipped;
    const double a = label_angle(tx, ty, &flipped);
    // At verbose 99 the label angle of the first and last row is printed to standard output.
    if (verbose >= 99 && (row == 0 || row == n_phi - 1)) {
      std::printf("X %f\n", a);
    }
    if (upright(a)) {
      std::fprintf(f, flipped ? " -2.0 %6.1f rmoveto \n" : " 2.0 %6.1f rmoveto \n",
                   ps_num(v));
      std::fprintf(f, flipped ? " (%7.1f)\n" : " (%-7.1f)\n", ps_num(g.phi));
      std::fputs(flipped ? " rshow moveto\n" : " show moveto\n", f);
      return;
    }
    const double u = 0.175 * s - 0.375;
    std::fprintf(f, " gsave\n %7.2f\n", ps_num(a));
    if (row == 0) {
      std::fprintf(f, " rotate 2.0 %6.1f rmoveto\n", ps_num(u));
    } else if (row == n_phi - 1) {
      if (p.endPhi >= 270.0) {
        std::fputs(" rotate -2.0  2.0 rmoveto\n", f);
      } else {
        std::fprintf(f, " rotate -2.0  %6.1f rmoveto\n", ps_num(u));
      }
    } else {
      std::fprintf(f, flipped ? " rotate -2.0 %6.1f rmoveto\n"
                              : " rotate 2.0 %6.1f rmoveto\n",
                   ps_num(v));
    }
    std::fprintf(f, flipped ? " (%7.1f)\n" : " (%-7.1f)\n", ps_num(g.phi));
    std::fputs(flipped ? " rshow grestore moveto\n" : " show grestore moveto\n",
               f);
  }

  // Draws the middle theta column (index n_theta / 2) as one thin path, with ticks towards theta +
  // 5. Multiples of labelfrq get 5 points and a label, other rows 3 points. Unlike an edge it adds
  // no closing corner, so the path ends at the last multiple of step.
  void middle_line() const {
    std::fputs(" gsave 0.3 setlinewidth\n", f);
    const int col = n_theta / 2;
    for (int row = 0; row < n_phi; row += step) {
      const grid_point& g = at(row, col);
      double x, y;
      polar2stprj_scale(p.polar, g.theta, g.phi, ps, &x, &y);
      ps_point_long(f, x + ps.ps_xcent, y + ps.ps_ycent,
                    row == 0 ? "moveto" : "lineto");
      // The lineto above has already been written, so skipping the tick keeps the line continuous.
      if (g.theta > 175.0) continue;
      double dx, dy, len;
      if (!towards(x, y, g.theta + 5.0, g.phi, &dx, &dy, &len)) continue;
      const bool labelled = row % labelfrq == 0;
      const double want = labelled ? 5.0 : 3.0;
      const double tx = dx / len * want, ty = dy / len * want;
      std::fprintf(f, " currentpoint\n %10.5f %10.5f rlineto\n", ps_num(tx),
                   ps_num(ty));
      if (labelled) {
        middle_label(row, g, tx, ty);
      } else {
        std::fputs(" moveto\n", f);
      }
    }
    std::fputs(" stroke grestore\n", f);
  }

  bool in_grid(int row, int col) const {
    return row >= 0 && row < n_phi && col >= 0 && col < n_theta;
  }

  // The shaft runs from row step / 2 to row 2 * labelfrq, one step of columns before the middle,
  // set 0.04 * (s + 4) degrees lower in theta (0.4 for s = 6). The text (f) goes near row step + 2
  // * labelfrq. With delta_angle 1.0 the shaft spans rows 0 to 10 and the text sits at row 11.
  void phi_arrow() const {
    const int big = s + 4;
    const int col = n_theta / 2 - step;
    const int row_a = step / 2;
    const int row_b = 2 * labelfrq;
    const int row_l = step + 2 * labelfrq;
    const int col_l = n_theta / 2 - step / 2;
    // Too small a grid holds no room for the arrow.
    if (!in_grid(row_a, col) || !in_grid(row_b, col) ||
        !in_grid(row_l, col_l)) {
      return;
    }
    const grid_point& a = at(row_a, col);
    const grid_point& b = at(row_b, col);
    double x, y;
    page(a.theta - 0.04 * big, a.phi, &x, &y);
    ps_point_long(f, x, y, "moveto");
    page(b.theta - 0.04 * big, b.phi, &x, &y);
    // currentpoint saves the shaft's end so the second stroke of the head can start there again
    // after the first one's moveto.
    ps_point_long(f, x, y, "lineto currentpoint");
    const bool one = p.polar != 2;
    // Polar 1 with begPhi 180 or more, and polar 2 with begPhi below 180, get one head shape; the
    // other two cases get the mirrored shape.
    if ((one && p.begPhi >= 180.0) || (!one && p.begPhi < 180.0)) {
      std::fputs(" 5.0000  1.1000 rlineto moveto\n 5.1000 -0.8000 rlineto\n",
                 f);
    } else {
      std::fputs(
          " -5.1000  -0.8000 rlineto moveto\n -5.0000   1.3000 rlineto\n", f);
    }
    const grid_point& l = at(row_l, col_l);
    page(l.theta, l.phi, &x, &y);
    ps_point_long(f, x, y, "moveto");
    std::fputs(" (f) show stroke\n", f);
  }

  // Draws the theta arrow and closes the arrow group; false when the grid
  // holds no room for it (the caller closes the group).
  bool theta_arrow() const {
    // ip is the shaft's start as a flat index: on the last phi row for polar 1, on the first for
    // polar 2. With n_phi = n_theta = 181, labelfrq 5 and step 1 under polar 1, total is 32761 and
    // ip is 32660, column 80 of the last row, which starts at 32580.
    const long total = static_cast<long>(n_phi) * n_theta;
    long ip;
    if (p.polar != 2) {
      ip = total - 2 * labelfrq - step - n_theta / 2;
      if (ip < total - n_theta) return false;  // not on the last row
    } else {
      ip = n_theta / 2 - step - 2 * labelfrq;
      if (ip < 0) return false;
    }
    const long iq = ip + 2 * labelfrq;
    // iq, 2 * labelfrq further (column 90 in the example), must lie on the same row and inside the
    // grid, or no arrow is drawn.
    if (iq / n_theta != ip / n_theta || iq >= total) return false;
    const grid_point& P = grid[ip];
    const grid_point& Q = grid[iq];
    const int big = s + 4;
    // Radius of the arc in the unit that the arc command applies through inch: 3.57 for s = 6.
    const double r = 3.27 + 0.03 * big;
    std::fputs("%% Draw the arrow of Theta\n", f);
    double x, y;
    polar2stprj(p.polar, P.theta, P.phi, &x, &y);
    ps_point_long(f, ps.ps_xcent + r * x, ps.ps_ycent + r * y, "moveto");
    // A phi range ending at 360 turns counterclockwise with arc from theta + 90. Otherwise arcn
    // turns clockwise from 90 - theta and stops 0.05 * (s + 4) degrees early, 0.5 for s = 6.
    if (p.endPhi == 360.0) {
      std::fprintf(f,
                   " %10.4f inch %10.4f inch %10.4f inch %10.3f %10.3f arc "
                   "currentpoint\n",
                   ps_num(ps.ps_xcent), ps_num(ps.ps_ycent), ps_num(r),
                   ps_num(P.theta + 90.0), ps_num(Q.theta + 90.0));
      std::fputs("  1.4000  5.0000 rlineto moveto\n currentpoint\n"
                 " -0.9000  5.0000 rlineto\n",
                 f);
    } else {
      std::fprintf(f,
                   " %10.4f inch %10.4f inch %10.4f inch %10.3f %10.3f arcn "
                   "currentpoint\n",
                   ps_num(ps.ps_xcent), ps_num(ps.ps_ycent), ps_num(r),
                   ps_num(90.0 - P.theta),
                   ps_num(90.0 + 0.05 * big - Q.theta));
      std::fputs(" -1.1000  5.0000 rlineto moveto\n currentpoint\n"
                 "  0.9000  5.1000 rlineto\n",
                 f);
    }
    // Closes the gsave opened in arrows; whenever this returns false, arrows writes that grestore
    // itself.
    std::fputs(" stroke grestore\n", f);
    return true;
  }

  // Opens one graphics state for both arrows, with the symbol font at s + 4 and line width 0.5.
  // The theta arrow is tried only when phi spans exactly 0 to 180 or 180 to 360. Because ||
  // short-circuits, the grestore here is written exactly when theta_arrow did not write its own.
  void arrows() const {
    std::fputs("%% Draw the arrow of Phi\n", f);
    std::fprintf(f, " gsave %d Sfont 0.5 setlinewidth\n", s + 4);
    phi_arrow();
    const bool theta_range = (p.begPhi == 0.0 && p.endPhi == 180.0) ||
                             (p.begPhi == 180.0 && p.endPhi == 360.0);
    if (!theta_range || !theta_arrow()) std::fputs(" grestore\n", f);
  }

  // Draws one path per phi row at multiples of labelfrq across every theta column, then one per
  // theta column across every phi row. Starting at labelfrq and stopping at n - 2 leaves out the
  // first and last row and column, which the edges draw. With labelfrq 5 and 181 rows, the rows
  // drawn are 5, 10 up to 175.
  void grid_lines() const {
    char text[64];
    // text is filled from the line type and written after gsave, so whatever it sets lasts only
    // until the closing grestore.
    get_linetype(p.grid_linetype, text);
    double r, g, b;
    get_rgb(p.grid_linecolor, &r, &g, &b);
    std::fputs("%% Draw the grid dash lines\n gsave ", f);
    std::fputs(text, f);
    ps_rgb(f, "  ", r, g, b, "\n");
    double x, y;
    for (int c = labelfrq; c <= n_phi - 2; c += labelfrq) {
      for (int j = 0; j < n_theta; ++j) {
        const grid_point& q = at(c, j);
        page(q.theta, q.phi, &x, &y);
        ps_point_long(f, x, y, j == 0 ? "moveto" : "lineto");
      }
      std::fputs(" stroke\n", f);
    }
    for (int c = labelfrq; c <= n_theta - 2; c += labelfrq) {
      for (int i = 0; i < n_phi; ++i) {
        const grid_point& q = at(i, c);
        page(q.theta, q.phi, &x, &y);
        ps_point_long(f, x, y, i == 0 ? "moveto" : "lineto");
      }
      std::fputs(" stroke\n", f);
    }
    std::fputs(" grestore\n%% End of Drawing the Grids\n", f);
  }
};

// Grid points per angular interval, never below one: a coarse grid still
// advances the walk and keeps the multiples test defined.
int per_interval(double degrees, double delta) {
  // Adding 0.5 rounds to the nearest count: 5 degrees at delta 0.3 gives 17.17, so 17; 1 degree at
  // delta 0.3 gives 3.83, so 3.
  const double n = degrees / delta + 0.5;
  // The negated test also catches NaN. A negative or NaN delta gives 1, as does a delta more than
  // twice the span.
  if (!(n >= 1.0)) return 1;
  // A zero delta makes n infinite; the cap keeps the conversion to int defined.
  return n < 1e9 ? static_cast<int>(n) : 1000000000;
}

}  // namespace

// Writes, in order: the tick colour, line width and label font; the four edges with their axis
// symbols; the pole labels; the middle line and arrows, only for a theta range of exactly 0 to
// 180; and the grid lines when grid_linetype is 1 or more.
void ps_grids(FILE* file, const grid_point* grid, const ps_params& ps,
              const plot_params& params) {
  Frame fr{file,
           grid,
           ps,
           params,
           params.n_phi,
           params.n_theta,
           per_interval(1.0, params.delta_angle),
           per_interval(5.0, params.delta_angle),
           params.tick_label_size,
           0.375 - 0.375 * params.tick_label_size,
           std::acos(-1.0)};
  if (verbose >= 99) {
    std::printf("numPhi %d numTheta %d labelfrq %d step %d\n", fr.n_phi,
                fr.n_theta, fr.labelfrq, fr.step);
  }
  double r, g, b;
  get_rgb(params.tick_label_color, &r, &g, &b);
  std::fputs("%% Draw the Grids\n", file);
  ps_rgb(file, " ", r, g, b, "\n");
  // The label font is set before the edges because their labels are shown with whatever font is
  // current.
  std::fprintf(file, " 1.0 setlinewidth %d TRfont\n", fr.s);
  std::fputs("%% Draw the Axes\n", file);
  for (int e = 0; e < 4; ++e) fr.edge(e);
  fr.poles();
  std::fputs(
      "%% Fill in the missing ticks for Phi when Theta is from 0.0 to 180.0\n",
      file);
  if (params.begTheta == 0.0 && params.endTheta == 180.0) {
    fr.middle_line();
    fr.arrows();
  }
  if (params.grid_linetype >= 1) fr.grid_lines();
}
