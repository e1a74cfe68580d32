// The PIF paths of the header, map and image-stack entry points. Each call
// opens its own unit of the PIF library, reads or writes through it and
// closes it on every path. The PIF library places samples at 32-bit
// offsets and cannot read back a file shorter than its headers promise, so
// both are checked here before any sample moves.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "libPIF.h"
#include "mapio_internal.h"

namespace ferup {
namespace {

// Units of the PIF library used by this library.
constexpr int kMapUnit = 1;
constexpr int kReadUnit = 7;
constexpr int kWriteUnit = 8;

constexpr int kOpenFailed = 40;
constexpr int64_t kGlobalHeadBytes = 512;
constexpr int kNotStorable = 46;

// PIF modes.
constexpr int kShortImages = 1;   // int16 images
constexpr int kIntImage = 2;      // int32 samples from byte 1024
constexpr int kByteImages = 6;    // one unsigned byte a sample
constexpr int kShortMap = 20;     // int16 density map
constexpr int kIntBoxes = 46;     // int32 images, one box each

// pif_open opens the first run of non-blank characters among the first 200
// of a name; a name it would cut is refused rather than another file opened.
bool openable(const char* name) {
  const size_t len = std::strlen(name);
  return len > 0 && len <= 200 && std::strchr(name, ' ') == nullptr;
}

// One unit of the PIF library, opened on construction, closed on every path.
class Unit {
 public:
  Unit(int unit, const char* name, const char* mode) {
    pif_init_head(&h);
    h.unit = unit;
    if (!openable(name)) return;
    std::vector<char> n(name, name + std::strlen(name) + 1);
    char m[3] = {mode[0], mode[0] != '\0' ? mode[1] : '\0', '\0'};
    stream_ = pif_open(n.data(), &h.unit, m);
    open_ = stream_ != nullptr;
  }
  ~Unit() { close(); }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  bool is_open() const { return open_; }
  // Closes the unit; false when the close reports a failure (data that
  // could not be written out).
  bool close() {
    if (!open_) return true;
    open_ = false;
    return pif_close(&h) == 0;
  }
  // Bytes in the file, or -1 when unknown.
  int64_t file_bytes() const {
    struct stat st;
    if (stream_ == nullptr || fstat(fileno(stream_), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
      return -1;
    }
    return static_cast<int64_t>(st.st_size);
  }

  pif_head h;

 private:
  FILE* stream_ = nullptr;
  bool open_ = false;
};

int cannot_open(const char* name, const char* what) {
  printf("Unable to open PIF file %s for %s!!!Aborting!!!\n", name, what);
  return kOpenFailed;
}

// First byte after image k (from 1) of a file of mode whose images hold n
// samples each, as the PIF library places them, in wide arithmetic; 0 for a
// mode it does not place here.
__int128 image_end_of(int mode, __int128 n, int64_t k) {
  switch (mode) {
    case kShortMap:
      return 1024 + 2 * n;
    case kIntImage:  // one image; more of them follow it as a stack would
      return 512 + (512 + 4 * n) * k;
    case kIntBoxes:
      return 512 + 512 * static_cast<__int128>(k) + 4 * n * k;
    case kByteImages:
      return 512 * static_cast<__int128>(k) + (k - 1) * n + 512 + n;
    case kShortImages:
      return 1024 + (k - 1) * (512 + 2 * n) + 2 * n;
    default:
      return 0;
  }
}

__int128 image_end(int mode, int64_t nx, int64_t ny, int64_t nz, int64_t k) {
  return image_end_of(mode, static_cast<__int128>(nx) * ny * nz, k);
}

constexpr __int128 kLargestOffset = 2147483647;

// The file must hold image k whole (and stay within the library's 32-bit
// offsets), its samples counted as the PIF library counts them: at their
// binned sizes when the data header says the file holds them binned.
bool holds(const Unit& u, int mode, int64_t nx, int64_t ny, int64_t nz,
           int64_t k, const char* name) {
  const bool sizes = nx <= INT32_MAX && ny <= INT32_MAX && nz <= INT32_MAX;
  const long long stored =
      sizes ? pif_stored_samples(static_cast<int>(nx), static_cast<int>(ny),
                                 static_cast<int>(nz), mode, u.h.BIN_STORED)
            : -1;
  const __int128 end =
      stored < 0 ? kLargestOffset + 1 : image_end_of(mode, stored, k);
  const int64_t have = u.file_bytes();
  if (end > kLargestOffset || (have >= 0 && end > have)) {
    printf("PIF file %s is too short for its %lld X %lld samples of image "
           "%lld\n",
           name, static_cast<long long>(ny), static_cast<long long>(nx),
           static_cast<long long>(k));
    return false;
  }
  return true;
}

// Whoever sizes a buffer by what a header or dimension reader reports must
// find those samples in the file: the map's of a mode-20 file, every image
// counted of the others. Prints the header refusal when they are not there.
bool holds_all(const Unit& u, const char* name) {
  const pif_head& h = u.h;
  const int count = h.mode == kShortMap ? 1 : h.image_count;
  if (count >= 1 && holds(u, h.mode, h.nx, h.ny, h.nz, count, name)) return true;
  printf("Unable to read the head of %s !!!Aborting!!!\n", name);
  return false;
}

// The PIF library reads a file that holds its samples binned (BIN_STORED 2)
// only at the binned sizes, which no caller of this library asks for; it
// would end the process on the sizes the headers give. Such a file is named
// as binned and refused.
bool binned_cause(const pif_head& h, const char* name) {
  if (h.BIN_STORED != 2) return false;
  printf("PIF file %s holds its samples binned by 2 (BIN_STORED 2); binned "
         "files are not read\n",
         name);
  return true;
}

// What the PIF library would end the process on is found out before it
// opens the file: a name that is not a regular file it can open, and a
// file too short for the global header. kOpenFailed after the cause or the
// open message; kShortHead after the cause, for the caller's header
// message.
constexpr int kShortHead = -1;
int check_input(const char* name) {
  const InputKind kind = input_refused("PIF file", name);
  if (kind != InputKind::kRegular && kind != InputKind::kMissing) {
    return kOpenFailed;
  }
  if (kind == InputKind::kMissing || !openable(name) ||
      !FilePtr(fopen(name, "rb"))) {
    return cannot_open(name, "reading");
  }
  const int64_t bytes = input_bytes(name);
  if (bytes >= 0 && bytes < kGlobalHeadBytes) {
    printf("PIF file %s is too short for a PIF global header: %lld bytes\n",
           name, static_cast<long long>(bytes));
    return kShortHead;
  }
  return 0;
}

bool sizes_valid(const pif_head& h) {
  return h.nx >= 1 && h.ny >= 1 && h.nz >= 1;
}

void even_warning(int nx) {
  if (nx % 2 == 0) {
    printf("Warning: PIF format only works with odd number. Unpredictable "
           "artifacts may exist due to out-of-date PIF library!!!\n");
  }
}

// The global header, then the data header of image n after checking that
// the file has such an image and that both headers name one mode.
int data_header(Unit* u, const char* name, int n, int code) {
  const int mode = u->h.mode;
  if (n < 1 || n > u->h.image_count) {
    printf("PIF file %s holds %d images, not image %d\n", name,
           u->h.image_count, n);
  } else {
    u->h.current_image = n;
    if (pif_read_dh(&u->h) == 0 && u->h.mode == mode) return 0;
  }
  printf("Unable to read PIF data head of %s !!!Aborting!!!\n", name);
  return code;
}

// A global header that cannot be read, or whose file is too short for it;
// `of` is "map " for a map.
int bad_global_head(const char* name, const char* of) {
  printf("Unable to read PIF global head of %s%s !!!Aborting!!!\n", of, name);
  return 41;
}

int wrong_mode(const char* name, const char* of, int mode) {
  printf("Wrong PIF %smode %d of %s\n", of, mode, name);
  return 42;
}

// The data header of image n of a stack, and a file that holds the image.
int seek_image(Unit* u, const char* name, int mode, int nx, int ny, int n) {
  if (data_header(u, name, n, 44) != 0) return 44;
  if (!holds(*u, mode, nx, ny, 1, n, name)) return bad_global_head(name, "");
  if (binned_cause(u->h, name)) {
    printf("Unable to read PIF data head of %s !!!Aborting!!!\n", name);
    return 44;
  }
  return 0;
}

// The file's samples of one image read as 16-bit integers (modes 6 and 1).
void read_shorts(Unit* u, int mode, int nx, int ny, int n, short* out) {
  if (mode == kByteImages) {
    pif_read_imgi1(&u->h, out, &nx, &ny, &n);
  } else {
    int pos = static_cast<int>(1024 + static_cast<int64_t>(n - 1) *
                                          (512 + 2 * static_cast<int64_t>(nx) * ny));
    int one = 1;
    pif_read_short_image(&u->h, out, &pos, &nx, &ny, &one);
  }
}

bool pif_values_fit(const PifImageScale& s, int wmode, const float* extra,
                    int n) {
  const int per = wmode == 2 ? 2 : 1;
  for (int64_t i = 0; i < static_cast<int64_t>(n) * per; ++i) {
    if (!(std::fabs(extra[i]) <= s.limit)) return false;
  }
  return true;
}

int not_storable(const char* name) {
  printf("Values of %s cannot be stored in the integers of a PIF file!!!"
         "Aborting!!!\n",
         name);
  return kNotStorable;
}

template <typename T>
void stack_stats(const T* data, int nx, int ny, int n, pif_head* h);
template <>
void stack_stats(const float* data, int nx, int ny, int n, pif_head* h) {
  img_statistics_(const_cast<float*>(data), nx, ny, n, &h->mean, &h->stddev,
                  &h->maximum, &h->minimum);
}
template <>
void stack_stats(const short* data, int nx, int ny, int n, pif_head* h) {
  Simg_statistics_(reinterpret_cast<unsigned short*>(const_cast<short*>(data)),
                   nx, ny, n, &h->mean, &h->stddev, &h->maximum, &h->minimum);
}

template <typename T>
int write_stack(const PifStack& s, const T* data, const float* extra) {
  constexpr bool kShorts = sizeof(T) == 2;
  // 16-bit images are stored as PIF's int16 images whatever their shape; a
  // 2-D float image of its own as mode 2, more of them as int32 boxes, the
  // layout in which the PIF library places one image after another.
  const int pmode =
      kShorts ? kShortImages : (s.mode == 2 && s.n == 1 ? kIntImage : kIntBoxes);
  pif_head stats;
  std::memset(&stats, 0, sizeof stats);
  stack_stats(data, s.nx, s.ny, s.n, &stats);
  const PifImageScale scale =
      pif_image_scale(stats.minimum, stats.maximum, stats.mean, stats.stddev);
  if (!scale.ok || !pif_values_fit(scale, s.wmode, extra, s.n) ||
      image_end(pmode, s.nx, s.ny, 1, s.n) > kLargestOffset) {
    return not_storable(s.name);
  }
  OutputFile out(s.name);
  const char* temp = out.create_temp(OutputFile::kSeeks);
  if (temp == nullptr || !openable(temp)) return cannot_open(s.name, "writing");
  Unit u(kWriteUnit, temp, "w");
  if (!u.is_open()) return cannot_open(s.name, "writing");
  const bool progress = s.verbose > 0;
  int next = 0;
  if (progress && s.n <= 10) print_progress(0, 1, &next, 2);
  if (!kShorts) even_warning(s.nx);
  pif_head& h = u.h;
  h.nx = s.nx;
  h.ny = s.ny;
  h.nz = 1;
  h.image_count = s.n;
  h.mode = pmode;
  h.pixel_size = 1.0f;
  h.minimum = stats.minimum;
  h.maximum = stats.maximum;
  h.mean = stats.mean;
  h.stddev = stats.stddev;
  h.inv_scale = scale.inv_scale;
  h.scale = scale.scale;
  h.i2map_scale = scale.i2map_scale;
  h.rounded_minimum = scale.rounded_minimum;
  h.rounded_maximum = scale.rounded_maximum;
  pif_write_gh(&h);
  int nx = s.nx;
  int ny = s.ny;
  int one = 1;
  for (int k = 0; k < s.n; ++k) {
    if (progress && s.n > 10) print_progress(k, s.n, &next, 0);
    if (s.wmode == 2) {
      h.cell_angles[0] = extra[2 * k];
      h.cell_angles[1] = extra[2 * k + 1];
    } else {
      h.background = extra[k];
    }
    h.current_image = k + 1;
    pif_write_dh(&h);
    T* img = const_cast<T*>(data) + s.per * k;
    if constexpr (kShorts) {
      int pos = h.data_position + 512;
      pif_write_short_image(&h.unit, img, &pos, &nx, &ny, &one);
    } else if (pmode == kIntBoxes) {
      pif_write_boxi4(&h, img);
    } else {
      pif_write_wmapi4(&h, img, &nx, &ny, &one);
    }
  }
  if (!u.close() || !out.commit()) {
    printf("Unable to write PIF file %s!!!Aborting!!!\n", s.name);
    return kOpenFailed;
  }
  if (progress && s.n <= 10) print_progress(0, 1, &next, 3);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Headers and dimensions.

int pif_header(char* name, int n, ImgHead* out) {
  if (const int rc = check_input(name)) {
    if (rc != kShortHead) return rc;
    printf("Unable to read the head of %s !!!Aborting!!!\n", name);
    return 41;
  }
  Unit u(kReadUnit, name, "r");
  if (!u.is_open()) return cannot_open(name, "reading");
  pif_head& h = u.h;
  h.current_image = 1;
  if (pif_read_gh(&h) == 0 || !sizes_valid(h) || pif_read_dh(&h) != 0) {
    printf("Unable to read the head of %s !!!Aborting!!!\n", name);
    return 41;
  }
  const int mode = h.mode;
  if (n > 1) {
    h.current_image = n;
    if (n > h.image_count || pif_read_dh(&h) != 0 || h.mode != mode) {
      printf("Unable to read the %d head of %s !!!Aborting!!!\n", n, name);
      return 42;
    }
  }
  out->ImageMinimum = h.minimum;
  out->ImageMaximum = h.maximum;
  out->ImageAverage = h.mean;
  out->ImageStandardDeviation = h.stddev;
  out->nx = h.nx;
  out->ny = h.ny;
  out->PixelSIZE = h.pixel_size;
  even_warning(h.nx);
  switch (h.mode) {
    case kIntBoxes:
    case kByteImages:
    case kShortImages:
    case kIntImage:
      out->Mode = h.mode == kIntBoxes     ? 4
                  : h.mode == kByteImages ? 3
                                          : h.mode;
      out->nz = h.image_count;
      out->OriginX = static_cast<float>(h.dh_ints_384[4]);
      out->OriginY = static_cast<float>(h.dh_ints_384[5]);
      break;
    case kShortMap:
      out->Mode = 6;
      out->nz = h.nz;
      out->OriginX = static_cast<float>(h.dh_ints_384[4]);
      out->OriginY = static_cast<float>(h.dh_ints_384[5]);
      out->OriginZ = static_cast<float>(h.dh_ints_384[6]);
      break;
    default:
      printf("PIF %s mode %d is not supported !!!Aborting!!!\n", name, h.mode);
      return 43;
  }
  if (!holds_all(u, name)) return 41;
  if (binned_cause(h, name)) {
    printf("Unable to read the head of %s !!!Aborting!!!\n", name);
    return 41;
  }
  return 0;
}

int pif_dimension(char* name, int* ny, int* nx, int* n) {
  if (const int rc = check_input(name)) {
    if (rc != kShortHead) return rc;
    printf("Unable to read the head of %s !!!Aborting!!!\n", name);
    return 41;
  }
  Unit u(kReadUnit, name, "r");
  if (!u.is_open()) return cannot_open(name, "reading");
  pif_head& h = u.h;
  if (pif_read_gh(&h) == 0 || !sizes_valid(h) || *n < 1 ||
      *n > h.image_count) {
    printf("Unable to read the head of %s !!!Aborting!!!\n", name);
    return 41;
  }
  const int mode = h.mode;
  h.current_image = *n;
  if (pif_read_dh(&h) != 0 || h.mode != mode) {
    printf("Unable to read the head of %s !!!Aborting!!!\n", name);
    return 41;
  }
  if (mode != kIntBoxes && mode != kByteImages && mode != kShortMap &&
      mode != kShortImages && mode != kIntImage) {
    printf("PIF %s mode %d is not supported !!!Aborting!!!\n", name, mode);
    return 42;
  }
  if (!holds_all(u, name)) return 41;
  if (binned_cause(h, name)) {
    printf("Unable to read the head of %s !!!Aborting!!!\n", name);
    return 41;
  }
  even_warning(h.nx);
  *ny = h.ny;
  *nx = h.nx;
  *n = mode == kShortMap ? h.nz : h.image_count;
  return 0;
}

// ---------------------------------------------------------------------------
// Maps.

int pif_read_map(char* name, int ny, int nx, int nz, float* data, int verbose) {
  int next = 0;
  if (verbose > 0) print_progress(0, 1, &next, 2);
  if (const int rc = check_input(name)) {
    return rc == kShortHead ? bad_global_head(name, "map ") : rc;
  }
  Unit u(kMapUnit, name, "r");
  if (!u.is_open()) return cannot_open(name, "reading");
  pif_head& h = u.h;
  if (pif_read_gh(&h) == 0) return bad_global_head(name, "map ");
  if (h.mode != kShortMap && h.mode != kIntImage) {
    return wrong_mode(name, "map ", h.mode);
  }
  if (check_3D_dimension(name, ny, nx, nz, h.ny, h.nx, h.nz) != 0) return 43;
  if (data_header(&u, name, 1, 44) != 0) return 44;
  if (!sizes_valid(h) || !holds(u, h.mode, nx, ny, nz, 1, name)) {
    return bad_global_head(name, "map ");
  }
  if (binned_cause(h, name)) {
    printf("Unable to read PIF data head of %s !!!Aborting!!!\n", name);
    return 44;
  }
  if (h.mode == kIntImage) {
    pif_read_wmapi4(&h, data, &h.nx, &h.ny, &h.nz);
  } else {
    pif_read_wmapi2(&h, data, &nx, &ny, &nz);
  }
  u.close();
  if (verbose > 0) print_progress(0, 1, &next, 3);
  return 0;
}

int pif_write_map(char* name, const ImgHead& m, float pixel, float* data,
                  int verbose) {
  int next = 0;
  if (verbose > 0) print_progress(0, 1, &next, 2);
  int nx = m.nx;
  int ny = m.ny;
  int nz = m.nz;
  const PifMapScale s =
      pif_map_scale(nx, ny, nz, pixel, m.ImageMinimum, m.ImageMaximum,
                    m.ImageAverage, m.ImageStandardDeviation);
  if (!s.ok || image_end(kShortMap, nx, ny, nz, 1) > kLargestOffset) {
    return not_storable(name);
  }
  OutputFile out(name);
  const char* temp = out.create_temp(OutputFile::kSeeks);
  if (temp == nullptr || !openable(temp)) return cannot_open(name, "writing");
  Unit u(kMapUnit, temp, "w");
  if (!u.is_open()) return cannot_open(name, "writing");
  pif_head& h = u.h;
  h.image_count = 1;
  h.current_image = 1;
  h.mode = kShortMap;
  h.nx = nx;
  h.ny = ny;
  h.nz = nz;
  h.minimum = m.ImageMinimum;
  h.maximum = m.ImageMaximum;
  h.mean = m.ImageAverage;
  h.stddev = m.ImageStandardDeviation;
  h.rounded_minimum = s.rounded_minimum;
  h.rounded_maximum = s.rounded_maximum;
  for (int i = 0; i < 3; ++i) {
    h.cell[i] = s.cell[i];
    h.rcell[i] = s.rcell[i];
    h.cell_angles[i] = 90.0f;
    h.rcell_angles[i] = 90.0f;
  }
  h.pixel_size = pixel;
  h.dh_ints_384[4] = static_cast<int>(m.OriginX);
  h.dh_ints_384[5] = static_cast<int>(m.OriginY);
  h.dh_ints_384[6] = static_cast<int>(m.OriginZ);
  h.inv_scale = s.inv_scale;
  h.i2map_scale = s.i2map_scale;
  pif_write_gh(&h);
  pif_write_dh(&h);
  pif_write_wmapi2(&h, data, &h.nx, &h.ny, &h.nz);
  if (!u.close() || !out.commit()) {
    printf("Unable to write PIF file %s!!!Aborting!!!\n", name);
    return kOpenFailed;
  }
  if (verbose > 0) print_progress(0, 1, &next, 3);
  return 0;
}

int pif_write_section(char* name, int ny, int nx, int nz, int sec,
                      float* data) {
  // The PIF library ends the process on a file it cannot open and reads the
  // headers before it writes (a FIFO would fail it): only a regular file
  // that can be updated reaches it.
  const InputKind kind = input_refused("PIF file", name);
  if (kind != InputKind::kRegular || !openable(name) ||
      !FilePtr(fopen(name, "r+b"))) {
    return cannot_open(name, "updating");
  }
  Unit u(kMapUnit, name, "r+");
  if (!u.is_open()) return cannot_open(name, "updating");
  pif_head& h = u.h;
  if (pif_read_gh(&h) == 0) return bad_global_head(name, "map ");
  if (h.mode != kShortMap) return wrong_mode(name, "map ", h.mode);
  if (check_3D_dimension(name, ny, nx, nz, h.ny, h.nx, h.nz) != 0) return 43;
  if (data_header(&u, name, 1, 44) != 0) return 44;
  // The section is stored with the map's own factor; values beyond the
  // 16-bit range of that factor would wrap around.
  const int64_t per = static_cast<int64_t>(nx) * ny;
  for (int64_t i = 0; i < per; ++i) {
    const double t = static_cast<double>(data[i] * h.inv_scale);
    if (!(t > -32768.5 && t < 32767.5)) {
      printf("Section %d does not fit the 16-bit samples of PIF map %s!!!"
             "Aborting!!!\n",
             sec, name);
      return kNotStorable;
    }
  }
  pif_write_seci2(&h, data, &nx, &ny, &sec);
  if (!u.close()) {
    printf("Unable to write PIF file %s!!!Aborting!!!\n", name);
    return kOpenFailed;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Image stacks.

int pif_read_image(int kind, char* name, int ny, int nx, int n, float* data,
                   float* extra) {
  if (const int rc = check_input(name)) {
    return rc == kShortHead ? bad_global_head(name, "") : rc;
  }
  Unit u(kReadUnit, name, "r");
  if (!u.is_open()) return cannot_open(name, "reading");
  pif_head& h = u.h;
  if (pif_read_gh(&h) == 0) return bad_global_head(name, "");
  const int mode = h.mode;
  const bool accepted =
      kind == 3 ? (mode == kShortImages || mode == kIntImage || mode == kIntBoxes)
                : (mode == kIntBoxes || mode == kByteImages);
  if (!accepted) return wrong_mode(name, "", mode);
  if (check_2D_dimension(name, ny, nx, h.ny, h.nx) != 0) return 43;
  if (mode == kIntImage && n != 1) {
    printf("PIF file %s of mode %d holds one image, not image %d\n", name,
           mode, n);
    printf("Unable to read PIF data head of %s !!!Aborting!!!\n", name);
    return 44;
  }
  if (const int rc = seek_image(&u, name, mode, nx, ny, n)) return rc;
  if (kind == 2) {
    extra[0] = h.cell_angles[0];
    extra[1] = h.cell_angles[1];
  } else if (kind == 1 || kind == 3) {
    extra[0] = h.background;
  }
  if (mode == kIntBoxes) {
    pif_read_boxi4(&h, data);
  } else if (mode == kIntImage) {
    int one = 1;
    pif_read_wmapi4(&h, data, &h.nx, &h.ny, &one);
  } else {
    std::vector<short> buf;
    try {
      buf.resize(static_cast<size_t>(nx) * static_cast<size_t>(ny));
    } catch (const std::bad_alloc&) {
      printf("Unalbe to allocate short buffer to read PIF %s!!!\n", name);
      printf("Aborting!!!\n");
      return 45;
    }
    read_shorts(&u, mode, nx, ny, n, buf.data());
    img_short2float(buf.data(), data, nx, ny);
  }
  return 0;
}

int pif_read_simage(int kind, char* name, int ny, int nx, int n, short* data,
                    float* extra) {
  if (const int rc = check_input(name)) {
    return rc == kShortHead ? bad_global_head(name, "") : rc;
  }
  Unit u(kReadUnit, name, "r");
  if (!u.is_open()) return cannot_open(name, "reading");
  pif_head& h = u.h;
  if (pif_read_gh(&h) == 0) return bad_global_head(name, "");
  const int mode = h.mode;
  // 16-bit images of every shape are stored as mode 1; square images of one
  // byte a sample (mode 6) are read as well.
  const bool accepted =
      mode == kShortImages || (kind != 3 && mode == kByteImages);
  if (!accepted) return wrong_mode(name, "", mode);
  if (check_2D_dimension(name, ny, nx, h.ny, h.nx) != 0) return 43;
  if (const int rc = seek_image(&u, name, mode, nx, ny, n)) return rc;
  extra[0] = h.background;
  read_shorts(&u, mode, nx, ny, n, data);
  return 0;
}

int pif_write_stack(const PifStack& s, const float* data, const float* extra) {
  return write_stack(s, data, extra);
}

int pif_write_stack(const PifStack& s, const short* data, const float* extra) {
  return write_stack(s, data, extra);
}

}  // namespace ferup
