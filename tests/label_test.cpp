// Label placement over residue patches of the polar grid.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport.h"
#include "vorna.h"

namespace {

// A grid drawn as text: one string per phi row, one character per theta
// column; '.' is an empty cell, any other letter a residue (same letter,
// same residue number).
struct Patch {
  plot_params p = default_params();
  std::vector<grid_point> grid;
  std::vector<atom_record> atoms;
  ps_params ps{};

  Patch(const std::vector<std::string>& rows, double beg_theta,
        double beg_phi, double delta, double scale) {
    p.n_phi = static_cast<int>(rows.size());
    p.n_theta = static_cast<int>(rows[0].size());
    p.delta_angle = delta;
    p.label_size = 3;
    // Page centre and projection centre at 0 keep mirror images exact.
    ps.scalexy = scale;
    for (int i = 0; i < p.n_phi; ++i)
      for (int j = 0; j < p.n_theta; ++j) {
        grid_point g{};
        g.theta = beg_theta + j * delta;
        g.phi = beg_phi + i * delta;
        g.atom_index = -1;
        const char c = rows[static_cast<size_t>(i)][static_cast<size_t>(j)];
        if (c != '.') {
          atom_record a{};
          std::strcpy(a.res_name, "LYS");
          std::strcpy(a.chain_id, "A");
          a.res_seq = c;
          g.atom_index = static_cast<int>(atoms.size());
          atoms.push_back(a);
        }
        grid.push_back(g);
      }
  }
  int index(int i, int j) const { return i * p.n_theta + j; }
  int place(int i, int j, double* x, double* y) {
    return found_label_position(grid.data(), atoms.data(), p.polar, i, j, x, p,
                                ps, y);
  }
  void centre(int i, int j, double* x, double* y) const {
    const grid_point& g = grid[static_cast<size_t>(index(i, j))];
    polar2ps(p.polar, g.theta, g.phi, ps, x, y);
  }
  int holders() const {
    int n = 0;
    for (const auto& g : grid) n += g.atom_index >= 0;
    return n;
  }
};

// Theta columns -25 .. 25 in 5 degree steps, phi rows 30 .. 50: the grid is
// mirror-symmetric on the page about x = 0 (theta and -theta).
const double kBegTheta = -25.0, kBegPhi = 30.0, kStep = 5.0;

TEST(LabelPlacement, OneCellGetsItsCentre) {
  Patch t({"...........", "...........", ".........A.", "...........",
           "..........."},
          kBegTheta, kBegPhi, kStep, 10.0);
  double x = 99, y = 99, ex, ey;
  ASSERT_EQ(t.place(2, 9, &x, &y), 1);
  t.centre(2, 9, &ex, &ey);
  EXPECT_EQ(x, ex);
  EXPECT_EQ(y, ey);
}

TEST(LabelPlacement, TooSmallOnThePageStillEmptiesThePatch) {
  Patch t({"...........", "....AAA....", "....AAA....", "...........",
           "..........."},
          kBegTheta, kBegPhi, kStep, 0.5);
  double x = 99, y = 99;
  EXPECT_EQ(t.place(1, 4, &x, &y), 0);
  EXPECT_EQ(x, 99);  // untouched on refusal
  // Only the first cell of the patch keeps its atom.
  EXPECT_EQ(t.holders(), 1);
  EXPECT_GE(t.grid[static_cast<size_t>(t.index(1, 4))].atom_index, 0);
}

TEST(LabelPlacement, MinimumExtentsOfTheTwoSizeTests) {
  // Size 5 needs 0.16875 x 0.13125 inch, then 0.14625 x 0.11375.
  EXPECT_DOUBLE_EQ((0.4 * 5 - 0.2) * 0.09375, 0.16875);
  EXPECT_DOUBLE_EQ((0.2 * 5 + 0.4) * 0.08125, 0.11375);
  // Scale one cell so that it just fails or just passes size 3 (0.09375).
  Patch t({"...........", "...........", ".........A.", "...........",
           "..........."},
          kBegTheta, kBegPhi, kStep, 1.0);
  double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
  for (double dt : {-2.5, 2.5})
    for (double dp : {-2.5, 2.5}) {
      double x, y;
      polar2ps(1, 20.0 + dt, 40.0 + dp, t.ps, &x, &y);
      xmin = std::min(xmin, x), xmax = std::max(xmax, x);
      ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
  const double smaller = std::min(xmax - xmin, ymax - ymin);
  for (double factor : {0.999, 1.001}) {
    Patch u({"...........", "...........", ".........A.", "...........",
             "..........."},
            kBegTheta, kBegPhi, kStep, 0.09375 / smaller * factor);
    double x, y;
    EXPECT_EQ(u.place(2, 9, &x, &y), factor > 1 ? 1 : 0) << factor;
  }
}

TEST(LabelPlacement, StripIsLabelledAtTheMeanOfItsInnerCells) {
  Patch t({"...........", "...........", "..AAAAAAA..", "...........",
           "..........."},
          kBegTheta, kBegPhi, kStep, 10.0);
  double x, y;
  ASSERT_EQ(t.place(2, 2, &x, &y), 1);
  // Inner cells (two patch neighbours) score 0 and form one group.
  double sx = 0, sy = 0;
  for (int j = 3; j <= 7; ++j) {
    double cx, cy;
    t.centre(2, j, &cx, &cy);
    sx += cx;
    sy += cy;
  }
  EXPECT_EQ(x, sx / 5);
  EXPECT_EQ(y, sy / 5);
  EXPECT_NEAR(x, 0.0, 1e-12);
  EXPECT_EQ(t.holders(), 1);
}

TEST(LabelPlacement, EqualGroupsAtEqualDistanceTieToTheLowerNumber) {
  // Two 3x3 squares joined by a bridge: the best-connected cells form two
  // mirror-image pairs, exactly as far from the box centre. Group 0 is the
  // pair met first from the patch's first cell.
  struct Case {
    std::vector<std::string> rows;
    int i0, j0;       // first cell of the patch
    int gi, gj1, gj2;  // the pair expected to win
  } cases[] = {
      {{"...........", ".AAA...AAA.", ".AAAAAAAAA.", ".AAA...AAA.",
        "..........."},
       1, 1, 2, 2, 3},
      {{".........A.", ".AAA...AAA.", ".AAAAAAAAA.", ".AAA...AAA.",
        "..........."},
       0, 9, 2, 7, 8},
  };
  for (const Case& c : cases) {
    Patch t(c.rows, kBegTheta, kBegPhi, kStep, 10.0);
    double x, y, x1, y1, x2, y2;
    ASSERT_EQ(t.place(c.i0, c.j0, &x, &y), 1);
    t.centre(c.gi, c.gj1, &x1, &y1);
    t.centre(c.gi, c.gj2, &x2, &y2);
    EXPECT_DOUBLE_EQ(x, (x1 + x2) / 2) << c.j0;
    EXPECT_DOUBLE_EQ(y, (y1 + y2) / 2) << c.j0;
  }
}

TEST(LabelPlacement, PatchOnTheRimKeepsItsCells) {
  // No interior cell: the rim cells are not dropped, so the corner pair of
  // the L-shape (two neighbours each) decides.
  Patch t({"AAAAA......", "A..........", "...........", "...........",
           "..........."},
          kBegTheta, kBegPhi, kStep, 10.0);
  double x, y, cx, cy;
  ASSERT_EQ(t.place(0, 0, &x, &y), 1);
  // Connectivity 2: cells (0,0) to (0,3), all of depth 0, one group.
  double sx = 0, sy = 0;
  for (int j = 0; j <= 3; ++j) {
    t.centre(0, j, &cx, &cy);
    sx += cx;
    sy += cy;
  }
  EXPECT_DOUBLE_EQ(x, sx / 4);
  EXPECT_DOUBLE_EQ(y, sy / 4);
}

TEST(LabelPlacement, RegionListLimit) {
  // 100 x 100 cells of one residue but for 2 (accepted) or 1 (refused).
  auto rows_with_holes = [](int holes) {
    std::vector<std::string> rows(100, std::string(100, 'A'));
    for (int h = 0; h < holes; ++h) rows[99][static_cast<size_t>(99 - h)] = 'B';
    return rows;
  };
  {
    Patch t(rows_with_holes(2), 0.0, 0.0, 1.0, 10.0);
    double x, y;
    EXPECT_EQ(t.place(0, 0, &x, &y), 1);
    EXPECT_EQ(t.holders(), 1 + 2);
  }
  Patch t(rows_with_holes(1), 0.0, 0.0, 1.0, 10.0);
  double x, y;
  EXPECT_EXIT(t.place(0, 0, &x, &y), ::testing::ExitedWithCode(101), "");
}

TEST(LabelPlacement, AddIndexSkipsListedCells) {
  int list[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int listed[5] = {0, 0, 0, 0, 0};
  int n = 0;
  add_index(list, 3, &n, listed, 7);
  add_index(list, 1, &n, listed, 7);
  add_index(list, 3, &n, listed, 7);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(list[0], 3);
  EXPECT_EQ(list[2], 1);
  EXPECT_EQ(list[4], -1);
}

TEST(SameResidue, ChainNumberAndCopyDecide) {
  Patch t({"AA.B"}, 0.0, 0.0, 1.0, 1.0);
  grid_point* g = t.grid.data();
  atom_record* a = t.atoms.data();
  EXPECT_EQ(same_residue(g, a, 0, 1), 1);
  EXPECT_EQ(same_residue(g, a, 1, 2), 0);  // atom vs empty
  EXPECT_EQ(same_residue(g, a, 2, 2), 1);  // both empty
  EXPECT_EQ(same_residue(g, a, 1, 3), 0);  // other number
  std::strcpy(a[1].res_name, "ARG");       // the name plays no part
  EXPECT_EQ(same_residue(g, a, 0, 1), 1);
  g[1].symm = 2;  // another symmetry copy
  EXPECT_EQ(same_residue(g, a, 0, 1), 0);
  g[1].symm = 0;
  std::strcpy(a[1].chain_id, "B");
  EXPECT_EQ(same_residue(g, a, 0, 1), 0);
}

}  // namespace
