// Plot file names, moving an old plot aside, and opening a page so that a
// run that fails leaves the directory as it found it.
#ifndef VORNA_OUTFILE_H
#define VORNA_OUTFILE_H

#include <cstdio>
#include <string>

// Plot k of a run: the base name for k = 0, "<base>_%03d" for the further
// plots of option -Q (out.ps_001, ...).
std::string plot_file_name(const std::string& base, int k);

// When anything exists under name (a dangling link or an unreadable file
// included), renames it to the first free "<name>.<n>", n = 1, 2, ... and
// stores that name in *aside (left empty when nothing was there).
// Returns false when name is a directory (left untouched) or when a rename
// was needed and failed.
bool move_aside(const std::string& name, std::string* aside);

// Creates name for writing; fails (null) when anything exists under it.
FILE* create_exclusive(const std::string& name);

// True when name, links followed, is a FIFO, a device node or a socket: a
// page for such a target is written into it and the target is never moved
// aside, renamed or replaced.
bool is_special_target(const std::string& name);

// True when name, links followed, is a directory.
bool is_directory_target(const std::string& name);

// True when both names exist and are one file (device and inode, links
// followed).
bool same_file(const std::string& a, const std::string& b);

// Opens the page of plot name: a special target in place, anything else by
// moving the old file aside and creating a new one. Until finish_plot has
// closed it successfully the page is pending: should the process exit
// before that (any error code), the new file is removed and the old file
// moved back to its name. Null when the page cannot be opened (nothing is
// left changed then).
FILE* open_plot(const std::string& name);

// Closes the pending page. A page that did not reach its file in full (a
// write or the close failed) is abandoned as on an exit, and false returned.
bool finish_plot(FILE* file);

// Undoes the pending page now, if there is one: the exit path calls it.
void abandon_plot();

#endif  // VORNA_OUTFILE_H
