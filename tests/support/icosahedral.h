// The 60 rotations of the icosahedral group in the standard orientation
// (2-fold axes on X, Y and Z; 5-fold axes along (0, +-1, +-tau) and its
// cyclic permutations), their symmetry axes, and ncs.def text for them.
//
// Header only, namespace vt::ico. Matrices are row-major (R11 R12 R13 R21 ..).
#ifndef VORNA_TESTS_ICOSAHEDRAL_H
#define VORNA_TESTS_ICOSAHEDRAL_H

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vt {
namespace ico {

using Mat = std::array<double, 9>;
using Vec = std::array<double, 3>;

inline double tau() { return (1.0 + std::sqrt(5.0)) / 2.0; }

inline Mat identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

inline Mat mul(const Mat& a, const Mat& b) {
  Mat c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      c[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] +
                     a[i * 3 + 2] * b[6 + j];
  return c;
}

inline Mat transpose(const Mat& a) {
  return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]};
}

inline Vec apply(const Mat& a, const Vec& v) {
  return {a[0] * v[0] + a[1] * v[1] + a[2] * v[2],
          a[3] * v[0] + a[4] * v[1] + a[5] * v[2],
          a[6] * v[0] + a[7] * v[1] + a[8] * v[2]};
}

inline Vec unit(Vec v) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / n, v[1] / n, v[2] / n};
}

// Right-handed turn by angle degrees about the direction axis.
inline Mat axis_angle(Vec axis, double degrees) {
  const Vec l = unit(axis);
  const double a = degrees * std::acos(-1.0) / 180.0;
  const double c = std::cos(a), s = std::sin(a), v = 1.0 - c;
  return {c + v * l[0] * l[0],        v * l[0] * l[1] - s * l[2],
          v * l[0] * l[2] + s * l[1], v * l[0] * l[1] + s * l[2],
          c + v * l[1] * l[1],        v * l[1] * l[2] - s * l[0],
          v * l[0] * l[2] - s * l[1], v * l[1] * l[2] + s * l[0],
          c + v * l[2] * l[2]};
}

// Every element of the group in this orientation is one of 0, +-1/2,
// +-tau/2, +-1/(2 tau) or +-1; snapping keeps products exact.
inline double snap(double v) {
  const double t = tau();
  const double values[] = {0.0, 0.5, 1.0, t / 2.0, 1.0 / (2.0 * t)};
  for (double m : values) {
    if (std::fabs(v - m) < 1e-9) return m;
    if (std::fabs(v + m) < 1e-9) return -m;
  }
  std::fprintf(stderr, "icosahedral: element %.17g is not canonical\n", v);
  std::abort();
}

inline Mat snapped(Mat a) {
  for (double& v : a) v = snap(v);
  return a;
}

// The 60 rotations, identity first, as the closure of a 2-fold about Z, the
// 3-fold (x, y, z) -> (z, x, y) and a 5-fold about (0, 1, tau).
inline std::vector<Mat> rotations() {
  const Mat gens[] = {
      {-1, 0, 0, 0, -1, 0, 0, 0, 1},
      {0, 0, 1, 1, 0, 0, 0, 1, 0},
      snapped(axis_angle({0.0, 1.0, tau()}, 72.0)),
  };
  std::vector<Mat> group = {identity()};
  for (size_t i = 0; i < group.size(); ++i) {
    for (const Mat& g : gens) {
      const Mat p = snapped(mul(group[i], g));
      bool seen = false;
      for (const Mat& q : group) seen = seen || q == p;
      if (!seen) group.push_back(p);
    }
  }
  if (group.size() != 60) std::abort();
  return group;
}

// q R q^T for every R: the same group seen in a frame turned by q.
inline std::vector<Mat> conjugate(const std::vector<Mat>& ops, const Mat& q) {
  std::vector<Mat> out;
  for (const Mat& r : ops) out.push_back(mul(mul(q, r), transpose(q)));
  return out;
}

// A turn about X that carries the 5-fold axis (0, 1, tau) onto Z (X stays a
// 2-fold axis). In polar system 1, Z is theta 90, phi 90: the disc centre.
inline Mat five_fold_to_z() {
  const double n = std::sqrt(1.0 + tau() * tau());
  const double c = tau() / n, s = 1.0 / n;
  return {1, 0, 0, 0, c, -s, 0, s, c};
}

// One end of each axis (unit vectors): 6 five-fold, 10 three-fold and 15
// two-fold axes of the standard orientation.
inline std::vector<Vec> cyclic(const Vec& v) {
  return {v, {v[2], v[0], v[1]}, {v[1], v[2], v[0]}};
}

inline std::vector<Vec> five_fold_axes() {
  std::vector<Vec> out;
  for (double s : {1.0, -1.0})
    for (const Vec& v : cyclic({0.0, 1.0, s * tau()})) out.push_back(unit(v));
  return out;
}

inline std::vector<Vec> three_fold_axes() {
  std::vector<Vec> out;
  for (double a : {1.0, -1.0})
    for (double b : {1.0, -1.0}) out.push_back(unit({1.0, a, b}));
  const double t = tau();
  for (double s : {1.0, -1.0})
    for (const Vec& v : cyclic({0.0, t, s / t})) out.push_back(unit(v));
  return out;
}

inline std::vector<Vec> two_fold_axes() {
  std::vector<Vec> out = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double t = tau();
  for (double a : {1.0, -1.0})
    for (double b : {1.0, -1.0})
      for (const Vec& v : cyclic({1.0, a / t, b * t})) out.push_back(unit(v));
  return out;
}

