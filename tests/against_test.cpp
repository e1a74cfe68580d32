// Distances from the roadmap to the against model.
#include <cmath>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "model_fixture.h"
#include "report_fixture.h"
#include "testsupport.h"
#include "vorna.h"

namespace {

using modelfix::Grid;

atom_record atom_at(int polar, double theta, double phi, double R, double a) {
  atom_record at{};
  modelfix::along(polar, theta, phi, R, &at.x, &at.y, &at.z);
  at.radius = a;
  at.min_dist = UNSET_MAX;
  return at;
}

atom_record atom_xyz(double x, double y, double z, double a = 1.7) {
  atom_record at{};
  at.x = x;
  at.y = y;
  at.z = z;
  at.radius = a;
  at.min_dist = UNSET_MAX;
  return at;
}

transform_matrix op(int use, std::initializer_list<double> t) {
  transform_matrix m{};
  m.use = use;
  m.rotation[0] = m.rotation[4] = m.rotation[8] = 1.0;
  std::copy(t.begin(), t.end(), m.translation);
  return m;
}

using Against = reportfix::Quiet;
using AgainstDeathTest = Against;

// ---------------------------------------------------------------------------
// Methods 10 and 11: nearest against atom of each model atom.

struct Lcg {
  uint64_t s;
  double next() {  // in [0, 1)
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

std::vector<atom_record> cloud(Lcg& rng, int n, const char* shape) {
  std::vector<atom_record> out;
  const double pi = acos(-1.0);
  for (int k = 0; k < n; ++k) {
    double u = rng.next(), v = rng.next(), w = rng.next();
    std::string s = shape;
    if (s == "shell") {  // a capsid: radius 120 to 150
      double r = 120 + 30 * w, t = acos(2 * u - 1), f = 2 * pi * v;
      out.push_back(atom_xyz(r * sin(t) * cos(f), r * sin(t) * sin(f), r * cos(t)));
    } else if (s == "plane") {  // flat in z
      out.push_back(atom_xyz(200 * u - 100, 200 * v - 100, 0.0));
    } else if (s == "line") {
      out.push_back(atom_xyz(1000 * u, 0.0, 0.0));
    } else if (s == "point") {
      out.push_back(atom_xyz(3.0, -4.0, 5.0));
    } else if (s == "far") {  // far outside any other cloud
      out.push_back(atom_xyz(5000 + u, -7000 + v, 1e6 * w));
    } else {  // a box with a few wide outliers
      double scale = (k % 97 == 0) ? 1e4 : 50.0;
      out.push_back(atom_xyz(scale * (u - 0.5), scale * (v - 0.5), scale * (w - 0.5)));
    }
  }
  return out;
}

TEST_F(Against, AtomDistancesEqualAllPairs) {
  struct Case {
    const char* model;
    int n;
    const char* against;
    int m;
  } cases[] = {
      {"shell", 600, "shell", 900}, {"box", 500, "shell", 700},
      {"shell", 300, "plane", 800}, {"box", 400, "line", 500},
      {"box", 300, "point", 200},   {"far", 100, "box", 900},
      {"box", 200, "far", 300},     {"box", 3, "box", 5},
  };
  Lcg rng{42};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " vs " + c.against);
    std::vector<atom_record> model = cloud(rng, c.n, c.model);
    std::vector<atom_record> against = cloud(rng, c.m, c.against);
    cal_agst_atom_dist(model.data(), c.n, against.data(), c.m);
    for (int i = 0; i < c.n; ++i) {
      double best = UNSET_MAX;
      for (int j = 0; j < c.m; ++j) {
        double dx = model[i].x - against[j].x, dy = model[i].y - against[j].y,
               dz = model[i].z - against[j].z;
        double d = sqrt(dx * dx + dy * dy + dz * dz);
        if (d < best) best = d;
      }
      ASSERT_EQ(model[i].min_dist, best) << i;
    }
  }
}

TEST_F(Against, AtomDistancesWithoutAgainstAtomsStayUnset) {
  std::vector<atom_record> model = {atom_xyz(1, 2, 3), atom_xyz(4, 5, 6)};
  cal_agst_atom_dist(model.data(), 2, nullptr, 0);
  EXPECT_EQ(model[0].min_dist, UNSET_MAX);
  EXPECT_EQ(model[1].min_dist, UNSET_MAX);
}

// ---------------------------------------------------------------------------
// Methods 6 and 7: radial gap between the surfaces along each ray.

Grid roadmap(int r_mod, int method = 6) {
  plot_params p = default_params();
  p.r_mod = r_mod;
  p.color_method = method;
  Grid grid(p);
  atom_record model = atom_at(1, 50.0, 50.0, 100.0, 2.0);
  grid.p.pdb_atom_n = 1;
  EXPECT_EQ(peligraph(grid.g.data(), &model, nullptr, &grid.limits, grid.p), 1);
  return grid;
}

TEST_F(Against, SurfaceGapKeepsSmallerOrLargerSignedGap) {
  // Roadmap surface along the ray: 102 outer (r_mod 1), 98 inner (r_mod 2).
  // Against atom at 105: roots 107 and 103; at 97: roots 99 and 95. Only a
  // taken gap widens the range.
  struct Case {
    int r_mod, method;
    double expected, lo, hi;
  } cases[] = {
      {1, 6, -3.0, -3.0, 1.0},  // gaps 1 and -3: the smaller
      {1, 7, -3.0, -3.0, 1.0},
      {2, 6, 5.0, 5.0, 5.0},    // gaps 5 and 1: the larger
  };
  for (const Case& c : cases) {
    Grid grid = roadmap(c.r_mod, c.method);
    std::vector<atom_record> against = {atom_at(1, 50.0, 50.0, 105.0, 2.0),
                                        atom_at(1, 50.0, 50.0, 97.0, 2.0)};
    grid.p.against_atom_n = 2;
    init_limits(&grid.limits);
    EXPECT_EQ(cal_agst_surf_dist(grid.g.data(), against.data(), nullptr,
                                 &grid.limits, grid.p),
              2);
    EXPECT_NEAR(grid.at(50, 50).value, c.expected, 1e-9) << c.r_mod;
    EXPECT_LE(grid.limits.density_min, c.lo + 1e-9);
    EXPECT_GE(grid.limits.density_max, c.hi - 1e-9);
    EXPECT_EQ(grid.limits.density_absmax,
              std::max(std::fabs(grid.limits.density_min),
                       std::fabs(grid.limits.density_max)));
    // A ray no model atom holds keeps its initial sentinel.
    EXPECT_EQ(grid.at(0, 0).value, c.r_mod == 1 ? UNSET_MAX : UNSET_MIN);
  }
}

TEST_F(Against, SurfaceGapTieTakesTheSmallerRoot) {
  plot_params p = default_params();
  p.endPhi = 0.0;
  Grid grid(p);
  grid.at(0, 90).atom_index = 0;  // theta 90, phi 0: along +y
  grid.at(0, 90).radius = 100.0;
  grid.at(0, 90).value = UNSET_MAX;
  // Roots 103 and 97 around a surface at 100: gaps +3 and -3.
  EXPECT_EQ(polar_dis_assign(0.0, 100.0, 0.0, 3.0, grid.g.data(), &grid.limits, grid.p), 1);
  EXPECT_NEAR(grid.at(0, 90).value, -3.0, 1e-9);
  EXPECT_EQ(grid.at(0, 89).value, 0.0);  // unheld: untouched
}

TEST_F(AgainstDeathTest, SurfaceGapNeedsAnInnerOrOuterSurface) {
  for (int method : {6, 7}) {
    plot_params p = default_params();
    p.r_mod = 3;
    p.color_method = method;
    Grid grid(p);
    grid.at(3, 3).value = 42.0;
    atom_record against = atom_at(1, 3.0, 3.0, 50.0, 2.0);
    grid.p.against_atom_n = 1;
    EXPECT_EXIT(
        {
          dup2(2, 1);
          cal_agst_surf_dist(grid.g.data(), &against, nullptr, &grid.limits,
                             grid.p);
        },
        ::testing::ExitedWithCode(5),
        "Cannot assign the default distance value because color method and "
        "r_mode direction\nerror code 5\n");
  }
}

TEST_F(Against, SurfaceGapPlacesSwitchedOffCopiesUnmoved) {
  Grid grid = roadmap(1);
  grid.p.use_matrix = 1;
  grid.p.skew_n = 0;
  grid.p.ncs_n = 2;
  std::vector<transform_matrix> m(grid.p.matrix_max);
  m[0] = op(1, {0.0, 0.0, 500.0});  // moves the atom far off this ray
  m[1] = op(0, {0.0, 0.0, 500.0});  // switched off: placed where it is
  atom_record against = atom_at(1, 50.0, 50.0, 105.0, 2.0);
  grid.p.against_atom_n = 1;
  init_limits(&grid.limits);
  EXPECT_EQ(cal_agst_surf_dist(grid.g.data(), &against, m.data(), &grid.limits,
                               grid.p),
            2);
  EXPECT_NEAR(grid.at(50, 50).value, 1.0, 1e-9);
}

// ---------------------------------------------------------------------------
// Methods 8 and 9: surface point to the nearest against atom of its copy.

Grid held_point(int method = 8) {
  plot_params p = default_params();
  p.color_method = method;
  p.endPhi = 1.0;
  p.endTheta = 1.0;
  Grid grid(p);
  grid.at(0, 0).atom_index = 0;  // theta 0 in system 1: along +x
  grid.at(0, 0).radius = 5.0;
  return grid;
}

TEST_F(Against, SurfaceToAtomBoundsAreStrict) {
  struct Case {
    double d_min, d_max;
    std::vector<double> xs;  // against atoms at (x, 0, 0); S = (5, 0, 0)
    double expected;
  } cases[] = {
      {UNSET_MIN, 10.0, {15.0}, UNSET_MAX},     // exactly d_max: ignored
      {UNSET_MIN, 10.0, {15.0, 14.5}, 9.5},
      {9.5, UNSET_MAX, {14.5}, UNSET_MAX},      // exactly d_min: ignored
      {9.5, UNSET_MAX, {14.5, 15.0, 16.0}, 10.0},
      {UNSET_MIN, UNSET_MAX, {8.0, 2.0, 7.0}, 2.0},
  };
  for (const Case& c : cases) {
    for (int method : {8, 9}) {
      Grid grid = held_point(method);
      grid.p.d_min = c.d_min;
      grid.p.d_max = c.d_max;
      std::vector<atom_record> against;
      for (double x : c.xs) against.push_back(atom_xyz(x, 0, 0));
      grid.p.against_atom_n = static_cast<int>(against.size());
      int n = cal_agst_surf_dist(grid.g.data(), against.data(), nullptr,
                                 &grid.limits, grid.p);
      EXPECT_EQ(grid.at(0, 0).value, c.expected);
      EXPECT_EQ(n, c.expected == UNSET_MAX ? 0 : 1);
      // Empty points keep the sentinel, however close an atom is.
      EXPECT_EQ(grid.at(0, 1).value, UNSET_MAX);
      EXPECT_EQ(grid.at(1, 1).value, UNSET_MAX);
    }
  }
}

TEST_F(Against, SurfaceToAtomMovesOnlyByOperatorsInUse) {
  Grid grid = held_point();
  grid.p.use_matrix = 1;
  grid.p.skew_n = 1;
  grid.p.ncs_n = 2;
  std::vector<transform_matrix> m(grid.p.matrix_max);
  m[0] = op(1, {0.0, 2.0, 0.0});   // skew
  m[1] = op(1, {1.0, 0.0, 0.0});   // operator 1
  m[2] = op(0, {100.0, 0.0, 0.0}); // operator 2, switched off
  // Both points lie at theta 0, where every phi gives S = (5, 0, 0).
  grid.at(1, 0).atom_index = 0;
  grid.at(1, 0).radius = 5.0;
  grid.at(0, 0).symm = 1;
  grid.at(1, 0).symm = 2;
  atom_record against = atom_xyz(8.0, 0.0, 0.0, 1.55);
  grid.p.against_atom_n = 1;
  init_limits(&grid.limits);
  EXPECT_EQ(cal_agst_surf_dist(grid.g.data(), &against, m.data(), &grid.limits,
                               grid.p),
            2);
  // Copy 1: (8,0,0) + (1,0,0) + (0,2,0) = (9,2,0), from S = (5,0,0).
  EXPECT_DOUBLE_EQ(grid.at(0, 0).value, sqrt(16.0 + 4.0));
  // Copy 2: unmoved.
  EXPECT_DOUBLE_EQ(grid.at(1, 0).value, 3.0);
  // The ranges hold the stored coordinates, the radius and the moved |A|.
  EXPECT_EQ(grid.limits.X_min, 8.0);
  EXPECT_EQ(grid.limits.X_max, 8.0);
  EXPECT_EQ(grid.limits.radius_max, 1.55);
  EXPECT_DOUBLE_EQ(grid.limits.R_max, sqrt(81.0 + 4.0));
  EXPECT_EQ(grid.limits.R_min, 8.0);
  EXPECT_DOUBLE_EQ(grid.limits.density_min, 3.0);
  EXPECT_DOUBLE_EQ(grid.limits.density_absmax, sqrt(20.0));
}

}  // namespace
