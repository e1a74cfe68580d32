// Page prolog, page geometry, title and information block.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "page_fixture.h"

namespace {

using pagefix::capture;

// Pages carry the local time; the tests fix it and the zone.
class PlotTest : public ::testing::Test {
 protected:
  // With TZ set to UTC and tzset called, the pinned epoch 0 prints as the creation date in kProlog
  // on any host.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t epoch = 0;
    ps_fix_creation_time(&epoch);
  }
  // The pinned time is cleared after each test, since both SetUp and the placeholder test set one.
  void TearDown() override { ps_fix_creation_time(nullptr); }
};

// Every header is expected to start with these exact bytes; the symbol procedures and the end
// marker follow them.
const char* const kProlog =
    "%!PS-ADOBE-\n"
    "%%\n"
    "%%Creater:Program PELIGRAPH -V4.5 - 05/08/2008, by Tarquell.\n"
    "%%CreationDate:  Thu Jan  1 00:00:00 1970\n"
    "%%\n"
    "%%\n"
    "%% Commom header\n"
    " /inch {72 mul} def\n"
    " /TRfont {/fontsiz exch def /Times-Roman findfont fontsiz scalefont "
    "setfont} def\n"
    " /rshow {dup stringwidth pop neg 0 rmoveto show} def\n"
    " /cshow {dup stringwidth pop -0.5 mul 0 rmoveto show} def\n"
    " /Sfont {/fontsiz exch def /Symbol findfont fontsiz scalefont setfont} "
    "def\n"
    " /Cfont {/fontsiz exch def /Courier findfont fontsiz scalefont setfont} "
    "def\n"
    " 2 setlinecap\n";

// Runs ps_header on a captured stream and returns everything it wrote.
std::string header_text(const symbol_table used, const plot_params& p) {
  return capture([&](FILE* f) { ps_header(f, used, p); });
}

// Builds one point in the writer's own format, so the expected pages below do not depend on how
// the numbers are printed.
std::string point(double x, double y, const char* op) {
  return capture([&](FILE* f) { ps_point_long(f, x, y, op); });
}

}  // namespace

TEST_F(PlotTest, PrologByteForByte) {
  symbol_table used = {};
  // The table entry is set, but default_params does not ask for axes, so the header is just the
  // prolog and the end marker.
  used[3][5] = 1;  // not wanted: no axes are drawn
  const plot_params p = default_params();
  EXPECT_EQ(header_text(used, p),
            std::string(kProlog) + "%% End of Common Header\n");
}

TEST_F(PlotTest, SymbolProceduresOnlyForUsedEntries) {
  symbol_table used = {};
  // An entry [f][s] stands for fold f + 2 and size s + 1, and only entries equal to 1 produce a
  // procedure. The expected text below shows how the size is used: for fold 5 size 6, the start
  // offset is 6 * cos 54 and 6 * sin 54, and each of the 5 edges is 6 * sin 32 * 2 long, turning
  // 72 degrees.
  used[3][5] = 1;  // fold 5, size 6
  used[0][0] = 2;  // not 1: nothing
  used[4][11] = 1;  // fold 6, size 12
  plot_params p = default_params();
  p.plot_axis = 1;
  EXPECT_EQ(header_text(used, p),
            std::string(kProlog) +
                "%% Symmetry symbols\n"
                " /symbl5_6 {gsave 6 54 cos mul neg 6 54 sin mul neg rmoveto\n"
                "     currentpoint translate 0 0 moveto\n"
                "     5 {6 32 sin mul 2 mul 0 lineto currentpoint translate 72 "
                "rotate} repeat\n"
                "     closepath fill grestore} def\n"
                " /symbl6_12 {gsave 12 -0.5 mul 12 30 cos mul rmoveto "
                "currentpoint translate\n"
                "     6 {12 0 lineto currentpoint translate -60 rotate} "
                "repeat\n"
                "     closepath fill grestore} def\n"
                "%% End of Common Header\n");
  // User axes alone also ask for the symbols.
  p.plot_axis = 0;
  // With plot_axis at 0, a non-zero axis_number alone is enough to have the symbols defined.
  p.axis_number = 1;
  EXPECT_NE(header_text(used, p).find("/symbl5_6 "), std::string::npos);
}

