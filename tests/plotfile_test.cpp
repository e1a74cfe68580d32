// Where the page goes and what a failed run leaves behind: special files and
// links as plot names, plot names that are the run's own inputs, refusals
// that must leave the directory as it was, and failures after the page was
// opened.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_fixture.h"
#include "testsupport.h"

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

mode_t type_of(const std::string& path, bool follow) {
  struct stat st;
  const int r = follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  return r == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Runs vorna with a page name that a FIFO reader or a device takes; the
// script prints the status and the reader's bytes land in got.ps.
vt::CommandResult run_script(const std::string& dir, const std::string& script) {
  return vt::run(dir, {"/usr/bin/timeout", "60", "/bin/sh", "-c", script, "sh", VORNA_BIN});
}

// A device node can be made only with the privilege to make one; where the
// user lacks it, that case is skipped with the reason after the others ran.
TEST(PlotTarget, SpecialFilesAreWrittenInPlace) {
  struct Case {
    const char* what;
    const char* setup;   // shell lines making the target "page"
    mode_t link_type;    // what "page" itself is, before and after
    mode_t final_type;   // what it finally names
    bool reader;         // a FIFO whose reader keeps the page in got.ps
    bool privileged;     // the setup makes a device node
  };
  const std::vector<Case> cases = {
      {"FIFO", "mkfifo page", S_IFIFO, S_IFIFO, true, false},
      {"link to a FIFO", "mkfifo fifo && ln -s fifo page", S_IFLNK, S_IFIFO, true, false},
      {"device node", "mknod page c 1 3", S_IFCHR, S_IFCHR, false, true},
      {"link to a device", "ln -s /dev/null page", S_IFLNK, S_IFCHR, false, false},
  };
  std::string refused;  // the case whose setup this user may not do, and why
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = vt::scratch_dir("special");
    const std::string reader = c.reader ? "cat page > got.ps & " : "";
    // The setup's complaint, if any, comes first in the output.
    const std::string script = "{ " + std::string(c.setup) + "; } 2>&1 || exit 9\n" + reader +
                               "\"$1\" -O -v 0 page > log.txt; st=$?; wait; echo status=$st\n";
    const vt::CommandResult r = run_script(dir, script);
    if (c.privileged && r.status == 9) {
      refused = std::string(c.what) + ": cannot make a device node here (" +
                r.out.substr(0, r.out.find('\n')) + ")";
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("status=1\n"), std::string::npos) << r.out;
    EXPECT_EQ(type_of(dir + "/page", false), c.link_type);
    EXPECT_EQ(type_of(dir + "/page", true), c.final_type);
    EXPECT_FALSE(vt::file_exists(dir + "/page.1"));
    if (c.reader) {
      EXPECT_TRUE(ends_with(vt::read_file(dir + "/got.ps"), " showpage\n"));
      EXPECT_TRUE(vt::ps_renders(dir + "/got.ps"));
    }
  }
  if (!refused.empty()) GTEST_SKIP() << refused;
}

// The standard output as the plot name, when it is a pipe: the page goes
// down it alone, the report to standard error, and nothing under /dev is
// touched. Here the link stands in a scratch directory.
TEST(PlotTarget, StdoutLinkOntoAPipe) {
  const std::string dir = vt::scratch_dir("stdoutpipe");
  const std::string script =
      "mkdir dev && ln -s /proc/self/fd/1 dev/stdout || exit 9\n"
      "\"$1\" -O -v 0 dev/stdout 2> report.txt | cat > got.ps; echo done\n";
  const vt::CommandResult r = run_script(dir, script);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(type_of(dir + "/dev/stdout", false), static_cast<mode_t>(S_IFLNK));
  EXPECT_FALSE(vt::file_exists(dir + "/dev/stdout.1"));
  const std::string got = vt::read_file(dir + "/got.ps");
  EXPECT_EQ(got.rfind("%!PS", 0), 0u);
  EXPECT_TRUE(ends_with(got, " showpage\n")) << got.substr(got.size() > 300 ? got.size() - 300 : 0);
  EXPECT_TRUE(vt::ps_renders(dir + "/got.ps"));
  const std::string report = vt::read_file(dir + "/report.txt");
  EXPECT_EQ(report.rfind("*******************   Limitation", 0), 0u) << report;
  EXPECT_TRUE(ends_with(report, "*******************      End       *******************\n"))
      << report;
}

