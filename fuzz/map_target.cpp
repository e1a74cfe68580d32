// One map format of the map library (the letter comes from the build): the
// input becomes a file of that format and goes through the header,
// dimension, map and image readers, every buffer sized exactly by what the
// header readers reported, then through the program's own map reader, and
// last through the section writer, which reads the header of the map it
// updates.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ferupIO.h"
#include "harness.h"
#include "vorna.h"

#ifndef VORNA_FUZZ_FORMAT
#error "VORNA_FUZZ_FORMAT names the format letter"
#endif

namespace {

constexpr char kFormat = VORNA_FUZZ_FORMAT;

// The largest buffer a target allocates; bigger claims are not read.
constexpr int64_t kMaxSamples = int64_t(1) << 24;

const char* suffix() {
  switch (kFormat) {
    case 'X': return ".xplor";
    case 'M': return ".mrc";
    case 'R': return ".rif";
    case 'C': return ".cif";
    case 'T': return ".tif";
    case 'P': return ".pif";
    default: return ".dat";
  }
}

// Samples a file of size bytes can hold at most: one byte a sample in the
// binary formats, six samples a line (of at least one byte) in X-PLOR
// text, and the largest deflate expansion for the gzip-compressed raw
// format. TIFF strips may be compressed in many ways; only its directory
// count is bounded (each directory starts at an offset of its own).
int64_t most_samples(int64_t size) {
  switch (kFormat) {
    case 'X': return 6 * size;
    case 'C': return 1032 * size;
    default: return size;
  }
}

struct Run {
  vfuzz::Scratch* file;
  vfuzz::Capture* out;
  bool ended = false;  // a PIF fatal fault ended the "process"

  template <typename F>
  int call(F&& fn) {
    int result = 0, status = 0;
    if (vfuzz::guarded(fn, &result, &status)) return result;
    vfuzz::check_library_exit(status, out->text());
    ended = true;
    return -1;
  }

  // A reader that succeeded must not report more than the file holds.
  void check_sizes(const char* who, int64_t nx, int64_t ny, int64_t nz) {
    char what[256];
    if (nx < 1 || ny < 1 || nz < 1) {
      snprintf(what, sizeof what,
               "%s succeeded with sizes %lld x %lld x %lld (each must be at "
               "least 1)",
               who, (long long)nx, (long long)ny, (long long)nz);
      vfuzz::finding(what, out->text());
    }
    const int64_t size = file->size();
    bool too_many = false;
    if (kFormat == 'T') {
      too_many = nz > size;
    } else {
      const __int128 n = (__int128)nx * ny * nz;
      too_many = n > (__int128)most_samples(size);
    }
    if (too_many) {
      snprintf(what, sizeof what,
               "%s succeeded with sizes %lld x %lld x %lld, more than a "
               "file of %lld bytes holds",
               who, (long long)nx, (long long)ny, (long long)nz,
               (long long)size);
      vfuzz::finding(what, out->text());
    }
  }

  bool fits(int64_t nx, int64_t ny, int64_t nz) const {
    return nx >= 1 && ny >= 1 && nz >= 1 && nx * ny <= kMaxSamples &&
           nx * ny * nz <= kMaxSamples;
  }

  void header_and_dimension(int n, const ImgHead& first, ImgHead* h) {
    char fmt = kFormat;
    const int r = call([&] { return read_img_header(file->name(), &fmt, n, h); });
    if (ended) return;
    if (r == 0 && kFormat != 'D') check_sizes("read_img_header", h->nx, h->ny, h->nz);

    // The raw formats take the sizes of the records before record n.
    int ny = first.ny, nx = first.nx, count = n;
    fmt = kFormat;
    const int d = call([&] {
      return read_img_dimention_(file->name(), &fmt, &ny, &nx, &count);
    });
    if (ended) return;
    if (d == 0) check_sizes("read_img_dimention_", nx, ny, count);
  }

  void map(const ImgHead& h) {
    if (!fits(h.nx, h.ny, h.nz)) return;
    std::vector<float> data(static_cast<size_t>(h.nx) * h.ny * h.nz);
    int ny = h.ny, nx = h.nx, nz = h.nz, quiet = 0;
    char fmt = kFormat;
    call([&] {
      return read_map_(file->name(), &fmt, &ny, &nx, &nz, data.data(), &quiet);
    });
  }

