// File guards, exact transfers and atomic output files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mapio_internal.h"

namespace ferup {

int64_t bytes_left(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const long pos = ftell(f);
  if (pos < 0) return -1;
  const int64_t left = static_cast<int64_t>(st.st_size) - pos;
  return left < 0 ? 0 : left;
}

bool read_exact(FILE* f, void* buf, size_t size, int64_t count) {
  if (count <= 0) return count == 0;
  const size_t n = static_cast<size_t>(count);
  return fread(buf, size, n, f) == n;
}

bool write_exact(FILE* f, const void* buf, size_t size, int64_t count) {
  if (count <= 0) return count == 0;
  const size_t n = static_cast<size_t>(count);
  return fwrite(buf, size, n, f) == n;
}

void swap_words(void* data, int64_t count) {
  auto* p = static_cast<uint32_t*>(data);
  for (int64_t i = 0; i < count; ++i) p[i] = __builtin_bswap32(p[i]);
}

bool special_file_cause(FILE* f, const char* what, const char* name,
                        bool any_special) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISREG(st.st_mode)) return false;
  if (S_ISDIR(st.st_mode)) {
    printf("%s %s is a directory, not a file\n", what, name);
    return true;
  }
  if (!any_special) return false;
  printf("%s %s is not a regular file\n", what, name);
  return true;
}

bool gzip_cause(FILE* f, const char* what, const char* name) {
  unsigned char magic[2] = {0, 0};
  const bool gz = fseek(f, 0L, SEEK_SET) == 0 && fread(magic, 1, 2, f) == 2 &&
                  magic[0] == 0x1f && magic[1] == 0x8b;
  clearerr(f);
  fseek(f, 0L, SEEK_SET);
  if (gz) printf("%s %s is gzip-compressed; decompress it first\n", what, name);
  return gz;
}

bool cell_angle_cause(const float angles[3], const char* what,
                      const char* name) {
  if (angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f) return false;
  bool square = true;
  for (int i = 0; i < 3; ++i) {
    // Written so that an angle that is not a number counts as oblique.
    if (!(std::fabs(static_cast<double>(angles[i]) - 90.0) <= 0.01)) square = false;
  }
  if (square) return false;
  printf("%s %s has cell angles %g, %g and %g degrees; only cells of 90 "
         "degrees are read\n",
         what, name, static_cast<double>(angles[0]),
         static_cast<double>(angles[1]), static_cast<double>(angles[2]));
  return true;
}

bool cut_name(char* name) {
  if (AddStrEnd(name) > 0) return true;
  printf("Filename has zero lenth!!! Aborting!!!\n");
  return false;
}

bool ChunkWriter::flush() {
  if (used_ > 0) {
    if (ok_ && fwrite(buf_.data(), 1, used_, f_) != used_) ok_ = false;
    used_ = 0;
  }
  return ok_;
}

// ---------------------------------------------------------------------------

OutputFile::OutputFile(const char* target) : target_(target) {}

OutputFile::~OutputFile() {
  if (file_ != nullptr) fclose(file_);
  if (have_temp_) unlink(temp_.c_str());
}

namespace {

// The kernel gives up on longer chains of links too.
constexpr int kMaxLinkHops = 40;

// The directory part of a path, "." when it has none.
std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows the symbolic link at path, and every link it leads to, to the
// first path that is not a link (or names nothing). A relative link is read
// from the directory that holds it. False after kMaxLinkHops links.
bool follow_links(const std::string& path, std::string* out) {
  std::string at = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *out = at;
      return true;
    }
    if (hop == kMaxLinkHops) break;
    std::vector<char> buf(4096);
    const ssize_t len = readlink(at.c_str(), buf.data(), buf.size());
    if (len <= 0 || static_cast<size_t>(len) >= buf.size()) return false;
    const std::string text(buf.data(), static_cast<size_t>(len));
    if (text[0] == '/') {
      at = text;
    } else {
      const size_t slash = at.rfind('/');
      at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) +
           text;
    }
  }
  printf("%s: too many levels of symbolic links\n", path.c_str());
  return false;
}

