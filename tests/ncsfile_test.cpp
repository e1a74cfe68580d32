// The NCS matrix file: operators, switches, skew and map matrices, slots and
// counts, and every way a file can end the run.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "icosahedral.h"
#include "testsupport.h"
#include "vorna.h"

namespace {

using vt::ico::Mat;
using vt::ico::Vec;

// Drives read_matrices and search_str on matrix files written to a scratch directory, and checks
// how operator, skew and map blocks fill the transform_matrix slots and set skew_n, ncs_n and the
// map matrix indexes. read_text writes the text, prefills every slot with 42 so untouched elements
// stay visible, captures standard output and returns settings, slots and additional map settings
// together. expect_exit runs the same read in a death-test child and checks its exit code and
// message. The small builders block, op, map_block, kRows and kNoSkew compose file text for tables
// of cases. The cases cover switches, row parsing, capacity, failures and a leading byte order
// mark.
struct Read {
  plot_params params;
  std::vector<transform_matrix> m;
  std::vector<map_settings> add;
  std::string out;  // standard output of the reader
};

// Reads text as a matrix file; setup adjusts the settings first.
Read read_text(const std::string& text,
               const std::function<void(plot_params&)>& setup = nullptr,
               int add_maps = 0, bool capture = true) {
  Read r;
  r.params = default_params();
  r.params.plot_axis = 1;
  // params.add_map_settings points at these elements, so any map_matrix_index the reader stores
  // for an additional map shows up in r.add.
  r.add.assign(static_cast<size_t>(add_maps), default_params().map);
  r.params.add_map_n = add_maps;
  r.params.add_map_settings = add_maps > 0 ? r.add.data() : nullptr;
  // setup runs after the defaults and map pointers are in place, so it can override them (the
  // failure table sets matrix_max to 5 or 1). It also runs before the slots are sized, because the
  // slot count below is taken from matrix_max.
  if (setup) setup(r.params);
  // matrix_file keeps a raw pointer into this string, so the string must outlive the call; a
  // static one stays valid after read_text returns, and the reader names the file in its messages
  // (the failure table matches ".*ncs.def").
  static std::string path;
  path = vt::scratch_dir("ncs") + "/ncs.def";
  vt::write_file(path, text);
  r.params.matrix_file = const_cast<char*>(path.c_str());
  // Elements a file does not supply keep what the slot held.
  transform_matrix filled{};
  // 42 marks elements the file never supplied: a row "(4 5)" leaves the third element of that row
  // at 42, as RowsVectorsAndLongLines checks.
  for (double& v : filled.rotation) v = 42.0;
  for (double& v : filled.translation) v = 42.0;
  r.m.assign(static_cast<size_t>(r.params.matrix_max), filled);
  FILE* f = fopen(path.c_str(), "r");
  EXPECT_NE(f, nullptr);
  // expect_exit passes capture=false because its child sends stdout to stderr for the death-test
  // match; capturing here would swallow that message.
  if (capture) ::testing::internal::CaptureStdout();
  read_matrices(f, r.m.data(), &r.params);
  if (capture) r.out = ::testing::internal::GetCapturedStdout();
  fclose(f);
  return r;
}

// The same, in a child that must end with code and print message.
void expect_exit(const std::string& text, int code, const std::string& message,
                 const std::function<void(plot_params&)>& setup = nullptr,
                 int add_maps = 0) {
  // The child flushes stdout and then duplicates stderr onto stdout, so whatever the reader prints
  // on standard output before exiting reaches stderr, where EXPECT_EXIT matches the message as a
  // regular expression. Streaming the text shows the offending file when a case fails.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        read_text(text, setup, add_maps, false);
      },
      ::testing::ExitedWithCode(code), message)
      << text;
}

// Row-major matrices: a quarter turn about z, and a half turn about x.
const Mat kQuarterZ = {0, -1, 0, 1, 0, 0, 0, 0, 1};
const Mat kHalfX = {1, 0, 0, 0, -1, 0, 0, 0, -1};

