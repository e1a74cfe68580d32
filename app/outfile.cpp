#include "outfile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The status of a run that could not go on for lack of memory (or of the
// threads a library needed).
constexpr int kOutOfMemoryCode = 33;

// The signals that end a process by default and that a user, a closed
// terminal, a batch system, a timer or a reader that went away may send;
// the real-time signals too (SIGRTMIN to SIGRTMAX, known only when the
// program runs). SIGXFSZ is not among them: it is ignored, so that a write
// past a file-size limit fails with EFBIG and the run names that reason.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGPIPE,
                                  SIGALRM, SIGUSR1,   SIGUSR2, SIGXCPU, SIGVTALRM,
                                  SIGABRT, SIGPROF,   SIGIO,   SIGPWR,  SIGSTKFLT};

// The signals of a fault, which the kernel raises when the program itself
// goes wrong and which may be sent like the others. A fault cannot wait:
// the hidden files go at once and the run still ends as a crash by that
// signal, through the handler that was there before (a sanitizer's, which
// reports it) or the default (a core dump where those are kept).
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
struct sigaction g_before_fault[sizeof kFaultSignals / sizeof kFaultSignals[0]];

int fault_index(int sig) {
  for (size_t i = 0; i < sizeof kFaultSignals / sizeof kFaultSignals[0]; ++i) {
    if (kFaultSignals[i] == sig) return static_cast<int>(i);
  }
  return -1;
}

// Every signal the run ends by, to fn.
template <typename Fn>
void for_each_ending_signal(Fn fn) {
  for (int sig : kEndingSignals) fn(sig);
  for (int sig : kFaultSignals) fn(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) fn(sig);
}

void print_cause(const std::string& what, int err) {
  std::printf("%s: %s\n", what.c_str(), std::strerror(err != 0 ? err : EIO));
}

bool special_mode(mode_t m) { return S_ISFIFO(m) || S_ISCHR(m) || S_ISBLK(m); }

