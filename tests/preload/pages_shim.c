// Loaded into vorna with LD_PRELOAD by the page tests (and linked into the
// tests of the moves), to make it meet what the test machine itself does
// not give, or meet it slowly enough to be caught in the act:
//   PAGES_SHIM_NO_RENAMEAT2=1  renameat2 fails with EINVAL, as on file
//                              systems without a no-replace rename (NFS),
//                              and link takes a millisecond, as there;
//   PAGES_SHIM_NO_LINK=1       link fails with EPERM, as on file systems
//                              without hard links (CIFS, many FUSE ones);
//   PAGES_SHIM_BEFORE=<name> and PAGES_SHIM_INTERLOPER=<file>  when the run
//                              gives a page the name <name> (the last part
//                              of the new path of renameat2, linkat or
//                              renameat), another run is played first:
//                              whatever stands under <name>'s first page
//                              name (<name> up to its last '_') goes to the
//                              first free ".N" and <file> takes that name;
//                              then the call fails with ENOSPC;
//   PAGES_SHIM_SLOW_RENAME=<us>  renameat2, renameat and linkat wait so
//                              long before they act;
//   PAGES_SHIM_SLOW_CREATE=<us>  an exclusive create of a hidden file (a
//                              page being begun) waits so long once made;
//   PAGES_SHIM_SLOW_UNLINK=<us>  unlinkat of a hidden file waits so long
//                              before it acts;
//   PAGES_SHIM_SLOW_SYNC=<us>  fsync of a folder waits so long once done;
//   PAGES_SHIM_LOG=<file>      each of these calls, and each fsync of a
//                              folder, appends "<call> <path>" to <file>
//                              as it begins its wait (a path taken in a
//                              folder's descriptor shown whole);
//   PAGES_SHIM_AT="<call> <pattern> [<n> [<times>]]" and
//   PAGES_SHIM_DO="<act> [<arg>]"
//                              chosen calls: from the n-th (by default the
//                              first) call of <call> whose path's last part
//                              matches <pattern> ('*' stands for any run of
//                              characters), so many (by default one) meet
//                              <act>. <call> is create (an exclusive
//                              create), open (an open for writing that
//                              creates nothing), name (renameat2, linkat
//                              or renameat, by the new path; one that the
//                              settings above make fail does not count),
//                              unlink (unlinkat), list (an open of a
//                              folder for reading its entries, taken in
//                              a folder's descriptor), fsync (of a file
//                              or a folder) or
//                              fstat (of a file, by the path it is open
//                              under).
//                              <act> is
//                                hold <us>   it waits so long first;
//                                until <file>  it waits first until <file>
//                                            exists (a minute at most);
//                                after <us>  it waits so long once made;
//                                fail <errno number>  it fails so, unmade;
//                                fault <SEGV|BUS|FPE|ILL|TRAP|ABRT>  it
//                                            makes that fault first;
//                                fail and fault followed by "after": the
//                                            call is made first (as an NFS
//                                            server may answer a retried
//                                            call that succeeded).
//                              Up to four pairs, parted by ';' in both.
//                              A hold ends early when a signal is handled
//                              meanwhile; every wait appends "held <call>
//                              <path>" to the log as it begins.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int real_renameat2(int olddir, const char* from, int newdir, const char* to,
                          unsigned int flags) {
  return (int)syscall(SYS_renameat2, olddir, from, newdir, to, flags);
}

static const char* last_part(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != NULL ? slash + 1 : path;
}

// The path that descriptor fd is open under, into path.
static void path_of(int fd, char* path, size_t room) {
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(proc, path, room - 1);
  path[n > 0 ? n : 0] = '\0';
}

// path, taken in the folder open as dir, as a whole path (into out when it
// is built).
static const char* whole(int dir, const char* path, char* out, size_t room) {
  if (dir == AT_FDCWD || path[0] == '/') return path;
  char folder[PATH_MAX];
  path_of(dir, folder, sizeof folder);
  snprintf(out, room, "%s/%s", folder, path);
  return out;
}

