// PDB coordinate files (the roadmap model and the against model) and the
// residue-colour file, plus the residue classification used for colouring.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorna.h"

namespace {

constexpr int LINE_BUFFER = 256;

// Copies the 1-based columns [first, last] of a line into out (width + 1
// bytes). A line that ends early gives a shorter text; the line's own
// newline never becomes part of a field.
void take_columns(const char* line, int first, int last, char* out) {
  int n = 0;
  size_t len = std::strlen(line);
  for (int col = first; col <= last; ++col) {
    size_t at = static_cast<size_t>(col - 1);
    if (at >= len) break;
    char c = line[at];
    if (c == '\n' || c == '\r') break;
    out[n++] = c;
  }
  out[n] = '\0';
}

// An integer field; blank, unreadable or missing fields leave *dest as it
// was. Fields are at most five columns wide, so no overflow is possible.
void int_field(const char* line, int first, int last, int* dest) {
  char text[16];
  take_columns(line, first, last, text);
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text) return;
  *dest = static_cast<int>(v);
}

// A real field; blank, unreadable, missing or non-finite ("nan", "inf",
// an overflowing exponent) fields leave *dest as it was.
void real_field(const char* line, int first, int last, double* dest) {
  char text[16];
  take_columns(line, first, last, text);
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(v)) return;
  *dest = v;
}

bool is_atom_line(const char* line) { return std::strncmp(line, "ATOM", 4) == 0; }

// An mmCIF file opens with its data block ("data_1ABC") and names its atom
// columns with "_atom_site." items. Either line marks a file whose ATOM
// rows are white-space separated rather than in fixed columns, so cutting
// them as PDB fields would give garbage atoms.
bool is_mmcif_line(const char* line) {
  while (*line == ' ' || *line == '\t') ++line;
  return std::strncmp(line, "data_", 5) == 0 ||
         std::strncmp(line, "_atom_site.", 11) == 0;
}

// Steps shared by both readers: the fields of one ATOM line into the scratch
// record. Text fields are always rewritten; numeric fields only when they
// hold a number.
void parse_atom_line(const char* line, atom_record* rec) {
  int_field(line, 7, 11, &rec->serial);
  take_columns(line, 13, 16, rec->atom_name);
  take_columns(line, 18, 20, rec->res_name);
  take_columns(line, 22, 22, rec->chain_id);
  int_field(line, 23, 26, &rec->res_seq);
  real_field(line, 31, 38, &rec->x);
  real_field(line, 39, 46, &rec->y);
  real_field(line, 47, 54, &rec->z);
  real_field(line, 55, 60, &rec->occupancy);
  real_field(line, 61, 66, &rec->b_factor);
}

void report_line(int number, const char* line) {
  if (verbose < 3) return;
  size_t len = std::strlen(line);
  printf("%d %s", number, len > 6 ? line + 6 : "");
}

void report_fields(const atom_record& rec) {
  if (verbose < 3) return;
  printf(
      "ATOM #: %d\nATOM NAME: %s\nRESIDUE #: %d\nRESIDUE NAME: %s\nX: %f\nY: "
      "%f\nZ: %f\n",
      rec.serial, rec.atom_name, rec.res_seq, rec.res_name, rec.x, rec.y,
      rec.z);
}

// The element is the first letter of the atom name, or the second when the
// first is white space. Returns false for a letter without a radius.
bool vdw_radius(const char* atom_name, double* radius) {
  char letter = atom_name[0];
  if (letter != '\0' && std::isspace(static_cast<unsigned char>(letter)))
    letter = atom_name[1];
  switch (letter) {
    case 'C': *radius = 1.7; return true;
    case 'H': *radius = 1.2; return true;
    case 'N': *radius = 1.55; return true;
    case 'O': *radius = 1.4; return true;
    case 'P': *radius = 1.9; return true;
    case 'S': *radius = 1.85; return true;
    default: return false;
  }
}