// Whether st is the file of descriptor 1, the run's standard output.
bool is_standard_output(const struct stat& st) {
  struct stat out;
  return fstat(1, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

// ---------------------------------------------------------------------------
// The hidden files, as a signal handler sees them: one slot a page, each
// pointing at the page's hidden path while that file is the run's. The
// paths live in the pages, which never move once prepared.

struct Slot {
  std::atomic<const char*> path{nullptr};
};
std::atomic<Slot*> g_slots{nullptr};
std::atomic<int> g_slot_count{0};

// How a signal and the main thread meet. While the main thread creates a
// hidden file or moves the pages into place (kCritical), a signal only
// notes itself and the main thread acts on it when that step is done, so
// no file is left half-known. kDying: a thread is ending the process.
// kComplete: the pages stand; the run is done whatever comes.
enum : int { kIdle = 0, kCritical = 1, kDying = 2, kComplete = 3 };
std::atomic<int> g_state{kIdle};
std::atomic<int> g_pending_signal{0};

[[noreturn]] void wait_for_the_end() {
  for (;;) pause();
}

// Removes the hidden files and ends the process by sig, as if the signal
// had never been caught (the shell sees 128 + sig).
[[noreturn]] void die_by(int sig) {
  abandon_pages();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// A fault of the program itself (not a signal sent): whatever the run is
// doing, its hidden files go now. The handler found at the start takes
// over, or the default: raised here, the signal waits until the handler
// returns and then ends the process at the faulting instruction.
void on_fault(int index, int sig, siginfo_t* info, void* context) {
  abandon_pages();
  const struct sigaction& before = g_before_fault[index];
  if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    sigaction(sig, &before, nullptr);
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      before.sa_sigaction(sig, info, context);
    } else {
      before.sa_handler(sig);
    }
    return;
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

extern "C" void on_ending_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const int fault = fault_index(sig);
  // si_code > 0: raised by the kernel for what the program did.
  if (fault >= 0 && info != nullptr && info->si_code > 0) {
    on_fault(fault, sig, info, context);
    errno = saved_errno;
    return;
  }
  g_pending_signal.store(sig);
  int expected = kIdle;
  if (!g_state.compare_exchange_strong(expected, kDying)) {
    if (expected == kCritical || expected == kComplete) {
      errno = saved_errno;
      return;
    }
    wait_for_the_end();
  }
  // The report so far is worth having after an abort (a fault of the
  // program itself), even at the price of a call that is not signal-safe.
  if (sig == SIGABRT) std::fflush(stdout);
  die_by(sig);
}

void enter_critical() {
  int expected = kIdle;
  if (!g_state.compare_exchange_strong(expected, kCritical)) wait_for_the_end();
}

void leave_critical() {
  g_state.store(kIdle);
  const int sig = g_pending_signal.load();
  if (sig == 0) return;
  int expected = kIdle;
  if (g_state.compare_exchange_strong(expected, kDying)) die_by(sig);
  wait_for_the_end();
}

// Any thread: the run ends here for lack of memory, its hidden files gone.
[[noreturn]] void out_of_memory() {
  static std::atomic<bool> taken{false};
  if (taken.exchange(true)) wait_for_the_end();
  std::printf("Not enough memory to go on with the run,Aborting!!!\n");
  std::printf("error code %d\n", kOutOfMemoryCode);
  std::fflush(stdout);
  abandon_pages();
  _exit(kOutOfMemoryCode);
}

void discard_open_pages();

// Every exit removes the hidden files. A complete run returns 1; an exit
// with that status before the run completed comes from a library that gave
// up (libgomp cannot start its threads, say) and must not read as success.
void at_exit(int status, void*) {
  discard_open_pages();
  abandon_pages();
  if (status != 1 || g_state.load() == kComplete) return;
  std::printf("The run ended before it was complete, most likely for lack of memory or "
              "threads,Aborting!!!\n");
  std::printf("error code %d\n", kOutOfMemoryCode);
  std::fflush(stdout);
  _exit(kOutOfMemoryCode);
}

// ---------------------------------------------------------------------------
// The pages.

enum class Kind { kFile, kInPlace, kStandardOutput };

// The page's bytes go straight to its descriptor; the first failure's
// reason is kept for the report (the stream only knows that one failed).
struct Sink {
  int fd = -1;
  int error = 0;
  bool discard = false;  // an unfinished page of a failed run: nothing more goes out
};

ssize_t sink_write(void* cookie, const char* buf, size_t size) {
  Sink* s = static_cast<Sink*>(cookie);
  if (s->discard) return static_cast<ssize_t>(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(s->fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (s->error == 0) s->error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

struct Page {
  std::string name;    // as the run names it
  Kind kind = Kind::kFile;
  std::string target;  // kFile: the path the page will take
  std::string hidden;  // kFile: where it is written meanwhile
  dev_t dev = 0;       // the hidden file's identity
  ino_t ino = 0;
  bool committed = false;
  std::string aside;   // where the earlier file went at the commit
  Sink sink;                        // the stream's descriptor, while written
  FILE* stream = nullptr;          // open from begin_page to end_page
  std::unique_ptr<char[]> buffer;  // the stream's, while the page is written
};

// Large writes: a page runs to tens of megabytes.
constexpr size_t kPageBuffer = size_t{1} << 20;

// Sized once by prepare_pages: the slots and the streams hold pointers into
// it.
std::vector<Page> g_pages;
int g_standard_output_page = -1;  // descriptor of the page on standard output
std::string g_standard_output_name;  // and the name the run gave it

// A run that ends with a page still open (a step failed while drawing it):
// the C library would flush that stream after exit had freed the pages, so
// it is closed here first, and what it still holds is dropped, not written.
void discard_open_pages() {
  for (Page& p : g_pages) {
    if (p.stream == nullptr) continue;
    p.sink.discard = true;
    std::fclose(p.stream);
    p.stream = nullptr;
    if (p.sink.fd >= 0) close(p.sink.fd);
    p.sink.fd = -1;
  }
}

// The directory part of path, with its slash ("" for a bare name), and the
// last component.
std::string dir_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string last_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

long name_max(const std::string& dir) {
  const long n = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? n : NAME_MAX;
}

// Six letters or digits, different in every run and every call.
std::string random_tag() {
  static const char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned long long state = 0;
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet: the clock and the process make it different enough,
    // and the exclusive creation catches what is not.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const unsigned long long pid = static_cast<unsigned long long>(getpid());
    state = state * 6364136223846793005ULL + 1442695040888963407ULL +
            static_cast<unsigned long long>(ts.tv_nsec) + (pid << 32);
    for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(state >> (8 * i + 16));
  }
  std::string tag;
  for (unsigned char b : bytes) tag += kChars[b % (sizeof kChars - 1)];
  return tag;
}

// ".<name>.XXXXXX" in the target's directory; a long name is cut so that
// the hidden one still fits the file system's limit.
std::string hidden_name(const std::string& target) {
  const std::string dir = dir_part(target);
  std::string base = last_part(target);
  // Eight bytes more than the name: the dot before it and ".XXXXXX" after.
  // Cut to fit both the name limit and the path limit.
  const long path_room = static_cast<long>(PATH_MAX - 1) - static_cast<long>(dir.size()) - 8;
  const long room = std::min(name_max(dir) - 8, path_room);
  if (room >= 0 && static_cast<long>(base.size()) > room) base.resize(static_cast<size_t>(room));
  return dir + "." + base + "." + random_tag();
}

bool no_replace_missing(int err) { return err == EINVAL || err == ENOSYS; }

// Renames from to to, never replacing anything at to (EEXIST then). from
// is a name that only this run changes (a hidden name of its own, or the
// "<name>.<n>" it moved a file to), so where the file system cannot refuse
// in one step (NFS) a link, which never replaces, and then removing from
// do the same.
int rename_noreplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!no_replace_missing(errno)) return -1;
  if (link(from.c_str(), to.c_str()) != 0) return -1;
  unlink(from.c_str());
  return 0;
}

// Moves whatever stands under path, a name other runs may fill and empty
// at any moment, to a new hidden name of the run's own (*own). Returns 0,
// or the reason it could not (ENOENT: nothing stands there). Without a
// no-replace rename a plain one does it, onto an empty file made for it
// first, so that it replaces nothing but that. Called only while the pages
// take their names, when a signal waits: no such name is left behind
// unknown.
int take_to_own_name(const std::string& path, std::string* own) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *own = hidden_name(path);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, own->c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) continue;
    if (!no_replace_missing(errno)) return errno;
    const int fd = open(own->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    close(fd);
    if (std::rename(path.c_str(), own->c_str()) == 0) return 0;
    const int err = errno;
    unlink(own->c_str());
    return err;
  }
  return EEXIST;
}

