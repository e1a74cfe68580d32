// Density contours: level lists, the triangle cases on single cells, the
// level sets that are drawn, straight and arced segments, and a whole page.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "page_fixture.h"
#include "report_fixture.h"
#include "testsupport.h"
#include "vorna.h"

namespace {

// Only the last field varies between pages; every other field is held fixed, so two calls with the
// same scale give identical placement.
ps_params page(double scale) {
  return ps_params{4.25, 6.2, 0.0, 0.0, scale, -1.0, 1.0, -1.0, 1.0};
}

using pagefix::capture;
using pagefix::point_line;
using pagefix::prolog;

// Holds n_phi rows of n_theta points each, row after row, which is the order ps_contour reads
// through the pointer it is given.
struct Grid {
  int n_phi, n_theta;
  std::vector<grid_point> pts;
};

// Rows of phi from phi0, columns of theta from theta0, one step apart;
// values row after row.
Grid make_grid(int n_phi, int n_theta, double theta0, double phi0,
               double step, const std::vector<double>& values) {
  // Value (i, j) is taken from index i * n_theta + j, so values must hold at least n_phi * n_theta
  // entries.
  Grid g{n_phi, n_theta, {}};
  for (int i = 0; i < n_phi; ++i) {
    for (int j = 0; j < n_theta; ++j) {
      grid_point p{};
      p.theta = theta0 + j * step;
      p.phi = phi0 + i * step;
      p.atom_index = -1;
      p.value = values[static_cast<size_t>(i * n_theta + j)];
      g.pts.push_back(p);
    }
  }
  return g;
}

// Writes set k of the contour settings. A set left untouched stays as the defaults have it, and
// the tests below treat such a set as blank.
void set_level(map_settings* ms, int k, double start, double end, double step,
               int color, int line_type) {
  ms->contours.level[k][CONTOUR_START] = start;
  ms->contours.level[k][CONTOUR_END] = end;
  ms->contours.level[k][CONTOUR_STEP] = step;
  ms->contours.color[k] = color;
  ms->contours.line_type[k] = line_type;
}

// Only set 0 is filled, with colour 1 and line type 3, so the expected text for it opens with
// set_head(1, 3).
map_settings one_level(double start, double end, double step) {
  map_settings ms = default_params().map;
  set_level(&ms, 0, start, end, step, 1, 3);
  return ms;
}

// The grid's sizes are copied into the parameters so that ps_contour walks exactly g.pts. The call
// must return 1, and the text it writes to the stream is what comes back.
std::string contour_text(const Grid& g, const map_settings& ms,
                         const ps_params& ps, int polar = 1) {
  plot_params params = default_params();
  params.n_phi = g.n_phi;
  params.n_theta = g.n_theta;
  return capture([&](FILE* f) {
    EXPECT_EQ(ps_contour(f, g.pts.data(), polar, params, ps, ms), 1);
  });
}

// These two lines bracket each drawing; the expected text must match the written text byte for
// byte, spelling included.
const char kHead[] = "%% Drawing the Coutour of Map\n";
const char kTail[] = "%% End of Drawing the Contour of Map\n";

std::string set_head(int color, int line_type) {
  char text[64];
  get_linetype(line_type, text);
  double r, g, b;
  get_rgb(color, &r, &g, &b);
  char rgb[80];
  std::snprintf(rgb, sizeof rgb, " %8.4f %8.4f %8.4f setrgbcolor", r, g, b);
  return std::string(" gsave\n") + text + rgb;
}

struct Pt {
  double t, p;
};

// One segment as the page must show it: straight under 0.1 inch, else a
// great-circle arc of one piece per 0.1 inch.
std::string segment(const Pt& a, const Pt& b, const ps_params& ps) {
  double x1, y1, x2, y2;
  polar2ps(1, a.t, a.p, ps, &x1, &y1);
  polar2ps(1, b.t, b.p, ps, &x2, &y2);
  const double d = std::hypot(x2 - x1, y2 - y1);
  if (d >= 0.1) {
    return capture([&](FILE* f) {
      geodesic_link(a.t, a.p, b.t, b.p, f, 1, static_cast<int>(d / 0.1), ps);
    });
  }
  return point_line(x1, y1, "moveto") + point_line(x2, y2, "lineto") +
         " stroke\n";
}

// A single cell: theta 40..41, phi 30..31, corner values h[1..4] against
// the level 0. Corners 1..4 are (theta, phi) = (40,30) (41,30) (41,31)
// (40,31); point 0 is the centre.
struct Cell {
  // h[0] and pt[0] are the centre: its value is the mean of the four corners, and the cell's
  // triangles meet there.
  double h[5];
  Pt pt[5];
  explicit Cell(double h1, double h2, double h3, double h4) {
    h[1] = h1, h[2] = h2, h[3] = h3, h[4] = h4;
    h[0] = (h1 + h2 + h3 + h4) / 4;
    pt[1] = {40, 30}, pt[2] = {41, 30}, pt[3] = {41, 31}, pt[4] = {40, 31};
    pt[0] = {40.5, 30.5};
  }
  Pt at(int k) const { return pt[k]; }
  // Linear interpolation to where the value is 0 on the edge from a to b; it requires h[a] !=
  // h[b]. For cell (-1, -1, 3, 3), h[0] is 1, so cross(1, 0) is ((40 + 40.5) / 2, (30 + 30.5) / 2)
  // = (40.25, 30.25).
  Pt cross(int a, int b) const {
    return {(h[b] * pt[a].t - h[a] * pt[b].t) / (h[b] - h[a]),
            (h[b] * pt[a].p - h[a] * pt[b].p) / (h[b] - h[a])};
  }
  // Row 0 (phi 30) holds corners 1 and 2 by rising theta, and row 1 (phi 31) holds corners 4 then
  // 3, hence the order h1, h2, h4, h3.
  Grid grid() const {
    // Grid order: (i 0, j 0) (i 0, j 1) (i 1, j 0) (i 1, j 1).
    return make_grid(2, 2, 40, 30, 1, {h[1], h[2], h[4], h[3]});
  }
};

// The global verbose level is kept here across each test, because printed_levels changes it.
int saved_verbose = 1;

class Contours : public ::testing::Test {
 protected:
  void SetUp() override { saved_verbose = verbose; }
  void TearDown() override { verbose = saved_verbose; }
};

// Sets verbose to 99 so that ps_contour prints its level list, then reads the "contour_levels m
// value" lines. Each index m must count up from 0, and the values are compared as the printed
// text. When asked, it also reads the count that was computed.
std::vector<std::string> printed_levels(double start, double end,
                                        double step,
                                        int* calculated = nullptr) {
  const Cell c(0, 1, 2, 3);
  verbose = 99;
  testing::internal::CaptureStdout();
  contour_text(c.grid(), one_level(start, end, step), page(3));
  const std::string out = testing::internal::GetCapturedStdout();
  verbose = 1;
  std::vector<std::string> levels;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    int m = -1;
    char value[64];
    if (calculated != nullptr &&
        std::sscanf(l.c_str(), "start %*f end %*f step %*f n_contour_level "
                    "calculated %d", calculated) == 1) {
      continue;
    }
    if (std::sscanf(l.c_str(), "contour_levels %d %63s", &m, value) == 2) {
      EXPECT_EQ(m, static_cast<int>(levels.size()));
      levels.push_back(value);
    }
  }
  return levels;
}

