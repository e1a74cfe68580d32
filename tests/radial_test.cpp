// Radial density projection: trilinear samples, radial modes by averaging
// modes, map and per-plot moves, icosahedral radii, statistics, and the
// optimised projection against a plain transcription of the method.
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "testsupport.h"
#include "vorna.h"

namespace {

using reportfix::VerboseGuard;

// A map over -10 .. 10 Angstrom on each axis (voxel 1) whose density is the
// linear function 5 + x + 2y + 3z, which trilinear sampling reproduces.
struct LinearMap {
  map_settings ms;
  std::vector<double> rho;
  LinearMap() {
    ms = default_params().map;
    for (int a = 0; a < 3; ++a) {
      ms.header.start[a] = -10;
      ms.header.actual[a] = 21;
      ms.header.end[a] = 10;
      ms.header.whole[a] = 21;
    }
    ms.header.voxel_size = 1.0;
    rho.resize(21 * 21 * 21);
    for (int k = 0; k < 21; ++k)
      for (int j = 0; j < 21; ++j)
        for (int i = 0; i < 21; ++i)
          rho[i + 21 * (j + 21 * k)] = 5 + (i - 10) + 2 * (j - 10) + 3 * (k - 10);
  }
};

transform_matrix identity_slot(int use) {
  transform_matrix m{};
  m.use = use;
  m.rotation[0] = m.rotation[4] = m.rotation[8] = 1.0;
  return m;
}

// One-copy averaging at a fixed radius of 50, outside the map, with one
// identity operator: no copy of any ray lands inside.
struct NoInsideCopy {
  LinearMap lm;
  std::vector<transform_matrix> mats;
  NoInsideCopy() : mats(5) {
    lm.ms.Rmod = 2;
    lm.ms.fixR = 50.0;
    lm.ms.average = 2;
    mats[0] = identity_slot(1);
  }
};

transform_matrix half_turn_z(int use) {
  transform_matrix m{};
  m.use = use;
  m.rotation[0] = -1.0;
  m.rotation[4] = -1.0;
  m.rotation[8] = 1.0;
  return m;
}

// Two grid points along +x: 0 holds no atom, 1 holds the copy of an atom
// placed by operator 2 at radius 2.5.
std::vector<grid_point> two_rays() {
  std::vector<grid_point> g(2);
  for (auto& p : g) {
    p = grid_point{};
    p.atom_index = -1;
  }
  g[1].phi = 10.0;
  g[1].atom_index = 0;
  g[1].symm = 2;
  g[1].radius = 2.5;
  return g;
}

// n grid points along +x that hold no atom.
std::vector<grid_point> free_rays(size_t n) {
  std::vector<grid_point> g(n);
  for (auto& pt : g) {
    pt = grid_point{};
    pt.atom_index = -1;
  }
  return g;
}

plot_params params_for(int n_phi, int n_theta, int ncs_n, int matrix_max) {
  plot_params p = default_params();
  p.n_phi = n_phi;
  p.n_theta = n_theta;
  p.ncs_n = ncs_n;
  p.matrix_max = matrix_max;
  p.skew_n = 0;
  return p;
}

data_limits fresh_limits() {
  data_limits l{};
  init_limits(&l);
  return l;
}

}  // namespace

TEST(Trilinear, InsideAndOutsideCases) {
  LinearMap lm;
  map_settings& ms = lm.ms;
  ms.header.start[0] = 0;  // x axis over 0 .. 20
  struct Case {
    double x;
    int inside;
  } cases[] = {{19.5, 1}, {20.0, 0},  {-0.5, 1},   {-1.0, 0},
               {0.0, 1},  {1e300, 0}, {-1e300, 0}, {std::nan(""), 0}};
  for (const Case& c : cases) {
    double out = 99.0;
    EXPECT_EQ(rho_interp(c.x, 0.0, 0.0, lm.rho.data(), &out, ms), c.inside)
        << c.x;
    // Cell 0 extrapolates the linear ramp below the first plane.
    EXPECT_DOUBLE_EQ(out, c.inside ? 5 + (c.x - 10) : 0.0) << c.x;
  }
}

TEST(Trilinear, OutsidePointWarnsAndAddsNothing) {
  LinearMap lm;
  std::vector<grid_point> g = two_rays();
  int nvxl = 0;
  VerboseGuard v(1);
  testing::internal::CaptureStdout();
  get_rho(3.0, 1.0, 0.5, g.data(), 0, &nvxl, lm.rho.data(), lm.ms);
  get_rho(10.0, 0.0, 0.0, g.data(), 0, &nvxl, lm.rho.data(), lm.ms);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(nvxl, 1);
  EXPECT_DOUBLE_EQ(g[0].value, 5 + 3 + 2 + 1.5);
  EXPECT_EQ(out,
            " Warning!!!Point is out of the map boundary!!!\n"
            " The density will be treated as 0.0!!!\n");
}

// Every radial mode by every averaging mode, with operator 1 the identity
// and operator 2 a half turn about z. Along +x at radius r the copies read
// 5 + r and 5 - r. begR 1, endR 4, step 1 gives r = 1, 2, 3.
TEST(RadialMap, ModesByAveragingTable) {
  struct Case {
    int Rmod, average;
    double free_ray, atom_ray;
  } cases[] = {
      {0, 0, 21, 21}, {0, 1, 30, 30}, {0, 2, 21, 9},
      {1, 0, 7, 7},   {1, 1, 5, 5},   {1, 2, 7, 3},
      {2, 0, 7, 7},   {2, 1, 10, 10}, {2, 2, 7, 3},
      {3, 0, 0, 7.5}, {3, 1, 0, 10},  {3, 2, 0, 2.5},
  };
  VerboseGuard v(0);
  for (const Case& c : cases) {
    LinearMap lm;
    lm.ms.Rmod = c.Rmod;
    lm.ms.average = c.average;
    lm.ms.begR = 1.0;
    lm.ms.endR = 4.0;
    lm.ms.delta_R = 1.0;
    lm.ms.fixR = 2.0;
    std::vector<transform_matrix> mats(5);
    mats[0] = identity_slot(1);
    mats[1] = half_turn_z(1);
    std::vector<grid_point> g = two_rays();
    plot_params p = params_for(1, 2, 2, 5);
    data_limits l = fresh_limits();
    radial_map(lm.rho.data(), g.data(), &l, mats.data(), nullptr, lm.ms, p);
    EXPECT_DOUBLE_EQ(g[0].value, c.free_ray) << c.Rmod << "/" << c.average;
    EXPECT_DOUBLE_EQ(g[1].value, c.atom_ray) << c.Rmod << "/" << c.average;
  }
}

