// make_example: writes a small synthetic icosahedral virus into a directory:
//   ico.xplor  48^3 X-PLOR density map, 5 Angstrom voxels: a protein shell
//              from 78 Angstrom out to the capsid's outer surface, with
//              turrets at the five-fold axes, knobs at the three-fold axes
//              and a canyon around each turret
//   ico.pdb    one asymmetric unit of the capsid protein: some 80 surface
//              residues whose outermost atoms tile the unit's patch of the
//              sphere (their 60 copies cover the whole sphere), with the
//              backbone and the rest of each side chain underneath
//   ico.def    the 60 operators in ncs.def form
// Usage: make_example [-f] DIR   (-f replaces files that exist; DIR is made
// when missing; -h or --help prints the usage, and any other argument that
// begins with "-" is refused with it: write ./-name for such a folder)
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "ico_ops.h"

namespace {

constexpr int N = 48;          // samples per axis
constexpr double VOXEL = 5.0;  // Angstrom
constexpr int START = -N / 2;  // first index per axis

constexpr double SHELL_IN = 78.0;  // inner surface of the protein shell
constexpr double BACKBONE_R = 85.0;
constexpr int FACE_STEPS = 44;   // lattice steps along an icosahedron edge
constexpr int RESIDUES = 80;     // surface residues per asymmetric unit
constexpr int RELAXATIONS = 12;  // rounds that even out the residue patches
constexpr int FIRST_RESIDUE = 12;

struct Vec {
  double x, y, z;
};

Vec add(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec times(const Vec& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const Vec& p) { return std::sqrt(dot(p, p)); }
Vec unit(const Vec& p) { return times(p, 1.0 / norm(p)); }
Vec cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec rotate(const ico::Mat& m, const Vec& p) {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z,
          m[3] * p.x + m[4] * p.y + m[5] * p.z,
          m[6] * p.x + m[7] * p.y + m[8] * p.z};
}

Vec rotate_back(const ico::Mat& m, const Vec& p) {  // by the transpose
  return {m[0] * p.x + m[3] * p.y + m[6] * p.z,
          m[1] * p.x + m[4] * p.y + m[7] * p.z,
          m[2] * p.x + m[5] * p.y + m[8] * p.z};
}

const double PHI = (1 + std::sqrt(5.0)) / 2;

// One end of every five-fold and three-fold axis, both ends listed.
std::vector<Vec> axes_of(const std::vector<Vec>& seeds) {
  std::vector<Vec> out;
  for (const Vec& s : seeds)
    for (const Vec& v : {s, Vec{s.z, s.x, s.y}, Vec{s.y, s.z, s.x}}) {
      out.push_back(unit(v));
      out.push_back(unit(times(v, -1.0)));
    }
  return out;
}

const std::vector<Vec>& five_folds() {
  static const std::vector<Vec> axes =
      axes_of({{0, 1, PHI}, {0, -1, PHI}});
  return axes;
}

const std::vector<Vec>& three_folds() {
  static const std::vector<Vec> axes = [] {
    std::vector<Vec> v = axes_of({{0, 1 / PHI, PHI}, {0, -1 / PHI, PHI}});
    for (double a : {1.0, -1.0})
      for (double b : {1.0, -1.0}) {
        v.push_back(unit({1, a, b}));
        v.push_back(unit({-1, -a, -b}));
      }
    return v;
  }();
  return axes;
}

// Angle in degrees from the direction d (a unit vector) to the nearest axis.
double nearest(const std::vector<Vec>& axes, const Vec& d) {
  double best = -1.0;
  for (const Vec& a : axes) best = std::max(best, dot(a, d));
  return std::acos(std::min(1.0, best)) * 180.0 / std::acos(-1.0);
}

double bell(double x) { return std::exp(-x * x); }

// Radius of the capsid's outer surface along the unit direction d: a turret
// on every five-fold axis, a canyon around it and a knob on every
// three-fold axis.
double outer_surface(const Vec& d) {
  const double a5 = nearest(five_folds(), d), a3 = nearest(three_folds(), d);
  return 93.0 + 4.5 * bell(a5 / 9.0) - 2.0 * bell((a5 - 19.0) / 4.5) +
         2.5 * bell(a3 / 7.0);
}

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Protein density: the shell between SHELL_IN and the outer surface with
// soft edges, denser in the turrets.
double density(const Vec& p) {
  const double r = norm(p);
  if (r < 1e-9) return 0.0;
  const Vec d = times(p, 1.0 / r);
  const double rho = logistic((r - SHELL_IN) / 2.0) *
                     logistic((outer_surface(d) - 1.0 - r) / 2.0) *
                     (1.0 + 0.5 * bell(nearest(five_folds(), d) / 10.0));
  // Tails below any printable density are written as zero.
  return rho < 1e-30 ? 0.0 : rho;
}

// A small deterministic generator, so that every run writes the same files.
struct Random {
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
  double uniform(double lo, double hi) {  // [lo, hi)
    return lo + (hi - lo) * (next() / 2147483648.0);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<unsigned>(n)); }
};

