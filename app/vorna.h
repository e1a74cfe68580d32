// vorna: shared records and the routines of the spherical projection program.
//
// Every area of the program (run, options, manual, PDB, geometry, matrices,
// roadmap, maps, page writers) declares its routines here so that the areas
// can call each other through one header. Records keep the field order and
// types the program has always used: other code indexes them by position.
#ifndef VORNA_VORNA_H
#define VORNA_VORNA_H

#include <cfloat>
#include <cstdint>
#include <cstdio>

#include "clock.h"

// ---------------------------------------------------------------------------
// The unset value: a double setting the user did not give (or an open bound)
// holds +FLT_MAX or -FLT_MAX widened to double; tests compare for equality.
constexpr double UNSET_MAX = static_cast<double>(FLT_MAX);
constexpr double UNSET_MIN = -static_cast<double>(FLT_MAX);

// The largest number a PostScript page can hold: its interpreters keep
// reals in single precision and refuse a number written beyond that range
// (limitcheck); arithmetic on the page beyond it fails as well.
constexpr double PAGE_MAX = static_cast<double>(FLT_MAX);

// A value still at either unset marker (a range end nothing ever set).
constexpr bool is_unset(double v) { return v == UNSET_MAX || v == UNSET_MIN; }

constexpr int CONTOUR_LEVELS = 7;
constexpr int AXIS_LIST_MAX = 500;  // capacity of the derived-axis list

// Process-wide verbosity level (option -v, default 1).
extern int verbose;

// ---------------------------------------------------------------------------
// Map description filled by the map-header and map-data readers.
struct map_header {
  char fmt;        // format letter
  int whole[3];    // grid size per axis (column, row, section)
  int start[3];    // first index per axis
  int end[3];      // last index per axis
  int actual[3];   // end - start + 1: stored sample counts
  double cell[3];
  double cell_angle[3];
  double voxel_size;
  char title[80];
  double map_min;
  double map_max;
  double map_absmax;
  double map_avg;
  double map_std;
};

// Seven contour levels; a blank level has start/end/step 0, colour 17 and
// line type 0. Levels in use always come first.
struct contour_set {
  double level[CONTOUR_LEVELS][3];  // contour_start, contour_end, contour_step
  int color[CONTOUR_LEVELS];
  int line_type[CONTOUR_LEVELS];
};

struct map_settings {
  map_header header;
  int map_matrix_index;  // slot of the map matrix, -1 none
  int average;           // 0 none, 1 all operators, 2 one copy
  int icos_radius;
  double fixR;
  double begR;
  double endR;
  double delta_R;
  int Rmod;              // 0 sum, 1 mean, 2 fixed radius, else roadmap radius
  int contour_on;
  contour_set contours;
  // Per-operator plots (-Q): plot k samples the map through NCS operator k
  // (1-based) and then through the map's own matrix, as two moves; 0 none.
  int ncs_plot;
};

// Index names of the contour triple.
enum { CONTOUR_START = 0, CONTOUR_END = 1, CONTOUR_STEP = 2 };

// Running minima and maxima of one pass (nineteen doubles, in this order).
struct data_limits {
  double X_min, X_max, Y_min, Y_max, Z_min, Z_max;
  double radius_min, radius_max;
  double R_min, R_max;
  double theta_min, theta_max, phi_min, phi_max;
  double density_min, density_max;
  double density_avg, density_rmsd;
  double density_absmax;
};

struct axis_def {
  int fold;
  int color;
  int size;
  double theta;
  double phi;
  double fold_angle;
};

struct line_def {
  int color;
  int line_type;
  double theta_start;
  double phi_start;
  double theta_end;
  double phi_end;
};

struct label_def {
  int color;
  int size;
  char* label_text;  // points into the argument vector
  double theta;
  double phi;
};

// Page geometry, computed once per plot.
struct ps_params {
  double ps_xcent;
  double ps_ycent;
  double x_cent;
  double y_cent;
  double scalexy;
  double prj_xmin;
  double prj_xmax;
  double prj_ymin;
  double prj_ymax;
};

// symbol_used[fold - 2][size - 1], folds 2..6, sizes 1..12.
typedef int symbol_table[5][12];

