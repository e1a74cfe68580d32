// Symmetry axes from the operators: fold detection, the 62 axis ends of the
// icosahedral group in two orientations, de-duplication, order and the
// 500-axis limit.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "icosahedral.h"
#include "testsupport.h"
#include "vorna.h"

namespace {

using vt::ico::Mat;
using vt::ico::Vec;

// Bundles one derivation so a test can inspect the parsed parameters (ncs_n is read from the
// file), the operator table, the axis list and the count of axis ends that matrices2axes returned.
struct Derived {
  plot_params params;
  std::vector<transform_matrix> matrices;
  std::vector<axis_def> axes;
  int count = 0;
};

// Writes the operators to an ncs.def file, reads it back and derives the
// axes, as the run does.
Derived derive(const std::vector<Mat>& ops, int polar, const std::string& tag) {
  Derived d;
  d.params = default_params();
  d.params.polar = polar;
  d.params.plot_axis = 1;
  const std::string path = vt::scratch_dir(tag) + "/ico.def";
  EXPECT_TRUE(vt::ico::write_ncs_def(path, ops));
  // matrix_file points into the local path string only while read_matrices runs; it is reset to
  // null below because the string is destroyed when derive returns.
  d.params.matrix_file = const_cast<char*>(path.c_str());
  // The operator table is sized to matrix_max and the axis list to AXIS_LIST_MAX, the full
  // capacities the code under test may write into.
  d.matrices.assign(static_cast<size_t>(d.params.matrix_max), transform_matrix{});
  FILE* f = fopen(path.c_str(), "r");
  EXPECT_NE(f, nullptr);
  read_matrices(f, d.matrices.data(), &d.params);
  fclose(f);
  d.params.matrix_file = nullptr;
  d.axes.assign(AXIS_LIST_MAX, axis_def{});
  d.count = matrices2axes(d.matrices.data(), d.axes.data(), d.params);
  return d;
}

// matrices2axes lists both ends of every axis, so each expected direction v is paired with -v
// before matching.
std::vector<Vec> both_ends(const std::vector<Vec>& axes) {
  std::vector<Vec> out;
  for (const Vec& v : axes) {
    out.push_back(v);
    out.push_back({-v[0], -v[1], -v[2]});
  }
  return out;
}

// Every derived end of the given fold matches exactly one expected end and
// every expected end is matched.
void expect_ends(const Derived& d, int polar, int fold,
                 const std::vector<Vec>& expected) {
  // hits[j] counts how many derived ends land within 1e-6 of expected end j in Cartesian space,
  // and n counts the derived ends of this fold; both must come out exact, so a missing, extra or
  // duplicated end fails.
  std::vector<int> hits(expected.size(), 0);
  int n = 0;
  for (int i = 0; i < d.count; ++i) {
    const axis_def& a = d.axes[static_cast<size_t>(i)];
    if (a.fold != fold) continue;
    ++n;
    // The fold angle must be exactly 360 / fold, for example 72 for a 5-fold, whatever rotation
    // angle the operator itself had.
    EXPECT_EQ(a.fold_angle, 360.0 / fold);
    double x, y, z;
    polar2cart(polar, a.theta, a.phi, &x, &y, &z);
    for (size_t j = 0; j < expected.size(); ++j) {
      const Vec& e = expected[j];
      if (std::fabs(x - e[0]) < 1e-6 && std::fabs(y - e[1]) < 1e-6 &&
          std::fabs(z - e[2]) < 1e-6)
        ++hits[j];
    }
  }
  EXPECT_EQ(n, static_cast<int>(expected.size())) << "fold " << fold;
  for (size_t j = 0; j < hits.size(); ++j)
    EXPECT_EQ(hits[j], 1) << "fold " << fold << " end " << j;
}

// The required order is fold descending, then theta ascending with thetas within 1e-10 treated as
// equal, then phi ascending; phi must lie in [0, 360) and theta in [0, 180].
void expect_sorted(const Derived& d) {
  for (int i = 0; i + 1 < d.count; ++i) {
    const axis_def& a = d.axes[static_cast<size_t>(i)];
    const axis_def& b = d.axes[static_cast<size_t>(i + 1)];
    ASSERT_GE(a.fold, b.fold) << i;
    if (a.fold == b.fold) {
      ASSERT_LE(a.theta, b.theta + 1e-10) << i;
      if (std::fabs(a.theta - b.theta) < 1e-10) {
        ASSERT_LE(a.phi, b.phi) << i;
      }
    }
    EXPECT_GE(a.phi, 0.0);
    EXPECT_LT(a.phi, 360.0);
    EXPECT_GE(a.theta, 0.0);
    EXPECT_LE(a.theta, 180.0);
  }
}

std::vector<Vec> turned(const Mat& q, const std::vector<Vec>& v) {
  std::vector<Vec> out;
  for (const Vec& e : v) out.push_back(vt::ico::apply(q, e));
  return out;
}

// Sixty rotations give 6 five-fold, 10 three-fold and 15 two-fold axes, so 12 + 20 + 30 = 62 ends;
// q turns the reference axes into the orientation the operators were built in.
void expect_icosahedral(const Derived& d, int polar, const Mat& q) {
  ASSERT_EQ(d.params.ncs_n, 60);
  ASSERT_EQ(d.count, 62);
  expect_ends(d, polar, 5, both_ends(turned(q, vt::ico::five_fold_axes())));
  expect_ends(d, polar, 3, both_ends(turned(q, vt::ico::three_fold_axes())));
  expect_ends(d, polar, 2, both_ends(turned(q, vt::ico::two_fold_axes())));
  expect_sorted(d);
}

// Resets the list to AXIS_LIST_MAX default entries so each test starts from an empty list of full
// capacity.
axis_def* list_with(std::vector<axis_def>& v) {
  v.assign(AXIS_LIST_MAX, axis_def{});
  return v.data();
}

}  // namespace