// A residue type: its name and its side-chain atoms from the backbone out.
struct ResidueType {
  const char* name;
  std::vector<const char*> side;
};

const std::vector<ResidueType>& residue_types() {
  static const std::vector<ResidueType> types = {
      {"GLY", {}},
      {"ALA", {" CB "}},
      {"SER", {" CB ", " OG "}},
      {"CYS", {" CB ", " SG "}},
      {"THR", {" CB ", " OG1", " CG2"}},
      {"VAL", {" CB ", " CG1", " CG2"}},
      {"PRO", {" CB ", " CG ", " CD "}},
      {"ASP", {" CB ", " CG ", " OD1", " OD2"}},
      {"ASN", {" CB ", " CG ", " OD1", " ND2"}},
      {"LEU", {" CB ", " CG ", " CD1", " CD2"}},
      {"ILE", {" CB ", " CG1", " CG2", " CD1"}},
      {"MET", {" CB ", " CG ", " SD ", " CE "}},
      {"GLU", {" CB ", " CG ", " CD ", " OE1", " OE2"}},
      {"GLN", {" CB ", " CG ", " CD ", " OE1", " NE2"}},
      {"LYS", {" CB ", " CG ", " CD ", " CE ", " NZ "}},
      {"HIS", {" CB ", " CG ", " ND1", " CD2", " CE1", " NE2"}},
      {"PHE", {" CB ", " CG ", " CD1", " CD2", " CE1", " CE2", " CZ "}},
      {"ARG", {" CB ", " CG ", " CD ", " NE ", " CZ ", " NH1", " NH2"}},
      {"TYR",
       {" CB ", " CG ", " CD1", " CD2", " CE1", " CE2", " CZ ", " OH "}},
      {"TRP",
       {" CB ", " CG ", " CD1", " CD2", " NE1", " CE2", " CE3", " CZ2",
        " CZ3", " CH2"}},
  };
  return types;
}

const char* const BACKBONE[4] = {" N  ", " CA ", " C  ", " O  "};

// The surface lattice of one asymmetric unit: directions of a triangular
// lattice on the icosahedron face (0, 1, phi), (1, phi, 0), (phi, 0, 1),
// kept on the third of the face at the edge between the first two vertices
// (the third whose lattice weight of the far vertex is the smallest). Ties
// between two thirds go to one of them by the cyclic order of the vertices,
// so the three-fold turns of the kept third cover the face once.
std::vector<Vec> surface_lattice() {
  const Vec a = {0, 1, PHI}, b = {1, PHI, 0}, d = {PHI, 0, 1};
  const int m = FACE_STEPS;
  std::vector<Vec> out;
  for (int i = 0; i <= m; ++i)
    for (int j = 0; i + j <= m; ++j) {
      const int wa = m - i - j, wb = i, wd = j;
      if (!((wd < wa && wd < wb) || (wd == wa && wd < wb))) continue;
      const Vec p = add(add(times(a, wa), times(b, wb)), times(d, wd));
      out.push_back(unit(p));
    }
  return out;
}