TEST_F(PlotTest, EverySymbolDrawsOnAPage) {
  symbol_table used = {};
  for (auto& fold : used) {
    for (int& size : fold) size = 1;
  }
  plot_params p = default_params();
  p.plot_axis = 2;
  std::string page = header_text(used, p);
  // The prolog ends six procedures with "} def\n". Every one of the 5 folds times 12 sizes adds
  // one more, giving 66.
  EXPECT_EQ(vt::count_of(page, "} def\n"), 6u + 60u);
  for (int fold = 2; fold <= 6; ++fold) {
    for (int size = 1; size <= 12; ++size) {
      // Size moves the symbol 0.5 inch to the right and fold moves it one inch up, so all 60
      // symbols sit apart on one page and ps_renders checks that each procedure runs.
      page += point(1.0 + 0.5 * size, 1.0 + fold, "moveto");
      page += " symbl" + std::to_string(fold) + "_" + std::to_string(size) +
              "\n";
    }
  }
  page += " showpage\n";
  const std::string path = vt::scratch_dir("symbols") + "/symbols.ps";
  vt::write_file(path, page);
  EXPECT_TRUE(vt::ps_renders(path));
}

TEST_F(PlotTest, UnreadableClockGivesPlaceholder) {
  // A time of LLONG_MAX seconds has a year that cannot be formatted, so the header must print the
  // placeholder instead of a date.
  const std::time_t far = static_cast<std::time_t>(LLONG_MAX);
  ps_fix_creation_time(&far);
  symbol_table used = {};
  const std::string text = header_text(used, default_params());
  EXPECT_NE(text.find("%%CreationDate:  (date unavailable)\n%%\n"),
            std::string::npos)
      << text;
}

TEST_F(PlotTest, DefaultRegionGeometry) {
  plot_params p = default_params();
  p.map_on = 0;
  std::string name = "out.ps";
  p.map_file = &name[0];
  std::vector<grid_point> grid = pagefix::make_grid(&p);
  // The default grid has 181 columns in phi.
  ASSERT_EQ(p.n_phi, 181);
  ps_params ps{};
  const std::string dir = vt::scratch_dir("plot_default");
  const std::string page = pagefix::write_page(
      dir, "default.ps", grid, p, pagefix::empty_limits(), &ps, [](FILE*) {});
  // The default region gets a scale of 3.2 and a centre of (4.25, 6.2), and the projected centre
  // of the region is at the origin.
  EXPECT_DOUBLE_EQ(ps.scalexy, 3.2);
  EXPECT_DOUBLE_EQ(ps.ps_xcent, 4.25);
  EXPECT_DOUBLE_EQ(ps.ps_ycent, 6.2);
  EXPECT_NEAR(ps.x_cent, 0.0, 1e-12);
  EXPECT_NEAR(ps.y_cent, 0.0, 1e-12);
  const std::string title = pagefix::section(page, "%% Print Title", "%% End of Title");
  // The title's three lines are placed at fixed positions, with font sizes 10 and 8.
  EXPECT_EQ(title,
            "%% Print Title\n 10 TRfont\n" + point(2.45, 10.2, "moveto") +
                " ( VORNA : Vornascope )show\n" + point(3.95, 10.0, "moveto") +
                " (Version 4.5 ) show\n 8 TRfont\n" +
                point(3.25, 9.8, "moveto") +
                " ( Ferup, 10/24/2005, Last Modified 05/08/2008 ) show\n");
  // Information block: 0.6 inch below the plot (6.2 - 3.2 - 0.6).
  EXPECT_NE(page.find(point(1.2, 2.4, "moveto") + " (Input information:) show\n"),
            std::string::npos);
  EXPECT_NE(page.find(point(4.8, 2.4, "moveto") + " (Plot Ranges:) show\n"),
            std::string::npos);
  // No map contoured, no model, no matrices: the left column is its heading.
  EXPECT_EQ(pagefix::section(page, "%% Put Informations", " 8 Cfont\n"
                             + point(4.8, 2.4, "moveto")),
            "%% Put Informations\n 8 Cfont\n" + point(1.2, 2.4, "moveto") +
                " (Input information:) show\n 6 Cfont\n");
  EXPECT_TRUE(vt::ps_renders(dir + "/default.ps"));
}