// The program's own prolog, so the page is what a run would write.
}  // namespace

TEST_F(Contours, LevelListsIncludeTheFirstLevelAtOrAboveTheEnd) {
  using V = std::vector<std::string>;
  EXPECT_EQ(printed_levels(0, 1, 0.25),
            (V{"0.000000", "0.250000", "0.500000", "0.750000", "1.000000"}));
  // 0 to 1 by 0.3: 0.9 is still below the end, so 1.2 is added; the count is (int)(1 / 0.3) + 2 =
  // 5.
  int calculated = -99;
  EXPECT_EQ(printed_levels(0, 1, 0.3, &calculated),
            (V{"0.000000", "0.300000", "0.600000", "0.900000", "1.200000"}));
  EXPECT_EQ(calculated, 5);
  EXPECT_EQ(printed_levels(0.5, 0.5, 0.1), (V{"0.500000"}));
  // The count printed is (int)((end - start) / step) + 2 even when the end
  // lies below the start.
  EXPECT_EQ(printed_levels(2, 1, 0.5, &calculated), (V{"2.000000"}));
  // (int)((1 - 2) / 0.5) + 2 = -2 + 2 = 0, yet the start is still listed.
  EXPECT_EQ(calculated, 0);
}

// start + m * step is rounded: an end that a level reaches exactly in
// decimal arithmetic is met from below or above by a hair, and that level
// is the last either way. An end between two levels takes the one above.
TEST_F(Contours, LevelWithinRoundingOfTheEndIsTheLast) {
  using V = std::vector<std::string>;
  const struct {
    double start, end, step;
    V levels;
  } cases[] = {
      // from below: 0.7 + 0.1 is 0.7999999999999999
      {0.7, 0.8, 0.1, {"0.700000", "0.800000"}},
      {0, 0.9, 0.3, {"0.000000", "0.300000", "0.600000", "0.900000"}},
      {0.4, 1.3, 0.3, {"0.400000", "0.700000", "1.000000", "1.300000"}},
      {0.6, 1.8, 0.3, {"0.600000", "0.900000", "1.200000", "1.500000", "1.800000"}},
      {0.5, 0.5 + 1e-12, 0.1, {"0.500000"}},
      // from above: 0.1 + 2 * 0.1 is 0.30000000000000004
      {0.1, 0.3, 0.1, {"0.100000", "0.200000", "0.300000"}},
      {1.1, 1.4, 0.1, {"1.100000", "1.200000", "1.300000", "1.400000"}},
      // between levels
      {0.7, 0.85, 0.1, {"0.700000", "0.800000", "0.900000"}},
      {0, 0.9000001, 0.3, {"0.000000", "0.300000", "0.600000", "0.900000", "1.200000"}},
      {0, 0.8999999, 0.3, {"0.000000", "0.300000", "0.600000", "0.900000"}},
      {-1, -0.05, 0.5, {"-1.000000", "-0.500000", "0.000000"}},
      // a step down from above the end: the start alone
      {1, 0.5, -0.1, {"1.000000"}},
  };
  // Each case runs a fresh cell, so the lists do not depend on one another.
  for (const auto& c : cases) {
    EXPECT_EQ(printed_levels(c.start, c.end, c.step), c.levels)
        << c.start << " " << c.end << " " << c.step;
  }
}