// The first row follows the "=" directly, with no newline between the keyword and the rows.
std::string block(const std::string& key, const std::string& rows) {
  return "{===>} " + key + "=" + rows;
}

// The identity matrix as three parenthesised rows; the continuation rows are indented, and the
// last row ends with ";".
const char kRows[] =
    "( 1 0 0 )\n"
    "     ( 0 1 0 )\n"
    "     ( 0 0 1 );\n";

// Emits operator n's switch, an identity matrix block and, if vector is set, the vector (n 0 0).
// translation[0] therefore shows which operator filled a slot. For example, op(2, "true") yields
// "ncs_op_2=true;" and "ncs_vector_2=( 2 0 0 );".
std::string op(int n, const std::string& value, bool vector = true) {
  const std::string s = std::to_string(n);
  std::string t = "{===>} ncs_op_" + s + "=" + value + ";\n\n" +
                  block("ncs_matrix_" + s, kRows) + "\n";
  if (vector) t += "{===>} ncs_vector_" + s + "=( " + s + " 0 0 );\n\n";
  return t;
}

// The table shows that without any skew_use line no operators are read at all, so most texts start
// with this explicit switch.
const std::string kNoSkew = "{===>} skew_use=false;\n\n";

// name is "map" for the input map and "map0", "map1", ... for additional maps; the vector is
// always (7 8 9).
std::string map_block(const std::string& name, const std::string& use) {
  return "{===>} " + name + "_use=" + use + ";\n\n" +
         block(name + "_matrix", kRows) + "\n" + "{===>} " + name +
         "_vector=( 7 8 9 );\n\n";
}

}  // namespace

TEST(NcsFile, OperatorsSlotsAndAngles) {
  vt::ico::NcsDefOptions opt;
  opt.translations = {{1, 2, 3}, {4, 5, 6}};
  // Two operators with translations (1 2 3) and (4 5 6); neither skew nor map blocks are
  // requested.
  const Read r = read_text(vt::ico::ncs_def_text({kQuarterZ, kHalfX}, opt));
  EXPECT_EQ(r.params.skew_n, 0);
  EXPECT_EQ(r.params.ncs_n, 2);
  // -1 means no map matrix was read.
  EXPECT_EQ(r.params.map.map_matrix_index, -1);
  EXPECT_EQ(r.m[0].use, 1);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.m[0].rotation[i], kQuarterZ[i]);
  EXPECT_EQ(r.m[0].translation[2], 3.0);
  EXPECT_EQ(r.m[1].translation[0], 4.0);
  // The quarter turn about z yields 90 for all three polar angles; the half turn about x below
  // yields theta 0, phi 90 and kapa 180 exactly.
  EXPECT_NEAR(r.m[0].theta, 90, 1e-12);
  EXPECT_NEAR(r.m[0].phi, 90, 1e-12);
  EXPECT_NEAR(r.m[0].kapa, 90, 1e-12);
  EXPECT_EQ(r.m[1].theta, 0.0);
  EXPECT_EQ(r.m[1].phi, 90.0);
  EXPECT_EQ(r.m[1].kapa, 180.0);
  EXPECT_EQ(r.out, "");  // quiet below verbose 2
}

// Expected counts after reading one text. Only the first uses.size() slots and add_index.size()
// additional maps are compared.
struct FileCase {
  const char* name;
  std::string text;
  int add_maps;
  int skew_n, ncs_n, map_index;
  std::vector<int> uses;        // use of slots 0, 1, ...
  std::vector<int> add_index;   // map_matrix_index of additional maps
};

