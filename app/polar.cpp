// Conversions between a direction seen from the particle centre, its polar
// angles in either convention, the folded stereographic disc, the page, and
// a rotation given as axis and angle. Angles are degrees at every interface.
#include <cmath>

#include "vorna.h"

namespace {

// acos of a cosine that rounding may have pushed just past +-1; not-a-number
// stays not-a-number.
inline double acos_clamped(double c) {
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  return std::acos(c);
}

// sqrt of a squared cosine that rounding may have pushed outside [0, 1].
inline double sqrt_unit(double v) {
  if (v > 1.0) v = 1.0;
  if (v < 0.0) v = 0.0;
  return std::sqrt(v);
}

// Raises an angle by whole turns until it is no longer negative.
inline double raise_turns(double v) {
  while (v < 0.0) {
    const double next = v + 360.0;
    if (next == v) break;  // -inf or too large for a turn to register
    v = next;
  }
  return v;
}

}  // namespace

void polar2cart(int polar, double theta, double phi, double* x, double* y,
                double* z) {
  const double deg2rad = std::acos(-1.0) / 180.0;
  const double t = theta * deg2rad;
  const double p = phi * deg2rad;
  if (polar == 2) {
    *x = std::sin(t) * std::cos(p);
    *y = std::cos(t);
    *z = -(std::sin(t) * std::sin(p));
  } else {
    *x = std::cos(t);
    *y = std::sin(t) * std::cos(p);
    *z = std::sin(t) * std::sin(p);
  }
}

void cart2polar(int polar, double x, double y, double z, double* theta,
                double* phi) {
  const double rad2deg = 180.0 / std::acos(-1.0);
  const double r = std::sqrt(x * x + y * y + z * z);
  if (r == 0.0) {  // the origin has no direction
    *theta = 0.0;
    *phi = 0.0;
    return;
  }
  double t;
  double p;
  if (polar == 2) {
    t = acos_clamped(y / r) * rad2deg;
    p = std::atan2(-z, x) * rad2deg;
  } else {
    t = acos_clamped(x / r) * rad2deg;
    p = std::atan2(z, y) * rad2deg;
  }
  *theta = t;
  *phi = raise_turns(p);
}

void polar2stprj(int polar, double theta, double phi, double* X, double* Y) {
  double x;
  double y;
  double z;
  polar2cart(polar, theta, phi, &x, &y, &z);
  const double d = 1.0 + std::fabs(z);
  if (polar == 2) {
    *X = x / d;
    *Y = y / d;
  } else {
    *X = -y / d;
    *Y = x / d;
  }
}

void polar2stprj_scale(int polar, double theta, double phi,
                       const ps_params& ps, double* X, double* Y) {
  double sx;
  double sy;
  polar2stprj(polar, theta, phi, &sx, &sy);
  *X = (sx - ps.x_cent) * ps.scalexy;
  *Y = (sy - ps.y_cent) * ps.scalexy;
}

void polar2ps(int polar, double theta, double phi, const ps_params& ps,
              double* X, double* Y) {
  double sx;
  double sy;
  polar2stprj(polar, theta, phi, &sx, &sy);
  *X = ps.ps_xcent + (sx - ps.x_cent) * ps.scalexy;
  *Y = ps.ps_ycent + (sy - ps.y_cent) * ps.scalexy;
}

double angle_btween(int polar, double theta1, double phi1, double theta2,
                    double phi2) {
  const double rad2deg = 180.0 / std::acos(-1.0);
  double x1, y1, z1, x2, y2, z2;
  polar2cart(polar, theta1, phi1, &x1, &y1, &z1);
  polar2cart(polar, theta2, phi2, &x2, &y2, &z2);
  const double de = x1 * x2 + y1 * y2 + z1 * z2;
  const double no = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1) *
                    std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
  const double cosf = de / no;
  const double result = acos_clamped(cosf) * rad2deg;
  if (verbose >= 99) {
    printf("Theta1 %f Phi1 %f Theta2 %f Phi2 %f\n", theta1, phi1, theta2,
           phi2);
    printf("x1,y1,z1 %f %f %f x2,y2,z2 %f %f %f\n", x1, y1, z1, x2, y2, z2);
    printf("de %f no %f\n", de, no);
    printf("cosf %f\n", cosf);
    printf("return %f\n", result);
  }
  return result;
}

