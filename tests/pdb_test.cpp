// PDB model and residue-colour files.
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "testsupport.h"
#include "vorna.h"

namespace {

// Builds one fixed-column PDB record: record name in columns 1-6, serial in 7-11, atom name in
// 13-16, residue in 18-20, chain in 22, sequence number in 23-26, then x, y and z in three 8-wide
// fields from column 31, then occupancy and B-factor in 6-wide fields ending at column 66.
// Coordinates keep three decimals, and occupancy and B two, so a B of 8π² ≈ 78.9568 is read back
// as 78.96.
std::string atom_line(int serial, const char* name, const char* res,
                      char chain, int seq, double x, double y, double z,
                      double occ = 1.0, double b = 0.0,
                      const char* record = "ATOM  ") {
  // 128 bytes hold the 80-odd characters of a record whose numbers fit their fields.
  char buf[128];
  snprintf(buf, sizeof buf,
           "%-6s%5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f           C\n",
           record, serial, name, res, chain, seq, x, y, z, occ, b);
  return buf;
}

// A line with texts placed at 1-based columns, blank in between.
std::string columns(std::initializer_list<std::pair<int, const char*>> fields) {
  // Each field is written over a line padded with spaces to reach it, so gaps stay blank and a
  // later field overwrites any earlier one it overlaps. For example, {1,"ATOM"},{13," N  "} grows
  // the line to 16 characters with columns 5-12 blank.
  std::string line;
  for (const auto& f : fields) {
    size_t at = static_cast<size_t>(f.first - 1);
    std::string text = f.second;
    // The line only ever grows; a field placed inside it keeps its length.
    if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
    line.replace(at, text.size(), text);
  }
  return line + "\n";
}

// A read-only stream over a text.
struct Text {
  // Writes the text to an anonymous temporary file and rewinds it, so a reader sees it from the
  // first byte as it would a file on disk. The destructor closes it, so the stream lives only as
  // long as the Text.
  explicit Text(const std::string& s) : f(tmpfile()) {
    fwrite(s.data(), 1, s.size(), f);
    rewind(f);
  }
  ~Text() { fclose(f); }
  FILE* f;
};

// Gathers what one read_pdb call gives back: the count, the record array, the limits it widened
// and the mmCIF answer.
struct Read {
  int n = 0;
  std::vector<atom_record> atoms;
  data_limits limits{};
  bool mmcif = false;
};

// Runs read_pdb over the text with the given parameters and an array of capacity records; the
// atom-maximum tests shrink capacity to match p.atom_max.
Read read(const std::string& text, plot_params p = default_params(),
          int capacity = 16) {
  Read r;
  // Each of the capacity slots starts as a default record, so entries past the returned count hold
  // defined values.
  r.atoms.assign(static_cast<size_t>(capacity), atom_record{});
  init_limits(&r.limits);
  Text t(text);
  r.mmcif = true;  // the reader must say no as well as yes
  r.n = read_pdb(t.f, r.atoms.data(), &r.limits, p, &r.mmcif);
  return r;
}

// A regular expression that matches text literally.
std::string literal(const std::string& text) {
  // Puts a backslash before each regular-expression metacharacter, so "number. \n" becomes
  // "number\. \n" and the death-test messages match only themselves.
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

using Pdb = reportfix::Quiet;
using PdbDeathTest = reportfix::Quiet;

// Nine atoms of different elements share one residue and one position, so every field read back
// has a single expected value and the limits collapse to that point.
TEST_F(Pdb, ReadsColumnsAndRadii) {
  const double b_unit = 8 * acos(-1.0) * acos(-1.0);  // gives a term of 1.0
  // The expected radius is the element's van der Waals radius plus the B-factor term. Only CB
  // carries a B-factor, whose term of 1.0 turns carbon's 1.7 into 2.7.
  struct Case {
    const char* name;
    double b;
    double radius;
  } cases[] = {
      {" CA ", 0.0, 1.7},  {"C1' ", 0.0, 1.7},   {" N  ", 0.0, 1.55},
      {" O  ", 0.0, 1.4},  {" P  ", 0.0, 1.9},   {" SD ", 0.0, 1.85},
      {"SG  ", 0.0, 1.85}, {" H  ", 0.0, 1.2},   {" CB ", b_unit, 2.7},
  };
  std::string text;
  // Serials run from 100 to 108, so each record's serial also tells its position.
  for (size_t k = 0; k < std::size(cases); ++k)
    text += atom_line(static_cast<int>(100 + k), cases[k].name, "LYS", 'B',
                      42, 1.5, -2.25, 3.125, 0.5, cases[k].b);
  Read r = read(text);
  ASSERT_EQ(r.n, static_cast<int>(std::size(cases)));
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    const atom_record& a = r.atoms[k];
    EXPECT_EQ(a.serial, static_cast<int>(100 + k));
    EXPECT_STREQ(a.atom_name, cases[k].name);
    EXPECT_STREQ(a.res_name, "LYS");
    EXPECT_STREQ(a.chain_id, "B");
    EXPECT_EQ(a.res_seq, 42);
    EXPECT_EQ(a.x, 1.5);
    EXPECT_EQ(a.y, -2.25);
    EXPECT_EQ(a.z, 3.125);
    EXPECT_EQ(a.occupancy, 0.5);
    // The tolerance absorbs the B-factor printed to two decimals, which moves CB's radius slightly
    // off 2.7.
    EXPECT_NEAR(a.radius, cases[k].radius, 1e-4);
    // The reader leaves each accepted record with min_dist at UNSET_MAX.
    EXPECT_EQ(a.min_dist, UNSET_MAX);
  }
  EXPECT_EQ(r.limits.X_min, 1.5);
  EXPECT_EQ(r.limits.Z_max, 3.125);
  // The smallest radius is H's 1.2 and the largest is CB's 2.7; the latter needs the looser
  // tolerance because of the rounded B-factor.
  EXPECT_NEAR(r.limits.radius_min, 1.2, 1e-12);
  EXPECT_NEAR(r.limits.radius_max, 2.7, 1e-4);
  // R_max is the shared point's distance from the origin: sqrt(2.25 + 5.0625 + 9.765625) ≈ 4.1326.
  EXPECT_NEAR(r.limits.R_max, sqrt(1.5 * 1.5 + 2.25 * 2.25 + 3.125 * 3.125),
              1e-12);
  double theta, phi;
  // With every atom on one point, the minimum and maximum angles both equal that point's angles,
  // so checking theta_min and phi_max covers both ends.
  cart2polar(1, 1.5, -2.25, 3.125, &theta, &phi);
  EXPECT_EQ(r.limits.theta_min, theta);
  EXPECT_EQ(r.limits.phi_max, phi);
}

TEST_F(Pdb, RadiusNeverBelowVanDerWaalsAndNeverNaN) {
  // In the last case, a B of 8π² adds 1.0 and a move of -0.5 takes half of it back: 1.7 + 1.0 -
  // 0.5 = 2.2. A negative move thus applies as long as the radius stays at or above the van der
  // Waals value.
  struct Case {
    double b, move, radius;
  } cases[] = {
      {-20.0, 0.0, 1.7},   // negative B: no thermal term
      {-20.0, 0.3, 2.0},   // the extra move still applies
      {0.0, -5.0, 1.7},    // a large negative move keeps the vdW radius
      {8 * acos(-1.0) * acos(-1.0), -0.5, 2.2},
  };
  for (const Case& c : cases) {
    plot_params p = default_params();
    // add_atom_move is the only parameter changed, so the default filters accept the atom at x =
    // 10.
    p.add_atom_move = c.move;
    Read r = read(atom_line(1, " C  ", "GLY", 'A', 1, 10, 0, 0, 1.0, c.b), p);
    ASSERT_EQ(r.n, 1);
    EXPECT_NEAR(r.atoms[0].radius, c.radius, 1e-4) << c.b << " " << c.move;
    atom_record probe = r.atoms[0];
    probe.b_factor = c.b;  // the printed value is rounded; use the exact one
    EXPECT_NEAR(get_atom_radius(c.move, &probe, 0), c.radius, 1e-4);
  }
}

// Each bound is set alone on a default parameter set, and an atom exactly on it must be kept. r is
// the distance from the origin, so (3, 4, 0) sits on a radius of 5 and (3, 3.999, 0) falls just
// inside it.
TEST_F(Pdb, FiltersIncludeTheirBounds) {
  struct Case {
    const char* what;
    // A pointer to member names which bound of plot_params the case sets.
    double plot_params::*field;
    double bound;
    double x, y, z;
    bool accepted;
  } cases[] = {
      {"x on x_max", &plot_params::x_max, 1.0, 1.0, 0, 0, true},
      {"x past x_max", &plot_params::x_max, 1.0, 1.001, 0, 0, false},
      {"x on x_min", &plot_params::x_min, 1.0, 1.0, 0, 0, true},
      {"y below y_min", &plot_params::y_min, 0.5, 0, 0.499, 0, false},
      {"z on z_max", &plot_params::z_max, -2.0, 0, 0, -2.0, true},
      {"z past z_max", &plot_params::z_max, -2.0, 0, 0, -1.999, false},
      {"r on r_min", &plot_params::r_min, 5.0, 3.0, 4.0, 0, true},
      {"r below r_min", &plot_params::r_min, 5.0, 3.0, 3.999, 0, false},
      {"r on r_max", &plot_params::r_max, 5.0, 0, 3.0, 4.0, true},
      {"r past r_max", &plot_params::r_max, 5.0, 0, 3.0, 4.001, false},
  };
  for (const Case& c : cases) {
    plot_params p = default_params();
    p.*c.field = c.bound;
    // Offsets such as 1.001 and 3.999 survive three-decimal printing, so each rejected atom stays
    // on the far side of its bound.
    Read r = read(atom_line(1, " C  ", "GLY", 'A', 1, c.x, c.y, c.z), p);
    EXPECT_EQ(r.n, c.accepted ? 1 : 0) << c.what;
  }
}

// Of the six lines only the last ATOM record is kept. HEADER, ANISOU and END are not atoms, the
// HETATM water is skipped, and the ATOM at x = 50 fails x_max = 10.
TEST_F(Pdb, RejectedAndForeignLinesLeaveNoTrace) {
  plot_params p = default_params();
  p.x_max = 10.0;
  std::string text = "HEADER    VIRUS\n" +
                     atom_line(1, " N  ", "ALA", 'A', 1, 50, 0, 0) +
                     atom_line(2, " O  ", "HOH", 'W', 9, 1, 1, 1, 1, 0,
                               "HETATM") +
                     "ANISOU    3  CB  SER A   3\n" +
                     atom_line(4, " CB ", "SER", 'B', 3, 5, 6, 7) + "END\n";
  Read r = read(text, p);
  ASSERT_EQ(r.n, 1);
  EXPECT_EQ(r.atoms[0].serial, 4);
  EXPECT_STREQ(r.atoms[0].atom_name, " CB ");
  EXPECT_STREQ(r.atoms[0].res_name, "SER");
  EXPECT_STREQ(r.atoms[0].chain_id, "B");
  EXPECT_EQ(r.limits.X_max, 5.0);  // the rejected atom widened nothing
}

// The third record takes from the line before every number its own line lacks or spoils: the blank
// serial and sequence number, nan in x, the blank y, -inf in z and the missing B-factor. Its
// occupancy of 0.25 and all its names are its own.
TEST_F(Pdb, ShortAndUnreadableFieldsKeepThePreviousValue) {
  std::string text =
      // The first record starts from a defined state: the missing z and
      // B-factor are zero.
      "ATOM      1  CA  GLY A   7      11.000  12.000\n" +
      atom_line(2, " CB ", "ALA", 'A', 8, 1, 2, 3, 0.5, 20.0) +
      // Numbers that are blank, not numbers or not finite keep the values of
      // the line before; the names are this line's own.
      columns({{1, "ATOM"}, {13, " N  "}, {18, "SER"}, {22, "C"},
               {33, "nan"}, {50, "-inf"}, {57, "0.25"}}) +
      // Cut inside the atom name.
      "ATOM      9  C\n";
  Read r = read(text);
  // All four lines are accepted, including the one cut after two coordinates and the one cut
  // inside the atom name.
  ASSERT_EQ(r.n, 4);
  EXPECT_EQ(r.atoms[0].z, 0.0);
  EXPECT_EQ(r.atoms[0].b_factor, 0.0);
  // With no B-factor, the CA radius is carbon's bare 1.7.
  EXPECT_NEAR(r.atoms[0].radius, 1.7, 1e-12);

  const atom_record& third = r.atoms[2];
  EXPECT_EQ(third.serial, 2);
  EXPECT_STREQ(third.atom_name, " N  ");
  EXPECT_STREQ(third.res_name, "SER");
  EXPECT_STREQ(third.chain_id, "C");
  EXPECT_EQ(third.res_seq, 8);
  EXPECT_EQ(third.x, 1.0);
  EXPECT_EQ(third.y, 2.0);
  EXPECT_EQ(third.z, 3.0);
  EXPECT_EQ(third.occupancy, 0.25);
  EXPECT_EQ(third.b_factor, 20.0);

  // The cut line keeps what it has, serial 9 and a name shortened to " C", gets an empty residue
  // name, and takes its sequence number and occupancy from the line before.
  const atom_record& fourth = r.atoms[3];
  EXPECT_EQ(fourth.serial, 9);
  EXPECT_STREQ(fourth.atom_name, " C");
  EXPECT_STREQ(fourth.res_name, "");
  EXPECT_EQ(fourth.res_seq, 8);
  EXPECT_EQ(fourth.occupancy, 0.25);
  // Values carried over from earlier lines still give every record a finite radius.
  for (int k = 0; k < r.n; ++k) EXPECT_TRUE(std::isfinite(r.atoms[k].radius));
}

// Three atoms at x = 1, 2 and 3 exactly fill atom_max = 3; x = 3 lies on the bound and is kept.
// The fourth, at x = 4, lies past x_max = 3 and is rejected before any capacity check.
TEST_F(Pdb, ExactlyAtomMaxAtomsRead) {
  plot_params p = default_params();
  p.atom_max = 3;
  std::string text;
  for (int k = 0; k < 3; ++k) text += atom_line(k, " C  ", "GLY", 'A', k, k + 1, 0, 0);
  // A rejected fourth line does not count against the capacity.
  p.x_max = 3.0;
  text += atom_line(9, " C  ", "GLY", 'A', 9, 4, 0, 0);
  Read r = read(text, p, 3);
  EXPECT_EQ(r.n, 3);
}

// A third accepted atom with atom_max = 2 ends the process. An exit status keeps only its low
// eight bits, so 999 arrives as 999 & 255 = 231.
TEST_F(PdbDeathTest, OneAtomPastAtomMaxEndsWith999) {
  plot_params p = default_params();
  p.atom_max = 2;
  std::string text;
  for (int k = 0; k < 3; ++k) text += atom_line(k, " C  ", "GLY", 'A', k, k + 1, 0, 0);
  // The death test matches the message on standard error, so the child sends standard output
  // there.
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the messages go to standard output
        read(text, p, 2);
      },
      ::testing::ExitedWithCode(999 & 255),
      literal("Exceed the maximum atom number of 2, Aborting!!!!\nYou can use "
              "-a to increase the maximum atom number. \nerror code 999\n"));
}

