// The NCS matrix file: a keyword file in the style of ncs.def with the NCS
// operators, an optional skew matrix, the input map's matrix and the
// additional maps' matrices. The file's format is the order in which the
// keys are searched for.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorna.h"

namespace {

constexpr int kLine = 256;  // one line, as search_str reads it

// Switch value when there is none: its first character is not t, f or i.
constexpr char kNoValue = '{';

const char* file_name(const plot_params* params) {
  return params->matrix_file != nullptr ? params->matrix_file : "";
}

[[noreturn]] void fail(int code, const char* message) {
  printf("%s", message);
  error_exit(code);
}

[[noreturn]] void fail_n(int code, const char* format, int n) {
  printf(format, n);
  error_exit(code);
}

[[noreturn]] void no_space(const char* what) {
  printf("Not enough matrix space to read-in the %s\nAborting!!!\n", what);
  printf("Please use -M to increase the matrix_max!!!\n");
  error_exit(111);
}

std::string make_key(const char* head, int n, const char* tail) {
  char buf[64];
  snprintf(buf, sizeof buf, "%s%-d%s", head, n, tail);
  return buf;
}

// Rule A: the line must read "{===>}", any white space (none included), the
// key name with "=", optional white space, then the value word. Only the
// value's first character matters, so words of any length are fine.
char value_rule_a(const char* line, const char* name) {
  static const char lead[] = "{===>}";
  const char* p = line;
  if (std::strncmp(p, lead, sizeof lead - 1) != 0) return kNoValue;
  p += sizeof lead - 1;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  const size_t n = std::strlen(name);
  if (std::strncmp(p, name, n) != 0 || p[n] != '=') return kNoValue;
  p += n + 1;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return *p != '\0' ? *p : kNoValue;
}

// Rule B: the first word after the last "=" of the line.
char value_rule_b(const char* line) {
  const char* p = std::strrchr(line, '=');
  if (p == nullptr) return kNoValue;
  ++p;
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return *p != '\0' ? *p : kNoValue;
}

bool is_true(char c) { return c == 't' || c == 'T'; }

[[noreturn]] void bad_row(const plot_params* params) {
  printf("Wrong row format in matrix file %s!!! Aborting!!!\n",
         file_name(params));
  error_exit(118);
}

// Up to three numbers between the line's first "(" and its first ")".
// Missing numbers leave their elements as they were. A number that is not
// finite (nan, inf, or one too large for a double) would place every copy
// nowhere, so the row is refused like a row without its parentheses.
void read_row(const char* line, double* out, const plot_params* params) {
  const char* open = std::strchr(line, '(');
  const char* close = std::strchr(line, ')');
  if (open == nullptr || close == nullptr || open > close) bad_row(params);
  const std::string inside(open + 1, close);
  const char* p = inside.c_str();
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p) break;
    if (!std::isfinite(v)) bad_row(params);
    out[i] = v;
    p = end;
  }
}

bool next_line(FILE* fp, char* line) {
  return fgets(line, kLine, fp) != nullptr;
}

// Row 1 is on the keyword line; rows 2 and 3 are the next two lines; blocks
// other than the operators' have one more line after row 3 that is skipped.
void read_matrix_block(FILE* fp, const char* keyword_line, double* rotation,
                       bool discard, int eof_code, const char* eof_format,
                       int eof_n, const plot_params* params) {
  char line[kLine];
  read_row(keyword_line, rotation, params);
  for (int r = 1; r < 3; ++r) {
    if (!next_line(fp, line)) fail_n(eof_code, eof_format, eof_n);
    read_row(line, rotation + 3 * r, params);
  }
  if (discard && !next_line(fp, line)) fail_n(eof_code, eof_format, eof_n);
}

void report_slot(const transform_matrix* matrices, int s) {
  if (verbose >= 2) printmatrix(stdout, matrices, s);
}

}  // namespace

int search_str(FILE* fp, char* line, const char* key) {
  char buf[kLine];
  // The first line's switch must still start in its column 1 whenever a
  // search starts at the top of the file.
  if (ftell(fp) == 0) skip_byte_order_mark(fp);
  while (fgets(buf, kLine, fp) != nullptr) {
    if (std::strstr(buf, key) != nullptr) {
      std::memcpy(line, buf, std::strlen(buf) + 1);
      return 1;
    }
  }
  return 0;
}

