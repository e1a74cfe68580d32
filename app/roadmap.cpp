// Draws the roadmap on the page: the outline of every residue patch and,
// on request, one name-and-number label per patch.
#include <cstdio>
#include <cstring>
#include <string>

#include "psout.h"
#include "vorna.h"

namespace {

// Converts both ends from angles to page coordinates through polar2ps and strokes each piece as
// its own path, so every border piece is a separate moveto, lineto and stroke.
void segment(FILE* f, int polar, double t1, double p1, double t2, double p2,
             const ps_params& ps) {
  double x, y;
  polar2ps(polar, t1, p1, ps, &x, &y);
  ps_point_short(f, x, y, "moveto");
  polar2ps(polar, t2, p2, ps, &x, &y);
  ps_point_short(f, x, y, "lineto");
  std::fprintf(f, " stroke\n");
}

double automatic_border_width(double delta) {
  if (delta <= 0.5) return 0.3;
  if (delta < 1.0) return 0.5;
  return 0.7;
}

// For example, delta 1.5 gives size 5 and delta 2.0 gives size 6.
int automatic_label_size(double delta) {
  if (delta <= 0.5) return 3;
  if (delta < 1.0) return 4;
  if (delta < 2.0) return 5;
  return 6;
}

// LYS -> Lys: the second and third letters in lower case.
std::string display_name(const char* res_name) {
  // strnlen stops at the size of the res_name field, so a name that fills the field is still cut
  // there; a one-letter name skips the lower-casing loop.
  std::string name(res_name, strnlen(res_name, sizeof(atom_record::res_name)));
  for (size_t i = 1; i < 3 && i < name.size(); ++i)
    if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
  return name;
}

void draw_borders(FILE* f, const grid_point* grid, const atom_record* atoms,
                  const ps_params& ps, const plot_params& p) {
  std::fprintf(f, "%%%% Start drawing the border of each residue\n");
  double width = p.border_width;
  // UNSET_MIN means no width was given. A zero, negative or NaN width then returns before gsave,
  // so no graphics state is left open.
  if (width == UNSET_MIN) width = automatic_border_width(p.delta_angle);
  if (!(width > 0.0)) return;

  double r, g, b;
  std::fprintf(f, " gsave\n");
  std::fprintf(f, " %f setlinewidth\n", ps_num(width));
  get_rgb(p.border_color, &r, &g, &b);
  ps_rgb(f, "  ", r, g, b, "\n");

  // Each border lies halfway between two grid points. With delta 1, points at theta 10 and 11 are
  // split by a line at 10.5.
  const double h = p.delta_angle / 2.0;
  const int n_phi = p.n_phi, n_theta = p.n_theta;
  for (int i = 0; i < n_phi; ++i) {
    for (int j = 0; j < n_theta; ++j) {
      const int k = i * n_theta + j;
      const double theta = grid[k].theta;
      const double phi = grid[k].phi;
      if (verbose >= 99 && grid[k].atom_index >= 0) {
        const atom_record& a = atoms[grid[k].atom_index];
        std::printf(
            " atom_num %d resname %s res_num %d at_name %s at_xyz %f %f %f\n",
            grid[k].atom_index, a.res_name, a.res_seq, a.atom_name, a.x, a.y,
            a.z);
      }
      // Compares the point with its neighbour in the next phi row. A different residue draws a
      // line at phi+h from theta-h to theta+h, cut to the point's own theta in the first and last
      // columns so the line stays inside the grid.
      if (i < n_phi - 1 && !same_residue(grid, atoms, k, k + n_theta)) {
        const double t1 = j == 0 ? theta : theta - h;
        const double t2 = j == n_theta - 1 ? theta : theta + h;
        segment(f, p.polar, t1, phi + h, t2, phi + h, ps);
      }
      // The same check against the next theta column draws a line at theta+h across phi.
      if (j < n_theta - 1 && !same_residue(grid, atoms, k, k + 1)) {
        const double p1 = i == 0 ? phi : phi - h;
        const double p2 = i == n_phi - 1 ? phi : phi + h;
        segment(f, p.polar, theta + h, p1, theta + h, p2, ps);
      }
    }
  }
  std::fprintf(f, " grestore\n");
  std::fprintf(f, "%%%% End of drawing border of residue\n");
}

void draw_labels(FILE* f, grid_point* grid, const atom_record* atoms,
                 const ps_params& ps, plot_params p) {
  // p is a copy, so filling in the automatic size leaves the caller's settings unchanged.
  if (p.label_size == 0) p.label_size = automatic_label_size(p.delta_angle);
  const int s = p.label_size;
  // The offsets scale with the font size. With s = 4, dx is -0.04375, the name rises by 0.0125 and
  // the number drops by 0.0375.
  const double dx = (0.1 - 0.2 * s) * 0.0625;
  const double dy_name = (0.1 * s - 0.2) * 0.0625;
  const double dy_number = (-0.1 * s - 0.2) * 0.0625;

  double r, g, b;
  std::fprintf(f, "%%%% Start labeling the residue\n");
  std::fprintf(f, " gsave\n");
  std::fprintf(f, " %d TRfont\n", s);
  get_rgb(p.label_color, &r, &g, &b);
  ps_rgb(f, "  ", r, g, b, "\n");

  for (int i = 0; i < p.n_phi; ++i) {
    for (int j = 0; j < p.n_theta; ++j) {
      const int k = i * p.n_theta + j;
      if (grid[k].atom_index < 0) continue;
      if (verbose >= 99) std::printf("sym_n %d\n", grid[k].symm);
      double x = 0.0, y = 0.0;
      // A label is written only where this returns non-zero, with x and y filled in.
      const int placed =
          found_label_position(grid, atoms, p.polar, i, j, &x, p, ps, &y);
      const atom_record& a = atoms[grid[k].atom_index];
      char number[16];
      // %3d pads to three places, so residue 7 prints as "  7".
      std::snprintf(number, sizeof number, "%3d", a.res_seq);
      const std::string name = display_name(a.res_name);
      if (!placed) {
        if (verbose >= 99) std::printf("%s\n%s\n", name.c_str(), number);
        continue;
      }
      const int c = get_res_color(a.res_name);
      if (verbose >= 99)
        std::printf("in ps_roadmap X Y %f %f colorid %d color_mode %d\n", x, y,
                    c, p.color_method);
      // A residue with colour id 0 under colour method 1 is labelled in colour 4, inside its own
      // gsave/grestore so the next label goes back to the label colour.
      const bool yellow = c == 0 && p.color_method == 1;
      if (yellow) {
        double yr, yg, yb;
        get_rgb(4, &yr, &yg, &yb);
        ps_rgb(f, " gsave ", yr, yg, yb, "\n");
      }
      ps_point_short(f, x + dx, y + dy_name, "moveto");
      std::fprintf(f, " (%s) show\n",
                   ps_escape(name.c_str()).c_str());
      ps_point_short(f, x + dx, y + dy_number, "moveto");
      std::fprintf(f, " (%s) show\n", ps_escape(number).c_str());
      if (yellow) std::fprintf(f, " grestore\n");
    }
  }
  std::fprintf(f, " grestore\n");
  std::fprintf(f, "%%%% End of labeling the residues\n");
}

}  // namespace

void ps_roadmap(FILE* file, grid_point* grid, const atom_record* atoms,
                const atom_record* /*color_records*/, const ps_params& ps,
                plot_params params) {
  // Borders are written before labels, so the labels print over the lines.
  draw_borders(file, grid, atoms, ps, params);
  if (params.label_on) draw_labels(file, grid, atoms, ps, params);
}
