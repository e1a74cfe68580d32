#include "ending.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

// Nothing a signal handler reaches here may allocate or be declared
// [[noreturn]]: a sanitizer calls into its runtime before every call of a
// function that does not return, and that call may wait for an allocator
// lock the interrupted thread holds.

namespace {

// The status of a run that could not go on for lack of memory (or of the
// threads a library needed).
constexpr int kOutOfMemoryCode = 33;

// The signals that end a process by default and that a user, a closed
// terminal, a batch system, a timer or a reader that went away may send;
// the real-time signals too (SIGRTMIN to SIGRTMAX, known only when the
// program runs). SIGXFSZ is not among them: it is ignored, so that a write
// past a file-size limit fails with EFBIG and the run names that reason.
constexpr int kSentSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,
                                SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                                SIGABRT, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

// The signals of a fault, which the kernel raises when the program itself
// goes wrong and which may be sent like the others. A fault cannot wait:
// the listed files go at once and the run still ends as a crash by that
// signal, through the handler that was there before (a sanitizer's, which
// reports it) or the default (a core dump where those are kept).
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
constexpr size_t kFaults = sizeof kFaultSignals / sizeof kFaultSignals[0];
struct sigaction g_fault_at_start[kFaults];

int fault_index(int sig) {
  for (size_t i = 0; i < kFaults; ++i) {
    if (kFaultSignals[i] == sig) return static_cast<int>(i);
  }
  return -1;
}

sigset_t g_ending_set;  // every signal the run ends by
bool g_closed_at_start[3];

// Where the run stands, with the signal that waits while it is held in the
// bits above the state, so that the two change together.
enum : int { kRunning = 0, kHeld = 1, kEnding = 2, kComplete = 3 };
constexpr int kStateBits = 8;
std::atomic<int> g_run{kRunning};
std::atomic<void (*)()> g_undo{nullptr};

int state_of(int run) { return run & ((1 << kStateBits) - 1); }

// The files of the run's own. A list is never freed: a handler may be
// reading it while a larger one takes its place.
struct FileList {
  size_t room;
  std::unique_ptr<std::atomic<const char*>[]> paths;
};
std::atomic<FileList*> g_files{nullptr};

void (*g_exit_hook)() = nullptr;

void block_endings() { pthread_sigmask(SIG_BLOCK, &g_ending_set, nullptr); }

// The one way the run ends by a signal: its disposition back to the
// default, and the signal raised in this thread with nothing else able to
// come between. Raised inside a handler, it waits for the handler's return.
void raise_by_default(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

// This thread has taken the ending over (kEnding), with every ending signal
// blocked in it: files gone, the process ends by sig.
void end_now(int sig) {
  remove_listed_files();
  raise_by_default(sig);
  _exit(128 + sig);  // only if the signal did not end the process
}

// Takes the ending over for this thread, which has every ending signal
// blocked: true when it is now this thread's (and from what state it came
// in *from), false when another thread had it already.
bool take_the_ending(int* from) {
  int run = g_run.load();
  for (;;) {
    if (state_of(run) == kEnding) return false;
    if (g_run.compare_exchange_weak(run, kEnding)) {
      *from = state_of(run);
      return true;
    }
  }
}

// Undoes a held step that cannot wait for its end.
void undo_held_step() {
  void (*undo)() = g_undo.exchange(nullptr);
  if (undo != nullptr) undo();
}

// A fault of the program itself (not a signal sent): whatever the run is
// doing, what it holds is undone and its files go now. The handler found at
// the start takes over, or the default: raised here, the signal comes when
// the handler returns and ends the process at the faulting instruction.
void end_by_fault(size_t index, int sig, siginfo_t* info, void* context) {
  int from = kRunning;
  if (take_the_ending(&from) && from == kHeld) undo_held_step();
  remove_listed_files();
  const struct sigaction& before = g_fault_at_start[index];
  if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    sigaction(sig, &before, nullptr);
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      before.sa_sigaction(sig, info, context);
    } else {
      before.sa_handler(sig);
    }
    return;
  }
  raise_by_default(sig);
}

extern "C" void on_ending_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const int fault = fault_index(sig);
  // si_code > 0: raised by the kernel for what the program did.
  if (fault >= 0 && info != nullptr && info->si_code > 0) {
    end_by_fault(static_cast<size_t>(fault), sig, info, context);
    errno = saved_errno;
    return;
  }
  // A fault's signal sent to a run that ignored it from the start.
  if (fault >= 0 && g_fault_at_start[fault].sa_handler == SIG_IGN) {
    errno = saved_errno;
    return;
  }
  // Raised by the run itself (an abort): it does not wait.
  const bool raised_here = info != nullptr && info->si_code == SI_TKILL && info->si_pid == getpid();
  int run = g_run.load();
  for (;;) {
    const int state = state_of(run);
    if (state == kComplete) {
      errno = saved_errno;
      return;
    }
    // Another thread is ending the run: this one waits for the end, which
    // comes within moments.
    if (state == kEnding) {
      for (;;) pause();
    }
    if (state == kHeld && !raised_here) {
      // The first signal waits for the held step; later ones add nothing.
      if ((run >> kStateBits) != 0 || g_run.compare_exchange_weak(run, run | (sig << kStateBits))) {
        errno = saved_errno;
        return;
      }
      continue;
    }
    if (g_run.compare_exchange_weak(run, kEnding)) break;
  }
  if (state_of(run) == kHeld) undo_held_step();
  end_now(sig);
}

}  // namespace

