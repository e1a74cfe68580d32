// Symmetry and user overlays: symbols of the axes derived from the NCS
// operators, asymmetric-unit borders, and the user's axes, great-circle
// lines and text labels.
#include <cstdio>
#include <vector>

#include "psout.h"
#include "vorna.h"

namespace {

// Number of pieces each great-circle arc is split into when geodesic_link draws it; both the
// asymmetric-unit borders and the user's lines use it.
constexpr int ARC_SEGMENTS = 200;

// Looks up the colour's three components and writes them as one colour command. The user overlays
// pass "\n" as tail so the command ends its line; the symmetry axes pass "".
void write_rgb(FILE* f, int color, const char* tail) {
  double r, g, b;
  get_rgb(color, &r, &g, &b);
  ps_rgb(f, " ", r, g, b, tail);
}

void write_linetype(FILE* f, int line_type) {
  char text[64];
  get_linetype(line_type, text);
  std::fputs(text, f);
}

// Borders from every drawn axis of fold `from` to every drawn 3-fold
// closer than `limit` degrees.
void link_to_threefolds(FILE* f, const std::vector<axis_def>& drawn, int from,
                        double limit, bool report_angle, const ps_params& ps,
                        int polar) {
  // Every pair is tried, so a 5-fold with two 3-folds nearer than the limit gets two border arcs.
  // The cost grows with the square of the drawn axes.
  for (const axis_def& a : drawn) {
    if (a.fold != from) continue;
    for (const axis_def& t : drawn) {
      if (t.fold != 3) continue;
      const double angle = angle_btween(polar, a.theta, a.phi, t.theta, t.phi);
      // Written as a negated test so that a NaN angle is skipped as well.
      if (!(angle < limit)) continue;
      if (verbose >= 99) {
        if (report_angle)
          std::printf("t1 %f p1 %f t2 %f p2 %f angle %f\n", a.theta, a.phi,
                      t.theta, t.phi, angle);
        else
          std::printf("t1 %f p1 %f t2 %f p2 %f\n", a.theta, a.phi, t.theta,
                      t.phi);
      }
      geodesic_link(a.theta, a.phi, t.theta, t.phi, f, polar, ARC_SEGMENTS,
                    ps);
    }
  }
}

}  // namespace

// Rewrites phi in the caller's axes array, not a copy. Only axes inside the plot range get a
// symbol and take part in the border search below.
void ps_axes(FILE* file, axis_def* axes, const ps_params& ps,
             const plot_params& params) {
  std::fprintf(file, "%%%% Draw the symmetry axes\n");
  std::fprintf(file, "%%%% Put the axes symbols\n");
  std::fprintf(file, " gsave\n");
  write_rgb(file, params.axis_color, "");

  std::vector<axis_def> drawn;
  for (int k = 0; k < params.ncs_axis_n; ++k) {
    axis_def& a = axes[k];
    // The same direction, given the phi the plot range expects.
    if (params.endPhi == 360.0 && a.phi == 0.0) a.phi = 360.0;
    if (params.begPhi == 0.0 && a.theta == 0.0 && a.phi == 270.0) a.phi = 90.0;
    if (params.endPhi == 180.0 && a.theta == 180.0 && a.phi == 270.0)
      a.phi = 90.0;
    // Bounds are inclusive here, unlike the strict test for labels.
    if (!(params.begTheta <= a.theta && a.theta <= params.endTheta &&
          params.begPhi <= a.phi && a.phi <= params.endPhi))
      continue;
    double x, y;
    polar2ps(params.polar, a.theta, a.phi, ps, &x, &y);
    ps_point_short(file, x, y, "moveto");
    // The symbol procedure is named from fold and size: fold 5, size 3 gives "symbl5_3".
    std::fprintf(file, " symbl%-d_%-d\n", a.fold, params.symbol_size);
    drawn.push_back(a);
  }
  std::fprintf(file, " grestore\n");
  // k counts the drawn axes, not positions in axes.
  if (verbose >= 99)
    for (size_t k = 0; k < drawn.size(); ++k)
      std::printf(" axis %d Theta %f Phi %f Kapa %f\n", static_cast<int>(k),
                  drawn[k].theta, drawn[k].phi, drawn[k].fold_angle);

  if (params.plot_axis >= 2) {
    std::fprintf(file, "%%%% Draw the asymetric unit borders\n");
    std::fprintf(file, " gsave\n");
    write_linetype(file, params.asu_border_linetype);
    write_rgb(file, params.asu_border_color, "");
    // Borders run from 5-folds to 3-folds within 40 degrees, reporting the angle, and from 2-folds
    // to 3-folds within 22 degrees.
    link_to_threefolds(file, drawn, 5, 40.0, true, ps, params.polar);
    link_to_threefolds(file, drawn, 2, 22.0, false, ps, params.polar);
    std::fprintf(file, " grestore\n");
  }
  std::fprintf(file, "%%%% End of Drawing the Symmetry Axes\n");
}

// User axes are drawn with no plot-range test, each with its own colour and symbol size, inside
// its own gsave/grestore.
void ps_add_axes(FILE* file, const ps_params& ps, const plot_params& params) {
  std::fprintf(file, "%%%% Add customer Axes\n");
  for (int k = 0; k < params.axis_number; ++k) {
    const axis_def& a = params.add_axes[k];
    std::fprintf(file, " gsave\n");
    write_rgb(file, a.color, "\n");
    double x, y;
    polar2ps(params.polar, a.theta, a.phi, ps, &x, &y);
    ps_point_short(file, x, y, "moveto");
    std::fprintf(file, " symbl%-d_%-d\n", a.fold, a.size);
    std::fprintf(file, " grestore\n");
  }
}

// Each line is a great-circle arc between its two end points, drawn whatever the plot range.
void ps_add_lines(FILE* file, const ps_params& ps, const plot_params& params) {
  std::fprintf(file, "%%%% Add customer Lines\n");
  for (int k = 0; k < params.line_number; ++k) {
    const line_def& l = params.add_lines[k];
    std::fprintf(file, " gsave\n");
    write_rgb(file, l.color, "\n");
    write_linetype(file, l.line_type);
    geodesic_link(l.theta_start, l.phi_start, l.theta_end, l.phi_end, file,
                  params.polar, ARC_SEGMENTS, ps);
    std::fprintf(file, " grestore\n");
  }
}

void ps_add_labels(FILE* file, const ps_params& ps, const plot_params& params) {
  std::fprintf(file, "%%%% Add customer Labels\n");
  for (int k = 0; k < params.label_number; ++k) {
    const label_def& l = params.add_labels[k];
    // Strict bounds: a label lying exactly on the edge of the range, such as theta equal to
    // begTheta, is not drawn.
    if (!(params.begTheta < l.theta && l.theta < params.endTheta &&
          params.begPhi < l.phi && l.phi < params.endPhi))
      continue;
    std::fprintf(file, " gsave\n");
    write_rgb(file, l.color, "\n");
    std::fprintf(file, " %d TRfont\n", l.size);
    double x, y;
    polar2ps(params.polar, l.theta, l.phi, ps, &x, &y);
    ps_point_long(file, x, y, "moveto");
    std::fprintf(file, " (%s) show\n", ps_escape(l.label_text).c_str());
    std::fprintf(file, " grestore\n");
  }
}
