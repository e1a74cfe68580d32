// Whole runs on the example at several thread counts: standard output and
// every page are the same as on one thread (apart from times and dates), and
// the radial walks that have no useful end are refused or skipped.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "testsupport.h"

namespace {

std::string tool_path() {
  std::string bin = VORNA_BIN;
  const std::string tail = "/app/vorna";
  return bin.substr(0, bin.size() - tail.size()) + "/tools/make_example";
}

// The example's 3-fold subgroup: the identity and the two turns about the
// (1, 1, 1) axis.
std::string three_fold_operators() {
  const char* const rows[3][3] = {
      {"1.0 0.0 0.0", "0.0 1.0 0.0", "0.0 0.0 1.0"},
      {"0.0 0.0 1.0", "1.0 0.0 0.0", "0.0 1.0 0.0"},
      {"0.0 1.0 0.0", "0.0 0.0 1.0", "1.0 0.0 0.0"}};
  std::string s = "{===>} skew_use=false;\n\n";
  for (int k = 0; k < 3; ++k) {
    const std::string n = std::to_string(k + 1);
    s += "{===>} ncs_op_" + n + "=true;\n\n";
    s += "{===>} ncs_matrix_" + n + "=( " + rows[k][0] + " )\n";
    s += "                     ( " + std::string(rows[k][1]) + " )\n";
    s += "                     ( " + std::string(rows[k][2]) + " );\n\n";
    s += "{===>} ncs_vector_" + n + "=( 0.0 0.0 0.0 );\n\n";
  }
  return s + "{===>} map_use=false;\n";
}

// The example (map, model, 60 operators), the 3-fold operators, a larger
// model and an against model near it.
std::string make_inputs(const std::string& tag) {
  const std::string dir = vt::scratch_dir(tag);
  const vt::CommandResult r = vt::run(dir, {tool_path(), dir}, true);
  EXPECT_EQ(r.status, 0) << r.out;
  vt::write_file(dir + "/three.def", three_fold_operators());
  // Twenty shifted copies of the model (480 atoms, enough to share the
  // atoms out over threads) and the same moved by 1.7 A along x.
  std::istringstream in(vt::read_file(dir + "/ico.pdb"));
  std::vector<std::string> atoms;
  std::string line, model, moved;
  while (std::getline(in, line))
    if (line.rfind("ATOM", 0) == 0 && line.size() >= 54) atoms.push_back(line);
  for (int k = 0; k < 20; ++k)
    for (const std::string& a : atoms)
      for (double dx : {0.0, 1.7}) {
        char xyz[32];
        std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f",
                      std::stod(a.substr(30, 8)) + 0.37 * k + dx,
                      std::stod(a.substr(38, 8)) - 0.21 * k,
                      std::stod(a.substr(46, 8)) + 0.13 * k);
        (dx == 0.0 ? model : moved) += a.substr(0, 30) + xyz + a.substr(54) + "\n";
      }
  vt::write_file(dir + "/model.pdb", model);
  vt::write_file(dir + "/moved.pdb", moved);
  return dir;
}

// Text without the lines that carry a time or a date.
std::string without_times(const std::string& text) {
  static const char* const kVarying[] = {"Started at ", "Ended at ",
                                         "CPU Time:", "%%CreationDate:"};
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    bool keep = true;
    for (const char* v : kVarying) keep = keep && line.rfind(v, 0) != 0;
    if (keep) out += line + "\n";
  }
  return out;
}

// Names of the files in dir that start with prefix, sorted.
std::vector<std::string> files_with_prefix(const std::string& dir,
                                           const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.rfind(prefix, 0) == 0) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