struct Residue {
  Vec centre;              // unit direction
  std::vector<Vec> outer;  // unit directions of its surface atoms
  double height = 0;       // radius of its surface atoms
  int type = 0;
  int number = 0;
};

// Gives every lattice direction to the residue whose centre (or a
// symmetry copy of it) lies nearest, stored turned back into the residue's
// own copy; then moves each centre to the middle of its directions.
void assign(const std::vector<Vec>& lattice, const std::vector<ico::Mat>& ops,
            std::vector<Residue>& residues) {
  std::vector<Vec> copies;
  for (const ico::Mat& m : ops)
    for (const Residue& r : residues) copies.push_back(rotate(m, r.centre));
  for (Residue& r : residues) r.outer.clear();
  const size_t n = residues.size();
  for (const Vec& p : lattice) {
    size_t best = 0;
    double best_dot = -2.0;
    for (size_t c = 0; c < copies.size(); ++c) {
      const double v = dot(copies[c], p);
      if (v > best_dot) best_dot = v, best = c;
    }
    residues[best % n].outer.push_back(rotate_back(ops[best / n], p));
  }
}

void relax(std::vector<Residue>& residues) {
  for (Residue& r : residues) {
    if (r.outer.empty()) continue;
    Vec sum = {0, 0, 0};
    for (const Vec& p : r.outer) sum = add(sum, p);
    r.centre = unit(sum);
  }
}