// A link to a regular file: the file it names is moved aside in its own
// directory and the page written there; the link stays the link.
TEST(PlotTarget, LinkToARegularFileStaysALink) {
  const std::string dir = vt::scratch_dir("linkreg");
  ASSERT_EQ(mkdir((dir + "/runs").c_str(), 0755), 0);
  vt::write_file(dir + "/runs/today.ps", "earlier page\n");
  ASSERT_EQ(symlink("runs/today.ps", (dir + "/latest.ps").c_str()), 0);
  const vt::CommandResult r = vt::run_vorna(dir, {"-O", "-v", "0", "latest.ps"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(type_of(dir + "/latest.ps", false), static_cast<mode_t>(S_IFLNK));
  EXPECT_FALSE(vt::file_exists(dir + "/latest.ps.1"));
  EXPECT_EQ(vt::read_file(dir + "/runs/today.ps.1"), "earlier page\n");
  EXPECT_TRUE(vt::ps_renders(dir + "/runs/today.ps"));
}

// A plot name that is one of the run's inputs, by name or through a link,
// is refused before anything is moved.
TEST(PlotTarget, InputsAreNeverThePage) {
  struct Case {
    std::vector<std::string> args;  // the plot name comes last
    const char* input;
  };
  auto run_with = [&](std::vector<std::string> head, const std::string& plot) {
    head.push_back(plot);
    return head;
  };
  const std::vector<Case> cases = {
      {{"-v", "0", "-C", "0.1", "0.9", "0.2", "3", "0", "shell.mrc"}, "shell.mrc"},
      {{"-v", "0", "-E", "1", "-e0", "other.mrc", "-C0", "0.1", "0.9", "0.2", "3", "0",
        "shell.mrc"},
       "other.mrc"},
      {{"-O", "-v", "0", "-p", "model.pdb"}, "model.pdb"},
      {{"-O", "-v", "0", "-p", "model.pdb", "-q", "against.pdb", "-c", "6"}, "against.pdb"},
      {{"-O", "-v", "0", "-p", "model.pdb", "-c", "colour.pdb"}, "colour.pdb"},
      {{"-O", "-v", "0", "-p", "model.pdb", "-m", "ncs.def"}, "ncs.def"},
  };
  for (const Case& c : cases) {
    for (const bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(c.input) + (through_link ? " through a link" : ""));
      const std::string dir = vt::scratch_dir("inputs");
      write_shell_map(dir);
      vt::write_file(dir + "/other.mrc", vt::read_file(dir + "/shell.mrc"));
      vt::write_file(dir + "/model.pdb", small_model());
      vt::write_file(dir + "/against.pdb", small_model(6.0));
      vt::write_file(dir + "/colour.pdb", small_model());
      vt::write_file(dir + "/ncs.def", kOneOperatorDef);
      std::string plot = c.input;
      if (through_link) {
        ASSERT_EQ(symlink(c.input, (dir + "/alias.ps").c_str()), 0);
        plot = "alias.ps";
      }
      const auto before = vt::snapshot(dir);
      const vt::CommandResult r = vt::run_vorna(dir, run_with(c.args, plot));
      EXPECT_EQ(r.status, 3) << r.out;
      EXPECT_TRUE(ends_with(r.out, "The plot file " + plot + " is the input file " + c.input +
                                       "!!!\nCan not open the output file of " + plot +
                                       "\nerror code 3\n"))
          << r.out;
      EXPECT_EQ(vt::snapshot(dir), before);
    }
  }
}

// With -O only the plot name follows the options; a second name would be
// the page under -O's reading of the line, so the run is refused.
TEST(PlotTarget, SecondNameAfterOIsRefused) {
  const std::string dir = vt::scratch_dir("secondname");
  write_shell_map(dir);
  vt::write_file(dir + "/model.pdb", small_model());
  const auto before = vt::snapshot(dir);
  const vt::CommandResult r =
      vt::run_vorna(dir, {"-O", "-v", "0", "-p", "model.pdb", "-c", "1", "shell.mrc", "out.ps"});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_TRUE(ends_with(r.out,
                        "With -O only the plot file name follows the options: out.ps is not "
                        "used!!!\nCan not open the output file of shell.mrc\nerror code 3\n"))
      << r.out;
  EXPECT_EQ(vt::snapshot(dir), before);
}

// Refusals that need only the options, the headers and the matrix file
// come before the page: the directory is left exactly as it was.
TEST(EarlyRefusal, LeavesTheDirectoryAsItWas) {
  struct Case {
    std::vector<std::string> args;  // before the map and page names
    int status;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {{"-Rbeg", "8", "-Rend", "10", "-Rstep", "1e-9"}, 3,
       "Radial range 8 to 10 at step 1e-09 takes too many steps!!! Aborting!!!\nerror code 3\n"},
      {{"-E", "1", "-e0", "shell.mrc", "-C0", "0.1", "0.9", "0.2", "3", "0", "-R0beg", "8",
        "-R0end", "10", "-R0step", "1e-9", "-C", "0.1", "0.9", "0.2", "3", "0"},
       3,
       "Radial range 8 to 10 at step 1e-09 takes too many steps!!! Aborting!!!\nerror code 3\n"},
      {{"-I", "-C", "0.1", "0.9", "0.2", "3", "0"}, 3,
       "-I option requires axes to be calculated from the matrix file!!!\nerror code 3\n"},
      {{"-C", "0", "1e9", "1e-3", "3", "0"}, 37,
       "Not enough memory to generate contour levels,Aborting!!!\nerror code 37\n"},
      {{"-C", "0.1", "0.9", "0.2", "3", "20"}, 51,
       "Color id of 20 is not supported!!!\nAborting\nerror code 51\n"},
      {{"-C", "0.1", "0.9", "0.2", "30", "0"}, 45,
       "line type 30 is not supported!!!\nAborting!!!\nerror code 45\n"},
      {{"-E", "1", "-e0", "shell.mrc", "-C0", "0.1", "0.9", "0.2", "3", "18"}, 51,
       "Color id of 18 is not supported!!!\nAborting\nerror code 51\n"},
      {{"-L", "1", "10", "10", "50", "50", "30", "3"}, 51,
       "Color id of 30 is not supported!!!\nAborting\nerror code 51\n"},
      {{"-L", "1", "10", "10", "50", "50", "3", "0"}, 45,
       "line type 0 is not supported!!!\nAborting!!!\nerror code 45\n"},
      {{"-N", "1", "10", "10", "5", "2", "40"}, 51,
       "Color id of 40 is not supported!!!\nAborting\nerror code 51\n"},
      {{"-A", "1", "-C", "0.1", "0.9", "0.2", "3", "0"}, 3,
       "Density averaging (-A) needs the NCS operators of a matrix file (-m)!!! "
       "Aborting!!!\nerror code 3\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const std::string dir = vt::scratch_dir("early");
    write_shell_map(dir);
    vt::write_file(dir + "/out.ps", "earlier page\n");
    const auto before = vt::snapshot(dir);
    std::vector<std::string> args = {"-v", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"shell.mrc", "out.ps"});
    const vt::CommandResult r = vt::run_vorna(dir, args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(ends_with(r.out, c.tail)) << r.out;
    EXPECT_EQ(vt::snapshot(dir), before);
  }
}

// Averaging that the operators cannot serve is refused; averaging that
// changes nothing, or one copy at each roadmap atom, is not.
TEST(EarlyRefusal, AveragingOnlyWhereItWouldDrawNothing) {
  const std::string dir = vt::scratch_dir("average");
  write_shell_map(dir);
  // Atoms at radius 8 to 12, inside the 32 A box.
  vt::write_file(dir + "/model.pdb", small_model(-82.0));
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      // The input map read but not projected.
      {{"-A", "1", "shell.mrc", "a.ps"}, 1},
      // An additional map read but not projected.
      {{"-E", "1", "-e0", "shell.mrc", "-A0", "1", "-C", "0.1", "0.9", "0.2", "3", "0",
        "shell.mrc", "b.ps"},
       1},
      // One copy at the roadmap radius: each ray held by an atom is sampled there.
      {{"-A", "2", "-Rmod", "3", "-p", "model.pdb", "-c", "5", "-dmin", "0", "-dmax", "1",
        "shell.mrc", "c.ps"},
       1},
      // One copy along whole rays would look for operators that do not exist.
      {{"-A", "2", "-Rmod", "2", "-Rfix", "8", "-C", "0.1", "0.9", "0.2", "3", "0",
        "shell.mrc", "d.ps"},
       3},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-v", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args[2] + " " + args.back());
    const vt::CommandResult r = vt::run_vorna(dir, args);
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.status == 1) {
      EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
      EXPECT_TRUE(vt::ps_renders(dir + "/" + args.back()));
    } else {
      EXPECT_FALSE(vt::file_exists(dir + "/" + args.back()));
    }
  }
}