vt::CommandResult run_on_threads(const std::string& dir, int threads,
                                 const std::vector<std::string>& args) {
  std::vector<std::string> argv = {
      "/usr/bin/env", "OMP_NUM_THREADS=" + std::to_string(threads), VORNA_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return vt::run(dir, argv);
}

struct RunCase {
  const char* name;
  std::vector<std::string> args;  // the map and the page name follow
};

const RunCase kRuns[] = {
    {"SumNoAveraging", {"-Rmod", "0", "-Rbeg", "80", "-Rend", "100"}},
    {"MeanAllOperators",
     {"-A", "1", "-Rmod", "1", "-Rbeg", "80", "-Rend", "100", "-m", "ico.def"}},
    {"MeanOneCopyWithRoadmap",
     {"-A", "2", "-Rbeg", "80", "-Rend", "100", "-m", "ico.def", "-p",
      "ico.pdb", "-c", "4"}},
    {"FixedRadiusAllOperators",
     {"-A", "1", "-Rmod", "2", "-Rfix", "88", "-m", "ico.def"}},
    {"RoadmapRadiusOneCopy",
     {"-A", "2", "-Rmod", "3", "-m", "ico.def", "-p", "ico.pdb", "-c", "5"}},
    {"IcosahedralShell",
     {"-A", "1", "-I", "-Rbeg", "80", "-Rend", "100", "-m", "ico.def"}},
    {"PlotPerOperator",
     {"-A", "1", "-Q", "-D", "4", "-Rbeg", "80", "-Rend", "100", "-m",
      "three.def", "-C", "0.2", "1.4", "0.4", "1", "0"}},
    {"AdditionalMap",
     {"-A", "1", "-Rbeg", "80", "-Rend", "100", "-m", "ico.def", "-E", "1",
      "-e0", "ico.xplor", "-A0", "2", "-R0mod", "2", "-R0fix", "90", "-C0",
      "0.2", "1.4", "0.4", "1", "7"}},
    {"AtomDistancesMethod10",
     {"-O", "-p", "model.pdb", "-q", "moved.pdb", "-c", "10"}},
    {"AtomDistancesMethod11",
     {"-O", "-p", "model.pdb", "-q", "moved.pdb", "-c", "11", "-m",
      "ico.def"}},
    // Warning pairs for samples outside the map, printed in ray order:
    // every pair at -v 2, the first 100 of the pass and a count at -v 1.
    {"OutsideWarnings",
     {"-v", "2", "-Rbeg", "90", "-Rend", "140", "-D", "2"}},
    {"NoCopyInsideWarnings",
     {"-v", "2", "-A", "2", "-Rmod", "2", "-Rfix", "160", "-D", "3", "-m",
      "ico.def"}},
    {"OutsideWarningsListed",
     {"-v", "1", "-Rbeg", "90", "-Rend", "140", "-D", "2"}},
    {"NoCopyInsideWarningsListed",
     {"-v", "1", "-A", "2", "-Rmod", "2", "-Rfix", "160", "-D", "3", "-m",
      "ico.def"}},
};

class ThreadCounts : public ::testing::TestWithParam<RunCase> {};

TEST_P(ThreadCounts, OutputAndPagesAsOnOneThread) {
  const RunCase& c = GetParam();
  const std::string dir = make_inputs(std::string("threads_") + c.name);
  const bool no_map =
      std::find(c.args.begin(), c.args.end(), "-O") != c.args.end();
  std::string one_out;
  std::vector<std::string> one_pages;
  for (int threads : {1, 2, 7}) {
    // The page carries its own name: every run writes the same one, and
    // its pages are removed once read.
    const std::string page = "t.ps";
    std::vector<std::string> args = c.args;
    if (!no_map) args.push_back("ico.xplor");
    args.push_back(page);
    const vt::CommandResult r = run_on_threads(dir, threads, args);
    ASSERT_EQ(r.status, 1) << r.out.substr(0, 4000);
    const std::string out = without_times(r.out);
    std::vector<std::string> pages;
    for (const std::string& f : files_with_prefix(dir, page)) {
      if (threads == 1) {
        EXPECT_TRUE(vt::ps_renders(dir + "/" + f)) << f;
      }
      pages.push_back(without_times(vt::read_file(dir + "/" + f)));
      std::remove((dir + "/" + f).c_str());
    }
    ASSERT_FALSE(pages.empty());
    if (threads == 1) {
      one_out = out;
      one_pages = pages;
      continue;
    }
    EXPECT_TRUE(out == one_out) << threads << " threads: standard output differs";
    ASSERT_EQ(pages.size(), one_pages.size()) << threads << " threads";
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_TRUE(pages[i] == one_pages[i])
          << threads << " threads: page " << i << " differs";
  }
  const std::string name = c.name;
  if (name == "OutsideWarnings") {
    EXPECT_GT(vt::count_of(one_out, "out of the map boundary"), 1000u);
  } else if (name == "NoCopyInsideWarnings") {
    EXPECT_GT(vt::count_of(one_out, "Cannot interpolate density grid"), 100u);
  } else if (name == "OutsideWarningsListed") {
    EXPECT_EQ(vt::count_of(one_out,
                           " Warning!!!Point is out of the map boundary!!!\n"
                           " The density will be treated as 0.0!!!\n"),
              100u);
    EXPECT_EQ(vt::count_of(one_out, " more points are out of the map "
                                    "boundary (not listed; -v 2 lists them "
                                    "all)"),
              1u);
  } else if (name == "NoCopyInsideWarningsListed") {
    EXPECT_EQ(vt::count_of(one_out, " Warning!!!Cannot interpolate density "
                                    "grid "),
              100u);
    EXPECT_EQ(vt::count_of(one_out, " Warning!!!Cannot interpolate density "
                                    "at "),
              1u);
  } else if (name == "PlotPerOperator") {
    EXPECT_EQ(one_pages.size(), 4u);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ThreadCounts, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& i) {
                           return std::string(i.param.name);
                         });

// Radial ranges whose walk has no useful end are refused before the
// projection.
TEST(RadialWalks, EndlessRangesAreRefused) {
  const std::string dir = make_inputs("threads_endless");
  // A map whose voxel (the default step) is 1e-12 A.
  std::string tiny = dir + "/tiny.mrc";
  std::vector<float> zeros(8 * 8 * 8, 1.0f);
  char mrc = 'M';
  int n = 8, quiet = 0;
  float pixel = 1e-12f;
  ASSERT_EQ(write_map_(&tiny[0], &mrc, &n, &n, &n, zeros.data(), &quiet, &pixel),
            0);
  const std::vector<std::vector<std::string>> runs = {
      {"-Rbeg", "60", "-Rend", "110", "tiny.mrc"},
      {"-Rend", "1e18", "ico.xplor"},
      {"-Rstep", "1e-320", "ico.xplor"},
      {"-Rbeg", "-2147483649", "ico.xplor"},
  };
  for (std::vector<std::string> args : runs) {
    args.push_back("p.ps");
    const vt::CommandResult r = vt::run_vorna(dir, args);
    EXPECT_EQ(r.status, 3) << args[1] << "\n" << r.out;
    EXPECT_NE(r.out.find("takes too many steps!!! Aborting!!!\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(vt::count_of(r.out, "Warning"), 0u);
  }
}

// Operators whose 3-fold axes leave most of the sphere uncovered: the rays
// near 90 degrees from every 3-fold axis are skipped, one line each.
TEST(RadialWalks, IcosahedralShellWithoutCoverEnds) {
  const std::string dir = make_inputs("threads_cover");
  const vt::CommandResult r = vt::run_vorna(
      dir, {"-A", "1", "-I", "-Rbeg", "80", "-Rend", "100", "-m", "three.def",
            "ico.xplor", "p.ps"});
  EXPECT_EQ(r.status, 1) << r.out.substr(0, 4000);
  const size_t skipped = vt::count_of(r.out, "takes too many steps");
  EXPECT_GT(skipped, 0u);
  EXPECT_EQ(skipped, vt::count_of(r.out, " Warning!!!Icosahedral radial range"));
  EXPECT_TRUE(vt::ps_renders(dir + "/p.ps"));
}

}  // namespace
