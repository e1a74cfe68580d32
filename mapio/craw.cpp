// Compressed raw files (CIF): the bytes of a raw file as one gzip stream.
// Offsets are positions in the uncompressed stream. zlib passes files that
// are not compressed through unchanged, so a raw file also reads as CIF.
#include <climits>
#include <cstdio>
#include <cstring>

#include "mapio_internal.h"

namespace ferup {
namespace {

// Larger buffers than zlib's 8 KiB default: whole sections move per call.
constexpr unsigned kGzBuffer = 1u << 18;
// The most gzread and gzwrite move in one call (they return an int).
constexpr int64_t kGzChunk = int64_t{1} << 30;

constexpr char kLabel[] = "Compressed RAW";

int head_refused(int64_t offset, const char* name, int code) {
  printf("Unable to read the No. %ld head of Compreesed RAW file %s "
         "!!!Aborting!!!\n",
         static_cast<long>(offset + 1), name);
  return code;
}

int no_record(const char* name, int n, int code) {
  printf("Compressed RAW file %s holds no record %d\n", name, n);
  return code;
}

// zlib opens by name: a file to read that is not a regular file is named
// and refused before zlib could wait on a FIFO or read a directory, and a
// missing one is named before the open message.
int open_read(char* name, GzPtr* g, int code) {
  const InputKind kind = input_refused("Compressed RAW file", name);
  if (kind != InputKind::kRegular && kind != InputKind::kMissing) return code;
  char mode[] = "r";
  gzFile raw = nullptr;
  if (open_C(&raw, name, mode) != 0) return code;
  g->reset(raw);
  return 0;
}

}  // namespace

int open_C_output(OutputFile* out, const char* name, GzPtr* g) {
  const char* temp = out->create_temp();
  gzFile raw = temp != nullptr ? gzopen(temp, "w") : nullptr;
  if (raw == nullptr) {
    printf("Unable to open compressed RAW file %s for writing!!!Aborting!!!\n",
           name);
    return 3;
  }
  gzbuffer(raw, kGzBuffer);
  g->reset(raw);
  return 0;
}

bool gz_read_exact(gzFile g, void* buf, int64_t bytes) {
  if (bytes < 0) return false;
  auto* p = static_cast<unsigned char*>(buf);
  while (bytes > 0) {
    const int64_t chunk = bytes < kGzChunk ? bytes : kGzChunk;
    if (gzread(g, p, static_cast<unsigned>(chunk)) != chunk) return false;
    p += chunk;
    bytes -= chunk;
  }
  return true;
}

bool gz_write_exact(gzFile g, const void* buf, int64_t bytes) {
  if (bytes < 0) return false;
  const auto* p = static_cast<const unsigned char*>(buf);
  while (bytes > 0) {
    const int64_t chunk = bytes < kGzChunk ? bytes : kGzChunk;
    if (gzwrite(g, p, static_cast<unsigned>(chunk)) != chunk) return false;
    p += chunk;
    bytes -= chunk;
  }
  return true;
}

bool gz_holds(gzFile g, int64_t bytes) {
  if (bytes <= 0) return true;
  const z_off_t at = gztell(g);
  if (at >= 0 && at >= bytes) return true;
  if (gzseek(g, static_cast<z_off_t>(bytes - 1), SEEK_SET) == -1) return false;
  unsigned char last;
  return gzread(g, &last, 1) == 1;
}

bool gz_close(GzPtr* g) {
  gzFile raw = g->release();
  return raw == nullptr || gzclose(raw) == Z_OK;
}

// ---------------------------------------------------------------------------
// Header and dimension entry points. The length of the uncompressed stream
// is known only by decompressing it; the checks that a header's data is
// there are made once, as far ahead as needed, so the stream never seeks
// back (which would start the decompression over).

int craw_img_header(char* name, int n, ImgHead* h) {
  GzPtr g;
  if (open_read(name, &g, 20) != 0) return 20;
  ImgHead first;
  if (ReadImgHead_C(g.get(), name, 0, &first) != 0) return 21;
  int64_t need_first = 0;
  if (!raw_header_sizes(first, 0, kLabel, name, &need_first)) {
    return head_refused(0, name, 21);
  }
  ImgHead rec = first;
  int64_t offset = 0;
  int64_t need = need_first;
  if (n > 1) {
    if (first.Mode < 1 || first.Mode > 4) {
      printf("Wrong mode %d of image file %s to read No. %d image header\n",
             first.Mode, name, n);
      return 22;
    }
    if (!raw_record_offset(n, first.nx, first.ny, raw_sample_bytes(first.Mode),
                           &offset)) {
      return no_record(name, n, 23);
    }
    if (ReadImgHead_C(g.get(), name, static_cast<long>(offset), &rec) != 0) return 23;
    if (!raw_header_sizes(rec, offset, kLabel, name, &need)) {
      return head_refused(offset, name, 23);
    }
  }
  // The larger need decides which header's data is missing.
  const bool first_decides = n <= 1 || need_first > need;
  if (!gz_holds(g.get(), first_decides ? need_first : need)) {
    raw_too_short(first_decides ? first : rec, kLabel, name);
    return first_decides ? head_refused(0, name, 21)
                         : head_refused(offset, name, 23);
  }
  if (!gz_close(&g)) return head_refused(offset, name, n > 1 ? 23 : 21);
  *h = rec;
  return 0;
}

int craw_img_dimension(char* name, int* ny, int* nx, int* n) {
  GzPtr g;
  if (open_read(name, &g, 20) != 0) return 20;
  // The records before record n have the caller's sizes and the sample size
  // of record 1's Mode.
  int bytes = 4;
  int64_t need_first = 0;
  if (*n > 1) {
    ImgHead first;
    if (ReadImgHead_C(g.get(), name, 0, &first) != 0) return 21;
    if (!raw_header_sizes(first, 0, kLabel, name, &need_first)) {
      return head_refused(0, name, 21);
    }
    bytes = raw_sample_bytes(first.Mode);
  }
  int64_t offset = 0;
  if (!raw_record_offset(*n, *nx, *ny, bytes, &offset)) {
    return no_record(name, *n, 21);
  }
  ImgHead h;
  if (ReadImgHead_C(g.get(), name, static_cast<long>(offset), &h) != 0) return 21;
  int64_t need = 0;
  if (!raw_header_sizes(h, offset, kLabel, name, &need)) {
    return head_refused(offset, name, 21);
  }
  if (!gz_holds(g.get(), need > need_first ? need : need_first)) {
    raw_too_short(h, kLabel, name);
    return head_refused(offset, name, 21);
  }
  if (!gz_close(&g)) return head_refused(offset, name, 21);
  *ny = h.ny;
  *nx = h.nx;
  *n = h.nz;
  return 0;
}

// ---------------------------------------------------------------------------
// Map entry points.

int craw_read_map(char* name, int ny, int nx, int nz, float* data,
                  int verbose) {
  if (verbose > 0) print_progress(1, 1, nullptr, 2);
  GzPtr g;
  if (open_read(name, &g, 20) != 0) return 20;
  ImgHead h;
  if (ReadImgHead_C(g.get(), name, 0, &h) != 0) return 21;
  int64_t need = 0;
  if (!raw_header_sizes(h, 0, kLabel, name, &need)) return head_refused(0, name, 21);
  if (check_mode(name, 6, h.Mode) != 0) return 22;
  if (check_3D_dimension(name, ny, nx, nz, h.ny, h.nx, h.nz) != 0) return 23;
  // The caller's buffer already has the header's size: a stream that ends
  // early shows as a short read. One more byte is asked for so that zlib
  // reaches the end of the stream and checks its CRC when the map is all
  // there is.
  const int64_t bytes = sample_count(nx, ny, nz) * 4;
  unsigned char extra;
  if (!gz_read_exact(g.get(), data, bytes) || gzread(g.get(), &extra, 1) < 0 ||
      !gz_close(&g)) {
    printf("Unable to read data from %s!!!\nAborting!!!\n", name);
    return 24;
  }
  if (verbose > 0) print_progress(1, 1, nullptr, 3);
  return 0;
}

int craw_write_map(char* name, ImgHead* h, const float* data, int verbose) {
  const int64_t count = sample_count(h->nx, h->ny, h->nz);
  if (count < 0) {
    // A header that no reader accepts is not written.
    printf("Unable to write data from %s!!!\nAborting!!!\n", name);
    return 22;
  }
  if (verbose > 0) print_progress(1, 1, nullptr, 2);
  OutputFile out(name);
  GzPtr g;
  if (open_C_output(&out, name, &g) != 0) return 20;
  if (WriteImgHead_C(g.get(), name, 0, h) != 0) return 21;
  if (!gz_write_exact(g.get(), data, count * 4) || !gz_close(&g) ||
      !out.commit()) {
    printf("Unable to write data from %s!!!\nAborting!!!\n", name);
    return 22;
  }
  if (verbose > 0) print_progress(1, 1, nullptr, 3);
  return 0;
}

int craw_write_map_sec(char* name, int ny, int nx, int nz,
                       [[maybe_unused]] int sec,
                       [[maybe_unused]] const float* data) {
  char mode[] = "r+";
  gzFile raw = nullptr;
  if (open_C(&raw, name, mode) != 0) return 20;
  GzPtr g(raw);
  ImgHead h;
  if (ReadImgHead_C(g.get(), name, 0, &h) != 0) return 11;
  int64_t need = 0;
  if (!raw_header_sizes(h, 0, kLabel, name, &need)) return head_refused(0, name, 11);
  if (check_mode(name, 6, h.Mode) != 0) return 22;
  if (check_3D_dimension(name, ny, nx, nz, h.ny, h.nx, h.nz) != 0) return 23;
  // A gzip stream opened for updating reads only: the section cannot be
  // written, and the file is left as it was.
  printf("Unable to write data from %s!!!\nAborting!!!\n", name);
  return 22;
}

}  // namespace ferup

