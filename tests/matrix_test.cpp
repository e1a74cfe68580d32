// The operator array's kernel: moves in every mode, inverses, products,
// LU pivoting, the singular-matrix exit and the slot report.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"
#include "vorna.h"

namespace {

// Length handed to every call; the calls shown write their inverse or product into the last slot,
// kMax - 1, so the tests treat that slot as scratch.
constexpr int kMax = 8;

// Zero-filled so that every slot starts with use 0 and zero angles, which the byte comparison and
// the printed report below rely on.
std::vector<transform_matrix> make_array() {
  std::vector<transform_matrix> m(kMax);
  std::memset(m.data(), 0, sizeof(transform_matrix) * m.size());
  return m;
}

// Rotation is read row-major, nine entries, then three translation entries; use defaults to 1 so
// the slot counts as active.
void set_slot(transform_matrix* m, int k, std::vector<double> rot,
              std::vector<double> trans, int use = 1) {
  for (int i = 0; i < 9; ++i) m[k].rotation[i] = rot[i];
  for (int i = 0; i < 3; ++i) m[k].translation[i] = trans[i];
  m[k].use = use;
}

const std::vector<double> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Right-handed quarter turn about Z.
const std::vector<double> kQuarterZ = {0, -1, 0, 1, 0, 0, 0, 0, 1};

// One transformation call: in is the point before the move, out the expected point after it, and
// mode picks the move.
struct MoveCase {
  const char* name;
  std::vector<double> rot;
  std::vector<double> trans;
  int mode;
  double in[3];
  double out[3];
};

}  // namespace

TEST(Matrix, MovesInEveryMode) {
  const std::vector<MoveCase> cases = {
      {"identity mode 0", kIdentity, {1, 2, 3}, 0, {0, 0, 0}, {1, 2, 3}},
      {"identity mode 2", kIdentity, {1, 2, 3}, 2, {1, 2, 3}, {0, 0, 0}},
      {"identity mode 1", kIdentity, {1, 2, 3}, 1, {4, 5, 6}, {4, 5, 6}},
      {"identity mode 3", kIdentity, {1, 2, 3}, 3, {4, 5, 6}, {4, 5, 6}},
      {"identity mode 7", kIdentity, {1, 2, 3}, 7, {0, 0, 0}, {1, 2, 3}},
      {"quarter mode 0", kQuarterZ, {1, 2, 3}, 0, {1, 0, 0}, {1, 3, 3}},
      {"quarter mode 1", kQuarterZ, {1, 2, 3}, 1, {1, 0, 0}, {0, 1, 0}},
      // R^-1 (p - T): p - T = (0, -1, -3), a quarter turn back gives (-1, 0, -3).
      {"quarter mode 2", kQuarterZ, {1, 2, 3}, 2, {1, 1, 0}, {-1, 0, -3}},
      {"quarter mode 3", kQuarterZ, {1, 2, 3}, 3, {0, 1, 0}, {1, 0, 0}},
      {"quarter mode -1", kQuarterZ, {1, 2, 3}, -1, {1, 0, 0}, {1, 3, 3}},
  };
  // A fresh array per case keeps the scratch slot from carrying anything over. For the quarter
  // turn in mode 0, R(1,0,0) = (0,1,0), plus T gives (1,3,3); modes -1 and 7 give the same as mode
  // 0.
  for (const auto& c : cases) {
    auto m = make_array();
    set_slot(m.data(), 2, c.rot, c.trans);
    double x = c.in[0], y = c.in[1], z = c.in[2];
    // The coordinates are changed in place; the remaining arguments are the array, the slot, the
    // array length and the mode.
    transformation(&x, &y, &z, m.data(), 2, kMax, c.mode);
    EXPECT_NEAR(x, c.out[0], 1e-12) << c.name;
    EXPECT_NEAR(y, c.out[1], 1e-12) << c.name;
    EXPECT_NEAR(z, c.out[2], 1e-12) << c.name;
  }
}

