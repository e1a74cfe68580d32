// Input files: what stands at a name that is to be read as a map or image,
// found out before a reader or a library opens it. Opening a FIFO waits for
// a writer, the PIF library ends the process on a file it cannot open or
// read, and a directory opens as a stream that fails only at its first read;
// each is named here as what it is instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mapio_internal.h"

namespace ferup {
namespace {

// Nothing is there: no such entry, a path through something that is not a
// directory, or a symbolic link to nothing.
bool nothing_there(int err) { return err == ENOENT || err == ENOTDIR; }

void print_cause(InputKind kind, const char* what, const char* name) {
  switch (kind) {
    case InputKind::kMissing:
      printf("%s %s does not exist\n", what, name);
      break;
    case InputKind::kDirectory:
      printf("%s %s is a directory, not a file\n", what, name);
      break;
    case InputKind::kFifo:
    case InputKind::kOther:
      printf("%s %s is not a regular file\n", what, name);
      break;
    default:
      break;
  }
}

}  // namespace

InputKind input_kind(const char* name) {
  struct stat st;
  if (stat(name, &st) != 0) {
    return nothing_there(errno) ? InputKind::kMissing : InputKind::kUnknown;
  }
  if (S_ISREG(st.st_mode)) return InputKind::kRegular;
  if (S_ISDIR(st.st_mode)) return InputKind::kDirectory;
  if (S_ISFIFO(st.st_mode)) return InputKind::kFifo;
  return InputKind::kOther;
}

InputKind input_refused(const char* what, const char* name,
                        bool fifo_streams) {
  const InputKind kind = input_kind(name);
  // A name that cannot be examined (no permission on a directory on the
  // way) is left to the open, which fails with the reader's own message.
  if (kind == InputKind::kUnknown ||
      (kind == InputKind::kFifo && fifo_streams)) {
    return InputKind::kRegular;
  }
  print_cause(kind, what, name);
  return kind;
}

FILE* open_input(const char* what, const char* name, const char* mode,
                 bool fifo_streams) {
  const bool update = std::strncmp(mode, "r+", 2) == 0;
  int flags = (update ? O_RDWR : O_RDONLY) | O_NOCTTY | O_CLOEXEC;
  // Opened without waiting, a FIFO reaches the reader's own check of what
  // it has opened, which refuses it.
  if (!fifo_streams) flags |= O_NONBLOCK;
  const int fd = open(name, flags);
  if (fd < 0) {
    const int err = errno;
    if (nothing_there(err)) {
      print_cause(InputKind::kMissing, what, name);
    } else if (err == ENXIO) {  // a socket
      print_cause(InputKind::kOther, what, name);
    }
    return nullptr;
  }
  if (!fifo_streams) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  FILE* f = fdopen(fd, mode);
  if (f == nullptr) close(fd);
  return f;
}

int64_t input_bytes(const char* name) {
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace ferup
