// The page prolog, the page geometry, the title and the information block.
#include <cmath>
#include <cstdio>
#include <string>

#include "psout.h"
#include "vorna.h"

namespace {

// One symbol procedure for fold and size (the figure is filled around the
// current point and leaves it where it was).
void write_symbol(FILE* f, int fold, int s) {
  switch (fold) {
    case 2:
      std::fprintf(f,
                   " /symbl%-d_%-d {gsave 30 cos dup 0.4 mul exch scale "
                   "currentpoint %d 0 rmoveto\n",
                   fold, s, s);
      std::fprintf(f, "     %d 0.0 360.0 arc fill grestore} def\n", s);
      break;
    case 3:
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

// Steps down to line k of a column whose line 0 stands at y0.
void at_line(FILE* f, int k, double x, double y0) {
  line_down(f, k - 1, x, y0, 0.09);
}

void show_text(FILE* f, const char* fmt, const char* text) {
  std::fprintf(f, fmt, ps_escape(text).c_str());
}

// The seven range lines shared by the model block and the roadmap block.
void range_lines(FILE* f, int first, double x, double y0,
                 const data_limits& l) {
  int k = first;
  at_line(f, k++, x, y0);
  std::fprintf(f, " ( X range: %8.3f - %8.3f) show\n", ps_num(l.X_min),
               ps_num(l.X_max));
  at_line(f, k++, x, y0);
  std::fprintf(f, " ( Y range: %8.3f - %8.3f) show\n", ps_num(l.Y_min),
               ps_num(l.Y_max));
  at_line(f, k++, x, y0);
  std::fprintf(f, " ( Z range: %8.3f - %8.3f) show\n", ps_num(l.Z_min),
               ps_num(l.Z_max));
  at_line(f, k++, x, y0);
  std::fprintf(f, " ( Atom Radius Range: %8.3f - %8.3f) show\n",
               ps_num(l.radius_min), ps_num(l.radius_max));
  at_line(f, k++, x, y0);
  std::fprintf(f, " ( R range: %8.3f - %8.3f) show\n", ps_num(l.R_min),
               ps_num(l.R_max));
  at_line(f, k++, x, y0);
  std::fprintf(f, " ( Theta range: %6.2f - %6.2f) show\n",
               ps_num(l.theta_min), ps_num(l.theta_max));
  at_line(f, k++, x, y0);
  std::fprintf(f, " ( Phi   range: %6.2f - %6.2f) show\n", ps_num(l.phi_min),
               ps_num(l.phi_max));
}

void left_column(FILE* f, double y0, const plot_params& p,
                 const data_limits& l) {
  const double x = 1.2;
  std::fputs(" 8 Cfont\n", f);
  at_line(f, 0, x, y0);
  std::fputs(" (Input information:) show\n", f);
  std::fputs(" 6 Cfont\n", f);
  int n = 1;
  if (p.map.contour_on == 1) {
    const map_header& h = p.map.header;
    at_line(f, 2, x, y0);
    std::fputs(" (Inputted Map:) show\n", f);
    at_line(f, 3, x, y0);
    std::fputs(" ( Dimensions :    Column   Row   Section) show\n", f);
    at_line(f, 4, x, y0);
    std::fprintf(f, " (      Whole :%8d%8d%8d) show\n", h.whole[0], h.whole[1],
                 h.whole[2]);
    at_line(f, 5, x, y0);
    std::fprintf(f, " (     Actual :%8d%8d%8d) show\n", h.actual[0],
                 h.actual[1], h.actual[2]);
    at_line(f, 6, x, y0);
    std::fprintf(f, " (      Start :%8d%8d%8d) show\n", h.start[0], h.start[1],
                 h.start[2]);
    at_line(f, 7, x, y0);
    std::fprintf(f, " (      End   :%8d%8d%8d) show\n", h.end[0], h.end[1],
                 h.end[2]);
    at_line(f, 8, x, y0);
    std::fprintf(f, " (  Cell      :%8.3f%8.3f%8.3f) show\n", ps_num(h.cell[0]),
                 ps_num(h.cell[1]), ps_num(h.cell[2]));
    at_line(f, 9, x, y0);
    std::fprintf(f, " (             %8.3f%8.3f%8.3f) show\n",
                 ps_num(h.cell_angle[0]), ps_num(h.cell_angle[1]),
                 ps_num(h.cell_angle[2]));
    at_line(f, 10, x, y0);
    std::fprintf(f, " ( Voxel Size :%10.3f) show\n", ps_num(h.voxel_size));
    at_line(f, 11, x, y0);
    std::fprintf(f, " ( Map Min Max:%10.3f%10.3f) show\n", ps_num(h.map_min),
                 ps_num(h.map_max));
    at_line(f, 12, x, y0);
    std::fprintf(f, " ( Map Avg Std:%10.3f%10.3f) show\n", ps_num(h.map_avg),
                 ps_num(h.map_std));
    n = 12;
  }
  if (p.pdb_on) {
    at_line(f, n + 1, x, y0);
    std::fputs(" (Inputted PDB:) show\n", f);
    at_line(f, n + 2, x, y0);
    show_text(f, " ( Input PDB file: %s) show\n", p.PDB_filename);
    at_line(f, n + 3, x, y0);
    std::fprintf(f, " ( Number of Atoms: %d) show\n", p.pdb_atom_n);
    range_lines(f, n + 4, x, y0, l);
    n += 10;
  }
  if (p.use_matrix) {
    at_line(f, n + 2, x, y0);
    std::fputs(" (Inputted Matrices) show\n", f);
    at_line(f, n + 3, x, y0);
    show_text(f, " ( Input Matrix file: %s) show\n", p.matrix_file);
    at_line(f, n + 4, x, y0);
    if (p.skew_n == 0) {
      std::fprintf(f, " ( Number of Matrices: %d) show\n", p.ncs_n);
    } else {
      std::fprintf(f, " ( Number of Matrices: %d(skew) X %d) show\n", p.skew_n,
                   p.ncs_n);
    }
  }
}

void right_column(FILE* f, double y0, const plot_params& p,
                  const data_limits& l) {
  const double x = (p.color_method >= 2 && p.color_method <= 11) ? 3.8 : 4.8;
  std::fputs(" 8 Cfont\n", f);
  at_line(f, 0, x, y0);
  std::fputs(" (Plot Ranges:) show\n", f);
  std::fputs(" 6 Cfont\n", f);
  int n = 1;
  struct Bound {
    bool shown;
    const char* fmt;
    double v;
  };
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
    at_line(f, n, x, y0);
    std::fprintf(f, b.fmt, ps_num(b.v));
  }
  at_line(f, n + 1, x, y0);
  std::fprintf(f, " ( The Phi min limit is   : %f) show\n", ps_num(p.begPhi));
  at_line(f, n + 2, x, y0);
  std::fprintf(f, " ( The Phi max limit is   : %f) show\n", ps_num(p.endPhi));
  at_line(f, n + 3, x, y0);
  std::fprintf(f, " ( The Theta min limit is : %f) show\n",
               ps_num(p.begTheta));
  at_line(f, n + 4, x, y0);
  std::fprintf(f, " ( The Theta max limit is : %f) show\n",
               ps_num(p.endTheta));
  at_line(f, n + 5, x, y0);
  std::fprintf(f, " ( The angle step size is : %f) show\n",
               ps_num(p.delta_angle));

  std::fputs(" 8 Cfont\n", f);
  at_line(f, n + 7, x, y0);
  std::fputs(" (Output information:) show\n", f);
  std::fputs(" 6 Cfont\n", f);
  at_line(f, n + 9, x, y0);
  show_text(f, " (Output Filename: %s) show\n",
            p.map_on == 1 ? p.out_file : p.map_file);
  int m = n + 9;
  if (p.map_on == 1) {
    at_line(f, n + 10, x, y0);
    std::fputs(" (Output Map:) show\n", f);
    at_line(f, n + 11, x, y0);
    std::fputs(" ( Output electron density map in the limit range:) show\n", f);
    at_line(f, n + 12, x, y0);
    std::fprintf(f, " ( Density Range: %8.3f - %8.3f) show\n",
                 ps_num(l.density_min), ps_num(l.density_max));
    at_line(f, n + 13, x, y0);
    std::fprintf(f, " ( Density Averge: %8.3f) show\n", ps_num(l.density_avg));
    at_line(f, n + 14, x, y0);
    std::fprintf(f, " ( Density R.M.S.D.: %8.3f) show\n",
                 ps_num(l.density_rmsd));
    m = n + 15;
  }
  if (p.pdb_on) {
    if (p.roadmap_n == 0) {
      at_line(f, m + 1, x, y0);
      std::fputs(" ( No atom was found in the range!!!) show\n", f);
      at_line(f, m + 2, x, y0);
      std::fputs(" ( No Spherical Roadmap was plotted!!!) show\n", f);
    } else {
      at_line(f, m + 1, x, y0);
      std::fputs(" (Spherical Roadmap:) show\n", f);
      at_line(f, m + 2, x, y0);
      std::fprintf(f, " ( Number of Atoms: %d) show\n", p.roadmap_n);
      range_lines(f, m + 3, x, y0, l);
    }
  }
}

}  // namespace

void ps_header(FILE* file, const symbol_table symbol_used,
               const plot_params& params) {
  std::fputs("%!PS-ADOBE-\n%%\n", file);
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
  ps_point_long(file, x, y - (n + 1) * spacing, "moveto");
  return n + 1;
}

void ps_init(FILE* file, const grid_point* grid, ps_params* ps,
             const plot_params& params, const data_limits& limits) {
  ps->ps_xcent = 4.25;
  ps->ps_ycent = 6.2;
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
  if (ps->prj_xmax < ps->prj_xmin + 0.05) ps->prj_xmax = ps->prj_xmin + 0.05;
  if (ps->prj_ymax < ps->prj_ymin + 0.05) ps->prj_ymax = ps->prj_ymin + 0.05;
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
  double yt = ps->ps_ycent + 0.8 + (ps->prj_ymax - ps->y_cent) * ps->scalexy;
  if (yt > 10.5) yt = 10.5;
  std::fputs("%% Print Title\n 10 TRfont\n", file);
  ps_point_long(file, xt - 0.3, yt, "moveto");
  std::fputs(" ( VORNA : Vornascope )show\n", file);
  ps_point_long(file, xt + 1.2, yt - 0.2, "moveto");
  show_text(file, " (Version %s ) show\n", params.version);
  std::fputs(" 8 TRfont\n", file);
  ps_point_long(file, xt + 0.5, yt - 0.4, "moveto");
  show_text(file, " ( Ferup, 10/24/2005, Last Modified %s ) show\n",
            params.last_modified);
  std::fputs("%% End of Title\n", file);

  // Information block, below the plot (lower still when a colour bar
  // needs the room).
  const bool bar = params.color_method >= 2 && params.color_method <= 11;
  double y0 = ps->ps_ycent + (ps->prj_ymin - ps->y_cent) * ps->scalexy -
              (bar ? 1.2 : 0.6);
  if (y0 < 2.2) y0 = 2.2;
  std::fputs("%% Put Informations\n", file);
  left_column(file, y0, params, limits);
  right_column(file, y0, params, limits);
  std::fputs("%% End of Informations\n", file);
}
