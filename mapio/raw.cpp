// Raw image files (RIF): 164-byte ImgHead records in the host's byte order,
// each followed by its samples, x fastest. A stack holds one record per
// image; a map (Mode 6) is one header followed by all its sections.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mapio_internal.h"

// Offsets travel as long: 64 bits on the hosts this library is built for.
static_assert(sizeof(long) == sizeof(int64_t), "long holds a file offset");

namespace ferup {

int raw_sample_bytes(int mode) { return mode == 1 || mode == 3 ? 2 : 4; }

bool raw_record_offset(int64_t n, int64_t nx, int64_t ny, int sample_bytes,
                       int64_t* out) {
  if (n < 1) return false;
  if (n == 1) {
    *out = 0;
    return true;
  }
  if (nx < 1 || ny < 1) return false;
  int64_t record = 0;
  return checked_mul(nx, ny, &record) &&
         checked_mul(record, sample_bytes, &record) &&
         checked_add(record, kRawHeadBytes, &record) &&
         checked_mul(n - 1, record, out);
}

void raw_too_short(const ImgHead& h, const char* label, const char* name) {
  printf("%s file %s is too short for its %d X %d X %d samples\n", label, name,
         h.nx, h.ny, h.nz);
}

bool raw_header_sizes(const ImgHead& h, int64_t offset, const char* label,
                      const char* name, int64_t* need) {
  if (h.nx < 1 || h.ny < 1 || h.nz < 1) {
    printf("%s file %s has sizes %d X %d X %d; each must be at least 1\n",
           label, name, h.nx, h.ny, h.nz);
    return false;
  }
  int64_t image = 0;
  bool ok = checked_mul(h.nx, h.ny, &image) &&
            checked_mul(image, raw_sample_bytes(h.Mode), &image);
  if (ok && h.Mode > 4) {
    // One header, then nz sections.
    int64_t data = 0;
    ok = checked_mul(image, h.nz, &data) &&
         checked_add(offset, kRawHeadBytes, need) &&
         checked_add(*need, data, need);
  } else if (ok) {
    // nz records of a header and one image each, and at least the record
    // that this header starts.
    int64_t record = 0;
    int64_t all = 0;
    int64_t here = 0;
    ok = checked_add(image, kRawHeadBytes, &record) &&
         checked_mul(record, h.nz, &all) && checked_add(offset, record, &here);
    *need = all > here ? all : here;
  }
  if (!ok) raw_too_short(h, label, name);
  return ok;
}

int64_t raw_file_length(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

int open_R_output(OutputFile* out, const char* name, const char* label,
                  FILE** f) {
  *f = out->open_stdio("wb");
  if (*f != nullptr) return 0;
  printf("Unable to open %s file %s for writing!!!Aborting!!!\n", label, name);
  return 3;
}

namespace {

constexpr char kLabel[] = "RAW";

int head_refused(int64_t offset, const char* name, int code) {
  printf("Unable to read the No. %ld head of RAW file %s !!!Aborting!!!\n",
         static_cast<long>(offset + 1), name);
  return code;
}

int no_record(const char* name, int n, int code) {
  printf("RAW file %s holds no record %d\n", name, n);
  return code;
}

// Whether a file of length len (-1: unknown) holds need bytes.
bool holds(int64_t len, int64_t need) { return len < 0 || len >= need; }

// Opens name for reading; 0, or code after the message. A FIFO is opened
// without waiting for a writer: the header reader names it and what else is
// not a regular file; a missing file is named before the open message.
int open_read(char* name, FilePtr* f, int code) {
  f->reset(open_input("RAW file", name, "r", false));
  if (*f) return 0;
  printf("Unable to open %s file %s for reading!!!Aborting!!!\n", kLabel, name);
  return code;
}

// The map header at offset 0: read, sizes at least 1 and the file long
// enough for all sections; 0, or 11 after the messages.
int read_map_head(FILE* f, char* name, ImgHead* h) {
  if (ReadImgHead_R(f, name, 0, h) != 0) return 11;
  int64_t need = 0;
  if (!raw_header_sizes(*h, 0, kLabel, name, &need)) return head_refused(0, name, 11);
  if (!holds(raw_file_length(f), need)) {
    raw_too_short(*h, kLabel, name);
    return head_refused(0, name, 11);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Header and dimension entry points.

int raw_img_header(char* name, int n, ImgHead* h) {
  FilePtr f;
  if (open_read(name, &f, 10) != 0) return 10;
  ImgHead first;
  if (ReadImgHead_R(f.get(), name, 0, &first) != 0) return 11;
  int64_t need = 0;
  if (!raw_header_sizes(first, 0, kLabel, name, &need)) return head_refused(0, name, 11);
  const int64_t len = raw_file_length(f.get());
  if (!holds(len, need)) {
    raw_too_short(first, kLabel, name);
    return head_refused(0, name, 11);
  }
  if (n <= 1) {
    *h = first;
    return 0;
  }
  if (first.Mode < 1 || first.Mode > 4) {
    printf("Wrong mode %d of image file %s to read No. %d image header\n",
           first.Mode, name, n);
    return 12;
  }
  int64_t offset = 0;
  if (!raw_record_offset(n, first.nx, first.ny, raw_sample_bytes(first.Mode),
                         &offset)) {
    return no_record(name, n, 13);
  }
  ImgHead rec;
  if (ReadImgHead_R(f.get(), name, static_cast<long>(offset), &rec) != 0) return 13;
  if (!raw_header_sizes(rec, offset, kLabel, name, &need)) {
    return head_refused(offset, name, 13);
  }
  if (!holds(len, need)) {
    raw_too_short(rec, kLabel, name);
    return head_refused(offset, name, 13);
  }
  *h = rec;
  return 0;
}

int raw_img_dimension(char* name, int* ny, int* nx, int* n) {
  FilePtr f;
  if (open_read(name, &f, 10) != 0) return 10;
  const int64_t len = raw_file_length(f.get());
  int64_t need = 0;
  // The records before record n have the caller's sizes and the sample size
  // of record 1's Mode.
  int bytes = 4;
  if (*n > 1) {
    ImgHead first;
    if (ReadImgHead_R(f.get(), name, 0, &first) != 0) return 11;
    if (!raw_header_sizes(first, 0, kLabel, name, &need)) return head_refused(0, name, 11);
    if (!holds(len, need)) {
      raw_too_short(first, kLabel, name);
      return head_refused(0, name, 11);
    }
    bytes = raw_sample_bytes(first.Mode);
  }
  int64_t offset = 0;
  if (!raw_record_offset(*n, *nx, *ny, bytes, &offset)) {
    return no_record(name, *n, 11);
  }
  ImgHead h;
  if (ReadImgHead_R(f.get(), name, static_cast<long>(offset), &h) != 0) return 11;
  if (!raw_header_sizes(h, offset, kLabel, name, &need)) {
    return head_refused(offset, name, 11);
  }
  if (!holds(len, need)) {
    raw_too_short(h, kLabel, name);
    return head_refused(offset, name, 11);
  }
  *ny = h.ny;
  *nx = h.nx;
  *n = h.nz;
  return 0;
}

// ---------------------------------------------------------------------------
// Map entry points.

int raw_read_map(char* name, int ny, int nx, int nz, float* data,
                 int verbose) {
  FilePtr f;
  if (open_read(name, &f, 10) != 0) return 10;
  ImgHead h;
  if (read_map_head(f.get(), name, &h) != 0) return 11;
  if (check_mode(name, 6, h.Mode) != 0) return 12;
  if (check_3D_dimension(name, ny, nx, nz, h.ny, h.nx, h.nz) != 0) return 13;
  const int64_t per = static_cast<int64_t>(nx) * ny;
  SectionProgress progress(nz, verbose);
  for (int k = 0; k < nz; ++k) {
    progress.before(k);
    if (!read_exact(f.get(), data + per * k, sizeof(float), per)) {
      printf("Unable to read data from %s!!!\nAborting!!!\n", name);
      return 14;
    }
  }
  return 0;
}

int raw_write_map(char* name, ImgHead* h, const float* data, int verbose) {
  if (sample_count(h->nx, h->ny, h->nz) < 0) {
    // A header that no reader accepts is not written.
    printf("Unable to write data to %s!!!\nAborting!!!\n", name);
    return 12;
  }
  OutputFile out(name);
  FILE* f = nullptr;
  if (open_R_output(&out, name, kLabel, &f) != 0) return 10;
  if (WriteImgHead_R(f, name, 0, h) != 0) return 11;
  const int64_t per = static_cast<int64_t>(h->nx) * h->ny;
  SectionProgress progress(h->nz, verbose);
  for (int k = 0; k < h->nz; ++k) {
    progress.before(k);
    if (!write_exact(f, data + per * k, sizeof(float), per)) {
      printf("Unable to write data to %s!!!\nAborting!!!\n", name);
      return 12;
    }
  }
  if (!out.commit()) {
    printf("Unable to write data to %s!!!\nAborting!!!\n", name);
    return 12;
  }
  if (verbose > 0) print_progress(1, 1, nullptr, 3);
  return 0;
}

int raw_write_map_sec(char* name, int ny, int nx, int nz, int sec,
                      const float* data) {
  char mode[] = "r+";
  char label[] = "RAW";
  FILE* raw = nullptr;
  if (open_R(&raw, name, mode, label) != 0) return 10;
  FilePtr f(raw);
  ImgHead h;
  if (read_map_head(f.get(), name, &h) != 0) return 11;
  if (check_mode(name, 6, h.Mode) != 0) return 12;
  if (check_3D_dimension(name, ny, nx, nz, h.ny, h.nx, h.nz) != 0) return 13;
  // The sizes match a header whose sections all lie within the file, and
  // 1 <= sec <= nz: the section is overwritten in place.
  const int64_t per = static_cast<int64_t>(nx) * ny;
  const int64_t offset = kRawHeadBytes + (sec - 1) * per * 4;
  bool ok = fseek(f.get(), static_cast<long>(offset), SEEK_SET) == 0 &&
            write_exact(f.get(), data, sizeof(float), per);
  if (fclose(f.release()) != 0) ok = false;
  if (!ok) {
    printf("Unable to write data from %s!!!\nAborting!!!\n", name);
    return 14;
  }
  return 0;
}

}  // namespace ferup

// ---------------------------------------------------------------------------
// Primitives.

int open_R(FILE** f, char* name, char* mode, char* label) {
  *f = fopen(name, mode);
  if (*f != nullptr) return 0;
  if (std::strncmp(mode, "r+", 2) == 0) {
    printf("Unable to open %s file %s for updating!!!Aborting!!!\n", label, name);
    return 1;
  }
  switch (mode[0]) {
    case 'r':
      printf("Unable to open %s file %s for reading!!!Aborting!!!\n", label, name);
      return 2;
    case 'w':
      printf("Unable to open %s file %s for writing!!!Aborting!!!\n", label, name);
      return 3;
    default:
      printf("Open %s file %s for mode %s failed !!!Aborting!!!\n", label, name,
             mode);
      return 4;
  }
}

int ReadImgHead_R(FILE* f, char* name, long offset, ImgHead* h) {
  ImgHead got;
  if (ferup::special_file_cause(f, "RAW file", name, true) || offset < 0 ||
      fseek(f, offset, SEEK_SET) != 0 ||
      !ferup::read_exact(f, &got, 1, sizeof got)) {
    printf("Unable to read the No. %ld head of RAW file %s !!!Aborting!!!\n",
           offset + 1, name);
    return 1;
  }
  *h = got;
  return 0;
}

int WriteImgHead_R(FILE* f, char* name, long offset, ImgHead* h) {
  // A stream that cannot seek (a FIFO) takes the header where it stands:
  // the writers put their records one after another from the start, so
  // that is the record's place.
  errno = 0;
  const bool placed =
      offset >= 0 && (fseek(f, offset, SEEK_SET) == 0 || errno == ESPIPE);
  if (!placed || !ferup::write_exact(f, h, 1, sizeof *h)) {
    printf("Unable to write the No. %ld head of RAW file %s !!!Aborting!!!\n",
           offset + 1, name);
    return 1;
  }
  return 0;
}

namespace {

int64_t samples_of(int a, int b) {
  return a > 0 && b > 0 ? static_cast<int64_t>(a) * b : 0;
}

}  // namespace

int ReadImgData_R(FILE* f, char* name, int a, int b, float* data) {
  if (!ferup::read_exact(f, data, sizeof *data, samples_of(a, b))) {
    printf("Unable to read data from RAW file %s!!!\nAborting!!!\n", name);
    return 1;
  }
  return 0;
}

int ReadSImgData_R(FILE* f, char* name, int a, int b, short* data) {
  if (!ferup::read_exact(f, data, sizeof *data, samples_of(a, b))) {
    printf("Unable to read data from RAW short file %s!!!\nAborting!!!\n", name);
    return 1;
  }
  return 0;
}

int WriteImgData_R(FILE* f, char* name, int a, int b, float* data) {
  if (!ferup::write_exact(f, data, sizeof *data, samples_of(a, b))) {
    printf("Unable to write data RAW file to %s!!!\nAborting!!!\n", name);
    return 1;
  }
  return 0;
}

int WriteSImgData_R(FILE* f, char* name, int a, int b, short* data) {
  if (!ferup::write_exact(f, data, sizeof *data, samples_of(a, b))) {
    printf("Unable to write data to RAW short %s!!!\nAborting!!!\n", name);
    return 1;
  }
  return 0;
}
