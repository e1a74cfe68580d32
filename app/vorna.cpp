// The run: settings and command line, every input in a fixed order, the
// polar grid, then one PostScript page per plot file, and the timing.
//
// Every failure prints its message and ends the process through error_exit
// with the code of the failing step; a complete run returns 1.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "checked.h"
#include "ferupIO.h"
#include "ending.h"
#include "pages.h"
#include "vorna.h"

namespace {

// An input file, closed on every way out of its step.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<FILE, FileCloser>;

InputFile open_input(const char* name) {
  return InputFile(name != nullptr ? std::fopen(name, "r") : nullptr);
}

// A name the user never gave is reported as empty.
const char* shown(const char* name) { return name != nullptr ? name : ""; }

void range_block(const data_limits& l) {
  std::printf("X range: %8.3f - %8.3f\nY range: %8.3f - %8.3f\nZ range: %8.3f - %8.3f\n",
              l.X_min, l.X_max, l.Y_min, l.Y_max, l.Z_min, l.Z_max);
  std::printf("Atom Radius Range: %8.3f - %8.3f\n", l.radius_min, l.radius_max);
  std::printf("R range: %8.3f - %8.3f\n", l.R_min, l.R_max);
  std::printf("Theta range: %6.2f - %6.2f\n", l.theta_min, l.theta_max);
  std::printf("Phi   range: %6.2f - %6.2f\n", l.phi_min, l.phi_max);
}

void density_block(const data_limits& l) {
  std::printf("Output electron density map in the limit range:\n");
  std::printf("Density Range: %8.3f - %8.3f\n", l.density_min, l.density_max);
  std::printf("Density Averge: %8.3f\n", l.density_avg);
  std::printf("Density R.M.S.D.: %8.3f\n", l.density_rmsd);
}

// Messages and exit codes of one map's reading (input map or additional).
struct MapCodes {
  int header;
  int memory;
  int data;
  const char* memory_message;
};

// Header, density array and data of one map; the format letter is guessed
// from the name, X-PLOR when the name gives none.
double* read_one_map(char* name, map_settings* ms, const MapCodes& codes) {
  if (name == nullptr) {
    std::printf("The header of map %s cannot be recognize!\n", "");
    std::printf("Aborting!!!\n");
    error_exit(codes.header);
  }
  if (guess_format_(name, &ms->header.fmt) == 0) ms->header.fmt = 'X';
  if (read_map_header(name, ms) != 0) {
    std::printf("The header of map %s cannot be recognize!\n", name);
    std::printf("Aborting!!!\n");
    error_exit(codes.header);
  }
  const map_header& h = ms->header;
  const int64_t n = pif::sample_count(h.actual[0], h.actual[1], h.actual[2]);
  int64_t bytes = 0;
  const bool sizes_ok = n > 0 && pif::checked_mul(n, sizeof(double), &bytes);
  if (verbose >= 99) {
    std::printf("Map dimension is %d X %d  X %d = %lld\n", h.actual[0], h.actual[1],
                h.actual[2], static_cast<long long>(n));
  }
  double* density =
      sizes_ok ? static_cast<double*>(std::malloc(static_cast<size_t>(bytes))) : nullptr;
  if (density == nullptr) {
    std::fputs(codes.memory_message, stdout);
    error_exit(codes.memory);
  }
  if (read_map_data(name, ms, density) > 0) {
    std::printf("Fail to read the map %s!\n", name);
    std::printf("Aborting!!!\n");
    error_exit(codes.data);
  }
  return density;
}

// An mmCIF file's columns are not PDB fields: every coordinate would be
// cut wrong, so the file is refused with this cause first.
void mmcif_cause(const char* name) {
  std::printf("PDB file %s is an mmCIF file; give the model in PDB format\n", name);
}

// One PDB model (the roadmap or the against model): open, read, report.
struct ModelText {
  const char* open_failed;
  const char* no_memory;
  const char* no_atoms;
  const char* heading;
};

atom_record* read_model(const char* name, const ModelText& text, data_limits* limits,
                        const plot_params& params, int* count) {
  InputFile file = open_input(name);
  if (!file) {
    std::printf(text.open_failed, shown(name));
    error_exit(2);
  }
  atom_record* atoms = static_cast<atom_record*>(
      std::calloc(static_cast<size_t>(params.atom_max), sizeof(atom_record)));
  if (atoms == nullptr) {
    std::fputs(text.no_memory, stdout);
    std::printf("Please use -a to reduce the atom_max!!!\n");
    error_exit(31);
  }
  bool mmcif = false;
  *count = read_pdb(file.get(), atoms, limits, params, &mmcif);
  file.reset();
  if (mmcif) {
    mmcif_cause(name);
    std::printf(text.open_failed, shown(name));
    error_exit(2);
  }
  if (*count == 0) {
    std::printf(text.no_atoms, name);
    error_exit(17);
  }
  if (verbose > 0) {
    std::fputs(text.heading, stdout);
    std::printf("Input PDB file: %s\n", name);
    std::printf("Number of Atoms: %d\n", *count);
    range_block(*limits);
  }
  return atoms;
}

// Axes for an icosahedral radius: derived now when none were derived yet;
// without any the radius cannot be followed. The input map's pass reports
// the count ("axis_n"); a failure reports it at once. True when this call
// derived them.
bool need_axes(plot_params* params, transform_matrix* matrices, axis_def* axes,
               bool report) {
  if (params->ncs_axis_n != 0) return false;
  params->ncs_axis_n = matrices != nullptr ? matrices2axes(matrices, axes, *params) : 0;
  if (params->ncs_axis_n == 0) {
    if (report) std::printf("axis_n: %d\n", params->ncs_axis_n);
    help(params->version, params->last_modified, 3);
    std::printf("Do not have any axes to search!!! Aborting!!!\n");
    std::printf("-I option requires axes to be calculated from the matrix file!!!\n");
    error_exit(3);
  }
  return true;
}

// True when the matrix file gave at least one matrix: a skew matrix, an NCS
// operator, or the matrix of the input map or of an additional map.
bool any_matrix_read(const plot_params& p) {
  if (p.skew_n != 0 || p.ncs_n != 0 || p.map.map_matrix_index != -1) return true;
  for (int k = 0; k < p.add_map_n; ++k) {
    if (p.add_map_settings[k].map_matrix_index != -1) return true;
  }
  return false;
}

// True when a projection would average over operators that were never read:
// -A 1 on a projected map, or -A 2 where a ray without a roadmap atom would
// look for a copy through the operators (every radial mode but the roadmap
// radius, -Rmod 3, which samples only rays held by an atom, each at its own
// atom). A map that is read but not projected is never averaged.
bool averages_without_operators(const plot_params& p) {
  if (p.ncs_n > 0) return false;
  auto refused = [](const map_settings& ms) {
    if (ms.contour_on != 1) return false;
    return ms.average == 1 || (ms.average == 2 && (ms.Rmod == 0 || ms.Rmod == 1 || ms.Rmod == 2));
  };
  if (refused(p.map)) return true;
  for (int k = 0; k < p.add_map_n; ++k) {
    if (refused(p.add_map_settings[k])) return true;
  }
  return false;
}

// The files the run reads, for the plot-name check.
std::vector<std::string> input_files(const plot_params& p, bool distance_method) {
  std::vector<std::string> names;
  auto add = [&names](const char* name) {
    if (name != nullptr) names.emplace_back(name);
  };
  if (p.map_on) add(p.map_file);
  for (int k = 0; k < p.add_map_n; ++k) add(p.add_map_files[k]);
  if (distance_method) add(p.Against_PDB_filename);
  if (p.pdb_on) add(p.PDB_filename);
  if (p.color_by_file) add(p.color_file);
  if (p.use_matrix) add(p.matrix_file);
  return names;
}

[[noreturn]] void refuse_plot(const std::string& name) {
  std::printf("Can not open the output file of %s\n", name.c_str());
  error_exit(3);
}

// The names the plots will take: none may name anything the run reads (the
// old file would be moved aside under the run and the page take its name),
// and each must be able to take a page. Returns the names.
std::vector<std::string> check_plot_names(const plot_params& p, const std::string& base,
                                          int plots, const std::vector<std::string>& inputs) {
  if (!p.map_on && p.out_file != nullptr) {
    std::printf("With -O only the plot file name follows the options: %s is not used!!!\n",
                p.out_file);
    refuse_plot(base);
  }
  std::vector<std::string> names;
  for (int k = 0; k < plots; ++k) {
    const std::string name = plot_file_name(base, k);
    for (const std::string& input : inputs) {
      if (!page_is_file(name, input)) continue;
      std::printf("The plot file %s is the input file %s!!!\n", name.c_str(), input.c_str());
      refuse_plot(name);
    }
    // Two pages of one run under one file: the later would move the earlier
    // aside when they take their names.
    for (const std::string& earlier : names) {
      if (!page_is_file(name, earlier)) continue;
      std::printf("The plot file %s is the plot file %s!!!\n", name.c_str(), earlier.c_str());
      refuse_plot(name);
    }
    names.push_back(name);
  }
  const int refused = prepare_pages(names, p.apply_all_ncs != 0);
  if (refused >= 0) refuse_plot(names[static_cast<size_t>(refused)]);
  return names;
}

// The colour and line-type lookups the page will make outside the contour
// sets, made ahead with the same messages and codes.
void check_page_lookups(const plot_params& p) {
  double r, g, b;
  char text[64];
  if (p.pdb_on) {
    if (p.border_width == UNSET_MIN || p.border_width > 0.0) get_rgb(p.border_color, &r, &g, &b);
    if (p.label_on) get_rgb(p.label_color, &r, &g, &b);
  }
  for (int k = 0; k < p.axis_number; ++k) get_rgb(p.add_axes[k].color, &r, &g, &b);
  for (int k = 0; k < p.line_number; ++k) {
    get_rgb(p.add_lines[k].color, &r, &g, &b);
    get_linetype(p.add_lines[k].line_type, text);
  }
  for (int k = 0; k < p.label_number; ++k) {
    const label_def& l = p.add_labels[k];
    // Only the labels inside the plot region are drawn.
    if (p.begTheta < l.theta && l.theta < p.endTheta && p.begPhi < l.phi && l.phi < p.endPhi)
      get_rgb(l.color, &r, &g, &b);
  }
}

// A map that a plot will project: what the pass and its contours would
// refuse, refused now.
void check_projection(plot_params* p, transform_matrix* matrices, axis_def* axes,
                      const map_settings& ms, bool input_map, bool* report_axis_n) {
  if (ms.icos_radius == 1 && need_axes(p, matrices, axes, input_map) && input_map) {
    *report_axis_n = true;
  }
  refuse_long_radial_walk(ms);
  check_contour_sets(ms);
}

void limitation_report(const plot_params& p) {
  std::printf("*******************   Limitation   *******************\n");
  if (p.x_min > UNSET_MIN) std::printf("x_min is : %f\n", p.x_min);
  if (p.x_max < UNSET_MAX) std::printf("x_max is : %f\n", p.x_max);
  if (p.y_min > UNSET_MIN) std::printf("y_min is : %f\n", p.y_min);
  if (p.y_max < UNSET_MAX) std::printf("y_max is : %f\n", p.y_max);
  if (p.z_min > UNSET_MIN) std::printf("z_min is : %f\n", p.z_min);
  if (p.z_max < UNSET_MAX) std::printf("z_max is : %f\n", p.z_max);
  if (p.map.begR > 0.0) std::printf("begR is     : %f\n", p.map.begR);
  if (p.map.endR < UNSET_MAX) std::printf("endR is     : %f\n", p.map.endR);
  if (p.map.delta_R > 0.0) std::printf("delta_R     : %f\n", p.map.delta_R);
  std::printf("begPhi is   : %f\n", p.begPhi);
  std::printf("endPhi is   : %f\n", p.endPhi);
  std::printf("begTheta is : %f\n", p.begTheta);
  std::printf("endTheta is : %f\n", p.endTheta);
  if (p.begX > UNSET_MIN) std::printf("The X min limit is : %f\n", p.begX);
  if (p.endX < UNSET_MAX) std::printf("The X max limit is : %f\n", p.endX);
  if (p.begY > UNSET_MIN) std::printf("The Y min limit is : %f\n", p.begY);
  if (p.endY < UNSET_MAX) std::printf("The Y max limit is : %f\n", p.endY);
  if (p.begZ > UNSET_MIN) std::printf("The Z min limit is : %f\n", p.begZ);
  if (p.endZ < UNSET_MAX) std::printf("The Z max limit is : %f\n", p.endZ);
  std::printf("Angle Step size        : %f\n", p.delta_angle);
  std::printf("Number of Phi          : %d\n", p.n_phi);
  std::printf("Number of Theta        : %d\n", p.n_theta);
}

// User axes: symbol size and fold brought into range, their symbols marked.
void clamp_user_axes(const plot_params& p, symbol_table symbol_used) {
  for (int k = 0; k < p.axis_number; ++k) {
    axis_def& a = p.add_axes[k];
    if (a.size <= 0) {
      std::printf("Warning!!!Axis symbel size can not less or equal than zero, reset to 1!!!\n");
      a.size = 1;
    }
    if (a.size > 12) {
      std::printf("Warning!!!Axis symbel size can not bigger than %d, reset to %d!!!\n", 12, 12);
      a.size = 12;
    }
    if (a.fold <= 1) {
      std::printf("Warning!!!Axis fold can not less or equal than 1, reset to 2!!!\n");
      a.fold = 2;
    }
    if (a.fold > 6) {
      std::printf("Warning!!!Axis fold can not bigger than %d, reset to %d!!!\n", 6, 6);
      a.fold = 6;
    }
    symbol_used[a.fold - 2][a.size - 1] = 1;
  }
}

// One end coordinate of user line k brought into [lo, hi]. end and axis
// name it in the warnings ("start" or "end", "Theta" or "Phi").
void clamp_line_end(double* v, double lo, double hi, int k, const char* end,
                    const char* axis) {
  if (*v < lo) {
    std::printf("Warning! %s %s of additional line %d is smaller than beg%s, set to beg%s\n",
                end, axis, k, axis, axis);
    *v = lo;
  }
  if (*v > hi) {
    std::printf("Warning! %s %s angle of additional line %d is larger than end%s, set to end%s\n",
                end, axis, k, axis, axis);
    *v = hi;
  }
}

// User lines: both ends brought into the plot region.
void clamp_user_lines(const plot_params& p) {
  for (int k = 0; k < p.line_number; ++k) {
    line_def& l = p.add_lines[k];
    clamp_line_end(&l.theta_start, p.begTheta, p.endTheta, k, "start", "Theta");
    clamp_line_end(&l.phi_start, p.begPhi, p.endPhi, k, "start", "Phi");
    clamp_line_end(&l.theta_end, p.begTheta, p.endTheta, k, "end", "Theta");
    clamp_line_end(&l.phi_end, p.begPhi, p.endPhi, k, "end", "Phi");
  }
}

// Colour methods 4 and 5 paint the cells by the input map's projected
// density, and the map is projected only when a radius or contour option
// asks for it: without one no cell gets a density, nor with -O, which reads
// no map at all. Said at every verbose level; the page is still drawn.
void warn_density_unprojected(const plot_params& p) {
  if (p.color_method != 4 && p.color_method != 5) return;
  if (p.map_on == 0) {
    std::printf("Warning! Colour method %d colours the cells by the density of a map, and -O "
                "draws without one: no cell is coloured!!!\n",
                p.color_method);
    return;
  }
  if (p.map.contour_on == 1) return;
  std::printf("Warning! Colour method %d colours the cells by the density of the map, which is "
              "projected only with an -R option (beg, end, fix, step, mod) or -C: no cell is "
              "coloured!!!\n",
              p.color_method);
}

// The polar grid: n_phi rows of n_theta points. Counts that do not fit the
// int fields, or a grid that cannot be addressed, fail like no memory.
grid_point* make_grid(plot_params* p) {
  const double phi_count = (p->endPhi - p->begPhi) / p->delta_angle + 1.5;
  const double theta_count = (p->endTheta - p->begTheta) / p->delta_angle + 1.5;
  grid_point* grid = nullptr;
  if (phi_count < static_cast<double>(INT_MAX) && theta_count < static_cast<double>(INT_MAX)) {
    p->n_phi = static_cast<int>(phi_count);
    p->n_theta = static_cast<int>(theta_count);
    int64_t points = 0;
    int64_t bytes = 0;
    if (pif::checked_mul(p->n_phi, p->n_theta, &points) && points <= INT_MAX &&
        pif::checked_mul(points, sizeof(grid_point), &bytes)) {
      grid = static_cast<grid_point*>(std::malloc(static_cast<size_t>(bytes)));
    }
  }
  if (grid == nullptr) {
    std::printf("Not enough memory to save the polar grid data,Aborting!!!\n");
    std::printf("Please use -d -pmin, -pmax, -tmin or tmax to reduce grid points!!!\n");
    error_exit(36);
  }
  const double start_radius = p->r_mod == 1 ? 0.0 : UNSET_MAX;
  for (int i = 0; i < p->n_phi; ++i) {
    for (int j = 0; j < p->n_theta; ++j) {
      grid_point& g = grid[static_cast<size_t>(i) * static_cast<size_t>(p->n_theta) + j];
      g.theta = p->begTheta + j * p->delta_angle;
      g.phi = p->begPhi + i * p->delta_angle;
      g.atom_index = -1;
      g.symm = 0;
      g.radius = start_radius;
      g.value = 0.0;
    }
  }
  return grid;
}

}  // namespace

