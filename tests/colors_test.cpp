// Colour table, gradient and line types.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "page_fixture.h"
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
      " 0.1 setlinewidth [1] 0 setdash 0 setlinecap\n",
      " 0.3 setlinewidth [1] 0 setdash 0 setlinecap\n",
      " 0.5 setlinewidth [1] 0 setdash 0 setlinecap\n",
      " 0.8 setlinewidth [1] 0 setdash 0 setlinecap\n",
      " 1.0 setlinewidth [1] 0 setdash 0 setlinecap\n",
      " 0.1 setlinewidth [1 2] 0 setdash 0 setlinecap\n",
      " 0.3 setlinewidth [1 2] 0 setdash 0 setlinecap\n",
      " 0.5 setlinewidth [1 2] 0 setdash 0 setlinecap\n",
      " 0.8 setlinewidth [1 2] 0 setdash 0 setlinecap\n",
      " 1.0 setlinewidth [1 2] 0 setdash 0 setlinecap\n",
  };
  for (int t = 1; t <= 16; ++t) {
    char buf[48];  // the longest text with its NUL
    std::memset(buf, 'x', sizeof buf);
    get_linetype(t, buf);
    EXPECT_STREQ(buf, want[t - 1]) << "type " << t;
  }
}

TEST(LineTypes, OutsideOneToSixteenEndsWith45) {
  for (int t : {0, 17, -1}) {
    const std::string msg = "line type " + std::to_string(t) +
                            " is not supported!!!\nAborting!!!\nerror code 45";
    char buf[48];
    EXPECT_EXIT((to_stderr(), get_linetype(t, buf)),
                ::testing::ExitedWithCode(45), msg.c_str());
  }
}

namespace {

// A grey page as Ghostscript rendered it: one byte per pixel, rows from the
// top.
struct Gray {
  int width = 0, height = 0;
  std::string pixels;
  unsigned char at(int x, int y) const {
    return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]);
  }
};

Gray render_gray(const std::string& dir, const std::string& page, int dpi) {
  const std::string pgm = dir + "/page.pgm";
  const vt::CommandResult r =
      vt::run(dir, {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                    "-r" + std::to_string(dpi), "-sOutputFile=" + pgm, page},
              true);
  EXPECT_EQ(r.status, 0) << r.out;
  Gray g;
  const std::string raw = vt::read_file(pgm);
  // The header: "P5", width, height and the largest value, each maybe
  // after a comment line, then one blank before the pixels.
  size_t at = 0;
  auto next_word = [&]() {
    for (;;) {
      while (at < raw.size() && std::isspace(static_cast<unsigned char>(raw[at]))) ++at;
      if (at < raw.size() && raw[at] == '#') {
        at = raw.find('\n', at);
        if (at == std::string::npos) at = raw.size();
        continue;
      }
      const size_t from = at;
      while (at < raw.size() && !std::isspace(static_cast<unsigned char>(raw[at]))) ++at;
      return raw.substr(from, at - from);
    }
  };
  const std::string magic = next_word();
  g.width = std::atoi(next_word().c_str());
  g.height = std::atoi(next_word().c_str());
  const std::string maxval = next_word();
  if (magic != "P5" || maxval != "255" || g.width <= 0 || g.height <= 0) {
    ADD_FAILURE() << "not a grey page: " << pgm;
    return Gray{};
  }
  g.pixels = raw.substr(at + 1);
  EXPECT_EQ(g.pixels.size(), static_cast<size_t>(g.width) * g.height);
  return g;
}

}  // namespace

// Each line type strokes one horizontal line 6 inches long; along it the
// share of inked columns shows the dash pattern as printed. Caps that
// project past the ends of the dashes would close the gaps of the wider
// types.
TEST(LineTypes, DashesPrintWithTheirGaps) {
  const int dpi = 200;
  // Type t at the height of 0.5 + 0.5 t inch.
  std::string body;
  for (int t = 1; t <= 16; ++t) {
    char text[64];
    get_linetype(t, text);
    char line[160];
    std::snprintf(line, sizeof line,
                  " gsave\n%s 0 0 0 setrgbcolor 1 inch %.1f inch moveto 7 inch %.1f inch"
                  " lineto stroke\n grestore\n",
                  text, 0.5 + 0.5 * t, 0.5 + 0.5 * t);
    body += line;
  }
  const std::string dir = vt::scratch_dir("linetypes_rendered");
  const std::string page = dir + "/types.ps";
  vt::write_file(page, pagefix::prolog() + body + " showpage\n");
  ASSERT_TRUE(vt::ps_renders(page));
  const Gray g = render_gray(dir, page, dpi);
  ASSERT_GT(g.width, 0);
  for (int t = 1; t <= 16; ++t) {
    const int row = g.height - static_cast<int>((0.5 + 0.5 * t) * dpi + 0.5);
    // Columns well inside both ends; a column is inked when any pixel near
    // the line's centre row is.
    int inked = 0, columns = 0, gaps = 0;
    bool was_inked = true;
    for (int x = 2 * dpi; x < 6 * dpi; ++x, ++columns) {
      bool ink = false;
      for (int y = row - 4; y <= row + 4; ++y) ink = ink || g.at(x, y) < 128;
      inked += ink;
      gaps += was_inked && !ink;
      was_inked = ink;
    }
    const double share = static_cast<double>(inked) / columns;
    SCOPED_TRACE(testing::Message() << "type " << t << " inked " << share << " gaps " << gaps);
    if (t <= 6) {
      EXPECT_EQ(gaps, 0);
      EXPECT_EQ(share, 1.0);
      continue;
    }
    // Dashes 1 point long, 1 or 2 points apart, at every width. Ghostscript
    // inks every pixel a dash touches, about one pixel more per dash.
    const double point = dpi / 72.0, off = t <= 11 ? 1.0 : 2.0;
    const double periods = 4 * 72 / (1 + off);
    EXPECT_NEAR(gaps, periods, 2);
    EXPECT_NEAR(share, (point + 1) / ((1 + off) * point), 0.05);
  }
}

// A solid type keeps the dash of an earlier type of its group, and with it
// the butt caps; the group's end brings back the prolog's caps and no dash.
TEST(LineTypes, CapStaysWithTheDashInGhostscript) {
  char dashed[64], solid[64];
  get_linetype(16, dashed);
  get_linetype(6, solid);
  const std::string dir = vt::scratch_dir("linetypes_state");
  const std::string page = dir + "/state.ps";
  vt::write_file(page, pagefix::prolog() + " gsave\n" + dashed + solid +
                           " currentlinecap == currentdash pop ==\n grestore\n"
                           " currentlinecap == currentdash pop ==\n showpage\n");
  const vt::CommandResult r = vt::run(
      dir, {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", page},
      true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\n[1 2]\n2\n[]\n");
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
