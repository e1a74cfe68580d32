// Shared records and the page writer's primitives.
#include <cmath>
#include <limits>

#include "psout.h"
#include "testsupport.h"
#include "vorna.h"

// init_limits sets R_max and density_avg to 0, R_min to UNSET_MAX and X_max to UNSET_MIN, but
// leaves density_absmax at whatever it held before.
TEST(Records, InitLimitsResetsAllButAbsmax) {
  data_limits l{};
  l.density_absmax = 7.5;
  l.R_max = 99.0;
  init_limits(&l);
  EXPECT_EQ(l.R_max, 0.0);
  EXPECT_EQ(l.R_min, UNSET_MAX);
  EXPECT_EQ(l.X_max, UNSET_MIN);
  EXPECT_EQ(l.density_avg, 0.0);
  EXPECT_EQ(l.density_absmax, 7.5);
}

// Only an untouched contour counts as blank: one changed colour gives 0, and so does a start level
// of 0.5 or NaN after init_contour.
TEST(Records, BlankContourNeedsAllFiveParts) {
  plot_params p = default_params();
  EXPECT_EQ(blank_contour(p.map, 0), 1);
  p.map.contours.color[0] = 3;
  EXPECT_EQ(blank_contour(p.map, 0), 0);
  init_contour(&p.map);
  p.map.contours.level[1][CONTOUR_START] = 0.5;
  EXPECT_EQ(blank_contour(p.map, 1), 0);
  p.map.contours.level[1][CONTOUR_START] = std::nan("");
  EXPECT_EQ(blank_contour(p.map, 1), 0);
}

TEST(Records, InputMapDefaultsAreNotProjected) {
  plot_params p = default_params();
  EXPECT_EQ(p.map.Rmod, 1);
  EXPECT_EQ(p.map.contour_on, 0);
  EXPECT_EQ(p.map.endR, UNSET_MAX);
  EXPECT_EQ(p.map.delta_R, UNSET_MIN);
  EXPECT_STREQ(p.version, "4.5");
  EXPECT_STREQ(p.last_modified, "05/08/2008");
}

// Parentheses and backslashes get a backslash; newline, DEL and bytes above 127 become three-digit
// octal escapes, so text cannot close the string early.
TEST(PageWriter, EscapesStringBreakers) {
  EXPECT_EQ(ps_escape("a(b)c\\d"), "a\\(b\\)c\\\\d");
  EXPECT_EQ(ps_escape(") show erasepage ("), "\\) show erasepage \\(");
  EXPECT_EQ(ps_escape("x\ny\x7f"), "x\\012y\\177");
  EXPECT_EQ(ps_escape("\xc3\xa9"), "\\303\\251");
}

TEST(PageWriterDeathTest, RefusesNonFiniteNumbers) {
  EXPECT_DEATH(ps_num(std::numeric_limits<double>::infinity()), "non-finite");
  EXPECT_DEATH(ps_point_short(stdout, std::nan(""), 1.0, "moveto"), "non-finite");
}
