// Polar angles in both conventions, the folded stereographic disc, page
// positions, angles between directions and the axis-angle form of rotations.
#include <cmath>
#include <cstring>
#include <vector>

#include "testsupport.h"
#include "vorna.h"

namespace {

// Builds a matrix slot that is all zero except the nine rotation entries, copied in the listed
// order, and use, which is set to 1; the conversions under test then see no leftover values in the
// other fields.
transform_matrix slot_with(const std::vector<double>& rot) {
  transform_matrix m;
  std::memset(&m, 0, sizeof m);
  for (int i = 0; i < 9; ++i) m.rotation[i] = rot[i];
  m.use = 1;
  return m;
}

}  // namespace

// Polar values 0, 3 and -1 must give exactly the results of system 1 in all three conversions, so
// EXPECT_EQ is used instead of a tolerance.
TEST(Polar, EveryOtherSystemActsAsOne) {
  for (int polar : {0, 3, -1}) {
    double a[3], b[3];
    polar2cart(polar, 37.0, 211.0, &a[0], &a[1], &a[2]);
    polar2cart(1, 37.0, 211.0, &b[0], &b[1], &b[2]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], b[i]);
    double t1, p1, t2, p2;
    cart2polar(polar, 0.3, -0.2, 0.9, &t1, &p1);
    cart2polar(1, 0.3, -0.2, 0.9, &t2, &p2);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(p1, p2);
    double X1, Y1, X2, Y2;
    polar2stprj(polar, 120.0, 40.0, &X1, &Y1);
    polar2stprj(1, 120.0, 40.0, &X2, &Y2);
    EXPECT_EQ(X1, X2);
    EXPECT_EQ(Y1, Y2);
  }
}

// The rows show theta measured from x in system 1 and from y in system 2. The zero vector gives
// (0, 0), and so does a point on the axis. In system 1, a z of -1e-30 still gives phi 180.
TEST(Polar, CartesianToPolarCases) {
  struct Case {
    int polar;
    double x, y, z;
    double theta, phi;
  } cases[] = {
      {1, 1, 0, 0, 0, 0},       {1, 0, 0, -1, 90, 270},
      {2, 0, 0, -1, 90, 90},    {1, 0, 0, 0, 0, 0},
      {2, 0, 0, 0, 0, 0},       {1, 0, 2, 0, 90, 0},
      {2, 0, 3, 0, 0, 0},       {1, -1, 0, 0, 180, 0},
      {2, 1, 0, 0, 90, 0},      {1, 0, -1, -1e-30, 90, 180},
  };
  for (const auto& c : cases) {
    double t, p;
    cart2polar(c.polar, c.x, c.y, c.z, &t, &p);
    EXPECT_NEAR(t, c.theta, 1e-12) << c.polar << " " << c.x << c.y << c.z;
    EXPECT_NEAR(p, c.phi, 1e-12) << c.polar << " " << c.x << c.y << c.z;
  }
}

// Theta runs 5, 22.5, … 162.5, so both poles, where phi has no value, are skipped. The vector is
// scaled by 3 before it is converted back, so cart2polar must not depend on its length.
TEST(Polar, RoundTripThroughCartesian) {
  for (int polar : {1, 2}) {
    for (double theta = 5.0; theta < 180.0; theta += 17.5) {
      for (double phi = 0.0; phi < 360.0; phi += 23.0) {
        double x, y, z, t, p;
        polar2cart(polar, theta, phi, &x, &y, &z);
        EXPECT_NEAR(x * x + y * y + z * z, 1.0, 1e-14);
        cart2polar(polar, 3 * x, 3 * y, 3 * z, &t, &p);
        EXPECT_NEAR(t, theta, 1e-9);
        EXPECT_NEAR(p, phi, 1e-9);
      }
    }
  }
}

