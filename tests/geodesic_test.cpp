// Great-circle arcs: the written polyline, the points behind it, and the
// ends for which the classic plane form z = -(a x + b y) breaks down.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "geodesic.h"
#include "page_fixture.h"
#include "report_fixture.h"
#include "testsupport.h"
#include "vorna.h"

namespace {

const ps_params kPage = {4.25, 6.2, 0.0, 0.0, 3.0, -1.0, 1.0, -1.0, 1.0};

using pagefix::capture;
using pagefix::point_line;
using pagefix::prolog;

std::string arc_text(double t1, double p1, double t2, double p2, int polar,
                     int nseg) {
  return capture([&](FILE* f) {
    geodesic_link(t1, p1, t2, p2, f, polar, nseg, kPage);
  });
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The arc as the plane form writes it, step by step, with the roots taken
// straight from the quadratic formula. Empty when a step has no real root.
std::string plane_form_arc(double t1, double p1, double t2, double p2,
                           int polar, int nseg) {
  double x1, y1, z1, x2, y2, z2;
  polar2cart(polar, t1, p1, &x1, &y1, &z1);
  polar2cart(polar, t2, p2, &x2, &y2, &z2);
  const double D = x2 * y1 - y2 * x1;
  const double a = (y2 * z1 - z2 * y1) / D;
  const double b = (z2 * x1 - z1 * x2) / D;
  const bool ystep = std::fabs(y2 - y1) > std::fabs(x2 - x1);
  const double step = ystep ? (y2 - y1) / static_cast<double>(nseg)
                            : (x2 - x1) / static_cast<double>(nseg);
  std::string out;
  double px, py;
  polar2ps(polar, t1, p1, kPage, &px, &py);
  out += point_line(px, py, "moveto");
  double prev[3] = {x1, y1, z1};
  for (int i = 1; i <= nseg - 1; ++i) {
    double p, q, r, s;
    if (ystep) {
      s = y1 + i * step;
      p = 1 + a * a;
      q = 2 * a * b * s;
      r = (1 + b * b) * s * s - 1;
    } else {
      s = x1 + i * step;
      p = 1 + b * b;
      q = 2 * a * b * s;
      r = (1 + a * a) * s * s - 1;
    }
    const double disc = q * q - 4 * p * r;
    if (disc < 0) return "";
    const double r1 = disc == 0 ? -q / (2 * p) : (-q + std::sqrt(disc)) / (2 * p);
    const double r2 = disc == 0 ? -q / (2 * p) : (-q - std::sqrt(disc)) / (2 * p);
    double A[3], B[3];
    if (ystep) {
      A[0] = r1, A[1] = s, B[0] = r2, B[1] = s;
    } else {
      A[0] = s, A[1] = r1, B[0] = s, B[1] = r2;
    }
    A[2] = -a * A[0] - b * A[1];
    B[2] = -a * B[0] - b * B[1];
    const double dA = std::sqrt((A[0] - prev[0]) * (A[0] - prev[0]) +
                                (A[1] - prev[1]) * (A[1] - prev[1]) +
                                (A[2] - prev[2]) * (A[2] - prev[2]));
    const double dB = std::sqrt((B[0] - prev[0]) * (B[0] - prev[0]) +
                                (B[1] - prev[1]) * (B[1] - prev[1]) +
                                (B[2] - prev[2]) * (B[2] - prev[2]));
    const double* t = dB < dA ? B : A;
    for (int k = 0; k < 3; ++k) prev[k] = t[k];
    const double d = 1 + std::fabs(t[2]);
    const double X = polar == 2 ? t[0] / d : -t[1] / d;
    const double Y = polar == 2 ? t[1] / d : t[0] / d;
    out += point_line((X - kPage.x_cent) * kPage.scalexy + kPage.ps_xcent,
                      (Y - kPage.y_cent) * kPage.scalexy + kPage.ps_ycent,
                      "lineto");
  }
  polar2ps(polar, t2, p2, kPage, &px, &py);
  out += point_line(px, py, "lineto");
  out += " stroke\n";
  return out;
}

// Every line is a finite short-form point or the stroke.
void expect_only_numbers(const std::string& text) {
  const auto lines = lines_of(text);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), " stroke");
  for (size_t k = 0; k + 1 < lines.size(); ++k) {
    double x = NAN, y = NAN;
    char op[16] = "";
    const int got =
        std::sscanf(lines[k].c_str(), " %lf inch %lf inch %15s", &x, &y, op);
    EXPECT_TRUE(got == 3 && std::isfinite(x) && std::isfinite(y) &&
                (std::string(op) == (k == 0 ? "moveto" : "lineto")))
        << lines[k];
    EXPECT_EQ(lines[k], point_line(x, y, op).substr(0, lines[k].size()))
        << lines[k];
  }
}

struct Ends {
  double t1, p1, t2, p2;
  int polar;
};