TEST(Matrix, InverseMovesLeaveScratchAloneAndMatchMatrixinv) {
  auto m = make_array();
  // Every row has unit length (0.36² + 0.48² + 0.8² = 1), so the transpose check below holds.
  const std::vector<double> rot = {0.36, 0.48, -0.8, -0.8, 0.6, 0.0,
                                   0.48, 0.64, 0.6};
  set_slot(m.data(), 1, rot, {5.5, -2.25, 7.0});
  // The scratch slot is seeded with use 0, translation 9s and theta 11, so any write by the
  // inverse move shows up in the byte comparison.
  set_slot(m.data(), kMax - 1, kIdentity, {9, 9, 9}, 0);
  m[kMax - 1].theta = 11.0;
  const transform_matrix before = m[kMax - 1];

  double x = 1.5, y = -3.0, z = 2.0;
  transformation(&x, &y, &z, m.data(), 1, kMax, 2);
  EXPECT_EQ(std::memcmp(&before, &m[kMax - 1], sizeof before), 0);

  // matrixinv still fills the scratch slot, with the same bits the move used.
  matrixinv(m.data(), 1, kMax);
  const transform_matrix& s = m[kMax - 1];
  // use and theta keep their seeded values, so matrixinv changed only rotation and translation
  // here.
  EXPECT_EQ(s.use, 0);
  EXPECT_EQ(s.theta, 11.0);
  const double px = 1.5, py = -3.0, pz = 2.0;
  const double* r = s.rotation;
  const double* t = s.translation;
  // Exact equality: mode 2 must give the same bits as R⁻¹p + t computed in this order from the
  // slot matrixinv fills.
  EXPECT_EQ(x, r[0] * px + r[1] * py + r[2] * pz + t[0]);
  EXPECT_EQ(y, r[3] * px + r[4] * py + r[5] * pz + t[1]);
  EXPECT_EQ(z, r[6] * px + r[7] * py + r[8] * pz + t[2]);
  // The rotation is orthogonal, so its inverse is its transpose.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(r[i * 3 + j], rot[j * 3 + i], 1e-15);
  // And mode 2 undoes mode 0.
  transformation(&x, &y, &z, m.data(), 1, kMax, 0);
  EXPECT_NEAR(x, 1.5, 1e-12);
  EXPECT_NEAR(y, -3.0, 1e-12);
  EXPECT_NEAR(z, 2.0, 1e-12);
}

// The inverse is recomputed from the slot on each call, so editing slot 0 changes the next inverse
// move.
TEST(Matrix, InverseFollowsAChangedSlot) {
  auto m = make_array();
  set_slot(m.data(), 0, kIdentity, {1, 1, 1});
  double x = 0, y = 0, z = 0;
  transformation(&x, &y, &z, m.data(), 0, kMax, 2);
  EXPECT_EQ(x, -1.0);
  // The scratch slot is rewritten between per-operator plots.
  set_slot(m.data(), 0, kQuarterZ, {0, 0, 0});
  x = 0, y = 1, z = 0;
  // Mode 3 applies the inverse rotation without the translation: Rᵀ(0,1,0) is the second row of R,
  // (1,0,0).
  transformation(&x, &y, &z, m.data(), 0, kMax, 3);
  EXPECT_NEAR(x, 1.0, 1e-15);
  EXPECT_NEAR(y, 0.0, 1e-15);
}

