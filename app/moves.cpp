#include "moves.h"

#include <fcntl.h>
#include <stdio.h>  // rename, renameat2
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// The names a file may go to, in the order they are tried: a series walks
// its names with next(), false when it is walked to its end.

// "<base>.1", "<base>.2", ...
class NumberedNames {
 public:
  explicit NumberedNames(const char* base) : base_(base) {}
  bool next(MovePath* out) {
    ++n_;
    return n_ <= kNumberedMax && PathWriter(out).add(base_).add(".").add(n_).fits();
  }

 private:
  const char* base_;
  unsigned long n_ = 0;
};

// New hidden names beside a file, each with a tag of its own.
class NewHiddenNames {
 public:
  explicit NewHiddenNames(const HiddenNames& names) : names_(names) {}
  bool next(MovePath* out) {
    if (++n_ > kHiddenTries || !names_.fits) return false;
    const char* const beside = names_.beside;
    const size_t dir = folder_length(beside);
    char tag[7];
    random_tag(tag);
    return PathWriter(out)
        .add(beside, dir)
        .add(".")
        .add(beside + dir, names_.keep)
        .add(".")
        .add(tag)
        .fits();
  }

 private:
  const HiddenNames& names_;
  unsigned long n_ = 0;
};

// Tries each name of series with attempt until one answers other than
// EEXIST (taken), and returns that answer; *where is the name it gave.
template <typename Series, typename Attempt>
int first_free(Series series, MovePath* where, Attempt attempt) {
  while (series.next(where)) {
    const int result = attempt(where->text);
    if (result != EEXIST) return result;
  }
  return EEXIST;
}

// The identity of the file open as fd, or the reason it is not known.
int identity_of(int fd, FileId* id) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  return 0;
}

// The reserved names' paths as listed: copies of their own, since a
// caller's buffer may be written again while its reservation is still
// listed (by an undo that a fault runs in the handler while the run's own
// flow has a name reserved). Two are listed at a time at most.
constexpr unsigned kReservedPaths = 4;
MovePath g_reserved_paths[kReservedPaths];
std::atomic<unsigned> g_next_reserved_path{0};

// from takes the name to, unless something stands there (EEXIST): a name
// the run reserves first where the file system has no no-replace rename,
// listed by its identity until the file stands on it.
int move_if_free(const char* from, const char* to) {
  const int err = rename_noreplace(from, to);
  if (err != kNoNoReplace) return err;
  const int fd = open_new(to, 0600);
  if (fd < 0) return errno;
  FileId reserved;
  const int unknown = identity_of(fd, &reserved);
  close(fd);
  if (unknown != 0) {
    unlink(to);
    return unknown;
  }
  MovePath& listed = g_reserved_paths[g_next_reserved_path.fetch_add(1) % kReservedPaths];
  copy_path(&listed, to);
  const int ticket = list_file(listed.text, reserved);
  const int result = rename(from, to) == 0 ? 0 : errno;
  if (result != 0) unlink(to);
  unlist_file(ticket);
  return result;
}

// Whether entry is "<name>.<n>" for an n of the numbered series.
bool is_numbered(const char* entry, const char* name, size_t name_length) {
  if (std::strncmp(entry, name, name_length) != 0 || entry[name_length] != '.') return false;
  const char* digits = entry + name_length + 1;
  size_t n = 0;
  while (digits[n] >= '0' && digits[n] <= '9') ++n;
  return n >= 1 && n <= 6 && digits[0] != '0' && digits[n] == '\0';
}

// An entry as the kernel's getdents64 lays it out.
struct KernelDirent {
  ino64_t ino;
  off64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

}  // namespace

size_t folder_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? static_cast<size_t>(slash - path + 1) : 0;
}

HiddenNames hidden_names_beside(const char* path) {
  HiddenNames names;
  names.beside = path;
  const size_t dir = folder_length(path);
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

int place(const char* from, const char* to, int* left_behind) {
  *left_behind = 0;
  const int err = rename_noreplace(from, to);
  if (err != kNoNoReplace) return err;
  int linked = link(from, to) == 0 ? 0 : errno;
  // NFS may answer a retried LINK with EEXIST although the first try made
  // the name: the file under to is then from's own.
  if (linked == EEXIST) {
    struct stat st;
    if (lstat(from, &st) == 0 && holds(to, FileId{st.st_dev, st.st_ino})) linked = 0;
  }
  if (linked == 0) {
    if (unlink(from) != 0 && unlink(from) != 0 && errno != ENOENT) *left_behind = errno;
    return 0;
  }
  if (!no_hard_links(linked)) return linked;
  struct stat st;
  if (lstat(to, &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return rename(from, to) == 0 ? 0 : errno;
}

int move_to_numbered(const char* from, const char* base, MovePath* where) {
  return first_free(NumberedNames(base), where,
                    [from](const char* to) { return move_if_free(from, to); });
}

int move_to_hidden(const char* from, const HiddenNames& names, MovePath* where) {
  return first_free(NewHiddenNames(names), where,
                    [from](const char* to) { return move_if_free(from, to); });
}

int create_hidden(const HiddenNames& names, unsigned mode, MovePath* where, FileId* id,
                  int* ticket) {
  int fd = -1;
  int result = first_free(NewHiddenNames(names), where, [&](const char* path) {
    fd = open_new(path, mode);
    return fd >= 0 ? 0 : errno;
  });
  if (result == 0) {
    result = identity_of(fd, id);
    if (result != 0) {
      close(fd);
      unlink(where->text);
    }
  }
  if (result != 0) {
    errno = result;
    return -1;
  }
  *ticket = list_file(where->text, *id);
  return fd;
}

int first_free_numbered(const char* base, MovePath* where) {
  return first_free(NumberedNames(base), where, [](const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0) return EEXIST;
    return errno == ENOENT ? 0 : errno;
  });
}

// The folder is read once, in a buffer of its own: its entries of the
// series are few, and each is looked at.
int find_numbered(const char* base, FileId id, MovePath* where) {
  const size_t dir = folder_length(base);
  const char* const name = base + dir;
  const size_t name_length = std::strlen(name);
  MovePath folder;
  PathWriter(&folder).add(dir == 0 ? "." : base, dir == 0 ? 1 : dir);
  const int fd = open(folder.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  alignas(KernelDirent) char entries[8192];
  int result = ENOENT;
  while (result == ENOENT) {
    const long got = syscall(SYS_getdents64, fd, entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got && result == ENOENT;) {
      const auto* entry = reinterpret_cast<const KernelDirent*>(entries + at);
      at += entry->reclen;
      if (is_numbered(entry->name, name, name_length) &&
          PathWriter(where).add(base, dir).add(entry->name).fits() && holds(where->text, id)) {
        result = 0;
      }
    }
  }
  close(fd);
  return result;
}
