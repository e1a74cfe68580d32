// Helpers shared by the tests: scratch directories, running the built
// program or a peer tool, and the Ghostscript check every written page must
// pass.
#ifndef VORNA_TESTSUPPORT_H
#define VORNA_TESTSUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vt {

struct CommandResult {
  int status = -1;   // exit status, or 128 + signal
  std::string out;   // standard output (and standard error when merged)
};

// A fresh, empty directory under the build tree.
std::string scratch_dir(const std::string& tag);

// Runs argv[0] with the arguments in dir; stdin is /dev/null. Standard error
// is merged into out when merge_stderr is set.
CommandResult run(const std::string& dir, const std::vector<std::string>& argv,
                  bool merge_stderr = false);

// Runs the built vorna binary with args in dir.
CommandResult run_vorna(const std::string& dir,
                        const std::vector<std::string>& args);

// Runs a Python script with Debian's interpreter (/usr/bin/python3, which
// has gemmi, mrcfile and tifffile), in dir.
CommandResult run_python(const std::string& dir, const std::string& script);

// Renders a PostScript file with Ghostscript (nullpage device, -dSAFER) and
// fails on any PostScript error.
::testing::AssertionResult ps_renders(const std::string& path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

// Path of a file in the source tree (e.g. "examples/ico.def").
std::string source_path(const std::string& rel);

// Every entry of a directory with its type: links by their target, regular
// files by their content (a long one by its size, a digest and its first
// bytes, so that a failing comparison does not print whole pages).
std::map<std::string, std::string> snapshot(const std::string& dir);

// Polls cond every two milliseconds for up to a minute; false when it
// never held.
bool eventually(const std::function<bool()>& cond);

// Number of non-overlapping occurrences of needle in hay.
size_t count_of(const std::string& hay, const std::string& needle);

}  // namespace vt

#endif  // VORNA_TESTSUPPORT_H
