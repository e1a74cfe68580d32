// Cell colouring and the colour scale bar.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "page_fixture.h"
#include "report_fixture.h"

namespace {

using pagefix::capture;

// The unset sentinel, used here both for d_min, d_max and d_mid left open and for the infinite
// radii of cells 3 and 5.
const double kMax = UNSET_MAX;

// A 2 x 3 grid near the disc centre with one cell of each kind:
//   cell  radius    value  atom
//   0     0         0      none
//   1     10        -2     0 (LYS, chain A 1, min_dist 1)
//   2     20        2      1 (ASP, chain A 2, min_dist 3)
//   3     +FLT_MAX  1      2 (ALA, chain B 5, min_dist 9)
//   4     15        5      none
//   5     -FLT_MAX  0.5    0
struct Cells {
  plot_params p = default_params();
  std::vector<grid_point> grid;
  std::vector<atom_record> atoms;
  std::vector<atom_record> colours;
  data_limits limits = pagefix::empty_limits();
  ps_params ps{};

  // Theta 80 to 82 and phi 80 to 81 give the 2 x 3 grid in the table above; the ps centre, scale
  // and prj_ymin fix where polar2ps places the cells and where the scale bar is drawn.
  Cells() {
    p.begTheta = 80.0;
    p.endTheta = 82.0;
    p.begPhi = 80.0;
    p.endPhi = 81.0;
    grid = pagefix::make_grid(&p);
    const double radius[6] = {0, 10, 20, kMax, 15, -kMax};
    const double value[6] = {0, -2, 2, 1, 5, 0.5};
    const int atom[6] = {-1, 0, 1, 2, -1, 0};
    for (int k = 0; k < 6; ++k) {
      grid[k].radius = radius[k];
      grid[k].value = value[k];
      grid[k].atom_index = atom[k];
    }
    atoms = {make_atom("LYS", "A", 1, 1.0), make_atom("ASP", "A", 2, 3.0),
             make_atom("ALA", "B", 5, 9.0)};
    ps.ps_xcent = 4.25;
    ps.ps_ycent = 6.2;
    ps.scalexy = 3.2;
    ps.prj_ymin = -1.0;
  }

  static atom_record make_atom(const char* res, const char* chain, int seq,
                               double min_dist) {
    atom_record a{};
    std::strcpy(a.res_name, res);
    std::strcpy(a.chain_id, chain);
    a.res_seq = seq;
    a.min_dist = min_dist;
    return a;
  }

  // Captures everything ps_color writes for the current grid, atoms, colour file, limits and
  // parameters as one string.
  std::string paint() const {
    return capture([&](FILE* f) {
      ps_color(f, grid.data(), atoms.data(), colours.data(), limits, ps, p);
    });
  }
};

// The colour of every painted cell, in order, as "r g b".
std::vector<std::string> fills(const std::string& text) {
  // Only lines starting with " closepath " carry a fill colour; substr(11) skips that prefix, and
  // %g turns printed values such as 1.0000 into 1 so they can be compared as short strings.
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(" closepath ", 0) != 0) continue;
    std::istringstream w(line.substr(11));
    double r, g, b;
    w >> r >> g >> b;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g %g %g", r, g, b);
    out.push_back(buf);
  }
  return out;
}

std::vector<std::string> v(std::initializer_list<const char*> l) {
  return std::vector<std::string>(l.begin(), l.end());
}

using reportfix::to_stderr;

}  // namespace

