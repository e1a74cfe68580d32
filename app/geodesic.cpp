// Great-circle arcs as polylines in the folded stereographic projection.
//
// One Cartesian coordinate is stepped evenly from the start's value to the
// end's; at each step the plane of the arc cuts the slice of the unit sphere
// at that coordinate in (at most) two points, and the one nearer the point
// taken before wins. The plane is carried by its normal n = P1 x P2. The
// slice is first solved by eliminating z (z = -(a x + b y), a = n_x / n_z,
// b = n_y / n_z), the classic form of this construction, so ordinary arcs
// keep their familiar numbers. Where that form divides by (almost) nothing
// (ends whose x, y parts are parallel, an end at the centre of the disc, ends
// almost equal) its points fall off the sphere, and the slice is cut
// geometrically instead: the line of the plane in the slice against the
// circle of the slice, with rounding that pushes the line off the circle
// clamped back.
#include "geodesic.h"

#include <cmath>
#include <cstdio>

#include "psout.h"
#include "vorna.h"

namespace {

bool finite3(const double v[3]) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool on_sphere(const double p[3]) {
  return std::fabs(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] - 1.0) <= 1e-12;
}

// Orders the two candidates of a slice: A has the larger value of the
// coordinate that the plane form solves for (u), then the larger w.
void order_candidates(const double c1[3], const double c2[3], int u, int w,
                      double a[3], double b[3]) {
  const bool first = c1[u] > c2[u] || (c1[u] == c2[u] && c1[w] >= c2[w]);
  const double* pa = first ? c1 : c2;
  const double* pb = first ? c2 : c1;
  for (int k = 0; k < 3; ++k) {
    a[k] = pa[k];
    b[k] = pb[k];
  }
}

// Plane form: with x (or y) stepped, eliminate z and solve the quadratic of
// the sphere for y (or x). Returns false when the form is not usable here.
bool slice_by_plane_form(const great_arc& arc, double v, double a[3],
                         double b[3]) {
  const int s = arc.axis;
  if (s == 2 || arc.n[2] == 0.0) return false;
  const double ca = arc.a, cb = arc.b;
  double p, q, r;
  if (s == 1) {
    p = 1 + ca * ca;
    q = 2 * ca * cb * v;
    r = (1 + cb * cb) * v * v - 1;
  } else {
    p = 1 + cb * cb;
    q = 2 * ca * cb * v;
    r = (1 + ca * ca) * v * v - 1;
  }
  if (!std::isfinite(p) || !std::isfinite(q) || !std::isfinite(r)) {
    return false;
  }
  double r1, r2;
  if (quadratic_equation(p, q, r, &r1, &r2) == 0) {
    // A tangent slice whose discriminant rounding made slightly negative
    // touches the circle once; anything clearly negative is left to the
    // geometric cut.
    const double disc = q * q - (4 * p) * r;
    if (disc < -1e-9 * (q * q + std::fabs((4 * p) * r))) return false;
    r1 = r2 = -q / (2 * p);
  }
  if (s == 1) {
    a[0] = r1;
    a[1] = v;
    a[2] = -ca * r1 - cb * v;
    b[0] = r2;
    b[1] = v;
    b[2] = -ca * r2 - cb * v;
  } else {
    a[0] = v;
    a[1] = r1;
    a[2] = -ca * v - cb * r1;
    b[0] = v;
    b[1] = r2;
    b[2] = -ca * v - cb * r2;
  }
  // Where D is small the quotients a and b are large and the roots lose
  // their digits; such points leave the sphere and are cut geometrically.
  return finite3(a) && finite3(b) && on_sphere(a) && on_sphere(b);
}

// Geometric cut: in the slice (stepped coordinate = v) the plane is the line
// n_u u + n_w w = -n_s v and the sphere the circle u^2 + w^2 = 1 - v^2.
void slice_by_geometry(const great_arc& arc, double v, double a[3],
                       double b[3]) {
  // u is the coordinate the plane form solves for, so candidate A means the
  // same on both ways of cutting.
  const int s = arc.axis;
  const int u = (s == 0) ? 1 : 0;
  const int w = (s == 2) ? 1 : 2;
  const double m = std::hypot(arc.n[u], arc.n[w]);
  if (!(m > 0.0) || !std::isfinite(m)) {
    // The plane lies in the slice itself: only possible for ends that are
    // equal to rounding, so the arc stays where it is.
    for (int k = 0; k < 3; ++k) a[k] = b[k] = arc.prev[k];
    return;
  }
  const double eu = arc.n[u] / m;
  const double ew = arc.n[w] / m;
  double rho2 = 1 - v * v;
  if (rho2 < 0) rho2 = 0;
  const double rho = std::sqrt(rho2);
  double d = -arc.n[s] * v / m;
  if (d > rho) d = rho;
  if (d < -rho) d = -rho;
  double h2 = rho2 - d * d;
  if (h2 < 0) h2 = 0;
  const double h = std::sqrt(h2);
  double c1[3], c2[3];
  c1[s] = c2[s] = v;
  c1[u] = d * eu - h * ew;
  c1[w] = d * ew + h * eu;
  c2[u] = d * eu + h * ew;
  c2[w] = d * ew - h * eu;
  order_candidates(c1, c2, u, w, a, b);
}