// Every run setting.
struct plot_params {
  char version[4];
  char last_modified[20];
  char* map_file;
  char* out_file;
  char* PDB_filename;
  char* matrix_file;
  char* color_file;
  char* Against_PDB_filename;
  char** add_map_files;
  int use_matrix;
  int skew_n;
  int skew_line;  // the matrix file has a {===>} skew_use line: its operators
                  // are searched only after it
  int plot_axis;
  int axis_color;
  int symbol_size;
  int asu_border_color;
  int asu_border_linetype;
  int pdb_on;
  int color_method;
  int color_by_file;
  int label_on;
  int polar;
  int map_on;
  int apply_all_ncs;
  double begTheta;
  double endTheta;
  double begPhi;
  double endPhi;
  int n_phi;
  int n_theta;
  double begX, endX, begY, endY, begZ, endZ;
  double x_min, x_max, y_min, y_max, z_min, z_max;
  double r_min;
  double r_max;
  double r_fix;
  int r_mod;
  double d_min;
  double d_max;
  double d_mid;
  double border_width;
  int border_color;
  int label_size;
  int label_color;
  int tick_label_size;
  int tick_label_color;
  int grid_linetype;
  int grid_linecolor;
  double add_atom_move;
  double color_mid_point;
  double color_min;
  double delta_angle;
  int pdb_atom_n;
  int roadmap_n;
  int ncs_n;
  int add_map_n;
  int color_resid_n;
  int ncs_axis_n;
  int against_atom_n;
  int against_surf_n;
  int axis_number;
  int line_number;
  int label_number;
  int atom_max;
  int matrix_max;
  map_settings map;                // the input map
  map_settings* add_map_settings;  // add_map_n records
  axis_def* add_axes;
  line_def* add_lines;
  label_def* add_labels;
};

// One PDB ATOM line (model files and the residue-colour file, where x, y, z
// carry red, green, blue).
struct atom_record {
  int serial;
  char atom_name[5];
  char res_name[4];
  char chain_id[2];
  int res_seq;
  double x, y, z;
  double occupancy;
  double b_factor;
  double radius;
  double min_dist;
};

// One grid direction; n_phi rows of n_theta points, index i * n_theta + j.
struct grid_point {
  double theta;
  double phi;
  int atom_index;  // -1 none
  int symm;        // 0 untransformed, k + 1 NCS operator k
  double radius;
  double value;
};

// One NCS operator or map matrix.
struct transform_matrix {
  int use;              // 0 off, 1 forward, 2 inverted
  double rotation[9];   // row-major
  double translation[3];
  double theta;
  double phi;
  double kapa;
};

// ---------------------------------------------------------------------------
// Settings and records (misc.cpp)
plot_params default_params();  // the built-in default record
map_settings default_map_settings();  // the built-in record of one map
void init_contour(map_settings* ms);
void init_limits(data_limits* limits);
int blank_contour(const map_settings& ms, int k);

// Timing and fatal exits (misc.cpp)
// clk is declared in clock.h
void printtime(const char* label, const char* text, int faults, double cpu,
               double sys, double user);
[[noreturn]] void error_exit(int code);
// The report of a step is written out when the step is done, so that a run
// that a signal ends leaves the report of every step it completed.
void end_step();
// The status of a command line that names no run: an option not known, no
// file named, nothing at all (the usual status of a usage error).
constexpr int USAGE_ERROR = 64;
// Editors on some systems start a UTF-8 text with a byte-order mark; it is
// no part of the first line, whose fields still count from its column 1.
void skip_byte_order_mark(FILE* stream);

// Command line and manual (input.cpp, help.cpp)
int get_inputs(int argc, char** argv, plot_params* params);
void help(const char* version, const char* last_modified, int section);

// PDB and residue-colour files (pdb.cpp)
// Both readers skip a UTF-8 byte-order mark at the start of the stream.
// Both stop at a line that marks an mmCIF file ("data_..." or an
// "_atom_site." item) and then return 0; when mmcif is given, *mmcif tells
// whether that happened, so the caller can say why the model is refused.
int read_pdb(FILE* stream, atom_record* atoms, data_limits* limits,
             const plot_params& params, bool* mmcif = nullptr);
int read_color_resid(FILE* stream, atom_record* records, int atom_max,
                     bool* mmcif = nullptr);