TEST_F(Contours, EveryTriangleCaseOnSingleCells) {
  const ps_params ps = page(3);
  struct Want {
    Cell cell;
    std::vector<std::pair<Pt, Pt>> segs;
  };
  // The centres are 0, 1, -1.25 and 1.25. A corner or centre that lies exactly on level 0 ends its
  // segments at itself; every other end is an interpolated crossing.
  const Cell a(0, -1, 1, 0), b(-1, -1, 3, 3), c(0, 1, -3, -3), d(-1, 0, 3, 3);
  const Want wants[] = {
      // cases 1, 5, 2, 3
      {a,
       {{a.at(1), a.at(0)},
        {a.at(0), a.cross(3, 2)},
        {a.at(0), a.at(4)},
        {a.at(1), a.at(4)}}},
      // cases 7, 9, (none), 8
      {b,
       {{b.cross(1, 0), b.cross(0, 2)},
        {b.cross(3, 2), b.cross(2, 0)},
        {b.cross(0, 1), b.cross(1, 4)}}},
      // cases 4, 9
      {c, {{c.at(1), c.cross(0, 2)}, {c.cross(3, 2), c.cross(2, 0)}}},
      // cases 6, 8
      {d, {{d.at(2), d.cross(1, 0)}, {d.cross(0, 1), d.cross(1, 4)}}},
  };
  // Segments must appear in the order the triangle cases produce them, all between one gsave and
  // one grestore.
  for (const Want& w : wants) {
    std::string want = std::string(kHead) + set_head(1, 3);
    for (const auto& s : w.segs) want += segment(s.first, s.second, ps);
    want += std::string(" grestore\n") + kTail;
    EXPECT_EQ(contour_text(w.cell.grid(), one_level(0, 0, 1), ps), want)
        << "cell " << w.cell.h[1] << " " << w.cell.h[2] << " " << w.cell.h[3]
        << " " << w.cell.h[4];
  }
}

