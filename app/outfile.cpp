#include "outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool special_mode(mode_t m) {
  return S_ISFIFO(m) || S_ISCHR(m) || S_ISBLK(m) || S_ISSOCK(m);
}

// The path of the existing file name finally names, every link on the way
// followed; empty when it cannot be worked out.
std::string final_path(const std::string& name) {
  char* real = realpath(name.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string path(real);
  std::free(real);
  return path;
}

// The page being written, until it is closed in full.
struct PendingPlot {
  bool active = false;
  bool created = false;  // a new file of ours stands under name
  std::string name;
  std::string aside;     // where the old file went, empty when nowhere
};

PendingPlot pending;

// Undoes the pending page, if there is one: the new file goes, the old one
// comes back to its name.
void abandon_plot() {
  if (!pending.active) return;
  const PendingPlot p = pending;
  pending = PendingPlot{};
  if (p.created) unlink(p.name.c_str());
  if (!p.aside.empty() && !exists(p.name)) std::rename(p.aside.c_str(), p.name.c_str());
}

extern "C" void abandon_at_exit() { abandon_plot(); }

// When anything exists under name (a dangling link or an unreadable file
// included), renames it to the first free "<name>.<n>", n = 1, 2, ... and
// stores that name in *aside (left empty when nothing was there). False
// when name is a directory (left untouched) or when a rename was needed and
// failed.
bool move_aside(const std::string& name, std::string* aside) {
  aside->clear();
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return true;
  // A directory is the user's own: it is never renamed to make room.
  if (S_ISDIR(st.st_mode)) return false;
  for (unsigned long n = 1;; ++n) {
    const std::string candidate = name + "." + std::to_string(n);
    if (exists(candidate)) continue;
    if (std::rename(name.c_str(), candidate.c_str()) != 0) return false;
    *aside = candidate;
    return true;
  }
}

// Creates name for writing; fails (null) when anything exists under it.
FILE* create_exclusive(const std::string& name) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) close(fd);
  return f;
}

// A FIFO, a device node or a socket, links followed: such a target takes
// the page as it is written and is never moved aside, renamed or replaced.
bool is_special_target(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && special_mode(st.st_mode);
}

// A directory, links followed.
bool is_directory_target(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string plot_file_name(const std::string& base, int k) {
  if (k == 0) return base;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%03d", k);
  return base + suffix;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

FILE* open_plot(const std::string& name) {
  static bool registered = false;
  if (!registered) {
    std::atexit(abandon_at_exit);
    registered = true;
  }
  if (is_special_target(name)) {
    // A FIFO's reader, a device or a terminal takes the page as it is
    // written; it is opened where it is, never created or truncated.
    const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    FILE* f = nullptr;
    // Checked again on what was opened: a regular file swapped in meanwhile
    // would be written over.
    if (fstat(fd, &st) == 0 && special_mode(st.st_mode)) f = fdopen(fd, "w");
    if (f == nullptr) {
      close(fd);
      return nullptr;
    }
    pending = PendingPlot{true, false, name, ""};
    return f;
  }
  // What a link finally names decides: a link to a directory is refused
  // like the directory itself, and the file at the end of a link is moved
  // aside and written anew where it is, so that the link (/dev/stdout, say)
  // stays a link. A dangling link is moved aside itself: nothing is created
  // at a place it happens to name.
  if (is_directory_target(name)) return nullptr;
  std::string path = name;
  struct stat st;
  if (stat(name.c_str(), &st) == 0) path = final_path(name);
  if (path.empty()) return nullptr;
  std::string aside;
  if (!move_aside(path, &aside)) return nullptr;
  FILE* f = create_exclusive(path);
  pending = PendingPlot{true, f != nullptr, path, aside};
  if (f == nullptr) abandon_plot();
  return f;
}

bool finish_plot(FILE* file) {
  const bool write_failed = std::ferror(file) != 0;
  const bool close_failed = std::fclose(file) != 0;
  if (write_failed || close_failed) {
    abandon_plot();
    return false;
  }
  pending = PendingPlot{};
  return true;
}