  void images(int nx, int ny, int n, float offset) {
    if (!fits(nx, ny, 1)) return;
    std::vector<float> data(static_cast<size_t>(nx) * ny);
    std::vector<short> shorts(static_cast<size_t>(nx) * ny);
    for (int kind = 1; kind <= 3 && !ended; ++kind) {
      int k = kind, y = ny, x = nx, img = n;
      float extra[2] = {offset, 0.0f};
      char fmt = kFormat;
      call([&] {
        return read_img_(&k, file->name(), &fmt, &y, &x, &img, data.data(), extra);
      });
      if (ended || kind == 2 || kFormat == 'D') continue;
      k = kind, y = ny, x = nx, img = n;
      fmt = kFormat;
      call([&] {
        return read_Simg_(&k, file->name(), &fmt, &y, &x, &img, shorts.data(),
                          extra);
      });
    }
  }

  // The section entry point reads the header of the map it updates; it
  // runs last, as it changes the file. The sizes are what the header
  // reader left in the record, also when it refused the file: the entry
  // point takes any sizes and must check the file itself. Updating one
  // section may add that section and a directory, no more.
  void sections(const ImgHead& h) {
    if (kFormat != 'C' && kFormat != 'P' && kFormat != 'R' && kFormat != 'T') return;
    if (!fits(h.nx, h.ny, h.nz)) return;
    std::vector<float> plane(static_cast<size_t>(h.nx) * h.ny, 1.5f);
    const int64_t allowance = 4 * static_cast<int64_t>(plane.size()) + 65536;
    for (int sec : {1, h.nz}) {
      const int64_t before = file_bytes();
      int ny = h.ny, nx = h.nx, nz = h.nz, k = sec;
      char fmt = kFormat;
      call([&] {
        return write_map_sec_(file->name(), &fmt, &ny, &nx, &nz, &k, plane.data());
      });
      if (ended) return;
      const int64_t after = file_bytes();
      if (after > before + allowance) {
        char what[256];
        snprintf(what, sizeof what,
                 "write_map_sec_ grew the file from %lld to %lld bytes (one "
                 "section of %d x %d)",
                 (long long)before, (long long)after, h.nx, h.ny);
        vfuzz::finding(what, out->text());
      }
    }
  }

  int64_t file_bytes() {
    struct stat st;
    return stat(file->name(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }

  // The program's map reader: header into its description, then the
  // samples widened into an array sized by that description.
  void program_map() {
    map_settings ms = default_map_settings();
    ms.header.fmt = kFormat;
    const int r = call([&] { return read_map_header(file->name(), &ms); });
    if (ended || r != 0) return;
    const int64_t nx = ms.header.actual[0], ny = ms.header.actual[1],
                  nz = ms.header.actual[2];
    if (!fits(nx, ny, nz)) return;
    std::vector<double> density(static_cast<size_t>(nx * ny * nz));
    call([&] { return read_map_data(file->name(), &ms, density.data()); });
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vfuzz::Scratch& file = vfuzz::input_file(suffix(), data, size);
  vfuzz::Capture out;
  Run run{&file, &out};
  verbose = 1;

  if (kFormat == 'D') {
    // A CCD file has no header: the image's sizes and start come from the
    // caller, here from the input's first bytes.
    ImgHead h;
    memset(&h, 0, sizeof h);
    run.header_and_dimension(1, h, &h);
    if (run.ended) return 0;
    const int nx = size > 0 ? 1 + data[0] % 64 : 1;
    const int ny = size > 1 ? 1 + data[1] % 64 : 1;
    const float offset = size > 2 ? static_cast<float>(data[2] * 2) : 0.0f;
    run.images(nx, ny, 1, offset);
    return 0;
  }

  ImgHead first;
  memset(&first, 0, sizeof first);
  run.header_and_dimension(1, first, &first);
  if (run.ended) return 0;
  // The sizes the header reader left, also when it refused the file: the
  // data entry points re-read the header and must refuse on their own.
  const bool have = first.nx >= 1 && first.ny >= 1 && first.nz >= 1;
  if (have && first.nz > 1) {
    ImgHead h;
    memset(&h, 0, sizeof h);
    run.header_and_dimension(2, first, &h);
    if (!run.ended && first.nz > 2) run.header_and_dimension(first.nz, first, &h);
    if (run.ended) return 0;
  }
  if (have) {
    run.map(first);
    if (run.ended) return 0;
    run.images(first.nx, first.ny, 1, 0.0f);
    if (!run.ended && first.nz > 1) run.images(first.nx, first.ny, first.nz, 0.0f);
    if (run.ended) return 0;
  }
  run.program_map();
  if (!run.ended && have) run.sections(first);
  return 0;
}