// With every corner and the centre on the level, no segment is drawn, but the set still opens and
// closes.
TEST_F(Contours, CellFlatOnTheLevelDrawsNothing) {
  const Cell flat(0, 0, 0, 0);
  EXPECT_EQ(contour_text(flat.grid(), one_level(0, 0, 1), page(3)),
            std::string(kHead) + set_head(1, 3) + " grestore\n" + kTail);
}

// At this scale every segment is at least 0.1 inch, so each is drawn as an arc of several pieces.
TEST_F(Contours, LongSegmentsAreArcsOfOnePiecePerTenthInch) {
  const ps_params ps = page(400);  // one degree is several inches
  const Cell b(-1, -1, 3, 3);
  std::string want = std::string(kHead) + set_head(1, 3);
  want += segment(b.cross(1, 0), b.cross(0, 2), ps);
  want += segment(b.cross(3, 2), b.cross(2, 0), ps);
  want += segment(b.cross(0, 1), b.cross(1, 4), ps);
  want += std::string(" grestore\n") + kTail;
  const std::string got = contour_text(b.grid(), one_level(0, 0, 1), ps);
  EXPECT_EQ(got, want);
  // More than three lineto per moveto on average shows that the segments were split into pieces.
  EXPECT_GT(vt::count_of(got, "lineto"), 3 * vt::count_of(got, "moveto"));
}

// The defaults hold no filled set, so with set 1 filled after a blank set 0, only the head and
// tail are written.
TEST_F(Contours, BlankSetEndsTheListOfSets) {
  const Cell b(-1, -1, 3, 3);
  map_settings none = default_params().map;
  set_level(&none, 1, 0, 1, 0.5, 2, 4);  // after an empty set: ignored
  EXPECT_EQ(contour_text(b.grid(), none, page(3)),
            std::string(kHead) + kTail);

  map_settings two = one_level(0, 0, 1);
  set_level(&two, 1, -0.5, 0.5, 1, 7, 9);
  set_level(&two, 3, 0, 1, 0.5, 2, 4);  // after the blank third: ignored
  const std::string got = contour_text(b.grid(), two, page(3));
  // Sets 0 and 1 are drawn; the blank set 2 stops the list, so set 3, with colour 2 and line type
  // 4, never appears.
  EXPECT_EQ(vt::count_of(got, " gsave\n"), 2u);
  EXPECT_NE(got.find(set_head(7, 9)), std::string::npos);
  EXPECT_EQ(got.find(set_head(2, 4)), std::string::npos);
}

TEST_F(Contours, CellWithACornerThatIsNotANumberIsSkipped) {
  const ps_params ps = page(3);
  const Cell b(-1, -1, 3, 3);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Rows 0, 1 hold cell b; row 2 closes a second cell with bad corners.
  const Grid g = make_grid(3, 2, 40, 30, 1, {-1, -1, 3, 3, nan, inf});
  EXPECT_EQ(contour_text(g, one_level(0, 0, 1), ps),
            contour_text(b.grid(), one_level(0, 0, 1), ps));
}

// A single row or a single column has no cell, but the level set still writes its gsave and
// grestore.
TEST_F(Contours, GridWithoutCellsDrawsNothing) {
  const Grid row = make_grid(1, 3, 40, 30, 1, {-1, 0, 1});
  const Grid col = make_grid(3, 1, 40, 30, 1, {-1, 0, 1});
  const std::string empty =
      std::string(kHead) + set_head(1, 3) + " grestore\n" + kTail;
  EXPECT_EQ(contour_text(row, one_level(0, 0, 1), page(3)), empty);
  EXPECT_EQ(contour_text(col, one_level(0, 0, 1), page(3)), empty);
}

