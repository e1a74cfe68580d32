// What ends a run, and what a run that ends unfinished leaves behind: nothing
// of its own.
//
// guard_run() comes first in main. From then on the files the run has
// listed here are removed however it ends before it has completed: an exit,
// a lack of memory, or any signal whose default ends a process (the faults
// included, which still end it as a crash). A run ended by a signal ends by
// that signal within moments, whatever else arrives meanwhile. While the
// run holds the endings (a step that must not be cut in two), a signal sent
// to it waits for that step; a fault, or an abort of the run's own, cannot
// wait and calls the step's undo first. Once the run has completed, its
// status is its own and signals no longer end it.
//
// The clean-up itself is not guarded: every ending signal, the faults
// among them, is blocked while a handler runs and while the run clears up
// for its end. A fault there is delivered by the kernel with its default
// action and an abort ends the run by SIGABRT, at once: what was not yet
// cleared up (a hidden page, a page under its name, an earlier file moved
// aside) stays, unreported. A file the run made is listed just after it is
// created; a fault in between leaves it.
#ifndef VORNA_ENDING_H
#define VORNA_ENDING_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <initializer_list>

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that no
// file the run opens becomes one of them; the signal handlers, the exit
// handler and the lack-of-memory handler are set.
void guard_run();

// Whether descriptor fd (0, 1 or 2) was closed when the run started.
bool was_closed_at_start(int fd);

// Room for n files listed at once; before any is listed.
void make_room_for_files(size_t n);

// A file by its identity, which stays with it under every name it takes.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};

// The run's files are entries of folders it holds open: a path names a file
// as the run knows it (the report shows it so), and its last part is the
// entry in the folder held by the descriptor folder. A folder moved or
// renamed meanwhile takes its files with it. These and the listing are
// async-signal-safe.

// The bytes of path up to and including its last slash: its folder (0 for
// a bare name).
size_t folder_length(const char* path);

// path's last part: its entry in its folder.
const char* entry_of(const char* path);

// lstat of path's entry in folder: 0, or the reason it failed.
int stat_entry(int folder, const char* path, struct stat* st);

// Whether the file id stands under path now (links not followed).
bool holds(int folder, const char* path, FileId id);

// Removes path while the file id stands under it, and never another file:
// 0 once id no longer stands there (a removal that answered failure but
// was made counts as made), else the reason it stays.
int remove_file(int folder, const char* path, FileId id);

// Lists the file id under path (which the caller keeps alive) as a file of
// the run's own, to be removed when the run ends unfinished: path is
// removed only while that file stands under it, so a path that another
// file took meanwhile is left alone. Returns its ticket, or -1 when there
// is no room (the file is then not removed).
int list_file(int folder, const char* path, FileId id);
void unlist_file(int ticket);

// Whether the file that stands under path now is one the run listed there.
bool is_listed_file(int folder, const char* path);

// Removes every listed file, each unlisted only once it is gone; one that
// cannot be removed is named in the report with the reason.
void remove_listed_files();

// The report: the lines of standard output's stream, written out by
// flush_report (every flush of the stream goes through it), and the lines
// said below. A report that could not be written in full is told on
// standard error with the cause when the run exits, and an exit that would
// have said success (0, or 1 for a complete run) ends with kReportUnwritten
// instead; the pages keep what the run made of them.
constexpr int kReportUnwritten = 74;
void flush_report();

// A line of the report, from anywhere, a signal handler included: its
// pieces go straight to descriptor 1, all of them or the report has
// failed. The report's stream is flushed first wherever its lines and these
// must keep their order.
void say(std::initializer_list<const char*> pieces);

// "<what>: <the system's reason for err>", the number itself where the
// system has no text for it ("Unknown error 200").
void say_cause(const char* what, int err);

// Run at every exit before the listed files go (the pages' open streams are
// dropped there), once. The clean-up of an exit runs to its end whatever
// arrives meanwhile; the run then ends with its own status.
void at_every_exit(void (*hook)());

// Between hold_endings and release_endings (or complete_run, or the run's
// exit), a signal sent to the run waits. undo, when not null, is async-
// signal-safe and undoes the held step so far, also when called again
// after a sudden end cut a call of it short: it is called when the run must
// end at once meanwhile (a fault, an abort of its own), and stays
// registered for that while the step calls it itself.
void hold_endings(void (*undo)());
// The signal that came while the endings were held, or 0.
int waiting_signal();
// Ends the held step: the run ends now by a signal that came meanwhile.
void release_endings();

// The run ends here by sig, its listed files gone (the shell sees 128 +
// sig).
[[noreturn]] void end_by(int sig);

// The run ends here for lack of memory, its listed files gone (code 33).
[[noreturn]] void end_for_lack_of_memory();

// Ends the held step as the run's last: unless a signal came while it was
// held (false then, the step still held), the run has completed at this
// instant; what comes later no longer ends it, and an exit keeps its
// status.
bool complete_run();

#endif  // VORNA_ENDING_H