// ---------------------------------------------------------------------------
// Primitives.

int open_C(gzFile* f, char* name, char* mode) {
  const bool update = std::strncmp(mode, "r+", 2) == 0;
  // zlib opens by name: what is not a regular file is named and refused
  // before it could wait on a FIFO or read a directory.
  // zlib streams cannot read and write at once: an update stream reads only.
  *f = gzopen(name, update ? "r" : mode);
  if (*f != nullptr) {
    gzbuffer(*f, ferup::kGzBuffer);
    return 0;
  }
  if (update) {
    printf("Unable to open Compressed RAW file %s for updating!!!Aborting!!!\n",
           name);
    return 1;
  }
  switch (mode[0]) {
    case 'r':
      printf("Unable to open compressed RAW file %s for reading!!!Aborting!!!\n",
             name);
      return 2;
    case 'w':
      printf("Unable to open compressed RAW file %s for writing!!!Aborting!!!\n",
             name);
      return 3;
    default:
      printf("Open compressed RAW file %s for mode %s failed !!!Aborting!!!\n",
             name, mode);
      return 4;
  }
}

int ReadImgHead_C(gzFile f, char* name, long offset, ImgHead* h) {
  ImgHead got;
  if (offset < 0 || gzseek(f, offset, SEEK_SET) == -1 ||
      !ferup::gz_read_exact(f, &got, sizeof got)) {
    printf("Unable to read the No. %ld head of Compreesed RAW file %s "
           "!!!Aborting!!!\n",
           offset + 1, name);
    return 1;
  }
  *h = got;
  return 0;
}

