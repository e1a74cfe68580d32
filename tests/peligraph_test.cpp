// Roadmap placement on the polar grid and the grid table.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "report_fixture.h"
#include "testsupport.h"
#include "vorna.h"

namespace {

// A grid built as the run builds it, and placement on it.
struct Grid : modelfix::Grid {
  using modelfix::Grid::Grid;
  int assign(double x, double y, double z, double a, int index = 0) {
    return polar_res_assign(x, y, z, a, g.data(), &limits, index, 0, p);
  }
  int held() const {
    int n = 0;
    for (const grid_point& pt : g) n += pt.atom_index != -1;
    return n;
  }
};

using modelfix::along;
using Roadmap = reportfix::Quiet;

TEST_F(Roadmap, QuadraticRootsAndTheirOrder) {
  struct Case {
    double a, b, c;
    int n;
    double r1, r2;
  } cases[] = {
      {1, -2, 1, 1, 1.0, 1.0},               // touching: one root twice
      {1, 0, 1, 0, UNSET_MIN, UNSET_MIN},    // no real root
      {1, 0, -4, 2, 2.0, -2.0},              // larger root first for a > 0
      {2, -6, 4, 2, 2.0, 1.0},
      {-1, 0, 4, 2, -2.0, 2.0},              // a < 0: the order turns
  };
  for (const Case& c : cases) {
    double r1 = 0, r2 = 0;
    EXPECT_EQ(quadratic_equation(c.a, c.b, c.c, &r1, &r2), c.n);
    EXPECT_EQ(r1, c.r1);
    EXPECT_EQ(r2, c.r2);
  }
}

TEST_F(Roadmap, AtomCentredOnARayClaimsIt) {
  struct Case {
    int polar, r_mod;
    double radius;  // expected ray radius
  } cases[] = {
      {1, 1, 101.7}, {2, 1, 101.7}, {1, 2, 98.3},
      {2, 2, 98.3},  {1, 3, 0.0},   {2, 3, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.polar * 10 + c.r_mod);
    plot_params p = default_params();
    p.polar = c.polar;
    p.r_mod = c.r_mod;
    Grid grid(p);
    double x, y, z;
    along(c.polar, 40.0, 30.0, 100.0, &x, &y, &z);
    EXPECT_EQ(grid.assign(x, y, z, 1.7, 7), 1);
    const grid_point& pt = grid.at(30, 40);
    EXPECT_EQ(pt.atom_index, 7);
    EXPECT_EQ(pt.symm, 0);
    EXPECT_NEAR(pt.radius, c.radius, 1e-6);
  }
}

TEST_F(Roadmap, RegionAcceptsHalfAStepBeyondItsAngles) {
  struct Case {
    double theta, phi;
    int result;
  } cases[] = {
      {60.0, 90.4, 1},  // endPhi + 0.4 step
      {60.0, 90.6, 0},  // endPhi + 0.6 step
      {29.6, 45.0, 1},  // begTheta - 0.4 step
      {29.4, 45.0, 0},
      {60.0, 9.6, 1},   // begPhi - 0.4 step
      {60.0, 9.4, 0},
  };
  for (const Case& c : cases) {
    plot_params p = default_params();
    p.begTheta = 30.0;
    p.endTheta = 120.0;
    p.begPhi = 10.0;
    p.endPhi = 90.0;
    Grid grid(p);
    double x, y, z;
    along(1, c.theta, c.phi, 50.0, &x, &y, &z);
    data_limits before = grid.limits;
    EXPECT_EQ(grid.assign(x, y, z, 1.5), c.result) << c.theta << " " << c.phi;
    if (c.result == 0) {
      EXPECT_EQ(grid.held(), 0);
      EXPECT_EQ(std::memcmp(&before, &grid.limits, sizeof before), 0);
    } else {
      EXPECT_GT(grid.held(), 0);
      EXPECT_EQ(grid.limits.R_max, sqrt(x * x + y * y + z * z));
    }
  }
}

TEST_F(Roadmap, CartesianBoxIncludesItsBoundsInEitherOrder) {
  for (bool swapped : {false, true}) {
    plot_params p = default_params();
    p.begX = swapped ? 10.0 : -10.0;
    p.endX = swapped ? -10.0 : 10.0;
    Grid grid(p);
    EXPECT_EQ(grid.assign(10.0, 20.0, 5.0, 1.7), 1);
    EXPECT_EQ(grid.assign(-10.0, 20.0, 5.0, 1.7), 1);
    EXPECT_EQ(grid.assign(10.01, 20.0, 5.0, 1.7), 0);
  }
}

TEST_F(Roadmap, WindowStartsAtZeroAndNeverWraps) {
  plot_params p = default_params();
  p.endPhi = 359.0;
  Grid low(p), high(p);
  double x, y, z;
  along(1, 90.0, 0.5, 10.0, &x, &y, &z);
  ASSERT_EQ(low.assign(x, y, z, 3.0), 1);
  EXPECT_EQ(low.at(0, 90).atom_index, 0);  // window start clamped to row 0
  EXPECT_EQ(low.at(359, 90).atom_index, -1);

  along(1, 90.0, 359.3, 10.0, &x, &y, &z);
  ASSERT_EQ(high.assign(x, y, z, 3.0), 1);
  EXPECT_EQ(high.at(359, 90).atom_index, 0);
  // Rows 0.. are less than two degrees away, but the window does not wrap.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(high.at(i, 90).atom_index, -1) << i;
}

TEST_F(Roadmap, OnlyTheSquareWindowIsSearched) {
  // Away from the poles the window holds every ray that meets the sphere.
  plot_params p = default_params();
  Grid grid(p);
  struct Atom {
    double theta, phi, R, a;
  } atoms[] = {{90, 90, 150, 2.0}, {65.3, 120.7, 140, 3.1}, {110.2, 12.9, 20, 4}};
  for (const Atom& at : atoms) {
    double x, y, z;
    along(1, at.theta, at.phi, at.R, &x, &y, &z);
    ASSERT_EQ(grid.assign(x, y, z, at.a), 1);
    for (int i = 0; i < p.n_phi; ++i)
      for (int j = 0; j < p.n_theta; ++j) {
        grid_point& pt = grid.at(i, j);
        double ux, uy, uz, r1, r2;
        polar2cart(1, pt.theta, pt.phi, &ux, &uy, &uz);
        int hit = quadratic_equation(ux * ux + uy * uy + uz * uz,
                                     -2 * (x * ux + y * uy + z * uz),
                                     x * x + y * y + z * z - at.a * at.a, &r1, &r2);
        EXPECT_EQ(pt.atom_index != -1, hit > 0 && std::max(r1, r2) > 0) << i << " " << j;
        pt.atom_index = -1;
        pt.radius = 0.0;
      }
  }
  // Near the pole of system 1 (theta 0) the sphere spans every phi, but only
  // the rows of the window around the atom's own phi are examined.
  double x, y, z;
  along(1, 2.0, 90.0, 10.0, &x, &y, &z);
  ASSERT_EQ(grid.assign(x, y, z, 1.0), 1);
  EXPECT_EQ(grid.at(90, 1).atom_index, 0);
  double ux, uy, uz, r1, r2;
  polar2cart(1, 1.0, 180.0, &ux, &uy, &uz);
  ASSERT_EQ(quadratic_equation(1.0, -2 * (x * ux + y * uy + z * uz),
                               x * x + y * y + z * z - 1.0, &r1, &r2),
            2);
  EXPECT_EQ(grid.at(180, 1).atom_index, -1);
}

TEST_F(Roadmap, DegenerateWindowsStayInsideTheGrid) {
  // A 3 x 3 grid given directly; the window values below would not fit an
  // int, or are not numbers at all.
  struct Case {
    const char* what;
    double delta, x, y, z, a;
    int held;
  } cases[] = {
    {"tiny step", 1e-300, 0.0, 10.0, 0.0, 1.0, 0},
    {"huge atom", 1.0, 0.0, 10.0, 0.0, 1e300, 9},
    {"not a number", 1.0, std::nan(""), 10.0, 0.0, 1.0, 0},
    {"atom at the origin", 1.0, 0.0, 0.0, 0.0, 1.0, 9},
  };
  for (const Case& c : cases) {
    plot_params p = default_params();
    p.delta_angle = c.delta;
    p.n_phi = 3;
    p.n_theta = 3;
    std::vector<grid_point> g(9);
    for (int k = 0; k < 9; ++k) g[k] = {89.0 + k % 3, k / 3 * 1.0, -1, 0, 0.0, 0.0};
    data_limits limits{};
    init_limits(&limits);
    EXPECT_EQ(polar_res_assign(c.x, c.y, c.z, c.a, g.data(), &limits, 0, 0, p), 1)
        << c.what;
    int held = 0;
    for (const grid_point& pt : g) held += pt.atom_index == 0;
    EXPECT_EQ(held, c.held) << c.what;
  }
}

TEST_F(Roadmap, TiesKeepTheEarlierAtom) {
  for (int r_mod : {1, 2, 3}) {
    plot_params p = default_params();
    p.r_mod = r_mod;
    Grid grid(p);
    double x, y, z;
    along(1, 70.0, 70.0, 60.0, &x, &y, &z);
    ASSERT_EQ(grid.assign(x, y, z, 2.0, 0), 1);
    int held = grid.held();
    ASSERT_GT(held, 0);
    ASSERT_EQ(grid.assign(x, y, z, 2.0, 1), 1);
    for (const grid_point& pt : grid.g) EXPECT_NE(pt.atom_index, 1) << r_mod;
    EXPECT_EQ(grid.held(), held);
  }
}

TEST_F(Roadmap, OuterAndInnerSurfaces) {
  // Two atoms on one ray: r_mod 1 keeps the outer one, r_mod 2 the inner.
  for (int r_mod : {1, 2}) {
    plot_params p = default_params();
    p.r_mod = r_mod;
    Grid grid(p);
    double x, y, z;
    along(1, 50.0, 50.0, 80.0, &x, &y, &z);
    grid.assign(x, y, z, 2.0, 0);
    along(1, 50.0, 50.0, 90.0, &x, &y, &z);
    grid.assign(x, y, z, 2.0, 1);
    const grid_point& pt = grid.at(50, 50);
    EXPECT_EQ(pt.atom_index, r_mod == 1 ? 1 : 0);
    EXPECT_NEAR(pt.radius, r_mod == 1 ? 92.0 : 78.0, 1e-9);
  }
}

TEST_F(Roadmap, InnerSurfaceBehindTheOrigin) {
  // A sphere around the origin: the near root lies behind it.
  plot_params p = default_params();
  p.r_mod = 2;
  Grid grid(p);
  ASSERT_EQ(grid.assign(1.0, 0.0, 0.0, 2.0), 1);
  const grid_point& pt = grid.at(0, 0);  // theta 0: along +x
  EXPECT_EQ(pt.atom_index, 0);
  EXPECT_NEAR(pt.radius, -1.0, 1e-12);
}

TEST_F(Roadmap, OuterSurfaceNeverClaimsRaysBehindTheOrigin) {
  // With coarse steps the window reaches rays that meet the sphere only at
  // negative distances; r_mod 1 starts at 0.0 and never takes them.
  plot_params p = default_params();
  p.delta_angle = 50.0;
  p.endPhi = 0.0;
  Grid grid(p);
  ASSERT_EQ(grid.p.n_theta, 5);
  ASSERT_EQ(grid.assign(1.0, 0.0, 0.0, 0.9), 1);
  EXPECT_EQ(grid.at(0, 0).atom_index, 0);
  double r1, r2;
  ASSERT_EQ(quadratic_equation(1.0, -2 * cos(150.0 * acos(-1.0) / 180.0),
                               1.0 - 0.81, &r1, &r2),
            2);
  ASSERT_LT(r1, 0.0);
  EXPECT_EQ(grid.at(0, 3).atom_index, -1);
  EXPECT_EQ(grid.at(0, 3).radius, 0.0);
}

// Operators for the tests: slot layout as the matrix-file reader leaves it.
transform_matrix op(int use, std::initializer_list<double> r,
                    std::initializer_list<double> t = {0, 0, 0}) {
  transform_matrix m{};
  m.use = use;
  std::copy(r.begin(), r.end(), m.rotation);
  std::copy(t.begin(), t.end(), m.translation);
  return m;
}
const std::initializer_list<double> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const std::initializer_list<double> kTurnZ = {0, -1, 0, 1, 0, 0, 0, 0, 1};
const std::initializer_list<double> kTurnX180 = {1, 0, 0, 0, -1, 0, 0, 0, -1};

TEST_F(Roadmap, PeligraphPlacesEveryCopyAndSwitchedOffOperatorsUnmoved) {
  plot_params p = default_params();
  p.endPhi = 359.0;
  p.use_matrix = 1;
  p.skew_n = 1;
  p.ncs_n = 2;
  p.pdb_atom_n = 1;
  std::vector<transform_matrix> m(p.matrix_max);
  m[0] = op(1, kTurnX180);            // skew
  m[1] = op(1, kTurnZ);               // operator 1
  m[2] = op(0, kTurnZ, {5, 5, 5});    // operator 2, switched off
  Grid grid(p);
  atom_record atom{};
  along(1, 60.0, 20.0, 100.0, &atom.x, &atom.y, &atom.z);
  atom.radius = 2.0;
  EXPECT_EQ(peligraph(grid.g.data(), &atom, m.data(), &grid.limits, grid.p), 2);

  // Copy 2: the atom's own direction.
  EXPECT_EQ(grid.at(20, 60).atom_index, 0);
  EXPECT_EQ(grid.at(20, 60).symm, 2);
  // Copy 1: turned about z, then the skew's half turn about x.
  double x = atom.x, y = atom.y, z = atom.z, theta, phi;
  double tx = -y, ty = x;
  cart2polar(1, tx, -ty, -z, &theta, &phi);
  const grid_point& c1 =
      grid.at(static_cast<int>(lround(phi)), static_cast<int>(lround(theta)));
  EXPECT_EQ(c1.atom_index, 0);
  EXPECT_EQ(c1.symm, 1);
  int copies[3] = {0, 0, 0};
  for (const grid_point& pt : grid.g)
    if (pt.atom_index != -1) ++copies[pt.symm];
  EXPECT_EQ(copies[0], 0);
  EXPECT_GT(copies[1], 0);
  EXPECT_GT(copies[2], 0);
}

std::string table(const Grid& grid, const atom_record* atoms,
                  transform_matrix* m) {
  testing::internal::CaptureStdout();
  ascii_output(grid.g.data(), atoms, m, grid.p);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST_F(Roadmap, GridTableWithoutAModel) {
  plot_params p = default_params();
  p.endTheta = 2.0;
  p.endPhi = 1.0;
  Grid grid(p);
  grid.at(1, 2).value = -0.5;
  EXPECT_EQ(table(grid, nullptr, nullptr),
            "   Theta     Phi     Density\n"
            "    0.00     0.00   0.00000E+00\n"
            "    1.00     0.00   0.00000E+00\n"
            "    2.00     0.00   0.00000E+00\n"
            "    0.00     1.00   0.00000E+00\n"
            "    1.00     1.00   0.00000E+00\n"
            "    2.00     1.00  -5.00000E-01\n");
}

TEST_F(Roadmap, GridTableWithAModel) {
  plot_params p = default_params();
  p.pdb_on = 1;
  p.begTheta = 90.0;
  p.endTheta = 91.0;
  p.endPhi = 0.0;
  Grid grid(p);
  atom_record atom{};
  atom.serial = 12;
  std::strcpy(atom.atom_name, " CA ");
  std::strcpy(atom.res_name, "LYS");
  atom.res_seq = 7;
  atom.x = 0.0;
  atom.y = 10.0;
  atom.z = 0.0;
  grid.at(0, 0).atom_index = 0;
  grid.at(0, 0).radius = 11.7;
  grid.at(0, 0).value = 3.25;
  const std::string header =
      "   Theta     Phi     Radius  Residue/No.  Atom / No.     X        Y     "
      "   Z     SYMM    Density  \n";
  const std::string empty =
      "   91.00     0.00     0.000      N/A         N/A        N/A      N/A    "
      "  N/A     N/A  0.00000E+00\n";

  // Without a matrix file.
  EXPECT_EQ(table(grid, &atom, nullptr),
            header +
                "   90.00     0.00    11.700   LYS /   7   CA  /   12    0.000   "
                "10.000    0.000    0   3.25000E+00\n" +
                empty);

  // With a matrix file: the holder's copy is printed where it was placed,
  // moved by its operator and the skew, or unmoved when the operator is off.
  grid.p.use_matrix = 1;
  grid.p.skew_n = 1;
  grid.p.ncs_n = 2;
  std::vector<transform_matrix> m(grid.p.matrix_max);
  m[0] = op(1, kIdentity, {0, 0, 1});
  m[1] = op(1, kTurnZ);
  m[2] = op(0, kTurnZ);
  grid.at(0, 0).symm = 1;
  EXPECT_EQ(table(grid, &atom, m.data()),
            header +
                "   90.00     0.00    11.700   LYS /   7   CA  /   12  -10.000   "
                " 0.000    1.000    1   3.25000E+00\n" +
                empty);
  grid.at(0, 0).symm = 2;
  EXPECT_EQ(table(grid, &atom, m.data()),
            header +
                "   90.00     0.00    11.700   LYS /   7   CA  /   12    0.000   "
                "10.000    0.000    2   3.25000E+00\n" +
                empty);
}

}  // namespace