int match_color_resid(const atom_record* atoms, int i,
                      const atom_record* records, int n, double* r, double* g,
                      double* b);
int get_res_color(const char* res_name);
double get_atom_radius(double add_atom_move, const atom_record* atoms, int i);
char get_single_letter(const char* res_name);

// Polar and stereographic geometry (polar.cpp)
void polar2cart(int polar, double theta, double phi, double* x, double* y,
                double* z);
void cart2polar(int polar, double x, double y, double z, double* theta,
                double* phi);
void polar2stprj(int polar, double theta, double phi, double* X, double* Y);
void polar2stprj_scale(int polar, double theta, double phi,
                       const ps_params& ps, double* X, double* Y);
void polar2ps(int polar, double theta, double phi, const ps_params& ps,
              double* X, double* Y);
double angle_btween(int polar, double theta1, double phi1, double theta2,
                    double phi2);
void std_mat2polar_rot(transform_matrix* matrices, int polar, int k);
void polar_rot2std_mat(transform_matrix* matrices, int polar, int k);

// Roadmap: grid assignment (peligraph.cpp)
int peligraph(grid_point* grid, const atom_record* atoms,
              transform_matrix* matrices, data_limits* limits,
              const plot_params& params);
int polar_res_assign(double x, double y, double z, double radius,
                     grid_point* grid, data_limits* limits, int atom_index,
                     int copy, const plot_params& params);
int quadratic_equation(double a, double b, double c, double* r1, double* r2);
void ascii_output(const grid_point* grid, const atom_record* atoms,
                  transform_matrix* matrices, const plot_params& params);

// Against-model distances (against.cpp)
void cal_agst_atom_dist(atom_record* atoms, int n, const atom_record* against,
                        int m);
int cal_agst_surf_dist(grid_point* grid, const atom_record* against,
                       transform_matrix* matrices, data_limits* limits,
                       const plot_params& params);
int polar_dis_assign(double x, double y, double z, double radius,
                     grid_point* grid, data_limits* limits,
                     const plot_params& params);

// Matrix operators (matrix.cpp)
void transformation(double* x, double* y, double* z,
                    transform_matrix* matrices, int k, int matrix_max,
                    int mode);
void matrixinv(transform_matrix* matrices, int k, int matrix_max);
void multiplymtrix(transform_matrix* matrices, int a, int b, int matrix_max);
void apply_map_matrix(double* x, double* y, double* z,
                      transform_matrix* matrices, int matrix_max,
                      const map_settings& ms);
void printmatrix(FILE* stream, const transform_matrix* matrices, int k);
// The largest magnitude in a row of n numbers (0 when every one is 0 or not
// a number): ludcmp ends the run on a row whose largest is 0.
double row_largest(const double* row, int n);
void ludcmp(double** a, int n, int* indx, double* d);
void lubksb(double** a, int n, int* indx, double* b);
void invmatrix(double** a, double** y, int n);

// NCS matrix file (ncsfile.cpp)
void read_matrices(FILE* fp, transform_matrix* matrices, plot_params* params);
int search_str(FILE* fp, char* line, const char* key);

// Symmetry axes from operators (axes.cpp)
int matrices2axes(transform_matrix* matrices, axis_def* axes,
                  const plot_params& params);
int isfold(double kapa);
int is_axis_exist(axis_def* axes, int n);
void swapindex(int* list, int i);

// Map input (map.cpp)
int read_map_header(char* name, map_settings* ms);
int read_map_data(char* name, map_settings* ms, double* map_density);
void print_map_params(const map_settings& ms);
void read_data_line(const char* line, double* out, int n);
void ToPRECI(const float* in, double* out, int64_t n);  // widen samples

// Radial density projection (radial.cpp)
void radial_map(double* map_density, grid_point* grid, data_limits* limits,
                transform_matrix* matrices, axis_def* axes,
                const map_settings& ms, const plot_params& params);
void get_sumof_density(double ux, double uy, double uz, double r,
                       const double* map_density, grid_point* grid,
                       transform_matrix* matrices, int g, int* nvxl,
                       const map_settings& ms, const plot_params& params);
void get_rho(double x, double y, double z, grid_point* grid, int g, int* nvxl,
             const double* map_density, const map_settings& ms);