// The first atom is accepted, so the message names index 1, the second line.
TEST_F(PdbDeathTest, UnknownElementEndsWith15) {
  // Old-style hydrogen names, elements without a radius, lower case, blank.
  for (const char* name : {"1HB ", "ZN  ", " c  ", "    "}) {
    std::string text = atom_line(1, " C  ", "GLY", 'A', 1, 1, 0, 0) +
                       atom_line(2, name, "GLY", 'A', 1, 2, 0, 0);
    EXPECT_EXIT(
        {
          dup2(2, 1);
          read(text);
        },
        ::testing::ExitedWithCode(15),
        literal(std::string("Could not understand the 1th's atom name ") +
                name + "\nAborting!!!\nerror code 15\n"))
        << name;
  }
}

// LY gets the default colour 8 even though it begins LYS, and HSD shares HIS's colour 0 but has no
// single letter. Names are therefore matched whole, not by prefix.
TEST_F(Pdb, ResidueClasses) {
  struct Case {
    const char* res;
    int color;
    char letter;
  } cases[] = {
      {"LYS", 0, 'K'}, {"ARG", 0, 'R'}, {"HIS", 0, 'H'}, {"HSD", 0, 'X'},
      {"SER", 4, 'S'}, {"THR", 4, 'T'}, {"ASN", 4, 'N'}, {"GLN", 4, 'Q'},
      {"ALA", 7, 'A'}, {"VAL", 7, 'V'}, {"ILE", 7, 'I'}, {"LEU", 7, 'L'},
      {"MET", 7, 'M'}, {"PHE", 7, 'F'}, {"TYR", 7, 'Y'}, {"TRP", 7, 'W'},
      {"GLY", 7, 'G'}, {"PRO", 7, 'P'}, {"CYS", 7, 'C'}, {"ASP", 1, 'D'},
      {"GLU", 1, 'E'}, {"CA", 0, 'X'},  {"CAL", 0, 'X'}, {"HOH", 8, 'X'},
      {"  U", 8, 'X'}, {"", 8, 'X'},    {"LY", 8, 'X'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get_res_color(c.res), c.color) << c.res;
    EXPECT_EQ(get_single_letter(c.res), c.letter) << c.res;
  }
}