TEST(Axes, IsfoldTable) {
  struct Case {
    double kapa;
    int fold;
  } cases[] = {{0, 0},     {180, 2},    {120, 3},  {90, 4},
               {72, 5},    {144, 5},    {60, 6},   {360, 2},
               {-120, 3},  {35, 0},     {1e-6, 0}, {-1e-6, 0},
               {179.999995, 2}, {179.9999, 0}, {std::nan(""), 0}};
  // The table shows that 72 and 144 are both 5-folds, 360 and -120 are accepted, the tolerance
  // lets 179.999995 count as 2 but not 179.9999, and NaN gives 0.
  for (const auto& c : cases) EXPECT_EQ(isfold(c.kapa), c.fold) << c.kapa;
}

TEST(Axes, IcosahedralStandardOrientation) {
  const std::vector<Mat> ops = vt::ico::rotations();
  for (int polar : {1, 2}) {
    const Derived d = derive(ops, polar, "axes-std");
    expect_icosahedral(d, polar, vt::ico::identity());
    // With the sort order, indices 0 to 11 are the 5-fold ends, 12 to 31 the 3-fold ends and 32 to
    // 61 the 2-fold ends.
    EXPECT_EQ(d.axes[0].fold, 5);
    EXPECT_EQ(d.axes[11].fold, 5);
    EXPECT_EQ(d.axes[12].fold, 3);
    EXPECT_EQ(d.axes[31].fold, 3);
    EXPECT_EQ(d.axes[32].fold, 2);
    EXPECT_EQ(d.axes[61].fold, 2);
  }
}

TEST(Axes, IcosahedralWithAFiveFoldAtTheDiscCentre) {
  const Mat q = vt::ico::five_fold_to_z();
  // Conjugating every rotation by q keeps the group but moves one 5-fold axis onto z.
  const std::vector<Mat> ops = vt::ico::conjugate(vt::ico::rotations(), q);
  const Derived d = derive(ops, 1, "axes-z5");
  expect_icosahedral(d, 1, q);
  // In system 1 the disc centre is theta 90, phi 90; both ends of that
  // 5-fold axis fold onto it.
  int at_centre = 0;
  // An end that projects to (0, 0) in the stereographic plane sits at the disc centre, and exactly
  // the two ends of the moved 5-fold axis must do so.
  for (int i = 0; i < d.count; ++i) {
    double X, Y;
    polar2stprj(1, d.axes[i].theta, d.axes[i].phi, &X, &Y);
    if (std::hypot(X, Y) < 1e-9) {
      EXPECT_EQ(d.axes[i].fold, 5);
      ++at_centre;
    }
  }
  EXPECT_EQ(at_centre, 2);
}

TEST(Axes, BothEndsOfOneOperator) {
  // The opposite end is (180 - theta, phi + 180 mod 360): (30, 20) pairs with (150, 200), and (50,
  // 180) pairs with (130, 0); kapa 0 is fold 0 and adds no ends.
  transform_matrix m[3];
  std::memset(m, 0, sizeof m);
  m[0].theta = 30;
  m[0].phi = 20;
  m[0].kapa = 72;
  m[1].theta = 50;
  m[1].phi = 180;
  m[1].kapa = 180;
  m[2].kapa = 0;  // the identity adds nothing
  plot_params p = default_params();
  p.ncs_n = 3;
  std::vector<axis_def> v;
  axis_def* axes = list_with(v);
  // The colour and size are preset to 7 and 9 so the loop below can show that matrices2axes leaves
  // them as it found them.
  for (auto& a : v) a.color = 7, a.size = 9;
  ASSERT_EQ(matrices2axes(m, axes, p), 4);
  struct End {
    int fold;
    double theta, phi, fold_angle;
  } want[] = {{5, 30, 20, 72}, {5, 150, 200, 72}, {2, 50, 180, 180},
              {2, 130, 0, 180}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(axes[i].fold, want[i].fold) << i;
    EXPECT_DOUBLE_EQ(axes[i].theta, want[i].theta) << i;
    EXPECT_DOUBLE_EQ(axes[i].phi, want[i].phi) << i;
    EXPECT_EQ(axes[i].fold_angle, want[i].fold_angle) << i;
    EXPECT_EQ(axes[i].color, 7);  // never written
    EXPECT_EQ(axes[i].size, 9);
  }
}