// Notes the call in the log, then waits the microseconds that the setting
// named gives (none when it is not set).
static void log_and_wait(const char* setting, const char* call, const char* path) {
  const char* us = getenv(setting);
  const char* log = getenv("PAGES_SHIM_LOG");
  if (us == NULL && (log == NULL || strcmp(setting, "PAGES_SHIM_SLOW_SYNC") != 0)) return;
  if (log != NULL) {
    char line[PATH_MAX + 64];
    const int n = snprintf(line, sizeof line, "%s %s\n", call, path);
    const int fd =
        (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (write(fd, line, (size_t)n) < 0) {
      }
      close(fd);
    }
  }
  if (us != NULL) usleep((useconds_t)atol(us));
}

static void make_fault(const char* fault) {
  if (strcmp(fault, "SEGV") == 0) {
    volatile uintptr_t address = 8;
    *(volatile int*)address = 1;
  } else if (strcmp(fault, "BUS") == 0) {
    // A page of a file that has no bytes behind it.
    FILE* f = tmpfile();
    volatile char* p = f != NULL ? mmap(NULL, 4096, PROT_READ, MAP_SHARED, fileno(f), 0) : NULL;
    if (p != NULL && p != MAP_FAILED) (void)p[0];
  } else if (strcmp(fault, "FPE") == 0) {
    volatile int one = 1;
    volatile int zero = 0;
    volatile int x = one / zero;
    (void)x;
  } else if (strcmp(fault, "ILL") == 0) {
    __builtin_trap();
  } else if (strcmp(fault, "ABRT") == 0) {
    abort();
  } else if (strcmp(fault, "TRAP") == 0) {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("int3");
#else
    raise(SIGTRAP);
#endif
  }
}

// Whether text matches pattern, where '*' stands for any run of characters.
static int matches(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '*') {
    for (;; ++text) {
      if (matches(pattern + 1, text)) return 1;
      if (*text == '\0') return 0;
    }
  }
  return *pattern == *text && matches(pattern + 1, text + 1);
}

// The next word of *text (up to a blank) into word, *text moved past it.
static void next_word(const char** text, char* word, size_t room) {
  while (**text == ' ') ++*text;
  size_t n = 0;
  while (**text != '\0' && **text != ' ') {
    if (n + 1 < room) word[n++] = **text;
    ++*text;
  }
  word[n] = '\0';
}

// Entry k of a list whose entries are parted by ';' (empty when it has
// none).
static void entry_of(const char* list, int k, char* entry, size_t room) {
  for (; k > 0 && list != NULL; --k) {
    list = strchr(list, ';');
    if (list != NULL) ++list;
  }
  size_t n = 0;
  while (list != NULL && list[n] != '\0' && list[n] != ';' && n + 1 < room) {
    entry[n] = list[n];
    ++n;
  }
  entry[n] = '\0';
}

static void note_held(const char* call, const char* path) {
  const char* log = getenv("PAGES_SHIM_LOG");
  if (log == NULL) return;
  char line[PATH_MAX + 64];
  const int n = snprintf(line, sizeof line, "held %s %s\n", call, path);
  const int fd =
      (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line, (size_t)n) < 0) {
  }
  close(fd);
}

// How many chosen calls PAGES_SHIM_AT and PAGES_SHIM_DO may list.
#define CHOSEN_CALLS 4

// What a chosen call meets once it is made: a wait, then a failure or a
// fault.
struct afterwards {
  long us;
  int fail;
  char fault[8];
};