// Each case lists fills in cell order. Method 6 on [0, 4] skips cells 1 (-2) and 4 (5); value 1
// paints 0.5 0.5 0, halfway between red at 0 and green at 2. Method 10 colours by the atom's
// min_dist: 1 gives 0.5 0.5 0, 3 gives 0 0.5 0.5, and 9 lies outside the range. Method 4 on [-4,
// 4] with mid 0 maps -2 to 1 0.5 0.5 and paints 5 in the blue end colour.
TEST(Cells, ElevenMethods) {
  struct Case {
    int method;
    double d_min, d_max, d_mid;
    std::vector<std::string> want;
  } cases[] = {
      {1, -kMax, kMax, kMax, v({"0 0 1", "1 0 0", "0 1 0", "0 0 1"})},
      {2, 10, 20, kMax, v({"1 0 0", "0 0 1", "0 1 0"})},
      {3, 10, 20, kMax, v({"0 0 1", "1 0 0", "0 1 0"})},
      // Unset ends take the roadmap radius range (R_min 10, R_max 20 below).
      {2, -kMax, kMax, kMax, v({"1 0 0", "0 0 1", "0 1 0"})},
      {4, -4, 4, 0, v({"1 0.5 0.5", "0.5 0.5 1", "0.75 0.75 1", "0 0 1",
                       "0.875 0.875 1"})},
      {5, -4, 4, 0, v({"0.5 0.5 1", "1 0.5 0.5", "1 0.75 0.75", "1 0 0",
                       "1 0.875 0.875"})},
      // Unset ends take the input map's largest absolute density (4).
      {4, -kMax, kMax, 0, v({"1 0.5 0.5", "0.5 0.5 1", "0.75 0.75 1",
                             "0 0 1", "0.875 0.875 1"})},
      // A value at d_mid is white.
      {4, -4, 4, 2, v({"1 0.3333 0.3333", "1 1 1", "1 0.8333 0.8333", "0 0 1",
                      "1 0.75 0.75"})},
      {6, 0, 4, kMax, v({"1 0 0", "0 1 0", "0.5 0.5 0", "0.75 0.25 0"})},
      {7, 0, 4, kMax, v({"0 0 1", "0 1 0", "0 0.5 0.5", "0 0.25 0.75"})},
      {8, 0, 4, kMax, v({"1 0 0", "0 1 0", "0.5 0.5 0", "0.75 0.25 0"})},
      {9, 0, 4, kMax, v({"0 0 1", "0 1 0", "0 0.5 0.5", "0 0.25 0.75"})},
      // An empty range paints its one value in the low-end colour.
      {6, 2, 2, kMax, v({"1 0 0"})},
      {10, 0, 4, kMax, v({"0.5 0.5 0", "0 0.5 0.5", "0.5 0.5 0"})},
      {11, 0, 4, kMax, v({"0 0.5 0.5", "0.5 0.5 0", "0 0.5 0.5"})},
      {11, 3, 3, kMax, v({"0 0 1"})},
  };
  for (const Case& c : cases) {
    Cells cells;
    cells.p.color_method = c.method;
    cells.p.d_min = c.d_min;
    cells.p.d_max = c.d_max;
    cells.p.d_mid = c.d_mid;
    cells.limits.R_min = 10;
    cells.limits.R_max = 20;
    cells.p.map.header.map_absmax = 4;
    const std::string text = cells.paint();
    EXPECT_EQ(fills(text), c.want) << "method " << c.method << " d_min "
                                   << c.d_min << " d_max " << c.d_max;
    EXPECT_EQ(text.rfind("%% Color the square of residues\n", 0), 0u);
    // Each painted cell opens one gsave newpath block, so the block count must equal the number of
    // fills.
    EXPECT_EQ(vt::count_of(text, " gsave\n newpath\n"), c.want.size());
  }
}

// Method 0 writes nothing at all, not even the header, even with color_by_file set.
TEST(Cells, MethodZeroWritesNothing) {
  Cells cells;
  cells.p.color_method = 0;
  cells.p.color_by_file = 1;
  EXPECT_EQ(cells.paint(), "");
}

TEST(Cells, ColourFileOverridesTheMethod) {
  Cells cells;
  cells.colours = {Cells::make_atom("XXX", "A", 1, 0.0)};
  cells.colours[0].x = 0.1;
  cells.colours[0].y = 0.2;
  cells.colours[0].z = 0.3;
  cells.p.color_by_file = 1;
  cells.p.color_resid_n = 1;
  // Method 6 alone would skip cells 1 (value -2) and paint 0, 2, 3, 5; the
  // file paints cells 1 and 5 (atom 0) in its own colour.
  cells.p.color_method = 6;
  cells.p.d_min = 0;
  cells.p.d_max = 4;
  EXPECT_EQ(fills(cells.paint()),
            v({"1 0 0", "0.1 0.2 0.3", "0 1 0", "0.5 0.5 0", "0.1 0.2 0.3"}));
  // Without a method only the residues of the file are painted.
  cells.p.color_method = -1;
  // Method -1 paints only the cells whose atom is listed in the colour file, here cells 1 and 5.
  EXPECT_EQ(fills(cells.paint()), v({"0.1 0.2 0.3", "0.1 0.2 0.3"}));
}

