// Image stacks: one image of a stack read, a whole stack written, with float
// (read_img_, write_img_) or 16-bit samples (read_Simg_, write_Simg_). The
// two families share every container path but the sample type, the image
// Mode and the per-image extra values; MRC/CCP4 and CCD hold float images
// only. The PIF paths live with the other PIF code.
#include <zlib.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "mapio_internal.h"

namespace {

using ferup::FilePtr;
using ferup::GzPtr;
using ferup::kRawHeadBytes;
using ferup::OutputFile;
using ferup::TiffPtr;

int unknown_format(int code) {
  printf("Don't understand this image format!!!\nAborting!!!\n");
  return code;
}

int cannot_open_write(const char* label, const char* name, int code) {
  printf("Unable to open %s file %s for writing!!!Aborting!!!\n", label, name);
  return code;
}

// What differs between the float and the 16-bit family.
template <typename T>
struct Samples;

template <>
struct Samples<float> {
  static int mode(int kind) { return kind == 3 ? 2 : 4; }
  // The values a reader returns in extra; false after getheader's message.
  static bool get_extra(int kind, float* extra, ImgHead* h, char* name) {
    return getheader(kind, extra, h, name) != 0;
  }
  // Header kind with which a TIFF directory is read: the background of
  // 2-D images (kind 3) is kept in the same tag as that of kind 1.
  static int tiff_kind(int kind) { return kind == 3 ? 1 : kind; }
  static void put_extra(int wmode, const float* extra, int64_t k, ImgHead* h,
                        char* name) {
    putheader(wmode, const_cast<float*>(extra + (wmode == 2 ? 2 * k : k)), h,
              name);
  }
  static void stats(const float* d, int nx, int ny, int nz, ImgHead* h) {
    img_statistics_(const_cast<float*>(d), nx, ny, nz, &h->ImageAverage,
                    &h->ImageStandardDeviation, &h->ImageMaximum,
                    &h->ImageMinimum);
  }
  // The sample transfers of each container.
  static constexpr auto read_R = &ReadImgData_R;
  static constexpr auto read_C = &ReadImgData_C;
  static constexpr auto read_T = &ReadImgData_T;
  static constexpr auto write_R = &WriteImgData_R;
  static constexpr auto write_C = &WriteImgData_C;
  static constexpr auto write_T = &WriteImgData_T;
  static constexpr auto tags_T = &SetImgHead_T;
};

template <>
struct Samples<short> {
  static int mode(int kind) { return kind == 3 ? 1 : 3; }
  static bool get_extra(int, float* extra, ImgHead* h, char*) {
    extra[0] = h->ImageBackground;
    return true;
  }
  static int tiff_kind(int) { return 1; }
  // The background of image k is element wmode * k (k from 0).
  static void put_extra(int wmode, const float* extra, int64_t k, ImgHead* h,
                        char*) {
    h->ImageBackground = extra[wmode * k];
  }
  static void stats(const short* d, int nx, int ny, int nz, ImgHead* h) {
    Simg_statistics_(
        reinterpret_cast<unsigned short*>(const_cast<short*>(d)), nx, ny, nz,
        &h->ImageAverage, &h->ImageStandardDeviation, &h->ImageMaximum,
        &h->ImageMinimum);
  }
  static constexpr auto read_R = &ReadSImgData_R;
  static constexpr auto read_C = &ReadSImgData_C;
  static constexpr auto read_T = &ReadSImgData_T;
  static constexpr auto write_R = &WriteSImgData_R;
  static constexpr auto write_C = &WriteSImgData_C;
  static constexpr auto write_T = &WriteSImgData_T;
  static constexpr auto tags_T = &SetSImgHead_T;
};

// The caller's sizes of one image: samples per image, or -1 (with a
// message) when a size is below 1 or the product overflows.
int64_t image_samples(const char* name, int ny, int nx) {
  const int64_t n = ferup::sample_count(nx, ny, 1);
  if (n < 0) {
    printf("Image sizes %d X %d for file %s must each be at least 1!!!\n"
           "Aborting!!!\n",
           ny, nx, name);
  }
  return n;
}

// Byte offset of record n (from 1) of a raw stack of images of nx x ny
// samples, or -1.
template <typename T>
int64_t record_offset(int n, int nx, int ny) {
  int64_t off = 0;
  return ferup::raw_record_offset(n, nx, ny, sizeof(T), &off) ? off : -1;
}

int record_out_of_range(const char* name, int n, int code) {
  printf("Image %d of %s is out of range!!!Aborting!!!\n", n, name);
  return code;
}

// A record header read for one image checked against the caller's mode and
// sizes, then the image's extra values taken from it: 0, or the reader's
// code base + 2 (mode), base + 3 (sizes) or base + 4 (extra values).
template <typename T>
int check_image(int kind, char* name, int ny, int nx, ImgHead* h,
                float* extra, int base) {
  if (check_mode(name, Samples<T>::mode(kind), h->Mode) != 0) return base + 2;
  if (check_2D_dimension(name, ny, nx, h->ny, h->nx) != 0) return base + 3;
  if (!Samples<T>::get_extra(kind, extra, h, name)) return base + 4;
  return 0;
}

// ---------------------------------------------------------------------------
// Reading one image.

// The record header and the samples of one image, from a plain or a
// compressed RAW stack.
int read_head(FILE* f, char* name, int64_t off, ImgHead* h) {
  return ReadImgHead_R(f, name, static_cast<long>(off), h);
}
int read_head(gzFile f, char* name, int64_t off, ImgHead* h) {
  return ReadImgHead_C(f, name, static_cast<long>(off), h);
}
template <typename T>
int read_samples(FILE* f, char* name, int ny, int nx, T* data) {
  return Samples<T>::read_R(f, name, ny, nx, data);
}
template <typename T>
int read_samples(gzFile f, char* name, int ny, int nx, T* data) {
  return Samples<T>::read_C(f, name, ny, nx, data);
}

// Image n of an open RAW stack: 0, or the reader's code base + 1 (record
// header) to base + 5 (samples).
template <typename T, typename Stream>
int read_record(Stream f, int kind, char* name, int ny, int nx, int n,
                T* data, float* extra, int base) {
  int64_t off = record_offset<T>(n, nx, ny);
  if (off < 0 && n < 1) {
    // A record before the first lies before the file: the header read
    // refuses its negative offset with its own message.
    int64_t rec = 0;
    if (!ferup::checked_mul(static_cast<int64_t>(nx) * ny,
                            static_cast<int64_t>(sizeof(T)), &rec) ||
        !ferup::checked_add(rec, kRawHeadBytes, &rec) ||
        __builtin_mul_overflow(static_cast<int64_t>(n) - 1, rec, &off)) {
      off = -1;
    }
  }
  if (off == -1) return record_out_of_range(name, n, base + 1);
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  if (read_head(f, name, off, &h) != 0) return base + 1;
  if (const int rc = check_image<T>(kind, name, ny, nx, &h, extra, base)) {
    return rc;
  }
  if (read_samples(f, name, ny, nx, data) != 0) return base + 5;
  return 0;
}

template <typename T>
int read_R(int kind, char* name, int ny, int nx, int n, T* data,
           float* extra) {
  if (image_samples(name, ny, nx) < 0) return 13;
  // Not waiting on a FIFO: the header reader names what is not a file.
  FilePtr f(ferup::open_input("RAW file", name, "r", false));
  if (!f) {
    printf("Unable to open %s file %s for reading!!!Aborting!!!\n", "RAW", name);
    return 10;
  }
  return read_record(f.get(), kind, name, ny, nx, n, data, extra, 10);
}

template <typename T>
int read_C(int kind, char* name, int ny, int nx, int n, T* data,
           float* extra) {
  if (image_samples(name, ny, nx) < 0) return 23;
  // zlib opens by name: what is not a regular file is refused first.
  const ferup::InputKind what = ferup::input_refused("Compressed RAW file", name);
  if (what != ferup::InputKind::kRegular && what != ferup::InputKind::kMissing) {
    return 20;
  }
  gzFile raw = nullptr;
  char mode[] = "r";
  if (open_C(&raw, name, mode) != 0) return 20;
  GzPtr f(raw);
  return read_record(f.get(), kind, name, ny, nx, n, data, extra, 20);
}

template <typename T>
int read_T(int kind, char* name, int ny, int nx, int n, T* data,
           float* extra) {
  if (image_samples(name, ny, nx) < 0) return 33;
  TiffPtr t;
  if (ferup::tiff_open(name, name, "r", &t) != 0) return 30;
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  if (ferup::tiff_read_image_head(Samples<T>::tiff_kind(kind), t.get(), name,
                                  n, &h) != 0) {
    return 31;
  }
  if (const int rc = check_image<T>(kind, name, ny, nx, &h, extra, 30)) {
    return rc;
  }
  if (Samples<T>::read_T(t.get(), name, ny, nx, data) != 0) return 35;
  return 0;
}

int read_M(int kind, char* name, int ny, int nx, int n, float* data,
           float* extra) {
  const int64_t per = image_samples(name, ny, nx);
  if (per < 0) return 53;
  FilePtr f(ferup::open_input("MRC file", name, "rb", false));
  if (!f) {
    printf("Unable to open %s file %s for reading!!!Aborting!!!\n", "MRC", name);
    return 50;
  }
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  ferup::MrcLayout layout;
  if (ferup::mrc_read_header(f.get(), name, &h, kind, &layout) != 0) return 51;
  const bool floats = !ferup::mrc_mode_cause(name, layout.mode_word);
  if (check_mode(name, kind == 3 ? 2 : 4, h.Mode) != 0 || !floats) return 52;
  if (check_2D_dimension(name, ny, nx, h.ny, h.nx) != 0) return 53;
  if (getheader(kind, extra, &h, name) == 0) return 54;
  // The header reader has made sure that the file holds all nz images.
  const bool placed = n >= 1 && n <= h.nz;
  if (!placed || !ferup::mrc_read_xyz(f.get(), layout, n - 1, 1, data, nullptr)) {
    printf("Unable to read data from MRC file %s!!!\nAborting!!!\n", name);
    return 55;
  }
  // An MRC file has no background: the first sample stands in for it.
  if (kind == 1 || kind == 3) extra[0] = data[0];
  return 0;
}

int read_D(char* name, int ny, int nx, float* data, const float* extra) {
  FilePtr f(ferup::open_input("CCD file", name, "r", false));
  if (!f || ferup::special_file_cause(f.get(), "CCD file", name, true)) {
    printf("Unable to open %s file %s for reading!!!Aborting!!!\n", "CCD", name);
    return 70;
  }
  const float at = extra[0];
  if (!(at > -1.0f && at < 2147483648.0f)) return 71;
  const long off = static_cast<long>(static_cast<int>(at));
  if (off < 0 || fseek(f.get(), off, SEEK_SET) != 0) return 71;
  const int64_t per = ferup::sample_count(nx, ny, 1);
  const int64_t left = ferup::bytes_left(f.get());
  if (per < 0 || (left >= 0 && left / 2 < per)) {
    printf("Unable to read data from RAW file %s!!!\nAborting!!!\n", name);
    return 73;
  }
  std::vector<unsigned char> buf;
  try {
    buf.resize(static_cast<size_t>(per) * 2);
  } catch (const std::bad_alloc&) {
    printf("Unalbe to allocate short buffer to read CCD %s!!!\n", name);
    printf("Aborting!!!\n");
    return 72;
  }
  if (!ferup::read_exact(f.get(), buf.data(), 2, per)) {
    printf("Unable to read data from RAW file %s!!!\nAborting!!!\n", name);
    return 73;
  }
  img_swapshortbyte2float(buf.data(), data, nx, ny);
  return 0;
}

// ---------------------------------------------------------------------------
// Writing a stack.

// Progress over the images of one write.
class StackProgress {
 public:
  StackProgress(int n, int verbose) : n_(n), on_(verbose > 0) {}
  void opened() {
    if (on_ && n_ <= 10) print_progress(0, 1, &next_, 2);
  }
  void before(int k) {
    if (on_ && n_ > 10) print_progress(k, n_, &next_, 0);
  }
  void closed() {
    if (on_ && n_ <= 10) print_progress(0, 1, &next_, 3);
  }