double dist3(const double p[3], const double q[3]) {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

int great_arc_init(great_arc* arc, int polar, double theta1, double phi1,
                   double theta2, double phi2, int nseg) {
  double* p1 = arc->p1;
  double* p2 = arc->p2;
  polar2cart(polar, theta1, phi1, &p1[0], &p1[1], &p1[2]);
  polar2cart(polar, theta2, phi2, &p2[0], &p2[1], &p2[2]);
  for (int k = 0; k < 3; ++k) arc->prev[k] = p1[k];
  arc->steps = 0;
  arc->axis = 0;
  arc->step = 0.0;
  arc->a = arc->b = 0.0;
  arc->n[0] = arc->n[1] = arc->n[2] = 0.0;
  if (!finite3(p1) || !finite3(p2)) return 0;

  arc->n[0] = p1[1] * p2[2] - p1[2] * p2[1];
  arc->n[1] = p1[2] * p2[0] - p1[0] * p2[2];
  arc->n[2] = p1[0] * p2[1] - p1[1] * p2[0];
  // Ends closer than this (in radians) to each other or to each other's
  // opposite leave the plane to rounding; on the page they are one point.
  const double kTiny = 1e-9;
  const double nn = std::sqrt(arc->n[0] * arc->n[0] + arc->n[1] * arc->n[1] +
                              arc->n[2] * arc->n[2]);
  if (nn <= kTiny) {
    const double dot = p1[0] * p2[0] + p1[1] * p2[1] + p1[2] * p2[2];
    if (dot >= 0) return 1;  // equal ends: one straight piece
    // Opposite ends lie on every great circle through them; take the one
    // that also holds the z axis (a straight line through the centre of the
    // disc), or the x axis when the ends lie on z.
    arc->n[0] = p1[1];
    arc->n[1] = -p1[0];
    arc->n[2] = 0.0;
    if (std::hypot(p1[0], p1[1]) <= kTiny) {
      arc->n[0] = 0.0;
      arc->n[1] = p1[2];
      arc->n[2] = -p1[1];
    }
  }
  // The same quotients as D = x2 y1 - y2 x1, a = (y2 z1 - z2 y1) / D and
  // b = (z2 x1 - z1 x2) / D: each is the negated numerator over -D.
  if (arc->n[2] != 0.0) {
    arc->a = arc->n[0] / arc->n[2];
    arc->b = arc->n[1] / arc->n[2];
  }

  const double dx = p2[0] - p1[0];
  const double dy = p2[1] - p1[1];
  if (std::fabs(dy) > std::fabs(dx)) {
    arc->axis = 1;
    arc->step = dy / static_cast<double>(nseg);
  } else if (dx == 0.0 && dy == 0.0) {
    // Ends mirrored through z = 0: x and y do not move, z does.
    arc->axis = 2;
    arc->step = (p2[2] - p1[2]) / static_cast<double>(nseg);
  } else {
    arc->axis = 0;
    arc->step = dx / static_cast<double>(nseg);
  }
  arc->steps = nseg > 1 ? nseg - 1 : 0;
  return 1;
}

void great_arc_point(great_arc* arc, int i, double point[3], double cand_a[3],
                     double cand_b[3]) {
  const double v = arc->p1[arc->axis] + i * arc->step;
  if (!slice_by_plane_form(*arc, v, cand_a, cand_b)) {
    slice_by_geometry(*arc, v, cand_a, cand_b);
  }
  const double da = dist3(arc->prev, cand_a);
  const double db = dist3(arc->prev, cand_b);
  const double* taken = (db < da) ? cand_b : cand_a;
  for (int k = 0; k < 3; ++k) point[k] = arc->prev[k] = taken[k];
}

void geodesic_link(double theta1, double phi1, double theta2, double phi2,
                   FILE* file, int polar, int nseg, const ps_params& ps) {
  great_arc arc;
  if (!great_arc_init(&arc, polar, theta1, phi1, theta2, phi2, nseg)) {
    std::printf(" Can not solve the quadratic equation to find the great "
                "arc!!!\n");
    std::printf(" Aborting!!!\n");
    error_exit(102);
  }
  const bool debug = verbose >= 99;
  if (debug) {
    std::printf("Theta1 Phi1 %f %f XYZ: %f %f %f\n", theta1, phi1, arc.p1[0],
                arc.p1[1], arc.p1[2]);
    std::printf("Theta2 Phi2 %f %f XYZ: %f %f %f\n", theta2, phi2, arc.p2[0],
                arc.p2[1], arc.p2[2]);
    std::printf("test1 a %f b %f dy %f\n", arc.a, arc.b, arc.step);
  }

  double px, py;
  polar2ps(polar, theta1, phi1, ps, &px, &py);
  ps_point_short(file, px, py, "moveto");
  if (debug) std::printf("start: %f %f\n", px, py);

  for (int i = 1; i <= arc.steps; ++i) {
    double p[3], ca[3], cb[3];
    great_arc_point(&arc, i, p, ca, cb);
    const double d = 1 + std::fabs(p[2]);
    double X, Y;
    if (polar == 2) {
      X = p[0] / d;
      Y = p[1] / d;
    } else {
      X = -p[1] / d;
      Y = p[0] / d;
    }
    px = (X - ps.x_cent) * ps.scalexy + ps.ps_xcent;
    py = (Y - ps.y_cent) * ps.scalexy + ps.ps_ycent;
    if (debug) {
      std::printf("ya %f yb %f xa %f xb %f\n", ca[1], cb[1], ca[0], cb[0]);
      std::printf("z %f\n", p[2]);
      std::printf(" stero x y %f %f\n", X, Y);
      std::printf(" plot x y %f %f\n", px, py);
    }
    ps_point_short(file, px, py, "lineto");
  }

  polar2ps(polar, theta2, phi2, ps, &px, &py);
  ps_point_short(file, px, py, "lineto");
  std::fputs(" stroke\n", file);
}