int WriteImgHead_C(gzFile f, char* name, long offset, ImgHead* h) {
  if (offset < 0 || gzseek(f, offset, SEEK_SET) == -1 ||
      !ferup::gz_write_exact(f, h, sizeof *h)) {
    printf("Unable to write the No. %ld head of Compreesed RAW file %s "
           "!!!Aborting!!!\n",
           offset + 1, name);
    return 1;
  }
  return 0;
}

namespace {

int64_t bytes_of(int a, int b, int size) {
  return a > 0 && b > 0 ? static_cast<int64_t>(a) * b * size : 0;
}

}  // namespace

int ReadImgData_C(gzFile f, char* name, int a, int b, float* data) {
  if (!ferup::gz_read_exact(f, data, bytes_of(a, b, sizeof *data))) {
    printf("Unable to read data from %s!!!\nAborting!!!\n", name);
    return 1;
  }
  return 0;
}

int ReadSImgData_C(gzFile f, char* name, int a, int b, short* data) {
  if (!ferup::gz_read_exact(f, data, bytes_of(a, b, sizeof *data))) {
    printf("Unable to read data from %s!!!\nAborting!!!\n", name);
    return 1;
  }
  return 0;
}

int WriteImgData_C(gzFile f, char* name, int a, int b, float* data) {
  if (!ferup::gz_write_exact(f, data, bytes_of(a, b, sizeof *data))) {
    printf("Unable to write data to %s!!!\nAborting!!!\n", name);
    return 1;
  }
  return 0;
}

int WriteSImgData_C(gzFile f, char* name, int a, int b, short* data) {
  if (!ferup::gz_write_exact(f, data, bytes_of(a, b, sizeof *data))) {
    printf("Unable to write data to %s!!!\nAborting!!!\n", name);
    return 1;
  }
  return 0;
}