TEST(RadialMap, RadiiStopBeforeEndAndEmptyRangeGivesZero) {
  LinearMap lm;
  lm.ms.Rmod = 0;
  lm.ms.begR = 1.0;
  lm.ms.endR = 1.0;
  lm.ms.delta_R = 1.0;
  std::vector<grid_point> g = two_rays();
  plot_params p = params_for(1, 2, 0, 5);
  data_limits l = fresh_limits();
  VerboseGuard v(0);
  radial_map(lm.rho.data(), g.data(), &l, nullptr, nullptr, lm.ms, p);
  EXPECT_EQ(g[0].value, 0.0);
  lm.ms.endR = 3.5;  // r = 1, 2, 3
  radial_map(lm.rho.data(), g.data(), &l, nullptr, nullptr, lm.ms, p);
  EXPECT_DOUBLE_EQ(g[0].value, 6 + 7 + 8);
}

// Operator switches under averaging: use 0 samples the unmoved point, use 2
// the inverse move (a translation by (1, 0, 0) undone: 4 + r).
TEST(RadialMap, AveragingHonoursUse) {
  struct Case {
    int use;
    double value;
  } cases[] = {{0, 7 + 7}, {1, 7 + 8}, {2, 7 + 6}};
  VerboseGuard v(0);
  for (const Case& c : cases) {
    LinearMap lm;
    lm.ms.Rmod = 2;
    lm.ms.fixR = 2.0;
    lm.ms.average = 1;
    std::vector<transform_matrix> mats(5);
    mats[0] = identity_slot(1);
    mats[1] = identity_slot(c.use);
    mats[1].translation[0] = 1.0;
    std::vector<grid_point> g = two_rays();
    plot_params p = params_for(1, 1, 2, 5);
    data_limits l = fresh_limits();
    radial_map(lm.rho.data(), g.data(), &l, mats.data(), nullptr, lm.ms, p);
    EXPECT_DOUBLE_EQ(g[0].value, c.value) << c.use;
  }
}

// A copy placed without an operator (symm 0) samples the unmoved point,
// with or without an operator array.
TEST(RadialMap, AtomWithoutOperatorTakesNoMove) {
  VerboseGuard v(0);
  for (bool with_matrices : {true, false}) {
    LinearMap lm;
    lm.ms.Rmod = 3;
    lm.ms.average = 2;
    std::vector<transform_matrix> mats(5);
    mats[0] = half_turn_z(1);
    mats[1] = half_turn_z(1);
    std::vector<grid_point> g = two_rays();
    g[1].symm = 0;
    plot_params p = params_for(1, 2, with_matrices ? 2 : 0, 5);
    data_limits l = fresh_limits();
    radial_map(lm.rho.data(), g.data(), &l,
               with_matrices ? mats.data() : nullptr, nullptr, lm.ms, p);
    EXPECT_DOUBLE_EQ(g[1].value, 7.5);
  }
}

TEST(RadialMap, OneCopyWithNoInsideCopyWarnsEveryLevel) {
  NoInsideCopy nc;
  LinearMap& lm = nc.lm;
  std::vector<transform_matrix>& mats = nc.mats;
  std::vector<grid_point> g = two_rays();
  plot_params p = params_for(1, 1, 1, 5);
  data_limits l = fresh_limits();
  VerboseGuard v(0);
  testing::internal::CaptureStdout();
  radial_map(lm.rho.data(), g.data(), &l, mats.data(), nullptr, lm.ms, p);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Warning!!!Cannot interpolate density grid 0\n"
            " The density will be treated as 0.0!!!\n");
  EXPECT_EQ(g[0].value, 0.0);
}

// The map's own matrix, forward and inverted, and a per-operator plot that
// moves through its operator and then through the map matrix, translation
// kept. At r = 2 along +x: half turn gives (-2, 0, 0).
TEST(RadialMap, MapMatrixAndPerOperatorPlot) {
  struct Case {
    int ncs_plot, map_use;
    double value;
  } cases[] = {
      {0, 1, 7 + 2},      // (2, 1, 0)
      {0, 2, 7 - 2},      // (2, -1, 0)
      {0, 0, 7},          // switched off
      {2, 1, 3 + 2},      // (-2, 1, 0)
      {2, 2, 3 - 2},      // (-2, -1, 0)
      {1, 1, 7 + 2},      // identity operator, then the map matrix
  };
  VerboseGuard v(0);
  for (const Case& c : cases) {
    LinearMap lm;
    lm.ms.Rmod = 2;
    lm.ms.fixR = 2.0;
    lm.ms.ncs_plot = c.ncs_plot;
    lm.ms.map_matrix_index = 2;
    std::vector<transform_matrix> mats(6);
    mats[0] = identity_slot(1);
    mats[1] = half_turn_z(1);
    mats[2] = identity_slot(c.map_use);
    mats[2].translation[1] = 1.0;
    std::vector<grid_point> g = two_rays();
    plot_params p = params_for(1, 1, 2, 6);
    data_limits l = fresh_limits();
    radial_map(lm.rho.data(), g.data(), &l, mats.data(), nullptr, lm.ms, p);
    EXPECT_DOUBLE_EQ(g[0].value, c.value) << c.ncs_plot << "/" << c.map_use;
  }
}