TEST(Matrix, MultiplyIsAThenBAndKeepsScratchTranslation) {
  auto m = make_array();
  const std::vector<double> quarter_x = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  set_slot(m.data(), 0, kQuarterZ, {0, 0, 0});
  set_slot(m.data(), 1, quarter_x, {0, 0, 0});
  set_slot(m.data(), kMax - 1, kIdentity, {4, 5, 6}, 0);
  // Rows of the product: Rz row 0, (0,-1,0), times Rx gives -1·(0,0,-1) = (0,0,1), as
  // expected[0..2].
  multiplymtrix(m.data(), 0, 1, kMax);
  // Rz Rx; the other order would give rows (0,-1,0), (0,0,-1), (1,0,0).
  const double expect[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(m[kMax - 1].rotation[i], expect[i]) << i;
  EXPECT_EQ(m[kMax - 1].translation[0], 4.0);
  EXPECT_EQ(m[kMax - 1].translation[2], 6.0);
}

TEST(Matrix, LudcmpTiePicksTheLaterRow) {
  // Scaled first-column candidates: row 0 1/2 * 2 = 1, row 1 1/4 * 1,
  // row 2 1/3 * 3 = 1: rows 0 and 2 tie and row 2 wins.
  double a[3][3] = {{2, 1, 0}, {1, 4, 1}, {3, 0, 1}};
  // ludcmp takes the matrix as row pointers. indx[k] records the pivot row chosen for column k,
  // and d flips sign at each exchange, so one exchange leaves -1.
  double* rows[3] = {a[0], a[1], a[2]};
  int indx[3] = {-1, -1, -1};
  double d = 0;
  ludcmp(rows, 3, indx, &d);
  EXPECT_EQ(indx[0], 2);
  EXPECT_EQ(d, -1.0);
  EXPECT_EQ(a[0][0], 3.0);  // the rows were exchanged
}

TEST(Matrix, InvmatrixOfAGeneralMatrix) {
  double a[4][4] = {{4, -2, 1, 0}, {3, 6, -4, 2}, {2, 1, 8, -1}, {0, 5, 1, 3}};
  double keep[4][4];
  std::memcpy(keep, a, sizeof a);
  double y[4][4];
  double* ar[4] = {a[0], a[1], a[2], a[3]};
  double* yr[4] = {y[0], y[1], y[2], y[3]};
  // The check multiplies the copy taken before the call by y, so it holds whether or not invmatrix
  // changes a.
  invmatrix(ar, yr, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int m = 0; m < 4; ++m) s += keep[i][m] * y[m][j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }
}

TEST(Matrix, ZeroRowEndsTheRunAtTheFirstInverseMove) {
  auto m = make_array();
  // The middle row is zero. The forward move still works: y = 0·p + 2 = 2.
  set_slot(m.data(), 3, {1, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 2, 3});
  // Forward moves do not need the inverse.
  double x = 1, y = 1, z = 1;
  transformation(&x, &y, &z, m.data(), 3, kMax, 0);
  EXPECT_EQ(y, 2.0);
  // The message goes to stdout. Flushing first and pointing stdout at stderr lets EXPECT_EXIT,
  // which matches stderr, see it along with exit code 55.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        transformation(&x, &y, &z, m.data(), 3, kMax, 2);
      },
      ::testing::ExitedWithCode(55),
      "Singular matrix in routine ludcmp\nerror code 55");
}

TEST(Matrix, SingularWithoutZeroRowDoesNotFail) {
  auto m = make_array();
  // These rows are dependent but none is zero, so there is no exit; the inverse instead comes back
  // with entries beyond 1e9.
  set_slot(m.data(), 0, {1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 0, 0});
  matrixinv(m.data(), 0, kMax);
  double biggest = 0;
  for (double v : m[kMax - 1].rotation) biggest = std::fmax(biggest, std::fabs(v));
  EXPECT_GT(biggest, 1e9);
}

TEST(Matrix, ApplyMapMatrixByIndexAndUse) {
  auto m = make_array();
  set_slot(m.data(), 4, kIdentity, {1, 2, 3}, 1);
  plot_params p = default_params();
  struct Case {
    int index;
    int use;
    double out[3];
  } cases[] = {
      {-1, 1, {5, 5, 5}},
      {4, 0, {5, 5, 5}},
      {4, 7, {5, 5, 5}},
      {4, 1, {6, 7, 8}},
      {4, 2, {4, 3, 2}},
  };
  for (const auto& c : cases) {
    m[4].use = c.use;
    p.map.map_matrix_index = c.index;
    double x = 5, y = 5, z = 5;
    apply_map_matrix(&x, &y, &z, m.data(), kMax, p.map);
    EXPECT_EQ(x, c.out[0]) << c.index << " " << c.use;
    EXPECT_EQ(y, c.out[1]);
    EXPECT_EQ(z, c.out[2]);
  }
}

TEST(Matrix, PrintmatrixText) {
  auto m = make_array();
  set_slot(m.data(), 0, kIdentity, {1.5, -2, 0});
  // The printed angles come from the stored fields: phi shows 90 though the rotation is the
  // identity.
  m[0].phi = 90;
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  ASSERT_NE(f, nullptr);
  printmatrix(f, m.data(), 0);
  // The buffer and its length are only final after fclose, so the text is read after the close and
  // then freed.
  fclose(f);
  const std::string text(buf, len);
  free(buf);
  EXPECT_EQ(text,
            "Matrix No. 0\n"
            "Rotation: \n"
            "   1.000000000000  0.000000000000  0.000000000000\n"
            "   0.000000000000  1.000000000000  0.000000000000\n"
            "   0.000000000000  0.000000000000  1.000000000000\n"
            "Translation: \n"
            "   1.500000000000 -2.000000000000  0.000000000000\n"
            "Polar angles (Theta, Phi, Kapa):\n"
            "   0.000000000000 90.000000000000  0.000000000000\n");
}