// The cell's values run from -1 to 3, so of the levels -999999 to 0 only -1 and 0 can be drawn,
// and the output matches that two-level list.
TEST_F(Contours, AMillionLevelsAreAllowed) {
  const Cell b(-1, -1, 3, 3);
  const std::string got = contour_text(b.grid(), one_level(-999999, 0, 1),
                                       page(3));
  EXPECT_EQ(got, contour_text(b.grid(), one_level(-1, 0, 1), page(3)));
}

TEST_F(Contours, LevelListThatCannotBeMadeEndsTheRunWith37) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double start, end, step;
  } bad[] = {{0, 1, 0},   {0, 0, 0},    {nan, 1, 0.1}, {0, inf, 0.1},
             {0, 1, nan}, {0, 1, -0.1}, {0, 1, 1e-7},  {0, 1000000, 1}};
  const std::string dir = vt::scratch_dir("contour_37");
  const Cell b(-1, -1, 3, 3);
  for (const auto& l : bad) {
    SCOPED_TRACE(testing::Message() << l.start << " " << l.end << " " << l.step);
    const std::string path = dir + "/levels.ps";
    // Set 0 is valid and is written before set 1's level list is attempted.
    map_settings ms = one_level(0, 0, 1);  // drawn before the bad set
    set_level(&ms, 1, l.start, l.end, l.step, 2, 4);
    EXPECT_EXIT(
        {
          reportfix::to_stderr();
          FILE* f = std::fopen(path.c_str(), "w");
          plot_params params = default_params();
          params.n_phi = params.n_theta = 2;
          const Grid g = b.grid();
          ps_contour(f, g.pts.data(), 1, params, page(3), ms);
        },
        testing::ExitedWithCode(37),
        "Not enough memory to generate contour levels,Aborting!!!\n"
        "error code 37");
    const std::string got = vt::read_file(path);
    // Exactly one grestore, that of set 0, shows that the run ended before set 1 opened.
    EXPECT_EQ(vt::count_of(got, " grestore\n"), 1u);
  }
}

TEST_F(Contours, PageOfSeveralSetsRenders) {
  // A smooth synthetic map over the default region, three sets of levels.
  const int n = 61;
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // A 3-degree step over 61 points covers 0 to 180 degrees in both directions; t and p are
      // those angles in radians.
      const double t = j * 3.0 * std::acos(-1.0) / 180, p = i * 3.0 * std::acos(-1.0) / 180;
      v.push_back(std::sin(2 * t) * std::cos(3 * p) + 0.3 * std::cos(5 * t));
    }
  }
  const Grid g = make_grid(n, n, 0, 0, 3, v);
  map_settings ms = default_params().map;
  set_level(&ms, 0, -1, 1, 0.25, 0, 3);
  set_level(&ms, 1, 0.1, 0.9, 0.4, 1, 9);
  set_level(&ms, 2, -0.9, -0.1, 0.4, 16, 13);
  const std::string body = contour_text(g, ms, page(3));
  // One gsave for each of the three sets; more than 100 moveto shows that the smooth map crosses
  // its levels many times.
  EXPECT_EQ(vt::count_of(body, " gsave\n"), 3u);
  EXPECT_GT(vt::count_of(body, "moveto"), 100u);
  const std::string path = vt::scratch_dir("contour_page") + "/contours.ps";
  vt::write_file(path, prolog() + body + " showpage\n");
  EXPECT_TRUE(vt::ps_renders(path));
}

