// The run's pages: prepared, written, committed together, or undone.
//
// A page is written to a new hidden file beside the name it will take and
// takes that name only when the whole run has completed: every page of the
// run together, at the end, each moving an existing file of its name aside
// to the first free "<name>.<n>". Until then the hidden files are all the
// run has made and nothing else is touched, so a run that fails, is ended
// by a signal or runs out of memory removes them and leaves every name as
// it found it; a signal or a failure while the pages take their names
// undoes what was done, and so does a fault or an abort of the run's own
// flow there (its handler finishes an undo that it cut short). A FIFO, a
// device or the run's own standard output takes its page in place, as it
// is written. Each page's folder is held open from the names' check on: a
// folder moved or renamed meanwhile takes the run's files with it, and the
// page takes its name there.
//
// Not promised, as it would take more than it guards against:
// - a fault inside a handler's undo ends the run at once (ending.h): pages
//   that took their names and earlier files moved aside stay, unreported;
// - an earlier file with a second name in its own series (the user's hard
//   link "<name>.<n>") can be taken for it by an undo that a fault started
//   while the file was being moved aside;
// - after SIGKILL the name can be free, its earlier file at "<name>.1";
// - an exclusive create that a file server made but answered with failure
//   (a lost reply) leaves an empty hidden file or reservation: nothing
//   tells it from another program's file (moves.h);
// - the folders are synced as well as the file system allows: a failed
//   sync is not reported;
// - without a no-replace rename and hard links, runs that end together can
//   replace each other's pages (moves.h).
#ifndef VORNA_PAGES_H
#define VORNA_PAGES_H

#include <cstdio>
#include <string>
#include <vector>

// Plot k of a run: the base name for k = 0, "<base>_%03d" for the further
// plots of option -Q (out.ps_001, ...).
std::string plot_file_name(const std::string& base, int k);

// When name (links followed) is the file of descriptor 1, the run's
// standard output, the page will be written down that descriptor and the
// report goes to standard error from now on: kYes then. kRefused, with the
// cause printed, when standard error is that same open file (the report
// would be written inside the page; a terminal or a character device
// shared by both excepted), or when standard output was closed at the
// start. Called before the report begins. Never kYes with -Q (several):
// the further pages could not be named after it.
enum class StandardOutputPage { kNo, kYes, kRefused };
StandardOutputPage page_to_standard_output(const std::string& name, bool several);

// True when the page named page and the file other exist and are one file
// (device and inode, links followed). The page on standard output is the
// file that descriptor 1 was when the run started.
bool page_is_file(const std::string& page, const std::string& other);

// Checks the names of every page of the run (names[0] the base name) and
// how each will be written. A refused name gets its cause printed and its
// index returned; -1 when all can be written. several: the run writes one
// page per operator (-Q), which a FIFO, a device or the standard output
// cannot take.
int prepare_pages(const std::vector<std::string>& names, bool several);

// Opens page k for writing: a new hidden file, or the FIFO, device or
// standard output in place. Null, with the cause printed, when it cannot.
FILE* begin_page(int k);

// Ends page k: everything written, flushed to the disk and closed. False,
// with the system's reason printed, when any of it failed.
bool end_page(int k, FILE* file);

// Every page written takes its name, an existing file of that name moved
// aside first. All or none: when one cannot, those done are undone and its
// index returned (the reason printed), and the run is failing: the endings
// stay held to its exit, so that it ends with its own code whatever signal
// comes. A signal that has come by the time the last page's move returns
// undoes them too and ends the run by that signal. -1 when all stand and no
// signal came: the run has completed at that check, and their folders are
// synced. Each file moved aside is named with where it went: the earlier
// file once the run has completed, another run's page that took the name
// meanwhile as it is moved. What the undo cannot put back it names in the
// report as it goes, and a "<name>.<n>" series it cannot search (a folder
// that can be written but not read) with the cause; a file moved aside
// that is not the one found under the name (another run's page, put there
// meanwhile) is named too, and is the one an undo gives the name back.
int commit_pages();

#endif  // VORNA_PAGES_H