// ---------------------------------------------------------------------------
// ncs.def text.

// A value rounded to 12 decimals, as an integer count of 1e-12 (values up
// to about 9e6 in magnitude).
inline long long to_e12(double v) { return std::llround(v * 1e12); }

inline std::string e12_text(long long n) {
  char buf[48];
  const unsigned long long a = n < 0 ? 0ULL - static_cast<unsigned long long>(n)
                                     : static_cast<unsigned long long>(n);
  std::snprintf(buf, sizeof buf, "%s%llu.%012llu", n < 0 ? "-" : " ",
                a / 1000000000000ULL, a % 1000000000000ULL);
  return buf;
}

// The nine elements with 12 decimals. The diagonal is rounded so that the
// written trace keeps the 12-decimal value of the exact trace: the angle of a
// half turn comes from acos of a cosine near -1, and a trace off by 1e-12
// would move it by 1e-4 degrees.
inline std::array<long long, 9> rounded(const Mat& r) {
  std::array<long long, 9> n{};
  for (int i = 0; i < 9; ++i) n[i] = to_e12(r[i]);
  const long long want = to_e12(r[0] + r[4] + r[8]);
  long long got = n[0] + n[4] + n[8];
  while (got != want) {
    const long long step = want > got ? 1 : -1;
    int best = 0;
    double best_res = -1.0;
    for (int d : {0, 4, 8}) {
      const double res = (r[d] * 1e12 - static_cast<double>(n[d])) *
                         static_cast<double>(step);
      if (res > best_res) {
        best_res = res;
        best = d;
      }
    }
    n[best] += step;
    got += step;
  }
  return n;
}

inline std::string row_text(long long a, long long b, long long c) {
  return "( " + e12_text(a) + " " + e12_text(b) + " " + e12_text(c) + " )";
}

inline std::string vector_text(const Vec& t) {
  return row_text(to_e12(t[0]), to_e12(t[1]), to_e12(t[2]));
}

// Keyword line with row 1, rows 2 and 3 indented under it, the third ending
// ");", then a blank line.
inline std::string matrix_block(const std::string& key, const Mat& r) {
  const std::array<long long, 9> n = rounded(r);
  const std::string lead = "{===>} " + key + "=";
  const std::string pad(lead.size(), ' ');
  return lead + row_text(n[0], n[1], n[2]) + "\n" + pad +
         row_text(n[3], n[4], n[5]) + "\n" + pad + row_text(n[6], n[7], n[8]) +
         ";\n\n";
}

struct MapBlock {
  std::string use;  // the switch value ("true", "false", "invert", ...)
  Mat matrix = identity();
  Vec vector = {0, 0, 0};
};

struct NcsDefOptions {
  // The skew block comes first and its switch line must be there: without
  // it the reader finds no operators at all.
  bool skew = true;  // write the skew block
  std::string skew_use = "false";
  Mat skew_matrix = identity();
  Vec skew_vector = {0, 0, 0};
  std::vector<Vec> translations;  // per operator; zero when missing
  bool map = false;               // write the input map's block
  MapBlock map_block;
  std::vector<MapBlock> add_maps;  // blocks map0_, map1_, ...
};

inline std::string ncs_def_text(const std::vector<Mat>& ops,
                                const NcsDefOptions& opt = NcsDefOptions()) {
  std::string s;
  if (opt.skew) {
    s += "{* skew matrix *}\n{+ choice: true false +}\n";
    s += "{===>} skew_use=" + opt.skew_use + ";\n\n";
    s += "{* real-space rotation matrix *}\n";
    s += matrix_block("skew_matrix", opt.skew_matrix);
    s += "{===>} skew_vector=" + vector_text(opt.skew_vector) + ";\n\n";
  }
  for (size_t i = 0; i < ops.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const Vec t = i < opt.translations.size() ? opt.translations[i] : Vec{0, 0, 0};
    s += "{* NCS operator " + n + " *}\n{+ choice: true false +}\n";
    s += "{===>} ncs_op_" + n + "=true;\n\n";
    s += "{* real-space rotation matrix *}\n";
    s += matrix_block("ncs_matrix_" + n, ops[i]);
    s += "{* real-space translation vector *}\n";
    s += "{===>} ncs_vector_" + n + "=" + vector_text(t) + ";\n\n";
  }
  if (opt.map) {
    s += "{* matrix of the input map *}\n{+ choice: true false invert +}\n";
    s += "{===>} map_use=" + opt.map_block.use + ";\n\n";
    s += matrix_block("map_matrix", opt.map_block.matrix);
    s += "{===>} map_vector=" + vector_text(opt.map_block.vector) + ";\n\n";
  }
  for (size_t k = 0; k < opt.add_maps.size(); ++k) {
    const std::string m = "map" + std::to_string(k);
    s += "{* matrix of additional map " + std::to_string(k) + " *}\n";
    s += "{===>} " + m + "_use=" + opt.add_maps[k].use + ";\n\n";
    s += matrix_block(m + "_matrix", opt.add_maps[k].matrix);
    s += "{===>} " + m + "_vector=" + vector_text(opt.add_maps[k].vector) +
         ";\n\n";
  }
  return s;
}

inline bool write_ncs_def(const std::string& path, const std::vector<Mat>& ops,
                          const NcsDefOptions& opt = NcsDefOptions()) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << ncs_def_text(ops, opt);
  f.close();
  return static_cast<bool>(f);
}

}  // namespace ico
}  // namespace vt

#endif  // VORNA_TESTS_ICOSAHEDRAL_H