// Gives the file under own (a name of the run's own) the first free
// "<path>.<n>" (*aside). Returns 0, or the reason it could not (printed);
// the file stays under own then.
int own_to_first_free(const std::string& own, const std::string& path, std::string* aside) {
  for (unsigned long n = 1; n < 1000000; ++n) {
    const std::string candidate = path + "." + std::to_string(n);
    if (rename_noreplace(own, candidate) == 0) {
      *aside = candidate;
      return 0;
    }
    if (errno != EEXIST) {
      const int err = errno;
      print_cause(candidate, err);
      return err;
    }
  }
  print_cause(path + ".1", EEXIST);
  return EEXIST;
}

// A file that could not get its name back because another run's page took
// it meanwhile: where it is now.
void say_stays(const std::string& path, const std::string& where) {
  std::printf("The file that stood under %s stays as %s\n", path.c_str(), where.c_str());
}

// A file of someone else's that the run holds under a name of its own
// goes back under path, or when that was taken meanwhile, aside from it.
void give_back(const std::string& own, const std::string& path) {
  std::string aside;
  if (rename_noreplace(own, path) == 0 || own_to_first_free(own, path, &aside) == 0) return;
  say_stays(path, own);
}

// Moves whatever stands under path to the first free "<path>.<n>". Returns
// 0, or the reason it could not (ENOENT: the name went meanwhile).
int move_aside(const std::string& path, std::string* aside) {
  for (unsigned long n = 1; n < 1000000; ++n) {
    const std::string candidate = path + "." + std::to_string(n);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      *aside = candidate;
      return 0;
    }
    const int err = errno;
    if (err == EEXIST) continue;
    if (no_replace_missing(err)) break;
    if (err != ENOENT) print_cause(candidate, err);
    return err;
  }
  // No no-replace rename here. Checking that a name is free and then
  // renaming to it would leave a gap for another run to fill it: instead
  // the file is taken under a name of the run's own and linked from there
  // to the first free "<path>.<n>", and only the run's own name is removed.
  // A file another run puts under path meanwhile stays there whole, to be
  // moved aside in its turn.
  std::string own;
  const int err = take_to_own_name(path, &own);
  if (err != 0) {
    if (err != ENOENT) print_cause(path, err);
    return err;
  }
  const int placed = own_to_first_free(own, path, aside);
  if (placed != 0 && rename_noreplace(own, path) != 0) say_stays(path, own);
  return placed;
}