TEST(NcsFile, TableOfFiles) {
  const std::string skew_true = "{===>} skew_use=true;\n\n" +
                                block("skew_matrix", kRows) + "\n" +
                                "{===>} skew_vector=( 0 0 0 );\n\n";
  // As the cases show, a switched-off operator still takes a slot and counts in ncs_n with use 0,
  // and "T" counts as on. The skew matrix takes slot 0 and pushes operators up by one. A key or
  // value preceded by a blank is not recognised. Operator numbering stops at the first gap, so 4
  // is skipped after 1 and 2. For the map, "invert" gives use 2 and "false" gives no slot. Each
  // additional map takes the next slot, while an additional "invert" or a switch without "=" gives
  // -1.
  const std::vector<FileCase> cases = {
      {"switched off", kNoSkew + op(1, "true") + op(2, "false") + op(3, "T"),
       0, 0, 3, -1, {1, 0, 1}, {}},
      {"no skew_use line: no operators, still the map",
       op(1, "true") + map_block("map", "true"), 0, 0, 0, 0, {1}, {}},
      {"skew matrix in slot 0", skew_true + op(1, "true") + op(2, "true"), 0,
       1, 2, -1, {1, 1, 1}, {}},
      {"skew switch after a blank: no skew",
       " " + skew_true + op(1, "true"), 0, 0, 1, -1, {1}, {}},
      {"blank before =: no skew", "{===>} skew_use =true;\n" + op(1, "true"),
       0, 0, 1, -1, {1}, {}},
      {"skew value of any length",
       "{===>} skew_use=   TRUEISH_" + std::string(600, 'x') + "\n" +
           block("skew_matrix", kRows) + "\n{===>} skew_vector=(0 0 0);\n" +
           op(1, "true"),
       0, 1, 1, -1, {1, 1}, {}},
      {"operators 1, 2 and 4: two read",
       kNoSkew + op(1, "true") + op(2, "true") + op(4, "true"), 0, 0, 2, -1,
       {1, 1}, {}},
      {"map false", kNoSkew + op(1, "true") + map_block("map", "false"), 0, 0,
       1, -1, {1}, {}},
      {"map false after a blank reads as no value: forwards",
       kNoSkew + op(1, "true") + " " + map_block("map", "false"), 0, 0, 1, 1,
       {1, 1}, {}},
      {"map invert", kNoSkew + op(1, "true") + map_block("map", "invert"), 0,
       0, 1, 1, {1, 2}, {}},
      {"map without value", kNoSkew + map_block("map", ""), 0, 0, 0, 0, {1},
       {}},
      {"additional maps after the map",
       kNoSkew + op(1, "true") + map_block("map", "i") +
           map_block("map0", "true") + map_block("map1", "True"),
       2, 0, 1, 1, {1, 2, 1, 1}, {2, 3}},
      {"additional maps without a map matrix",
       kNoSkew + op(1, "true") + map_block("map1", "true"), 2, 0, 1, -1,
       {1, 1}, {-1, 1}},
      {"additional map invert is no matrix",
       kNoSkew + map_block("map0", "invert") + map_block("map1", "t"), 2, 0, 0,
       -1, {1}, {-1, 0}},
      {"additional map switch without =",
       kNoSkew + "{===>} map0_use true\n" + map_block("map1", "true"), 2, 0, 0,
       -1, {1}, {-1, 0}},
  };
  // Each text is read with c.add_maps additional map settings attached, so the additional map
  // switches have somewhere to record their indexes.
  for (const auto& c : cases) {
    const Read r = read_text(c.text, nullptr, c.add_maps);
    EXPECT_EQ(r.params.skew_n, c.skew_n) << c.name;
    EXPECT_EQ(r.params.ncs_n, c.ncs_n) << c.name;
    EXPECT_EQ(r.params.map.map_matrix_index, c.map_index) << c.name;
    for (size_t i = 0; i < c.uses.size(); ++i)
      EXPECT_EQ(r.m[i].use, c.uses[i]) << c.name << " slot " << i;
    for (size_t k = 0; k < c.add_index.size(); ++k)
      EXPECT_EQ(r.add[k].map_matrix_index, c.add_index[k])
          << c.name << " map " << k;
  }
}