TEST_F(PlotTest, OnePointGridGetsMinimalExtent) {
  plot_params p = default_params();
  // A single-point grid has a span of zero. The page gives it a minimal span of 0.05, so the scale
  // is 6.4 / 0.05 = 128 and the point lands at (1.05, 3.0).
  p.begTheta = p.endTheta = 90.0;
  p.begPhi = p.endPhi = 90.0;
  std::string name = "one.ps";
  p.out_file = &name[0];
  std::vector<grid_point> grid = pagefix::make_grid(&p);
  ASSERT_EQ(grid.size(), 1u);
  ps_params ps{};
  const std::string dir = vt::scratch_dir("plot_one");
  pagefix::write_page(dir, "one.ps", grid, p, pagefix::empty_limits(), &ps,
                      [](FILE*) {});
  EXPECT_DOUBLE_EQ(ps.scalexy, 6.4 / 0.05);
  EXPECT_NEAR(ps.prj_xmax - ps.prj_xmin, 0.05, 1e-15);
  double x, y;
  polar2ps(p.polar, 90.0, 90.0, ps, &x, &y);
  EXPECT_NEAR(x, 1.05, 1e-9);
  EXPECT_NEAR(y, 3.0, 1e-9);
  EXPECT_TRUE(vt::ps_renders(dir + "/one.ps"));
}

TEST_F(PlotTest, TallExtentScaledByHeightAndBlockFloorsAt22) {
  plot_params p = default_params();
  p.begPhi = p.endPhi = 90.0;  // one row down the middle of the disc
  p.color_method = 2;          // the block makes room for the colour bar
  std::string name = "tall.ps";
  p.out_file = &name[0];
  std::vector<grid_point> grid = pagefix::make_grid(&p);
  ps_params ps{};
  const std::string text = capture([&](FILE* f) {
    ps_init(f, grid.data(), &ps, p, pagefix::empty_limits());
  });
  // A region taller than it is wide is scaled by its height, giving 3.5 here.
  EXPECT_DOUBLE_EQ(ps.scalexy, 3.5);
  // With a colour bar, the block starts at 2.2 instead of 2.4, and the right column moves from 4.8
  // to 3.8.
  EXPECT_NE(text.find(point(1.2, 2.2, "moveto") + " (Input information:)"),
            std::string::npos);
  EXPECT_NE(text.find(point(3.8, 2.2, "moveto") + " (Plot Ranges:)"),
            std::string::npos);
}

TEST_F(PlotTest, LineDownStepsOneLine) {
  int n = 0;
  const std::string text =
      capture([&](FILE* f) { n = line_down(f, 4, 1.2, 2.4, 0.09); });
  EXPECT_EQ(n, 5);
  EXPECT_EQ(text, point(1.2, 2.4 - 5 * 0.09, "moveto"));
}