// The page takes its name; whatever stands there (another run's page
// included, when runs end together) is moved aside first, never replaced.
bool commit_page(Page& p) {
  for (int round = 0; round < 1000; ++round) {
    if (rename_noreplace(p.hidden, p.target) == 0) return true;
    if (errno != EEXIST) {
      print_cause(p.target, errno);
      return false;
    }
    struct stat st;
    if (lstat(p.target.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      print_cause(p.target, errno);
      return false;
    }
    // A directory is the user's own: never renamed to make room.
    if (S_ISDIR(st.st_mode)) {
      print_cause(p.target, EISDIR);
      return false;
    }
    std::string aside;
    const int err = move_aside(p.target, &aside);
    if (err == ENOENT) continue;
    if (err != 0) return false;
    if (p.aside.empty()) p.aside = aside;
  }
  print_cause(p.target, EEXIST);
  return false;
}

// Where page p, which took its name, stands now: under that name, or under
// the "<name>.<n>" where another run's commit moved it meanwhile (known by
// its device and inode, looked for up to the first free n). Empty when it
// is in neither.
std::string where_committed(const Page& p) {
  struct stat st;
  if (lstat(p.target.c_str(), &st) == 0 && st.st_dev == p.dev && st.st_ino == p.ino) {
    return p.target;
  }
  for (unsigned long n = 1; n < 1000000; ++n) {
    const std::string candidate = p.target + "." + std::to_string(n);
    if (lstat(candidate.c_str(), &st) != 0) break;
    if (st.st_dev == p.dev && st.st_ino == p.ino) return candidate;
  }
  return std::string();
}

// Takes page p, which took its name, away again. It is first taken under a
// name of the run's own and removed there once seen to be the page: under
// its name, another run may have put a page of its own after it was seen,
// which goes back.
void take_back(const Page& p) {
  for (int round = 0; round < 1000; ++round) {
    const std::string where = where_committed(p);
    if (where.empty()) return;
    std::string own;
    const int err = take_to_own_name(where, &own);
    if (err == ENOENT) continue;
    if (err != 0) {
      print_cause(where, err);
      return;
    }
    struct stat st;
    if (lstat(own.c_str(), &st) == 0 && st.st_dev == p.dev && st.st_ino == p.ino) {
      unlink(own.c_str());
      return;
    }
    give_back(own, where);
  }
}

// A commit that failed part-way: the pages already placed are removed,
// wherever another run's commit moved them meanwhile, and the earlier files
// get their names back, unless another run's page took one meanwhile.
void undo_commit() {
  for (size_t k = g_pages.size(); k-- > 0;) {
    Page& p = g_pages[k];
    if (p.kind != Kind::kFile) continue;
    if (p.committed) {
      take_back(p);
      p.committed = false;
    }
    if (p.aside.empty()) continue;
    if (rename_noreplace(p.aside, p.target) != 0) {
      if (errno == EEXIST) {
        say_stays(p.target, p.aside);
      } else {
        print_cause(p.aside, errno);
      }
    }
    p.aside.clear();
  }
}

// The first "<path>.<n>" that nothing stands under now.
std::string first_free_aside(const std::string& path) {
  struct stat st;
  unsigned long n = 1;
  while (n < 1000000 && lstat((path + "." + std::to_string(n)).c_str(), &st) == 0) ++n;
  return path + "." + std::to_string(n);
}

// Whether this process holds CAP_FOWNER, which lets it rename another
// user's file in a sticky directory.
bool has_fowner_capability() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return geteuid() == 0;
  char line[256];
  unsigned long long effective = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, status) != nullptr) {
    found = std::sscanf(line, "CapEff: %llx", &effective) == 1;
  }
  std::fclose(status);
  if (!found) return geteuid() == 0;
  constexpr int kCapFowner = 3;
  return ((effective >> kCapFowner) & 1) != 0;
}

