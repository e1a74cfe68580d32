// The page prolog, the page geometry, the title and the information block.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "psout.h"
#include "vorna.h"

namespace {

// One symbol procedure for fold and size (the figure is filled around the
// current point and leaves it where it was).
void write_symbol(FILE* f, int fold, int s) {
  // Each case defines a PostScript procedure named symbl<fold>_<s> that fills a shape of size s
  // around the current point. The shapes are an ellipse for fold 2, a triangle for 3, a diamond
  // for 4, a pentagon for 5 and a hexagon for 6. Any fold outside 2 to 5 takes the hexagon branch.
  switch (fold) {
    case 2:
      // The x axis is scaled by 0.4·cos30 and the y axis by cos30, so the circle is drawn as an
      // ellipse. The saved currentpoint becomes the arc centre. The rmoveto by s starts the path
      // on the arc itself, so no stray segment joins the centre to the rim.
      std::fprintf(f,
                   " /symbl%-d_%-d {gsave 30 cos dup 0.4 mul exch scale "
                   "currentpoint %d 0 rmoveto\n",
                   fold, s, s);
      std::fprintf(f, "     %d 0.0 360.0 arc fill grestore} def\n", s);
      break;
    case 3:
      // The rmoveto shifts to the triangle's first corner, and translate makes that corner the
      // origin. Each side then ends with a translate and a 120-degree turn, so three repeats close
      // the figure.
      std::fprintf(f,
                   " /symbl%-d_%-d {gsave %d 30 cos mul neg dup 30 cos mul "
                   "exch 30 sin mul rmoveto\n",
                   fold, s, s);
      std::fputs("     currentpoint translate 0 0 moveto\n", f);
      std::fprintf(f,
                   "     3 {%d 30 cos mul 30 cos mul 2 mul 0 lineto "
                   "currentpoint translate 120 rotate\n",
                   s);
      std::fputs("     } repeat closepath fill grestore} def\n", f);
      break;
    case 4:
      std::fprintf(f,
                   " /symbl%-d_%-d {gsave currentpoint translate 0 0 moveto 0 "
                   "%d 30 cos mul moveto\n",
                   fold, s, s);
      std::fprintf(f,
                   "     %d 30 cos mul 0 lineto 0 %d neg 30 cos mul lineto %d "
                   "neg 30 cos mul\n",
                   s, s, s);
      std::fputs("     0 lineto closepath fill grestore} def\n", f);
      break;
    // Same walk as the triangle, but with five sides and 72-degree turns, starting from a corner
    // below and left of the centre.
    case 5:
      std::fprintf(f,
                   " /symbl%-d_%-d {gsave %d 54 cos mul neg %d 54 sin mul neg "
                   "rmoveto\n",
                   fold, s, s, s);
      std::fputs("     currentpoint translate 0 0 moveto\n", f);
      std::fprintf(f,
                   "     5 {%d 32 sin mul 2 mul 0 lineto currentpoint "
                   "translate 72 rotate} repeat\n",
                   s);
      std::fputs("     closepath fill grestore} def\n", f);
      break;
    default:  // 6
      // Six sides of length s with -60-degree turns give a hexagon whose first corner sits half a
      // side left of the centre.
      std::fprintf(f,
                   " /symbl%-d_%-d {gsave %d -0.5 mul %d 30 cos mul rmoveto "
                   "currentpoint translate\n",
                   fold, s, s, s);
      std::fprintf(f,
                   "     6 {%d 0 lineto currentpoint translate -60 rotate} "
                   "repeat\n",
                   s);
      std::fputs("     closepath fill grestore} def\n", f);
      break;
  }
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The arguments are formatted twice: once with a null buffer to measure the length, then into the
// string. The first vsnprintf consumes args, so the second pass needs the va_copy. On an encoding
// error (n < 0) the result is empty.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // size()+1 lets vsnprintf write its terminating NUL into the slot std::string keeps after the
  // last character.
  if (n > 0) std::vsnprintf(&out[0], out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

// The text is escaped before it goes inside a PostScript (...) string, so parentheses, backslashes
// and control bytes in file names cannot end the literal early.
std::string shown(const char* fmt, const char* text) {
  return format(fmt, ps_escape(text).c_str());
}

// One column of the information block: its lines are collected first, so
// that the spacing can be chosen to keep the last one on the page.
class Column {
 public:
  explicit Column(double x) : x_(x) {}

  // Font change between lines.
  void font(const char* text) { items_.push_back({-1, text}); }
  // Line k (line 0 at the top).
  void line(int k, std::string text) {
    // last_ holds the highest line number, not the number of items. Line numbers may skip, leaving
    // blank rows.
    items_.push_back({k, std::move(text)});
    if (k > last_) last_ = k;
  }
  // A line whose two range ends must both have been set; left out when not.
  void range(int k, const char* fmt, double lo, double hi) {
    if (is_unset(lo) || is_unset(hi)) return;
    line(k, format(fmt, ps_num(lo), ps_num(hi)));
  }

  // Writes the column with line 0 at y0. Lines stand 0.09 inch apart; a
  // column that would run below kBottom closes up, but not below kTightest,
  // and a column that does not fit even then starts higher.
  void write(FILE* f, double y0) const {
    // Worked case with y0 = 2.2. If last_ = 20, the column ends at 2.2 − 1.8 = 0.4, which is above
    // kBottom, so spacing stays at 0.09. If last_ = 30, spacing becomes 2.1/30 = 0.07. If last_ =
    // 40, 2.1/40 would be 0.0525, so spacing is held at 0.07 and top rises to 0.1 + 2.8 = 2.9.
    double top = y0;
    double spacing = kSpacing;
    if (last_ > 0 && y0 - last_ * kSpacing < kBottom) {
      spacing = (y0 - kBottom) / last_;
      if (spacing < kTightest) {
        spacing = kTightest;
        top = kBottom + last_ * kTightest;
      }
    }
    for (const Item& item : items_) {
      // line_down moves to top − (n+1)·spacing, so passing k−1 puts line k at top − k·spacing.
      // Font items (k = −1) are written at the current point without moving.
      if (item.k >= 0) line_down(f, item.k - 1, x_, top, spacing);
      std::fputs(item.text.c_str(), f);
    }
  }

 private:
  static constexpr double kSpacing = 0.09;
  static constexpr double kTightest = 0.07;
  static constexpr double kBottom = 0.1;  // inch above the page's edge

  struct Item {
    int k;  // -1: no position of its own
    std::string text;
  };
  double x_;
  std::vector<Item> items_;
  int last_ = 0;
};

// The seven range lines shared by the model block and the roadmap block.
void range_lines(Column* c, int first, const data_limits& l) {
  // k advances even when a range is skipped, so the seven lines always take the seven rows from
  // first onward. An unset range leaves its row blank.
  int k = first;
  c->range(k++, " ( X range: %8.3f - %8.3f) show\n", l.X_min, l.X_max);
  c->range(k++, " ( Y range: %8.3f - %8.3f) show\n", l.Y_min, l.Y_max);
  c->range(k++, " ( Z range: %8.3f - %8.3f) show\n", l.Z_min, l.Z_max);
  c->range(k++, " ( Atom Radius Range: %8.3f - %8.3f) show\n", l.radius_min,
           l.radius_max);
  c->range(k++, " ( R range: %8.3f - %8.3f) show\n", l.R_min, l.R_max);
  c->range(k++, " ( Theta range: %6.2f - %6.2f) show\n", l.theta_min,
           l.theta_max);
  c->range(k++, " ( Phi   range: %6.2f - %6.2f) show\n", l.phi_min,
           l.phi_max);
}

void left_column(FILE* f, double y0, const plot_params& p,
                 const data_limits& l) {
  Column c(1.2);
  c.font(" 8 Cfont\n");
  c.line(0, " (Input information:) show\n");
  c.font(" 6 Cfont\n");
  // n is the last row used so far. The map block fills rows 2 to 12, leaving row 1 blank under the
  // heading.
  int n = 1;
  if (p.map.contour_on == 1) {
    const map_header& h = p.map.header;
    c.line(2, " (Inputted Map:) show\n");
    c.line(3, " ( Dimensions :    Column   Row   Section) show\n");
    c.line(4, format(" (      Whole :%8d%8d%8d) show\n", h.whole[0], h.whole[1],
                     h.whole[2]));
    c.line(5, format(" (     Actual :%8d%8d%8d) show\n", h.actual[0],
                     h.actual[1], h.actual[2]));
    c.line(6, format(" (      Start :%8d%8d%8d) show\n", h.start[0], h.start[1],
                     h.start[2]));
    c.line(7, format(" (      End   :%8d%8d%8d) show\n", h.end[0], h.end[1],
                     h.end[2]));
    c.line(8, format(" (  Cell      :%8.3f%8.3f%8.3f) show\n", ps_num(h.cell[0]),
                     ps_num(h.cell[1]), ps_num(h.cell[2])));
    c.line(9, format(" (             %8.3f%8.3f%8.3f) show\n",
                     ps_num(h.cell_angle[0]), ps_num(h.cell_angle[1]),
                     ps_num(h.cell_angle[2])));
    c.line(10, format(" ( Voxel Size :%10.3f) show\n", ps_num(h.voxel_size)));
    c.line(11, format(" ( Map Min Max:%10.3f%10.3f) show\n", ps_num(h.map_min),
                      ps_num(h.map_max)));
    c.line(12, format(" ( Map Avg Std:%10.3f%10.3f) show\n", ps_num(h.map_avg),
                      ps_num(h.map_std)));
    n = 12;
  }
  if (p.pdb_on) {
    c.line(n + 1, " (Inputted PDB:) show\n");
    c.line(n + 2, shown(" ( Input PDB file: %s) show\n", p.PDB_filename));
    c.line(n + 3, format(" ( Number of Atoms: %d) show\n", p.pdb_atom_n));
    range_lines(&c, n + 4, l);
    // The PDB block uses rows n+1 to n+10; afterwards n is its last range row. The matrix block
    // starts at n+2, which leaves one blank row.
    n += 10;
  }
  if (p.use_matrix) {
    c.line(n + 2, " (Inputted Matrices) show\n");
    c.line(n + 3, shown(" ( Input Matrix file: %s) show\n", p.matrix_file));
    if (p.skew_n == 0) {
      c.line(n + 4, format(" ( Number of Matrices: %d) show\n", p.ncs_n));
    } else {
      c.line(n + 4, format(" ( Number of Matrices: %d(skew) X %d) show\n",
                           p.skew_n, p.ncs_n));
    }
  }
  c.write(f, y0);
}

void right_column(FILE* f, double y0, const plot_params& p,
                  const data_limits& l) {
  // Uses the same colour-bar test as ps_init. With a bar the column starts at 3.8 instead of 4.8.
  Column c((p.color_method >= 2 && p.color_method <= 11) ? 3.8 : 4.8);
  c.font(" 8 Cfont\n");
  c.line(0, " (Plot Ranges:) show\n");
  c.font(" 6 Cfont\n");
  int n = 1;
  struct Bound {
    bool shown;
    const char* fmt;
    double v;
  };
  // A bound is listed only when it differs from its unset value; for R min and R step the test is
  // being above zero. Each listed bound takes the next row, so unlisted ones leave no gap.
  const Bound bounds[] = {
      {p.begX > UNSET_MIN, " ( The X min limit is : %f) show\n", p.begX},
      {p.endX < UNSET_MAX, " ( The X max limit is : %f) show\n", p.endX},
      {p.begY > UNSET_MIN, " ( The Y min limit is : %f) show\n", p.begY},
      {p.endY < UNSET_MAX, " ( The Y max limit is : %f) show\n", p.endY},
      {p.begZ > UNSET_MIN, " ( The Z min limit is : %f) show\n", p.begZ},
      {p.endZ < UNSET_MAX, " ( The Z max limit is : %f) show\n", p.endZ},
      {p.map.begR > 0.0, " ( The R min limit is     : %f) show\n", p.map.begR},
      {p.map.endR < UNSET_MAX, " ( The R max limit is     : %f) show\n",
       p.map.endR},
      {p.map.delta_R > 0.0, " ( The R step size is     : %f) show\n",
       p.map.delta_R},
  };
  for (const Bound& b : bounds) {
    if (!b.shown) continue;
    n = n + 1;
    c.line(n, format(b.fmt, ps_num(b.v)));
  }
  // The phi, theta and step lines are always written. They follow directly after the last listed
  // bound.
  c.line(n + 1,
         format(" ( The Phi min limit is   : %f) show\n", ps_num(p.begPhi)));
  c.line(n + 2,
         format(" ( The Phi max limit is   : %f) show\n", ps_num(p.endPhi)));
  c.line(n + 3, format(" ( The Theta min limit is : %f) show\n",
                       ps_num(p.begTheta)));
  c.line(n + 4, format(" ( The Theta max limit is : %f) show\n",
                       ps_num(p.endTheta)));
  c.line(n + 5, format(" ( The angle step size is : %f) show\n",
                       ps_num(p.delta_angle)));

  c.font(" 8 Cfont\n");
  c.line(n + 7, " (Output information:) show\n");
  c.font(" 6 Cfont\n");
  c.line(n + 9, shown(" (Output Filename: %s) show\n",
                      p.map_on == 1 ? p.out_file : p.map_file));
  // m is the last row used before the roadmap lines. With a map it is n+15, one past the density
  // lines, which leaves a blank row.
  int m = n + 9;
  if (p.map_on == 1) {
    c.line(n + 10, " (Output Map:) show\n");
    c.line(n + 11, " ( Output electron density map in the limit range:) show\n");
    c.range(n + 12, " ( Density Range: %8.3f - %8.3f) show\n", l.density_min,
            l.density_max);
    c.line(n + 13,
           format(" ( Density Averge: %8.3f) show\n", ps_num(l.density_avg)));
    c.line(n + 14, format(" ( Density R.M.S.D.: %8.3f) show\n",
                          ps_num(l.density_rmsd)));
    m = n + 15;
  }
  if (p.pdb_on) {
    // A roadmap count of zero replaces the roadmap statistics with two notices.
    if (p.roadmap_n == 0) {
      c.line(m + 1, " ( No atom was found in the range!!!) show\n");
      c.line(m + 2, " ( No Spherical Roadmap was plotted!!!) show\n");
    } else {
      c.line(m + 1, " (Spherical Roadmap:) show\n");
      c.line(m + 2, format(" ( Number of Atoms: %d) show\n", p.roadmap_n));
      range_lines(&c, m + 3, l);
    }
  }
  c.write(f, y0);
}

}  // namespace

void ps_header(FILE* file, const symbol_table symbol_used,
               const plot_params& params) {
  std::fputs("%!PS-ADOBE-\n%%\n", file);
  // In the format, "%%%%" prints as "%%", which gives the DSC comment prefix.
  std::fprintf(file, "%%%%Creater:Program PELIGRAPH -V%s - %s, by Tarquell.\n",
               params.version, params.last_modified);
  std::fprintf(file, "%%%%CreationDate:  %s", ps_creation_date().c_str());
  std::fputs("%%\n%%\n%% Commom header\n", file);
  std::fputs(
      " /inch {72 mul} def\n"
      " /TRfont {/fontsiz exch def /Times-Roman findfont fontsiz scalefont "
      "setfont} def\n"
      " /rshow {dup stringwidth pop neg 0 rmoveto show} def\n"
      " /cshow {dup stringwidth pop -0.5 mul 0 rmoveto show} def\n"
      " /Sfont {/fontsiz exch def /Symbol findfont fontsiz scalefont "
      "setfont} def\n"
      " /Cfont {/fontsiz exch def /Courier findfont fontsiz scalefont "
      "setfont} def\n"
      " 2 setlinecap\n",
      file);
  // A symbol procedure is defined only for combinations flagged exactly 1 in symbol_used. The
  // flags are indexed [fold−2][size−1] over folds 2 to 6 and sizes 1 to 12, and procedures are
  // written only when axes or axis symbols will be drawn.
  if (params.plot_axis != 0 || params.axis_number > 0) {
    std::fputs("%% Symmetry symbols\n", file);
    for (int fold = 2; fold <= 6; ++fold) {
      for (int size = 1; size <= 12; ++size) {
        if (symbol_used[fold - 2][size - 1] != 1) continue;
        if (verbose >= 99) std::printf(" fold %d size %d\n", fold, size);
        write_symbol(file, fold, size);
      }
    }
  }
  std::fputs("%% End of Common Header\n", file);
}

int line_down(FILE* file, int n, double x, double y, double spacing) {
  // The return value n+1 is the index of the row just moved to.
  ps_point_long(file, x, y - (n + 1) * spacing, "moveto");
  return n + 1;
}

void ps_init(FILE* file, const grid_point* grid, ps_params* ps,
             const plot_params& params, const data_limits& limits) {
  ps->ps_xcent = 4.25;
  ps->ps_ycent = 6.2;
  // The bounds start inverted so that the first grid point sets both min and max. The loop runs
  // over all n_phi·n_theta points; the product is taken in long.
  ps->prj_xmin = UNSET_MAX;
  ps->prj_xmax = UNSET_MIN;
  ps->prj_ymin = UNSET_MAX;
  ps->prj_ymax = UNSET_MIN;
  const long total = static_cast<long>(params.n_phi) * params.n_theta;
  for (long k = 0; k < total; ++k) {
    double x, y;
    polar2stprj(params.polar, grid[k].theta, grid[k].phi, &x, &y);
    if (verbose >= 99) {
      std::printf("%f %f %f %f\n", grid[k].theta, grid[k].phi, x, y);
    }
    if (x < ps->prj_xmin) ps->prj_xmin = x;
    if (x > ps->prj_xmax) ps->prj_xmax = x;
    if (y < ps->prj_ymin) ps->prj_ymin = y;
    if (y > ps->prj_ymax) ps->prj_ymax = y;
  }
  // A span of at least 0.05 keeps the scale divisions finite when every point projects to nearly
  // the same x or y.
  if (ps->prj_xmax < ps->prj_xmin + 0.05) ps->prj_xmax = ps->prj_xmin + 0.05;
  if (ps->prj_ymax < ps->prj_ymin + 0.05) ps->prj_ymax = ps->prj_ymin + 0.05;
  // The projection is fitted into a 6.4 by 7.0 inch box. Taking the smaller factor keeps the
  // disc's aspect ratio.
  const double sx = 6.4 / (ps->prj_xmax - ps->prj_xmin);
  const double sy = 7.0 / (ps->prj_ymax - ps->prj_ymin);
  ps->scalexy = sx < sy ? sx : sy;
  ps->x_cent = (ps->prj_xmin + ps->prj_xmax) / 2.0;
  ps->y_cent = (ps->prj_ymin + ps->prj_ymax) / 2.0;
  if (verbose >= 99) {
    std::printf(
        "ps_params ps_xcent, ps_ycent, x_cent, y_cent, scalexy: %f %f %f %f "
        "%f\n",
        ps->ps_xcent, ps->ps_ycent, ps->x_cent, ps->y_cent, ps->scalexy);
  }

  // Title.
  const double xt = ps->ps_xcent - 1.5;
  // The title sits 0.8 inch above the top of the scaled plot and is capped at 10.5 inches.
  double yt = ps->ps_ycent + 0.8 + (ps->prj_ymax - ps->y_cent) * ps->scalexy;
  if (yt > 10.5) yt = 10.5;
  std::fputs("%% Print Title\n 10 TRfont\n", file);
  ps_point_long(file, xt - 0.3, yt, "moveto");
  std::fputs(" ( VORNA : Vornascope )show\n", file);
  ps_point_long(file, xt + 1.2, yt - 0.2, "moveto");
  std::fputs(shown(" (Version %s ) show\n", params.version).c_str(), file);
  std::fputs(" 8 TRfont\n", file);
  ps_point_long(file, xt + 0.5, yt - 0.4, "moveto");
  std::fputs(shown(" ( Ferup, 10/24/2005, Last Modified %s ) show\n",
                   params.last_modified)
                 .c_str(),
             file);
  std::fputs("%% End of Title\n", file);

  // Information block, below the plot (lower still when a colour bar
  // needs the room).
  const bool bar = params.color_method >= 2 && params.color_method <= 11;
  // The information block starts 0.6 inch below the plot's lowest point, or 1.2 inches when a
  // colour bar needs the room, but never below 2.2 inches. Column::write then fits its rows above
  // the edge.
  double y0 = ps->ps_ycent + (ps->prj_ymin - ps->y_cent) * ps->scalexy -
              (bar ? 1.2 : 0.6);
  if (y0 < 2.2) y0 = 2.2;
  std::fputs("%% Put Informations\n", file);
  left_column(file, y0, params, limits);
  right_column(file, y0, params, limits);
  std::fputs("%% End of Informations\n", file);
}
