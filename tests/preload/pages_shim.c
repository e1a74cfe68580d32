// Loaded into vorna with LD_PRELOAD by the page tests, to make it meet
// what the test machine itself does not give:
//   PAGES_SHIM_NO_RENAMEAT2=1  renameat2 fails with EINVAL, as on file
//                              systems without a no-replace rename (NFS),
//                              and link takes a millisecond, as there;
//   PAGES_SHIM_BEFORE=<name> and PAGES_SHIM_INTERLOPER=<file>  when the run
//                              gives a page the name <name> (the last part
//                              of the new path of renameat2 or link), another
//                              run is played first: whatever stands under
//                              <name>'s first page name (<name> up to its
//                              last '_') goes to the first free ".N" and
//                              <file> takes that name; then the call fails
//                              with ENOSPC;
//   PAGES_SHIM_FAULT=<signal>  fsync, which a page meets once written whole
//                              under its hidden name, first makes that fault
//                              (SEGV, BUS, FPE, ILL or TRAP).
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

static int real_renameat2(int olddir, const char* from, int newdir, const char* to,
                          unsigned int flags) {
  return (int)syscall(SYS_renameat2, olddir, from, newdir, to, flags);
}

// Plays the other run when to names the page PAGES_SHIM_BEFORE; true then.
static int play_interloper(const char* to) {
  const char* before = getenv("PAGES_SHIM_BEFORE");
  const char* interloper = getenv("PAGES_SHIM_INTERLOPER");
  if (before == NULL || interloper == NULL) return 0;
  const char* slash = strrchr(to, '/');
  if (strcmp(slash != NULL ? slash + 1 : to, before) != 0) return 0;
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
  if (getenv("PAGES_SHIM_NO_RENAMEAT2") != NULL) {
    errno = EINVAL;
    return -1;
  }
  if (play_interloper(to)) return -1;
  return real_renameat2(olddir, from, newdir, to, flags);
}

int link(const char* from, const char* to) {
  if (play_interloper(to)) return -1;
  const int r = (int)syscall(SYS_link, from, to);
  const int err = errno;
  if (getenv("PAGES_SHIM_NO_RENAMEAT2") != NULL) usleep(1000);
  errno = err;
  return r;
}

int fsync(int fd) {
  const char* fault = getenv("PAGES_SHIM_FAULT");
  if (fault != NULL) {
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
    } else if (strcmp(fault, "TRAP") == 0) {
#if defined(__x86_64__) || defined(__i386__)
      __asm__ volatile("int3");
#else
      raise(SIGTRAP);
#endif
    }
  }
  return (int)syscall(SYS_fsync, fd);
}