// In system 1, (90, 90) and (90, 270) fall on the centre of the disc, and theta 0 falls on (0, 1)
// in both systems.
TEST(Polar, StereographicDiscFoldsBothHemispheres) {
  double X, Y;
  polar2stprj(1, 90, 90, &X, &Y);
  EXPECT_NEAR(X, 0, 1e-15);
  EXPECT_NEAR(Y, 0, 1e-15);
  double X2, Y2;
  polar2stprj(1, 90, 270, &X2, &Y2);
  EXPECT_NEAR(X2, 0, 1e-15);
  EXPECT_NEAR(Y2, 0, 1e-15);
  for (int polar : {1, 2}) {
    polar2stprj(polar, 0, 33, &X, &Y);
    EXPECT_NEAR(X, 0, 1e-15);
    EXPECT_NEAR(Y, 1, 1e-15);
  }
  polar2stprj(1, 90, 0, &X, &Y);  // phi 0 on the left in system 1
  EXPECT_NEAR(X, -1, 1e-15);
  polar2stprj(2, 90, 0, &X, &Y);  // and on the right in system 2
  EXPECT_NEAR(X, 1, 1e-15);
  // A direction and its mirror image through z = 0 land on one point; in
  // both systems the mirror of (theta, phi) is (theta, 360 - phi).
  for (int polar : {1, 2}) {
    // Theta takes 0 to 180 in steps of 30 and phi takes 10, 50, 90, 130 and 170. Each direction's
    // image must equal its mirror's image and stay inside the unit disc.
    for (double theta = 0; theta <= 180; theta += 30) {
      for (double phi = 10; phi < 180; phi += 40) {
        double x, y, z, xm, ym, zm;
        polar2cart(polar, theta, phi, &x, &y, &z);
        polar2cart(polar, theta, 360 - phi, &xm, &ym, &zm);
        EXPECT_NEAR(zm, -z, 1e-12);
        polar2stprj(polar, theta, phi, &X, &Y);
        polar2stprj(polar, theta, 360 - phi, &X2, &Y2);
        EXPECT_NEAR(X, X2, 1e-12);
        EXPECT_NEAR(Y, Y2, 1e-12);
        EXPECT_LE(X * X + Y * Y, 1.0 + 1e-12);
      }
    }
  }
}

// Scaling subtracts the centre and then multiplies: sX = (X - 0.1) * 3. The page position then
// adds the page centre: pX = 4.25 + sX, and likewise for Y with +0.2 and 5.5.
TEST(Polar, PagePositions) {
  ps_params ps{};
  ps.ps_xcent = 4.25;
  ps.ps_ycent = 5.5;
  ps.x_cent = 0.1;
  ps.y_cent = -0.2;
  ps.scalexy = 3.0;
  double X, Y, sX, sY, pX, pY;
  polar2stprj(2, 60, 45, &X, &Y);
  polar2stprj_scale(2, 60, 45, ps, &sX, &sY);
  polar2ps(2, 60, 45, ps, &pX, &pY);
  EXPECT_DOUBLE_EQ(sX, (X - 0.1) * 3.0);
  EXPECT_DOUBLE_EQ(sY, (Y + 0.2) * 3.0);
  EXPECT_DOUBLE_EQ(pX, 4.25 + sX);
  EXPECT_DOUBLE_EQ(pY, 5.5 + sY);
}

// Comparing a direction with itself over a fine grid catches rounding that could otherwise make
// the result NaN; the result must also stay under 1e-5.
TEST(Polar, AngleBetweenNeverNaNForEqualDirections) {
  for (int polar : {1, 2}) {
    for (double theta = 0; theta <= 180; theta += 0.7)
      for (double phi = 0; phi < 360; phi += 1.3) {
        const double a = angle_btween(polar, theta, phi, theta, phi);
        ASSERT_FALSE(std::isnan(a)) << theta << " " << phi;
        ASSERT_LT(a, 1e-5);
      }
    // Known angles: pole to equator is 90, (30, 10) and (150, 190) are opposite ends at 180, and
    // two equator points 72 apart in phi give 72.
    EXPECT_NEAR(angle_btween(polar, 0, 0, 90, 0), 90, 1e-12);
    EXPECT_NEAR(angle_btween(polar, 30, 10, 150, 190), 180, 1e-6);
    EXPECT_NEAR(angle_btween(polar, 90, 0, 90, 72), 72, 1e-12);
  }
}