// Points of the arc, checked on the unit sphere, in the arc's plane and
// without jumps; returns them.
std::vector<std::vector<double>> checked_points(const Ends& e, int nseg,
                                                bool reaches_end = true) {
  great_arc arc;
  EXPECT_EQ(great_arc_init(&arc, e.polar, e.t1, e.p1, e.t2, e.p2, nseg), 1);
  const double nn = std::sqrt(arc.n[0] * arc.n[0] + arc.n[1] * arc.n[1] +
                              arc.n[2] * arc.n[2]);
  std::vector<std::vector<double>> pts;
  double last[3] = {arc.p1[0], arc.p1[1], arc.p1[2]};
  for (int i = 1; i <= arc.steps; ++i) {
    double p[3], a[3], b[3];
    great_arc_point(&arc, i, p, a, b);
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    EXPECT_NEAR(r, 1.0, 1e-9) << "point " << i;
    if (nn > 0) {
      EXPECT_NEAR((arc.n[0] * p[0] + arc.n[1] * p[1] + arc.n[2] * p[2]) / nn,
                  0.0, 1e-9)
          << "point " << i;
    }
    const double jump = std::hypot(p[0] - last[0], std::hypot(p[1] - last[1],
                                                             p[2] - last[2]));
    EXPECT_LT(jump, 0.2) << "point " << i;
    for (int k = 0; k < 3; ++k) last[k] = p[k];
    pts.push_back({p[0], p[1], p[2]});
  }
  if (arc.steps > 0 && reaches_end) {
    const double gap = std::hypot(arc.p2[0] - last[0],
                                  std::hypot(arc.p2[1] - last[1],
                                             arc.p2[2] - last[2]));
    EXPECT_LT(gap, 0.2);
  }
  return pts;
}

const Ends kOrdinary[] = {
    {30, 40, 60, 80, 1},   {10, 20, 40, 25, 1},   {45, 10, 80, 60, 1},
    {100, 30, 80, 70, 1},  {20, 300, 70, 200, 1}, {30, 40, 60, 80, 2},
    {50, 10, 70, 100, 2},  {120, 60, 20, 30, 2},  {35, 5, 65, 5, 1},
};

// The program's own prolog, so the page is what a run would write.
}  // namespace

TEST(GreatArc, OnePieceOrLessIsMovetoLinetoStroke) {
  for (int nseg : {1, 0, -4}) {
    double x1, y1, x2, y2;
    polar2ps(1, 30, 40, kPage, &x1, &y1);
    polar2ps(1, 60, 80, kPage, &x2, &y2);
    EXPECT_EQ(arc_text(30, 40, 60, 80, 1, nseg),
              point_line(x1, y1, "moveto") + point_line(x2, y2, "lineto") +
                  " stroke\n")
        << "nseg " << nseg;
  }
}

TEST(GreatArc, OrdinaryArcsWriteThePlaneFormNumbers) {
  for (const Ends& e : kOrdinary) {
    for (int nseg : {200, 7, 2}) {
      const std::string want =
          plane_form_arc(e.t1, e.p1, e.t2, e.p2, e.polar, nseg);
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(arc_text(e.t1, e.p1, e.t2, e.p2, e.polar, nseg), want)
          << e.t1 << " " << e.p1 << " " << e.t2 << " " << e.p2 << " polar "
          << e.polar << " nseg " << nseg;
    }
  }
}

TEST(GreatArc, TwoHundredPiecesLieOnTheSphereAndInThePlane) {
  for (const Ends& e : kOrdinary) {
    const auto lines =
        lines_of(arc_text(e.t1, e.p1, e.t2, e.p2, e.polar, 200));
    ASSERT_EQ(lines.size(), 202u);
    EXPECT_NE(lines.front().find("moveto"), std::string::npos);
    EXPECT_EQ(vt::count_of(arc_text(e.t1, e.p1, e.t2, e.p2, e.polar, 200),
                           "lineto"),
              200u);
    const auto pts = checked_points(e, 200);
    ASSERT_EQ(pts.size(), 199u);
    // The plane is the one of the two ends, not just any plane.
    double a[3], b[3];
    polar2cart(e.polar, e.t1, e.p1, &a[0], &a[1], &a[2]);
    polar2cart(e.polar, e.t2, e.p2, &b[0], &b[1], &b[2]);
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                         a[0] * b[1] - a[1] * b[0]};
    const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (const auto& p : pts) {
      EXPECT_NEAR((n[0] * p[0] + n[1] * p[1] + n[2] * p[2]) / nn, 0.0, 1e-9);
    }
  }
}

