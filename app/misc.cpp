// Built-in settings and the small routines that reset or test shared records.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ending.h"
#include "vorna.h"

// Read by the matrix file reader: at 2 or more it prints each matrix it reads, and at 99 or more
// it also prints the slot indices.
int verbose = 1;

map_settings default_map_settings() {
  map_settings ms;
  // Zeroing first leaves every field not set below at zero.
  std::memset(&ms, 0, sizeof ms);
  // Four bytes: three spaces and the terminating null.
  std::memcpy(ms.header.title, "   ", 4);
  // -1 marks a map without a matrix, and apply_map_matrix then leaves the point unmoved.
  ms.map_matrix_index = -1;
  ms.average = 0;
  ms.icos_radius = 0;
  ms.fixR = 0.0;
  ms.begR = 0.0;
  ms.endR = UNSET_MAX;
  ms.delta_R = UNSET_MIN;
  ms.Rmod = 1;
  ms.contour_on = 0;
  init_contour(&ms);
  return ms;
}

plot_params default_params() {
  plot_params p;
  std::memset(&p, 0, sizeof p);
  std::strcpy(p.version, "4.5");
  std::strcpy(p.last_modified, "05/08/2008");
  p.axis_color = 16;
  p.symbol_size = 6;
  p.asu_border_color = 16;
  p.asu_border_linetype = 5;
  p.color_method = -1;
  p.polar = 1;
  p.map_on = 1;
  p.begTheta = 0.0;
  p.endTheta = 180.0;
  p.begPhi = 0.0;
  p.endPhi = 180.0;
  p.begX = p.begY = p.begZ = UNSET_MIN;
  p.endX = p.endY = p.endZ = UNSET_MAX;
  p.x_min = p.y_min = p.z_min = UNSET_MIN;
  p.x_max = p.y_max = p.z_max = UNSET_MAX;
  p.r_min = UNSET_MIN;
  p.r_max = UNSET_MAX;
  p.r_fix = 0.0;
  p.r_mod = 1;
  p.d_min = UNSET_MIN;
  p.d_max = UNSET_MAX;
  p.d_mid = UNSET_MAX;
  p.border_width = UNSET_MIN;
  p.border_color = 16;
  p.label_size = 0;
  p.label_color = 16;
  p.tick_label_size = 6;
  p.tick_label_color = 16;
  p.grid_linetype = 13;
  p.grid_linecolor = 16;
  p.add_atom_move = 0.0;
  p.color_mid_point = 0.5;
  p.color_min = 0.0;
  p.delta_angle = 1.0;
  p.atom_max = 500000;
  // The reader keeps the last slot as scratch and reserves the one before it, so with 100 slots
  // the matrices it reads fill indices 0 to 97.
  p.matrix_max = 100;
  p.map = default_map_settings();
  return p;
}

void init_contour(map_settings* ms) {
  for (int k = 0; k < CONTOUR_LEVELS; ++k) {
    ms->contours.level[k][CONTOUR_START] = 0.0;
    ms->contours.level[k][CONTOUR_END] = 0.0;
    ms->contours.level[k][CONTOUR_STEP] = 0.0;
    // Zero levels, color 17 and line type 0 are the blank state that blank_contour tests for, so
    // the two must change together.
    ms->contours.color[k] = 17;
    ms->contours.line_type[k] = 0;
  }
}

void init_limits(data_limits* l) {
  // Minimums start at UNSET_MAX and maximums at UNSET_MIN; R_max is the exception and starts at
  // 0.0.
  l->X_min = l->Y_min = l->Z_min = UNSET_MAX;
  l->X_max = l->Y_max = l->Z_max = UNSET_MIN;
  l->radius_min = UNSET_MAX;
  l->radius_max = UNSET_MIN;
  l->R_min = UNSET_MAX;
  l->R_max = 0.0;
  l->theta_min = l->phi_min = UNSET_MAX;
  l->theta_max = l->phi_max = UNSET_MIN;
  l->density_min = UNSET_MAX;
  l->density_max = UNSET_MIN;
  l->density_avg = 0.0;
  l->density_rmsd = 0.0;
  // density_absmax deliberately survives: it spans the passes of a run.
}

// k must be below CONTOUR_LEVELS; the result is true only for a level still exactly as
// init_contour left it.
int blank_contour(const map_settings& ms, int k) {
  const double* lv = ms.contours.level[k];
  return lv[CONTOUR_START] == 0.0 && lv[CONTOUR_END] == 0.0 &&
         lv[CONTOUR_STEP] == 0.0 && ms.contours.line_type[k] == 0 &&
         ms.contours.color[k] == 17;
}

void printtime(const char* label, const char* text, int faults, double cpu,
               double sys, double user) {
  std::printf("%s %sCPU Time: %fs System: %fs User: %fs Page Fault: %d\n", label,
              text, cpu, sys, user, faults);
}

void error_exit(int code) {
  std::printf("error code %d\n", code);
  // The report is flushed before exit, which ends the process with code as its status.
  end_step();
  std::exit(code);
}

void end_step() { flush_report(); }

void skip_byte_order_mark(FILE* stream) {
  static const int kMark[3] = {0xEF, 0xBB, 0xBF};
  // seen counts the mark bytes matched so far. A stream starting EF 41 stops with seen 1 and c
  // 0x41, then pushes back 41 and EF, so EF is read first again.
  int seen = 0;
  int c = EOF;
  while (seen < 3 && (c = getc(stream)) == kMark[seen]) ++seen;
  if (seen == 3) return;
  // Anything else is given back to be read (glibc takes back more than one
  // byte).
  if (c != EOF) ungetc(c, stream);
  while (seen > 0) ungetc(kMark[--seen], stream);
}