// In a sticky directory (/tmp, a shared scratch space) only the file's
// owner, the directory's owner or a process with CAP_FOWNER may rename a
// file: anyone else's earlier file could not be moved aside.
bool may_rename_in(const struct stat& dir, const struct stat& file) {
  if ((dir.st_mode & S_ISVTX) == 0) return true;
  const uid_t me = geteuid();
  return file.st_uid == me || dir.st_uid == me || has_fowner_capability();
}

// What name finally stands for, links followed, when that is not a file to
// replace: a directory, a socket, a FIFO or a device. False (cause printed
// when there is one) when it cannot take the page.
bool check_special(Page& p, const struct stat& st, bool several) {
  const std::string& name = p.name;
  if (S_ISDIR(st.st_mode)) {
    print_cause(name, EISDIR);
    return false;
  }
  if (S_ISSOCK(st.st_mode)) {
    std::printf("%s is a socket: a page is written to a file, a FIFO or a device\n",
                name.c_str());
    return false;
  }
  if (several && (special_mode(st.st_mode) || is_standard_output(st))) {
    std::printf("With -Q the plot file %s must be a file: the further pages are named "
                "after it\n",
                name.c_str());
    return false;
  }
  if (special_mode(st.st_mode)) p.kind = Kind::kInPlace;
  return true;
}

// How page k will be written; false (cause printed when there is one) when
// the name cannot take a page.
bool prepare_page(Page& p, bool several) {
  const std::string& name = p.name;
  const std::string base = last_part(name);
  if (base.empty() || base == "." || base == "..") return false;
  p.target = name;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      print_cause(name, errno);
      return false;
    }
  } else {
    const bool link = S_ISLNK(st.st_mode);
    // A dangling link (stat fails) is moved aside itself at the commit, so
    // that nothing is created where it happens to point.
    if (stat(name.c_str(), &st) == 0) {
      if (!check_special(p, st, several)) return false;
      if (p.kind == Kind::kInPlace) return true;
      if (link) {
        // A link to a file: the page is made beside the file it names, so
        // the link stays a link.
        char* real = realpath(name.c_str(), nullptr);
        if (real == nullptr) {
          print_cause(name, errno);
          return false;
        }
        p.target = real;
        std::free(real);
      }
    }
  }
  const std::string dir = dir_part(p.target);
  const char* const dir_path = dir.empty() ? "." : dir.c_str();
  if (faccessat(AT_FDCWD, dir_path, W_OK | X_OK, AT_EACCESS) != 0) {
    print_cause(dir.empty() ? "." : dir, errno);
    return false;
  }
  if (lstat(p.target.c_str(), &st) != 0) return true;
  // Whatever stands under the name now is moved aside at the end: to the
  // first free longer name, which must fit too, and by a run that may move
  // it there.
  const std::string aside = first_free_aside(p.target);
  if (static_cast<long>(last_part(aside).size()) > name_max(dir) ||
      aside.size() >= static_cast<size_t>(PATH_MAX)) {
    print_cause(aside, ENAMETOOLONG);
    return false;
  }
  struct stat dir_st;
  if (stat(dir_path, &dir_st) == 0 && !may_rename_in(dir_st, st)) {
    print_cause(p.target, EPERM);
    return false;
  }
  return true;
}