TEST(RadialMap, StatisticsOverAllPoints) {
  LinearMap lm;
  lm.ms.Rmod = 3;
  std::vector<grid_point> g(4);
  const double radii[4] = {-4, -4, -2, -2};  // values 1, 1, 3, 3
  for (int i = 0; i < 4; ++i) {
    g[i] = grid_point{};
    g[i].atom_index = 0;
    g[i].radius = radii[i];
  }
  plot_params p = params_for(2, 2, 0, 5);
  data_limits l = fresh_limits();
  l.density_absmax = 99.0;
  VerboseGuard v(0);
  radial_map(lm.rho.data(), g.data(), &l, nullptr, nullptr, lm.ms, p);
  EXPECT_DOUBLE_EQ(l.density_min, 1.0);
  EXPECT_DOUBLE_EQ(l.density_max, 3.0);
  EXPECT_DOUBLE_EQ(l.density_avg, 2.0);
  EXPECT_DOUBLE_EQ(l.density_rmsd, 1.0);
  EXPECT_DOUBLE_EQ(l.density_absmax, 3.0);
}

// Three equal values of 0.174 make the difference under the root slightly
// negative in floating point; the deviation is 0, not a NaN.
TEST(RadialMap, DeviationOfEqualValuesIsZero) {
  LinearMap lm;
  std::fill(lm.rho.begin(), lm.rho.end(), 0.174);
  lm.ms.Rmod = 2;
  lm.ms.fixR = 1.0;
  std::vector<grid_point> g = free_rays(3);
  plot_params p = params_for(1, 3, 0, 5);
  data_limits l = fresh_limits();
  VerboseGuard v(0);
  radial_map(lm.rho.data(), g.data(), &l, nullptr, nullptr, lm.ms, p);
  double sum = 0, sumsq = 0;
  for (int i = 0; i < 3; ++i) {
    sum += 0.174;
    sumsq += 0.174 * 0.174;
  }
  ASSERT_LT(sumsq / 3 - (sum / 3) * (sum / 3), 0.0);
  EXPECT_DOUBLE_EQ(l.density_avg, 0.174);
  EXPECT_EQ(l.density_rmsd, 0.0);
}

// -A 2 on a ray held by a copy of an atom at x = 50 (radius 2, so sampled
// at 52) placed by operator 2, a translation by (1, 0, 0): the sample goes
// back through the operator only when the placement moved the atom (use 1);
// a copy placed unmoved is sampled where it is. The map's density is x.
TEST(RadialMap, HeldRayGoesBackOnlyThroughAnOperatorInUse) {
  map_settings ms = default_params().map;
  const int n[3] = {64, 3, 3}, start[3] = {0, -1, -1};
  for (int a = 0; a < 3; ++a) {
    ms.header.actual[a] = ms.header.whole[a] = n[a];
    ms.header.start[a] = start[a];
    ms.header.end[a] = start[a] + n[a] - 1;
  }
  ms.header.voxel_size = 1.0;
  std::vector<double> rho(64 * 3 * 3);
  for (size_t i = 0; i < rho.size(); ++i) rho[i] = static_cast<double>(i % 64);
  ms.Rmod = 3;
  ms.average = 2;
  struct Case {
    int use;
    double value;
  } cases[] = {{0, 52}, {1, 51}, {2, 52}};
  VerboseGuard v(0);
  for (const Case& c : cases) {
    std::vector<transform_matrix> mats(5);
    mats[0] = identity_slot(1);
    mats[1] = identity_slot(c.use);
    mats[1].translation[0] = 1.0;
    std::vector<grid_point> g(1);
    g[0] = grid_point{};
    g[0].atom_index = 0;
    g[0].symm = 2;
    g[0].radius = 52.0;
    plot_params p = params_for(1, 1, 2, 5);
    data_limits l = fresh_limits();
    radial_map(rho.data(), g.data(), &l, mats.data(), nullptr, ms, p);
    EXPECT_DOUBLE_EQ(g[0].value, c.value) << "use " << c.use;
  }
}

// A ray's radial walk is bounded at 1,000,000 samples: exactly that many
// run; one more (or a range no step can cross) ends the run before any ray.
TEST(RadialMap, RadialWalkBound) {
  LinearMap lm;
  lm.ms.Rmod = 1;
  lm.ms.begR = -1000000.0;
  lm.ms.endR = 0.0;
  lm.ms.delta_R = 1.0;  // -1000000 .. -1: all outside but the last ten
  std::vector<grid_point> g = two_rays();
  plot_params p = params_for(1, 1, 0, 5);
  data_limits l = fresh_limits();
  VerboseGuard v(0);
  radial_map(lm.rho.data(), g.data(), &l, nullptr, nullptr, lm.ms, p);
  EXPECT_DOUBLE_EQ(g[0].value, (-5.0 - 4 - 3 - 2 - 1 + 0 + 1 + 2 + 3 + 4) / 10);
  struct Case {
    double beg, end, step;
  } refused[] = {{-1000000.0, 0.5, 1.0},
                 {60.0, 110.0, 1e-12},
                 {0.0, 1e18, 1.0},
                 {60.0, 110.0, 1e-320},
                 {-2147483649.0, 110.0, 1.0},
                 {1.0, 2.0, 0.0},
                 {1.0, 2.0, -1.0},
                 {1e17, 1e17 + 1e6, 1.0}};  // the additions do not advance
  for (const Case& c : refused) {
    lm.ms.begR = c.beg;
    lm.ms.endR = c.end;
    lm.ms.delta_R = c.step;
    EXPECT_EXIT(
        radial_map(lm.rho.data(), g.data(), &l, nullptr, nullptr, lm.ms, p),
        testing::ExitedWithCode(3), "")
        << c.beg << " " << c.end << " " << c.step;
  }
}

// An operator that the matrix kernel cannot invert ends the run where its
// first inverted move is made, whatever the thread count.
TEST(RadialMap, SingularInverseEndsTheRun) {
  LinearMap lm;
  lm.ms.Rmod = 2;
  lm.ms.fixR = 2.0;
  lm.ms.average = 1;
  std::vector<transform_matrix> mats(5);
  mats[0] = identity_slot(1);
  mats[1] = identity_slot(2);
  mats[1].rotation[4] = 0.0;  // a row of zeros
  std::vector<grid_point> g = free_rays(64);
  plot_params p = params_for(8, 8, 2, 5);
  data_limits l = fresh_limits();
  VerboseGuard v(0);
  EXPECT_EXIT(radial_map(lm.rho.data(), g.data(), &l, mats.data(), nullptr,
                         lm.ms, p),
              testing::ExitedWithCode(55), "");
}