int main(int argc, char** argv) {
  // 1. Before anything is opened: the standard descriptors, what becomes of
  // the pages when a signal, an exit or a lack of memory ends the run, and
  // the report's buffer.
  guard_run();
  // The reports are long: large writes (glibc takes the size only with a
  // buffer of the caller's), each step's lines written out when it is done.
  static char report_buffer[1 << 16];
  std::setvbuf(stdout, report_buffer, _IOFBF, sizeof report_buffer);

  // 2. Start-up: the default settings, the start time, the run's own records.
  static plot_params params = default_params();
  char clock_text[32];
  double cpu = 0.0, sys = 0.0, user = 0.0;
  int faults = 0;
  clk(clock_text, &cpu, &sys, &user, &faults);
  verbose = 1;
  params.map.map_matrix_index = -1;
  params.map.average = 0;
  init_contour(&params.map);
  symbol_table symbol_used;
  std::memset(symbol_used, 0, sizeof symbol_used);
  static axis_def axes[AXIS_LIST_MAX];
  data_limits limits{};
  ps_params ps{};

  // 3. Options, and the stream the report takes.
  const int bad = get_inputs(argc, argv, &params);
  if (bad != 0) {
    help(params.version, params.last_modified, bad);
    error_exit(bad);
  }
  // A page named after the run's own standard output goes down it, and the
  // report to standard error, before a line of the report is written.
  const char* base_name = params.map_on ? params.out_file : params.map_file;
  if (base_name != nullptr &&
      page_to_standard_output(base_name, params.apply_all_ncs != 0) ==
          StandardOutputPage::kRefused) {
    refuse_plot(base_name);
  }
  // On a terminal each line shows as it is written: asked of the report's
  // own descriptor, once it is known which that is.
  if (isatty(STDOUT_FILENO) == 1) {
    end_step();
    std::setvbuf(stdout, report_buffer, _IOLBF, sizeof report_buffer);
  }

  // 4. Start report.
  if (verbose > 0) {
    printtime("Started at", clock_text, faults, cpu, sys, user);
    help(params.version, params.last_modified, 7);
  }
  end_step();

  // 5. What the options leave to correct or to warn about: user axes and
  // lines brought into range, a colouring by a density never projected.
  clamp_user_axes(params, symbol_used);
  clamp_user_lines(params);
  warn_density_unprojected(params);

  // 6. The plot's name: the second bare argument, or the first with -O.
  if (base_name == nullptr) {
    help(params.version, params.last_modified, 1);
    error_exit(USAGE_ERROR);
  }

  // 7. Input map.
  double* density = nullptr;
  if (params.map_on) {
    density = read_one_map(params.map_file, &params.map,
                           {3, 34, 35, "Not enough memory to hold the density map,Aborting!!!\n"});
    if (verbose > 0) {
      std::printf("*******************   Map Input    *******************\n");
      std::printf("  Filename :    %s\n", params.map_file);
      print_map_params(params.map);
    }
  }
  end_step();

  // 8. Additional maps.
  double** add_density = nullptr;
  if (params.add_map_n > 0) {
    add_density = static_cast<double**>(
        std::calloc(static_cast<size_t>(params.add_map_n), sizeof(double*)));
    if (add_density == nullptr) {
      std::printf("Not enough memory to hold the additional density map, Aborting!!!\n");
      error_exit(49);
    }
    for (int k = 0; k < params.add_map_n; ++k) {
      add_density[k] = read_one_map(
          params.add_map_files[k], &params.add_map_settings[k],
          {48, 49, 50, "Not enough memory to hold the additional density map,Aborting!!!\n"});
    }
    if (verbose > 0) {
      for (int k = 0; k < params.add_map_n; ++k) {
        std::printf("***************  Additional Map %d Input  ****************\n", k);
        std::printf("  Filename :    %s\n", params.add_map_files[k]);
        print_map_params(params.add_map_settings[k]);
      }
    }
  }
  end_step();

  // 9. Against model (-q), for the distance methods.
  init_limits(&limits);
  atom_record* against = nullptr;
  const bool distance_method = params.color_method >= 6 && params.color_method <= 11;
  if (distance_method) {
    // The against model has no default: say what the method wanted before
    // the file it could not open.
    if (params.Against_PDB_filename == nullptr) {
      std::printf("Colour method %d measures distances to the model of -q, which was not "
                  "given!!!\n",
                  params.color_method);
    }
    against = read_model(params.Against_PDB_filename,
                         {"Can not open the against PDB file of %s\n",
                          "Not enough memory to read-in the against pdb,Aborting!!!\n",
                          "Zero atom was read from the against PDB file %s, Aborting!!!\n",
                          "*******************  Against PDB Input    *******************\n"},
                         &limits, params, &params.against_atom_n);
  }
  end_step();

  // 10. Roadmap model (-p).
  init_limits(&limits);
  atom_record* atoms = nullptr;
  if (params.pdb_on) {
    atoms = read_model(params.PDB_filename,
                       {"Can not open the PDB file of %s\n",
                        "Not enough memory to read-in the pdb,Aborting!!!\n",
                        "Zero atom was read from the PDB file %s, Aborting!!!\n",
                        "*******************   PDB Input    *******************\n"},
                       &limits, params, &params.pdb_atom_n);
  }
  end_step();

  // 11. Atom-to-atom distances.
  double shortest_min = UNSET_MAX;
  double shortest_max = UNSET_MIN;
  if ((params.color_method == 10 || params.color_method == 11) && atoms != nullptr &&
      against != nullptr) {
    cal_agst_atom_dist(atoms, params.pdb_atom_n, against, params.against_atom_n);
    for (int i = 0; i < params.pdb_atom_n; ++i) {
      const double d = atoms[i].min_dist;
      if (verbose >= 99) std::printf("%f %f %f \n", d, shortest_min, shortest_max);
      if (d < shortest_min) shortest_min = d;
      if (d > shortest_max) shortest_max = d;
    }
    limits.density_min = shortest_min;
    limits.density_max = shortest_max;
    std::printf("*******************   PDB distance calculation    *******************\n");
    std::printf("PDB file: %s\n", params.PDB_filename);
    std::printf("Number of Atoms: %d\n", params.pdb_atom_n);
    std::printf("Against PDB file: %s\n", params.Against_PDB_filename);
    std::printf("Number of Atoms: %d\n", params.against_atom_n);
    std::printf("Shortest Distnace Range: %8.3f - %8.3f\n", shortest_min, shortest_max);
  }
  end_step();

  // 12. Residue-colour file.
  atom_record* color_records = nullptr;
  if (params.color_by_file) {
    InputFile file = open_input(params.color_file);
    if (!file) {
      std::printf("Can not open the input file of %s\n", params.color_file);
      error_exit(7);
    }
    color_records = static_cast<atom_record*>(
        std::calloc(static_cast<size_t>(params.atom_max), sizeof(atom_record)));
    if (color_records == nullptr) {
      std::printf("Not enough memory to read-in the pdb,Aborting!!!\n");
      std::printf("Please use -a to reduce the atom_max!!!\n");
      error_exit(45);
    }
    bool mmcif = false;
    params.color_resid_n =
        read_color_resid(file.get(), color_records, params.atom_max, &mmcif);
    file.reset();
    if (mmcif) {
      mmcif_cause(params.color_file);
      std::printf("Can not open the input file of %s\n", params.color_file);
      error_exit(7);
    }
    if (params.color_resid_n == 0) {
      std::printf("Zero atom was read from the file %s, Aborting!!!\n", params.color_file);
      error_exit(17);
    }
    if (verbose > 0) {
      std::printf("PDB color file: %s\n", params.color_file);
      std::printf("Number of Residues choose to be colored %d\n", params.color_resid_n);
    }
  }
  end_step();

  // 13. Matrix file.
  transform_matrix* matrices = nullptr;
  if (params.use_matrix) {
    InputFile file = open_input(params.matrix_file);
    if (!file) {
      std::printf("Can not open the matrix file of %s\n", params.matrix_file);
      error_exit(4);
    }
    matrices = static_cast<transform_matrix*>(
        std::calloc(static_cast<size_t>(params.matrix_max), sizeof(transform_matrix)));
    if (matrices == nullptr) {
      std::printf("Not enough memory to read-in the matrix,Aborting!!!\n");
      std::printf("Please use -M to reduce the matrix_max!!!\n");
      error_exit(32);
    }
    read_matrices(file.get(), matrices, &params);
    file.reset();
    if (!any_matrix_read(params)) {
      std::printf("No matrix was found in the matrix file %s!!! Aborting!!!\n",
                  params.matrix_file);
      error_exit(4);
    }
    if (verbose > 0) {
      std::printf("******************  Matrix Input   *******************\n");
      std::printf("Input Matrix file: %s\n", params.matrix_file);
      if (params.skew_n != 0) {
        std::printf("Number of Matrices: %d(skew) X %d\n", params.skew_n, params.ncs_n);
      } else {
        std::printf("Number of Matrices: %d\n", params.ncs_n);
      }
    }
  }
  end_step();

  // 14. Averaging over the copies of a map needs copies to average over.
  if (averages_without_operators(params)) {
    if (!params.use_matrix) {
      std::printf("Density averaging (-A) needs the NCS operators of a matrix file (-m)!!! "
                  "Aborting!!!\n");
    } else if (params.skew_line == 0) {
      std::printf("Density averaging (-A) needs the NCS operators of a matrix file, and %s "
                  "gives none: it has no {===>} skew_use line, and the operators are read "
                  "only after one!!! Aborting!!!\n",
                  params.matrix_file);
    } else {
      std::printf("Density averaging (-A) needs the NCS operators of a matrix file, and %s "
                  "gives none after its {===>} skew_use line!!! Aborting!!!\n",
                  params.matrix_file);
    }
    error_exit(3);
  }

  // 15. Symmetry axes derived from the operators.
  if (params.plot_axis != 0) {
    params.ncs_axis_n = matrices != nullptr ? matrices2axes(matrices, axes, params) : 0;
    for (int i = 0; i < params.ncs_axis_n; ++i) {
      const int fold = axes[i].fold;
      if (fold < 2 || fold > 6) continue;
      symbol_used[fold - 2][params.symbol_size - 1] = 1;
      if (verbose >= 99) {
        std::printf("axis %d fold %d size %d flag %d\n", i, fold, params.symbol_size,
                    symbol_used[fold - 2][params.symbol_size - 1]);
      }
    }
  }

  // 16. What can end the run without a page ends it now, before any plot
  // file is moved aside or created: the plot names, the colour and line-type
  // lookups, what each projected map would refuse.
  const std::string base(base_name);
  const int plots = params.apply_all_ncs ? params.ncs_n + 1 : 1;
  const std::vector<std::string> names =
      check_plot_names(params, base, plots, input_files(params, distance_method));
  check_page_lookups(params);
  bool report_axis_n = false;
  if (params.map.contour_on == 1) {
    check_projection(&params, matrices, axes, params.map, true, &report_axis_n);
  }
  for (int m = 0; m < params.add_map_n; ++m) {
    const map_settings& ms = params.add_map_settings[m];
    if (ms.contour_on == 1) check_projection(&params, matrices, axes, ms, false, &report_axis_n);
  }

  // 17. The polar grid, and the Limitation report.
  grid_point* grid = make_grid(&params);
  limitation_report(params);
  end_step();

  // 18. One plot file per pass, each through steps 19 to 27: one pass, or
  // with -Q one more for each NCS operator.
  double dist_min = UNSET_MAX;
  double dist_max = UNSET_MIN;
  for (int k = 0;; ++k) {
    const std::string& name = names[static_cast<size_t>(k)];

    // 19. The page is written under a hidden name; it takes its own, and
    // an old file of that name is moved aside, only when the run is done.
    FILE* file = begin_page(k);
    if (file == nullptr) refuse_plot(name);

    // 20. Roadmap: the model's atoms assigned to the grid.
    init_limits(&limits);
    double roadmap_r_min = limits.R_min;
    double roadmap_r_max = limits.R_max;
    if (params.pdb_on) {
      params.roadmap_n = peligraph(grid, atoms, matrices, &limits, params);
      if (params.roadmap_n != 0) {
        std::printf("************* Spherical Roadmap **********************\n");
        std::printf("Number of Atoms: %d\n", params.roadmap_n);
        range_block(limits);
      } else {
        std::printf("No atom was found in the range!!!\n");
        std::printf("No Spherical Roadmap was plotted!!!\n");
      }
      roadmap_r_min = limits.R_min;
      roadmap_r_max = limits.R_max;
    }
    end_step();

    // 21. Distances to the against model's surface or atoms.
    if (params.color_method >= 6 && params.color_method <= 9) {
      init_limits(&limits);
      params.against_surf_n = cal_agst_surf_dist(grid, against, matrices, &limits, params);
      if (params.against_surf_n != 0) {
        if (params.color_method <= 7) {
          std::printf("************* Against another PDB Surface distance ***************\n");
        } else {
          std::printf("************* Against another PDB atomic distance ***************\n");
        }
        std::printf("Against PDB file: %s\n", params.Against_PDB_filename);
        std::printf("Number of Atoms: %d\n", params.against_surf_n);
        std::printf("X range: %8.3f - %8.3f\nY range: %8.3f - %8.3f\nZ range: %8.3f - %8.3f\n",
                    limits.X_min, limits.X_max, limits.Y_min, limits.Y_max, limits.Z_min,
                    limits.Z_max);
        std::printf("Atom Radius Range: %8.3f - %8.3f\n", limits.radius_min, limits.radius_max);
        std::printf("R range: %8.3f - %8.3f\n", limits.R_min, limits.R_max);
        std::printf("Dist range: %8.3f - %8.3f\n", limits.density_min, limits.density_max);
        std::printf("Theta range: %6.2f - %6.2f\n", limits.theta_min, limits.theta_max);
        std::printf("Phi   range: %6.2f - %6.2f\n", limits.phi_min, limits.phi_max);
      } else {
        std::printf("No atom was found in the range!!!\n");
        std::printf("No color will be plotted!!!\n");
      }
      dist_min = limits.density_min;
      dist_max = limits.density_max;
    }
    end_step();

    // 22. Radial projection of the input map.
    if (params.map.contour_on == 1) {
      if (params.map.icos_radius == 1 && report_axis_n) {
        std::printf("axis_n: %d\n", params.ncs_axis_n);
        report_axis_n = false;
      }
      radial_map(density, grid, &limits, matrices, axes, params.map, params);
      outside_map_warning(params.map_file, params.map, last_radial_pass());
      if (verbose > 0) {
        std::printf("*******************     Output     *******************\n");
        density_block(limits);
      }
    }
    end_step();

    // 23. Colour range: only the ends the user left unset.
    double lo = limits.density_min;
    double hi = limits.density_max;
    bool set_mid = false;
    if (params.color_method == 4 || params.color_method == 5) {
      lo = -limits.density_absmax;
      hi = limits.density_absmax;
      set_mid = true;
    } else if (params.color_method == 2 || params.color_method == 3) {
      lo = roadmap_r_min;
      hi = roadmap_r_max;
    } else if (params.color_method >= 6 && params.color_method <= 9) {
      lo = dist_min;
      hi = dist_max;
    } else if (params.color_method == 10 || params.color_method == 11) {
      lo = shortest_min;
      hi = shortest_max;
    }
    if (params.d_min == UNSET_MIN) params.d_min = lo;
    if (params.d_max == UNSET_MAX) params.d_max = hi;
    if (set_mid && params.d_mid == UNSET_MAX) params.d_mid = 0.0;

    // 24. The grid as a text table (-v 2 and above).
    if (verbose >= 2) ascii_output(grid, atoms, matrices, params);
    end_step();

    // 25. The page: cells, colour bar, roadmap, contours (each additional
    // map projected just before its own), frame, axes, lines, labels.
    ps_header(file, symbol_used, params);
    ps_init(file, grid, &ps, params, limits);
    if (params.color_method != -1 || params.color_by_file) {
      ps_color(file, grid, atoms, color_records, limits, ps, params);
    }
    if (params.color_method >= 2) ps_color_bar(file, ps, params);
    if (params.pdb_on) ps_roadmap(file, grid, atoms, color_records, ps, params);
    if (params.map.contour_on == 1) ps_contour(file, grid, params.polar, params, ps, params.map);
    for (int m = 0; m < params.add_map_n; ++m) {
      const map_settings& ms = params.add_map_settings[m];
      if (ms.contour_on != 1) continue;
      init_limits(&limits);
      radial_map(add_density[m], grid, &limits, matrices, axes, ms, params);
      outside_map_warning(params.add_map_files[m], ms, last_radial_pass());
      if (verbose > 0) {
        std::printf("***************  Output additional map %d ***************\n", m);
        density_block(limits);
      }
      end_step();
      ps_contour(file, grid, params.polar, params, ps, ms);
    }
    ps_grids(file, grid, ps, params);
    if (params.plot_axis != 0) ps_axes(file, axes, ps, params);
    if (params.axis_number > 0) ps_add_axes(file, ps, params);
    if (params.line_number > 0) ps_add_lines(file, ps, params);
    if (params.label_number > 0) ps_add_labels(file, ps, params);

    // 26. End of page; a page that did not reach the disk in full (a full
    // disk, a file-size limit) fails the run, which takes every page away.
    std::fputs(" showpage\n", file);
    if (!end_page(k, file)) refuse_plot(name);
    end_step();

    // 27. With -Q, the next plot samples the input map through the next
    // NCS operator, and then through the map's own matrix when it has one.
    if (!params.apply_all_ncs) break;
    params.map.ncs_plot = k + 1;
    if (verbose >= 99) std::printf("mapO matrix %d\n", k + params.skew_n);
    if (k + 1 > params.ncs_n) break;
  }

  // 28. Every page takes its name together, or none does.
  const int unplaced = commit_pages();
  if (unplaced >= 0) refuse_plot(names[static_cast<size_t>(unplaced)]);

  // 29. End: the closing line and, when verbose, the time taken.
  std::printf("*******************      End       *******************\n");
  if (verbose > 0) {
    clk(clock_text, &cpu, &sys, &user, &faults);
    printtime("Ended at", clock_text, faults, cpu, sys, user);
  }
  end_step();
  return 1;
}
