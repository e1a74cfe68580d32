// Residue borders and residue labels of the roadmap.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "page_fixture.h"
#include "testsupport.h"
#include "vorna.h"

namespace {

// A roadmap near the disc centre (theta 90, phi 90), one character per cell:
// '.' empty, a letter a residue of chain A numbered 12 + (letter - 'A').
struct Roadmap {
  plot_params p = default_params();
  std::vector<grid_point> grid;
  std::vector<atom_record> atoms;
  ps_params ps{4.25, 6.2, 0.0, 0.0, 30.0, -1.0, 1.0, -1.0, 1.0};

  Roadmap(const std::vector<std::string>& rows, double delta = 1.0,
          const char* res_name = "LYS") {
    // One row per phi and one column per theta, and the grid is filled row by row, so cell (i, j)
    // sits at index i * n_theta + j.
    p.n_phi = static_cast<int>(rows.size());
    p.n_theta = static_cast<int>(rows[0].size());
    p.delta_angle = delta;
    p.pdb_on = 1;
    // Integer division puts column n_theta / 2 at theta 90: three columns with delta 1 give 89, 90
    // and 91, and two give 89 and 90.
    const double beg = 90.0 - delta * (p.n_theta / 2);
    for (int i = 0; i < p.n_phi; ++i)
      for (int j = 0; j < p.n_theta; ++j) {
        grid_point g{};
        g.theta = beg + j * delta;
        g.phi = 90.0 - delta * (p.n_phi / 2) + i * delta;
        // An atom index of -1 marks an empty cell.
        g.atom_index = -1;
        const char c = rows[static_cast<size_t>(i)][static_cast<size_t>(j)];
        if (c != '.') {
          atom_record a{};
          std::strcpy(a.res_name, res_name);
          std::strcpy(a.chain_id, "A");
          std::strcpy(a.atom_name, " CA ");
          // Each lettered cell gets its own atom record, so 'B' is residue 13, and every cell of
          // one patch has a different atom index.
          a.res_seq = 12 + (c - 'A');
          g.atom_index = static_cast<int>(atoms.size());
          atoms.push_back(a);
        }
        grid.push_back(g);
      }
  }

  // Writes the roadmap alone (section text), or a whole page when page is
  // set, and returns the section text.
  std::string draw(const std::string& page = "") {
    // The roadmap section is captured once and reused, so the page gets exactly the returned text.
    const std::string text = pagefix::capture([&](FILE* f) {
      ps_roadmap(f, grid.data(), atoms.data(), nullptr, ps, p);
    });
    // A page adds the header and showpage around the section, so the file can be checked by
    // rendering.
    if (!page.empty()) {
      symbol_table used{};
      vt::write_file(page, pagefix::capture([&](FILE* f) {
                       ps_header(f, used, p);
                       std::fputs(text.c_str(), f);
                       std::fputs(" showpage\n", f);
                     }));
    }
    return text;
  }