// read_color_resid keeps three of the four lines, the ATOM ones, and stores each line's x, y and
// z. match_color_resid hands these back as r, g and b from the first record with the atom's chain
// and sequence number, ignoring residue and atom names.
TEST_F(Pdb, ColourRecordsMatchByChainAndNumberFirstWins) {
  std::string text = atom_line(1, " CA ", "ALA", 'A', 5, 0.1, 0.2, 0.3) +
                     "HETATM    2  O   HOH A   5       9.000   9.000   9.000\n" +
                     atom_line(3, " CA ", "GLY", 'B', 5, 0.4, 0.5, 0.6) +
                     atom_line(4, " N  ", "SER", 'A', 5, 0.7, 0.8, 0.9);
  std::vector<atom_record> recs(8);
  Text t(text);
  int n = read_color_resid(t.f, recs.data(), 8);
  ASSERT_EQ(n, 3);
  // The HETATM line is skipped, so the second record is the chain B atom.
  EXPECT_EQ(recs[1].x, 0.4);

  // The zero-initialised atoms carry only the chain and number that the matcher compares.
  atom_record atoms[3]{};
  std::snprintf(atoms[0].chain_id, 2, "A");
  atoms[0].res_seq = 5;
  std::snprintf(atoms[1].chain_id, 2, "B");
  atoms[1].res_seq = 5;
  std::snprintf(atoms[2].chain_id, 2, "A");
  atoms[2].res_seq = 6;
  double r = -1, g = -1, b = -1;
  EXPECT_EQ(match_color_resid(atoms, 0, recs.data(), n, &r, &g, &b), 1);
  EXPECT_EQ(r, 0.1);  // the first of the two records of A 5
  EXPECT_EQ(b, 0.3);
  EXPECT_EQ(match_color_resid(atoms, 1, recs.data(), n, &r, &g, &b), 1);
  EXPECT_EQ(g, 0.5);
  // On no match, the matcher returns 0 and leaves the outputs as they were.
  r = g = b = -1;
  EXPECT_EQ(match_color_resid(atoms, 2, recs.data(), n, &r, &g, &b), 0);
  EXPECT_EQ(r, -1);
}