// Each rotation is listed row by row. A half turn about Z gives theta 90 and phi 90 in both
// systems, but a quarter turn about Z gives phi 90 in system 1 and phi 270 in system 2.
TEST(Polar, MatrixToAxisAngleCases) {
  struct Case {
    const char* name;
    int polar;
    std::vector<double> rot;
    double theta, phi, kapa;
  } cases[] = {
      {"identity", 1, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 0},
      {"identity s2", 2, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 0},
      {"quarter about X", 1, {1, 0, 0, 0, 0, -1, 0, 1, 0}, 0, 90, 90},
      {"quarter about Y s2", 2, {0, 0, 1, 0, 1, 0, -1, 0, 0}, 0, 270, 90},
      {"half about Z", 1, {-1, 0, 0, 0, -1, 0, 0, 0, 1}, 90, 90, 180},
      {"half about Y", 1, {-1, 0, 0, 0, 1, 0, 0, 0, -1}, 90, 0, 180},
      {"half about Z s2", 2, {-1, 0, 0, 0, -1, 0, 0, 0, 1}, 90, 90, 180},
      {"quarter about Z", 1, {0, -1, 0, 1, 0, 0, 0, 0, 1}, 90, 90, 90},
      {"quarter about Z s2", 2, {0, -1, 0, 1, 0, 0, 0, 0, 1}, 90, 270, 90},
      // The trace exceeds 3 by rounding: still the identity, not NaN.
      {"trace above 3", 1, {1 + 4e-16, 0, 0, 0, 1, 0, 0, 0, 1 + 4e-16}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    transform_matrix m = slot_with(c.rot);
    std_mat2polar_rot(&m, c.polar, 0);
    EXPECT_NEAR(m.theta, c.theta, 1e-10) << c.name;
    EXPECT_NEAR(m.phi, c.phi, 1e-10) << c.name;
    EXPECT_NEAR(m.kapa, c.kapa, 1e-10) << c.name;
  }
}

// Theta 90, phi 90 and kapa 90 in system 1 must rebuild the quarter turn about Z from the table
// above. The grid after it keeps kapa below 180 and theta off the poles, so the axis is unique.
TEST(Polar, AxisAngleRoundTrip) {
  transform_matrix m;
  std::memset(&m, 0, sizeof m);
  m.theta = 90;
  m.phi = 90;
  m.kapa = 90;
  polar_rot2std_mat(&m, 1, 0);
  const double quarter_z[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.rotation[i], quarter_z[i], 1e-15);

  for (int polar : {1, 2}) {
    for (double theta : {12.0, 63.4, 90.0, 121.0, 170.0}) {
      for (double phi : {5.0, 88.0, 200.0, 301.0}) {
        for (double kapa : {1.0, 60.0, 72.0, 120.0, 144.0, 179.0}) {
          m.theta = theta;
          m.phi = phi;
          m.kapa = kapa;
          polar_rot2std_mat(&m, polar, 0);
          // The angles are set to -1 before converting back, so a conversion that leaves them
          // unwritten cannot pass by keeping the input values.
          m.theta = m.phi = m.kapa = -1;
          std_mat2polar_rot(&m, polar, 0);
          EXPECT_NEAR(m.theta, theta, 1e-8) << polar << " " << phi << " " << kapa;
          EXPECT_NEAR(m.phi, phi, 1e-8) << polar << " " << theta << " " << kapa;
          EXPECT_NEAR(m.kapa, kapa, 1e-9);
        }
      }
    }
  }
}

// With kapa 180, turning either way about the axis is the same rotation, so the recovered axis may
// point to either end; the test accepts an angle of 0 or 180 to the original.
TEST(Polar, HalfTurnsGiveAnEndOfTheirAxis) {
  for (int polar : {1, 2}) {
    for (double theta : {20.0, 70.0, 110.0}) {
      for (double phi : {30.0, 150.0, 250.0}) {
        transform_matrix m;
        std::memset(&m, 0, sizeof m);
        m.theta = theta;
        m.phi = phi;
        m.kapa = 180;
        polar_rot2std_mat(&m, polar, 0);
        std_mat2polar_rot(&m, polar, 0);
        EXPECT_NEAR(m.kapa, 180, 1e-5);  // acos is ill-conditioned near -1
        ASSERT_FALSE(std::isnan(m.theta));
        const double a = angle_btween(polar, m.theta, m.phi, theta, phi);
        EXPECT_TRUE(a < 1e-6 || std::fabs(a - 180) < 1e-6) << a;
      }
    }
  }
}