// Whether a target written in place can take a library that positions
// within its file. A FIFO is judged by its type alone: opening it would
// block, or wake a reader waiting on it. A device must move to the offset
// asked for: the null device accepts every seek and stays at 0, and a
// library that checks where it landed would fail part-way through. The
// cause of a refusal is printed when the target cannot seek; a device that
// cannot be opened is left to the caller's open-failure message.
bool seekable_in_place(const std::string& path, const std::string& shown,
                       const struct stat& st) {
  const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : nullptr;
  if (kind == nullptr) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool seeks = lseek(fd, 1, SEEK_SET) == 1;
    close(fd);
    if (seeks) return true;
    kind = "a device";
  }
  printf("%s is %s that cannot seek, and this format is written only to "
         "files that can\n",
         shown.c_str(), kind);
  return false;
}

}  // namespace

bool OutputFile::make_temp(Access access) {
  if (have_temp_ || in_place_ || target_.empty()) return false;
  path_ = target_;
  struct stat st;
  bool exists = lstat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && S_ISLNK(st.st_mode)) {
    // What the chain of links finally names decides; the kernel's view of
    // it also covers links that no path spells out (those under /proc).
    exists = stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
      if (errno == ELOOP) {
        printf("%s: too many levels of symbolic links\n", target_.c_str());
      }
      return false;
    }
    if (!exists || S_ISREG(st.st_mode)) {
      std::string end;
      if (!follow_links(target_, &end)) return false;
      struct stat at;
      const bool found = lstat(end.c_str(), &at) == 0;
      if (found != exists ||
          (found && (at.st_dev != st.st_dev || at.st_ino != st.st_ino))) {
        // The chain names something other than what the kernel reached;
        // what it reached is written where it is rather than guessed at.
        if (!exists) return false;
        in_place_ = true;
      } else {
        path_ = end;
      }
    }
  }
  if (exists) {
    if (S_ISDIR(st.st_mode)) return false;
    // A FIFO, a device node or a socket must keep its identity, and a
    // writable file in a directory the process cannot write can still be
    // written where it is: both are written in place rather than replaced
    // by a renamed file.
    if (!S_ISREG(st.st_mode) ||
        faccessat(AT_FDCWD, directory_of(path_).c_str(), W_OK | X_OK,
                  AT_EACCESS) != 0) {
      in_place_ = true;
    }
    if (in_place_) {
      if (access == kSeeks && !seekable_in_place(path_, target_, st)) {
        in_place_ = false;
        return false;
      }
      return true;
    }
  }
  mode_t mode = exists ? (st.st_mode & 07777) : 0;
  if (mode == 0) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  const size_t slash = path_.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  const std::string base =
      slash == std::string::npos ? path_ : path_.substr(slash + 1);
  // The temporary name must stay within the file-name limit of 255 bytes.
  std::string tmpl = dir + "." + base.substr(0, 200) + ".tmpXXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const int fd = mkstemp(buf.data());
  if (fd < 0) return false;
  fchmod(fd, mode);
  close(fd);
  temp_.assign(buf.data());
  have_temp_ = true;
  return true;
}

FILE* OutputFile::open_stdio(const char* mode) {
  if (!make_temp(kStreams)) return nullptr;
  file_ = fopen(in_place_ ? path_.c_str() : temp_.c_str(), mode);
  return file_;
}

const char* OutputFile::create_temp(Access access) {
  if (!make_temp(access)) return nullptr;
  return in_place_ ? path_.c_str() : temp_.c_str();
}

bool OutputFile::commit() {
  if (!have_temp_ && !in_place_) return false;
  bool ok = true;
  if (file_ != nullptr) {
    if (fflush(file_) != 0 || ferror(file_) != 0) ok = false;
    if (fclose(file_) != 0) ok = false;
    file_ = nullptr;
  }
  if (in_place_) {
    in_place_ = false;
    return ok;
  }
  if (ok && rename(temp_.c_str(), path_.c_str()) == 0) {
    have_temp_ = false;
    return true;
  }
  unlink(temp_.c_str());
  have_temp_ = false;
  return false;
}

}  // namespace ferup
