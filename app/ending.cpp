#include "ending.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// reading it while a larger one takes its place. A slot is claimed first
// and its path set last, so that no handler sees a path without its
// identity.
struct Listed {
  std::atomic<const char*> path{nullptr};
  FileId id;
  int folder = -1;
};
const char* const kClaimed = "";
struct FileList {
  size_t room;
  std::unique_ptr<Listed[]> files;
};
std::atomic<FileList*> g_files{nullptr};

void (*g_exit_hook)() = nullptr;

// Why the report could not be written, the first time it could not: 0
// while it was.
std::atomic<int> g_report_error{0};

void note_report_error(int err) {
  int none = 0;
  g_report_error.compare_exchange_strong(none, err != 0 ? err : EIO);
}

void block_endings() { pthread_sigmask(SIG_BLOCK, &g_ending_set, nullptr); }

// Another thread is ending the run: this one waits for the end, which comes
// within moments.
void wait_for_the_end() {
  for (;;) pause();
}

// The one way the run ends by a sent signal (or a fault that would not come
// again): its disposition back to the default, the signal unblocked in this
// thread and raised there, which ends the process at once, inside the
// handler if that is where it is raised.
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

// Takes the ending over for this thread, which has every ending signal
// blocked: true when it is now this thread's, *from telling from what state
// it came; false when another thread had it already, or (unless even_complete)
// the run had completed.
bool take_the_ending(int* from, bool even_complete) {
  int run = g_run.load();
  for (;;) {
    const int state = state_of(run);
    if (state == kEnding || (state == kComplete && !even_complete)) return false;
    if (g_run.compare_exchange_weak(run, kEnding)) {
      *from = state;
      return true;
    }
  }
}

// The one way a run is cleared up for its end, by the thread that takes the
// ending over (every ending signal blocked in it): what the run holds is
// undone and its files go. False when another thread is ending the run, or
// (unless even_complete) it had completed: nothing is done then.
bool clear_up(bool even_complete = false) {
  int from = kRunning;
  if (!take_the_ending(&from, even_complete)) return false;
  if (from == kHeld) {
    // Left registered until it is called, so that a fault in a step's own
    // call of its undo gets the undo finished here.
    void (*undo)() = g_undo.exchange(nullptr);
    if (undo != nullptr) undo();
  }
  remove_listed_files();
  return true;
}

// The run ends by sig, cleared up first; or waits for the end another
// thread brings. Returns only when the run had completed.
void end_by_signal(int sig) {
  if (!clear_up()) {
    if (state_of(g_run.load()) != kComplete) wait_for_the_end();
    return;
  }
  raise_by_default(sig);
  _exit(128 + sig);  // only if the signal did not end the process
}

// Faults that come again when the handler returns: the instruction that
// made them runs once more.
bool comes_again(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
}

// A fault of the program itself (not a signal sent): whatever the run is
// doing, what it holds is undone and its files go now, also while another
// thread ends the run (this one cannot go on). The handler found at the
// start takes over, or the default: the handler returns with the default
// set, so that the fault comes again at its instruction and ends the
// process there (a core dump keeps its address); a trap, which would not
// come again, is raised here.
void end_by_fault(size_t index, int sig, siginfo_t* info, void* context) {
  if (!clear_up(true)) remove_listed_files();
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
  if (comes_again(sig)) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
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
  // Raised by the run itself (an abort): it does not wait. One that comes
  // while the run is ending, its clean-up cut short, ends it at once: the
  // thread that ends the run may be this one.
  const bool raised_here = info != nullptr && info->si_code == SI_TKILL && info->si_pid == getpid();
  if (raised_here && state_of(g_run.load()) == kEnding) raise_by_default(sig);
  int run = g_run.load();
  for (;;) {
    const int state = state_of(run);
    if (state == kComplete) {
      errno = saved_errno;
      return;
    }
    if (state != kHeld || raised_here) break;
    // The first signal waits for the held step; later ones add nothing.
    if ((run >> kStateBits) != 0 || g_run.compare_exchange_weak(run, run | (sig << kStateBits))) {
      errno = saved_errno;
      return;
    }
  }
  end_by_signal(sig);
  errno = saved_errno;  // the run completed meanwhile
}

}  // namespace

// Any thread: the run ends here for lack of memory, its files gone, what
// it held undone.
void end_for_lack_of_memory() {
  block_endings();
  if (!clear_up(true)) wait_for_the_end();
  std::printf("Not enough memory to go on with the run,Aborting!!!\n");
  std::printf("error code %d\n", kOutOfMemoryCode);
  flush_report();
  _exit(kOutOfMemoryCode);
}