TEST(NcsFile, RowsVectorsAndLongLines) {
  // The padding brings the first physical line up to 255 characters just before "(0 1 0)", so that
  // row falls past the limit and is read as the start of the next line.
  const std::string pad(255 - std::strlen("{===>} ncs_matrix_2=(1 0 0)"), ' ');
  const std::string text =
      kNoSkew +
      // A comment holding the key of operator 1 is its keyword line; the
      // value is the first word after its last "=".
      "{* {===>} ncs_op_1=maybe = true *}\n" +
      "{===>} ncs_matrix_1=(0.5 -0.25e1 3) trailing ) text\n" +
      "   (4 5)\n" + "(7\t8   9);\n" +
      "{===>} ncs_vector_1=  (-1.5 2.5 1e2);\n" +
      "{===>} ncs_op_2=false\n" +
      // Longer than 255 characters: read as two lines, so row 2 is the
      // remainder and row 3 the next line.
      "{===>} ncs_matrix_2=(1 0 0)" + pad + "(0 1 0)\n" + "(0 0 1)\n" +
      "(9 9 9)\n" + "{===>} ncs_vector_2=(1 2)\n";
  const Read r = read_text(text);
  ASSERT_EQ(r.params.ncs_n, 2);
  EXPECT_EQ(r.m[0].use, 1);
  // "-0.25e1" reads as -2.5, and text after a row's closing ")" is ignored. Tabs and repeated
  // blanks both separate numbers, and the short row "(4 5)" leaves its third element at the
  // prefilled 42.
  const double rot[9] = {0.5, -2.5, 3, 4, 5, 42, 7, 8, 9};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.m[0].rotation[i], rot[i]) << i;
  EXPECT_EQ(r.m[0].translation[0], -1.5);
  EXPECT_EQ(r.m[0].translation[2], 100.0);
  // Operator 2 is switched off, yet its matrix and vector are still read into slot 1.
  EXPECT_EQ(r.m[1].use, 0);
  const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The identity comes from row 1, the remainder of the split line and "(0 0 1)"; the extra "(9 9
  // 9)" row is never used.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.m[1].rotation[i], id[i]) << i;
  EXPECT_EQ(r.m[1].translation[1], 2.0);
  // The vector "(1 2)" has only two numbers, so the third element keeps 42.
  EXPECT_EQ(r.m[1].translation[2], 42.0);
}

TEST(NcsFile, SearchStr) {
  const std::string path = vt::scratch_dir("search") + "/f";
  vt::write_file(path, "alpha\n{===>} ncs_op_10=true;\n{===>} ncs_op_1=x\nz");
  FILE* f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[256];
  // The match is on the line's prefix: "{===>} ncs_op_10=" does not start with "{===>} ncs_op_1=",
  // so the later line is found and returned with its newline.
  ASSERT_EQ(search_str(f, line, "{===>} ncs_op_1="), 1);
  EXPECT_STREQ(line, "{===>} ncs_op_1=x\n");
  // The search continues from the current file position, so a line already passed is not found; it
  // returns 0 and leaves the file at end of file.
  EXPECT_EQ(search_str(f, line, "alpha"), 0);  // only forwards
  EXPECT_TRUE(feof(f));
  fclose(f);
}