int rho_interp(double x, double y, double z, const double* map_density,
               double* out, const map_settings& ms);
double get_icoR(double theta, double phi, double R, const axis_def* axes,
                const plot_params& params);

// What one radial_map pass sampled. samples counts every point tested
// against the map (each operator copy under -A 1); a one-copy search (-A 2
// on a point without atom) counts once, outside when no copy landed inside.
// Counted at every verbose level.
struct radial_pass_counts {
  int64_t samples = 0;
  int64_t outside = 0;
};
// The counts of the last radial_map pass (all zero before the first).
radial_pass_counts last_radial_pass();
// Ends the run (code 3, "Radial range %g to %g at step %g takes too many
// steps!!! Aborting!!!") when the map's radial walk is too long; radial_map
// makes the same check, and the run makes it before any page is opened.
void refuse_long_radial_walk(const map_settings& ms);
// One warning, at every verbose level, when more than half of a pass's
// samples fell outside map map_name (nothing otherwise): the count, the
// share and the likely cause; for an MRC/CCP4 map whose ORIGIN words are
// not zero, a line saying they are not read.
void outside_map_warning(const char* map_name, const map_settings& ms,
                         const radial_pass_counts& c);
// An MRC/CCP4 file's ORIGIN words (bytes 196-207): 1 when any is not zero
// (in either byte order; -0.0 counts as zero), 0 when all are, -1 when the
// bytes cannot be read. (map.cpp)
int mrc_origin_words_set(const char* name);

// PostScript page: prolog and layout (plot.cpp)
void ps_header(FILE* file, const symbol_table symbol_used,
               const plot_params& params);
void ps_init(FILE* file, const grid_point* grid, ps_params* ps,
             const plot_params& params, const data_limits& limits);
int line_down(FILE* file, int n, double x, double y, double spacing);

// Colours and line types (colors.cpp)
void get_rgb(int color, double* red, double* green, double* blue);
void get_rgb_gradient(double t, double mid, double floor, double* red,
                      double* green, double* blue);
// Copies the text that sets the line type into text, which must hold 48
// bytes.
void get_linetype(int line_type, char* text);

// Cell colouring and colour bar (cells.cpp)
void ps_color(FILE* file, const grid_point* grid, const atom_record* atoms,
              const atom_record* color_records, const data_limits& limits,
              const ps_params& ps, const plot_params& params);
void ps_color_bar(FILE* file, const ps_params& ps, const plot_params& params);

// Plot frame (frame.cpp)
void ps_grids(FILE* file, const grid_point* grid, const ps_params& ps,
              const plot_params& params);

// Density contours (contour.cpp)
int ps_contour(FILE* file, const grid_point* grid, int polar,
               const plot_params& params, const ps_params& ps,
               const map_settings& ms);
// The lookups and level lists ps_contour will make for this map, made
// ahead so that a run they would end fails before its page is opened (the
// same messages and codes).
void check_contour_sets(const map_settings& ms);

// Great-circle arcs (geodesic.cpp)
void geodesic_link(double theta1, double phi1, double theta2, double phi2,
                   FILE* file, int polar, int nseg, const ps_params& ps);

// Roadmap borders and residue labels, label placement (roadmap.cpp, label.cpp)
void ps_roadmap(FILE* file, grid_point* grid, const atom_record* atoms,
                const atom_record* color_records, const ps_params& ps,
                plot_params params);
int found_label_position(grid_point* grid, const atom_record* atoms, int polar,
                         int row, int col, double* x, const plot_params& params,
                         const ps_params& ps, double* y);
int same_residue(const grid_point* grid, const atom_record* atoms, int k1,
                 int k2);
// list: (cell, count) pairs; listed: one mark per grid cell, a cell being
// listed when its mark equals `mark`.
void add_index(int* list, int index, int* n, int* listed, int mark);

// Symmetry symbols, asymmetric-unit borders, user items (overlays.cpp)
void ps_axes(FILE* file, axis_def* axes, const ps_params& ps,
             const plot_params& params);
void ps_add_axes(FILE* file, const ps_params& ps, const plot_params& params);
void ps_add_lines(FILE* file, const ps_params& ps, const plot_params& params);
void ps_add_labels(FILE* file, const ps_params& ps, const plot_params& params);

#endif  // VORNA_VORNA_H