TEST(RadialMap, StepThatDoesNotAdvanceEndsTheRun) {
  LinearMap lm;
  lm.ms.Rmod = 1;
  lm.ms.begR = 1.0;
  lm.ms.endR = 2.0;
  lm.ms.delta_R = 0.0;
  std::vector<grid_point> g = two_rays();
  plot_params p = params_for(1, 1, 0, 5);
  data_limits l = fresh_limits();
  VerboseGuard v(0);
  EXPECT_EXIT(radial_map(lm.rho.data(), g.data(), &l, nullptr, nullptr,
                         lm.ms, p),
              testing::ExitedWithCode(3), "");
}

// ---------------------------------------------------------------------------
// The warnings and counts of a pass: per-point warnings listed for the first
// 100 points of a pass at verbose 1 and below and counted in one line at its
// end, every point at verbose 2; the samples outside the map counted at
// every level; the same for any thread count.

namespace {

const std::string kOutsidePair =
    " Warning!!!Point is out of the map boundary!!!\n"
    " The density will be treated as 0.0!!!\n";

std::string no_copy_pair(int g) {
  return " Warning!!!Cannot interpolate density grid " + std::to_string(g) +
         "\n The density will be treated as 0.0!!!\n";
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct Pass {
  std::string out;
  radial_pass_counts counts;
  std::vector<double> values;
};

Pass run_pass(double* map, std::vector<grid_point> g, transform_matrix* mats,
              const map_settings& ms, const plot_params& p, int level,
              int threads) {
  VerboseGuard v(level);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(threads);
  data_limits l = fresh_limits();
  testing::internal::CaptureStdout();
  radial_map(map, g.data(), &l, mats, nullptr, ms, p);
  Pass r;
  r.out = testing::internal::GetCapturedStdout();
  omp_set_num_threads(saved);
  r.counts = last_radial_pass();
  for (const grid_point& pt : g) r.values.push_back(pt.value);
  return r;
}

}  // namespace

// Five rays along +x over r = 5 .. 34: r 5 to 9 inside the map, 25 points
// outside per ray, 125 in all.
TEST(PassLog, OutsidePointsListedForTheFirstHundred) {
  LinearMap lm;
  lm.ms.Rmod = 0;
  lm.ms.begR = 5.0;
  lm.ms.endR = 35.0;
  lm.ms.delta_R = 1.0;
  const plot_params p = params_for(1, 5, 0, 5);
  const std::string summary =
      " Warning!!!25 more points are out of the map boundary (not listed; "
      "-v 2 lists them all); their density is treated as 0.0!!!\n";
  struct Case {
    int level;
    std::string out;
  } cases[] = {{0, ""},
               {1, repeated(kOutsidePair, 100) + summary},
               {2, repeated(kOutsidePair, 125)}};
  for (const Case& c : cases)
    for (int threads : {1, 7}) {
      const Pass r = run_pass(lm.rho.data(), free_rays(5), nullptr, lm.ms, p,
                              c.level, threads);
      EXPECT_TRUE(r.out == c.out)
          << "-v " << c.level << ", " << threads << " threads:\n"
          << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
      EXPECT_EQ(r.counts.samples, 150) << c.level << "/" << threads;
      EXPECT_EQ(r.counts.outside, 125) << c.level << "/" << threads;
      for (double v : r.values) EXPECT_DOUBLE_EQ(v, 10 + 11 + 12 + 13 + 14);
    }
}

// One-copy averaging on 150 rays none of whose copies lands inside: the
// pair of each ray, in ray order, for the first 100 at verbose 0 and 1.
TEST(PassLog, NoCopyPairsListedForTheFirstHundred) {
  NoInsideCopy nc;
  LinearMap& lm = nc.lm;
  std::vector<transform_matrix>& mats = nc.mats;
  const plot_params p = params_for(1, 150, 1, 5);
  std::string first100, all150;
  for (int g = 0; g < 150; ++g)
    (g < 100 ? first100 : all150) += no_copy_pair(g);
  all150 = first100 + all150;
  const std::string summary =
      " Warning!!!Cannot interpolate density at 50 more grid points (not "
      "listed; -v 2 lists them all); their density is treated as 0.0!!!\n";
  struct Case {
    int level;
    std::string out;
  } cases[] = {{0, first100 + summary}, {1, first100 + summary}, {2, all150}};
  for (const Case& c : cases)
    for (int threads : {1, 7}) {
      const Pass r = run_pass(lm.rho.data(), free_rays(150), mats.data(),
                              lm.ms, p, c.level, threads);
      EXPECT_TRUE(r.out == c.out)
          << "-v " << c.level << ", " << threads << " threads:\n"
          << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
      EXPECT_EQ(r.counts.samples, 150);
      EXPECT_EQ(r.counts.outside, 150);
    }
}

// What counts as a sample: every operator copy under -A 1, one per search
// under -A 2 (its copies outside are expected), nothing for a ray without
// a radius.
TEST(PassLog, SampleCountsByAveraging) {
  struct Case {
    int Rmod, average;
    double fixR;
    int64_t samples, outside;
  } cases[] = {
      {2, 0, 2.0, 4, 0},   {2, 0, 50.0, 4, 4},  {2, 1, 2.0, 8, 4},
      {2, 2, 2.0, 4, 0},   {2, 2, 50.0, 4, 4},  {3, 0, 2.0, 0, 0},
  };
  for (const Case& c : cases)
    for (int threads : {1, 7}) {
      LinearMap lm;
      lm.ms.Rmod = c.Rmod;
      lm.ms.average = c.average;
      lm.ms.fixR = c.fixR;
      // Operator 1 carries every point out of the map; operator 2 keeps it.
      std::vector<transform_matrix> mats(5);
      mats[0] = identity_slot(1);
      mats[0].translation[0] = 100.0;
      mats[1] = identity_slot(1);
      const plot_params p = params_for(1, 4, 2, 5);
      const Pass r = run_pass(lm.rho.data(), free_rays(4), mats.data(), lm.ms,
                              p, 0, threads);
      EXPECT_EQ(r.counts.samples, c.samples)
          << c.Rmod << "/" << c.average << "/" << c.fixR << "/" << threads;
      EXPECT_EQ(r.counts.outside, c.outside)
          << c.Rmod << "/" << c.average << "/" << c.fixR << "/" << threads;
    }
}

// The refusal made ahead of the page ends the run exactly where radial_map
// refuses the range.
TEST(PassLog, WalkTooLongMatchesTheRefusal) {
  struct Case {
    int Rmod;
    double beg, end, step;
    bool too_long;
  } cases[] = {{1, 1.0, 2.0, 0.0, true},       {0, -1000000.0, 0.5, 1.0, true},
               {1, 0.0, 1e18, 1.0, true},       {1, 1.0, 4.0, 1.0, false},
               {1, 2.0, 1.0, 0.0, false},       {2, 1.0, 2.0, 0.0, false},
               {3, 0.0, 1e18, 1.0, false}};
  VerboseGuard v(0);
  for (const Case& c : cases) {
    LinearMap lm;
    lm.ms.Rmod = c.Rmod;
    lm.ms.begR = c.beg;
    lm.ms.endR = c.end;
    lm.ms.delta_R = c.step;
    lm.ms.fixR = 1.0;
    SCOPED_TRACE(testing::Message() << c.Rmod << " " << c.beg << " " << c.end << " " << c.step);
    if (c.too_long) {
      EXPECT_EXIT(refuse_long_radial_walk(lm.ms), testing::ExitedWithCode(3), "");
    } else {
      refuse_long_radial_walk(lm.ms);
    }
    std::vector<grid_point> g = two_rays();
    plot_params p = params_for(1, 1, 0, 5);
    data_limits l = fresh_limits();
    if (c.too_long) {
      EXPECT_EXIT(
          radial_map(lm.rho.data(), g.data(), &l, nullptr, nullptr, lm.ms, p),
          testing::ExitedWithCode(3), "");
    } else {
      radial_map(lm.rho.data(), g.data(), &l, nullptr, nullptr, lm.ms, p);
    }
  }
}

// The warning of a pass that mostly missed the map: only above one half.
TEST(OutsideMapWarning, OnlyWhenMoreThanHalfFallOutside) {
  LinearMap lm;
  lm.ms.header.fmt = 'X';
  for (int a = 0; a < 3; ++a) lm.ms.header.start[a] = 0;
  struct Case {
    int64_t samples, outside;
    const char* first_line;  // nullptr: nothing printed
  } cases[] = {
      {0, 0, nullptr},
      {10, 5, nullptr},
      {10, 6, " Warning!!!6 of 10 samples (60.0%) of map m.xplor fall "
              "outside the map!!!\n"},
      {3, 3, " Warning!!!3 of 3 samples (100.0%) of map m.xplor fall "
             "outside the map!!!\n"},
  };
  for (const Case& c : cases) {
    radial_pass_counts counts;
    counts.samples = c.samples;
    counts.outside = c.outside;
    testing::internal::CaptureStdout();
    outside_map_warning("m.xplor", lm.ms, counts);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.first_line == nullptr) {
      EXPECT_EQ(out, "") << c.samples << " " << c.outside;
      continue;
    }
    EXPECT_EQ(out.rfind(c.first_line, 0), 0u) << out;
    EXPECT_NE(out.find("(the map's start is 0 0 0)"), std::string::npos) << out;
    EXPECT_NE(out.find("needs the map block in the matrix file"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("ORIGIN"), std::string::npos) << out;
  }
  // With a map block the rays' centre is where the block moves it; the
  // radii named are those the radial mode samples.
  lm.ms.map_matrix_index = 3;
  radial_pass_counts all_out;
  all_out.samples = all_out.outside = 8;
  const struct {
    int Rmod;
    const char* radii;
  } modes[] = {{0, "the radial range runs beyond the box"},
               {2, "the fixed radius lies beyond the box"},
               {3, "the roadmap's radii lie beyond the box"}};
  for (const auto& m : modes) {
    lm.ms.Rmod = m.Rmod;
    testing::internal::CaptureStdout();
    outside_map_warning("m.xplor", lm.ms, all_out);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" The map block of the matrix file moves the rays' "
                       "centre into the map: either it does not carry the "
                       "particle centre there or " +
                       std::string(m.radii) + ".\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("start is"), std::string::npos) << out;
  }
}

// MRC/CCP4 files written by a peer library in either byte order: ORIGIN
// words that are not zero are named as not read; zeros (-0.0 included)
// are not.
TEST(OutsideMapWarning, NamesOriginWordsThatAreSet) {
  const std::string dir = vt::scratch_dir("radial_origin_words");
  const vt::CommandResult py = vt::run_python(
      dir,
      "import numpy as np, mrcfile\n"
      "cases = [('le_set.mrc', '<f4', (10.0, 0.0, 0.0)),\n"
      "         ('be_set.mrc', '>f4', (0.0, 0.0, -2.5)),\n"
      "         ('le_zero.mrc', '<f4', (0.0, 0.0, 0.0)),\n"
      "         ('le_negzero.mrc', '<f4', (-0.0, 0.0, -0.0)),\n"
      "         ('be_negzero.mrc', '>f4', (0.0, -0.0, 0.0))]\n"
      "for name, dt, origin in cases:\n"
      "    with mrcfile.new(name, overwrite=True) as m:\n"
      "        m.set_data(np.zeros((4, 4, 4), dtype=dt))\n"
      "        m.header.origin = origin\n");
  ASSERT_EQ(py.status, 0) << py.out;
  vt::write_file(dir + "/short.mrc", std::string(200, '\0'));
  struct Case {
    const char* file;
    int set;
  } cases[] = {{"le_set.mrc", 1},     {"be_set.mrc", 1},
               {"le_zero.mrc", 0},    {"le_negzero.mrc", 0},
               {"be_negzero.mrc", 0}, {"short.mrc", -1},
               {"missing.mrc", -1}};
  LinearMap lm;
  lm.ms.header.fmt = 'M';
  radial_pass_counts counts;
  counts.samples = 4;
  counts.outside = 4;
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.file;
    EXPECT_EQ(mrc_origin_words_set(path.c_str()), c.set) << c.file;
    testing::internal::CaptureStdout();
    outside_map_warning(path.c_str(), lm.ms, counts);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = " Warning!!!The ORIGIN words of map " + path +
                             " are not zero; they are not read";
    EXPECT_EQ(out.find(line) != std::string::npos, c.set == 1)
        << c.file << "\n" << out;
  }
  // Only an MRC/CCP4 map has the words.
  lm.ms.header.fmt = 'X';
  testing::internal::CaptureStdout();
  outside_map_warning((dir + "/le_set.mrc").c_str(), lm.ms, counts);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("ORIGIN"),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Icosahedral radius.

namespace {

const double PHI = (1 + std::sqrt(5.0)) / 2;

void to_polar(double x, double y, double z, double* theta, double* phi) {
  const double r = std::sqrt(x * x + y * y + z * z);
  *theta = std::acos(x / r) * 180 / std::acos(-1.0);
  *phi = std::atan2(z, y) * 180 / std::acos(-1.0);
  if (*phi < 0) *phi += 360;
}

// The twenty 3-fold axis ends of an icosahedron with its 2-fold axes on X, Y
// and Z, in polar system 1.
std::vector<axis_def> three_fold_axes() {
  std::vector<axis_def> axes;
  auto add = [&](double x, double y, double z) {
    axis_def a{};
    a.fold = 3;
    a.fold_angle = 120;
    to_polar(x, y, z, &a.theta, &a.phi);
    axes.push_back(a);
  };
  for (int sx : {-1, 1})
    for (int sy : {-1, 1})
      for (int sz : {-1, 1}) add(sx, sy, sz);
  for (int s1 : {-1, 1})
    for (int s2 : {-1, 1}) {
      add(0, s1 * PHI, s2 / PHI);
      add(s2 / PHI, 0, s1 * PHI);
      add(s1 * PHI, s2 / PHI, 0);
    }
  // A 5-fold entry that the scan must pass over.
  axis_def five{};
  five.fold = 5;
  five.fold_angle = 72;
  to_polar(0, 1, PHI, &five.theta, &five.phi);
  axes.insert(axes.begin(), five);
  return axes;
}

}  // namespace

TEST(IcosahedralRadius, AlongFiveThreeAndTwoFoldAxes) {
  std::vector<axis_def> axes = three_fold_axes();
  plot_params p = default_params();
  p.ncs_axis_n = static_cast<int>(axes.size());
  struct Case {
    double x, y, z, radius;
  } cases[] = {{0, 1, PHI, 100.0},
               {1, 1, 1, 79.4654},
               {1, 0, 0, 85.0651},
               {0, -1, PHI, 100.0}};
  VerboseGuard v(0);
  for (const Case& c : cases) {
    double theta, phi;
    to_polar(c.x, c.y, c.z, &theta, &phi);
    EXPECT_NEAR(get_icoR(theta, phi, 100.0, axes.data(), p), c.radius, 1e-4)
        << c.x << " " << c.y << " " << c.z;
  }
}

TEST(IcosahedralRadius, WithoutThreeFoldAxesUsesMinusOneDegree) {
  std::vector<axis_def> axes = three_fold_axes();
  plot_params p = default_params();
  p.ncs_axis_n = 1;  // the 5-fold entry only
  VerboseGuard v(0);
  const double expect = 100.0 * 5.23606797749979 / 6.589112828370655 /
                        std::cos(-1.0 * std::acos(-1.0) / 180);
  EXPECT_EQ(get_icoR(30.0, 40.0, 100.0, axes.data(), p), expect);
}

// A ray whose nearest 3-fold axis lies beyond 90 degrees has no face plane,
// and one just short of 90 degrees has it so far out that its walk would
// take millions of steps: each takes no sample and one warning line, the
// others go on.
TEST(IcosahedralRadius, UnusableRadiusSkipsTheRayWithOneWarning) {
  LinearMap lm;
  lm.ms.Rmod = 1;
  lm.ms.icos_radius = 1;
  lm.ms.begR = 1.0;
  lm.ms.endR = 3.0;
  lm.ms.delta_R = 1.0;
  axis_def axis{};
  axis.fold = 3;
  axis.theta = 0.0;  // along +x
  std::vector<grid_point> g = free_rays(3);
  g[1].theta = 120.0;
  g[2].theta = 89.99999;
  plot_params p = params_for(1, 3, 0, 5);
  p.ncs_axis_n = 1;
  data_limits l = fresh_limits();
  VerboseGuard v(1);
  testing::internal::CaptureStdout();
  radial_map(lm.rho.data(), g.data(), &l, nullptr, &axis, lm.ms, p);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(vt::count_of(out, "Warning"), 2u) << out;
  EXPECT_NE(out.find("No icosahedral radius along grid 1"), std::string::npos)
      << out;
  EXPECT_NE(out.find(" Warning!!!Icosahedral radial range along grid 2 (theta "
                     "89.999990 phi 0.000000) takes too many steps, no "
                     "density taken!!!\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(g[1].value, 0.0);
  EXPECT_EQ(g[2].value, 0.0);
  // Ray 0 sits on the axis: the face plane is at the radius times f, so
  // the radii are f and f + 1 (below 3 f).
  const double f = 5.23606797749979 / 6.589112828370655;
  EXPECT_NEAR(g[0].value, 5 + (f + f + 1) / 2, 1e-12);
}

// ---------------------------------------------------------------------------
// The projection against a plain transcription: every step spelled out with
// the matrix kernel's own moves, per sample. The values must agree bit for
// bit.

namespace {

void ref_get_rho(double x, double y, double z, double* value, int* nvxl,
                 const double* map, const map_settings& ms) {
  const map_header& h = ms.header;
  const double fx = (x - h.start[0] * h.voxel_size) / h.voxel_size;
  const double fy = (y - h.start[1] * h.voxel_size) / h.voxel_size;
  const double fz = (z - h.start[2] * h.voxel_size) / h.voxel_size;
  const int i = static_cast<int>(fx), j = static_cast<int>(fy),
            k = static_cast<int>(fz);
  const int nx = h.actual[0], ny = h.actual[1], nz = h.actual[2];
  if (i < 0 || i > nx - 2 || j < 0 || j > ny - 2 || k < 0 || k > nz - 2)
    return;
  const double u = fx - i, wy = fy - j, wz = fz - k;
  auto c = [&](int a, int b, int d) {
    return map[(i + a) + nx * ((j + b) + ny * (k + d))];
  };
  const double c000 = c(0, 0, 0), c100 = c(1, 0, 0), c010 = c(0, 1, 0),
               c001 = c(0, 0, 1), c110 = c(1, 1, 0), c101 = c(1, 0, 1),
               c011 = c(0, 1, 1), c111 = c(1, 1, 1);
  *value += c000 + (c100 - c000) * u + (c010 - c000) * wy +
            (c001 - c000) * wz + (c110 - c010 - c100 + c000) * u * wy +
            (c101 - c001 - c100 + c000) * u * wz +
            (c011 - c001 - c010 + c000) * wy * wz +
            (c111 - c110 - c101 - c011 + c100 + c010 + c001 - c000) * u * wy *
                wz;
  *nvxl += 1;
}

bool ref_inside(double x, double y, double z, const map_settings& ms) {
  const map_header& h = ms.header;
  const int i = static_cast<int>((x - h.start[0] * h.voxel_size) / h.voxel_size);
  const int j = static_cast<int>((y - h.start[1] * h.voxel_size) / h.voxel_size);
  const int k = static_cast<int>((z - h.start[2] * h.voxel_size) / h.voxel_size);
  return i >= 0 && i <= h.actual[0] - 2 && j >= 0 && j <= h.actual[1] - 2 &&
         k >= 0 && k <= h.actual[2] - 2;
}

void ref_map_move(double* x, double* y, double* z, transform_matrix* mats,
                  const map_settings& ms, const plot_params& p) {
  if (ms.ncs_plot > 0) {
    map_settings op = ms;
    op.map_matrix_index = p.skew_n + ms.ncs_plot - 1;
    apply_map_matrix(x, y, z, mats, p.matrix_max, op);
  }
  apply_map_matrix(x, y, z, mats, p.matrix_max, ms);
}

// The roadmap placement, told from the placing side: copy number c of an
// atom is made by NCS operator c - 1 (operator i lives in slot skew_n + i),
// and that operator moves the atom (forward) only when it is switched on as
// a forward operator, use 1; with any other use the copy stays at the
// atom's own coordinates, and copy 0 is the atom placed without operators.
// The slot that moved the copy, or -1 when it was not moved.
int ref_placing_slot(int copy, const transform_matrix* mats,
                     const plot_params& p) {
  if (copy < 1 || copy > p.ncs_n) return -1;
  const int op = copy - 1;
  const int slot = p.skew_n + op;
  return mats[slot].use == 1 ? slot : -1;
}

void ref_sum(double ux, double uy, double uz, double r, const double* map,
             grid_point* grid, transform_matrix* mats, int g, int* nvxl,
             const map_settings& ms, const plot_params& p) {
  const double x = r * ux, y = r * uy, z = r * uz;
  auto op = [&](int i, double* qx, double* qy, double* qz) {
    const int k = p.skew_n + i;
    if (mats[k].use == 2)
      transformation(qx, qy, qz, mats, k, p.matrix_max, 2);
    else if (mats[k].use == 1)
      transformation(qx, qy, qz, mats, k, p.matrix_max, 0);
  };
  if (ms.average == 0) {
    double qx = x, qy = y, qz = z;
    ref_map_move(&qx, &qy, &qz, mats, ms, p);
    ref_get_rho(qx, qy, qz, &grid[g].value, nvxl, map, ms);
  } else if (ms.average == 1) {
    for (int i = 0; i < p.ncs_n; ++i) {
      double qx = x, qy = y, qz = z;
      op(i, &qx, &qy, &qz);
      ref_map_move(&qx, &qy, &qz, mats, ms, p);
      ref_get_rho(qx, qy, qz, &grid[g].value, nvxl, map, ms);
    }
  } else if (grid[g].atom_index == -1) {
    for (int i = 0; i < p.ncs_n; ++i) {
      double qx = x, qy = y, qz = z;
      op(i, &qx, &qy, &qz);
      ref_map_move(&qx, &qy, &qz, mats, ms, p);
      if (ref_inside(qx, qy, qz, ms)) {
        ref_get_rho(qx, qy, qz, &grid[g].value, nvxl, map, ms);
        return;
      }
    }
  } else {
    // The copy of an atom that holds the ray is sampled where the atom
    // itself lies, so the point goes back through the move that placed the
    // copy, if any: see ref_placing_slot.
    double qx = x, qy = y, qz = z;
    const int slot = ref_placing_slot(grid[g].symm, mats, p);
    if (slot >= 0) transformation(&qx, &qy, &qz, mats, slot, p.matrix_max, 2);
    ref_map_move(&qx, &qy, &qz, mats, ms, p);
    ref_get_rho(qx, qy, qz, &grid[g].value, nvxl, map, ms);
  }
}

void ref_radial_map(const double* map, grid_point* grid,
                    transform_matrix* mats, const axis_def* axes,
                    const map_settings& ms, const plot_params& p) {
  for (int i = 0; i < p.n_phi; ++i)
    for (int j = 0; j < p.n_theta; ++j) {
      const int g = i * p.n_theta + j;
      grid[g].value = 0.0;
      double ux, uy, uz;
      polar2cart(p.polar, grid[g].theta, grid[g].phi, &ux, &uy, &uz);
      int nvxl = 0;
      if (ms.Rmod == 0 || ms.Rmod == 1) {
        double rb = ms.begR, re = ms.endR;
        if (ms.icos_radius == 1) {
          rb = get_icoR(grid[g].theta, grid[g].phi, ms.begR, axes, p);
          re = get_icoR(grid[g].theta, grid[g].phi, ms.endR, axes, p);
        }
        if (rb < re)
          for (double r = rb; r < re; r += ms.delta_R)
            ref_sum(ux, uy, uz, r, map, grid, mats, g, &nvxl, ms, p);
      } else if (ms.Rmod == 2) {
        double r = ms.fixR;
        if (ms.icos_radius == 1)
          r = get_icoR(grid[g].theta, grid[g].phi, ms.fixR, axes, p);
        ref_sum(ux, uy, uz, r, map, grid, mats, g, &nvxl, ms, p);
      } else if (grid[g].atom_index != -1) {
        ref_sum(ux, uy, uz, grid[g].radius, map, grid, mats, g, &nvxl, ms, p);
      } else {
        continue;
      }
      if (nvxl == 0)
        grid[g].value = 0.0;
      else if (ms.Rmod == 1)
        grid[g].value = grid[g].value / nvxl;
    }
}

// A random rotation about a random axis, in row-major order.
void random_rotation(std::mt19937_64& rng, double* R) {
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  double l[3] = {d(rng), d(rng), d(rng)};
  const double n = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
  for (double& v : l) v /= n;
  const double a = d(rng) * 3.0, c = std::cos(a), s = std::sin(a);
  R[0] = c + (1 - c) * l[0] * l[0];
  R[4] = c + (1 - c) * l[1] * l[1];
  R[8] = c + (1 - c) * l[2] * l[2];
  R[1] = (1 - c) * l[0] * l[1] - s * l[2];
  R[3] = (1 - c) * l[0] * l[1] + s * l[2];
  R[2] = (1 - c) * l[0] * l[2] + s * l[1];
  R[6] = (1 - c) * l[0] * l[2] - s * l[1];
  R[5] = (1 - c) * l[1] * l[2] - s * l[0];
  R[7] = (1 - c) * l[1] * l[2] + s * l[0];
}

}  // namespace

TEST(RadialMap, BitIdenticalToPlainTranscription) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  // An irregular map, off-centre start and a voxel size that is not exact.
  map_settings ms = default_params().map;
  const int n[3] = {17, 14, 19};
  const int start[3] = {-9, -6, -10};
  for (int a = 0; a < 3; ++a) {
    ms.header.actual[a] = ms.header.whole[a] = n[a];
    ms.header.start[a] = start[a];
    ms.header.end[a] = start[a] + n[a] - 1;
  }
  ms.header.voxel_size = 1.3;
  std::vector<double> map(static_cast<size_t>(n[0]) * n[1] * n[2]);
  for (double& v : map) v = d(rng) * 10;

  // Six operators (one switched off, one inverted), a map matrix, and
  // matrix_max 10 (slot 9 scratch).
  std::vector<transform_matrix> mats(10);
  for (int k = 0; k < 7; ++k) {
    mats[k] = transform_matrix{};
    random_rotation(rng, mats[k].rotation);
    for (double& t : mats[k].translation) t = d(rng) * 0.7;
    mats[k].use = 1;
  }
  mats[2].use = 0;
  mats[4].use = 2;
  std::vector<axis_def> axes = three_fold_axes();

  plot_params p = default_params();
  p.matrix_max = 10;
  p.ncs_n = 6;
  p.skew_n = 0;
  p.ncs_axis_n = static_cast<int>(axes.size());
  p.delta_angle = 7.0;
  p.n_phi = 27;
  p.n_theta = 27;
  std::vector<grid_point> base(static_cast<size_t>(p.n_phi) * p.n_theta);
  for (int i = 0; i < p.n_phi; ++i)
    for (int j = 0; j < p.n_theta; ++j) {
      grid_point& pt = base[i * p.n_theta + j];
      pt = grid_point{};
      pt.theta = j * 7.0;
      pt.phi = i * 7.0;
      pt.atom_index = (i + j) % 3 == 0 ? -1 : 0;
      pt.symm = (i * 7 + j) % 7;  // 0 .. 6
      pt.radius = 3.0 + (i % 5) * 1.7;
    }

  VerboseGuard v(0);
  int compared = 0;
  // With a skew matrix (slot 0) the operators move up one slot: the copy
  // numbers of -A 2 must still find the operator that placed them.
  for (int skew : {0, 1}) {
    for (int Rmod : {0, 1, 2, 3})
      for (int average : {0, 1, 2})
        for (int variant = 0; variant < 3; ++variant) {
          if (skew == 1 && average != 2) continue;
          p.skew_n = skew;
          p.ncs_n = 6 - skew;
          map_settings m = ms;
          m.Rmod = Rmod;
          m.average = average;
          m.begR = 0.35;
          m.endR = 12.9;
          m.delta_R = 0.77;
          m.fixR = 6.1;
          m.icos_radius = variant == 1;
          m.map_matrix_index = variant == 2 ? 6 : -1;
          // Operator 5: slot 4 (inverted) without the skew, slot 5 with it.
          m.ncs_plot = variant == 2 ? 5 : 0;
          mats[6].use = variant == 2 ? 2 : 1;
          std::vector<grid_point> fast = base, plain = base;
          data_limits l = fresh_limits();
          radial_map(map.data(), fast.data(), &l, mats.data(), axes.data(), m,
                     p);
          ref_radial_map(map.data(), plain.data(), mats.data(), axes.data(), m,
                         p);
          for (size_t g = 0; g < fast.size(); ++g) {
            ASSERT_EQ(std::memcmp(&fast[g].value, &plain[g].value,
                                  sizeof(double)),
                      0)
                << "skew " << skew << " Rmod " << Rmod << " average "
                << average << " variant " << variant << " point " << g
                << ": " << fast[g].value << " vs " << plain[g].value;
            if (plain[g].value != 0.0) ++compared;
          }
        }
  }
  EXPECT_GT(compared, 10000);
}