// With d_min = d_max = 0 only cell 0 is painted. Its corners run from (80, 80) to (80.5, 80.5): a
// cell on the grid's edge reaches only half a step inward instead of spreading half a step to each
// side.
TEST(Cells, EdgeCellsAreHalfCells) {
  Cells cells;
  cells.p.color_method = 6;
  cells.p.d_min = 0;
  cells.p.d_max = 0;  // cell 0 only
  const std::string text = cells.paint();
  std::string want = " gsave\n newpath\n";
  const double corners[4][2] = {{80, 80}, {80.5, 80}, {80.5, 80.5}, {80, 80.5}};
  for (int k = 0; k < 4; ++k) {
    double x, y;
    polar2ps(1, corners[k][0], corners[k][1], cells.ps, &x, &y);
    want += capture([&](FILE* f) {
      ps_point_long(f, x, y, k == 0 ? "moveto" : "lineto");
    });
  }
  want += " closepath   1.0000   0.0000   0.0000 setrgbcolor fill grestore\n";
  EXPECT_NE(text.find(want), std::string::npos) << text;
}

// endPhi equal to begPhi leaves one row of 3 cells, all with value 1 inside [0, 2], so all 3 are
// painted.
TEST(Cells, OneRowGridCollapsesCells) {
  Cells cells;
  cells.p.endPhi = 80.0;
  cells.grid = pagefix::make_grid(&cells.p);
  for (grid_point& g : cells.grid) g.value = 1.0;
  cells.p.color_method = 8;
  cells.p.d_min = 0;
  cells.p.d_max = 2;
  const std::string text = cells.paint();
  ASSERT_EQ(fills(text).size(), 3u);
  // Each cell's first and last corner lie on the same row: zero height.
  std::istringstream in(text);
  std::string line, first;
  int k = 0;
  while (std::getline(in, line)) {
    if (line.find("moveto") != std::string::npos) first = line, k = 0;
    // The third lineto is the fourth corner; dropping its last 6 characters (the operator name)
    // leaves its coordinates, which must equal those of the moveto.
    if (line.find("lineto") != std::string::npos && ++k == 3) {
      EXPECT_EQ(line.substr(0, line.size() - 6), first.substr(0, first.size() - 6));
    }
  }
}

// d_min above d_mid, or d_mid above d_max, ends the run with code 59, but only once a cell is
// about to be painted; to_stderr routes the message to the stream the matcher reads.
TEST(Cells, RedWhiteBlueOrderEndsWith59) {
  Cells cells;
  cells.p.color_method = 4;
  cells.p.d_min = 1;
  cells.p.d_mid = 0;
  cells.p.d_max = 4;
  EXPECT_EXIT((to_stderr(), cells.paint()), ::testing::ExitedWithCode(59),
              "Wrong d_min input\n(.|\n)*error code 59");
  cells.p.d_min = -4;
  cells.p.d_mid = 5;
  EXPECT_EXIT((to_stderr(), cells.paint()), ::testing::ExitedWithCode(59),
              "Wrong d_max input\n(.|\n)*error code 59");
  // No painted cell, no test.
  for (grid_point& g : cells.grid) g.value = 0.0;
  EXPECT_EQ(fills(cells.paint()).size(), 0u);
}

namespace {

// Captures the scale bar alone, drawn at the position that ps sets.
std::string bar(const plot_params& p, const ps_params& ps) {
  return capture([&](FILE* f) { ps_color_bar(f, ps, p); });
}

}  // namespace

// Slices run from red through green at slice 250 to blue; slice 499 lies 249/250 of the way from
// green to blue, giving green 0.004 and blue 0.996.
TEST(ColorBar, FiveHundredSlicesUnderTheOutline) {
  Cells cells;
  cells.p.color_method = 2;
  cells.p.d_min = 10;
  cells.p.d_max = 20;
  const std::string text = bar(cells.p, cells.ps);
  const std::vector<std::string> f = fills(text);
  ASSERT_EQ(f.size(), 500u);
  EXPECT_EQ(f[0], "1 0 0");
  EXPECT_EQ(f[250], "0 1 0");
  EXPECT_EQ(f[499], "0 0.004 0.996");
  // x0 = 6.25, y0 = 6.2 - 3.2 - 0.75.
  EXPECT_NE(text.find("%% Draw the square\n" +
                      capture([](FILE* o) {
                        ps_point_long(o, 6.25, 2.25, "moveto");
                        ps_point_long(o, 7.25, 2.25, "lineto");
                      })),
            std::string::npos);
  // The count of moveto is 1 for the outline, 11, 500 for the slices and 2, so adding or dropping
  // a slice or a path changes it.
  EXPECT_EQ(vt::count_of(text, "moveto"), 1u + 11u + 500u + 2u);
  // One stroke, after the last slice, for the outline and ticks.
  EXPECT_EQ(vt::count_of(text, "stroke"), 1u);
  EXPECT_NE(text.find("fill grestore\n stroke\n%% End Fill the Color\n"),
            std::string::npos);
  EXPECT_EQ(pagefix::gsave_balance(text), 0);
  // Method 3 runs the other way.
  cells.p.color_method = 3;
  EXPECT_EQ(fills(bar(cells.p, cells.ps))[0], "0 0 1");
}