std::vector<Residue> build_residues(const std::vector<ico::Mat>& ops,
                                    Random& rng) {
  const std::vector<Vec> lattice = surface_lattice();
  std::vector<Residue> residues;
  std::vector<bool> taken(lattice.size(), false);
  while (static_cast<int>(residues.size()) < RESIDUES) {
    const int k = rng.below(static_cast<int>(lattice.size()));
    if (taken[k]) continue;
    taken[k] = true;
    Residue r;
    r.centre = lattice[k];
    residues.push_back(r);
  }
  for (int round = 0; round < RELAXATIONS; ++round) {
    assign(lattice, ops, residues);
    relax(residues);
  }
  assign(lattice, ops, residues);
  residues.erase(std::remove_if(residues.begin(), residues.end(),
                                [](const Residue& r) { return r.outer.empty(); }),
                 residues.end());

  // Sequence order: bands across the unit, run alternately back and forth,
  // so that neighbours on the surface are mostly neighbours in sequence.
  const Vec along = unit({1, PHI - 1, -PHI});            // edge direction
  const Vec across = unit(cross(unit({1, 1, 1}), along));  // in the face
  auto band = [&](const Residue& r) {
    return static_cast<int>(std::floor(dot(r.centre, across) / 0.09));
  };
  std::sort(residues.begin(), residues.end(),
            [&](const Residue& p, const Residue& q) {
              const int bp = band(p), bq = band(q);
              if (bp != bq) return bp < bq;
              const double sp = dot(p.centre, along), sq = dot(q.centre, along);
              return (bp % 2 == 0) ? sp < sq : sp > sq;
            });

  const std::vector<ResidueType>& types = residue_types();
  int number = FIRST_RESIDUE;
  for (Residue& r : residues) {
    r.height = outer_surface(r.centre) + rng.uniform(-0.7, 0.7);
    // A type with room for the surface atoms: side chain first, then the
    // backbone when a large patch needs more atoms than any side chain has.
    const int n = static_cast<int>(r.outer.size());
    std::vector<int> fits;
    for (size_t t = 0; t < types.size(); ++t) {
      const int side = static_cast<int>(types[t].side.size());
      if (side >= n - 2 && side <= n + 2) fits.push_back(static_cast<int>(t));
    }
    r.type = fits.empty() ? static_cast<int>(types.size()) - 1
                          : fits[rng.below(static_cast<int>(fits.size()))];
    r.number = number;
    // Buried stretches of the chain between surface residues.
    number += 1 + (rng.below(5) == 0 ? 2 + rng.below(8) : 0);
  }
  return residues;
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool refuse_existing(const std::string& path, bool force) {
  if (force || !exists(path)) return false;
  std::fprintf(stderr, "make_example: %s exists (use -f to replace it)\n",
               path.c_str());
  return true;
}

File open_out(const std::string& path, bool force) {
  if (refuse_existing(path, force)) return nullptr;
  File f(std::fopen(path.c_str(), "w"));
  if (!f) std::perror(path.c_str());
  return f;
}

// Makes the directory dir and the ones it is in, as far as they are
// missing, and checks that files can be made in it; else says why, on a line
// of its own.
bool make_directory(const std::string& dir) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    if (dir[at - 1] == '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "make_example: cannot make %s: %s\n", part.c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  struct stat st;
  int cause = 0;
  if (stat(dir.c_str(), &st) != 0) {
    cause = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    cause = ENOTDIR;
  } else if (access(dir.c_str(), W_OK | X_OK) != 0) {
    cause = errno;
  }
  if (cause != 0) {
    std::fprintf(stderr, "make_example: cannot write into %s: %s\n", dir.c_str(),
                 std::strerror(cause));
    return false;
  }
  return true;
}

bool finish(File f, const std::string& path) {
  bool ok = !std::ferror(f.get());
  if (std::fclose(f.release()) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "make_example: cannot write %s\n", path.c_str());
  return ok;
}

bool write_map(const std::string& path, bool force) {
  if (refuse_existing(path, force)) return false;
  // Samples x fastest, then y, then the section; the map library places
  // the origin at -N/2 on each axis.
  std::vector<float> data(static_cast<size_t>(N) * N * N);
  size_t at = 0;
  for (int k = 0; k < N; ++k)
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i) {
        const Vec p = {(i + START) * VOXEL, (j + START) * VOXEL,
                       (k + START) * VOXEL};
        data[at++] = static_cast<float>(density(p));
      }
  std::string name = path;
  char fmt = 'X';
  int nx = N, ny = N, nz = N, quiet = 0;
  float pixel = static_cast<float>(VOXEL);
  if (write_map_(&name[0], &fmt, &ny, &nx, &nz, data.data(), &quiet,
                 &pixel) != 0) {
    std::fprintf(stderr, "make_example: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Two unit vectors across the surface at the unit direction c.
void tangents(const Vec& c, Vec* t1, Vec* t2) {
  const Vec helper = std::fabs(c.z) < 0.9 ? Vec{0, 0, 1} : Vec{1, 0, 0};
  *t1 = unit(cross(c, helper));
  *t2 = cross(c, *t1);
}

// Each residue: its surface atoms on its patch (the outermost names of its
// side chain, then backbone atoms when the patch needs more), the rest of
// the side chain stacked beneath the patch's middle, the backbone below.
bool write_pdb(const std::string& path, bool force,
               const std::vector<Residue>& residues, Random& rng) {
  File f = open_out(path, force);
  if (!f) return false;
  std::fprintf(f.get(),
               "REMARK   synthetic capsid protein, one asymmetric unit\n");
  const std::vector<ResidueType>& types = residue_types();
  int serial = 1;
  for (const Residue& r : residues) {
    const ResidueType& type = types[r.type];
    const int side = static_cast<int>(type.side.size());
    const int n = static_cast<int>(r.outer.size());
    struct Atom {
      const char* name;
      Vec p;
    };
    std::vector<Atom> atoms;
    // Names from the tip of the side chain inwards, then the backbone.
    std::vector<const char*> names(type.side.rbegin(), type.side.rend());
    for (int b = 3; b >= 0; --b) names.push_back(BACKBONE[b]);
    std::vector<bool> surface(names.size(), false);
    for (int k = 0; k < n && k < static_cast<int>(names.size()); ++k) {
      surface[k] = true;
      atoms.push_back(
          {names[k], times(r.outer[k], r.height + rng.uniform(-0.3, 0.3))});
    }
    Vec t1, t2;
    tangents(r.centre, &t1, &t2);
    double depth = r.height - 1.5;
    for (int k = 0; k < side; ++k) {  // side chain below the surface atoms
      if (surface[k]) continue;
      const double off = 0.6 * ((k % 2) ? 1 : -1);
      atoms.push_back({names[k], add(times(r.centre, depth), times(t1, off))});
      depth -= 1.3;
    }
    const Vec spots[4] = {{-1.2, 0, 0}, {0, 0.3, 0}, {1.3, 0, 0}, {1.6, 1.0, 0}};
    for (int b = 0; b < 4; ++b) {
      const int k = side + 3 - b;  // index of BACKBONE[b] in names
      if (surface[k]) continue;
      const Vec p = add(times(r.centre, BACKBONE_R - (b == 3 ? 1.0 : 0.0)),
                        add(times(t1, spots[b].x), times(t2, spots[b].y)));
      atoms.push_back({BACKBONE[b], p});
    }
    // PDB order: backbone first, then the side chain from CB outwards.
    std::vector<Atom> ordered;
    for (const char* want : BACKBONE)
      for (const Atom& a : atoms)
        if (std::strcmp(a.name, want) == 0) ordered.push_back(a);
    for (const char* want : type.side)
      for (const Atom& a : atoms)
        if (std::strcmp(a.name, want) == 0) ordered.push_back(a);
    for (const Atom& a : ordered)
      std::fprintf(f.get(),
                   "ATOM  %5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f\n",
                   serial++, a.name, type.name, 'A', r.number, a.p.x, a.p.y,
                   a.p.z, 1.0, 20.0);
  }
  std::fprintf(f.get(), "END\n");
  return finish(std::move(f), path);
}

bool write_def(const std::string& path, bool force,
               const std::vector<ico::Mat>& ops) {
  File f = open_out(path, force);
  if (!f) return false;
  FILE* out = f.get();
  std::fprintf(out,
               "{* Icosahedral NCS operators, standard orientation: 2-fold "
               "axes on X, Y and Z *}\n\n"
               "{+ choice: true false +}\n{===>} skew_use=false;\n\n");
  for (size_t k = 0; k < ops.size(); ++k) {
    const ico::Mat& m = ops[k];
    const int n = static_cast<int>(k) + 1;
    std::fprintf(out, "{===>} ncs_op_%d=true;\n\n", n);
    std::fprintf(out, "{===>} ncs_matrix_%d=( %15.12f %15.12f %15.12f )\n", n,
                 m[0], m[1], m[2]);
    std::fprintf(out, "                     ( %15.12f %15.12f %15.12f )\n", m[3],
                 m[4], m[5]);
    std::fprintf(out, "                     ( %15.12f %15.12f %15.12f );\n\n",
                 m[6], m[7], m[8]);
    std::fprintf(out, "{===>} ncs_vector_%d=( 0.0 0.0 0.0 );\n\n", n);
  }
  std::fprintf(out, "{+ choice: true false invert +}\n{===>} map_use=false;\n");
  return finish(std::move(f), path);
}

// What the run prints on standard output is all it says of a success: when
// that cannot be written, it says why on standard error and is no success.
bool print_out(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 &&
      !std::ferror(stdout))
    return true;
  std::fprintf(stderr, "make_example: standard output could not be written: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  static const char kUsage[] = "usage: make_example [-f] DIR\n";
  bool force = false;
  bool refused = false;
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      return print_out(kUsage) ? 0 : 1;
    }
    if (std::strcmp(argv[i], "-f") == 0)
      force = true;
    else if (argv[i][0] == '-' || dir)  // an unknown option, or a second DIR
      refused = true;
    else
      dir = argv[i];
  }
  if (refused || !dir || !*dir) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!make_directory(dir)) return 1;
  const std::vector<ico::Mat> ops = ico::operators();
  if (ops.size() != 60) {
    std::fprintf(stderr, "make_example: icosahedral group has %zu elements\n",
                 ops.size());
    return 1;
  }
  Random rng;
  const std::vector<Residue> residues = build_residues(ops, rng);
  const std::string base = dir;
  if (!write_map(base + "/ico.xplor", force)) return 1;
  if (!write_pdb(base + "/ico.pdb", force, residues, rng)) return 1;
  if (!write_def(base + "/ico.def", force, ops)) return 1;
  return print_out("wrote " + base + "/ico.xplor, " + base + "/ico.pdb, " + base +
                   "/ico.def\n")
             ? 0
             : 1;
}
