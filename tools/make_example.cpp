// make_example: writes a small synthetic icosahedral virus into a directory:
//   ico.xplor  48^3 X-PLOR density map, 5 Angstrom voxels: a protein shell
//              with 60 symmetric blobs (one per icosahedral operator)
//   ico.pdb    a few residues of one asymmetric unit, sitting on the blob,
//              their outermost atoms on the outer surface of the shell
//   ico.def    the 60 operators in ncs.def form
// Usage: make_example [-f] DIR   (-f replaces files that exist)
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ico_ops.h"

namespace {

constexpr int N = 48;             // samples per axis
constexpr double VOXEL = 5.0;     // Angstrom
constexpr int START = -N / 2;     // first index per axis
constexpr double SHELL_R = 86.0;  // centre of the shell
constexpr double SHELL_W = 5.0;   // its Gaussian width
constexpr double BLOB_R = 92.0;   // radius of the blob centres
constexpr double BLOB_W = 6.0;
constexpr double OUTER_R = 95.0;  // outermost atoms

struct Vec {
  double x, y, z;
};

Vec rotate(const ico::Mat& m, const Vec& p) {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z,
          m[3] * p.x + m[4] * p.y + m[5] * p.z,
          m[6] * p.x + m[7] * p.y + m[8] * p.z};
}

double norm(const Vec& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

Vec scaled(const Vec& p, double r) {
  const double n = norm(p);
  return {p.x * r / n, p.y * r / n, p.z * r / n};
}

// A direction inside one asymmetric unit, away from every symmetry axis.
const Vec BLOB_DIR = {0.82, 0.31, 0.48};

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

File open_out(const std::string& path, bool force) {
  if (!force && exists(path)) {
    std::fprintf(stderr, "make_example: %s exists (use -f to replace it)\n",
                 path.c_str());
    return nullptr;
  }
  File f(std::fopen(path.c_str(), "w"));
  if (!f) std::perror(path.c_str());
  return f;
}

bool finish(File f, const std::string& path) {
  bool ok = !std::ferror(f.get());
  if (std::fclose(f.release()) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "make_example: cannot write %s\n", path.c_str());
  return ok;
}

bool write_map(const std::string& path, bool force,
               const std::vector<ico::Mat>& ops) {
  std::vector<Vec> blobs;
  for (const ico::Mat& m : ops) blobs.push_back(rotate(m, scaled(BLOB_DIR, BLOB_R)));

  File f = open_out(path, force);
  if (!f) return false;
  FILE* out = f.get();
  std::fprintf(out, "\n%8d\n%s\n", 1, "vorna example: icosahedral shell with 60 blobs");
  for (int a = 0; a < 3; ++a) std::fprintf(out, "%8d%8d%8d", N, START, START + N - 1);
  std::fprintf(out, "\n");
  for (int a = 0; a < 3; ++a) std::fprintf(out, "%12.5E", N * VOXEL);
  std::fprintf(out, "%12.5E%12.5E%12.5E\nZYX\n", 90.0, 90.0, 90.0);
  for (int k = 0; k < N; ++k) {
    std::fprintf(out, "%8d\n", k);
    int on_line = 0;
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i) {
        const Vec p = {(i + START) * VOXEL, (j + START) * VOXEL,
                       (k + START) * VOXEL};
        const double dr = (norm(p) - SHELL_R) / SHELL_W;
        double rho = std::exp(-0.5 * dr * dr);
        for (const Vec& b : blobs) {
          const Vec d = {p.x - b.x, p.y - b.y, p.z - b.z};
          const double s = (d.x * d.x + d.y * d.y + d.z * d.z) / (BLOB_W * BLOB_W);
          if (s < 40) rho += 2.0 * std::exp(-0.5 * s);
        }
        // Tails below any printable density are written as zero, which also
        // keeps every field at twelve characters.
        if (rho < 1e-30) rho = 0.0;
        std::fprintf(out, "%12.5E", rho);
        if (++on_line == 6) {
          std::fprintf(out, "\n");
          on_line = 0;
        }
      }
    if (on_line) std::fprintf(out, "\n");
  }
  return finish(std::move(f), path);
}

// Four residues across the blob, each a backbone (N, CA, C, O) on the shell
// and a side chain reaching out to the outer surface.
bool write_pdb(const std::string& path, bool force) {
  File f = open_out(path, force);
  if (!f) return false;
  const Vec c = scaled(BLOB_DIR, 1.0);
  // Two tangent directions at the blob.
  Vec t1 = {-c.y, c.x, 0.0};
  t1 = scaled(t1, 1.0);
  const Vec t2 = {c.y * t1.z - c.z * t1.y, c.z * t1.x - c.x * t1.z,
                  c.x * t1.y - c.y * t1.x};
  auto at = [&](double r, double a, double b) {
    return Vec{c.x * r + t1.x * a + t2.x * b, c.y * r + t1.y * a + t2.y * b,
               c.z * r + t1.z * a + t2.z * b};
  };
  struct Atom {
    const char* name;
    double r, a, b;
  };
  const char* residues[4] = {"LYS", "SER", "ALA", "ASP"};
  const char* tips[4] = {" NZ ", " OG ", " CG ", " OD1"};
  int serial = 1;
  for (int n = 0; n < 4; ++n) {
    const double a0 = -9.0 + 6.0 * n;  // along the strand
    const double b0 = (n % 2 ? 2.0 : -2.0);
    // The side chain's outer atom lies exactly on the outer surface.
    const double tip = std::sqrt(OUTER_R * OUTER_R - (a0 + 0.5) * (a0 + 0.5) -
                                 (b0 * 2) * (b0 * 2));
    const Atom atoms[] = {{" N  ", 88.0, a0 - 1.2, b0},
                          {" CA ", 88.5, a0, b0},
                          {" C  ", 88.0, a0 + 1.3, b0},
                          {" O  ", 87.0, a0 + 1.6, b0 + 1.0},
                          {" CB ", 90.5, a0 + 0.3, b0 * 1.5},
                          {tips[n], tip, a0 + 0.5, b0 * 2}};
    for (const Atom& atom : atoms) {
      const Vec p = at(atom.r, atom.a, atom.b);
      std::fprintf(f.get(),
                   "ATOM  %5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f\n",
                   serial++, atom.name, residues[n], 'A', n + 1, p.x, p.y, p.z,
                   1.0, 20.0);
    }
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

}  // namespace

int main(int argc, char** argv) {
  bool force = false;
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-f") == 0)
      force = true;
    else if (!dir)
      dir = argv[i];
    else
      dir = nullptr, i = argc;
  }
  if (!dir || !*dir) {
    std::fprintf(stderr, "usage: make_example [-f] DIR\n");
    return 2;
  }
  const std::vector<ico::Mat> ops = ico::operators();
  if (ops.size() != 60) {
    std::fprintf(stderr, "make_example: icosahedral group has %zu elements\n",
                 ops.size());
    return 1;
  }
  const std::string base = dir;
  if (!write_map(base + "/ico.xplor", force, ops)) return 1;
  if (!write_pdb(base + "/ico.pdb", force)) return 1;
  if (!write_def(base + "/ico.def", force, ops)) return 1;
  std::printf("wrote %s/ico.xplor, %s/ico.pdb, %s/ico.def\n", dir, dir, dir);
  return 0;
}
