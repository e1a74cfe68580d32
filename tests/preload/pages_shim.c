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
//                              of the new path of renameat2, link or
//                              rename), another run is played first:
//                              whatever stands under <name>'s first page
//                              name (<name> up to its last '_') goes to the
//                              first free ".N" and <file> takes that name;
//                              then the call fails with ENOSPC;
//   PAGES_SHIM_FAULT=<signal>  fsync, which a page meets once written whole
//                              under its hidden name, first makes that fault
//                              (SEGV, BUS, FPE, ILL or TRAP);
//   PAGES_SHIM_FAULT_AT=<name>  with PAGES_SHIM_FAULT, the fault (or ABRT,
//                              an abort) comes instead when the run gives a
//                              file the name <name> (as PAGES_SHIM_BEFORE);
//   PAGES_SHIM_SLOW_RENAME=<us>  renameat2, rename and link wait so long
//                              before they act;
//   PAGES_SHIM_SLOW_CREATE=<us>  an exclusive create of a hidden file (a
//                              page being begun) waits so long once made;
//   PAGES_SHIM_SLOW_UNLINK=<us>  unlink of a hidden file waits so long
//                              before it acts;
//   PAGES_SHIM_SLOW_SYNC=<us>  fsync of a folder waits so long once done;
//   PAGES_SHIM_LOG=<file>      each of these calls, and each fsync of a
//                              folder, appends "<call> <path>" to <file>
//                              as it begins its wait.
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

// The fault of PAGES_SHIM_FAULT when to names the file PAGES_SHIM_FAULT_AT.
static void fault_at(const char* to) {
  const char* at = getenv("PAGES_SHIM_FAULT_AT");
  const char* fault = getenv("PAGES_SHIM_FAULT");
  if (at != NULL && fault != NULL && strcmp(last_part(to), at) == 0) make_fault(fault);
}

// What every call that gives a file a name meets first.
static void giving_a_name(const char* call, const char* to) {
  log_and_wait("PAGES_SHIM_SLOW_RENAME", call, to);
  fault_at(to);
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
  giving_a_name("renameat2", to);
  if (getenv("PAGES_SHIM_NO_RENAMEAT2") != NULL) {
    errno = EINVAL;
    return -1;
  }
  if (play_interloper(to)) return -1;
  return real_renameat2(olddir, from, newdir, to, flags);
}

int rename(const char* from, const char* to) {
  giving_a_name("rename", to);
  if (play_interloper(to)) return -1;
  return (int)syscall(SYS_rename, from, to);
}

int link(const char* from, const char* to) {
  giving_a_name("link", to);
  if (getenv("PAGES_SHIM_NO_LINK") != NULL) {
    errno = EPERM;
    return -1;
  }
  if (play_interloper(to)) return -1;
  const int r = (int)syscall(SYS_link, from, to);
  const int err = errno;
  if (getenv("PAGES_SHIM_NO_RENAMEAT2") != NULL) usleep(1000);
  errno = err;
  return r;
}

int unlink(const char* path) {
  if (last_part(path)[0] == '.') log_and_wait("PAGES_SHIM_SLOW_UNLINK", "unlink", path);
  return (int)syscall(SYS_unlink, path);
}

static int open_at(int dir, const char* path, int flags, mode_t mode) {
  const int fd = (int)syscall(SYS_openat, dir, path, flags, mode);
  const int err = errno;
  if (fd >= 0 && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && last_part(path)[0] == '.') {
    log_and_wait("PAGES_SHIM_SLOW_CREATE", "create", path);
  }
  errno = err;
  return fd;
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
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    const int r = (int)syscall(SYS_fsync, fd);
    char proc[64], path[PATH_MAX];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(proc, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    log_and_wait("PAGES_SHIM_SLOW_SYNC", "fsync-folder", path);
    return r;
  }
  const char* fault = getenv("PAGES_SHIM_FAULT");
  if (fault != NULL && getenv("PAGES_SHIM_FAULT_AT") == NULL) make_fault(fault);
  return (int)syscall(SYS_fsync, fd);
}
