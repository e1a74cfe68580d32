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
#ifndef VORNA_ENDING_H
#define VORNA_ENDING_H

#include <cstddef>

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that no
// file the run opens becomes one of them; the signal handlers, the exit
// handler and the lack-of-memory handler are set.
void guard_run();

// Whether descriptor fd (0, 1 or 2) was closed when the run started.
bool was_closed_at_start(int fd);

// Room for n files listed at once; before any is listed.
void make_room_for_files(size_t n);

// Lists path (which the caller keeps alive and unchanged) as a file of the
// run's own, to be removed when the run ends unfinished. Returns its ticket,
// or -1 when there is no room (the file is then not removed). Async-signal-
// safe, as is unlist_file.
int list_file(const char* path);
void unlist_file(int ticket);

// Removes every listed file. Async-signal-safe.
void remove_listed_files();

// Run at every exit before the listed files go (the pages' open streams are
// dropped there), once.
void at_every_exit(void (*hook)());

// Between these two, a signal sent to the run waits. undo, when not null, is
// async-signal-safe and undoes the held step so far: it is called when the
// run must end at once meanwhile (a fault, an abort of its own).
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

// The run has completed: what comes now no longer ends it, and an exit
// keeps its status. Ends a held step.
void declare_complete();

#endif  // VORNA_ENDING_H