// Creates page p's hidden file. Between its creation and its slot being
// set a signal waits, so that a file of the run is never left unknown.
int create_hidden(Page& p, Slot& slot) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    p.hidden = hidden_name(p.target);
    enter_critical();
    const int fd = open(p.hidden.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    const int err = errno;
    if (fd >= 0) slot.path.store(p.hidden.c_str());
    leave_critical();
    if (fd >= 0) {
      struct stat st;
      if (fstat(fd, &st) == 0) {
        p.dev = st.st_dev;
        p.ino = st.st_ino;
      }
      return fd;
    }
    p.hidden.clear();
    if (err != EEXIST) {
      print_cause(p.target, err);
      return -1;
    }
  }
  print_cause(p.target, EEXIST);
  return -1;
}

}  // namespace

std::string plot_file_name(const std::string& base, int k) {
  if (k == 0) return base;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%03d", k);
  return base + suffix;
}

void guard_run() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  // A stack that overflowed still has room for the handler (the main
  // thread's; a sanitizer may have given it one already).
  static char alternate_stack[1 << 16];
  stack_t current {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t alternate {};
    alternate.ss_sp = alternate_stack;
    alternate.ss_size = sizeof alternate_stack;
    sigaltstack(&alternate, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = on_ending_signal;
  action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // One ending at a time in a thread: the others wait while it runs.
  for_each_ending_signal([&](int sig) { sigaddset(&action.sa_mask, sig); });
  for_each_ending_signal([&](int sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) return;
    const int fault = fault_index(sig);
    if (fault >= 0) g_before_fault[fault] = old;
    // A signal ignored from the start (nohup, a background job) stays so,
    // and one that a runtime handles from the start (a profiler's timer)
    // is left to it; only a fault's handler (a sanitizer's) is taken over,
    // to be called once the hidden files are gone.
    if (old.sa_handler == SIG_IGN || (old.sa_handler != SIG_DFL && fault < 0)) return;
    sigaction(sig, &action, nullptr);
  });
  signal(SIGXFSZ, SIG_IGN);
  std::set_new_handler(out_of_memory);
  on_exit(at_exit, nullptr);
}

StandardOutputPage page_to_standard_output(const std::string& name, bool several) {
  struct stat st;
  if (several || stat(name.c_str(), &st) != 0 || !is_standard_output(st)) {
    return StandardOutputPage::kNo;
  }
  // Standard error on the same file or pipe would put the report inside
  // the page. A terminal or a device shared by both is left alone.
  struct stat err;
  if ((S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) && fstat(2, &err) == 0 &&
      err.st_dev == st.st_dev && err.st_ino == st.st_ino) {
    std::printf("%s is standard output, and standard error is the same file: the page and "
                "the report would share one file\n",
                name.c_str());
    return StandardOutputPage::kShared;
  }
  const int fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return StandardOutputPage::kNo;
  // The report follows standard error from here on; whatever the stream
  // still holds goes there too.
  if (dup2(2, 1) < 0) {
    close(fd);
    return StandardOutputPage::kNo;
  }
  g_standard_output_page = fd;
  g_standard_output_name = name;
  return StandardOutputPage::kYes;
}

bool page_is_file(const std::string& page, const std::string& other) {
  struct stat sp, so;
  if (stat(other.c_str(), &so) != 0) return false;
  // The page on standard output is the file descriptor 1 was when the run
  // started, whatever a name through descriptor 1 resolves to now.
  const bool ok = g_standard_output_page >= 0 && page == g_standard_output_name
                      ? fstat(g_standard_output_page, &sp) == 0
                      : stat(page.c_str(), &sp) == 0;
  return ok && sp.st_dev == so.st_dev && sp.st_ino == so.st_ino;
}