// van der Waals radius plus the thermal term sqrt(B / (8 pi^2)) and the
// user's extra move, never below the van der Waals radius. A negative
// B-factor has no real root and contributes nothing.
double radius_rule(double vdw, double b_factor, double add_atom_move) {
  double pi = acos(-1.0);
  double b_term = b_factor > 0.0 ? sqrt(((b_factor * 0.125) / pi) / pi) : 0.0;
  double r = b_term + add_atom_move + vdw;
  return r > vdw ? r : vdw;
}

[[noreturn]] void unknown_element(int index, const char* atom_name) {
  printf("Could not understand the %dth's atom name %s\nAborting!!!\n", index,
         atom_name);
  error_exit(15);
}

// The colour file's red, green and blue go onto the page as they are.
bool on_page(double v) { return std::fabs(v) <= PAGE_MAX; }

[[noreturn]] void colour_off_page(int number) {
  printf("Colour of the %dth residue in the colour file is beyond what a page can hold "
         "(at most %E)\nAborting!!!\n",
         number, PAGE_MAX);
  error_exit(7);
}

[[noreturn]] void too_many_atoms(int atom_max) {
  printf("Exceed the maximum atom number of %d, Aborting!!!!\n", atom_max);
  printf("You can use -a to increase the maximum atom number. \n");
  error_exit(999);
}

void widen(double v, double* lo, double* hi) {
  if (v < *lo) *lo = v;
  if (v > *hi) *hi = v;
}

atom_record blank_record() {
  atom_record rec;
  std::memset(&rec, 0, sizeof rec);
  return rec;
}

// Reads on to the next ATOM line of the stream and parses it into the
// scratch record, reported as the number-th atom; false at the end. When
// mmcif is given, a line that marks an mmCIF file also ends the reading,
// with *mmcif set.
bool next_atom(FILE* stream, int number, atom_record* rec,
               bool* mmcif = nullptr) {
  char line[LINE_BUFFER];
  while (fgets(line, sizeof line, stream) != nullptr) {
    if (!is_atom_line(line)) {
      if (mmcif != nullptr && is_mmcif_line(line)) {
        *mmcif = true;
        return false;
      }
      continue;
    }
    report_line(number, line);
    parse_atom_line(line, rec);
    report_fields(*rec);
    return true;
  }
  return false;
}

}  // namespace

int read_pdb(FILE* stream, atom_record* atoms, data_limits* limits,
             const plot_params& params, bool* mmcif) {
  bool is_mmcif = false;
  atom_record rec = blank_record();
  int count = 0;
  skip_byte_order_mark(stream);
  while (next_atom(stream, count + 1, &rec, &is_mmcif)) {
    double x = rec.x, y = rec.y, z = rec.z;
    double r = sqrt(x * x + y * y + z * z);
    if (!(params.r_min <= r && r <= params.r_max && params.x_min <= x &&
          x <= params.x_max && params.y_min <= y && y <= params.y_max &&
          params.z_min <= z && z <= params.z_max))
      continue;

    widen(x, &limits->X_min, &limits->X_max);
    widen(y, &limits->Y_min, &limits->Y_max);
    widen(z, &limits->Z_min, &limits->Z_max);

    double vdw = 0.0;
    if (!vdw_radius(rec.atom_name, &vdw)) unknown_element(count, rec.atom_name);

    rec.min_dist = UNSET_MAX;
    rec.radius = radius_rule(vdw, rec.b_factor, params.add_atom_move);
    if (verbose >= 99)
      printf("Atom name: %s B_factor %f Radius %f\n", rec.atom_name,
             rec.b_factor, rec.radius);

    widen(rec.radius, &limits->radius_min, &limits->radius_max);
    widen(r, &limits->R_min, &limits->R_max);
    double theta = 0.0, phi = 0.0;
    cart2polar(params.polar, x, y, z, &theta, &phi);
    widen(theta, &limits->theta_min, &limits->theta_max);
    widen(phi, &limits->phi_min, &limits->phi_max);

    if (count >= params.atom_max) too_many_atoms(params.atom_max);
    atoms[count++] = rec;
  }
  if (mmcif != nullptr) *mmcif = is_mmcif;
  // No atom of an mmCIF file counts, so a caller that does not ask why
  // still refuses the model for having none.
  return is_mmcif ? 0 : count;
}