// What a call meets before it is made when it is one of the chosen: 0 to
// go on (*after then what it meets once it is made), or -1 with errno set
// when it fails unmade. Parsed by hand: the run may make these calls in a
// signal handler.
static int chosen_call(const char* call, const char* path, struct afterwards* after) {
  static int seen[CHOSEN_CALLS];
  memset(after, 0, sizeof *after);
  for (int k = 0; k < CHOSEN_CALLS; ++k) {
    char at[PATH_MAX + 64], act[PATH_MAX + 64];
    entry_of(getenv("PAGES_SHIM_AT"), k, at, sizeof at);
    entry_of(getenv("PAGES_SHIM_DO"), k, act, sizeof act);
    if (at[0] == '\0') break;
    const char* a = at;
    char want[32], pattern[PATH_MAX], first[16], times[16];
    next_word(&a, want, sizeof want);
    next_word(&a, pattern, sizeof pattern);
    next_word(&a, first, sizeof first);
    next_word(&a, times, sizeof times);
    if (strcmp(want, call) != 0 || !matches(pattern, last_part(path))) continue;
    const int from = first[0] != '\0' ? atoi(first) : 1;
    const int count = times[0] != '\0' ? atoi(times) : 1;
    ++seen[k];
    if (seen[k] < from || seen[k] >= from + count) continue;
    const char* d = act;
    char what[16], arg[PATH_MAX], when[16];
    next_word(&d, what, sizeof what);
    next_word(&d, arg, sizeof arg);
    next_word(&d, when, sizeof when);
    const int made_first = strcmp(when, "after") == 0;
    if (strcmp(what, "hold") == 0) {
      note_held(call, path);
      usleep((useconds_t)atol(arg));
    } else if (strcmp(what, "until") == 0) {
      note_held(call, path);
      struct stat st;
      for (int ms = 0; ms < 60000 && syscall(SYS_newfstatat, AT_FDCWD, arg, &st, 0) != 0; ++ms) {
        usleep(1000);
      }
    } else if (strcmp(what, "after") == 0) {
      after->us = atol(arg);
    } else if (strcmp(what, "fail") == 0 && made_first) {
      after->fail = atoi(arg);
    } else if (strcmp(what, "fail") == 0) {
      errno = atoi(arg);
      return -1;
    } else if (strcmp(what, "fault") == 0 && made_first) {
      for (size_t i = 0; i + 1 < sizeof after->fault && arg[i] != '\0'; ++i) {
        after->fault[i] = arg[i];
      }
    } else if (strcmp(what, "fault") == 0) {
      make_fault(arg);
    }
  }
  return 0;
}

// What a call meets once it is made; its result and errno kept unless it
// is to fail.
static int made(int result, const char* call, const char* path,
                const struct afterwards* after) {
  const int err = errno;
  if (after->us > 0) {
    note_held(call, path);
    usleep((useconds_t)after->us);
  }
  if (after->fault[0] != '\0') make_fault(after->fault);
  if (after->fail != 0) {
    errno = after->fail;
    return -1;
  }
  errno = err;
  return result;
}

// What every call that gives a file a name meets first.
static void giving_a_name(const char* call, const char* to) {
  log_and_wait("PAGES_SHIM_SLOW_RENAME", call, to);
}

// Plays the other run when to names the page PAGES_SHIM_BEFORE; true then.
static int play_interloper(const char* to) {
  const char* before = getenv("PAGES_SHIM_BEFORE");
  const char* interloper = getenv("PAGES_SHIM_INTERLOPER");
  if (before == NULL || interloper == NULL) return 0;
  if (strcmp(last_part(to), before) != 0) return 0;
  const char* cut = strrchr(to, '_');
  if (cut == NULL) return 0;
  char first[PATH_MAX];
  snprintf(first, sizeof first, "%.*s", (int)(cut - to), to);
  for (int n = 1; n < 1000; ++n) {
    char aside[PATH_MAX + 16];
    snprintf(aside, sizeof aside, "%s.%d", first, n);
    if (real_renameat2(AT_FDCWD, first, AT_FDCWD, aside, RENAME_NOREPLACE) == 0 ||
        errno != EEXIST) {
      break;
    }
  }
  syscall(SYS_link, interloper, first);
  errno = ENOSPC;
  return 1;
}

int renameat2(int olddir, const char* from, int newdir, const char* to, unsigned int flags) {
  char buf[PATH_MAX + 256];
  const char* path = whole(newdir, to, buf, sizeof buf);
  giving_a_name("renameat2", path);
  if (getenv("PAGES_SHIM_NO_RENAMEAT2") != NULL) {
    errno = EINVAL;
    return -1;
  }
  if (play_interloper(path)) return -1;
  struct afterwards after = {0};
  if (chosen_call("name", path, &after) != 0) return -1;
  return made(real_renameat2(olddir, from, newdir, to, flags), "name", path, &after);
}

int renameat(int olddir, const char* from, int newdir, const char* to) {
  char buf[PATH_MAX + 256];
  const char* path = whole(newdir, to, buf, sizeof buf);
  giving_a_name("renameat", path);
  if (play_interloper(path)) return -1;
  struct afterwards after = {0};
  if (chosen_call("name", path, &after) != 0) return -1;
  return made((int)syscall(SYS_renameat, olddir, from, newdir, to), "name", path, &after);
}