namespace {

// Every exit removes the listed files, with the ending signals blocked so
// that nothing cuts that short: a signal that comes meanwhile is not
// delivered, and the run ends with its own status. A complete run returns
// 1; an exit with that status before the run completed comes from a
// library that gave up (libgomp cannot start its threads, say) and must not
// read as success. Nor must an exit whose report was lost.
void on_process_exit(int status, void*) {
  block_endings();
  const bool complete = state_of(g_run.load()) == kComplete;
  if (g_exit_hook != nullptr) g_exit_hook();
  // The report so far goes out before any line the clean-up says.
  flush_report();
  if (!clear_up(true)) wait_for_the_end();
  int code = status;
  if (status == 1 && !complete) {
    std::printf("The run ended before it was complete, most likely for lack of memory or "
                "threads,Aborting!!!\n");
    std::printf("error code %d\n", kOutOfMemoryCode);
    code = kOutOfMemoryCode;
  }
  flush_report();
  const int lost = g_report_error.load();
  if (lost != 0) {
    std::fprintf(stderr, "vorna: the report could not be written: %s\n", std::strerror(lost));
    if (code == 0 || code == 1) code = kReportUnwritten;
  }
  if (code != status) _exit(code);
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
  auto* list = new FileList{n, std::unique_ptr<Listed[]>(new Listed[n])};
  for (size_t k = 0; old != nullptr && k < old->room; ++k) {
    list->files[k].id = old->files[k].id;
    list->files[k].path.store(old->files[k].path.load());
  }
  g_files.store(list);
}

int list_file(int folder, const char* path, FileId id) {
  FileList* list = g_files.load();
  if (list == nullptr) return -1;
  for (size_t k = 0; k < list->room; ++k) {
    Listed& slot = list->files[k];
    const char* none = nullptr;
    if (!slot.path.compare_exchange_strong(none, kClaimed)) continue;
    slot.id = id;
    slot.folder = folder;
    slot.path.store(path);
    return static_cast<int>(k);
  }
  return -1;
}

void unlist_file(int ticket) {
  FileList* list = g_files.load();
  if (list == nullptr || ticket < 0 || static_cast<size_t>(ticket) >= list->room) return;
  list->files[ticket].path.store(nullptr);
}

size_t folder_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? static_cast<size_t>(slash - path + 1) : 0;
}

const char* entry_of(const char* path) { return path + folder_length(path); }

int stat_entry(int folder, const char* path, struct stat* st) {
  return fstatat(folder, entry_of(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool holds(int folder, const char* path, FileId id) {
  struct stat st;
  return stat_entry(folder, path, &st) == 0 && st.st_dev == id.dev && st.st_ino == id.ino;
}

int remove_file(int folder, const char* path, FileId id) {
  if (!holds(folder, path, id)) return 0;
  if (unlinkat(folder, entry_of(path), 0) == 0) return 0;
  const int err = errno;
  return holds(folder, path, id) ? err : 0;
}

bool is_listed_file(int folder, const char* path) {
  FileList* list = g_files.load();
  for (size_t k = 0; list != nullptr && k < list->room; ++k) {
    const char* listed = list->files[k].path.load();
    if (listed == nullptr || listed == kClaimed || list->files[k].folder != folder ||
        std::strcmp(listed, path) != 0) {
      continue;
    }
    if (holds(folder, path, list->files[k].id)) return true;
  }
  return false;
}

void remove_listed_files() {
  FileList* list = g_files.load();
  if (list == nullptr) return;
  for (size_t k = 0; k < list->room; ++k) {
    Listed& slot = list->files[k];
    const char* path = slot.path.load();
    if (path == nullptr || path == kClaimed) continue;
    // An append-only folder, say: the user is told what to remove.
    const int err = remove_file(slot.folder, path, slot.id);
    if (err != 0) {
      say_cause(path, err);
      say({"The file ", path, " of this failed run stays\n"});
    }
    slot.path.compare_exchange_strong(path, nullptr);
  }
}

void flush_report() {
  if (std::fflush(stdout) != 0) note_report_error(errno);
  // A write that failed inside the stream's own printing, before.
  if (std::ferror(stdout) != 0) note_report_error(EIO);
}

void say(std::initializer_list<const char*> pieces) {
  iovec parts[8];
  int n = 0;
  for (const char* piece : pieces) {
    if (n == 8) break;
    parts[n].iov_base = const_cast<char*>(piece);
    parts[n].iov_len = std::strlen(piece);
    ++n;
  }
  // What a short write left goes in the next.
  for (int first = 0; first < n;) {
    const ssize_t wrote = writev(1, parts + first, n - first);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      note_report_error(wrote < 0 ? errno : EIO);
      return;
    }
    size_t left = static_cast<size_t>(wrote);
    while (first < n && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (first < n) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
}

void say_cause(const char* what, int err) {
  if (err == 0) err = EIO;
  const char* text = strerrordesc_np(err);
  // A file system may answer with any number (FUSE: up to 511); the C
  // library's own words for one it does not know, built without printf.
  char unknown[32] = "Unknown error ";
  if (text == nullptr) {
    char digits[12];
    size_t k = sizeof digits;
    digits[--k] = '\0';
    unsigned n = static_cast<unsigned>(err);
    do {
      digits[--k] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    std::strcat(unknown, digits + k);
    text = unknown;
  }
  say({what, ": ", text, "\n"});
}

void at_every_exit(void (*hook)()) { g_exit_hook = hook; }

void hold_endings(void (*undo)()) {
  g_undo.store(undo);
  int run = kRunning;
  if (g_run.compare_exchange_strong(run, kHeld)) return;
  // Another thread is ending the run.
  block_endings();
  wait_for_the_end();
}

int waiting_signal() { return g_run.load() >> kStateBits; }

void release_endings() {
  g_undo.store(nullptr);
  int run = g_run.load();
  for (;;) {
    // Straight from the held step: no later signal comes first.
    const int sig = run >> kStateBits;
    if (sig != 0) end_by(sig);
    if (state_of(run) != kHeld || g_run.compare_exchange_weak(run, kRunning)) return;
  }
}

void end_by(int sig) {
  block_endings();
  end_by_signal(sig);
  _exit(128 + sig);  // the run had completed: it ends all the same
}

bool complete_run() {
  int run = kHeld;
  if (!g_run.compare_exchange_strong(run, kComplete)) return false;
  g_undo.store(nullptr);
  return true;
}