int prepare_pages(const std::vector<std::string>& names, bool several) {
  g_pages.clear();
  g_pages.resize(names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    Page& p = g_pages[k];
    p.name = names[k];
    if (k == 0 && g_standard_output_page >= 0) {
      p.kind = Kind::kStandardOutput;
      continue;
    }
    if (!prepare_page(p, several)) return static_cast<int>(k);
  }
  Slot* slots = new Slot[names.size() > 0 ? names.size() : 1];
  g_slots.store(slots);
  g_slot_count.store(static_cast<int>(names.size()));
  return -1;
}

FILE* begin_page(int k) {
  Page& p = g_pages[static_cast<size_t>(k)];
  int fd = -1;
  switch (p.kind) {
    case Kind::kStandardOutput:
      fd = g_standard_output_page;
      g_standard_output_page = -1;
      break;
    case Kind::kInPlace: {
      // A FIFO's reader, a device or a terminal takes the page as it is
      // written; it is opened where it is, never created or truncated.
      fd = open(p.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        print_cause(p.name, errno);
        return nullptr;
      }
      struct stat st;
      // Checked again on what was opened: a file swapped in meanwhile
      // would be written over.
      if (fstat(fd, &st) != 0 || !special_mode(st.st_mode)) {
        close(fd);
        return nullptr;
      }
      break;
    }
    case Kind::kFile:
      fd = create_hidden(p, g_slots.load()[k]);
      break;
  }
  if (fd < 0) return nullptr;
  p.sink.fd = fd;
  p.sink.error = 0;
  cookie_io_functions_t io{};
  io.write = sink_write;
  FILE* f = fopencookie(&p.sink, "w", io);
  if (f == nullptr) out_of_memory();
  // glibc takes the size only with a buffer of the caller's.
  p.buffer.reset(new char[kPageBuffer]);
  std::setvbuf(f, p.buffer.get(), _IOFBF, kPageBuffer);
  p.stream = f;
  return f;
}

bool end_page(int k, FILE* file) {
  Page& p = g_pages[static_cast<size_t>(k)];
  Sink& s = p.sink;
  bool ok = std::fflush(file) == 0 && std::ferror(file) == 0;
  int err = s.error;
  std::fclose(file);
  p.stream = nullptr;
  p.buffer.reset();
  // On the disk before it takes its name: a crash after the rename must
  // not leave an empty page there.
  if (ok && p.kind == Kind::kFile && fsync(s.fd) != 0) {
    ok = false;
    err = errno;
  }
  if (close(s.fd) != 0 && ok && errno != EINTR) {
    ok = false;
    err = errno;
  }
  s.fd = -1;
  if (!ok) print_cause(p.name, err);
  return ok;
}

int commit_pages() {
  enter_critical();
  int failed = -1;
  for (size_t k = 0; k < g_pages.size(); ++k) {
    Page& p = g_pages[k];
    if (p.kind != Kind::kFile) continue;
    if (!commit_page(p)) {
      failed = static_cast<int>(k);
      break;
    }
    p.committed = true;
    g_slots.load()[k].path.store(nullptr);
  }
  if (failed >= 0) {
    undo_commit();
    // A signal that came meanwhile takes effect now, on a directory as the
    // run found it.
    leave_critical();
    return failed;
  }
  // The pages stand: the run is complete, whatever comes now. A signal
  // that came meanwhile is dropped, and later ones change nothing for the
  // few lines left (a reader gone makes them fail, not the run).
  g_state.store(kComplete);
  return -1;
}

void abandon_pages() {
  Slot* slots = g_slots.load();
  const int n = g_slot_count.load();
  if (slots == nullptr) return;
  for (int k = 0; k < n; ++k) {
    const char* path = slots[k].path.exchange(nullptr);
    if (path != nullptr) unlink(path);
  }
}