TEST_F(Contours, TenthOfAnInchSplitsStraightFromArced) {
  // A cell with one segment, along its lower edge from corner 2 to corner 1;
  // the page scale sets that segment's length.
  const Cell edge(0, 0, 1, 1);
  double x1, y1, x2, y2;
  // The projected length of the one-degree edge at scale 1; dividing inches by it gives a scale at
  // which the segment is that many inches long.
  polar2stprj(1, 41, 30, &x1, &y1);
  polar2stprj(1, 40, 30, &x2, &y2);
  const double unit = std::hypot(x2 - x1, y2 - y1);
  const struct {
    double inches;
    size_t lines;
  } cases[] = {{0.09, 3}, {0.25, 4}, {0.55, 7}};
  for (const auto& c : cases) {
    const ps_params ps = page(c.inches / unit);
    const std::string got = contour_text(edge.grid(), one_level(0, 0, 1), ps);
    const std::string head = std::string(kHead) + set_head(1, 3);
    ASSERT_EQ(got.substr(0, head.size()), head);
    // Removes the tail and the set's closing " grestore\n", which is 10 characters, leaving only
    // the segment's text.
    const std::string body = got.substr(
        head.size(), got.size() - head.size() - std::strlen(kTail) - 10);
    EXPECT_EQ(vt::count_of(body, "\n"), c.lines) << c.inches << "\n" << body;
    EXPECT_EQ(body, segment(edge.at(2), edge.at(1), ps));
  }
}

TEST(ContourRun, InputAndAdditionalMapsAreContouredOnOnePage) {
  // A spherical shell whose density varies with direction, and its copy
  // with the variation turned round, as MRC maps.
  const std::string dir = vt::scratch_dir("contour_run");
  const vt::CommandResult py = vt::run_python(dir, R"PY(
import numpy as np, mrcfile
n = 48
z, y, x = np.mgrid[0:n, 0:n, 0:n].astype(np.float32) - n / 2
r = np.sqrt(x * x + y * y + z * z) + 1e-6
shell = np.exp(-((r - 18) / 3) ** 2)
for name, rho in (("shell.mrc", shell * (1 + 0.5 * x / r + 0.3 * (y / r) ** 2)),
                  ("turned.mrc", shell * (1 + 0.5 * y / r + 0.3 * (z / r) ** 2))):
    with mrcfile.new(name, overwrite=True) as m:
        m.set_data(rho.astype(np.float32))
        m.voxel_size = 1.0
        m.header.nxstart = m.header.nystart = m.header.nzstart = -24
)PY");
  ASSERT_EQ(py.status, 0) << py.out;
  const vt::CommandResult r = vt::run_vorna(
      dir, {"-v", "0", "-C", "0.2", "1.6", "0.2", "3", "1", "-C", "0.5", "1.5",
            "0.5", "11", "0", "-Rbeg", "15", "-Rend", "21", "-D", "3", "-E",
            "1", "-e0", "turned.mrc", "-C0", "0.4", "1.2", "0.4", "2", "7",
            "-R0beg", "15", "-R0end", "21", "shell.mrc", "out.ps"});
  // 1 is the status a complete run exits with, as the ending tests check.
  ASSERT_EQ(r.status, 1) << r.out;
  const std::string ps = vt::read_file(dir + "/out.ps");
  EXPECT_EQ(vt::count_of(ps, "%% Drawing the Coutour of Map\n"), 2u);
  EXPECT_EQ(vt::count_of(ps, "%% End of Drawing the Contour of Map\n"), 2u);
  // Takes the text from one head up to the next tail; the second call starts after the first tail,
  // so it finds the additional map's section.
  const auto section = [&ps](size_t from) {
    const size_t begin = ps.find("%% Drawing the Coutour of Map", from);
    const size_t end = ps.find("%% End of Drawing the Contour of Map", begin);
    return ps.substr(begin, end - begin);
  };
  const std::string input_map = section(0);
  const std::string added_map = section(ps.find("%% End of Drawing the Contour"));
  // The input map is given two level sets and shows two gsave; the additional map is given one.
  EXPECT_EQ(vt::count_of(input_map, " gsave\n"), 2u);
  EXPECT_GT(vt::count_of(input_map, "moveto"), 50u);
  EXPECT_GT(vt::count_of(added_map, "moveto"), 20u);
  EXPECT_TRUE(vt::ps_renders(dir + "/out.ps"));
}
