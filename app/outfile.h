// Plot file names, moving an old plot aside, and opening a page so that a
// run that fails leaves the directory as it found it.
#ifndef VORNA_OUTFILE_H
#define VORNA_OUTFILE_H

#include <cstdio>
#include <string>

// Plot k of a run: the base name for k = 0, "<base>_%03d" for the further
// plots of option -Q (out.ps_001, ...).
std::string plot_file_name(const std::string& base, int k);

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

#endif  // VORNA_OUTFILE_H
