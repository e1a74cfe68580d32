// Plot file names, moving an old plot aside, and creating a new plot file
// without ever replacing an existing one.
#ifndef VORNA_OUTFILE_H
#define VORNA_OUTFILE_H

#include <cstdio>
#include <string>

// Plot k of a run: the base name for k = 0, "<base>_%03d" for the further
// plots of option -Q (out.ps_001, ...).
std::string plot_file_name(const std::string& base, int k);

// When anything exists under name (a dangling link or an unreadable file
// included), renames it to the first free "<name>.<n>", n = 1, 2, ...
// Returns false when name is a directory (left untouched) or when a rename
// was needed and failed.
bool move_aside(const std::string& name);

// Creates name for writing; fails (null) when anything exists under it.
FILE* create_exclusive(const std::string& name);

#endif  // VORNA_OUTFILE_H
