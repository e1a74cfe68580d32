// Colour table, gradient and line types.
#include <cstring>
#include <string>

#include "report_fixture.h"
#include "testsupport.h"
#include "vorna.h"

using reportfix::to_stderr;

TEST(LineTypes, AllSixteenTexts) {
  const char* want[16] = {
      " 0.1 setlinewidth\n",
      " 0.3 setlinewidth\n",
      " 0.5 setlinewidth\n",
      " 0.8 setlinewidth\n",
      " 1.0 setlinewidth\n",
      " 1.5 setlinewidth\n",
      " 0.1 setlinewidth [1] 0 setdash\n",
      " 0.3 setlinewidth [1] 0 setdash\n",
      " 0.5 setlinewidth [1] 0 setdash\n",
      " 0.8 setlinewidth [1] 0 setdash\n",
      " 1.0 setlinewidth [1] 0 setdash\n",
      " 0.1 setlinewidth [1 2] 0 setdash\n",
      " 0.3 setlinewidth [1 2] 0 setdash\n",
      " 0.5 setlinewidth [1 2] 0 setdash\n",
      " 0.8 setlinewidth [1 2] 0 setdash\n",
      " 1.0 setlinewidth [1 2] 0 setdash\n",
  };
  for (int t = 1; t <= 16; ++t) {
    char buf[35];  // the documented caller buffer
    std::memset(buf, 'x', sizeof buf);
    get_linetype(t, buf);
    EXPECT_STREQ(buf, want[t - 1]) << "type " << t;
  }
}

TEST(LineTypes, OutsideOneToSixteenEndsWith45) {
  for (int t : {0, 17, -1}) {
    const std::string msg = "line type " + std::to_string(t) +
                            " is not supported!!!\nAborting!!!\nerror code 45";
    char buf[35];
    EXPECT_EXIT((to_stderr(), get_linetype(t, buf)),
                ::testing::ExitedWithCode(45), msg.c_str());
  }
}

TEST(Colors, TableOfSeventeen) {
  const double want[17][3] = {
      {0.0, 0.0, 1.0},    {1.0, 0.0, 0.0},     {0.35, 0.35, 0.35},
      {1.0, 0.5, 0.0},    {1.0, 1.0, 0.0},     {0.5, 0.5, 0.2},
      {0.6, 0.6, 0.6},    {0.0, 1.0, 0.0},     {1.0, 1.0, 1.0},
      {1.0, 0.6, 0.6},    {0.25, 0.75, 0.75},  {0.65, 0.0, 0.65},
      {0.5, 0.9, 0.4},    {0.9, 0.4, 0.7},     {0.5, 0.3, 0.0},
      {0.5, 0.5, 0.75},   {0.0, 0.0, 0.0},
  };
  for (int c = 0; c < 17; ++c) {
    double r = -1, g = -1, b = -1;
    get_rgb(c, &r, &g, &b);
    EXPECT_EQ(r, want[c][0]) << c;
    EXPECT_EQ(g, want[c][1]) << c;
    EXPECT_EQ(b, want[c][2]) << c;
  }
}

TEST(Colors, SeventeenAndNegativeEndWith51) {
  for (int c : {17, -1, -2147483647 - 1}) {
    const std::string msg = "Color id of " + std::to_string(c) +
                            " is not supported!!!\nAborting\nerror code 51";
    double r, g, b;
    EXPECT_EXIT((to_stderr(), get_rgb(c, &r, &g, &b)),
                ::testing::ExitedWithCode(51), msg.c_str());
  }
}

TEST(Colors, GradientTable) {
  struct Case {
    double t, mid, floor;
    double r, g, b;
  } cases[] = {
      {0.0, 0.5, 0.0, 1.0, 0.0, 0.0},     // red end
      {0.25, 0.5, 0.0, 0.5, 0.5, 0.0},
      {0.5, 0.5, 0.0, 0.0, 1.0, 0.0},     // green at the mid point
      {0.75, 0.5, 0.0, 0.0, 0.5, 0.5},
      {1.0, 0.5, 0.0, 0.0, 0.0, 1.0},     // blue end
      {0.5, 0.5, 0.2, 0.2, 1.0, 0.2},     // floor raises the others
      {0.0, 0.5, 1.0, 1.0, 1.0, 1.0},     // floor 1: white
      {0.3, 0.3, 0.0, 0.0, 1.0, 0.0},     // moved mid point
      {0.0, 0.0, 0.0, 1.0, 0.0, 0.0},     // mid 0, t 0: red end, not 0/0
      {-0.5, 0.0, 0.1, 1.0, 0.1, 0.1},    // mid 0, t below it
      {-0.5, -1.0, 0.0, 0.0, 0.75, 0.25},  // above a negative mid: formula
      {0.5, 0.0, 0.0, 0.0, 0.5, 0.5},     // mid 0, t above it
      {1.5, 1.0, 0.2, 0.2, 0.2, 1.0},     // mid 1, t above: blue end
  };
  for (const Case& c : cases) {
    double r, g, b;
    get_rgb_gradient(c.t, c.mid, c.floor, &r, &g, &b);
    EXPECT_DOUBLE_EQ(r, c.r) << c.t << " " << c.mid << " " << c.floor;
    EXPECT_DOUBLE_EQ(g, c.g) << c.t << " " << c.mid << " " << c.floor;
    EXPECT_DOUBLE_EQ(b, c.b) << c.t << " " << c.mid << " " << c.floor;
  }
}