  std::string point(double theta, double phi, const char* op) const {
    return pagefix::page_point(p, ps, theta, phi, op);
  }
};

// A 5 x 5 patch of residue 12 in rows 2 to 6 and a single cell of residue 13 in row 8, column 2.
const std::vector<std::string> kBlock = {
    ".........", ".........", "..AAAAA..", "..AAAAA..", "..AAAAA..",
    "..AAAAA..", "..AAAAA..", ".........", "..B......"};

// Without an explicit width the line width follows the step: 0.5 gives 0.3, 0.75 gives 0.5, and
// 1.0 gives 0.7. A lone residue in a 3 x 3 grid is drawn with four strokes, one per side.
TEST(RoadmapBorders, AutomaticAndExplicitWidths) {
  struct Case {
    double delta, width;
    const char* expect;
  } cases[] = {{0.5, UNSET_MIN, " 0.300000 setlinewidth\n"},
               {0.75, UNSET_MIN, " 0.500000 setlinewidth\n"},
               {1.0, UNSET_MIN, " 0.700000 setlinewidth\n"},
               {1.0, 1.25, " 1.250000 setlinewidth\n"}};
  for (const Case& c : cases) {
    Roadmap r({"...", ".A.", "..."}, c.delta);
    r.p.border_width = c.width;
    const std::string page = vt::scratch_dir("roadmap") + "/width.ps";
    const std::string out = r.draw(page);
    EXPECT_NE(out.find(c.expect), std::string::npos) << c.delta;
    EXPECT_EQ(vt::count_of(out, " stroke\n"), 4u) << c.delta;
    EXPECT_TRUE(vt::ps_renders(page));
  }
}

// A zero width drops every border stroke but keeps the heading, and labelling still follows it.
TEST(RoadmapBorders, ZeroWidthWritesOnlyTheHeading) {
  Roadmap r(kBlock);
  r.p.border_width = 0.0;
  EXPECT_EQ(r.draw(), "%% Start drawing the border of each residue\n");
  r.p.label_on = 1;
  const std::string out = r.draw();
  EXPECT_EQ(out.rfind("%% Start drawing the border of each residue\n"
                      "%% Start labeling the residue\n",
                      0),
            0u);
}

TEST(RoadmapBorders, SegmentsStopAtTheGridEdges) {
  // 2 x 2 grid, theta 89..90, phi 89..90, half step 0.5.
  {
    // Cell (0, 0) is at theta 89 and phi 89. Only its two inner sides are stroked, each half a
    // step from the cell, at 89.5.
    Roadmap r({"A.", ".."});
    const std::string out = r.draw();
    EXPECT_EQ(vt::count_of(out, " stroke\n"), 2u);
    // Next-phi border of cell (0,0) starts at its own theta (column 0).
    EXPECT_NE(out.find(r.point(89.0, 89.5, "moveto") +
                       r.point(89.5, 89.5, "lineto")),
              std::string::npos);
    // Next-theta border starts at its own phi (row 0).
    EXPECT_NE(out.find(r.point(89.5, 89.0, "moveto") +
                       r.point(89.5, 89.5, "lineto")),
              std::string::npos);
  }
  {
    // Cell (1, 1) is at theta 90 and phi 90, so both strokes run from 89.5 to the cell's own
    // coordinates.
    Roadmap r({"..", ".A"});
    const std::string out = r.draw();
    EXPECT_EQ(vt::count_of(out, " stroke\n"), 2u);
    // Both end at the last column's theta and the last row's phi.
    EXPECT_NE(out.find(r.point(89.5, 89.5, "moveto") +
                       r.point(90.0, 89.5, "lineto")),
              std::string::npos);
    EXPECT_NE(out.find(r.point(89.5, 89.5, "moveto") +
                       r.point(89.5, 90.0, "lineto")),
              std::string::npos);
  }
  {
    // One phi row: every border is of zero length.
    Roadmap r({"A.A"});
    // With one row, phi is 90 for every cell. The borders at theta 89.5 and 90.5 start and end at
    // the same point.
    const std::string out = r.draw();
    EXPECT_EQ(vt::count_of(out, " stroke\n"), 2u);
    EXPECT_NE(out.find(r.point(89.5, 90.0, "moveto") +
                       r.point(89.5, 90.0, "lineto")),
              std::string::npos);
  }
}

// Neighbouring cells of the same residue share no border until their symm values differ.
TEST(RoadmapBorders, SymmetryCopiesAreSeparated) {
  Roadmap r({"AA"});
  EXPECT_EQ(vt::count_of(r.draw(), " stroke\n"), 0u);
  r.grid[1].symm = 3;
  EXPECT_EQ(vt::count_of(r.draw(), " stroke\n"), 1u);
}

TEST(RoadmapLabels, NameNumberOffsetsAndYellowOverride) {
  // Both colour methods must place the label in the same place; only the yellow override differs
  // between them.
  for (int method : {1, 2}) {
    Roadmap r(kBlock);
    r.p.label_on = 1;
    r.p.color_method = method;
    // Where the label goes, from a copy of the grid (placement empties it).
    std::vector<grid_point> copy = r.grid;
    plot_params q = r.p;
    // Size 5 is what a step of 1 picks automatically (see AutomaticSize), so the copy matches the
    // drawn labels.
    q.label_size = 5;
    double x = 0, y = 0;
    ASSERT_EQ(found_label_position(copy.data(), r.atoms.data(), 1, 2, 2, &x, q,
                                   r.ps, &y),
              1);
    const std::string page =
        vt::scratch_dir("roadmap") + "/labels" + std::to_string(method) + ".ps";
    const std::string out = r.draw(page);
    EXPECT_TRUE(vt::ps_renders(page));
    EXPECT_NE(out.find(" 5 TRfont\n"), std::string::npos);
    char name_at[64], number_at[64];
    // The name is drawn above the found point and the number below it, both shifted left by the
    // same amount.
    std::snprintf(name_at, sizeof name_at, " %8.4f inch %8.4f inch moveto\n",
                  x - 0.05625, y + 0.01875);
    std::snprintf(number_at, sizeof number_at,
                  " %8.4f inch %8.4f inch moveto\n", x - 0.05625, y - 0.04375);
    // The residue name keeps its first letter and lower-cases the rest ("LYS" becomes "Lys"). The
    // number is padded to three places.
    EXPECT_NE(out.find(std::string(name_at) + " (Lys) show\n" + number_at +
                       " ( 12) show\n"),
              std::string::npos)
        << out;
    const std::string yellow =
        " gsave   1.0000   1.0000   0.0000 setrgbcolor\n";
    // The yellow colour is set only when the colour method is 1.
    EXPECT_EQ(vt::count_of(out, yellow), method == 1 ? 1u : 0u);
    EXPECT_EQ(vt::count_of(out, " show\n"), 2u);  // patch B is too small
    // Only the first cell of each patch keeps its atom afterwards.
    int holders = 0;
    for (const auto& g : r.grid) holders += g.atom_index >= 0;
    EXPECT_EQ(holders, 2);
  }
}

TEST(RoadmapLabels, AutomaticSize) {
  struct Case {
    double delta;
    int size;
  } cases[] = {{0.5, 3}, {0.75, 4}, {1.0, 5}, {1.99, 5}, {2.0, 6}};
  for (const Case& c : cases) {
    Roadmap r({"A"}, c.delta);
    r.p.label_on = 1;
    EXPECT_NE(r.draw().find(" " + std::to_string(c.size) + " TRfont\n"),
              std::string::npos)
        << c.delta;
  }
}

TEST(RoadmapLabels, ResidueNamesAreEscaped) {
  Roadmap r(kBlock, 1.0, ")S(");
  r.p.label_on = 1;
  const std::string page = vt::scratch_dir("roadmap") + "/escaped.ps";
  const std::string out = r.draw(page);
  // The case change applies to ")S(" as well, and both parentheses are then escaped.
  EXPECT_NE(out.find(" (\\)s\\() show\n"), std::string::npos) << out;
  EXPECT_TRUE(vt::ps_renders(page));
}

// A label colour of 17 ends the whole run with exit code 51, so the draw happens inside
// EXPECT_EXIT.
TEST(RoadmapLabels, LabelColourOutsideTheTableEndsTheRun) {
  Roadmap r(kBlock);
  r.p.label_on = 1;
  r.p.label_color = 17;
  EXPECT_EXIT(r.draw(), ::testing::ExitedWithCode(51), "");
}

}  // namespace