TEST(NcsFile, ReportAtVerboseTwoWithSkewProduct) {
  vt::ico::NcsDefOptions opt;
  opt.skew_use = "true";
  opt.skew_matrix = kQuarterZ;
  opt.map = true;
  opt.map_block.use = "invert";
  opt.add_maps = {{"true", kHalfX, {1, 2, 3}}};
  std::string text = vt::ico::ncs_def_text({kHalfX, kQuarterZ}, opt);
  // Switch operator 2 off.
  text.replace(text.find("ncs_op_2=true"), 13, "ncs_op_2=false");
  const int saved = verbose;
  // verbose is global; it is raised so the reader prints its report, and restored before any check
  // can fail.
  verbose = 2;
  const Read r = read_text(text, nullptr, 1);
  verbose = saved;
  // The expected layout is skew in slot 0, operators in slots 1 and 2, the inverted map in slot 3
  // (use 2) and additional map 0 in slot 4 with vector (1 2 3).
  EXPECT_EQ(r.params.skew_n, 1);
  EXPECT_EQ(r.params.ncs_n, 2);
  EXPECT_EQ(r.params.map.map_matrix_index, 3);
  EXPECT_EQ(r.add[0].map_matrix_index, 4);
  EXPECT_EQ(r.m[3].use, 2);
  EXPECT_EQ(r.m[4].translation[1], 2.0);
  // The scratch slot holds R_skew R_2, the product of the last operator.
  const Mat want = vt::ico::mul(kQuarterZ, kQuarterZ);
  // Slot 99 is the last of the default 100. The product of two quarter turns is a half turn, hence
  // a kapa of 180.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.m[99].rotation[i], want[i]) << i;
  EXPECT_NEAR(r.m[99].kapa, 180, 1e-5);
  const char* in_order[] = {
      "Read matrices from ",
      "Skew Matrix is used:\nRoation:\nMatrix No. 0\nRotation: \n",
      "Transformation matrix 1 is used\nMatrix No. 1\n",
      "Polar angles (Theta, Phi, Kapa):\n   0.000000000000 90.000000000000 "
      "180.000000000000\nMatrix No. 99\n",
      "Transformation matrix 2 is not used\nMatrix No. 2\n",
      "Map Matrix is used (invert):\nMap Roation:\nMatrix No. 3\n",
      "Map 0 Matrix is used:\nMap Roation:\nMatrix No. 4\n",
  };
  // Each piece is searched from where the previous one started, so the report must print the
  // pieces in this order.
  size_t at = 0;
  for (const char* s : in_order) {
    const size_t found = r.out.find(s, at);
    ASSERT_NE(found, std::string::npos) << s << "\n---\n" << r.out;
    at = found;
  }
}

// The default of 100 slots takes 97 operators; 98 end the run with code 111 whether skew is on or
// off. Skew plus 97 operators leaves no room for the map, which is refused with the map-specific
// message.
TEST(NcsFile, CapacityOfTheOperatorArray) {
  // With 100 slots, 97 operators fit.
  const std::vector<Mat> ops97(97, vt::ico::identity());
  const Read r = read_text(vt::ico::ncs_def_text(ops97));
  EXPECT_EQ(r.params.ncs_n, 97);
  const std::string more = "Not enough matrix space to read-in the matrix\n"
                           "Aborting!!!\nPlease use -M to increase the "
                           "matrix_max!!!\nerror code 111";
  const std::vector<Mat> ops98(98, vt::ico::identity());
  expect_exit(vt::ico::ncs_def_text(ops98), 111, more);
  vt::ico::NcsDefOptions skew;
  skew.skew_use = "true";
  expect_exit(vt::ico::ncs_def_text(ops98, skew), 111, more);
  vt::ico::NcsDefOptions map = skew;
  map.map = true;
  map.map_block.use = "true";
  expect_exit(vt::ico::ncs_def_text(ops97, map), 111,
              "read-in the map matrix\nAborting!!!\nPlease use -M");
}

