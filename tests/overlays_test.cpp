// Symmetry symbols, asymmetric-unit borders and the user's axes, lines and
// labels.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "icosahedral.h"
#include "page_fixture.h"
#include "testsupport.h"
#include "vorna.h"

namespace {

using pagefix::capture;
using pagefix::section;

// A plot of the default region (theta 0-180, phi 0-180) on a 5-degree grid.
struct Plot {
  // The constructor changes p and then builds the grid from it, so later changes to p do not
  // rebuild grid or ps.
  plot_params p = default_params();
  std::vector<grid_point> grid;
  ps_params ps{};
  // Sized to AXIS_LIST_MAX so matrices2axes and ps_axes can write into it; p.ncs_axis_n says how
  // many leading entries are in use.
  std::vector<axis_def> axes = std::vector<axis_def>(AXIS_LIST_MAX);

  // delta_angle must be set before make_grid, because the grid is built from p.
  Plot() {
    p.map_on = 0;
    p.delta_angle = 5.0;
    grid = pagefix::make_grid(&p);
    // Page geometry as the page set-up computes it.
    capture([&](FILE* f) {
      // The page text is discarded; only ps is kept, so that point() can turn angles into page
      // positions.
      ps_init(f, grid.data(), &ps, p, pagefix::empty_limits());
    });
  }

  // Prolog (with the symbols the run would mark), page set-up, the
  // sections, showpage; written to a scratch file whose path is returned.
  std::string page(const std::string& name,
                   const std::function<void(FILE*)>& draw) {
    // Marks which symbol definitions the prolog must hold, indexed by fold - 2 and size - 1; a
    // user axis of fold 3 and size 4 sets used[1][3], which matches the symbl3_4 the page draws.
    symbol_table used{};
    for (int k = 0; k < p.axis_number; ++k)
      used[p.add_axes[k].fold - 2][p.add_axes[k].size - 1] = 1;
    // Derived axes are marked at the run's symbol_size, not their own size, and only when axes are
    // plotted at all.
    if (p.plot_axis != 0)
      for (int k = 0; k < p.ncs_axis_n; ++k)
        used[axes[static_cast<size_t>(k)].fold - 2][p.symbol_size - 1] = 1;
    // Each page goes to its own named file in a shared scratch directory, so a failing page can be
    // opened afterwards.
    const std::string path = vt::scratch_dir("overlays") + "/" + name;
    vt::write_file(path, capture([&](FILE* f) {
                     ps_header(f, used, p);
                     // The page set-up is written again, into a throwaway struct, so the geometry
                     // in ps from the constructor stays as it is.
                     ps_params dummy;
                     ps_init(f, grid.data(), &dummy, p,
                             pagefix::empty_limits());
                     draw(f);
                     // Ends the page so that renderers and Ghostscript's bbox device see it drawn.
                     std::fputs(" showpage\n", f);
                   }));
    return path;
  }

