// PIF paths of the map library: the scale rules, and maps and image stacks
// written and read back through the PIF library.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "mapio_internal.h"
#include "testsupport.h"

namespace {

using ferup::PifImageScale;
using ferup::PifMapScale;

}  // namespace

TEST(PifScale, ImageRule) {
  struct Case {
    float mn, mx, mean, sd;
    float inv;
    int32_t rmin, rmax;
  } cases[] = {
      {-5.0f, 100.0f, 10.0f, 20.0f, 5848267.0f, -5, 100},
      {-5.0f, 1000.0f, 10.0f, 20.0f, 2105376.0f, -5, 1000},
      {-2.5f, 2.5f, 0.0f, 1.0f, 5848267.0f, -2, 3},
      {-2.6f, 0.0f, 0.0f, 1.0f, 5848267.0f, -3, 0},
      {-1000.0f, 5.0f, 0.0f, 1.0f, 2105376.0f, -1000, 5},
  };
  for (const Case& c : cases) {
    const PifImageScale s = ferup::pif_image_scale(c.mn, c.mx, c.mean, c.sd);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.inv_scale, c.inv) << c.mx;
    EXPECT_EQ(s.i2map_scale, c.inv);
    EXPECT_EQ(s.scale, 1.0f / c.inv);
    EXPECT_EQ(s.rounded_minimum, c.rmin);
    EXPECT_EQ(s.rounded_maximum, c.rmax);
  }
  const PifImageScale s = ferup::pif_image_scale(-5.0f, 100.0f, 10.0f, 20.0f);
  EXPECT_EQ(s.limit, 360.0f);
  EXPECT_EQ(s.scale, 1.7099083e-07f);
}

TEST(PifScale, MapRule) {
  const PifMapScale a =
      ferup::pif_map_scale(100, 100, 100, 2.0f, -5.0f, 1000.0f, 10.0f, 20.0f);
  EXPECT_TRUE(a.ok);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.cell[i], 200.0f);
    EXPECT_EQ(a.rcell[i], 0.0049999999f);
  }
  EXPECT_EQ(a.inv_scale, 32.442574f);
  EXPECT_EQ(a.rounded_minimum, -5);
  EXPECT_EQ(a.rounded_maximum, 1000);
  // The largest value stays inside the 16-bit range.
  EXPECT_LE(std::lround(1000.0f * a.inv_scale), 32767);

  const PifMapScale b =
      ferup::pif_map_scale(64, 64, 64, 1.5f, -1.2f, 3.4f, 0.0f, 0.5f);
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.cell[0], 96.0f);
  EXPECT_EQ(b.inv_scale, 90.11826f);
  EXPECT_EQ(b.rounded_minimum, -1);
  EXPECT_EQ(b.rounded_maximum, 3);
}

TEST(PifScale, RefusesValuesTheFormatCannotHold) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(ferup::pif_image_scale(nan, 1.0f, 0.0f, 1.0f).ok);
  EXPECT_FALSE(ferup::pif_image_scale(0.0f, inf, 0.0f, 1.0f).ok);
  EXPECT_FALSE(ferup::pif_image_scale(0.0f, 3e9f, 0.0f, 1.0f).ok);
  EXPECT_TRUE(ferup::pif_image_scale(0.0f, 2e9f, 0.0f, 1.0f).ok);
  // A pixel size of 0 gives an infinite reciprocal cell.
  EXPECT_FALSE(ferup::pif_map_scale(8, 8, 8, 0.0f, 0.0f, 1.0f, 0.5f, 0.1f).ok);
  EXPECT_FALSE(ferup::pif_map_scale(8, 8, 8, 1.0f, 0.0f, nan, 0.5f, 0.1f).ok);
  EXPECT_FALSE(ferup::pif_map_scale(8, 8, 8, 1e9f, 0.0f, 1.0f, 0.5f, 0.1f).ok);
  int32_t r = 7;
  EXPECT_FALSE(ferup::pif_round(2147483648.0f, &r));
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(ferup::pif_round(-2147483648.0f, &r));
  EXPECT_EQ(r, INT32_MIN);
}