// Any thread: the run ends here for lack of memory, its files gone, what
// it held undone.
void end_for_lack_of_memory() {
  block_endings();
  int from = kRunning;
  if (!take_the_ending(&from)) {
    for (;;) pause();
  }
  if (from == kHeld) undo_held_step();
  std::printf("Not enough memory to go on with the run,Aborting!!!\n");
  std::printf("error code %d\n", kOutOfMemoryCode);
  std::fflush(stdout);
  remove_listed_files();
  _exit(kOutOfMemoryCode);
}

namespace {

// Every exit removes the listed files. A complete run returns 1; an exit
// with that status before the run completed comes from a library that gave
// up (libgomp cannot start its threads, say) and must not read as success.
void on_process_exit(int status, void*) {
  if (g_exit_hook != nullptr) g_exit_hook();
  remove_listed_files();
  if (status != 1 || state_of(g_run.load()) == kComplete) return;
  std::printf("The run ended before it was complete, most likely for lack of memory or "
              "threads,Aborting!!!\n");
  std::printf("error code %d\n", kOutOfMemoryCode);
  std::fflush(stdout);
  _exit(kOutOfMemoryCode);
}

// Every signal the run ends by, to fn.
template <typename Fn>
void for_each_ending_signal(Fn fn) {
  for (int sig : kSentSignals) fn(sig);
  for (int sig : kFaultSignals) fn(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) fn(sig);
}

}  // namespace

void guard_run() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    g_closed_at_start[fd] = true;
    // The lowest free descriptor is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  // A stack that overflowed still has room for the handler (the main
  // thread's, in place of a smaller one a sanitizer may have given it).
  // The undo of a held step runs there too, with a few paths on it.
  static char alternate_stack[1 << 18];
  stack_t current {};
  if (sigaltstack(nullptr, &current) == 0 &&
      ((current.ss_flags & SS_DISABLE) != 0 || current.ss_size < sizeof alternate_stack)) {
    stack_t alternate {};
    alternate.ss_sp = alternate_stack;
    alternate.ss_size = sizeof alternate_stack;
    sigaltstack(&alternate, nullptr);
  }
  sigemptyset(&g_ending_set);
  for_each_ending_signal([](int sig) { sigaddset(&g_ending_set, sig); });
  struct sigaction action {};
  action.sa_sigaction = on_ending_signal;
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  // One ending at a time in a thread: the others wait while it runs.
  action.sa_mask = g_ending_set;
  for_each_ending_signal([&](int sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) return;
    const int fault = fault_index(sig);
    if (fault >= 0) g_fault_at_start[fault] = old;
    // A signal ignored from the start (nohup, a background job) stays so,
    // and one that a runtime handles from the start (a profiler's timer)
    // is left to it. A fault's handler (a sanitizer's) is taken over, to be
    // called once the files are gone; so is an ignored fault, since the
    // kernel ends the process by a real one all the same.
    if (fault < 0 && old.sa_handler != SIG_DFL) return;
    sigaction(sig, &action, nullptr);
  });
  signal(SIGXFSZ, SIG_IGN);
  std::set_new_handler(end_for_lack_of_memory);
  on_exit(on_process_exit, nullptr);
}

bool was_closed_at_start(int fd) { return fd >= 0 && fd < 3 && g_closed_at_start[fd]; }

void make_room_for_files(size_t n) {
  FileList* old = g_files.load();
  if (old != nullptr && old->room >= n) return;
  auto* list = new FileList{n, std::unique_ptr<std::atomic<const char*>[]>(
                                   new std::atomic<const char*>[n])};
  for (size_t k = 0; k < n; ++k) {
    list->paths[k].store(old != nullptr && k < old->room ? old->paths[k].load() : nullptr);
  }
  g_files.store(list);
}

int list_file(const char* path) {
  FileList* list = g_files.load();
  if (list == nullptr) return -1;
  for (size_t k = 0; k < list->room; ++k) {
    const char* none = nullptr;
    if (list->paths[k].compare_exchange_strong(none, path)) return static_cast<int>(k);
  }
  return -1;
}

void unlist_file(int ticket) {
  FileList* list = g_files.load();
  if (list == nullptr || ticket < 0 || static_cast<size_t>(ticket) >= list->room) return;
  list->paths[ticket].store(nullptr);
}

void remove_listed_files() {
  FileList* list = g_files.load();
  if (list == nullptr) return;
  for (size_t k = 0; k < list->room; ++k) {
    const char* path = list->paths[k].exchange(nullptr);
    if (path != nullptr) unlink(path);
  }
}

void at_every_exit(void (*hook)()) { g_exit_hook = hook; }

void hold_endings(void (*undo)()) {
  g_undo.store(undo);
  int run = kRunning;
  if (g_run.compare_exchange_strong(run, kHeld)) return;
  // Another thread is ending the run.
  block_endings();
  for (;;) pause();
}

int waiting_signal() { return g_run.load() >> kStateBits; }

void release_endings() {
  g_undo.store(nullptr);
  int run = g_run.load();
  while (state_of(run) == kHeld && !g_run.compare_exchange_weak(run, kRunning)) {
  }
  const int sig = run >> kStateBits;
  if (sig != 0) end_by(sig);
}

void end_by(int sig) {
  block_endings();
  int from = kRunning;
  if (take_the_ending(&from)) end_now(sig);
  for (;;) pause();
}

void declare_complete() {
  g_undo.store(nullptr);
  g_run.store(kComplete);
}