TEST_F(PlotTest, InformationBlockWithEverythingAndEscapedNames) {
  plot_params p = default_params();
  // Names with parentheses and backslashes must be escaped inside PostScript strings. For example,
  // we(ird)\name.ps must appear as we\(ird\)\\name.ps.
  std::string out = "we(ird)\\name.ps";
  std::string pdb = "model).pdb";
  std::string mat = "ncs\\.def";
  p.out_file = &out[0];
  p.PDB_filename = &pdb[0];
  p.matrix_file = &mat[0];
  p.pdb_on = 1;
  p.use_matrix = 1;
  p.skew_n = 1;
  p.ncs_n = 60;
  p.pdb_atom_n = 1234;
  p.roadmap_n = 0;
  p.begX = -10.0;
  p.map.endR = 150.0;
  p.map.contour_on = 1;
  p.map.header.whole[0] = 100;
  p.map.header.voxel_size = 1.5;
  std::vector<grid_point> grid = pagefix::make_grid(&p);
  data_limits l = pagefix::empty_limits();
  l.X_min = -1; l.X_max = 1; l.Y_min = -2; l.Y_max = 2; l.Z_min = -3; l.Z_max = 3;
  l.radius_min = 1.5; l.radius_max = 2.0; l.R_min = 100; l.R_max = 120;
  l.theta_min = 0; l.theta_max = 90; l.phi_min = 0; l.phi_max = 180;
  l.density_min = -1; l.density_max = 1;
  ps_params ps{};
  const std::string dir = vt::scratch_dir("plot_info");
  const std::string page =
      pagefix::write_page(dir, "info.ps", grid, p, l, &ps, [](FILE*) {});
  const double y0 = 2.4;
  auto line = [&](double x, int k, const std::string& text) {
    // The left column (26 lines) would end below 0.1 inch at 0.09 inch a
    // line, so it closes up to end there; the right one keeps 0.09.
    const double spacing = x == 1.2 ? (y0 - 0.1) / 26 : 0.09;
    return point(x, y0 - k * spacing, "moveto") + text + "\n";
  };
  // Left column: map lines 2-12, model lines 13-22, matrices 24-26.
  for (const std::string& want :
       {line(1.2, 2, " (Inputted Map:) show"),
        line(1.2, 4, " (      Whole :     100       0       0) show"),
        line(1.2, 10, " ( Voxel Size :     1.500) show"),
        line(1.2, 13, " (Inputted PDB:) show"),
        line(1.2, 14, " ( Input PDB file: model\\).pdb) show"),
        line(1.2, 15, " ( Number of Atoms: 1234) show"),
        line(1.2, 17, " ( Y range:   -2.000 -    2.000) show"),
        line(1.2, 22, " ( Phi   range:   0.00 - 180.00) show"),
        line(1.2, 24, " (Inputted Matrices) show"),
        line(1.2, 25, " ( Input Matrix file: ncs\\\\.def) show"),
        line(1.2, 26, " ( Number of Matrices: 1(skew) X 60) show"),
        // Right column: two bounds take lines 2 and 3, then the region.
        line(4.8, 2, " ( The X min limit is : -10.000000) show"),
        line(4.8, 3, " ( The R max limit is     : 150.000000) show"),
        line(4.8, 4, " ( The Phi min limit is   : 0.000000) show"),
        line(4.8, 8, " ( The angle step size is : 1.000000) show"),
        line(4.8, 10, " (Output information:) show"),
        line(4.8, 12, " (Output Filename: we\\(ird\\)\\\\name.ps) show"),
        line(4.8, 13, " (Output Map:) show"),
        line(4.8, 17, " ( Density R.M.S.D.:    0.000) show"),
        // A blank line, then the roadmap that found nothing.
        line(4.8, 19, " ( No atom was found in the range!!!) show"),
        line(4.8, 20, " ( No Spherical Roadmap was plotted!!!) show")}) {
    // A value at 0.1 inch stays above the page's bottom edge, and the left column's spacing here
    // is (2.4 - 0.1) / 26, about 0.0885 inch.
    EXPECT_NE(page.find(want), std::string::npos) << want;
  }
  EXPECT_TRUE(vt::ps_renders(dir + "/info.ps"));
}

