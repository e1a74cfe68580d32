// The plot frame: edges, ticks, labels, axis symbols, poles, middle line,
// arrows and grid lines.
#include <string>
#include <vector>

#include "page_fixture.h"

namespace {

struct FramePage {
  std::string text;   // the whole page
  std::string frame;  // what ps_grids wrote
  std::string path;
};

FramePage frame_page(const std::string& tag, plot_params p) {
  std::string name = tag + ".ps";
  p.out_file = &name[0];
  std::vector<grid_point> grid = pagefix::make_grid(&p);
  ps_params ps{};
  FramePage out;
  const std::string dir = vt::scratch_dir("frame_" + tag);
  out.text = pagefix::write_page(dir, name, grid, p, pagefix::empty_limits(),
                                 &ps, [&](FILE* f) {
                                   ps_grids(f, grid.data(), ps, p);
                                 });
  out.frame = pagefix::section(out.text, "%% Draw the Grids", " showpage\n");
  out.path = dir + "/" + name;
  return out;
}

size_t count(const std::string& hay, const std::string& needle) {
  return vt::count_of(hay, needle);
}

}  // namespace

TEST(Frame, DefaultPage) {
  const FramePage page = frame_page("default", default_params());
  const std::string& f = page.frame;
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.rfind("%% Draw the Grids\n   0.0000   0.0000   0.0000 "
                    "setrgbcolor\n 1.0 setlinewidth 6 TRfont\n%% Draw the Axes\n",
                    0),
            0u);
  // Grid lines every five degrees: 35 rows and 35 columns.
  const std::string lines =
      pagefix::section(f, "%% Draw the grid dash lines", "%% End of Drawing");
  EXPECT_EQ(lines.rfind("%% Draw the grid dash lines\n gsave  0.3 setlinewidth "
                        "[1 2] 0 setdash 0 setlinecap\n    0.0000   0.0000   0.0000 "
                        "setrgbcolor\n",
                        0),
            0u);
  EXPECT_EQ(count(lines, " stroke\n"), 70u);
  EXPECT_EQ(count(lines, "lineto"), 70u * 180u);
  EXPECT_NE(f.find(" grestore\n%% End of Drawing the Grids\n"),
            std::string::npos);
  // Theta 0 and 180 edges carry no ticks or symbols; the poles are labelled.
  EXPECT_EQ(count(f, "%% Label on the axes"), 2u);
  EXPECT_NE(f.find(" (0.0) rshow grestore\n"), std::string::npos);
  EXPECT_NE(f.find(" (180.0) rshow grestore\n"), std::string::npos);
  // Edges 2 and 3: a tick every degree and a label every ten, the corner
  // visited once more at the end of each edge; at the poles a step in phi
  // does not move the point, so theta 0 and 180 get no tick.
  const std::string axes = pagefix::section(f, "%% Draw the Axes", "%% Fill in");
  EXPECT_EQ(count(axes, " currentpoint\n"), 2u * (182u - 3u));
  EXPECT_EQ(count(axes, "\n moveto\n"), 2u * (179u - 17u));
  EXPECT_EQ(count(axes, " show moveto\n") + count(axes, " rshow moveto\n") +
                count(axes, " show grestore moveto\n") +
                count(axes, " rshow grestore moveto\n"),
            2u * 17u);
  // Middle line and both arrows.
  EXPECT_NE(f.find(" gsave 0.3 setlinewidth\n"), std::string::npos);
  EXPECT_NE(f.find("%% Draw the arrow of Phi\n gsave 10 Sfont 0.5 setlinewidth\n"),
            std::string::npos);
  EXPECT_NE(f.find(" (f) show stroke\n%% Draw the arrow of Theta\n"),
            std::string::npos);
  EXPECT_NE(f.find(" arcn currentpoint\n -1.1000  5.0000 rlineto moveto\n"
                   " currentpoint\n  0.9000  5.1000 rlineto\n stroke grestore\n"),
            std::string::npos);
  EXPECT_EQ(pagefix::gsave_balance(f), 0);
  EXPECT_TRUE(vt::ps_renders(page.path));
}

TEST(Frame, NoGridLinesWithLineTypeZero) {
  plot_params p = default_params();
  p.grid_linetype = 0;
  const FramePage page = frame_page("sg0", p);
  EXPECT_EQ(page.frame.find("%% Draw the grid dash lines"), std::string::npos);
  EXPECT_EQ(page.frame.find("%% End of Drawing the Grids"), std::string::npos);
  EXPECT_NE(page.frame.find("%% Draw the arrow of Theta"), std::string::npos);
  EXPECT_EQ(pagefix::gsave_balance(page.frame), 0);
  EXPECT_TRUE(vt::ps_renders(page.path));
}