// Two colour lines into one slot end the process with 999, seen as 231; only the start of the
// message is matched.
TEST_F(PdbDeathTest, ColourFilePastCapacityEndsWith999) {
  std::string text = atom_line(1, " CA ", "ALA", 'A', 5, 1, 0, 0) +
                     atom_line(2, " CA ", "ALA", 'A', 6, 0, 1, 0);
  std::vector<atom_record> recs(1);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        Text t(text);
        read_color_resid(t.f, recs.data(), 1);
      },
      ::testing::ExitedWithCode(231),
      literal("Exceed the maximum atom number of 1, Aborting!!!!"));
}

// The UTF-8 byte-order mark.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// The head of an mmCIF file as the wwPDB distributes it: the data block,
// the atom_site loop and its rows, whose first atom sits at (44.623,
// 53.793, 48.390).
const char kWwpdbCif[] =
    "data_1ABC\n"
    "#\n"
    "_entry.id 1ABC\n"
    "#\n"
    "loop_\n"
    "_atom_site.group_PDB\n"
    "_atom_site.id\n"
    "_atom_site.type_symbol\n"
    "_atom_site.label_atom_id\n"
    "_atom_site.label_alt_id\n"
    "_atom_site.label_comp_id\n"
    "_atom_site.label_asym_id\n"
    "_atom_site.label_entity_id\n"
    "_atom_site.label_seq_id\n"
    "_atom_site.pdbx_PDB_ins_code\n"
    "_atom_site.Cartn_x\n"
    "_atom_site.Cartn_y\n"
    "_atom_site.Cartn_z\n"
    "_atom_site.occupancy\n"
    "_atom_site.B_iso_or_equiv\n"
    "_atom_site.auth_seq_id\n"
    "_atom_site.auth_asym_id\n"
    "_atom_site.pdbx_PDB_model_num\n"
    "ATOM   1    N N   . MET A 1 1 ? 44.623 53.793 48.390 1.00 65.17 1 A 1\n"
    "ATOM   2    C CA  . MET A 1 1 ? 45.817 54.590 48.653 1.00 63.29 1 A 1\n"
    "#\n";

