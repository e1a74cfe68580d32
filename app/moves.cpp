#include "moves.h"

#include <fcntl.h>
#include <stdio.h>  // renameat, renameat2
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

// The ways a file is given a name.
enum class Naming { kNoReplace, kLink, kRename };

// The one place a name is given: from (which must stand) takes the name to
// by how. When the call answers failure, what the two names hold tells
// whether it was made all the same (the file under to, and with a rename
// no longer under from): then it counts as made. *id is from's identity.
// kNoNoReplace when the file system has no no-replace rename.
int give_name(int folder, Naming how, const char* from, const char* to, FileId* id) {
  struct stat st;
  const int gone = stat_entry(folder, from, &st);
  if (gone != 0) return gone;
  *id = FileId{st.st_dev, st.st_ino};
  int r = -1;
  switch (how) {
    case Naming::kNoReplace:
      r = renameat2(folder, entry_of(from), folder, entry_of(to), RENAME_NOREPLACE);
      break;
    case Naming::kLink:
      r = linkat(folder, entry_of(from), folder, entry_of(to), 0);
      break;
    case Naming::kRename:
      r = renameat(folder, entry_of(from), folder, entry_of(to));
      break;
  }
  if (r == 0) return 0;
  const int err = errno;
  if (holds(folder, to, *id) && (how == Naming::kLink || !holds(folder, from, *id))) return 0;
  if (how == Naming::kNoReplace && (err == EINVAL || err == ENOSYS)) return kNoNoReplace;
  return err;
}

// link's answers on a file system that has no hard links.
bool no_hard_links(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

// An exclusive create: never opens anything that stood there, links
// included.
int open_new(int folder, const char* path, unsigned mode) {
  return openat(folder, entry_of(path),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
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
int move_if_free(int folder, const char* from, const char* to) {
  FileId id;
  const int err = give_name(folder, Naming::kNoReplace, from, to, &id);
  if (err != kNoNoReplace) return err;
  const int fd = open_new(folder, to, 0600);
  if (fd < 0) return errno;
  FileId reserved;
  const int unknown = identity_of(fd, &reserved);
  close(fd);
  if (unknown != 0) {
    unlinkat(folder, entry_of(to), 0);
    return unknown;
  }
  MovePath& listed = g_reserved_paths[g_next_reserved_path.fetch_add(1) % kReservedPaths];
  copy_path(&listed, to);
  const int ticket = list_file(folder, listed.text, reserved);
  const int result = give_name(folder, Naming::kRename, from, to, &id);
  if (result != 0) remove_file(folder, to, reserved);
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

int hold_folder(const char* path) {
  MovePath folder;
  const size_t dir = folder_length(path);
  PathWriter(&folder).add(dir == 0 ? "." : path, dir == 0 ? 1 : dir);
  const int fd = open(folder.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  return open(folder.text, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int place(int folder, const char* from, const char* to, int* left_behind) {
  *left_behind = 0;
  FileId id;
  const int err = give_name(folder, Naming::kNoReplace, from, to, &id);
  if (err != kNoNoReplace) return err;
  const int linked = give_name(folder, Naming::kLink, from, to, &id);
  if (linked == 0) {
    if (remove_file(folder, from, id) != 0) *left_behind = remove_file(folder, from, id);
    return 0;
  }
  if (!no_hard_links(linked)) return linked;
  struct stat st;
  const int free = stat_entry(folder, to, &st);
  if (free == 0) return EEXIST;
  if (free != ENOENT) return free;
  return give_name(folder, Naming::kRename, from, to, &id);
}

int move_to_numbered(int folder, const char* from, const char* base, MovePath* where) {
  return first_free(NumberedNames(base), where,
                    [=](const char* to) { return move_if_free(folder, from, to); });
}

int move_to_hidden(int folder, const char* from, const HiddenNames& names, MovePath* where) {
  return first_free(NewHiddenNames(names), where,
                    [=](const char* to) { return move_if_free(folder, from, to); });
}

int create_hidden(int folder, const HiddenNames& names, unsigned mode, MovePath* where,
                  FileId* id, int* ticket) {
  int fd = -1;
  int result = first_free(NewHiddenNames(names), where, [&](const char* path) {
    fd = open_new(folder, path, mode);
    return fd >= 0 ? 0 : errno;
  });
  if (result == 0) {
    result = identity_of(fd, id);
    if (result != 0) {
      close(fd);
      unlinkat(folder, entry_of(where->text), 0);
    }
  }
  if (result != 0) {
    errno = result;
    return -1;
  }
  *ticket = list_file(folder, where->text, *id);
  return fd;
}

int first_free_numbered(int folder, const char* base, MovePath* where) {
  return first_free(NumberedNames(base), where, [folder](const char* path) {
    struct stat st;
    const int err = stat_entry(folder, path, &st);
    return err == 0 ? EEXIST : err == ENOENT ? 0 : err;
  });
}

// The folder is read once, in a buffer of its own: its entries of the
// series are few, and each is looked at.
int find_numbered(int folder, const char* base, FileId id, MovePath* where) {
  const size_t dir = folder_length(base);
  const char* const name = base + dir;
  const size_t name_length = std::strlen(name);
  // A descriptor of its own: the folder's entries are read from the start.
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  alignas(KernelDirent) char entries[8192];
  int result = ENOENT;
  while (result == ENOENT) {
    const long got = syscall(SYS_getdents64, fd, entries, sizeof entries);
    if (got < 0) result = errno;
    if (got <= 0) break;
    for (long at = 0; at < got && result == ENOENT;) {
      const auto* e = reinterpret_cast<const KernelDirent*>(entries + at);
      at += e->reclen;
      if (is_numbered(e->name, name, name_length) &&
          PathWriter(where).add(base, dir).add(e->name).fits() &&
          holds(folder, where->text, id)) {
        result = 0;
      }
    }
  }
  close(fd);
  return result;
}
