// The unit table, opening and closing, byte order and the small conversions.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pif_internal.h"

namespace pif {
namespace {

FILE* lun[kUnits];
int endians[kUnits];
// Units opened for writing: their buffered data is checked when they close.
bool writable[kUnits];

bool in_table(int unit) { return unit >= 0 && unit < kUnits; }

// Closes a unit's stream; false when buffered output could not be written.
bool close_slot(int unit) {
  FILE* f = lun[unit];
  lun[unit] = nullptr;
  if (f == nullptr) return true;
  bool ok = true;
  if (writable[unit] && (fflush(f) != 0 || ferror(f) != 0)) ok = false;
  if (fclose(f) != 0 && writable[unit]) ok = false;
  writable[unit] = false;
  return ok;
}

}  // namespace

void fatal() {
  fflush(stdout);
  for (int u = 0; u < kUnits; ++u) close_slot(u);
  exit(kFatalStatus);
}

void access_fault(const char* tag) {
  printf("[%s] [PIF] Error accessing file.\n", tag);
  fatal();
}

bool host_big_endian() {
  // Worked out once, on first use.
  static const bool big = [] {
    const uint32_t probe = 1;
    unsigned char first = 0;
    memcpy(&first, &probe, 1);
    return first == 0;
  }();
  return big;
}

FILE* stream_of(int unit) { return in_table(unit) ? lun[unit] : nullptr; }

bool unit_swaps(int unit) {
  const bool file_big = in_table(unit) && endians[unit] != 0;
  return host_big_endian() != file_big;
}

void set_unit_order(int unit, int big_endian) {
  if (in_table(unit)) endians[unit] = big_endian;
}

void swap16(void* data, int64_t count) {
  auto* p = static_cast<uint16_t*>(data);
  for (int64_t i = 0; i < count; ++i) p[i] = __builtin_bswap16(p[i]);
}

void swap32(void* data, int64_t count) {
  auto* p = static_cast<uint32_t*>(data);
  for (int64_t i = 0; i < count; ++i) p[i] = __builtin_bswap32(p[i]);
}

bool seek_to(FILE* f, int64_t offset) {
  if (f == nullptr || offset < 0) {
    errno = f == nullptr ? EBADF : EINVAL;
    return false;
  }
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool read_exact(FILE* f, void* buf, int64_t bytes) {
  if (bytes <= 0) return bytes == 0;
  const size_t n = static_cast<size_t>(bytes);
  return fread(buf, 1, n, f) == n;
}

bool write_exact(FILE* f, const void* buf, int64_t bytes) {
  if (bytes <= 0) return bytes == 0;
  const size_t n = static_cast<size_t>(bytes);
  return fwrite(buf, 1, n, f) == n;
}

bool file_holds(FILE* f, int64_t offset, int64_t bytes) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  int64_t end = 0;
  if (offset < 0 || !checked_add(offset, bytes, &end)) return false;
  return end <= static_cast<int64_t>(st.st_size);
}

int as_position(int64_t offset) {
  return offset >= 0 && offset <= INT_MAX ? static_cast<int>(offset) : -1;
}

bool box_position(int64_t box_bytes, int64_t k, int64_t* out) {
  int64_t before = 0;
  int64_t position = 0;
  if (!checked_mul(box_bytes, k - 1, &before) || !checked_mul(512, k + 1, &position)) {
    return false;
  }
  return checked_add(position, before, out);
}

int binned_size(int n) {
  const int half = n / 2;
  return half % 2 != 0 ? half : half + 1;
}

int stored_binned_size(int n, int mode) {
  return mode == 22 ? n / 2 : binned_size(n);
}

int truncate_product(float value, float factor) {
  const float t = value * factor;
  if (std::isnan(t)) return 0;
  if (t >= 2147483648.0f) return INT_MAX;
  if (t <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(t);
}

namespace {

// The text of the leading decimal number (sign, digits, point, digits,
// exponent) after leading white space; empty when there is none.
std::string leading_text(const char* text, size_t len) {
  size_t i = 0;
  while (i < len && text[i] != '\0' &&
         (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
    ++i;
  std::string num;
  auto digit = [&](size_t k) {
    return k < len && text[k] >= '0' && text[k] <= '9';
  };
  size_t k = i;
  if (k < len && (text[k] == '+' || text[k] == '-')) ++k;
  size_t digits = 0;
  while (digit(k)) ++k, ++digits;
  if (k < len && text[k] == '.') {
    ++k;
    while (digit(k)) ++k, ++digits;
  }
  if (digits == 0) return std::string();
  if (k < len && (text[k] == 'e' || text[k] == 'E')) {
    size_t e = k + 1;
    if (e < len && (text[e] == '+' || text[e] == '-')) ++e;
    if (digit(e)) {
      while (digit(e)) ++e;
      k = e;
    }
  }
  num.assign(text + i, k - i);
  return num;
}

}  // namespace

bool leading_number(const char* text, size_t len, float* out) {
  const std::string num = leading_text(text, len);
  if (num.empty()) return false;
  *out = strtof(num.c_str(), nullptr);
  return true;
}

bool leading_double(const char* text, size_t len, double* out) {
  const std::string num = leading_text(text, len);
  if (num.empty()) return false;
  *out = strtod(num.c_str(), nullptr);
  return true;
}

}  // namespace pif

using namespace pif;

FILE* pif_open(char* name, int* unit, char* mode) {
  // The opened name is the first run of non-blank characters among the
  // first 200.
  char trimmed[210];
  size_t used = 0;
  if (name != nullptr) {
    size_t i = 0;
    while (i < 200 && name[i] == ' ') ++i;
    while (i < 200 && name[i] != '\0' && name[i] != ' ')
      trimmed[used++] = name[i++];
  }
  trimmed[used] = '\0';

  char how[3] = {0, 0, 0};
  if (mode != nullptr && mode[0] != '\0') {
    how[0] = mode[0];
    how[1] = mode[1];
  }

  const int u = *unit;
  if (!in_table(u)) {
    printf("PIF_OPEN Maximum LUN exceeded [%d]\n", u);
    fatal();
  }
  // A unit opened again gives up its old stream first.
  if (!close_slot(u)) access_fault("PIF_OPEN");

  lun[u] = fopen(trimmed, how);
  if (lun[u] == nullptr) {
    printf("****************************************\n");
    printf("* [PIF_OPEN] Error opening [%s] for [%s]\n\n", trimmed, how);
    printf("****************************************\n");
    fatal();
  }
  writable[u] = strchr(how, 'w') != nullptr || strchr(how, 'a') != nullptr ||
                strchr(how, '+') != nullptr;
  // The unit takes the file's byte order (the flag word of its global
  // header) from the start, so that samples written into an existing file
  // without its headers being read follow the file, not the order a former
  // file on this unit had. A new file starts in the host's order.
  int order = host_big_endian() ? 1 : 0;
  int32_t word = 0;
  if ((how[0] == 'r' || how[1] == '+') &&
      pread(fileno(lun[u]), &word, 4, 28) == 4)
    order = word != 0 ? 1 : 0;
  endians[u] = order;
  return lun[u];
}

int pif_close(pif_head* head) {
  const int u = head->unit;
  if (stream_of(u) == nullptr) return EOF;
  // Data that never reached the file is a failed write.
  if (!close_slot(u)) access_fault("PIF_CLOSE");
  return 0;
}

void differentEndian_(void* field, int nbytes, int file_big_endian) {
  if (nbytes < 2 || nbytes > 8) return;
  if (host_big_endian() == (file_big_endian != 0)) return;
  auto* p = static_cast<unsigned char*>(field);
  for (int i = 0, j = nbytes - 1; i < j; ++i, --j) {
    const unsigned char t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}

void convertFloat_(int* out, float value, float factor) {
  *out = truncate_product(value, factor);
}

void convertBackFloat_(int value, float* out, float factor) {
  *out = static_cast<float>(value) * factor;
}

void increment_fname(char* name, char* next) {
  memset(next, 0, 256);
  char buf[256];
  size_t n = 0;
  while (n < 255 && name[n] != '\0') {
    buf[n] = name[n];
    ++n;
  }
  buf[n] = '\0';
  char* blank = strchr(buf, ' ');
  if (blank != nullptr) *blank = '\0';
  if (strlen(buf) > 250) {
    printf("Error - Filename too long [%s]\n", name);
    fatal();
  }
  char* under = strrchr(buf, '_');
  char* dot = strrchr(buf, '.');
  long long number = 1;
  if (under != nullptr && (dot == nullptr || under > dot)) {
    double v = 0.0;
    const char* after = under + 1;
    if (!leading_double(after, strlen(after), &v) || !std::isfinite(v)) v = 0;
    double t = std::trunc(v);
    if (t > INT_MAX - 1) t = INT_MAX - 1;
    if (t < INT_MIN) t = INT_MIN;
    number = static_cast<long long>(t) + 1;
    *under = '\0';
  }
  snprintf(next, 256, "%s_%03d", buf, static_cast<int>(number));
}

long long pif_stored_samples(int nx, int ny, int nz, int mode, int bin_stored) {
  if (bin_stored != 2) return pif::sample_count(nx, ny, nz);
  if (nx < 1 || ny < 1 || nz < 1) return -1;
  // A dimension of one sample (an image's single plane) is not halved.
  const auto on_disk = [mode](int size) {
    return size == 1 ? 1 : pif::stored_binned_size(size, mode);
  };
  return pif::sample_count(on_disk(nx), on_disk(ny), on_disk(nz));
}
