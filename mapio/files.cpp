// File guards, checked sizes and atomic output files.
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

bool checked_mul(int64_t a, int64_t b, int64_t* out) {
  if (a < 0 || b < 0) return false;
  return !__builtin_mul_overflow(a, b, out);
}

bool checked_add(int64_t a, int64_t b, int64_t* out) {
  return !__builtin_add_overflow(a, b, out);
}

int64_t sample_count(int64_t nx, int64_t ny, int64_t nz) {
  if (nx < 1 || ny < 1 || nz < 1) return -1;
  int64_t plane = 0;
  int64_t all = 0;
  if (!checked_mul(nx, ny, &plane) || !checked_mul(plane, nz, &all)) return -1;
  return all;
}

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

// The directory part of a path, "." when it has none.
std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool OutputFile::make_temp() {
  if (have_temp_ || in_place_ || target_.empty()) return false;
  struct stat st;
  mode_t mode = 0;
  if (lstat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    // A FIFO or a device node must keep its identity, and a writable file in
    // a directory the process cannot write can still be written where it is:
    // both are written in place rather than replaced by a renamed file.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      in_place_ = true;
      return true;
    }
    if (S_ISREG(st.st_mode) &&
        faccessat(AT_FDCWD, directory_of(target_).c_str(), W_OK | X_OK,
                  AT_EACCESS) != 0) {
      in_place_ = true;
      return true;
    }
    mode = S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0;
  }
  if (mode == 0) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  const size_t slash = target_.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string base =
      slash == std::string::npos ? target_ : target_.substr(slash + 1);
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
  if (!make_temp()) return nullptr;
  file_ = fopen(in_place_ ? target_.c_str() : temp_.c_str(), mode);
  return file_;
}

const char* OutputFile::create_temp() {
  if (!make_temp()) return nullptr;
  return in_place_ ? target_.c_str() : temp_.c_str();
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
  if (ok && rename(temp_.c_str(), target_.c_str()) == 0) {
    have_temp_ = false;
    return true;
  }
  unlink(temp_.c_str());
  have_temp_ = false;
  return false;
}

}  // namespace ferup