 private:
  int n_;
  bool on_;
  int next_ = 0;
};

// Image k of a stack to write: its extra values put in the header and its
// statistics taken.
template <typename T>
const T* next_image(int wmode, char* name, ImgHead* h, int64_t per,
                    const T* data, const float* extra, int k,
                    StackProgress* progress) {
  progress->before(k);
  const T* img = data + per * k;
  Samples<T>::put_extra(wmode, extra, k, h, name);
  Samples<T>::stats(img, h->nx, h->ny, 1, h);
  return img;
}

// What every writer checks before it touches a file: the image count, the
// writing mode (3 becomes 1 in the caller's variable) and the sizes.
int check_stack(int* wmode, char* name, int ny, int nx, int n, bool shorts,
                int* mode, int64_t* per) {
  if (n < 1) {
    if (n == 0) {
      printf("Cannot write zero images to %s\n", name);
    } else {
      printf("Cannot write %d images to %s\n", n, name);
    }
    return 98;
  }
  switch (*wmode) {
    case 1:
    case 2:
      *mode = shorts ? 3 : 4;
      break;
    case 3:
      *mode = shorts ? 1 : 2;
      *wmode = 1;
      break;
    default:
      printf("Do not understand this writing mode %d \n", *wmode);
      return 92;
  }
  *per = ferup::sample_count(nx, ny, n);
  if (*per < 0) {
    printf("Cannot write images of %d X %d samples to %s\n", ny, nx, name);
    return 98;
  }
  *per = static_cast<int64_t>(nx) * ny;
  return 0;
}

template <typename T>
int write_R(int wmode, char* name, ImgHead* h, int64_t per, const T* data,
            const float* extra, StackProgress* progress) {
  const int64_t off = record_offset<T>(h->nz, h->nx, h->ny);
  OutputFile out(name);
  FILE* f = off < 0 ? nullptr : out.open_stdio("wb");
  if (f == nullptr) return cannot_open_write("RAW", name, 10);
  progress->opened();
  const int64_t rec = kRawHeadBytes + per * static_cast<int64_t>(sizeof(T));
  for (int k = 0; k < h->nz; ++k) {
    const T* img = next_image(wmode, name, h, per, data, extra, k, progress);
    if (WriteImgHead_R(f, name, static_cast<long>(rec * k), h) != 0) return 12;
    if (Samples<T>::write_R(f, name, h->ny, h->nx, const_cast<T*>(img)) != 0) {
      return 13;
    }
  }
  if (!out.commit()) {
    printf(sizeof(T) == 4 ? "Unable to write data RAW file to %s!!!\nAborting!!!\n"
                          : "Unable to write data to RAW short %s!!!\nAborting!!!\n",
           name);
    return 13;
  }
  progress->closed();
  return 0;
}

template <typename T>
int write_C(int wmode, char* name, ImgHead* h, int64_t per, const T* data,
            const float* extra, StackProgress* progress) {
  const int64_t off = record_offset<T>(h->nz, h->nx, h->ny);
  OutputFile out(name);
  const char* temp = off < 0 ? nullptr : out.create_temp();
  GzPtr f(temp == nullptr ? nullptr : gzopen(temp, "w"));
  if (!f) {
    printf("Unable to open compressed RAW file %s for writing!!!Aborting!!!\n",
           name);
    return 20;
  }
  progress->opened();
  const int64_t rec = kRawHeadBytes + per * static_cast<int64_t>(sizeof(T));
  for (int k = 0; k < h->nz; ++k) {
    const T* img = next_image(wmode, name, h, per, data, extra, k, progress);
    if (WriteImgHead_C(f.get(), name, static_cast<long>(rec * k), h) != 0) {
      return 22;
    }
    if (Samples<T>::write_C(f.get(), name, h->ny, h->nx, const_cast<T*>(img)) !=
        0) {
      return 23;
    }
  }
  if (!ferup::gz_close(&f) || !out.commit()) {
    printf("Unable to write data to %s!!!\nAborting!!!\n", name);
    return 23;
  }
  progress->closed();
  return 0;
}

template <typename T>
int write_T(int wmode, char* name, ImgHead* h, int64_t per, const T* data,
            const float* extra, StackProgress* progress) {
  // Directory numbers are 16-bit: more images would make a file that no
  // reader can address, so none is made.
  if (h->nz > 65535) {
    printf("TIFF file %s cannot hold %d images; at most 65535 are "
           "written!!!Aborting!!!\n",
           name, h->nz);
    return 31;
  }
  OutputFile out(name);
  TiffPtr t;
  if (!ferup::tiff_create(&out, name, &t)) return 30;
  progress->opened();
  for (int k = 0; k < h->nz; ++k) {
    const T* img = next_image(wmode, name, h, per, data, extra, k, progress);
    if (Samples<T>::tags_T(wmode, t.get(), name, h) != 0) return 32;
    if (Samples<T>::write_T(t.get(), name, h->ny, h->nx, const_cast<T*>(img)) !=
        0) {
      return 33;
    }
    if (WriteImgDir_T(t.get(), name, k + 1) != 0) return 34;
  }
  const bool flushed = TIFFFlush(t.get()) == 1;
  if (!ferup::tiff_commit(&out, &t) || !flushed) {
    printf("Unable to write data for %s!!!\nAborting!!!\n", name);
    return 33;
  }
  progress->closed();
  return 0;
}

int write_M(int wmode, char* name, ImgHead* h, int64_t per, const float* data,
            StackProgress* progress) {
  OutputFile out(name);
  FILE* f = out.open_stdio("wb");
  if (f == nullptr) return cannot_open_write("MRC", name, 50);
  progress->opened();
  Samples<float>::stats(data, h->nx, h->ny, h->nz, h);
  if (WriteImgHead_M(f, name, h, wmode) > 0) return 51;
  for (int k = 0; k < h->nz; ++k) {
    progress->before(k);
    if (!ferup::write_exact(f, data + per * k, sizeof(float), per)) {
      printf("Unable to write data to MRC file %s!!!\nAborting!!!\n", name);
      return 53;
    }
  }
  if (!out.commit()) {
    printf("Unable to write data to MRC file %s!!!\nAborting!!!\n", name);
    return 53;
  }
  progress->closed();
  return 0;
}

template <typename T>
int write_stack(int* wmode, char* name, char* fmt, int ny, int nx, int n,
                const T* data, const float* extra, int verbose) {
  int mode = 0;
  int64_t per = 0;
  const int rc = check_stack(wmode, name, ny, nx, n, sizeof(T) == 2, &mode, &per);
  if (rc != 0) return rc;
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  h.Mode = mode;
  rhead_init(&h, nx, ny, n);
  StackProgress progress(n, verbose);
  switch (*fmt) {
    case 'R':
      return write_R(*wmode, name, &h, per, data, extra, &progress);
    case 'C':
      return write_C(*wmode, name, &h, per, data, extra, &progress);
    case 'T':
      return write_T(*wmode, name, &h, per, data, extra, &progress);
    case 'M':
      if constexpr (sizeof(T) == 4) {
        return write_M(*wmode, name, &h, per, data, &progress);
      }
      return unknown_format(5);
    case 'P': {
      ferup::PifStack s{name, ny, nx, n, *wmode, mode, per, verbose};
      return ferup::pif_write_stack(s, data, extra);
    }
    default:
      return unknown_format(5);
  }
}

}  // namespace