int read_color_resid(FILE* stream, atom_record* records, int atom_max, bool* mmcif) {
  bool is_mmcif = false;
  atom_record rec = blank_record();
  int count = 0;
  skip_byte_order_mark(stream);
  while (next_atom(stream, count + 1, &rec, &is_mmcif)) {
    if (count >= atom_max) too_many_atoms(atom_max);
    if (!on_page(rec.x) || !on_page(rec.y) || !on_page(rec.z)) colour_off_page(count + 1);
    records[count++] = rec;
    if (verbose >= 99) printf(" %d\n", count);
  }
  if (mmcif != nullptr) *mmcif = is_mmcif;
  return is_mmcif ? 0 : count;
}

int match_color_resid(const atom_record* atoms, int i,
                      const atom_record* records, int n, double* r, double* g,
                      double* b) {
  if (verbose >= 99) printf("atom id %d color_resid_n %d\n", i, n);
  const atom_record& atom = atoms[i];
  for (int k = 0; k < n; ++k) {
    const atom_record& rec = records[k];
    if (verbose >= 99)
      printf("%s %s %d %d\n", atom.chain_id, rec.chain_id, atom.res_seq,
             rec.res_seq);
    if (std::strcmp(rec.chain_id, atom.chain_id) == 0 &&
        rec.res_seq == atom.res_seq) {
      *r = rec.x;
      *g = rec.y;
      *b = rec.z;
      return 1;
    }
  }
  return 0;
}

int get_res_color(const char* res_name) {
  static const char* const positive[] = {"LYS", "ARG", "HIS", "HSD"};
  static const char* const polar[] = {"SER", "THR", "ASN", "GLN"};
  static const char* const hydrophobic[] = {"ALA", "VAL", "ILE", "LEU",
                                            "MET", "PHE", "TYR", "TRP",
                                            "GLY", "PRO", "CYS"};
  static const char* const negative[] = {"ASP", "GLU"};
  for (const char* name : positive)
    if (std::strncmp(res_name, name, 3) == 0) return 0;
  for (const char* name : polar)
    if (std::strncmp(res_name, name, 3) == 0) return 4;
  for (const char* name : hydrophobic)
    if (std::strncmp(res_name, name, 3) == 0) return 7;
  for (const char* name : negative)
    if (std::strncmp(res_name, name, 3) == 0) return 1;
  if (std::strncmp(res_name, "CA", 2) == 0) return 0;
  if (verbose >= 2) {
    printf("Unable to identify the amino acid %s\n", res_name);
    printf("It will be plot in white\n");
  }
  return 8;
}

double get_atom_radius(double add_atom_move, const atom_record* atoms, int i) {
  double vdw = 0.0;
  if (!vdw_radius(atoms[i].atom_name, &vdw)) unknown_element(i, atoms[i].atom_name);
  return radius_rule(vdw, atoms[i].b_factor, add_atom_move);
}

char get_single_letter(const char* res_name) {
  static const struct {
    const char* name;
    char letter;
  } codes[] = {{"ALA", 'A'}, {"ARG", 'R'}, {"ASN", 'N'}, {"ASP", 'D'},
               {"CYS", 'C'}, {"GLN", 'Q'}, {"GLU", 'E'}, {"GLY", 'G'},
               {"HIS", 'H'}, {"ILE", 'I'}, {"LEU", 'L'}, {"LYS", 'K'},
               {"MET", 'M'}, {"PHE", 'F'}, {"PRO", 'P'}, {"SER", 'S'},
               {"THR", 'T'}, {"TRP", 'W'}, {"TYR", 'Y'}, {"VAL", 'V'}};
  for (const auto& c : codes)
    if (std::strncmp(res_name, c.name, 3) == 0) return c.letter;
  return 'X';
}