void read_matrices(FILE* fp, transform_matrix* matrices, plot_params* params) {
  char line[kLine];
  const int matrix_max = params->matrix_max;
  const int polar = params->polar;
  // The last slot is scratch and the one before it is reserved, so the read
  // slots end at matrix_max - 3. A slot at or past the scratch slot is
  // refused before anything is written to it (only a tiny -M gets there).
  auto guard_slot = [&](int s, const char* what) {
    if (s < 0 || s > matrix_max - 2) no_space(what);
  };

  if (verbose >= 2) printf("Read matrices from %s\n", file_name(params));

  // Skew matrix. The operators are searched only after its switch line;
  // whether there was one is kept for the run's message when none was read.
  params->skew_line = search_str(fp, line, "{===>} skew_use");
  if (params->skew_line != 0) {
    if (!is_true(value_rule_a(line, "skew_use"))) {
      params->skew_n = 0;
    } else {
      if (verbose >= 2) printf("Skew Matrix is used:\n");
      guard_slot(0, "matrix");
      params->skew_n = 1;
      matrices[0].use = 1;
      if (!search_str(fp, line, "{===>} skew_matrix="))
        fail(116, "EOF, cannot find strew matrix!!! Aborting!!!\n");
      if (verbose >= 2) printf("Roation:\n");
      read_matrix_block(fp, line, matrices[0].rotation, true, 115,
                        "EOF, cannot find lines for strew matrix!!! "
                        "Aborting!!!\n",
                        0, params);
      if (!search_str(fp, line, "{===>} skew_vector="))
        fail(116, "EOF, cannot find lines for strew vector!!! Aborting!!!\n");
      read_row(line, matrices[0].translation, params);
      std_mat2polar_rot(matrices, polar, 0);
      report_slot(matrices, 0);
    }
  }

  // NCS operators 1, 2, ... in sequence, each searched after the previous.
  for (int n = params->ncs_n + 1;; n = params->ncs_n + 1) {
    const std::string op_key = make_key("{===>} ncs_op_", n, "=");
    if (!search_str(fp, line, op_key.c_str())) break;
    const int s = params->skew_n + params->ncs_n;
    guard_slot(s, "matrix");
    transform_matrix& m = matrices[s];
    if (is_true(value_rule_b(line))) {
      m.use = 1;
      if (verbose >= 2) printf("Transformation matrix %d is used\n", n);
    } else {
      m.use = 0;
      if (verbose >= 2) printf("Transformation matrix %d is not used\n", n);
    }
    const std::string mat_key = make_key("{===>} ncs_matrix_", n, "=");
    if (!search_str(fp, line, mat_key.c_str()))
      fail_n(117, "EOF, cannot find the No. %d matrix!!! Aborting!!!\n", n);
    read_matrix_block(fp, line, m.rotation, false, 115,
                      "EOF, cannot find lines for matrix %d!!! Aborting!!!\n",
                      n, params);
    const std::string vec_key = make_key("{===>} ncs_vector_", n, "=");
    if (!search_str(fp, line, vec_key.c_str()))
      fail_n(116,
             "EOF, cannot find lines for vector of matrix %d!!! Aborting!!!\n",
             n);
    read_row(line, m.translation, params);
    std_mat2polar_rot(matrices, polar, s);
    report_slot(matrices, s);
    if (params->skew_n == 1 && params->plot_axis != 0) {
      // The skew matrix times this operator, for the report only.
      multiplymtrix(matrices, 0, s, matrix_max);
      std_mat2polar_rot(matrices, polar, matrix_max - 1);
      report_slot(matrices, matrix_max - 1);
    }
    params->ncs_n += 1;
    if (params->ncs_n > matrix_max - 3) no_space("matrix");
  }

  // The input map's matrix.
  rewind(fp);
  if (search_str(fp, line, "{===>} map_use")) {
    const char v = value_rule_a(line, "map_use");
    if (v != 'f' && v != 'F') {
      const int s = params->skew_n + params->ncs_n;
      const bool invert = v == 'i' || v == 'I';
      if (verbose >= 2)
        printf(invert ? "Map Matrix is used (invert):\n"
                      : "Map Matrix is used:\n");
      params->map.map_matrix_index = s;
      if (s > matrix_max - 3) no_space("map matrix");
      matrices[s].use = invert ? 2 : 1;
      if (verbose >= 99) printf("map_mat %d\n", s);
      if (!search_str(fp, line, "{===>} map_matrix="))
        fail(116, "EOF, cannot find Map matrix!!! Aborting!!!\n");
      if (verbose >= 2) printf("Map Roation:\n");
      read_matrix_block(fp, line, matrices[s].rotation, true, 115,
                        "EOF, cannot find lines for map matrix!!! "
                        "Aborting!!!\n",
                        0, params);
      if (!search_str(fp, line, "{===>} map_vector="))
        fail(116, "EOF, cannot find lines for map vector!!! Aborting!!!\n");
      read_row(line, matrices[s].translation, params);
      std_mat2polar_rot(matrices, polar, s);
      report_slot(matrices, s);
    }
  }

  // The additional maps' matrices, each switch searched from the start.
  if (params->add_map_n > 0 && params->add_map_settings != nullptr) {
    int s = params->map.map_matrix_index == -1
                ? params->skew_n + params->ncs_n
                : params->map.map_matrix_index + 1;
    for (int k = 0; k < params->add_map_n; ++k) {
      rewind(fp);
      const std::string use_key = make_key("{===>} map", k, "_use");
      if (!search_str(fp, line, use_key.c_str())) continue;
      if (!is_true(value_rule_b(line))) continue;
      if (verbose >= 2) printf("Map %d Matrix is used:\n", k);
      params->add_map_settings[k].map_matrix_index = s;
      if (s > matrix_max - 3) no_space("matrix for additional maps");
      if (verbose >= 99) printf("matrix index %d\n", s);
      matrices[s].use = 1;
      const std::string mat_key = make_key("{===>} map", k, "_matrix=");
      if (!search_str(fp, line, mat_key.c_str()))
        fail_n(116, "EOF, cannot find Map %d matrix!!! Aborting!!!\n", k);
      if (verbose >= 2) printf("Map Roation:\n");
      read_matrix_block(fp, line, matrices[s].rotation, true, 119,
                        "EOF, cannot find lines for additional map "
                        "matrix!!! Aborting!!!\n",
                        k, params);
      const std::string vec_key = make_key("{===>} map", k, "_vector=");
      if (!search_str(fp, line, vec_key.c_str()))
        fail_n(120,
               "EOF, cannot find lines for additional map %d vector!!! "
               "Aborting!!!\n",
               k);
      read_row(line, matrices[s].translation, params);
      std_mat2polar_rot(matrices, polar, s);
      report_slot(matrices, s);
      s += 1;
    }
  }
}
