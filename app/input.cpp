// The command line: one pass, left to right, into the settings record.
//
// get_inputs returns 0 when the line is accepted, or the number of the manual
// section to show for the option that failed. An empty command line, an
// unknown option and -h end the process here.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorna.h"

namespace {

// A keyword suffix matches on its first n characters, so -Pbegin is -Pbeg.
bool keyword(const char* suffix, const char* key, size_t n) {
  return std::strncmp(suffix, key, n) == 0;
}

// A value is wholly a number of its kind: the whole argument converts, with
// no white space or anything else before or after the number, and an
// integer field takes an integer. A mistyped value is thus refused rather
// than cut short or passed over in silence.
bool plain_start(const char* text) {
  return *text != '\0' && !std::isspace(static_cast<unsigned char>(*text));
}

// An integer value; false when the argument is not wholly an integer or
// the number lies outside the int range (it would wrap into some other
// count or size).
bool scan_int(const char* text, int* out) {
  if (!plain_start(text)) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0') return false;
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// A real value; false when the argument is not wholly a number, or the
// number is NaN or infinite (it would poison every later comparison and
// every number on the page). An overflowing exponent gives infinity and is
// refused with it; one too small to hold gives the nearest real.
bool scan_double(const char* text, double* out) {
  if (!plain_start(text)) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A map number after the option letter, counting the additional maps from 0.
bool map_number(const char* text, int add_map_n, int* x) {
  int v = 0;
  if (!scan_int(text, &v)) return false;
  if (v < 0 || v >= add_map_n) return false;
  *x = v;
  return true;
}

class Parser {
 public:
  Parser(int argc, char** argv, plot_params* p)
      : argc_(argc), argv_(argv), p_(p) {}

  int run();

 private:
  // The next argument as a value, or null when the command line has ended.
  char* value() {
    if (i_ + 1 >= argc_) return nullptr;
    return argv_[++i_];
  }
  static int refuse(const char* message, int result) {
    std::fputs(message, stdout);
    return result;
  }
  // A real value: missing, or not wholly a finite number, prints message.
  int get_double(double* field, const char* message, int result) {
    const char* v = value();
    if (v == nullptr || !scan_double(v, field)) return refuse(message, result);
    return 0;
  }
  // A real value that goes onto the page as it is (or between it and 1, as
  // the colour floor does): beyond what a page can hold it is refused like
  // a value that is not a number.
  int get_page_double(double* field, const char* message, int result) {
    double v = 0.0;
    if (int r = get_double(&v, message, result)) return r;
    if (std::fabs(v) > PAGE_MAX) return refuse(message, result);
    *field = v;
    return 0;
  }
  // An int value: missing, or not wholly an int, prints message.
  int get_int(int* field, const char* message, int result) {
    const char* v = value();
    if (v == nullptr || !scan_int(v, field)) return refuse(message, result);
    return 0;
  }
  static int bad_map_number(const char* message) {
    std::fputs(message, stdout);
    std::fputs("Please use -E to increase the additional map number\n", stdout);
    std::fputs("Aborting!!!\n", stdout);
    return 3;
  }
  static int first_blank_level(const map_settings& ms) {
    for (int k = 0; k < CONTOUR_LEVELS; ++k) {
      if (blank_contour(ms, k)) return k;
    }
    return -1;
  }

  // The count that starts an -N, -L or -F list, into *n, and a zeroed list
  // one longer. A missing, negative or non-integer count prints count_error
  // and gives 6, as does a count beyond the command line's length (each
  // item's values follow on the line, so such a count could never be met);
  // no room prints no_memory and gives no_memory_code.
  template <typename T>
  int new_list(const char* count_error, const char* no_memory,
               int no_memory_code, int* n, T** list) {
    const char* v = value();
    if (v == nullptr) return refuse(count_error, 6);
    if (!scan_int(v, n) || *n < 0 || *n > argc_) {
      return refuse(count_error, 6);
    }
    *list = static_cast<T*>(std::calloc(static_cast<size_t>(*n) + 1, sizeof(T)));
    if (*list == nullptr) return refuse(no_memory, no_memory_code);
    return 0;
  }

  [[noreturn]] void unknown(const char* arg);

  int opt_plot_region(const char* arg);
  int opt_box(const char* arg);
  int opt_E();
  int opt_e(const char* arg);
  int opt_A(const char* arg);
  int opt_I(const char* arg);
  int opt_R(const char* arg);
  int opt_C(const char* arg);
  int opt_t();
  int opt_B();
  int opt_l();
  int opt_r(const char* arg);
  int opt_xyz(const char* arg);
  int opt_c();
  int opt_d(const char* arg);
  int opt_s(const char* arg);
  int opt_N();
  int opt_L();
  int opt_F();
  int option(char* arg);
  int after_walk();

  int argc_;
  char** argv_;
  plot_params* p_;
  int i_ = 0;
};

void Parser::unknown(const char* arg) {
  std::printf("Option -%s cannot be recognise\n", arg + 1);
  std::fputs("Aborting!!!\n", stdout);
  help(p_->version, p_->last_modified, 0);
  error_exit(USAGE_ERROR);
}

// -Pbeg, -Pend, -Tbeg, -Tend.
int Parser::opt_plot_region(const char* arg) {
  const bool phi = arg[1] == 'P';
  const char* message = phi ? "-P option error\n" : "-T option error\n";
  double* field;
  if (keyword(arg + 2, "beg", 3)) {
    field = phi ? &p_->begPhi : &p_->begTheta;
  } else if (keyword(arg + 2, "end", 3)) {
    field = phi ? &p_->endPhi : &p_->endTheta;
  } else {
    return refuse(message, 2);
  }
  return get_double(field, message, 2);
}

// -Xbeg .. -Zend: the Cartesian box of the roadmap.
int Parser::opt_box(const char* arg) {
  const char axis = arg[1];
  double* beg = axis == 'X' ? &p_->begX : axis == 'Y' ? &p_->begY : &p_->begZ;
  double* end = axis == 'X' ? &p_->endX : axis == 'Y' ? &p_->endY : &p_->endZ;
  char message[32];
  if (keyword(arg + 2, "beg", 3)) {
    std::snprintf(message, sizeof message, "-%cbeg option error\n", axis);
    return get_double(beg, message, 2);
  }
  if (keyword(arg + 2, "end", 3)) {
    std::snprintf(message, sizeof message, "-%cend option error\n", axis);
    return get_double(end, message, 2);
  }
  std::snprintf(message, sizeof message, "-%c option error\n", axis);
  return refuse(message, 2);
}

int Parser::opt_E() {
  int n = p_->add_map_n;
  const char* v = value();
  if (v == nullptr) return refuse("-E option error\n", 3);
  // Every additional map is named by an argument of its own, so a count
  // beyond the command line's length could never be met; refusing it here
  // keeps a mistyped count from filling gigabytes of records first.
  if (!scan_int(v, &n) || n < 1 || n > argc_) {
    return refuse("-E option error\n", 3);
  }
  char** files = static_cast<char**>(std::calloc(static_cast<size_t>(n), sizeof(char*)));
  map_settings* maps = static_cast<map_settings*>(
      std::calloc(static_cast<size_t>(n), sizeof(map_settings)));
  if (files == nullptr || maps == nullptr) {
    std::free(files);
    std::free(maps);
    std::fputs("Not enough memory to support addictional density map,Aborting!!!\n", stdout);
    std::fputs("Reduce the additional map number using -E\n", stdout);
    return 3;
  }
  for (int k = 0; k < n; ++k) {
    maps[k] = default_map_settings();
    // The map's description stays empty until the map itself is read.
    std::memset(&maps[k].header, 0, sizeof maps[k].header);
  }
  p_->add_map_n = n;
  p_->add_map_files = files;
  p_->add_map_settings = maps;
  return 0;
}

int Parser::opt_e(const char* arg) {
  if (arg[2] == '\0') return bad_map_number("Additional map number is missing\n");
  int x = 0;
  if (!map_number(arg + 2, p_->add_map_n, &x)) {
    return bad_map_number("Additional map number is bigger than the input\n");
  }
  char* v = value();
  if (v == nullptr) return refuse("-e option error\n", 3);
  p_->add_map_files[x] = v;
  return 0;
}

int Parser::opt_A(const char* arg) {
  if (arg[2] == '\0') {
    int r = get_int(&p_->map.average, "-A option error\n", 3);
    if (r != 0) return r;
    if (p_->map.average != 1 && p_->map.average != 2) {
      return refuse("-A out of range\n", 3);
    }
    return 0;
  }
  int x = 0;
  if (!map_number(arg + 2, p_->add_map_n, &x)) {
    return bad_map_number(
        "Average an additional map number that is bigger than the input\n");
  }
  map_settings& ms = p_->add_map_settings[x];
  int r = get_int(&ms.average, "-A option error\n", 3);
  if (r != 0) return r;
  if (ms.average != 1 && ms.average != 2) {
    std::printf("-A%1d out of range\n", x);
    return 3;
  }
  return 0;
}

int Parser::opt_I(const char* arg) {
  if (arg[2] == '\0') {
    p_->map.icos_radius = 1;
    return 0;
  }
  int x = 0;
  if (!map_number(arg + 2, p_->add_map_n, &x)) {
    return bad_map_number(
        "Input an additional map number for -I that is bigger than the input\n");
  }
  p_->add_map_settings[x].icos_radius = 1;
  return 0;
}

// -R[X]beg, end, fix, step, mod: the radial range of a map.
int Parser::opt_R(const char* arg) {
  const bool numbered = arg[2] >= '0' && arg[2] <= '9';
  map_settings* ms = &p_->map;
  const char* suffix = arg + 2;
  int x = 0;
  char tag[24];  // "-R" or "-R%1d" as the messages name the option
  if (numbered) {
    // The map number of -R is the one digit before its keyword.
    x = arg[2] - '0';
    if (x >= p_->add_map_n) {
      return bad_map_number("Additional map number is bigger than the input in -R\n");
    }
    ms = &p_->add_map_settings[x];
    suffix = arg + 3;
    std::snprintf(tag, sizeof tag, "-R%1d", x);
  } else {
    // Any radius option of the input map asks for its projection.
    ms->contour_on = 1;
    std::snprintf(tag, sizeof tag, "-R");
  }
  char message[64];
  const char* name;
  double* field = nullptr;
  if (keyword(suffix, "beg", 3)) {
    name = "beg";
    field = &ms->begR;
  } else if (keyword(suffix, "end", 3)) {
    name = "end";
    field = &ms->endR;
  } else if (keyword(suffix, "fix", 3)) {
    name = "fix";
    field = &ms->fixR;
  } else if (keyword(suffix, "step", 4)) {
    name = "step";
    field = &ms->delta_R;
  } else if (keyword(suffix, "mod", 3)) {
    name = "mod";
  } else {
    std::printf("%s option error\n", tag);
    return 3;
  }
  std::snprintf(message, sizeof message, "%s%s option error\n", tag, name);
  if (field != nullptr) {
    int r = get_double(field, message, 3);
    if (r != 0) return r;
    // A step of zero would never leave the first radius.
    if (field == &ms->delta_R && ms->delta_R == 0.0) return refuse(message, 3);
    return 0;
  }
  int r = get_int(&ms->Rmod, message, 3);
  if (r != 0) return r;
  if (numbered) {
    if (ms->Rmod < 1 || ms->Rmod > 3) {
      std::printf("-R%1dmod out of range\n", x);
      return 3;
    }
  } else if (ms->Rmod < 0 || ms->Rmod > 3) {
    return refuse("-Rmod out of range error\n", 3);
  }
  return 0;
}

// -C[X] start end step line_type colour: one more contour level.
int Parser::opt_C(const char* arg) {
  const bool numbered = arg[2] != '\0';
  int x = 0;
  map_settings* ms = &p_->map;
  char missing[32] = "-C option error\n";
  if (numbered) {
    if (!map_number(arg + 2, p_->add_map_n, &x)) {
      return bad_map_number("Additional map number is bigger than the input in -C\n");
    }
    ms = &p_->add_map_settings[x];
    std::snprintf(missing, sizeof missing, "-C%1d option error\n", x);
  }
  ms->contour_on = 1;
  const int level = first_blank_level(*ms);
  if (level < 0) {
    if (numbered) {
      std::printf("too many levels (more than 7) for the map %d\n", x);
    } else {
      std::fputs("too many levels (more than 7) for the map\n", stdout);
    }
    std::fputs("Aborting!!!\n", stdout);
    return 3;
  }
  double* values = ms->contours.level[level];
  for (int m = 0; m < 3; ++m) {
    int r = get_double(&values[m], missing, 3);
    if (r != 0) return r;
    if (verbose >= 99) std::printf("level %d %d %f\n", level, m, values[m]);
  }
  int r = get_int(&ms->contours.line_type[level], missing, 3);
  if (r != 0) return r;
  if (verbose >= 99) std::printf("line_type %d\n", ms->contours.line_type[level]);
  r = get_int(&ms->contours.color[level], missing, 3);
  if (r != 0) return r;
  if (verbose >= 99) std::printf("color %d\n", ms->contours.color[level]);
  if (values[CONTOUR_START] >= values[CONTOUR_END]) {
    if (numbered) {
      std::printf("-C%1d option error, %d starting countour is higher than ending contour\n",
                  x, level);
    } else {
      std::printf("-C option error, %d starting contour is higher than ending contour\n",
                  level);
    }
    return 3;
  }
  if (values[CONTOUR_STEP] <= 0.0) {
    std::printf("-C option error, contour %d stepsize is less than or equal to zero\n",
                level);
    return 3;
  }
  return 0;
}

int Parser::opt_t() {
  int r = get_int(&p_->tick_label_size, "-t option error\n", 2);
  if (r != 0) return r;
  if (p_->tick_label_size < 1 || p_->tick_label_size > 40) {
    return refuse("-t option error, tick_label_size out of range\n", 2);
  }
  r = get_int(&p_->tick_label_color, "-t option error\n", 2);
  if (r != 0) return r;
  if (p_->tick_label_color < 0 || p_->tick_label_color > 16) {
    return refuse("-t option error, tick_label_color out of range\n", 2);
  }
  return 0;
}

int Parser::opt_B() {
  int r = get_page_double(&p_->border_width, "-B option error\n", 3);
  if (r != 0) return r;
  r = get_int(&p_->border_color, "-B option error\n", 3);
  if (r != 0) return r;
  if (p_->border_color < 0 || p_->border_color > 17) {
    return refuse("-B option error, border_color out of range\n", 5);
  }
  return 0;
}

int Parser::opt_l() {
  p_->label_on = 1;
  int r = get_int(&p_->label_size, "-l option error\n", 3);
  if (r != 0) return r;
  if (p_->label_size < 0 || p_->label_size > 10) {
    return refuse("-l option error,label_size out of range\n", 3);
  }
  r = get_int(&p_->label_color, "-l option error\n", 3);
  if (r != 0) return r;
  if (p_->label_color < 0 || p_->label_color > 17) {
    return refuse("-l option error,label_color out of range\n", 3);
  }
  return 0;
}

int Parser::opt_r(const char* arg) {
  const char* s = arg + 2;
  if (keyword(s, "min", 3)) return get_double(&p_->r_min, "-rmin option error\n", 4);
  if (keyword(s, "max", 3)) return get_double(&p_->r_max, "-rmax option error\n", 4);
  if (keyword(s, "fix", 3)) return get_double(&p_->r_fix, "-rfix option error\n", 4);
  if (keyword(s, "mod", 3)) {
    int r = get_int(&p_->r_mod, "-rmod option error\n", 4);
    if (r != 0) return r;
    if (p_->r_mod < 1 || p_->r_mod > 3) return refuse("-rmod option error\n", 4);
    return 0;
  }
  return refuse("-r option error\n", 4);
}

// -xmin .. -zmax: the coordinate filter of the PDB reader.
int Parser::opt_xyz(const char* arg) {
  const char axis = arg[1];
  double* lo = axis == 'x' ? &p_->x_min : axis == 'y' ? &p_->y_min : &p_->z_min;
  double* hi = axis == 'x' ? &p_->x_max : axis == 'y' ? &p_->y_max : &p_->z_max;
  char message[32];
  if (keyword(arg + 2, "min", 3)) {
    std::snprintf(message, sizeof message, "-%cmin option error\n", axis);
    return get_double(lo, message, 4);
  }
  if (keyword(arg + 2, "max", 3)) {
    std::snprintf(message, sizeof message, "-%cmax option error\n", axis);
    return get_double(hi, message, 4);
  }
  std::snprintf(message, sizeof message, "-%c option error\n", axis);
  return refuse(message, 4);
}

// -c: a value that is wholly an integer picks the colouring method; anything
// else names a colour file, so that "3.pdb" or "3x" is a file and not
// method 3.
int Parser::opt_c() {
  char* v = value();
  if (v == nullptr) return refuse("-c option error\n", 5);
  int method = 0;
  char* end = nullptr;
  std::strtoll(v, &end, 10);
  const bool integer = plain_start(v) && end != v && *end == '\0';
  if (integer) {
    // Digits beyond the int range would wrap into some other method.
    if (!scan_int(v, &method)) return refuse("-c option error\n", 5);
    p_->color_method = method;
    if (method < 1 || method > 11) return refuse("-c option out of range\n", 5);
  } else {
    p_->color_by_file = 1;
    p_->color_file = v;
  }
  return 0;
}

int Parser::opt_d(const char* arg) {
  const char* s = arg + 2;
  if (keyword(s, "min", 3)) return get_double(&p_->d_min, "dmin option error\n", 5);
  if (keyword(s, "max", 3)) return get_double(&p_->d_max, "-dmax option error\n", 5);
  if (keyword(s, "mid", 3)) return get_double(&p_->d_mid, "-dmid option error\n", 5);
  return refuse("-d option error\n", 5);
}

// -s and its two-letter relatives -sc, -ss, -sb, -sl, -sg, -sh.
int Parser::opt_s(const char* arg) {
  struct Choice {
    char letter;
    int* field;
    int lo, hi;
    const char* range_message;
  };
  const Choice choices[] = {
      {'\0', &p_->plot_axis, 0, 2, "-s option error, plot_axis out of range\n"},
      {'c', &p_->axis_color, 0, 16, "-sc option error, axis_color out of range\n"},
      {'s', &p_->symbol_size, 1, 12, "-ss option error, symbol_size out of range\n"},
      {'b', &p_->asu_border_color, 0, 16,
       "-sb option error, asu_border_color out of range\n"},
      {'l', &p_->asu_border_linetype, 1, 16,
       "-sl option error, asu_border_linetype out of range\n"},
      {'g', &p_->grid_linetype, 0, 16, "-sg option error, grid_linetype out of range\n"},
      {'h', &p_->grid_linecolor, 0, 16, "-sh option error, grid_linecolor out of range\n"},
  };
  for (const Choice& c : choices) {
    if (arg[2] != c.letter) continue;
    const char* v = value();
    if (v == nullptr || !scan_int(v, c.field)) {
      if (c.letter == '\0') return refuse("-s option error\n", 5);
      std::printf("%s option error\n", arg);
      return 5;
    }
    if (*c.field < c.lo || *c.field > c.hi) return refuse(c.range_message, 5);
    return 0;
  }
  value();  // another letter: its value is consumed and ignored
  return 0;
}

int Parser::opt_N() {
  int n = p_->axis_number;
  axis_def* axes = nullptr;
  if (int r = new_list("-N option error\n",
                       "Not enough memory to support drawing addictional axes,Aborting!!!\n"
                       "Reduce the additional axis number\n",
                       6, &n, &axes))
    return r;
  p_->axis_number = n;
  p_->add_axes = axes;
  char message[64];
  for (int k = 0; k < n; ++k) {
    axis_def& a = axes[k];
    std::snprintf(message, sizeof message, "-N option error, #%-d axis theta missing\n", k + 1);
    if (int r = get_double(&a.theta, message, 6)) return r;
    std::snprintf(message, sizeof message, "-N option error, #%-d axis phi missing\n", k + 1);
    if (int r = get_double(&a.phi, message, 6)) return r;
    std::snprintf(message, sizeof message, "-N option error, #%-d axis fold missing\n", k + 1);
    if (int r = get_int(&a.fold, message, 6)) return r;
    std::snprintf(message, sizeof message, "-N option error, #%-d axis size missing\n", k + 1);
    if (int r = get_int(&a.size, message, 6)) return r;
    std::snprintf(message, sizeof message, "-N option error, #%-d axis color missing\n", k + 1);
    if (int r = get_int(&a.color, message, 6)) return r;
  }
  return 0;
}

int Parser::opt_L() {
  int n = p_->line_number;
  line_def* lines = nullptr;
  if (int r = new_list("-L option error\n",
                       "Not enough memory to support drawing addictional lines,Aborting!!!\n"
                       "Reduce the number of additional lines\n",
                       6, &n, &lines))
    return r;
  p_->line_number = n;
  p_->add_lines = lines;
  char message[64];
  for (int k = 0; k < n; ++k) {
    line_def& l = lines[k];
    double* angles[4] = {&l.theta_start, &l.phi_start, &l.theta_end, &l.phi_end};
    for (int m = 0; m < 4; ++m) {
      std::snprintf(message, sizeof message, "-L option error, #%-d line angle %d missing\n",
                    k + 1, m);
      if (int r = get_double(angles[m], message, 6)) return r;
    }
    std::snprintf(message, sizeof message, "-L option error, #%-d line color missing\n", k + 1);
    if (int r = get_int(&l.color, message, 6)) return r;
    std::snprintf(message, sizeof message, "-L option error, #%-d line type missing\n", k + 1);
    if (int r = get_int(&l.line_type, message, 6)) return r;
  }
  return 0;
}

int Parser::opt_F() {
  int n = p_->label_number;
  label_def* labels = nullptr;
  if (int r = new_list("-F option error\n",
                       "Not enough memory to support drawing addictional labels,Aborting!!!\n"
                       "Reduce the number of additional labels\n",
                       5, &n, &labels))
    return r;
  p_->label_number = n;
  p_->add_labels = labels;
  char message[64];
  for (int k = 0; k < n; ++k) {
    label_def& l = labels[k];
    std::snprintf(message, sizeof message, "-F option error, #%-d label theta missing\n", k + 1);
    if (int r = get_double(&l.theta, message, 6)) return r;
    std::snprintf(message, sizeof message, "-F option error, #%-d label phi missing\n", k + 1);
    if (int r = get_double(&l.phi, message, 6)) return r;
    // A font size must be a positive number: 0 makes the page fail to
    // print, a negative one mirrors the text.
    std::snprintf(message, sizeof message, "-F option error, #%-d label size missing\n", k + 1);
    if (int r = get_int(&l.size, message, 6)) return r;
    if (l.size < 1) return refuse(message, 6);
    std::snprintf(message, sizeof message, "-F option error, #%-d label color missing\n", k + 1);
    if (int r = get_int(&l.color, message, 6)) return r;
    char* text = value();
    if (text == nullptr) {
      std::printf("-F option error, #%-d label text missing\n", k + 1);
      return 6;
    }
    l.label_text = text;
  }
  return 0;
}

int Parser::option(char* arg) {
  switch (arg[1]) {
    case 'S': {
      int r = get_int(&p_->polar, "-S option error\n", 2);
      if (r != 0) return r;
      if (p_->polar < 0 || p_->polar > 2) return refuse("-S option error\n", 2);
      return 0;
    }
    case 'P':
    case 'T':
      return opt_plot_region(arg);
    case 'D': {
      int r = get_double(&p_->delta_angle, "-D option error\n", 2);
      if (r != 0) return r;
      if (!(p_->delta_angle > 0.0)) return refuse("-D option error\n", 2);
      return 0;
    }
    case 'X':
    case 'Y':
    case 'Z':
      return opt_box(arg);
    case 'O':
      p_->map_on = 0;
      p_->map.contour_on = 0;
      return 0;
    case 'E':
      return opt_E();
    case 'e':
      return opt_e(arg);
    case 'A':
      return opt_A(arg);
    case 'I':
      return opt_I(arg);
    case 'R':
      return opt_R(arg);
    case 'C':
      return opt_C(arg);
    case 't':
      return opt_t();
    case 'Q':
      p_->apply_all_ncs = 1;
      return 0;
    case 'p':
    case 'q': {
      p_->pdb_on = 1;
      char* v = value();
      if (v == nullptr) return refuse("-p option error\n", 4);
      if (arg[1] == 'p') {
        p_->PDB_filename = v;
      } else {
        p_->Against_PDB_filename = v;
      }
      return 0;
    }
    case 'a': {
      int r = get_int(&p_->atom_max, "-a option error\n", 3);
      if (r != 0) return r;
      if (p_->atom_max < 1) return refuse("-a option error\n", 3);
      return 0;
    }
    case 'B':
      return opt_B();
    case 'b':
      return get_double(&p_->add_atom_move, "-b option error\n", 3);
    case 'l':
      return opt_l();
    case 'r':
      return opt_r(arg);
    case 'x':
    case 'y':
    case 'z':
      return opt_xyz(arg);
    case 'c':
      return opt_c();
    case 'G':
      return get_double(&p_->color_mid_point, "-G option error\n", 5);
    case 'g':
      return get_page_double(&p_->color_min, "-g option error\n", 5);
    case 'd':
      return opt_d(arg);
    case 's':
      return opt_s(arg);
    case 'm': {
      p_->use_matrix = 1;
      char* v = value();
      if (v == nullptr) return refuse("-m option error\n", 5);
      p_->matrix_file = v;
      return 0;
    }
    case 'M': {
      int r = get_int(&p_->matrix_max, "-M option error\n", 5);
      if (r != 0) return r;
      // The operator array keeps its last two slots for itself.
      if (p_->matrix_max < 3) return refuse("-M option error\n", 5);
      return 0;
    }
    case 'N':
      return opt_N();
    case 'L':
      return opt_L();
    case 'F':
      return opt_F();
    case 'v':
      return get_int(&verbose, "-v option error\n", 6);
    case 'h':
      help(p_->version, p_->last_modified, 0);
      end_step();
      std::exit(0);
    default:
      unknown(arg);
  }
}

// Checks that need the whole line.
int Parser::after_walk() {
  // An input map that is not read is never projected, whatever order -O and
  // the contour or radius options came in.
  if (p_->map_on == 0) p_->map.contour_on = 0;
  // The grid needs at least one point a side.
  if (p_->endPhi < p_->begPhi) return refuse("-P option error\n", 2);
  if (p_->endTheta < p_->begTheta) return refuse("-T option error\n", 2);
  return 0;
}

int Parser::run() {
  if (argc_ < 2) {
    help(p_->version, p_->last_modified, 0);
    error_exit(USAGE_ERROR);
  }
  int bare = 0;
  for (i_ = 1; i_ < argc_; ++i_) {
    char* arg = argv_[i_];
    if (arg[0] != '-') {
      if (bare == 0) {
        p_->map_file = arg;
        bare = 1;
        continue;
      }
      p_->out_file = arg;
      break;  // everything after the second bare argument is ignored
    }
    if (arg[1] < 'A' || arg[1] > 'z') unknown(arg);
    const int result = option(arg);
    if (result != 0) return result;
  }
  return after_walk();
}

}  // namespace

int get_inputs(int argc, char** argv, plot_params* params) {
  Parser parser(argc, argv, params);
  return parser.run();
}