int read_img_(int* kind, char* name, char* fmt, int* ny, int* nx, int* n,
              float* data, float* extra) {
  if (!ferup::cut_name(name)) return ferup::kEmptyName;
  switch (*fmt) {
    case 'R':
      return read_R(*kind, name, *ny, *nx, *n, data, extra);
    case 'C':
      return read_C(*kind, name, *ny, *nx, *n, data, extra);
    case 'T':
      return read_T(*kind, name, *ny, *nx, *n, data, extra);
    case 'M':
      return read_M(*kind, name, *ny, *nx, *n, data, extra);
    case 'P':
      return ferup::pif_read_image(*kind, name, *ny, *nx, *n, data, extra);
    case 'D':
      return read_D(name, *ny, *nx, data, extra);
    default:
      return unknown_format(99);
  }
}

int write_img_(int* wmode, char* name, char* fmt, int* ny, int* nx, int* n,
               float* data, float* extra, int* verbose) {
  return write_stack(wmode, name, fmt, *ny, *nx, *n, data, extra,
                     verbose != nullptr ? *verbose : 0);
}

int read_Simg_(int* kind, char* name, char* fmt, int* ny, int* nx, int* n,
               short* data, float* extra) {
  if (!ferup::cut_name(name)) return ferup::kEmptyName;
  switch (*fmt) {
    case 'R':
      return read_R(*kind, name, *ny, *nx, *n, data, extra);
    case 'C':
      return read_C(*kind, name, *ny, *nx, *n, data, extra);
    case 'T':
      return read_T(*kind, name, *ny, *nx, *n, data, extra);
    case 'P':
      return ferup::pif_read_simage(*kind, name, *ny, *nx, *n, data,
                                         extra);
    default:
      return unknown_format(99);
  }
}

int write_Simg_(int* wmode, char* name, char* fmt, int* ny, int* nx, int* n,
                short* data, float* extra, int* verbose) {
  return write_stack(wmode, name, fmt, *ny, *nx, *n, data, extra,
                     verbose != nullptr ? *verbose : 0);
}