// Everything after the atom_site loop's first item.
std::string after_first_item(const std::string& cif) {
  // Drops the data block line, loop_ and _atom_site.group_PDB, keeping the remaining items and the
  // rows.
  const size_t at = cif.find("_atom_site.id");
  return cif.substr(at);
}

// mmCIF is recognised by a data_ block line or by a loop_ with _atom_site items, indented or not,
// including after a byte-order mark or after PDB atoms. The same words inside a REMARK record do
// not count.
TEST_F(Pdb, MmcifIsRefusedAsItIsRead) {
  const std::string atom = atom_line(1, " CA ", "GLY", 'A', 1, 1.5, 2.5, 3.5);
  const struct Case {
    const char* what;
    std::string text;
    bool mmcif;
    int n;
  } cases[] = {
      {"wwPDB mmCIF", kWwpdbCif, true, 0},
      {"atom_site loop without its data block line",
       "loop_\n" + after_first_item(kWwpdbCif), true, 0},
      {"indented items", "loop_\n  _atom_site.id\n\t_atom_site.Cartn_x\n" + atom,
       true, 0},
      {"after a byte-order mark", kByteOrderMark + std::string(kWwpdbCif),
       true, 0},
      // The markers come after atoms that looked like PDB ones: still no
      // model, since the rest of the file is not in PDB columns.
      {"PDB atoms before a data block", atom + "data_1ABC\n" + atom, true, 0},
      // PDB files that merely mention the words.
      {"PDB with the words inside records",
       "REMARK   3 data_collection _atom_site.id\n" + atom, false, 1},
      {"PDB", "HEADER    VIRUS\n" + atom + "END\n", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = read(c.text);
    EXPECT_EQ(r.mmcif, c.mmcif);
    EXPECT_EQ(r.n, c.n);
    // A caller that does not ask why still finds no atoms.
    Text t(c.text);
    data_limits limits{};
    init_limits(&limits);
    std::vector<atom_record> atoms(4);
    EXPECT_EQ(read_pdb(t.f, atoms.data(), &limits, default_params()), c.n);
  }
}

// Field by field, since records are compared across two reads.
void expect_same(const atom_record& a, const atom_record& b) {
  // Compares the fields taken from the text and the radius derived from them; min_dist is not
  // compared.
  EXPECT_EQ(a.serial, b.serial);
  EXPECT_STREQ(a.atom_name, b.atom_name);
  EXPECT_STREQ(a.res_name, b.res_name);
  EXPECT_STREQ(a.chain_id, b.chain_id);
  EXPECT_EQ(a.res_seq, b.res_seq);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
  EXPECT_EQ(a.occupancy, b.occupancy);
  EXPECT_EQ(a.b_factor, b.b_factor);
  EXPECT_EQ(a.radius, b.radius);
}

// A leading byte-order mark must change nothing: both readers give the same records and limits
// with and without it, and it never makes the file mmCIF.
TEST_F(Pdb, ByteOrderMarkIsSkipped) {
  const std::string atoms = atom_line(7, " CA ", "LYS", 'B', 42, 0.25, 0.5, 0.75) +
                            atom_line(8, " N  ", "SER", 'C', 43, 1, 0, 0.5);
  const struct Case {
    const char* what;
    std::string text;
    int n;
  } cases[] = {
      {"an ATOM line first", atoms, 2},
      {"a HEADER line first", "HEADER    VIRUS\n" + atoms, 2},
      {"the mark alone before the atoms", "\n" + atoms, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string marked = kByteOrderMark + c.text;
    const Read plain = read(c.text);
    const Read bom = read(marked);
    ASSERT_EQ(plain.n, c.n);
    ASSERT_EQ(bom.n, c.n);
    EXPECT_FALSE(bom.mmcif);
    for (int k = 0; k < c.n; ++k) expect_same(bom.atoms[k], plain.atoms[k]);
    EXPECT_EQ(bom.limits.X_min, plain.limits.X_min);
    EXPECT_EQ(bom.limits.Z_max, plain.limits.Z_max);

    std::vector<atom_record> want(4), got(4);
    Text t_plain(c.text), t_bom(marked);
    ASSERT_EQ(read_color_resid(t_plain.f, want.data(), 4), c.n);
    ASSERT_EQ(read_color_resid(t_bom.f, got.data(), 4), c.n);
    for (int k = 0; k < c.n; ++k) expect_same(got[k], want[k]);
  }
  // A first line that only starts like the mark keeps its bytes: it is
  // neither an ATOM line nor lost, and the ATOM line after it still counts.
  const Read lookalike = read("\xEF\xBB" + atoms);
  // Only serial 8 is read, so the first line, which starts with two of the mark's bytes, is not
  // taken as an ATOM record.
  EXPECT_EQ(lookalike.n, 1);
  EXPECT_EQ(lookalike.atoms[0].serial, 8);
}

// A tiny structure written as mmCIF by a peer library, with and without
// its "ATOM" group column.
std::string write_peer_cif(const std::string& dir) {
  // Runs a Python script with gemmi in dir to write a two-atom ALA residue twice: as plain.cif
  // with default output, and as model.cif with all output groups and group_PDB on. A failing
  // script fails the test.
  const vt::CommandResult r = vt::run_python(dir, R"PY(
import gemmi
st = gemmi.Structure()
st.name = 'TINY'
model = gemmi.Model('1')
chain = gemmi.Chain('A')
res = gemmi.Residue()
res.name = 'ALA'
res.seqid = gemmi.SeqId('1')
res.het_flag = 'A'
for name, el, pos in [('N', 'N', (43.2, 53.1, 48.0)),
                      ('CA', 'C', (44.623, 53.793, 48.390))]:
    a = gemmi.Atom()
    a.name = name
    a.element = gemmi.Element(el)
    a.pos = gemmi.Position(*pos)
    a.occ = 1.0
    a.b_iso = 20.0
    res.add_atom(a)
chain.add_residue(res)
model.add_chain(chain)
st.add_model(model)
st.setup_entities()
st.make_mmcif_document().write_file('plain.cif')
groups = gemmi.MmcifOutputGroups(True)
groups.group_pdb = True
st.make_mmcif_document(groups).write_file('model.cif')
)PY");
  EXPECT_EQ(r.status, 0) << r.out;
  // Only model.cif's path is returned; callers read both files from dir.
  return dir + "/model.cif";
}

// Both files must contain _atom_site. items and be refused with no atoms.
TEST_F(Pdb, PeerMmcifIsRefused) {
  const std::string dir = vt::scratch_dir("pdb_cif");
  write_peer_cif(dir);
  for (const char* name : {"model.cif", "plain.cif"}) {
    SCOPED_TRACE(name);
    const std::string text = vt::read_file(dir + "/" + name);
    ASSERT_NE(text.find("_atom_site."), std::string::npos);
    const Read r = read(text);
    EXPECT_TRUE(r.mmcif);
    EXPECT_EQ(r.n, 0);
  }
}

// Each run must end its output with the mmCIF refusal, the open failure for the argument that
// named the file and that argument's error code. It must also leave no out.ps behind.
TEST(PdbRun, MmcifModelIsRefusedWithTheReadCode) {
  const std::string dir = vt::scratch_dir("pdb_cif_run");
  write_peer_cif(dir);
  vt::write_file(dir + "/ww.cif", kWwpdbCif);
  vt::write_file(dir + "/good.pdb",
                 atom_line(1, " CA ", "GLY", 'A', 1, 10, 20, 30));
  const struct Case {
    std::vector<std::string> args;
    std::string tail;
  } cases[] = {
      {{"-O", "-p", "ww.cif", "out.ps"},
       "PDB file ww.cif is an mmCIF file; give the model in PDB format\n"
       "Can not open the PDB file of ww.cif\nerror code 2\n"},
      {{"-O", "-p", "model.cif", "out.ps"},
       "PDB file model.cif is an mmCIF file; give the model in PDB format\n"
       "Can not open the PDB file of model.cif\nerror code 2\n"},
      {{"-O", "-p", "good.pdb", "-q", "ww.cif", "-c", "6", "out.ps"},
       "PDB file ww.cif is an mmCIF file; give the model in PDB format\n"
       "Can not open the against PDB file of ww.cif\nerror code 2\n"},
      {{"-O", "-p", "good.pdb", "-c", "ww.cif", "out.ps"},
       "PDB file ww.cif is an mmCIF file; give the model in PDB format\n"
       "Can not open the input file of ww.cif\nerror code 7\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const vt::CommandResult r = vt::run_vorna(dir, c.args);
    // The model's read code; the colour file's is 7.
    EXPECT_EQ(r.status, c.args[3] == "-c" ? 7 : 2) << r.out;
    // Guards the substr below against output shorter than the expected tail.
    ASSERT_GE(r.out.size(), c.tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << r.out;
    EXPECT_FALSE(vt::file_exists(dir + "/out.ps"));
  }
}

}  // namespace