TEST(NcsFile, FailuresEndTheRun) {
  // With five slots three operators are already refused. A single slot refuses even the skew
  // matrix.
  auto small = [](plot_params& p) { p.matrix_max = 5; };
  auto tiny = [](plot_params& p) { p.matrix_max = 1; };
  const std::string op1 = kNoSkew + op(1, "true");
  // code is the expected exit status and message a regular expression matched against the child's
  // output. By the cases, 111 means no slot is left and 115 means matrix rows are missing. 116
  // means a vector or map/skew matrix line is missing and 117 an operator matrix. 118 is a
  // malformed or non-finite row, and 119 and 120 are missing additional map rows or vector.
  struct Case {
    std::string text;
    int code;
    const char* message;
    std::function<void(plot_params&)> setup;
    int add_maps;
  } cases[] = {
      {kNoSkew + op(1, "true", false), 116,
       "EOF, cannot find lines for vector of matrix 1!!! Aborting!!!\n"
       "error code 116",
       nullptr, 0},
      {kNoSkew + "{===>} ncs_op_1=true;\n", 117,
       "EOF, cannot find the No. 1 matrix!!! Aborting!!!\nerror code 117",
       nullptr, 0},
      {kNoSkew + "{===>} ncs_op_1=true;\n{===>} ncs_matrix_1=(1 0 0)\n(0 1 0)",
       115, "EOF, cannot find lines for matrix 1!!! Aborting!!!", nullptr, 0},
      {op1 + op(2, "true") + op(3, "true"), 111,
       "read-in the matrix\nAborting!!!", small, 0},
      // A single slot is the scratch slot: the skew matrix is refused
      // before it is written.
      {"{===>} skew_use=true;\n" + block("skew_matrix", kRows) + op(1, "t"),
       111, "read-in the matrix\nAborting!!!", tiny, 0},
      {"{===>} skew_use=true;\n" + block("skew_matrix", kRows) +
           "\n{===>} skew_vector=(0 0 0)\n" + op(1, "true") + op(2, "false") +
           map_block("map", "true"),
       111,
       "read-in the map matrix\nAborting!!!", small, 0},
      {op1 + op(2, "true") + map_block("map0", "true") +
           map_block("map1", "true"),
       111,
       "read-in the matrix for additional maps\nAborting!!!", small, 2},
      {op1 + "{===>} map_use=true;\n" + block("map_matrix", kRows) +
           "{===>} map_vector=(1 2 3);\n",
       116, "EOF, cannot find lines for map vector!!! Aborting!!!", nullptr, 0},
      {op1 + "{===>} map_use=invert;\n", 116,
       "EOF, cannot find Map matrix!!! Aborting!!!", nullptr, 0},
      {op1 + "{===>} map_use=yes;\n{===>} map_matrix=(1 0 0)\n(0 1 0)\n(0 0 1)",
       115, "EOF, cannot find lines for map matrix!!! Aborting!!!", nullptr,
       0},
      {"{===>} skew_use=true;\n", 116,
       "EOF, cannot find strew matrix!!! Aborting!!!", nullptr, 0},
      {"{===>} skew_use=true;\n" + block("skew_matrix", kRows) + "\n", 116,
       "EOF, cannot find lines for strew vector!!! Aborting!!!", nullptr, 0},
      {"{===>} skew_use=true;\n" + block("skew_matrix", kRows), 115,
       "EOF, cannot find lines for strew matrix!!! Aborting!!!", nullptr, 0},
      {op1 + "{===>} map0_use=true;\n", 116,
       "EOF, cannot find Map 0 matrix!!! Aborting!!!", nullptr, 1},
      {op1 + "{===>} map0_use=true;\n{===>} map0_matrix=(1 0 0)\n", 119,
       "EOF, cannot find lines for additional map matrix!!! Aborting!!!\n"
       "error code 119",
       nullptr, 1},
      {op1 + "{===>} map0_use=true;\n" + block("map0_matrix", kRows) + "\n",
       120,
       "EOF, cannot find lines for additional map 0 vector!!! Aborting!!!\n"
       "error code 120",
       nullptr, 1},
      {kNoSkew + "{===>} ncs_op_1=true;\n{===>} ncs_matrix_1= 1 0 0\n", 118,
       "Wrong row format in matrix file .*ncs.def!!! Aborting!!!\n"
       "error code 118",
       nullptr, 0},
      {kNoSkew + "{===>} ncs_op_1=true;\n{===>} ncs_matrix_1=(1 0 0\n(0 1 0)\n",
       118, "Wrong row format", nullptr, 0},
      {op1 + "{===>} map_use=true;\n{===>} map_matrix=)1 0 0(\n", 118,
       "Wrong row format", nullptr, 0},
      // Numbers that are not finite, in a matrix row and in vector rows.
      {kNoSkew + "{===>} ncs_op_1=true;\n{===>} ncs_matrix_1=(1 nan 0)\n", 118,
       "Wrong row format in matrix file .*ncs.def!!! Aborting!!!\n"
       "error code 118",
       nullptr, 0},
      {kNoSkew + "{===>} ncs_op_1=true;\n" + block("ncs_matrix_1", kRows) +
           "{===>} ncs_vector_1=( 0 -inf 0 );\n",
       118, "Wrong row format", nullptr, 0},
      {op1 + map_block("map", "true").replace(
                 map_block("map", "true").find("( 7 8 9 )"), 9, "( 7 1e999 9 )"),
       118, "Wrong row format", nullptr, 0},
  };
  // Each case runs in its own child process, so one exit does not stop the loop.
  for (const auto& c : cases)
    expect_exit(c.text, c.code, c.message, c.setup, c.add_maps);
}

