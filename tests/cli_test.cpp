// The built program, run in scratch directories: what the run itself prints,
// its exit status and the files it writes. Page contents belong to the page
// writers; here a page only has to exist, end the page and render.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "icosahedral.h"
#include "run_fixture.h"
#include "testsupport.h"

namespace {

// Compares only the last tail.size() characters of s. The size check comes first so that s.size()
// - tail.size() cannot wrap around. An empty tail always matches. For example, "abc" with tail
// "bc" compares from index 1.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A page passes two checks: vt::ps_renders must accept it, and its text must end with "
// showpage\n". The leading space means a final line made of "showpage" alone, after a newline,
// does not match. The path is printed when the second check fails.
void expect_page(const std::string& path) {
  EXPECT_TRUE(vt::ps_renders(path));
  EXPECT_TRUE(ends_with(vt::read_file(path), " showpage\n")) << path;
}

// These banners bracket a run's report. kLimitationHead opens the block of angle and grid limits,
// and kEnd comes just before "Ended at". Several tests look for text directly after them, or check
// that a message comes before them.
const char* const kLimitationHead = "*******************   Limitation   *******************\n";
const char* const kEnd = "*******************      End       *******************\n";

// A complete run exits with 1, not 0. Here -O and a plot name are the only arguments, so every
// limit takes its default. 0 to 180 degrees at step 1 gives 180 steps plus the starting point,
// which is the 181 expected for Phi and for Theta.
TEST(Run, RoadmapLessPage) {
  const std::string dir = vt::scratch_dir("plain");
  const vt::CommandResult r = vt::run_vorna(dir, {"-O", "out.ps"});
  EXPECT_EQ(r.status, 1);  // a complete run
  // rfind(x, 0) == 0 is a starts-with test: the search may only match at position 0.
  EXPECT_EQ(r.out.rfind("Started at ", 0), 0u);
  EXPECT_NE(r.out.find("CPU Time: "), std::string::npos);
  EXPECT_NE(r.out.find("VORNA : Vornascope"), std::string::npos);
  // The synopsis appears only on usage errors, so its absence shows the run was not treated as
  // one.
  EXPECT_EQ(r.out.find("SYNOPSIS"), std::string::npos);
  EXPECT_NE(r.out.find(std::string(kLimitationHead) +
                       "begPhi is   : 0.000000\n"
                       "endPhi is   : 180.000000\n"
                       "begTheta is : 0.000000\n"
                       "endTheta is : 180.000000\n"
                       "Angle Step size        : 1.000000\n"
                       "Number of Phi          : 181\n"
                       "Number of Theta        : 181\n"),
            std::string::npos);
  EXPECT_NE(r.out.find(std::string(kEnd) + "Ended at "), std::string::npos);
  // In these tests only failing runs print "error code", so its absence means no step failed.
  EXPECT_EQ(r.out.find("error code"), std::string::npos);
  expect_page(dir + "/out.ps");
}

// The whole output is compared, so verbose level 0 must leave nothing but the limitation block and
// kEnd. There is no "Started at" and no CPU time. Given limits are echoed in a fixed order among
// the defaults. For step 0.7, 180 / 0.7 = 257.14, so 257 whole steps plus the start give 258
// points per axis.
TEST(Run, QuietRunKeepsLimitationAndEnd) {
  const std::string dir = vt::scratch_dir("quiet");
  const vt::CommandResult r =
      vt::run_vorna(dir, {"-O", "-v", "0", "-D", "0.7", "-xmin", "-5", "-Zend", "12",
                          "out.ps"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kLimitationHead) +
                       "x_min is : -5.000000\n"
                       "begPhi is   : 0.000000\n"
                       "endPhi is   : 180.000000\n"
                       "begTheta is : 0.000000\n"
                       "endTheta is : 180.000000\n"
                       "The Z max limit is : 12.000000\n"
                       "Angle Step size        : 0.700000\n"
                       "Number of Phi          : 258\n"
                       "Number of Theta        : 258\n" +
                       kEnd);
  expect_page(dir + "/out.ps");
}

// The earlier plot is renamed to the first numeric suffix not yet taken: .1 and .2 exist, so it
// becomes .3. The files already at .1 and .2 must keep their contents.
TEST(Run, OldPlotIsMovedToTheFirstFreeNumber) {
  const std::string dir = vt::scratch_dir("aside");
  vt::write_file(dir + "/out.ps", "old\n");
  vt::write_file(dir + "/out.ps.1", "one\n");
  vt::write_file(dir + "/out.ps.2", "two\n");
  const vt::CommandResult r = vt::run_vorna(dir, {"-O", "-v", "0", "out.ps"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(vt::read_file(dir + "/out.ps.3"), "old\n");
  EXPECT_EQ(vt::read_file(dir + "/out.ps.1"), "one\n");
  EXPECT_EQ(vt::read_file(dir + "/out.ps.2"), "two\n");
  expect_page(dir + "/out.ps");
}

// A name counts as taken by its directory entry, not by whether it can be followed or read.
// Dangling links at out.ps and out.ps.1 and an unreadable out.ps.2 push the old plot to .3.
TEST(Run, DanglingLinksAndUnreadableFilesCountAsExisting) {
  const std::string dir = vt::scratch_dir("links");
  ASSERT_EQ(symlink("nowhere", (dir + "/out.ps").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir + "/out.ps.1").c_str()), 0);
  vt::write_file(dir + "/out.ps.2", "secret\n");
  // Mode 0 makes out.ps.2 unreadable to its owner. The permissions are restored further down so
  // the test itself can read the file back.
  ASSERT_EQ(chmod((dir + "/out.ps.2").c_str(), 0), 0);
  const vt::CommandResult r = vt::run_vorna(dir, {"-O", "-v", "0", "out.ps"});
  EXPECT_EQ(r.status, 1);
  struct stat st;
  // lstat inspects the link, not its target, so the check sees that .3 is the moved link itself
  // and not a copy of anything.
  ASSERT_EQ(lstat((dir + "/out.ps.3").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // the old link, moved
  ASSERT_EQ(lstat((dir + "/out.ps.1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // If the page had been written through the old out.ps link, the file "nowhere" would now exist.
  EXPECT_FALSE(vt::file_exists(dir + "/nowhere"));  // nothing written through a link
  chmod((dir + "/out.ps.2").c_str(), 0644);
  EXPECT_EQ(vt::read_file(dir + "/out.ps.2"), "secret\n");
  expect_page(dir + "/out.ps");
}

// The plot path is over 400 characters: a 200-character directory plus a 204-character file name.
// Moving the old file aside appends ".1" to that full path.
TEST(Run, LongPlotNames) {
  const std::string dir = vt::scratch_dir("long");
  const std::string sub(200, 'd');
  ASSERT_EQ(mkdir((dir + "/" + sub).c_str(), 0755), 0);
  const std::string name = sub + "/" + std::string(200, 'p') + ".ps";
  vt::write_file(dir + "/" + name, "old\n");
  const vt::CommandResult r = vt::run_vorna(dir, {"-O", "-v", "0", name});
  // The output is streamed on failure, so any message about the long name can be seen.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(vt::read_file(dir + "/" + name + ".1"), "old\n");
  expect_page(dir + "/" + name);
}

// The plot's parent directory does not exist, so creating the file fails. The run exits with 3 and
// names the plot exactly as given.
TEST(Run, PlotThatCannotBeCreated) {
  const std::string dir = vt::scratch_dir("nodir");
  const vt::CommandResult r = vt::run_vorna(dir, {"-O", "-v", "0", "nodir/out.ps"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(ends_with(r.out, "Can not open the output file of nodir/out.ps\nerror code 3\n"))
      << r.out;
}

// -Q draws a page for each operator as well as out.ps. The appended ncs_op_2 block brings the
// count the run reports to 2, which yields out.ps, out.ps_001 and out.ps_002 and nothing at _003.
// Each page name has its own backup series: the stale out.ps_001 becomes out.ps_001.1.
TEST(Run, OnePlotPerOperatorWithQ) {
  const std::string dir = vt::scratch_dir("allncs");
  vt::write_file(dir + "/ncs.def",
                 std::string(kOneOperatorDef) +
                 "{===>} ncs_op_2=true;\n"
                 "{===>} ncs_matrix_2=( 0.809016994375 -0.309016994375  0.500000000000 )\n"
                 "                    ( 0.309016994375 -0.500000000000 -0.809016994375 )\n"
                 "                    ( 0.500000000000  0.809016994375 -0.309016994375 );\n\n"
                 "{===>} ncs_vector_2=(0 0 0);\n\n");
  vt::write_file(dir + "/out.ps_001", "old\n");
  const vt::CommandResult r = vt::run_vorna(dir, {"-O", "-Q", "-m", "ncs.def", "out.ps"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("******************  Matrix Input   *******************\n"
                       "Input Matrix file: ncs.def\n"
                       "Number of Matrices: 2\n"),
            std::string::npos);
  // All the pages come from one run, so the End banner appears exactly once.
  EXPECT_EQ(vt::count_of(r.out, kEnd), 1u);
  for (const char* name : {"out.ps", "out.ps_001", "out.ps_002"}) expect_page(dir + "/" + name);
  EXPECT_EQ(vt::read_file(dir + "/out.ps_001.1"), "old\n");
  EXPECT_FALSE(vt::file_exists(dir + "/out.ps_003"));
}

TEST(Run, UserAxesAndLinesAreClamped) {
  const std::string dir = vt::scratch_dir("clamp");
  const vt::CommandResult r = vt::run_vorna(
      dir, {"-O", "-v", "0", "-N", "1", "10", "20", "9", "0", "3", "-L", "2", "10", "0", "200",
            "0", "0", "5", "10", "-5", "20", "190", "1", "5", "out.ps"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.out.rfind(
                "Warning!!!Axis symbel size can not less or equal than zero, reset to 1!!!\n"
                "Warning!!!Axis fold can not bigger than 6, reset to 6!!!\n"
                "Warning! end Theta angle of additional line 0 is larger than endTheta, set to "
                "endTheta\n"
                "Warning! start Phi of additional line 1 is smaller than begPhi, set to begPhi\n"
                "Warning! end Phi angle of additional line 1 is larger than endPhi, set to "
                "endPhi\n",
                0),
            0u)
      << r.out;
  // Exactly five warnings appear, so no other value triggers a warning.
  EXPECT_EQ(vt::count_of(r.out, "Warning"), 5u);
  expect_page(dir + "/out.ps");
}

// Describes one run that must fail. status is the expected exit code, tail must end the output,
// and contains must appear somewhere in it. An empty contains matches any output, because find("")
// returns 0.
struct Failure {
  std::vector<std::string> args;
  int status;
  std::string tail;      // the end of standard output
  std::string contains;  // a further piece of it, if any
};

// Covers usage errors (64), missing names the run would need, absent input files, bad option
// values and grids too large to allocate. The -D steps 1e-8, 1e-7 and 1e-4 give 1.8e10, 1.8e9 and
// 1.8e6 points per axis over 180 degrees. All of them are refused with code 36.
TEST(Run, Failures) {
  const std::string synopsis = "SYNOPSIS  : vorna [options] [in.[xplor|ccp4|mrc|pif]] out.ps\n";
  const std::vector<Failure> cases = {
      // Nothing to name the plot: banner and synopsis only, and the status
      // of a usage error (1 would read as a complete run).
      {{"-O", "-p", "a.pdb"}, 64, synopsis + "error code 64\n", ""},
      {{"in.map"}, 64, synopsis + "error code 64\n", ""},
      // An option short of its values takes the map's name as its last one:
      // a name is no number, so a numeric option refuses it; a name option
      // takes it, and then the plot has no name.
      {{"-C", "0.6", "1.4", "0.2", "5", "in.map", "out.ps"}, 3, "error code 3\n",
       "-C option error\n"},
      {{"-m", "in.map", "out.ps"}, 64, synopsis + "error code 64\n", ""},
      // Names the run would use but the user never gave.
      {{"-O", "-q", "b.pdb", "out.ps"}, 2, "Can not open the PDB file of \nerror code 2\n", ""},
      {{"-O", "-p", "a.pdb", "-c", "6", "out.ps"}, 2,
       "Colour method 6 measures distances to the model of -q, which was not given!!!\n"
       "Can not open the against PDB file of \nerror code 2\n",
       ""},
      {{"-O", "-p", "a.pdb", "-c", "11", "out.ps"}, 2,
       "Colour method 11 measures distances to the model of -q, which was not given!!!\n"
       "Can not open the against PDB file of \nerror code 2\n",
       ""},
      {{"-O", "-E", "1", "out.ps"}, 48,
       "The header of map  cannot be recognize!\nAborting!!!\nerror code 48\n", ""},
      // Inputs that are not there.
      {{"missing.map", "out.ps"}, 3, "Aborting!!!\nerror code 3\n",
       "The header of map missing.map cannot be recognize!\n"},
      {{"-O", "-p", "none.pdb", "out.ps"}, 2, "Can not open the PDB file of none.pdb\nerror code 2\n",
       ""},
      {{"-O", "-m", "none.def", "out.ps"}, 4,
       "Can not open the matrix file of none.def\nerror code 4\n", ""},
      {{"-O", "-c", "colors.pdb", "out.ps"}, 7,
       "Can not open the input file of colors.pdb\nerror code 7\n", ""},
      // A bad option value: its manual section, then its code.
      {{"-O", "-D", "0", "out.ps"}, 2, "default 3.402823E+38\nerror code 2\n",
       "-D option error\n" + std::string(79, '*') + "\n"},
      {{"-O", "-N", "1", "10", "out.ps"}, 6, "error code 6\n",
       "-N option error, #1 axis phi missing\n"},
      // Grids that cannot be counted or addressed.
      {{"-O", "-D", "1e-8", "out.ps"}, 36,
       "Not enough memory to save the polar grid data,Aborting!!!\n"
       "Please use -d -pmin, -pmax, -tmin or tmax to reduce grid points!!!\nerror code 36\n",
       ""},
      {{"-O", "-D", "1e-7", "out.ps"}, 36, "error code 36\n", ""},
      {{"-O", "-D", "1e-4", "out.ps"}, 36, "error code 36\n", ""},
  };
  // Each case runs in a fresh scratch directory, so no earlier case's files can stand in for a
  // missing plot.
  for (const Failure& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    // The arguments are shown with every failure, which tells the shared table's cases apart.
    SCOPED_TRACE(shown);
    const std::string dir = vt::scratch_dir("fail");
    const vt::CommandResult r = vt::run_vorna(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    // On failure only the last 600 characters are printed, or the whole output if it is shorter.
    // The ternary keeps the start index from going negative.
    EXPECT_TRUE(ends_with(r.out, c.tail)) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
    EXPECT_NE(r.out.find(c.contains), std::string::npos);
    // Every failure must happen before the plot is opened, so no out.ps may exist afterwards.
    EXPECT_FALSE(vt::file_exists(dir + "/out.ps"));  // every failure comes before the plot
  }
}

// Describes one refused option value. message must be the first text on standard output, and
// status is the expected exit code, which also ends the output as "error code N".
struct Refusal {
  std::vector<std::string> args;
  std::string message;  // the option's own message, first on standard output
  int status;
};

// A value that is not wholly a number of its kind is refused with the
// option's message and result, as a missing one is: nothing is left at its
// default and no page is made.
TEST(Run, ValuesThatAreNotWhollyNumbers) {
  // Shared ending for the refusals of a map index attached to the option name (-e0x, -C0.0, -A0x,
  // -I1x) when -E declares fewer additional maps.
  const std::string e1 = "Please use -E to increase the additional map number\nAborting!!!\n";
  const std::vector<Refusal> cases = {
      {{"-D", "abc"}, "-D option error\n", 2},
      {{"-D", ""}, "-D option error\n", 2},
      {{"-D", "3,5"}, "-D option error\n", 2},
      {{"-D", " 3"}, "-D option error\n", 2},
      {{"-D", "3 "}, "-D option error\n", 2},
      {{"-D", "1e999"}, "-D option error\n", 2},
      {{"-Tend", "xyz"}, "-T option error\n", 2},
      {{"-Pbeg", "10deg"}, "-P option error\n", 2},
      {{"-Xbeg", "1A"}, "-Xbeg option error\n", 2},
      {{"-S", "abc"}, "-S option error\n", 2},
      {{"-S", "1.0"}, "-S option error\n", 2},
      {{"-t", "10", "red"}, "-t option error\n", 2},
      {{"-t", "1e1", "1"}, "-t option error\n", 2},
      {{"-a", "abc"}, "-a option error\n", 3},
      {{"-a", "3.5"}, "-a option error\n", 3},
      {{"-E", "1.5"}, "-E option error\n", 3},
      {{"-E", "1", "-e0x", "a.map"}, "Additional map number is bigger than the input\n" + e1, 3},
      {{"-E", "1", "-C0.0", "1", "5", "1", "3", "0"},
       "Additional map number is bigger than the input in -C\n" + e1, 3},
      {{"-E", "1", "-A0x", "1"},
       "Average an additional map number that is bigger than the input\n" + e1, 3},
      {{"-E", "2", "-I1x"},
       "Input an additional map number for -I that is bigger than the input\n" + e1, 3},
      {{"-A", "1.5"}, "-A option error\n", 3},
      {{"-E", "1", "-A0", "2x"}, "-A option error\n", 3},
      {{"-Rbeg", "1O0"}, "-Rbeg option error\n", 3},
      {{"-Rmod", "1.0"}, "-Rmod option error\n", 3},
      {{"-E", "1", "-R0end", "9e"}, "-R0end option error\n", 3},
      {{"-C", "1", "5", "1,0", "3", "0"}, "-C option error\n", 3},
      {{"-C", "1", "5", "0.5", "3", "0x"}, "-C option error\n", 3},
      {{"-E", "1", "-C0", "1", "5", "1", "3.0", "0"}, "-C0 option error\n", 3},
      {{"-B", "thin", "16"}, "-B option error\n", 3},
      {{"-B", "1.0", "16.0"}, "-B option error\n", 3},
      {{"-b", "abc"}, "-b option error\n", 3},
      {{"-l", "5", "1.5"}, "-l option error\n", 3},
      {{"-rmin", "abc"}, "-rmin option error\n", 4},
      {{"-rmod", "2.0"}, "-rmod option error\n", 4},
      {{"-xmin", "0-5"}, "-xmin option error\n", 4},
      {{"-G", "half"}, "-G option error\n", 5},
      {{"-g", ""}, "-g option error\n", 5},
      {{"-dmin", "1e"}, "dmin option error\n", 5},
      {{"-dmid", "abc"}, "-dmid option error\n", 5},
      {{"-s", "two"}, "-s option error\n", 5},
      {{"-sb", "1.5"}, "-sb option error\n", 5},
      {{"-ss", ""}, "-ss option error\n", 5},
      {{"-M", "1e3"}, "-M option error\n", 5},
      {{"-c", "4294967298"}, "-c option error\n", 5},
      {{"-N", "1x"}, "-N option error\n", 6},
      {{"-N", "1", "10", "20deg", "5", "3", "1"}, "-N option error, #1 axis phi missing\n", 6},
      {{"-N", "1", "10", "20", "5.5", "3", "1"}, "-N option error, #1 axis fold missing\n", 6},
      {{"-N", "1", "10", "20", "5", "3", "blue"}, "-N option error, #1 axis color missing\n", 6},
      {{"-L", "one"}, "-L option error\n", 6},
      {{"-L", "1", "10", "0", "2OO", "0", "0", "5"}, "-L option error, #1 line angle 2 missing\n",
       6},
      {{"-L", "1", "10", "0", "200", "0", "0", "5x"}, "-L option error, #1 line type missing\n",
       6},
      {{"-F", ""}, "-F option error\n", 6},
      {{"-F", "1", "50", "10", "12pt", "16", "x"}, "-F option error, #1 label size missing\n", 6},
      {{"-F", "1", "50", "10", "12", "16.0", "x"}, "-F option error, #1 label color missing\n",
       6},
      {{"-v", "abc"}, "-v option error\n", 6},
      {{"-v", "1.0"}, "-v option error\n", 6},
  };
  // Each case is wrapped as -O, then its arguments, then out.ps, so only the value under test can
  // make the run fail.
  for (const Refusal& c : cases) {
    std::vector<std::string> args = {"-O"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("out.ps");
    std::string shown;
    // Quoting every argument makes empty values and values with leading or trailing spaces, such
    // as " 3", visible in the trace.
    for (const auto& a : args) shown += "'" + a + "' ";
    SCOPED_TRACE(shown);
    const std::string dir = vt::scratch_dir("notnumber");
    const vt::CommandResult r = vt::run_vorna(dir, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << r.out.substr(0, 300);
    EXPECT_TRUE(ends_with(r.out, "error code " + std::to_string(c.status) + "\n"));
    // The scratch directory starts empty and must stay empty. That rules out a page, a backup, or
    // a temporary file with a dotted name.
    EXPECT_TRUE(vt::snapshot(dir).empty());  // no page, no hidden file
  }
}

// -c: a value that is not wholly an integer names a colour file, even one
// whose name starts with a digit.
TEST(Run, ColourFileNamedLikeANumber) {
  // -c takes an integer only if the whole value parses as one. "3.pdb" is therefore read as a
  // colour file and the run completes. "3x" is also a file name, and since that file is missing
  // the run exits with 7 and draws nothing.
  const std::string dir = vt::scratch_dir("colournum");
  vt::write_file(dir + "/model.pdb", small_model());
  vt::write_file(dir + "/3.pdb", small_model());
  const vt::CommandResult r =
      vt::run_vorna(dir, {"-O", "-v", "0", "-p", "model.pdb", "-c", "3.pdb", "out.ps"});
  EXPECT_EQ(r.status, 1) << r.out;
  expect_page(dir + "/out.ps");
  const vt::CommandResult missing =
      vt::run_vorna(dir, {"-O", "-v", "0", "-p", "model.pdb", "-c", "3x", "out2.ps"});
  EXPECT_EQ(missing.status, 7);
  EXPECT_TRUE(ends_with(missing.out, "Can not open the input file of 3x\nerror code 7\n"))
      << missing.out;
  EXPECT_FALSE(vt::file_exists(dir + "/out2.ps"));
}

// A residue-colour file for small_model()'s residues A 1 to A 5 whose third
// record carries the given red, green and blue columns (8 wide each).
std::string colour_file(const std::string& r, const std::string& g, const std::string& b) {
  // Builds five CA records for residues A 1 to A 5. Only record 3 takes the given colour strings;
  // the others carry 0.5. %8s right-aligns each value in its 8 columns, and a longer string would
  // widen the record rather than be cut. Each record is about 67 characters, well within the
  // 100-character buffer.
  std::string text;
  for (int k = 1; k <= 5; ++k) {
    char line[100];
    std::snprintf(line, sizeof line, "ATOM  %5d  CA  LYS A%4d    %8s%8s%8s  1.00  0.00\n", k, k,
                  k == 3 ? r.c_str() : "0.5", k == 3 ? g.c_str() : "0.5",
                  k == 3 ? b.c_str() : "0.5");
    text += line;
  }
  return text;
}

// Describes one page-limit case. args follow a fixed prefix. An empty colours[0] means no colour
// file is written. Status 1 expects a page, and any other status expects the refusal in message.
struct PageLimitCase {
  std::vector<std::string> args;  // after "-O -v 0 -p model.pdb"
  std::string colours[3];         // the colour file's third record, if any
  int status;
  std::string message;  // the refusal, first on standard output ("": a page)
};

// A number beyond what a PostScript page can hold (single precision) never
// reaches the page: the value that would put it there is refused before
// any file is made; the largest values the page holds still give a page
// that renders.
TEST(Run, NumbersBeyondWhatAPageHolds) {
  // Names the third record, the only one colour_file varies. The message is matched at the end of
  // the output because the file is read after other report lines.
  const std::string colour_refusal =
      "Colour of the 3th residue in the colour file is beyond what a page can hold "
      "(at most 3.402823E+38)\nAborting!!!\nerror code 7\n";
  // The refused values are 4e38, 3.5e38, 1e39 and the same magnitudes negated, all above the
  // single-precision maximum of 3.402823E+38. The accepted cases use 3.4e38, which is just under
  // it, in every position that was refused.
  const std::vector<PageLimitCase> cases = {
      {{"-B", "4e38", "16"}, {}, 3, "-B option error\n"},
      {{"-B", "-1e300", "16"}, {}, 3, "-B option error\n"},
      {{"-c", "3", "-g", "1e39"}, {}, 5, "-g option error\n"},
      {{"-c", "2", "-g", "-3.5e38"}, {}, 5, "-g option error\n"},
      {{"-c", "colours.pdb"}, {"1e100", "0.5", "0.5"}, 7, colour_refusal},
      {{"-c", "colours.pdb"}, {"0.5", "3.5e38", "0.5"}, 7, colour_refusal},
      {{"-c", "colours.pdb"}, {"0.5", "0.5", "-1e39"}, 7, colour_refusal},
      {{"-B", "3.4e38", "16"}, {}, 1, ""},
      {{"-c", "3", "-g", "3.4e38"}, {}, 1, ""},
      {{"-c", "7", "-q", "model.pdb", "-g", "-3.4e38"}, {}, 1, ""},
      {{"-c", "colours.pdb"}, {"3.4e38", "-3.4e38", "1e38"}, 1, ""},
  };
  // Each case gets a fresh directory holding model.pdb and, if given, colours.pdb. The snapshot is
  // taken after those are written, so only files made by the run can change it.
  for (const PageLimitCase& c : cases) {
    std::vector<std::string> args = {"-O", "-v", "0", "-p", "model.pdb"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("out.ps");
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown + c.colours[0] + " " + c.colours[1] + " " + c.colours[2]);
    const std::string dir = vt::scratch_dir("pagemax");
    vt::write_file(dir + "/model.pdb", small_model());
    if (!c.colours[0].empty()) {
      vt::write_file(dir + "/colours.pdb", colour_file(c.colours[0], c.colours[1], c.colours[2]));
    }
    const auto before = vt::snapshot(dir);
    const vt::CommandResult r = vt::run_vorna(dir, args);
    EXPECT_EQ(r.status, c.status) << r.out.substr(0, 300);
    // A completed case only has to yield a rendering page, so the refusal checks are skipped for
    // it.
    if (c.status == 1) {
      expect_page(dir + "/out.ps");
      continue;
    }
    // Code 7 is raised while the colour file is read, after earlier output, so its message is
    // checked at the end. The option refusals come before anything else and are checked at the
    // start.
    if (c.status == 7) {
      EXPECT_TRUE(ends_with(r.out, c.message)) << r.out;
    } else {
      EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << r.out.substr(0, 300);
      EXPECT_TRUE(ends_with(r.out, "error code " + std::to_string(c.status) + "\n"));
    }
    // Comparing snapshots shows that a refused run creates no file, hidden or not, and leaves the
    // inputs as they were.
    EXPECT_EQ(vt::snapshot(dir), before);  // no page, no hidden file
  }
}

// An atom limit whose array no memory holds: the step's own message and
// code, in every build (the sanitizers' allocators give the program the
// failure too).
TEST(Run, AtomArrayLargerThanMemory) {
  // -a 2147483647, the largest 32-bit int, asks for an atom array no allocation can satisfy. The
  // run must report that step's own message and code 31 rather than crash, and it must not create
  // the plot.
  const std::string dir = vt::scratch_dir("atoms");
  vt::write_file(dir + "/m.pdb", small_model());
  const vt::CommandResult r =
      vt::run_vorna(dir, {"-v", "0", "-O", "-p", "m.pdb", "-a", "2147483647", "out.ps"});
  EXPECT_EQ(r.status, 31) << r.out;
  EXPECT_TRUE(ends_with(r.out, "Not enough memory to read-in the pdb,Aborting!!!\n"
                               "Please use -a to reduce the atom_max!!!\nerror code 31\n"))
      << r.out;
  EXPECT_FALSE(vt::file_exists(dir + "/out.ps"));
}

TEST(Run, ManualEndings) {
  const std::string dir = vt::scratch_dir("manual");
  // -h prints the manual and exits with 0 even though a plot name follows, and out.ps is never
  // written. The manual still shows "default is 500000" and "default is 100" although -a 5 and -M
  // 7 came earlier.
  vt::CommandResult r = vt::run_vorna(dir, {"-a", "5", "-M", "7", "-h", "out.ps"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("error code"), std::string::npos);
  EXPECT_NE(r.out.find("default is 500000\n"), std::string::npos);
  EXPECT_NE(r.out.find("default is 100\n"), std::string::npos);
  EXPECT_TRUE(ends_with(r.out, "Postscript, such as ghostscript or ImageMagick.\n"));

  // With no arguments at all, the manual is printed and the run exits with the usage status 64.
  r = vt::run_vorna(dir, {});
  EXPECT_EQ(r.status, 64);
  EXPECT_NE(r.out.find("OPTIONS DESCRIPTIONS:\n"), std::string::npos);
  EXPECT_TRUE(ends_with(r.out, "ImageMagick.\nerror code 64\n"));

  // Each unknown option, including a bare "-" and a negative number, is named first in the output,
  // followed by the manual and status 64.
  for (const char* bad : {"-f", "-1", "-", "-[x"}) {
    r = vt::run_vorna(dir, {"-O", bad, "out.ps"});
    EXPECT_EQ(r.status, 64) << bad;
    EXPECT_EQ(r.out.rfind(std::string("Option ") + bad + " cannot be recognise\nAborting!!!\n",
                          0),
              0u)
        << bad;
    EXPECT_TRUE(ends_with(r.out, "ImageMagick.\nerror code 64\n")) << bad;
  }
  // None of these runs may create the plot, whether it exited with 0 or with 64.
  EXPECT_FALSE(vt::file_exists(dir + "/out.ps"));
}

}  // namespace

namespace {

TEST(Run, ShippedExample) {
  // Runs the shipped example matrix file from the source tree, with one label passed through -F.
  // The file must yield 60 matrices and a page that renders.
  const std::string dir = vt::scratch_dir("example");
  const vt::CommandResult r =
      vt::run_vorna(dir, {"-O", "-m", vt::source_path("examples/ico.def"), "-s", "2", "-F", "1",
                          "20", "60", "14", "0", "vorna example", "example.ps"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Number of Matrices: 60\n"), std::string::npos);
  expect_page(dir + "/example.ps");
}

}  // namespace

namespace {

TEST(Run, IcosahedralRadiusNeedsAxes) {
  // -I with a contour but no matrix file finds no symmetry axes ("axis_n: 0"). The run reads the
  // map header first, then prints the map options section of the manual, and ends with code 3.
  const std::string dir = vt::scratch_dir("icos");
  const std::string map = write_shell_map(dir);
  const vt::CommandResult r =
      vt::run_vorna(dir, {"-I", "-C", "0.1", "0.9", "0.2", "3", "0", map, "out.ps"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("*******************   Map Input    *******************\n"
                       "  Filename :    shell.mrc\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("axis_n: 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("2. Options for the maps\n"), std::string::npos);
  EXPECT_TRUE(ends_with(r.out,
                        "Do not have any axes to search!!! Aborting!!!\n"
                        "-I option requires axes to be calculated from the matrix file!!!\n"
                        "error code 3\n"))
      << r.out;
}

}  // namespace

namespace {

// The cells a page paints, not counting the colour bar's slices.
size_t painted_cells(const std::string& page) {
  // Counts fills only between the two comment markers of the residue-colouring block, which leaves
  // out the colour bar. If either marker is missing, or they are out of order, the result is 0, so
  // a page without the block counts as unpainted.
  const size_t from = page.find("%% Color the square of residues");
  const size_t to = page.find("%% End of Coloring the square of the resiude");
  if (from == std::string::npos || to == std::string::npos || to < from) return 0;
  return vt::count_of(page.substr(from, to - from), "setrgbcolor fill");
}

// Describes one colour-method run. A first argument of -O means no map is added. warned is the
// method the warning must name, with 0 for no warning. pages lists every page the run must draw.
struct DensityColourCase {
  std::vector<std::string> args;    // before the map (none with -O) and the plot name
  int warned;                       // the method named in the warning, 0 for none
  std::vector<std::string> pages;
};

// Colour methods 4 and 5 paint by the projected density of the input map,
// which only a radius or contour option projects, and -O reads no map at
// all: without one, or with -O, the run says so once, whatever the verbose
// level, before the pages, and still draws them; with one the cells are
// painted and nothing is said.
TEST(Run, DensityColoursWithoutAProjectedMap) {
  const std::string dir = vt::scratch_dir("densitycolour");
  const std::string map = write_shell_map(dir);
  vt::write_file(dir + "/ncs.def", kOneOperatorDef);
  vt::write_file(dir + "/model.pdb", small_model());
  const std::vector<DensityColourCase> cases = {
      {{"-c", "4", "-v", "0"}, 4, {"out.ps"}},
      {{"-c", "4", "-v", "1"}, 4, {"out.ps"}},
      {{"-c", "5", "-v", "0"}, 5, {"out.ps"}},
      {{"-c", "5", "-v", "1"}, 5, {"out.ps"}},
      {{"-c", "4", "-v", "0", "-Q", "-m", "ncs.def"}, 4, {"out.ps", "out.ps_001"}},
      {{"-c", "4", "-v", "0", "-Rbeg", "8", "-Rend", "12"}, 0, {"out.ps"}},
      {{"-c", "5", "-v", "1", "-C", "0.1", "0.9", "0.2", "3", "0"}, 0, {"out.ps"}},
      {{"-O", "-p", "model.pdb", "-c", "4", "-v", "0"}, 4, {"out.ps"}},
      {{"-O", "-p", "model.pdb", "-c", "5", "-v", "1", "-Rbeg", "8", "-Rend", "12", "-C",
        "0.1", "0.9", "0.2", "3", "0"},
       5,
       {"out.ps"}},
      {{"-O", "-p", "model.pdb", "-c", "4", "-v", "0", "-Q", "-m", "ncs.def"},
       4,
       {"out.ps", "out.ps_001"}},
      {{"-O", "-p", "model.pdb", "-c", "3", "-v", "1"}, 0, {"out.ps"}},
  };
  // All cases share one directory and map. The old pages are removed before each run so
  // expect_page cannot pass on a page left by an earlier case.
  for (const DensityColourCase& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    for (const std::string& page : c.pages) std::remove((dir + "/" + page).c_str());
    // -O must come first in the case's arguments for the case to count as a run without a map. The
    // map path is then left out, and the -O wording of the warning is expected.
    const bool no_map = c.args.front() == "-O";
    std::vector<std::string> args = c.args;
    if (!no_map) args.push_back(map);
    args.push_back("out.ps");
    const vt::CommandResult r = vt::run_vorna(dir, args);
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string method = std::to_string(c.warned);
    // The warning has two wordings. One says -O draws without a map. The other says the map is
    // projected only with an -R option or -C. With -O the first applies even when -R and -C are
    // given.
    const std::string warning =
        no_map ? "Warning! Colour method " + method +
                     " colours the cells by the density of a map, and -O draws without one: no "
                     "cell is coloured!!!\n"
               : "Warning! Colour method " + method +
                     " colours the cells by the density of the map, which is projected only "
                     "with an -R option (beg, end, fix, step, mod) or -C: no cell is "
                     "coloured!!!\n";
    // The warning appears exactly once when expected, even across the two pages of a -Q run and at
    // any verbose level, and never otherwise.
    EXPECT_EQ(vt::count_of(r.out, "Warning! Colour method"), c.warned == 0 ? 0u : 1u) << r.out;
    if (c.warned != 0) {
      EXPECT_EQ(vt::count_of(r.out, warning), 1u) << r.out;
      // The warning must come before the limitation block, so it is printed before any page is
      // drawn.
      EXPECT_LT(r.out.find(warning), r.out.find(kLimitationHead));
    }
    for (const std::string& page : c.pages) {
      expect_page(dir + "/" + page);
      // A warned run must still draw its pages but paint no cell. A run with a projected map, or
      // with a colour method that does not use the map, must paint at least one.
      const size_t cells = painted_cells(vt::read_file(dir + "/" + page));
      if (c.warned != 0) {
        EXPECT_EQ(cells, 0u) << page;
      } else {
        EXPECT_GT(cells, 0u) << page;
      }
    }
  }
}

// A matrix file with the input map's matrix and no NCS operator.
const char* const kMapMatrixOnly =
    "{===>} map_use=true;\n\n"
    "{===>} map_matrix=( 1 0 0 )\n"
    "                  ( 0 1 0 )\n"
    "                  ( 0 0 1 );\n\n"
    "{===>} map_vector=( 0 0 0 );\n";

// Returns the line that starts at the first key found after the heading, without its newline, or
// "" if the heading or the key is missing. When no newline follows, find returns npos and substr
// takes the rest of the output.
std::string line_after(const std::string& out, const std::string& heading,
                       const std::string& key) {
  const size_t h = out.find(heading);
  if (h == std::string::npos) return "";
  const size_t k = out.find(key, h);
  if (k == std::string::npos) return "";
  return out.substr(k, out.find('\n', k) - k);
}

TEST(Run, MatrixFileWithoutAnyMatrixEndsTheRun) {
  const std::string dir = vt::scratch_dir("nomatrix");
  vt::write_file(dir + "/empty.def", "");
  vt::write_file(dir + "/model.pdb", small_model());
  vt::write_file(dir + "/other.def",
                 "! NCS operators of another program\n"
                 "  1   1.0 0.0 0.0   0.0 1.0 0.0   0.0 0.0 1.0   0.0 0.0 0.0\n");
  const std::string map = write_shell_map(dir);
  // An empty file, a PDB file and a file in another program's operator format each hold no matrix
  // this run recognises. Both a plain -O run and an averaging run with a map must end with code 4
  // and leave no plot.
  for (const std::string file : {"empty.def", "model.pdb", "other.def"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-O", "-m", file, "out.ps"},
          std::vector<std::string>{"-A", "2", "-C", "0.1", "0.9", "0.2", "3", "0", "-m", file,
                                   map, "out.ps"}}) {
      // args[1] is "-m" in the plain form and "2" in the averaging form, which tells the two runs
      // apart in the trace.
      SCOPED_TRACE(file + " " + args[1]);
      const vt::CommandResult r = vt::run_vorna(dir, args);
      EXPECT_EQ(r.status, 4);
      EXPECT_TRUE(ends_with(r.out, "No matrix was found in the matrix file " + file +
                                       "!!! Aborting!!!\nerror code 4\n"))
          << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
      EXPECT_FALSE(vt::file_exists(dir + "/out.ps"));
    }
  }
}

// Averaging with no operator read is refused before any plot file is
// touched; with a matrix file the message names it and why it gave none.
TEST(Run, AveragingWithoutOperatorsEndsTheRun) {
  const std::string dir = vt::scratch_dir("noops");
  vt::write_file(dir + "/map.def", kMapMatrixOnly);
  // The 60 rotations are written without a skew block but with a map block. ico.def therefore has
  // operators and no skew_use line, while late.def adds that line after all of them.
  vt::ico::NcsDefOptions unskewed;
  unskewed.skew = false;
  unskewed.map = true;
  unskewed.map_block.use = "true";
  const std::string ops = vt::ico::ncs_def_text(vt::ico::rotations(), unskewed);
  vt::write_file(dir + "/ico.def", ops);
  vt::write_file(dir + "/late.def", ops + "{===>} skew_use=false;\n");
  const std::string map = write_shell_map(dir);
  // An existing out.ps, and the snapshot taken after it, let each refusal show that it neither
  // moved nor overwrote the earlier page.
  vt::write_file(dir + "/out.ps", "earlier page\n");
  const std::vector<std::string> contour = {"-C", "0.1", "0.9", "0.2", "3", "0"};
  // Appends the contour option, the map and the plot name, so every case projects a map and only
  // the operators are missing.
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), contour.begin(), contour.end());
    head.push_back(map);
    head.push_back("out.ps");
    return head;
  };
  const std::string no_file =
      "Density averaging (-A) needs the NCS operators of a matrix file (-m)!!! Aborting!!!\n";
  auto no_skew_line = [](const std::string& file) {
    return "Density averaging (-A) needs the NCS operators of a matrix file, and " + file +
           " gives none: it has no {===>} skew_use line, and the operators are read only "
           "after one!!! Aborting!!!\n";
  };
  auto none_after = [](const std::string& file) {
    return "Density averaging (-A) needs the NCS operators of a matrix file, and " + file +
           " gives none after its {===>} skew_use line!!! Aborting!!!\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {with({"-A", "1"}), no_file},
      {with({"-A", "2"}), no_file},
      {with({"-E", "1", "-e0", map, "-C0", "0.1", "0.9", "0.2", "3", "0", "-A0", "1"}), no_file},
      // Only a map block.
      {with({"-A", "1", "-m", "map.def"}), no_skew_line("map.def")},
      {with({"-A", "2", "-m", "map.def"}), no_skew_line("map.def")},
      // 60 operators and a map block; no skew_use line, or one after them.
      {with({"-A", "1", "-m", "ico.def"}), no_skew_line("ico.def")},
      {with({"-A", "2", "-m", "late.def"}), none_after("late.def")},
  };
  // One snapshot is taken before all the cases, so every run must leave the directory exactly as
  // set up: no backup out.ps.1 and no new page.
  const auto before = vt::snapshot(dir);
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const vt::CommandResult r = vt::run_vorna(dir, c.args);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(ends_with(r.out, c.message + "error code 3\n"))
        << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    // Every refusal must also come without any earlier warning.
    EXPECT_EQ(r.out.find("Warning"), std::string::npos);
    // Refused before any plot file is touched.
    EXPECT_EQ(vt::snapshot(dir), before);
  }
}

// A matrix file with only a map matrix places the model as no matrix file
// does: once, unmoved; the against model likewise.
TEST(Run, MapMatrixAloneLeavesTheModelUnmoved) {
  const std::string dir = vt::scratch_dir("maponly");
  vt::write_file(dir + "/map.def", kMapMatrixOnly);
  vt::write_file(dir + "/model.pdb", small_model());
  vt::write_file(dir + "/against.pdb", small_model(6.0));
  // The -c 6 runs measure distances from model.pdb to against.pdb. One run has no matrix file and
  // the other has a file holding only a map matrix, and their results are compared.
  const std::vector<std::string> base = {"-O", "-v", "0", "-p", "model.pdb", "-q",
                                         "against.pdb", "-c", "6"};
  std::vector<std::string> plain = base;
  plain.push_back("plain.ps");
  std::vector<std::string> with_file = base;
  with_file.insert(with_file.end(), {"-m", "map.def", "file.ps"});
  const vt::CommandResult a = vt::run_vorna(dir, plain);
  const vt::CommandResult b = vt::run_vorna(dir, with_file);
  ASSERT_EQ(a.status, 1) << a.out;
  ASSERT_EQ(b.status, 1) << b.out;
  EXPECT_EQ(b.out.find("No atom was found"), std::string::npos) << b.out;
  const std::string roadmap = "************* Spherical Roadmap **********************\n";
  const std::string against = "************* Against another PDB Surface distance";
  // With only a map matrix, the model is placed once, so all 5 atoms of small_model() are counted
  // rather than none or several copies.
  EXPECT_EQ(line_after(b.out, roadmap, "Number of Atoms:"), "Number of Atoms: 5");
  // The distance range must match the run without a matrix file, so the against model was not
  // moved. The check on the next line keeps two missing lines from comparing equal.
  EXPECT_EQ(line_after(b.out, against, "Dist range:"), line_after(a.out, against, "Dist range:"));
  EXPECT_NE(line_after(b.out, against, "Dist range:"), "");
  expect_page(dir + "/file.ps");
}

TEST(Run, DirectoryAsPlotNameIsRefusedAndLeftAlone) {
  const std::string dir = vt::scratch_dir("dirname");
  ASSERT_EQ(mkdir((dir + "/results").c_str(), 0755), 0);
  vt::write_file(dir + "/results/keep.txt", "mine\n");
  // A directory given as the plot name fails to open with code 3. It is neither moved aside to
  // results.1 nor emptied, and its file stays intact.
  const vt::CommandResult r = vt::run_vorna(dir, {"-O", "-v", "0", "results"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(ends_with(r.out, "Can not open the output file of results\nerror code 3\n"))
      << r.out;
  EXPECT_EQ(vt::read_file(dir + "/results/keep.txt"), "mine\n");
  EXPECT_FALSE(vt::file_exists(dir + "/results.1"));
}

// A plot written to a file system that fills up: the run fails with the
// plot file's code, removes the truncated page and puts the earlier one
// back under its name.
// A small tmpfs when one can be mounted (in a private mount namespace), else
// a file-size limit makes the writes fail the same way.
TEST(Run, PageThatDoesNotFitIsRemoved) {
  const std::string dir = vt::scratch_dir("fullfs");
  ASSERT_EQ(mkdir((dir + "/fs").c_str(), 0755), 0);
  // The script receives the file system's directory as $1 and the program as $2. It writes an
  // earlier page, runs the program, then prints its status, the directory listing and out.ps. It
  // always exits with 0, so a nonzero status means setup failed.
  const std::string run_and_list =
      "cd \"$1\" && printf 'earlier page\\n' > out.ps || exit 9\n"
      "\"$2\" -O out.ps; echo \"status=$?\"\n"
      "echo files:; ls -A; echo kept:; cat out.ps; exit 0\n";
  // The tmpfs is limited to 64k. The mount happens inside the namespace that unshare -m creates,
  // and a failed mount exits with 8.
  const std::string tmpfs =
      "mount -t tmpfs -o size=64k vorna_test \"$1\" 2>/dev/null || exit 8\n" + run_and_list;
  // Ignoring SIGXFSZ makes writes past the ulimit -f limit fail with an error instead of killing
  // the process, so the program itself meets the full-disk failure.
  const std::string limit = "trap '' XFSZ; ulimit -f 64 || exit 9\n" + run_and_list;
  vt::CommandResult r = vt::run(dir, {"/usr/bin/unshare", "-m", "/bin/sh", "-c", tmpfs, "sh",
                                      dir + "/fs", VORNA_BIN});
  // A nonzero status from unshare, or the mount's exit 8, falls back to the file-size limit in the
  // same directory.
  if (r.status != 0) {  // no mount namespace or no tmpfs here
    r = vt::run(dir, {"/bin/sh", "-c", limit, "sh", dir + "/fs", VORNA_BIN});
    ASSERT_EQ(r.status, 0) << r.out;
  }
  EXPECT_NE(r.out.find("Can not open the output file of out.ps\nerror code 3\nstatus=3\n"),
            std::string::npos)
      << r.out;
  // ls -A would also list hidden names. Only out.ps may remain, and it must hold the earlier page:
  // the truncated page is gone and no backup is left behind.
  EXPECT_NE(r.out.find("files:\nout.ps\nkept:\nearlier page\n"), std::string::npos) << r.out;
}

}  // namespace