void polar_rot2std_mat(transform_matrix* matrices, int polar, int k) {
  const double deg2rad = std::acos(-1.0) / 180.0;
  transform_matrix& m = matrices[k];
  double l1, l2, l3;
  polar2cart(polar, m.theta, m.phi, &l1, &l2, &l3);
  const double c = std::cos(m.kapa * deg2rad);
  const double s = std::sin(m.kapa * deg2rad);
  const double v = 1.0 - c;
  double* R = m.rotation;
  R[0] = c + v * l1 * l1;
  R[4] = c + v * l2 * l2;
  R[8] = c + v * l3 * l3;
  R[1] = v * l1 * l2 - s * l3;
  R[3] = v * l1 * l2 + s * l3;
  R[2] = v * l1 * l3 + s * l2;
  R[6] = v * l1 * l3 - s * l2;
  R[5] = v * l2 * l3 - s * l1;
  R[7] = v * l2 * l3 + s * l1;
}

void std_mat2polar_rot(transform_matrix* matrices, int polar, int k) {
  const double pi = std::acos(-1.0);
  const double rad2deg = 180.0 / pi;
  transform_matrix& m = matrices[k];
  const double* R = m.rotation;
  const double R11 = R[0], R12 = R[1], R13 = R[2];
  const double R21 = R[3], R22 = R[4], R23 = R[5];
  const double R31 = R[6], R32 = R[7], R33 = R[8];
  const double tiny = 1e-10;

  const double cos_kapa = ((R11 - 1.0) + R22 + R33) * 0.5;
  const double kapa_rad = acos_clamped(cos_kapa);
  m.kapa = kapa_rad * rad2deg;
  if (verbose >= 99)
    printf(
        "index %d 00: %16.12f 11 %16.12f 22 %16.12f\n Cos(Kapa) %20.16f "
        "arcCos(Kapa) %16.12f Kapa %18.12f\n",
        k, R11, R22, R33, cos_kapa, kapa_rad, m.kapa);

  bool report = true;
  if (std::fabs(m.kapa) < tiny) {
    m.theta = 0.0;
    m.phi = 0.0;
    report = false;
  } else if (polar != 2 && std::fabs(R12) < tiny && std::fabs(R13) < tiny &&
             std::fabs(R21) < tiny && std::fabs(R31) < tiny) {
    // A turn about X, or a half turn about an axis in the YZ plane.
    if (std::fabs(R11 - 1.0) < tiny) {
      m.theta = 0.0;
      m.phi = 90.0;
    } else if (std::fabs(R11 + 1.0) < tiny) {
      m.theta = 90.0;
      const double p = std::acos(sqrt_unit((R22 + 1.0) * 0.5)) * rad2deg;
      m.phi = R23 < 0.0 ? 180.0 - p : p;
    }
  } else if (polar == 2 && std::fabs(R12) < tiny && std::fabs(R21) < tiny &&
             std::fabs(R23) < tiny && std::fabs(R32) < tiny) {
    // A turn about Y, or a half turn about an axis in the XZ plane.
    if (std::fabs(R22 - 1.0) < tiny) {
      m.theta = 0.0;
      m.phi = 270.0;
    } else if (std::fabs(R22 + 1.0) < tiny) {
      m.theta = 90.0;
      const double p = std::acos(sqrt_unit((R11 + 1.0) * 0.5)) * rad2deg;
      m.phi = R13 > 0.0 ? 180.0 - p : p;
    }
  } else if (std::fabs(m.kapa - 180.0) < 1e-5) {
    // Half turn: the axis comes from the symmetric part.
    double phi_rad;
    double t;
    if (polar == 2) {
      phi_rad = std::atan2(-(R23 + R32), R12 + R21);
      t = std::acos(sqrt_unit((R22 + 1.0) * 0.5)) * rad2deg;
    } else {
      phi_rad = std::atan2(R13 + R31, R12 + R21);
      t = std::acos(sqrt_unit((R11 + 1.0) * 0.5)) * rad2deg;
    }
    m.phi = phi_rad * rad2deg;
    m.theta = R21 / std::cos(phi_rad) < 0.0 ? 180.0 - t : t;
  } else {
    // Any other turn: the axis comes from the antisymmetric part.
    const double two_sin = 2.0 * std::sin(kapa_rad);
    if (polar == 2) {
      m.phi = std::atan2(R12 - R21, R32 - R23) * rad2deg;
      m.theta = acos_clamped((R13 - R31) / two_sin) * rad2deg;
    } else {
      m.phi = std::atan2(R21 - R12, R13 - R31) * rad2deg;
      m.theta = acos_clamped((R32 - R23) / two_sin) * rad2deg;
    }
  }
  if (report && verbose >= 99) {
    printf("Polar Angles Origin:\n");
    printf("%f %f %f\n", m.theta, m.phi, m.kapa);
  }
  m.theta = raise_turns(m.theta);
  m.phi = raise_turns(m.phi);
  m.kapa = raise_turns(m.kapa);
}