TEST(GreatArc, EqualEndsAreOneStraightPiece) {
  // (0, phi) is the x axis in system 1 whatever phi is; ends a billionth
  // of a radian apart are one point on any page.
  const Ends cases[] = {{30, 40, 30, 40, 1},
                        {0, 0, 0, 123, 1},
                        {90, 90, 90, 90, 1},
                        {70, 10, 70, 10, 2},
                        {30, 40, 30.000000001, 40, 1}};
  for (const Ends& e : cases) {
    const auto lines = lines_of(arc_text(e.t1, e.p1, e.t2, e.p2, e.polar, 200));
    ASSERT_EQ(lines.size(), 3u) << e.t1 << " " << e.p1;
    EXPECT_NE(lines[0].find("moveto"), std::string::npos);
    EXPECT_NE(lines[1].find("lineto"), std::string::npos);
    EXPECT_EQ(lines[2], " stroke");
  }
}

TEST(GreatArc, EndsThePlaneFormCannotCarryStillGiveAnArc) {
  // Arcs along which the stepped coordinate turns back (long ones, opposite
  // ends) stop short of the end and finish with the straight last piece.
  const struct {
    Ends e;
    bool reaches_end;
  } cases[] = {
      {{90, 90, 30, 40, 1}, true},          // from the disc centre
      {{90, 90, 120, 300, 1}, false},       // from the disc centre, long
      {{90, 90, 0, 0, 1}, true},            // disc centre to the top
      {{90, 30, 90, 150, 1}, true},         // x, y parts parallel (x = 0)
      {{100, 30, 80, 150, 1}, true},        // x, y parts opposite
      {{60, 30, 60, -30, 1}, true},         // mirrored through z = 0
      {{30, 40, 30.000001, 40, 1}, true},   // almost equal
      {{30, 40, 30, 40.000001, 1}, true},     // almost equal
      {{30, 40, 150, 220, 1}, false},       // opposite
      {{90, 90, 90, 270, 1}, false},        // opposite, on the z axis
      {{90, 0, 90, 0.000001, 2}, true},     // almost equal, system 2
      {{0, 0, 90, 90, 2}, true},            // system 2: y axis to centre
  };
  for (const auto& c : cases) {
    const Ends& e = c.e;
    SCOPED_TRACE(testing::Message() << e.t1 << " " << e.p1 << " " << e.t2
                                    << " " << e.p2 << " polar " << e.polar);
    const std::string text = arc_text(e.t1, e.p1, e.t2, e.p2, e.polar, 200);
    expect_only_numbers(text);
    EXPECT_EQ(lines_of(text).size(), 202u);
    checked_points(e, 200, c.reaches_end);
  }
}

TEST(GreatArc, MirroredEndsLeaveTheirCommonPageSpot) {
  // Both ends fold onto one point of the disc; the arc between them crosses
  // z = 0 and must show on the page rather than collapse onto that point.
  great_arc arc;
  ASSERT_EQ(great_arc_init(&arc, 1, 60, 30, 60, -30, 200), 1);
  double p[3], a[3], b[3], zmin = 1;
  for (int i = 1; i <= arc.steps; ++i) {
    great_arc_point(&arc, i, p, a, b);
    zmin = std::min(zmin, std::fabs(p[2]));
  }
  EXPECT_LT(zmin, 0.01);
}

TEST(GreatArc, OppositeEndsRunThroughTheZAxis) {
  // Documented choice: the half circle that also holds the z axis.
  great_arc arc;
  ASSERT_EQ(great_arc_init(&arc, 1, 30, 40, 150, 220, 200), 1);
  double p[3], a[3], b[3], zmax = 0;
  for (int i = 1; i <= arc.steps; ++i) {
    great_arc_point(&arc, i, p, a, b);
    zmax = std::max(zmax, std::fabs(p[2]));
  }
  EXPECT_GT(zmax, 0.9999);
}

TEST(GreatArc, EndThatIsNoDirectionEndsTheRunWith102) {
  const std::string dir = vt::scratch_dir("arc_nan");
  const std::string path = dir + "/arc.ps";
  EXPECT_EXIT(
      {
        reportfix::to_stderr();
        FILE* f = std::fopen(path.c_str(), "w");
        geodesic_link(std::nan(""), 40, 60, 80, f, 1, 20, kPage);
      },
      testing::ExitedWithCode(102),
      "Can not solve the quadratic equation to find the great arc!!!\n "
      "Aborting!!!\nerror code 102");
  EXPECT_EQ(vt::read_file(path), "");
}

TEST(GreatArc, PageOfArcsRenders) {
  const std::string dir = vt::scratch_dir("arc_page");
  const std::string path = dir + "/arcs.ps";
  std::string page = prolog();
  for (const Ends& e : kOrdinary) {
    page += arc_text(e.t1, e.p1, e.t2, e.p2, e.polar, 200);
  }
  page += arc_text(90, 90, 30, 40, 1, 200);
  page += arc_text(30, 40, 150, 220, 1, 200);
  page += arc_text(60, 30, 60, -30, 1, 200);
  page += arc_text(30, 40, 30, 40, 1, 200);
  page += " showpage\n";
  vt::write_file(path, page);
  EXPECT_TRUE(vt::ps_renders(path));
}