TEST(Frame, PartialThetaRange) {
  plot_params p = default_params();
  p.begTheta = 30.0;
  p.endTheta = 150.0;
  const FramePage page = frame_page("theta", p);
  const std::string& f = page.frame;
  // All four edges get their axis symbol: phi twice, theta twice.
  EXPECT_EQ(count(f, "%% Label on the axes"), 4u);
  EXPECT_EQ(count(f, " (f)\n"), 2u);
  EXPECT_EQ(count(f, " (q)\n"), 2u);
  // No poles, no middle line, no arrows; the middle-line comment stays.
  EXPECT_EQ(f.find("(0.0)"), std::string::npos);
  EXPECT_EQ(f.find("(180.0)"), std::string::npos);
  EXPECT_NE(f.find("%% Fill in the missing ticks for Phi when Theta is from "
                   "0.0 to 180.0\n%% Draw the grid dash lines\n"),
            std::string::npos);
  EXPECT_EQ(f.find("arrow"), std::string::npos);
  // Grid lines: rows 5..175 (35) and columns 5..115 (23).
  EXPECT_EQ(count(pagefix::section(f, "%% Draw the grid dash", "%% End of"),
                  " stroke\n"),
            35u + 23u);
  EXPECT_EQ(pagefix::gsave_balance(f), 0);
  EXPECT_TRUE(vt::ps_renders(page.path));
}

TEST(Frame, CoarseSteps) {
  struct Case {
    const char* tag;
    double delta;
    size_t points;        // per edge
    size_t grid_strokes;  // interior rows and columns
  } cases[] = {
      {"d5", 5.0, 37, 2 * 35},
      {"d20", 20.0, 10, 2 * 8},
  };
  for (const Case& c : cases) {
    plot_params p = default_params();
    p.delta_angle = c.delta;
    const FramePage page = frame_page(c.tag, p);
    const std::string& f = page.frame;
    ASSERT_NE(f.find("%% End of Drawing the Grids"), std::string::npos) << c.tag;
    // Every grid point is walked (step 1), each edge ends on its corner.
    const std::string axes =
        pagefix::section(f, "%% Draw the Axes", "%% Fill in");
    EXPECT_EQ(count(axes, "inch lineto\n"), 4u * c.points) << c.tag;
    EXPECT_EQ(count(pagefix::section(f, "%% Draw the grid dash", "%% End of"),
                    " stroke\n"),
              c.grid_strokes)
        << c.tag;
    EXPECT_EQ(pagefix::gsave_balance(f), 0) << c.tag;
    EXPECT_TRUE(vt::ps_renders(page.path)) << c.tag;
  }
}

TEST(Frame, FiveDegreePhiRangeSkipsArrows) {
  plot_params p = default_params();
  p.endPhi = 5.0;
  const FramePage page = frame_page("phi5", p);
  const std::string& f = page.frame;
  // Too few rows for the phi arrow; not a full phi range for the theta one.
  EXPECT_NE(f.find("%% Draw the arrow of Phi\n gsave 10 Sfont 0.5 "
                   "setlinewidth\n grestore\n"),
            std::string::npos);
  EXPECT_EQ(f.find("(f) show"), std::string::npos);
  EXPECT_EQ(f.find("arrow of Theta"), std::string::npos);
  // The middle line still runs, labelled at rows 0 and 5.
  EXPECT_NE(f.find(" gsave 0.3 setlinewidth\n"), std::string::npos);
  EXPECT_EQ(pagefix::gsave_balance(f), 0);
  EXPECT_TRUE(vt::ps_renders(page.path));
}

TEST(Frame, SecondPolarSystemAndUpperHalf) {
  plot_params p = default_params();
  p.polar = 2;
  p.begPhi = 180.0;
  p.endPhi = 360.0;
  const FramePage page = frame_page("polar2", p);
  const std::string& f = page.frame;
  EXPECT_NE(f.find(" -5.1000  -0.8000 rlineto moveto\n"), std::string::npos);
  EXPECT_NE(f.find(" arc currentpoint\n  1.4000  5.0000 rlineto moveto\n"),
            std::string::npos);
  EXPECT_EQ(pagefix::gsave_balance(f), 0);
  EXPECT_TRUE(vt::ps_renders(page.path));
}

TEST(Frame, DrawnOverColouredCells) {
  plot_params p = default_params();
  p.color_method = 2;
  p.d_min = 0.0;
  p.d_max = 1.0;
  std::string name = "full.ps";
  p.out_file = &name[0];
  std::vector<grid_point> grid = pagefix::make_grid(&p);
  for (grid_point& g : grid) g.radius = (g.theta + g.phi) / 360.0 + 0.001;
  ps_params ps{};
  const std::string dir = vt::scratch_dir("frame_full");
  const std::string text = pagefix::write_page(
      dir, name, grid, p, pagefix::empty_limits(), &ps, [&](FILE* f) {
        ps_color(f, grid.data(), nullptr, nullptr, pagefix::empty_limits(),
                 ps, p);
        ps_color_bar(f, ps, p);
        ps_grids(f, grid.data(), ps, p);
      });
  EXPECT_EQ(count(text, " closepath "), 181u * 181u + 500u);
  EXPECT_EQ(pagefix::gsave_balance(text), 0);
  EXPECT_TRUE(vt::ps_renders(dir + "/" + name));
}