TEST(NcsFile, ByteOrderMarkIsSkipped) {
  // The byte order mark that may precede the first line.
  const std::string mark = "\xEF\xBB\xBF";
  const std::string skew = "{===>} skew_use=true;\n\n" +
                           block("skew_matrix", kRows) + "\n" +
                           "{===>} skew_vector=( 1 2 3 );\n\n";
  std::string five;
  for (int n = 1; n <= 5; ++n) five += op(n, "true");
  // map_use is the expected use value of the map slot, checked only when a map slot is expected.
  const struct Case {
    const char* name;
    std::string text;
    int skew_n, ncs_n, map_index, map_use;
  } cases[] = {
      // Rule A reads the switch from column 1, so a mark there would hide it.
      {"skew switch first: 1 x 5", skew + five, 1, 5, -1, 0},
      {"map switch first, false: no map matrix",
       "{===>} map_use=false;\n\n" + kNoSkew + op(1, "true"), 0, 1, -1, 0},
      {"map switch first, invert", map_block("map", "invert") + kNoSkew +
           op(1, "true"), 0, 1, 1, 2},
      {"a comment first", "{* NCS operators *}\n" + skew + five, 1, 5, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each text is read twice, plain and with the mark in front; both reads must give the expected
    // counts.
    const Read plain = read_text(c.text);
    const Read marked = read_text(mark + c.text);
    for (const Read* r : {&plain, &marked}) {
      EXPECT_EQ(r->params.skew_n, c.skew_n);
      EXPECT_EQ(r->params.ncs_n, c.ncs_n);
      EXPECT_EQ(r->params.map.map_matrix_index, c.map_index);
      if (c.map_index >= 0) {
        EXPECT_EQ(r->m[c.map_index].use, c.map_use);
      }
    }
    // Only the slots taken by skew, operators and map are compared between the two reads; the
    // later slots hold only the 42 prefill.
    const int used = c.skew_n + c.ncs_n + (c.map_index >= 0 ? 1 : 0);
    for (int s = 0; s < used; ++s) {
      EXPECT_EQ(marked.m[s].use, plain.m[s].use) << s;
      for (int i = 0; i < 9; ++i)
        EXPECT_EQ(marked.m[s].rotation[i], plain.m[s].rotation[i]) << s;
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(marked.m[s].translation[i], plain.m[s].translation[i]) << s;
    }
  }

  // The search itself hands back the first line without the mark, and again
  // after a rewind; a first line that only starts like the mark is kept.
  const std::string path = vt::scratch_dir("search_bom") + "/f";
  vt::write_file(path, mark + "{===>} skew_use=true;\nx\n");
  FILE* f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[256];
  // The second pass runs after a rewind, showing that the mark is skipped on every read of the
  // first line, not only the first.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(search_str(f, line, "{===>} skew_use"), 1);
    EXPECT_STREQ(line, "{===>} skew_use=true;\n");
    rewind(f);
  }
  fclose(f);
  // Only the first two bytes of the mark: the line is returned unchanged, bytes included.
  vt::write_file(path, "\xEF\xBB{===>} skew_use=true;\n");
  f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(search_str(f, line, "skew_use"), 1);
  EXPECT_STREQ(line, "\xEF\xBB{===>} skew_use=true;\n");
  fclose(f);
}