TEST_F(PlotTest, ColumnTooLongForTheTightestSpacingStartsHigher) {
  plot_params p = default_params();
  std::string name = "long.ps";
  p.out_file = &name[0];
  p.color_method = 2;
  p.begX = p.begY = p.begZ = -1.0;
  p.endX = p.endY = p.endZ = 1.0;
  p.map.begR = 10.0;
  p.map.endR = 20.0;
  p.map.delta_R = 1.0;
  p.pdb_on = 1;
  p.roadmap_n = 5;
  std::vector<grid_point> grid = pagefix::make_grid(&p);
  data_limits l{};  // every range 0
  ps_params ps{};
  const std::string dir = vt::scratch_dir("plot_long");
  const std::string page =
      pagefix::write_page(dir, "long.ps", grid, p, l, &ps, [](FILE*) {});
  // Nine bounds, the output block and the roadmap: lines 0 to 34 of the
  // right column; at 0.07 inch a line they need a top of 0.1 + 34 * 0.07.
  const double top = 0.1 + 34 * 0.07;
  // The top is 0.1 + 34 * 0.07 = 2.48, above the usual 2.2, so the last line still ends at 0.1.
  EXPECT_NE(page.find(point(3.8, top, "moveto") + " (Plot Ranges:) show\n"),
            std::string::npos);
  EXPECT_NE(page.find(point(3.8, top - 20 * 0.07, "moveto") + " (Output Map:) show\n"),
            std::string::npos);
  EXPECT_NE(page.find(point(3.8, 0.1, "moveto") + " ( Phi   range:   0.00 -   0.00) show\n"),
            std::string::npos);
  // The left column fits and stays where it was.
  EXPECT_NE(page.find(point(1.2, 2.2, "moveto") + " (Input information:) show\n"),
            std::string::npos);
  EXPECT_TRUE(vt::ps_renders(dir + "/long.ps"));
}

TEST_F(PlotTest, RoadmapLinesFollowFileNameWithoutMap) {
  plot_params p = default_params();
  std::string name = "road.ps";
  p.map_on = 0;
  p.map_file = &name[0];
  p.pdb_on = 1;
  p.roadmap_n = 77;
  std::vector<grid_point> grid = pagefix::make_grid(&p);
  data_limits l{};  // every range 0
  ps_params ps{};
  const std::string dir = vt::scratch_dir("plot_road");
  const std::string page =
      pagefix::write_page(dir, "road.ps", grid, p, l, &ps, [](FILE*) {});
  EXPECT_NE(page.find(point(4.8, 2.4 - 10 * 0.09, "moveto") +
                      " (Output Filename: road.ps) show\n" +
                      point(4.8, 2.4 - 11 * 0.09, "moveto") +
                      " (Spherical Roadmap:) show\n" +
                      point(4.8, 2.4 - 12 * 0.09, "moveto") +
                      " ( Number of Atoms: 77) show\n"),
            std::string::npos);
  EXPECT_EQ(page.find("(Output Map:)"), std::string::npos);
  EXPECT_TRUE(vt::ps_renders(dir + "/road.ps"));
}

TEST(PageWriter, RefusesNonFiniteNumbers) {
  // 0.0 / 0.0 is NaN. The writer stops the process instead of printing it, and the death message
  // must mention "non-finite".
  EXPECT_DEATH(capture([](FILE* f) { line_down(f, 0, 1.0, 2.0, 0.0 / 0.0); }),
               "non-finite");
}

