#include "moves.h"

#include <fcntl.h>
#include <stdio.h>  // rename, renameat2
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ending.h"

namespace {

// How far a series is walked: "<name>.1" to "<name>.999999", and as many
// random hidden names as it takes to meet free ones in any real directory.
constexpr unsigned long kNumberedMax = 999999;
constexpr unsigned long kHiddenTries = 100;

// A no-replace rename that the file system does not have.
constexpr int kNoNoReplace = -1;

int rename_noreplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  return errno == EINVAL || errno == ENOSYS ? kNoNoReplace : errno;
}

// link's answers on a file system that has no hard links.
bool no_hard_links(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

// An exclusive create: never opens anything that stood there, links
// included.
int open_new(const char* path, unsigned mode) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
              static_cast<mode_t>(mode));
}

// Six letters or digits, different in every run and every call.
void random_tag(char* out) {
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
  for (int i = 0; i < 6; ++i) out[i] = kChars[bytes[i] % (sizeof kChars - 1)];
  out[6] = '\0';
}

// Builds a path in a fixed buffer, piece by piece, without the C
// library's formatting (which a signal handler may not call). False once
// it no longer fits.
class PathWriter {
 public:
  explicit PathWriter(MovePath* out) : out_(out) { out_->text[0] = '\0'; }
  PathWriter& add(const char* s, size_t n) {
    if (!fits_ || n >= sizeof out_->text - used_) {
      fits_ = false;
      return *this;
    }
    std::memcpy(out_->text + used_, s, n);
    used_ += n;
    out_->text[used_] = '\0';
    return *this;
  }
  PathWriter& add(const char* s) { return add(s, std::strlen(s)); }
  PathWriter& add(unsigned long n) {
    char digits[24];
    size_t k = sizeof digits;
    do {
      digits[--k] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    return add(digits + k, sizeof digits - k);
  }
  bool fits() const { return fits_; }

 private:
  MovePath* out_;
  size_t used_ = 0;
  bool fits_ = true;
};

// The names a file may go to, in the order they are tried.
class Series {
 public:
  static Series numbered(const char* base) { return Series(base, nullptr); }
  static Series hidden(const HiddenNames& names) { return Series(names.beside, &names); }

  // The next name; false when the series is walked to its end.
  bool next(MovePath* out) {
    ++n_;
    PathWriter w(out);
    if (hidden_ == nullptr) {
      return n_ <= kNumberedMax && w.add(base_).add(".").add(n_).fits();
    }
    if (n_ > kHiddenTries || !hidden_->fits) return false;
    const char* slash = std::strrchr(base_, '/');
    const size_t dir = slash != nullptr ? static_cast<size_t>(slash - base_ + 1) : 0;
    char tag[7];
    random_tag(tag);
    return w.add(base_, dir).add(".").add(base_ + dir, hidden_->keep).add(".").add(tag).fits();
  }

 private:
  Series(const char* base, const HiddenNames* hidden) : base_(base), hidden_(hidden) {}

  const char* base_;
  const HiddenNames* hidden_;
  unsigned long n_ = 0;
};

// Tries each name of series with attempt until one answers other than
// EEXIST (taken), and returns that answer; *where is the name it gave.
template <typename Attempt>
int first_free(Series series, MovePath* where, Attempt attempt) {
  while (series.next(where)) {
    const int result = attempt(where->text);
    if (result != EEXIST) return result;
  }
  return EEXIST;
}

// from takes the name to, unless something stands there (EEXIST): a name
// the run reserves first where the file system has no no-replace rename.
// The reservation is listed with the run's files until just before the
// file is renamed onto it: a run that ends then must not remove the file.
int move_if_free(const char* from, const char* to) {
  const int err = rename_noreplace(from, to);
  if (err != kNoNoReplace) return err;
  const int fd = open_new(to, 0600);
  if (fd < 0) return errno;
  const int ticket = list_file(to);
  close(fd);
  unlist_file(ticket);
  if (rename(from, to) == 0) return 0;
  const int result = errno;
  unlink(to);
  return result;
}

}  // namespace

HiddenNames hidden_names_beside(const char* path) {
  HiddenNames names;
  names.beside = path;
  const char* slash = std::strrchr(path, '/');
  const size_t dir = slash != nullptr ? static_cast<size_t>(slash - path + 1) : 0;
  const size_t base = std::strlen(path) - dir;
  long name_max = NAME_MAX;
  if (dir == 0) {
    name_max = pathconf(".", _PC_NAME_MAX);
  } else {
    MovePath dir_path;
    PathWriter(&dir_path).add(path, dir);
    name_max = pathconf(dir_path.text, _PC_NAME_MAX);
  }
  if (name_max <= 0) name_max = NAME_MAX;
  // Eight bytes more than the kept name: the dot before it and ".XXXXXX"
  // after; the whole path within the path limit too.
  const long room = std::min(name_max - 8, static_cast<long>(PATH_MAX - 1) -
                                               static_cast<long>(dir) - 8);
  names.fits = room >= 0;
  names.keep = names.fits ? std::min(base, static_cast<size_t>(room)) : 0;
  return names;
}

void copy_path(MovePath* out, const char* path) { PathWriter(out).add(path); }

int place(const char* from, const char* to) {
  const int err = rename_noreplace(from, to);
  if (err != kNoNoReplace) return err;
  if (link(from, to) == 0) {
    unlink(from);
    return 0;
  }
  if (!no_hard_links(errno)) return errno;
  struct stat st;
  if (lstat(to, &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return rename(from, to) == 0 ? 0 : errno;
}

int move_to_numbered(const char* from, const char* base, MovePath* where) {
  return first_free(Series::numbered(base), where,
                    [from](const char* to) { return move_if_free(from, to); });
}

int move_to_hidden(const char* from, const HiddenNames& names, MovePath* where) {
  return first_free(Series::hidden(names), where,
                    [from](const char* to) { return move_if_free(from, to); });
}

int create_hidden(const HiddenNames& names, unsigned mode, MovePath* where, int* ticket) {
  int fd = -1;
  const int result = first_free(Series::hidden(names), where, [&](const char* path) {
    fd = open_new(path, mode);
    return fd >= 0 ? 0 : errno;
  });
  if (result != 0) {
    errno = result;
    return -1;
  }
  *ticket = list_file(where->text);
  return fd;
}

int first_free_numbered(const char* base, MovePath* where) {
  return first_free(Series::numbered(base), where, [](const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0) return EEXIST;
    return errno == ENOENT ? 0 : errno;
  });
}

int find_numbered(const char* base, dev_t dev, ino_t ino, MovePath* where) {
  return first_free(Series::numbered(base), where, [dev, ino](const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0) return ENOENT;
    return st.st_dev == dev && st.st_ino == ino ? 0 : EEXIST;
  });
}