// A failure after the page was opened (here a singular map matrix met by
// the projection) takes the partial page away and puts the earlier one back.
TEST(LateFailure, EarlierPageGoesBack) {
  const std::string dir = vt::scratch_dir("late");
  write_shell_map(dir);
  vt::write_file(dir + "/singular.def",
                 "{===>} map_use=invert;\n\n"
                 "{===>} map_matrix=( 1 0 0 )\n"
                 "                  ( 0 0 0 )\n"
                 "                  ( 0 0 1 );\n\n"
                 "{===>} map_vector=( 0 0 0 );\n");
  vt::write_file(dir + "/out.ps", "earlier page\n");
  const auto before = vt::snapshot(dir);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const vt::CommandResult r = vt::run_vorna(
        dir, {"-v", "0", "-m", "singular.def", "-C", "0.1", "0.9", "0.2", "3", "0", "shell.mrc",
              "out.ps"});
    EXPECT_EQ(r.status, 55) << r.out;
    EXPECT_TRUE(ends_with(r.out, "error code 55\n")) << r.out;
    EXPECT_EQ(vt::snapshot(dir), before);  // and no new .1 on a retry
  }
}

// A page that outgrows a file-size limit: the write fails (the signal is
// ignored), the run ends with the plot file's code and the earlier page
// stands under its name again.
TEST(LateFailure, FileSizeLimitTakesTheCleanUpPath) {
  const std::string dir = vt::scratch_dir("xfsz");
  const std::string script =
      "printf 'earlier page\\n' > out.ps || exit 9\n"
      "ulimit -f 16 || exit 9\n"
      "\"$1\" -O out.ps > log.txt; echo \"status=$?\"\n";
  const vt::CommandResult r = run_script(dir, script);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("status=3\n"), std::string::npos) << r.out;
  const std::string log = vt::read_file(dir + "/log.txt");
  EXPECT_TRUE(ends_with(log, "Can not open the output file of out.ps\nerror code 3\n")) << log;
  EXPECT_EQ(vt::read_file(dir + "/out.ps"), "earlier page\n");
  EXPECT_FALSE(vt::file_exists(dir + "/out.ps.1"));
}

}  // namespace
