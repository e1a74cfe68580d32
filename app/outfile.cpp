#include "outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
}  // namespace

std::string plot_file_name(const std::string& base, int k) {
  if (k == 0) return base;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%03d", k);
  return base + suffix;
}

bool move_aside(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return true;
  // A directory is the user's own: it is never renamed to make room.
  if (S_ISDIR(st.st_mode)) return false;
  for (unsigned long n = 1;; ++n) {
    const std::string candidate = name + "." + std::to_string(n);
    if (!exists(candidate)) return std::rename(name.c_str(), candidate.c_str()) == 0;
  }
}

FILE* create_exclusive(const std::string& name) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) close(fd);
  return f;
}