int linkat(int olddir, const char* from, int newdir, const char* to, int flags) {
  char buf[PATH_MAX + 256];
  const char* path = whole(newdir, to, buf, sizeof buf);
  giving_a_name("linkat", path);
  if (getenv("PAGES_SHIM_NO_LINK") != NULL) {
    errno = EPERM;
    return -1;
  }
  if (play_interloper(path)) return -1;
  struct afterwards after = {0};
  if (chosen_call("name", path, &after) != 0) return -1;
  const int r = (int)syscall(SYS_linkat, olddir, from, newdir, to, flags);
  const int err = errno;
  if (getenv("PAGES_SHIM_NO_RENAMEAT2") != NULL) usleep(1000);
  errno = err;
  return made(r, "name", path, &after);
}

int unlinkat(int dir, const char* name, int flags) {
  char buf[PATH_MAX + 256];
  const char* path = whole(dir, name, buf, sizeof buf);
  if (last_part(path)[0] == '.') log_and_wait("PAGES_SHIM_SLOW_UNLINK", "unlink", path);
  struct afterwards after = {0};
  if (chosen_call("unlink", path, &after) != 0) return -1;
  return made((int)syscall(SYS_unlinkat, dir, name, flags), "unlink", path, &after);
}

static int open_at(int dir, const char* name, int flags, mode_t mode) {
  char buf[PATH_MAX + 256];
  const char* path = whole(dir, name, buf, sizeof buf);
  const int exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  const int writes = (flags & O_CREAT) == 0 && (flags & O_ACCMODE) != O_RDONLY;
  const int lists = dir != AT_FDCWD && (flags & (O_DIRECTORY | O_PATH)) == O_DIRECTORY &&
                    (flags & O_ACCMODE) == O_RDONLY;
  struct afterwards after = {0};
  if (exclusive && chosen_call("create", path, &after) != 0) return -1;
  if (writes && chosen_call("open", path, &after) != 0) return -1;
  if (lists && chosen_call("list", path, &after) != 0) return -1;
  const int fd = (int)syscall(SYS_openat, dir, name, flags, mode);
  const int err = errno;
  if (fd >= 0 && exclusive && last_part(path)[0] == '.') {
    log_and_wait("PAGES_SHIM_SLOW_CREATE", "create", path);
  }
  errno = err;
  return made(fd, exclusive ? "create" : lists ? "list" : "open", path, &after);
}

static mode_t mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

// The opens of the C library's names, each passing its mode on.
#define OPEN_WRAPPER(name, params, dir)          \
  int name params {                              \
    va_list args;                                \
    va_start(args, flags);                       \
    const mode_t mode = mode_of(flags, args);    \
    va_end(args);                                \
    return open_at(dir, path, flags, mode);      \
  }
OPEN_WRAPPER(open, (const char* path, int flags, ...), AT_FDCWD)
OPEN_WRAPPER(open64, (const char* path, int flags, ...), AT_FDCWD)
OPEN_WRAPPER(openat, (int dir, const char* path, int flags, ...), dir)
OPEN_WRAPPER(openat64, (int dir, const char* path, int flags, ...), dir)

int fsync(int fd) {
  char path[PATH_MAX];
  path_of(fd, path, sizeof path);
  struct afterwards after = {0};
  if (chosen_call("fsync", path, &after) != 0) return -1;
  struct stat st;
  const int folder = syscall(SYS_fstat, fd, &st) == 0 && S_ISDIR(st.st_mode);
  const int r = made((int)syscall(SYS_fsync, fd), "fsync", path, &after);
  const int err = errno;
  if (folder) log_and_wait("PAGES_SHIM_SLOW_SYNC", "fsync-folder", path);
  errno = err;
  return r;
}

int fstat(int fd, struct stat* st) {
  if (getenv("PAGES_SHIM_AT") != NULL) {
    char path[PATH_MAX];
    path_of(fd, path, sizeof path);
    struct afterwards after = {0};
    if (chosen_call("fstat", path, &after) != 0) return -1;
  }
  return (int)syscall(SYS_fstat, fd, st);
}