TEST(PageWriter, PointAndColourFormsMatchPrintf) {
  std::vector<double> values = {0.0,      -0.0,    0.00005,  -0.00005,
                                0.00004999, 1e-300, -5e-324, 0.5,
                                1.00005,  2.45,    10.2,     -7.25,
                                99999.99995, 1e14 - 0.5, 1e14, -1e14,
                                UNSET_MAX, UNSET_MIN, 1.7976931348623157e308};
  // Exact ties at the fourth decimal are the odd multiples of 1/32.
  for (int k = -64; k <= 64; ++k) values.push_back((2 * k + 1) / 32.0);
  unsigned long long seed = 12345;
  for (int k = 0; k < 20000; ++k) {
    // This linear congruential step wraps around at 64 bits. A fixed seed gives the same 20000
    // values on every run, so a failure can be repeated.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits divided by 2^53 give a mantissa in [0, 1).
    const double mant = static_cast<double>(seed >> 11) / 9007199254740992.0;
    // The exponent runs from -60 to 39, and bit 2 of the state picks the sign.
    const int e = static_cast<int>((seed >> 3) % 100) - 60;
    values.push_back(std::ldexp(mant, e) * ((seed & 4) ? -1.0 : 1.0));
  }
  // Neighbouring values form each pair, so every value is tried both as x and as y.
  for (size_t k = 0; k + 1 < values.size(); ++k) {
    const double x = values[k], y = values[k + 1];
    char want[2048];
    std::snprintf(want, sizeof want, " %10.4f inch %10.4f inch lineto\n", x, y);
    // ASSERT stops at the first mismatch, so a broken format does not give tens of thousands of
    // failures. The point forms use widths 10 and 8, and the colour form takes its arguments in
    // the order y, x, y.
    ASSERT_EQ(capture([&](FILE* f) { ps_point_long(f, x, y, "lineto"); }), want)
        << x << " " << y;
    std::snprintf(want, sizeof want, " %8.4f inch %8.4f inch moveto\n", x, y);
    ASSERT_EQ(capture([&](FILE* f) { ps_point_short(f, x, y, "moveto"); }), want)
        << x << " " << y;
    std::snprintf(want, sizeof want, "  %8.4f %8.4f %8.4f setrgbcolor\n", y, x,
                  y);
    ASSERT_EQ(capture([&](FILE* f) { ps_rgb(f, "  ", y, x, y, "\n"); }), want)
        << x << " " << y;
  }
}

TEST(PageRun, RoadmapColouredByRadius) {
  // Atoms at radii 90 to 110 spread over the plotted hemisphere.
  std::string pdb;
  const double pi = std::acos(-1.0);
  // The 21 CA atoms have radii 90 to 110, with theta from 20 and phi from 15 degrees in 7-degree
  // steps. They are converted to x = r cos theta, y = r sin theta cos phi and z = r sin theta sin
  // phi, in fixed-width PDB columns.
  for (int k = 0; k < 21; ++k) {
    const double theta = (20.0 + 7.0 * k) * pi / 180.0;
    const double phi = (15.0 + 7.0 * k) * pi / 180.0;
    const double r = 90.0 + k;
    char line[100];
    std::snprintf(line, sizeof line,
                  "ATOM  %5d  CA  LYS A%4d    %8.3f%8.3f%8.3f  1.00  0.00\n",
                  k + 1, k + 1, r * std::cos(theta),
                  r * std::sin(theta) * std::cos(phi),
                  r * std::sin(theta) * std::sin(phi));
    pdb += line;
  }
  const std::string dir = vt::scratch_dir("plot_run");
  vt::write_file(dir + "/m.pdb", pdb);
  const std::string name = "radius(1)\\b.ps";
  const vt::CommandResult r =
      vt::run_vorna(dir, {"-O", "-p", "m.pdb", "-c", "3", name});
  // A run that writes a page is expected to end with status 1.
  ASSERT_EQ(r.status, 1) << r.out;
  const std::string page = vt::read_file(dir + "/" + name);
  EXPECT_TRUE(vt::ps_renders(dir + "/" + name));
  // Cells painted, the bar, its labels from the roadmap's radius range, the
  // frame, and the escaped file name in the information block.
  EXPECT_GT(vt::count_of(page, " closepath "), 500u + 21u);
  EXPECT_NE(page.find("%% Start of Color Scale Bar"), std::string::npos);
  // The colour bar's end labels are 90.00 and 110.00, the smallest and largest atom radii.
  EXPECT_NE(page.find(" (   90.00 )show\n"), std::string::npos);
  EXPECT_NE(page.find(" (  110.00 )show\n grestore\n"), std::string::npos);
  EXPECT_NE(page.find("%% End of Drawing the Grids\n"), std::string::npos);
  EXPECT_NE(page.find(" (Output Filename: radius\\(1\\)\\\\b.ps) show\n"),
            std::string::npos);
  EXPECT_NE(page.find(" ( Input PDB file: m.pdb) show\n"), std::string::npos);
  EXPECT_NE(page.find(" ( Number of Atoms: 21) show\n"), std::string::npos);
  // Every gsave on the page must be matched by a grestore.
  EXPECT_EQ(pagefix::gsave_balance(page), 0);
}