// Methods 4 and 5 run mirrored scales through white at slice 250; slice 499 is 249/250 of the way
// from white to the far end.
TEST(ColorBar, RedWhiteBlueSlices) {
  Cells cells;
  for (int method : {4, 5}) {
    cells.p.color_method = method;
    cells.p.d_min = -1;
    cells.p.d_mid = 0;
    cells.p.d_max = 1;
    const std::vector<std::string> f = fills(bar(cells.p, cells.ps));
    ASSERT_EQ(f.size(), 500u);
    EXPECT_EQ(f[0], method == 4 ? "1 0 0" : "0 0 1");
    EXPECT_EQ(f[250], "1 1 1");
    EXPECT_EQ(f[499], method == 4 ? "0.004 0.004 1" : "1 0.004 0.004");
  }
}

// The same value 1000 is printed as 1000.00 for the middle label but as 1.0E+03 for the top label,
// while 999.99 stays fixed-point; -1000 and -1000.5 both print as -1.0E+03.
TEST(ColorBar, ThreeLabelFormats) {
  Cells cells;
  cells.p.color_method = 4;
  cells.p.d_min = 999.99;
  cells.p.d_mid = 1000;
  cells.p.d_max = 1000;
  std::string text = bar(cells.p, cells.ps);
  EXPECT_NE(text.find(" gsave 8 Sfont\n"), std::string::npos);
  EXPECT_NE(text.find(" (  999.99 )show\n"), std::string::npos);
  EXPECT_NE(text.find(" ( 1000.00 )show\n"), std::string::npos);
  EXPECT_NE(text.find(" ( 1.0E+03 )show grestore\n%% End Show Label\n"),
            std::string::npos);
  cells.p.d_min = -1000;
  cells.p.d_mid = -1000.5;
  cells.p.d_max = 999.99;
  text = bar(cells.p, cells.ps);
  EXPECT_NE(text.find(" ( -1.0E+03 )show\n"), std::string::npos);
  EXPECT_NE(text.find(" ( -1.0E+03 )show\n", text.find("-1.0E+03") + 1),
            std::string::npos);
  EXPECT_NE(text.find(" (  999.99 )show\n grestore\n%% End Show Label\n"),
            std::string::npos);
  // Methods other than 4 and 5 show no middle label.
  cells.p.color_method = 6;
  EXPECT_EQ(vt::count_of(bar(cells.p, cells.ps), ")show"), 2u);
}

// Builds whole pages whose grid values rise from -2 toward 2, holds each one to more than 500
// fills (the bar slices plus the cells) and checks that the written file renders.
TEST(ColorBar, PagesRender) {
  const std::string dir = vt::scratch_dir("cells_pages");
  struct Case {
    const char* name;
    int method;
    double mid;
  } cases[] = {{"radius.ps", 2, 0.5}, {"density.ps", 5, 0.5},
               {"mid0.ps", 7, 0.0}};
  for (const Case& c : cases) {
    plot_params p = default_params();
    p.color_method = c.method;
    p.color_mid_point = c.mid;
    p.d_min = -2.0;
    p.d_mid = 0.0;
    p.d_max = 2.0;
    p.delta_angle = 2.0;
    std::string out = c.name;
    p.out_file = &out[0];
    std::vector<grid_point> grid = pagefix::make_grid(&p);
    for (size_t k = 0; k < grid.size(); ++k) {
      grid[k].radius = grid[k].value = -2.0 + 4.0 * k / grid.size();
    }
    ps_params ps{};
    const std::string page = pagefix::write_page(
        dir, c.name, grid, p, pagefix::empty_limits(), &ps, [&](FILE* f) {
          ps_color(f, grid.data(), nullptr, nullptr, pagefix::empty_limits(),
                   ps, p);
          ps_color_bar(f, ps, p);
        });
    EXPECT_GT(vt::count_of(page, " fill grestore\n"), 500u);
    EXPECT_TRUE(vt::ps_renders(dir + "/" + c.name)) << c.name;
  }
}