TEST(Axes, RepeatsOrderAndSkew) {
  // Slot 0 is a skew matrix and is never looked at. Operators: a 2-fold, a
  // 5-fold by 72 and by 144 about one axis, a 3-fold, and two 5-folds whose
  // thetas differ by less than the tolerance.
  transform_matrix m[8];
  std::memset(m, 0, sizeof m);
  // Only theta, phi and kapa are set; everything else in each matrix stays zeroed by the memset.
  auto set = [&](int k, double t, double p, double kapa) {
    m[k].theta = t;
    m[k].phi = p;
    m[k].kapa = kapa;
  };
  set(0, 10, 10, 72);
  set(1, 40, 40, 180);
  set(2, 60, 70, 72);
  set(3, 60, 70, 144);
  set(4, 80, 15, 120);
  set(5, 20, 300, 72);
  set(6, 20 + 5e-11, 100, 288);
  // With skew_n 1 and ncs_n 6, operators 1 to 6 are read; operator 3 repeats the axis of operator
  // 2 and adds nothing, leaving 5 axes and 10 ends.
  plot_params p = default_params();
  p.skew_n = 1;
  p.ncs_n = 6;
  std::vector<axis_def> v;
  axis_def* axes = list_with(v);
  // Operator 6 has kapa 288 and is a 5-fold; its theta lies within 1e-10 of operator 5's, so the
  // two are ordered by phi: (20, 100) comes before (20, 300), and their ends (160, 120) come
  // before (160, 280).
  ASSERT_EQ(matrices2axes(m, axes, p), 10);
  struct End {
    int fold;
    double theta, phi;
  } want[] = {{5, 20, 100},  {5, 20, 300},  {5, 60, 70},  {5, 120, 250},
              {5, 160, 120}, {5, 160, 280}, {3, 80, 15},  {3, 100, 195},
              {2, 40, 40},   {2, 140, 220}};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(axes[i].fold, want[i].fold) << i;
    EXPECT_NEAR(axes[i].theta, want[i].theta, 1e-9) << i;
    EXPECT_NEAR(axes[i].phi, want[i].phi, 1e-9) << i;
  }
}

// is_axis_exist(axes, k) returns k when entry k matches an earlier entry of the same fold within
// tolerance, and k + 1 otherwise, so the result is the new list length.
TEST(Axes, IsAxisExistAndSwapindex) {
  std::vector<axis_def> v;
  axis_def* axes = list_with(v);
  EXPECT_EQ(is_axis_exist(axes, 0), 1);
  axes[0] = {5, 1, 1, 30, 20, 72};
  axes[1] = {5, 2, 2, 30 + 5e-11, 20 - 5e-11, 72};  // colour and size ignored
  EXPECT_EQ(is_axis_exist(axes, 1), 1);
  axes[1] = {3, 0, 0, 30, 20, 120};  // another fold
  EXPECT_EQ(is_axis_exist(axes, 1), 2);
  axes[2] = {5, 0, 0, 0, 20, 72};
  axes[3] = {5, 0, 0, 0, 200, 72};  // theta 0 with another phi is another end
  EXPECT_EQ(is_axis_exist(axes, 3), 4);
  int list[3] = {4, 5, 6};
  // swapindex(list, 1) exchanges list[1] and list[2], turning {4, 5, 6} into {4, 6, 5}.
  swapindex(list, 1);
  EXPECT_EQ(list[1], 6);
  EXPECT_EQ(list[2], 5);
}

TEST(Axes, TheFiveHundredFirstAxisEndsTheRun) {
  // 250 distinct 5-fold operators give 500 ends; one more exceeds the list.
  const int ops = 251;
  // Thetas 0.1 apart keep every operator a distinct 5-fold axis, so each one adds two ends.
  std::vector<transform_matrix> m(ops);
  std::memset(m.data(), 0, sizeof(transform_matrix) * m.size());
  for (int i = 0; i < ops; ++i) {
    m[i].theta = 10 + i * 0.1;
    m[i].phi = 5;
    m[i].kapa = 72;
  }
  plot_params p = default_params();
  p.ncs_n = 250;
  std::vector<axis_def> v;
  EXPECT_EQ(matrices2axes(m.data(), list_with(v), p), 500);
  p.ncs_n = 251;
  // The process exit status keeps only 8 bits, so the code 500 shows up as 500 % 256 = 244; stdout
  // is flushed and then sent to stderr so that the death-test matcher sees the message.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        std::vector<axis_def> exact(AXIS_LIST_MAX);  // no slack for a 501st
        matrices2axes(m.data(), exact.data(), p);
      },
      ::testing::ExitedWithCode(500 % 256),
      "Axis number exceed 500!!!\nAborting!!!\nerror code 500");
}