  // Formats a theta/phi position exactly as the page writes it, followed by op, so tests can
  // search the output for the whole string.
  std::string point(double theta, double phi, const char* op) const {
    return pagefix::page_point(p, ps, theta, phi, op);
  }
};

// Derived axes of the operators, as the run derives them.
int derive_axes(Plot* plot, const std::vector<vt::ico::Mat>& ops) {
  std::vector<transform_matrix> m(ops.size() + 2);
  for (size_t k = 0; k < ops.size(); ++k) {
    m[k].use = 1;
    // Copies sizeof rotation bytes from the operator's matrix data as they lie in memory.
    std::memcpy(m[k].rotation, ops[k].data(), sizeof m[k].rotation);
    // Derives the polar form of operator k into p.polar, one entry per operator.
    std_mat2polar_rot(m.data(), plot->p.polar, static_cast<int>(k));
  }
  plot->p.ncs_n = static_cast<int>(ops.size());
  plot->p.use_matrix = 1;
  // matrices2axes fills the axis list and returns its length; storing it in ncs_axis_n lets page()
  // and ps_axes use it.
  plot->p.ncs_axis_n = matrices2axes(m.data(), plot->axes.data(), plot->p);
  return plot->p.ncs_axis_n;
}

// Radius 1 gives a unit vector, so the dot product of two such vectors is the cosine of the angle
// between them.
void unit(const axis_def& a, double v[3]) {
  polar2cart(1, a.theta, a.phi, &v[0], &v[1], &v[2]);
}

TEST(SymmetryAxes, BorderArcsJoinEveryCloseDrawnPair) {
  // The 60 icosahedral operators in the standard orientation, and turned so
  // that a 5-fold lies at the disc centre.
  struct Case {
    const char* name;
    std::vector<vt::ico::Mat> ops;
  } cases[] = {{"standard", vt::ico::rotations()},
               {"fivefold_centre",
                vt::ico::conjugate(vt::ico::rotations(),
                                   vt::ico::five_fold_to_z())}};
  for (const Case& c : cases) {
    Plot plot;
    // Value 2 draws the asymmetric-unit borders as well as the symbols; value 1 draws only the
    // symbols, as the next test shows.
    plot.p.plot_axis = 2;
    const std::vector<vt::ico::Mat>& ops = c.ops;
    ASSERT_EQ(ops.size(), 60u);
    // 12 five-fold, 20 three-fold and 30 two-fold axis directions, 62 in all.
    ASSERT_EQ(derive_axes(&plot, ops), 12 + 20 + 30) << c.name;

    const std::string path = plot.page(std::string(c.name) + ".ps", [&](FILE* f) {
      ps_axes(f, plot.axes.data(), plot.ps, plot.p);
    });
    EXPECT_TRUE(vt::ps_renders(path)) << c.name;
    const std::string text = vt::read_file(path);
    const std::string borders = section(
        text, "%% Draw the asymetric unit borders", "%% End of Drawing");

    // The axes drawn: inside the region (both ends included), with the phi
    // that ps_axes left in the list.
    std::vector<axis_def> drawn;
    // The filter repeats the region test with both ends included, and reads phi after ps_axes has
    // written its normalised value back, since page() has already run ps_axes.
    for (int k = 0; k < plot.p.ncs_axis_n; ++k) {
      const axis_def& a = plot.axes[static_cast<size_t>(k)];
      if (a.theta >= 0 && a.theta <= 180 && a.phi >= 0 && a.phi <= 180)
        drawn.push_back(a);
    }
    // One symbol per axis inside the region.
    EXPECT_EQ(vt::count_of(text, " symbl"), drawn.size());
    size_t pairs = 0;
    // On an icosahedron the nearest 3-fold lies about 37.4 degrees from a 5-fold and about 20.9
    // degrees from a 2-fold, and the next ones much farther, so the 40 and 22 degree limits count
    // only nearest neighbours.
    for (const axis_def& a : drawn) {
      if (a.fold != 5 && a.fold != 2) continue;
      const double limit = a.fold == 5 ? 40.0 : 22.0;
      for (const axis_def& t : drawn) {
        if (t.fold != 3) continue;
        double u[3], v[3];
        unit(a, u);
        unit(t, v);
        // acos(-1.0) is pi, so this converts the angle from radians to degrees.
        const double angle =
            std::acos(u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) * 180.0 /
            std::acos(-1.0);
        // The bool adds 1 for each close pair.
        pairs += angle < limit;
      }
    }
    EXPECT_GT(pairs, 0u) << c.name;
    // Each close pair becomes one path of one moveto, 200 lineto steps and one stroke.
    EXPECT_EQ(vt::count_of(borders, " stroke\n"), pairs) << c.name;
    EXPECT_EQ(vt::count_of(borders, "moveto"), pairs) << c.name;
    EXPECT_EQ(vt::count_of(borders, "lineto"), 200 * pairs) << c.name;
    EXPECT_NE(borders.find(" 1.0 setlinewidth\n"), std::string::npos);
  }
}

// Nothing here sets ncs_axis_n and the expected text holds no symbol, yet ps_axes still writes its
// headings and an empty gsave/grestore block.
TEST(SymmetryAxes, SectionsWithoutDerivedAxes) {
  Plot plot;
  plot.p.plot_axis = 1;
  const std::string symbols =
      "%% Draw the symmetry axes\n%% Put the axes symbols\n gsave\n"
      "   0.0000   0.0000   0.0000 setrgbcolor grestore\n";
  EXPECT_EQ(capture([&](FILE* f) {
              ps_axes(f, plot.axes.data(), plot.ps, plot.p);
            }),
            symbols + "%% End of Drawing the Symmetry Axes\n");
  plot.p.plot_axis = 2;
  // Colour id 1 shows up as the red 1 0 0 in the border block.
  plot.p.asu_border_color = 1;
  EXPECT_EQ(capture([&](FILE* f) {
              ps_axes(f, plot.axes.data(), plot.ps, plot.p);
            }),
            symbols +
                "%% Draw the asymetric unit borders\n gsave\n"
                " 1.0 setlinewidth\n"
                "   1.0000   0.0000   0.0000 setrgbcolor grestore\n"
                "%% End of Drawing the Symmetry Axes\n");
}

// Poles have no defined phi, so the rows check how ps_axes rewrites it and that the region test
// includes both of its edges.
TEST(SymmetryAxes, PhiNormalisationAndInclusiveRange) {
  struct Case {
    double beg_phi, end_phi, theta, phi;
    double stored_phi;
    bool drawn;
  } cases[] = {
      {0, 180, 0, 270, 90, true},      // the pole, given the phi in range
      {10, 180, 0, 270, 270, false},   // only when the range starts at 0
      {0, 180, 180, 270, 90, true},    // the other pole
      {0, 360, 30, 0, 360, true},      // phi 0 as 360 when the range ends there
      {0, 180, 30, 0, 0, true},        // on the range edge: drawn
      {0, 180, 30, 180, 180, true},    // on the other edge: drawn
      {0, 180, 30, 180.001, 180.001, false},
      {5, 180, 30, 4.999, 4.999, false},
  };
  for (const Case& c : cases) {
    Plot plot;
    plot.p.plot_axis = 1;
    plot.p.begPhi = c.beg_phi;
    plot.p.endPhi = c.end_phi;
    plot.p.ncs_axis_n = 1;
    // One fold-5 axis of size 3, placed at the case's theta and phi.
    plot.axes[0] = axis_def{5, 0, 3, c.theta, c.phi, 72.0};
    const std::string out = capture([&](FILE* f) {
      ps_axes(f, plot.axes.data(), plot.ps, plot.p);
    });
    // ps_axes writes the normalised phi back into the list, so the list is checked as well as the
    // page.
    EXPECT_EQ(plot.axes[0].phi, c.stored_phi) << c.theta << " " << c.phi;
    // The run's symbol size, not the axis' own.
    EXPECT_EQ(vt::count_of(out, " symbl5_6\n"), c.drawn ? 1u : 0u)
        << c.theta << " " << c.phi;
    if (c.drawn) {
      // The symbol's position, computed from the stored phi, must follow the colour directly.
      EXPECT_NE(out.find("setrgbcolor" + plot.point(c.theta, c.stored_phi,
                                                    "moveto")),
                std::string::npos);
    }
  }
}

TEST(UserItems, AxesLinesAndLabels) {
  Plot plot;
  // The first axis lies outside the plotted region and is expected on the page all the same.
  axis_def axes[] = {{3, 1, 4, 200.0, 300.0, 0.0},  // outside: still drawn
                     {2, 7, 12, 45.0, 45.0, 0.0}};
  line_def lines[] = {{11, 9, 30.0, 20.0, 60.0, 80.0}};
  char inside[] = "Capsid";
  char edge[] = "edge";
  // Parentheses end a PostScript string, so the page must escape them for this text to stay one
  // literal.
  char injected[] = ") show erasepage (";
  label_def labels[] = {{8, 12, inside, 45.0, 45.0},
                        {8, 12, edge, 0.0, 45.0},       // theta on the edge
                        {8, 12, edge, 45.0, 180.0},     // phi on the edge
                        {1, 20, injected, 90.0, 60.0}};
  // The counts tell each drawing function how many entries of its array to read.
  plot.p.axis_number = 2;
  plot.p.add_axes = axes;
  plot.p.line_number = 1;
  plot.p.add_lines = lines;
  plot.p.label_number = 4;
  plot.p.add_labels = labels;

  const std::string path = plot.page("user.ps", [&](FILE* f) {
    ps_add_axes(f, plot.ps, plot.p);
    ps_add_lines(f, plot.ps, plot.p);
    ps_add_labels(f, plot.ps, plot.p);
  });
  EXPECT_TRUE(vt::ps_renders(path));
  const std::string text = vt::read_file(path);

  const std::string ax = section(text, "%% Add customer Axes", "%% Add customer Lines");
  // Colour id 1 gives red, and fold 3 with size 4 picks symbl3_4 at the axis' own position.
  EXPECT_NE(ax.find(" gsave\n   1.0000   0.0000   0.0000 setrgbcolor\n" +
                    plot.point(200.0, 300.0, "moveto") +
                    " symbl3_4\n grestore\n"),
            std::string::npos);
  EXPECT_NE(ax.find(" symbl2_12\n"), std::string::npos);

  const std::string ln = section(text, "%% Add customer Lines", "%% Add customer Labels");
  // rfind at position 0 only matches a prefix, so this checks what the section starts with: colour
  // id 11, the dash for line type 9, then the start point.
  EXPECT_EQ(ln.rfind("%% Add customer Lines\n gsave\n"
                     "   0.6500   0.0000   0.6500 setrgbcolor\n"
                     " 0.5 setlinewidth [1] 0 setdash 0 setlinecap\n" +
                     plot.point(30.0, 20.0, "moveto"), 0),
            0u);
  // The line is drawn as 200 segments and ends exactly on its second point.
  EXPECT_EQ(vt::count_of(ln, "lineto"), 200u);
  EXPECT_NE(ln.find(plot.point(60.0, 80.0, "lineto") + " stroke\n grestore\n"),
            std::string::npos);

  const std::string lb = section(text, "%% Add customer Labels", " showpage");
  double x, y;
  // Labels are placed through polar2ps and formatted here by hand, since their moveto line differs
  // from the one point() writes.
  polar2ps(1, 45.0, 45.0, plot.ps, &x, &y);
  char at[64];
  std::snprintf(at, sizeof at, " %10.4f inch %10.4f inch moveto\n", x, y);
  EXPECT_NE(lb.find(" gsave\n   1.0000   1.0000   1.0000 setrgbcolor\n"
                    " 12 TRfont\n" + std::string(at) + " (Capsid) show\n grestore\n"),
            std::string::npos);
  // Neither label on the region's edge is drawn, whereas axes on the edge are.
  EXPECT_EQ(vt::count_of(lb, "(edge)"), 0u);
  // Both parentheses reach the page escaped with backslashes.
  EXPECT_NE(lb.find(" (\\) show erasepage \\() show\n"), std::string::npos);
  // Only the Capsid label and the escaped text are shown.
  EXPECT_EQ(vt::count_of(lb, " show\n"), 2u);
}

// The bounding box of what a page draws, from Ghostscript's bbox device.
std::string drawn_bbox(const std::string& path) {
  const vt::CommandResult r =
      vt::run(".", {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                    "-sDEVICE=bbox", path},
              true);
  // The bbox device reports the drawn extent as a %%BoundingBox line.
  const size_t at = r.out.find("%%BoundingBox:");
  // Gives the first such line without its newline, or an empty string when there is none.
  return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
}

TEST(UserItems, InjectedLabelDoesNotEraseThePage) {
  Plot plot;
  char injected[] = ") show erasepage (";
  // Colour id 16 lies inside the table, unlike the -1 and 17 of the last test.
  label_def label = {16, 20, injected, 90.0, 60.0};
  plot.p.label_number = 1;
  plot.p.add_labels = &label;
  // Only the label itself: on an empty page, the drawn box is the text's.
  const std::string path = vt::scratch_dir("overlays") + "/injected.ps";
  symbol_table used{};
  vt::write_file(path, capture([&](FILE* f) {
                   ps_header(f, used, plot.p);
                   // The stroke comes before the label; if the label's text wiped the page, the
                   // box would lose the stroke.
                   std::fputs(" 1 setlinewidth 1 inch 1 inch moveto 2 inch 1 inch lineto stroke\n", f);
                   ps_add_labels(f, plot.ps, plot.p);
                   std::fputs(" showpage\n", f);
                 }));
  EXPECT_TRUE(vt::ps_renders(path));
  const std::string box = drawn_bbox(path);
  ASSERT_FALSE(box.empty());
  EXPECT_NE(box, "%%BoundingBox: 0 0 0 0");
  int x0, y0, x1, y1;
  ASSERT_EQ(std::sscanf(box.c_str(), "%%%%BoundingBox: %d %d %d %d", &x0, &y0,
                        &x1, &y1),
            4);
  // The stroke drawn before the label (from 72 pt) is still on the page.
  EXPECT_LE(x0, 72);
  // 1 inch is 72 points, so the stroke's left end sits at x 72 and y 72.
  EXPECT_LE(y0, 73);
}

TEST(UserItems, TheRunClampsAxesAndLinesBeforeDrawing) {
  const std::string dir = vt::scratch_dir("overlays");
  // The axis asks for fold 9 and size 0, and the line runs from theta -10 to 200, all beyond what
  // the run accepts.
  const vt::CommandResult r = vt::run_vorna(
      dir, {"-O", "-N", "1", "30", "40", "9", "0", "1", "-L", "1", "-10", "20",
            "200", "80", "0", "3", "-F", "1", "45", "45", "12", "16",
            ") show erasepage (", "out.ps"});
  // The run exits with status 1 here and still writes out.ps, which the checks below read.
  EXPECT_EQ(r.status, 1) << r.out;
  for (const char* warning :
       {"Warning!!!Axis symbel size can not less or equal than zero, reset to "
        "1!!!\n",
        "Warning!!!Axis fold can not bigger than 6, reset to 6!!!\n",
        "Warning! start Theta of additional line 0 is smaller than begTheta, "
        "set to begTheta\n",
        "Warning! end Theta angle of additional line 0 is larger than "
        "endTheta, set to endTheta\n"})
    EXPECT_NE(r.out.find(warning), std::string::npos) << warning;
  const std::string path = dir + "/out.ps";
  EXPECT_TRUE(vt::ps_renders(path));
  const std::string text = vt::read_file(path);
  // The run's default region and grid give the same page geometry, so point() strings match its
  // output.
  Plot plot;  // same region, same page geometry
  // Fold 9 clamped to 6 and size 0 reset to 1 give symbl6_1.
  EXPECT_NE(text.find(plot.point(30.0, 40.0, "moveto") + " symbl6_1\n"),
            std::string::npos);
  const std::string ln =
      section(text, "%% Add customer Lines", "%% Add customer Labels");
  // The line's theta is clamped to the region, -10 to 0 and 200 to 180.
  EXPECT_NE(ln.find(plot.point(0.0, 20.0, "moveto")), std::string::npos);
  EXPECT_NE(ln.find(plot.point(180.0, 80.0, "lineto") + " stroke\n"),
            std::string::npos);
  EXPECT_NE(text.find(" (\\) show erasepage \\() show\n"), std::string::npos);
  const std::string box = drawn_bbox(path);
  EXPECT_FALSE(box.empty());
  EXPECT_NE(box, "%%BoundingBox: 0 0 0 0");
}

namespace {

// A page with every section: the roadmap of 10 x 10 cell residues with
// labels, contours, the frame and grid lines, the derived axes with their
// borders and one user axis, line and label; adjust changes the settings
// before drawing. Returns the page's path.
std::string full_page(const std::string& name,
                      const std::function<void(plot_params*)>& adjust) {
  Plot plot;
  plot_params& p = plot.p;
  // A 2-degree grid replaces the constructor's 5-degree one, so the grid and ps are built again.
  p.delta_angle = 2.0;
  plot.grid = pagefix::make_grid(&p);
  capture([&](FILE* f) {
    ps_init(f, plot.grid.data(), &plot.ps, p, pagefix::empty_limits());
  });

  // Roadmap: 10 x 10 cell residues of four kinds, every third block empty;
  // a smooth projected value to contour.
  const char* names[] = {"LYS", "SER", "ALA", "GLU"};
  std::vector<atom_record> atoms;
  for (int i = 0; i < p.n_phi; ++i)
    for (int j = 0; j < p.n_theta; ++j) {
      // Points are stored phi-major: row i of phi, column j of theta.
      grid_point& g = plot.grid[static_cast<size_t>(i * p.n_theta + j)];
      const double rad = std::acos(-1.0) / 180.0;
      // The value runs from -1 to 1, the span the contour levels below cover.
      g.value = std::sin(g.theta * rad) * std::cos(2 * g.phi * rad);
      // Cells group into 10 x 10 blocks; for i = 25 and j = 47 the block is 2 * 10 + 4 = 24, and
      // 24 % 3 = 0, so the cell gets LYS with sequence 24.
      const int block = (i / 10) * 10 + j / 10;
      if (block % 3 == 2) continue;
      atom_record a{};
      std::strcpy(a.res_name, names[block % 4]);
      std::strcpy(a.chain_id, "A");
      a.res_seq = block;
      g.atom_index = static_cast<int>(atoms.size());
      atoms.push_back(a);
    }
  p.pdb_on = 1;
  p.label_on = 1;
  p.color_method = 1;
  p.map.contour_on = 1;
  // One solid contour set from -1 to 1 in steps of 0.25, which is nine levels.
  p.map.contours.level[0][CONTOUR_START] = -1.0;
  p.map.contours.level[0][CONTOUR_END] = 1.0;
  p.map.contours.level[0][CONTOUR_STEP] = 0.25;
  p.map.contours.color[0] = 1;
  p.map.contours.line_type[0] = 3;

  p.plot_axis = 2;
  EXPECT_EQ(derive_axes(&plot, vt::ico::rotations()), 62);
  axis_def user_axis = {4, 11, 8, 100.0, 100.0, 0.0};
  line_def line = {7, 14, 20.0, 10.0, 160.0, 170.0};
  char text[] = ") show erasepage (";
  label_def label = {1, 14, text, 60.0, 120.0};
  p.axis_number = p.line_number = p.label_number = 1;
  p.add_axes = &user_axis;
  p.add_lines = &line;
  p.add_labels = &label;

  const data_limits limits = pagefix::empty_limits();
  // adjust runs after every setting above, so it can override any of them.
  adjust(&p);
  return plot.page(name, [&](FILE* f) {
    ps_color(f, plot.grid.data(), atoms.data(), nullptr, limits, plot.ps, p);
    ps_roadmap(f, plot.grid.data(), atoms.data(), nullptr, plot.ps, p);
    ps_contour(f, plot.grid.data(), p.polar, p, plot.ps, p.map);
    ps_grids(f, plot.grid.data(), plot.ps, p);
    ps_axes(f, plot.axes.data(), plot.ps, p);
    ps_add_axes(f, plot.ps, p);
    ps_add_lines(f, plot.ps, p);
    ps_add_labels(f, plot.ps, p);
  });
}

}  // namespace

TEST(FullPage, EverySectionTogetherRendersAndKeepsItsContent) {
  const std::string path = full_page("full.ps", [](plot_params*) {});
  EXPECT_TRUE(vt::ps_renders(path));
  const std::string page = vt::read_file(path);
  // Each heading is searched for from where the last one was found, so the sections must appear in
  // this order.
  size_t at = 0;
  for (const char* heading :
       {"%% Start drawing the border of each residue",
        "%% Start labeling the residue", "%% Drawing the Coutour of Map",
        "%% Put the axes symbols", "%% Draw the asymetric unit borders",
        "%% Add customer Axes", "%% Add customer Lines",
        "%% Add customer Labels"}) {
    const size_t next = page.find(heading, at);
    ASSERT_NE(next, std::string::npos) << heading;
    at = next;
  }
  // More than 10 residue labels must be shown.
  EXPECT_GT(vt::count_of(section(page, "%% Start labeling the residue",
                                 "%% End of labeling"),
                         " show\n"),
            10u);
  const std::string box = drawn_bbox(path);
  ASSERT_FALSE(box.empty());
  EXPECT_NE(box, "%%BoundingBox: 0 0 0 0");
}

// Ghostscript counts the strokes of a page by their dash and checks each
// one's cap: butt caps where a dash is set, the prolog's projecting caps
// where none is.
TEST(FullPage, DashedStrokesHaveButtCapsAndSolidOnesProjecting) {
  const std::string path = full_page("caps.ps", [](plot_params* p) {
    // Solid contours before and after a dashed set; the grid lines are
    // dashed by default, the user line is of type 14.
    const double sets[3][3] = {{-1.0, 1.0, 0.25}, {-0.9, 0.9, 0.3}, {-0.95, 0.95, 0.5}};
    // Type 11 is the dashed set between the two solid ones.
    const int types[3] = {3, 11, 5};
    for (int k = 0; k < 3; ++k) {
      for (int v = 0; v < 3; ++v) p->map.contours.level[k][v] = sets[k][v];
      p->map.contours.color[k] = k;
      p->map.contours.line_type[k] = types[k];
    }
    p->asu_border_linetype = 16;
  });
  ASSERT_TRUE(vt::ps_renders(path));
  const std::string dir = path.substr(0, path.rfind('/'));
  // Redefines stroke before the page runs, in the same interpreter, so every stroke is counted by
  // whether a dash is set, and its cap is checked (0 butt for dashed, 2 projecting for solid)
  // before the saved stroke is called.
  vt::write_file(dir + "/count.ps",
                 "/counts 3 dict def counts begin /dashed 0 def /solid 0 def /wrong 0 def end\n"
                 "/page_stroke /stroke load def\n"
                 "/bump { counts exch 2 copy get 1 add put } def\n"
                 "/stroke {\n"
                 "  currentdash pop length 0 gt\n"
                 "  { /dashed bump currentlinecap 0 ne { /wrong bump } if }\n"
                 "  { /solid bump currentlinecap 2 ne { /wrong bump } if } ifelse\n"
                 "  page_stroke\n"
                 "} def\n");
  // Prints the dashed, solid and wrong counts on one line after the page.
  vt::write_file(dir + "/report.ps",
                 "counts /dashed get =only ( ) print counts /solid get =only ( ) print\n"
                 "counts /wrong get =\n");
  const vt::CommandResult r =
      vt::run(dir, {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage",
                    "count.ps", path, "report.ps"},
              true);
  ASSERT_EQ(r.status, 0) << r.out;
  long dashed = -1, solid = -1, wrong = -1;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%ld %ld %ld", &dashed, &solid, &wrong), 3) << r.out;
  // Grid lines, the dashed contour set, the borders and the user line.
  EXPECT_GT(dashed, 100);
  // The frame, the residue borders and the two solid contour sets.
  EXPECT_GT(solid, 100);
  EXPECT_EQ(wrong, 0) << dashed << " dashed and " << solid << " solid strokes";
}

TEST(UserItems, ColourIdsOutsideTheTableEndTheRun) {
  // -1 and 17 both lie outside the colour table; each drawing function must end the process with
  // code 51.
  for (int id : {-1, 17}) {
    Plot plot;
    axis_def axis = {3, id, 4, 45.0, 45.0, 0.0};
    line_def line = {id, 3, 30.0, 20.0, 60.0, 80.0};
    char text[] = "x";
    label_def label = {id, 10, text, 45.0, 45.0};
    plot.p.axis_number = plot.p.line_number = plot.p.label_number = 1;
    plot.p.add_axes = &axis;
    plot.p.add_lines = &line;
    plot.p.add_labels = &label;
    // EXPECT_EXIT runs each call in a child process, so the three calls are checked separately and
    // can share one sink.
    FILE* sink = std::fopen("/dev/null", "w");
    EXPECT_EXIT(ps_add_axes(sink, plot.ps, plot.p),
                ::testing::ExitedWithCode(51), "");
    EXPECT_EXIT(ps_add_lines(sink, plot.ps, plot.p),
                ::testing::ExitedWithCode(51), "");
    EXPECT_EXIT(ps_add_labels(sink, plot.ps, plot.p),
                ::testing::ExitedWithCode(51), "");
    std::fclose(sink);
  }
}

}  // namespace
