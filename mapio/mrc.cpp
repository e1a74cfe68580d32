// MRC/CCP4 maps and images: a 1024-byte header of 4-byte words, an optional
// extended header, then the samples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "clock.h"
#include "mapio_internal.h"

namespace ferup {
namespace {

// Size of the fixed header: every word offset below lies inside it, and the samples begin this
// many bytes plus the extended-header length into the file.
constexpr int kHeaderBytes = 1024;
constexpr int kLabelBytes = 80;

// Word offsets of the fields the library reads or writes.
enum : int {
  kNx = 0, kNy = 4, kNz = 8, kMode = 12,
  kNxStart = 16, kNyStart = 20, kNzStart = 24,
  kMx = 28, kMy = 32, kMz = 36,
  kCellA = 40, kCellB = 44, kCellC = 48,
  kAlpha = 52, kBeta = 56, kGamma = 60,
  kMapC = 64, kMapR = 68, kMapS = 72,
  kAmin = 76, kAmax = 80, kAmean = 84,
  kIspg = 88, kNsymbt = 92,
  kOriginX = 196, kOriginY = 200, kOriginZ = 204,
  kMapWord = 208, kStamp = 212, kRms = 216, kNlabl = 220,
  kLabel1 = 224, kLabel9 = 864, kLabel10 = 944,
};

// Big-endian and little-endian files name themselves by the first byte of
// the machine stamp.
constexpr unsigned char kStampBig = 0x11;
constexpr unsigned char kStampLittle = 0x44;

// View of a raw header buffer as 4-byte words at byte offsets. Reads swap bytes when `swap` is
// set, but writes store host order unswapped, so a written header is always in the host's byte
// order.
class HeaderWords {
 public:
  HeaderWords(unsigned char* raw, bool swap) : raw_(raw), swap_(swap) {}
  // Copies through a uint32_t so unaligned offsets are read without casting the buffer pointer;
  // the swap happens before the bits become an int32_t.
  int32_t i32(int off) const {
    uint32_t u;
    std::memcpy(&u, raw_ + off, 4);
    if (swap_) u = __builtin_bswap32(u);
    int32_t v;
    std::memcpy(&v, &u, 4);
    return v;
  }
  // Reuses i32 so a float word gets the same byte swap, then takes its bits as an IEEE float.
  float f32(int off) const {
    const int32_t v = i32(off);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  void put_i32(int off, int32_t v) { std::memcpy(raw_ + off, &v, 4); }
  void put_f32(int off, float v) { std::memcpy(raw_ + off, &v, 4); }

 private:
  unsigned char* raw_;
  bool swap_;
};

// Bytes one sample takes for an MRC mode word; modes the library does not
// know count as one byte, so the length test stays a lower bound.
int64_t data_bytes(int mode, int64_t nx, int64_t ny, int64_t nz) {
  int64_t n = 0;
  // Example: nx 5, ny 4, nz 2 gives (5+1)/2 = 3 bytes a row, 3 * 4 * 2 = 24 bytes; an overflowing
  // product returns -1.
  if (mode == 101) {  // two 4-bit samples per byte, rows padded to a byte
    if (!checked_mul((nx + 1) / 2, ny, &n) || !checked_mul(n, nz, &n)) return -1;
    return n;
  }
  // sample_count reports overflow or bad sizes as a negative count, which is passed on as -1.
  n = sample_count(nx, ny, nz);
  if (n < 0) return -1;
  int64_t size = 1;
  switch (mode) {
    // Example for mode 2: 3 X 4 X 2 samples at 4 bytes give 96 bytes.
    case 1: case 6: case 12: size = 2; break;
    case 2: case 3: size = 4; break;
    case 4: size = 8; break;
    default: size = 1; break;
  }
  return checked_mul(n, size, &n) ? n : -1;
}

// Fills date as mm/dd/yy and time as hh:mm:ss, each 8 characters plus a terminator, from the text
// clk returns.
void label_date_time(char date[9], char time[9]) {
  char text[32];
  double cpu, sys, user;
  int faults;
  clk(text, &cpu, &sys, &user, &faults);
  // "Www Mmm dd hh:mm:ss yyyy\n": written as mm/dd/yy and hh:mm:ss.
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    // Every month is tried, so an unrecognised month name leaves month at 0 and the date as
    // dashes.
    if (std::strncmp(text + 4, kMonths + 3 * m, 3) == 0) month = m + 1;
  }
  if (month == 0) {
    std::strcpy(date, "--/--/--");
  } else {
    // A day padded with a space gets a leading '0'; the year keeps only the last two of its four
    // digits, at text[22] and text[23].
    const char d[9] = {static_cast<char>('0' + month / 10),
                       static_cast<char>('0' + month % 10),
                       '/',
                       text[8] == ' ' ? '0' : text[8],
                       text[9],
                       '/',
                       text[22],
                       text[23],
                       '\0'};
    std::memcpy(date, d, sizeof d);
  }
  // Characters 11 to 18 of the clock text already read hh:mm:ss.
  std::memcpy(time, text + 11, 8);
  time[8] = '\0';
}

}  // namespace

namespace {

// Reads the header's sizes, axis order and extended-header length and checks
// that they describe samples the file holds; prints the cause and returns
// false otherwise.
bool mrc_layout(FILE* f, const char* name, const HeaderWords& w,
                MrcLayout* layout) {
  const int32_t n[3] = {w.i32(kNx), w.i32(kNy), w.i32(kNz)};
  const int32_t map[3] = {w.i32(kMapC), w.i32(kMapR), w.i32(kMapS)};
  const int32_t mode = w.i32(kMode);
  const int32_t nsymbt = w.i32(kNsymbt);
  if (n[0] < 1 || n[1] < 1 || n[2] < 1) {
    printf("MRC file %s has sizes %d X %d X %d; each must be at least 1\n",
           name, n[0], n[1], n[2]);
    return false;
  }
  bool seen[3] = {false, false, false};
  bool order = true;
  for (int i = 0; i < 3; ++i) {
    // A value outside 1..3 or a repeat fails the order: 3 1 2 passes, 1 1 3 fails because axis 1
    // is seen twice.
    if (map[i] < 1 || map[i] > 3 || seen[map[i] - 1]) {
      order = false;
    } else {
      seen[map[i] - 1] = true;
    }
  }
  if (!order) {
    printf("MRC file %s has axis order %d %d %d, which is not an order of "
           "the axes 1, 2, 3\n",
           name, map[0], map[1], map[2]);
    return false;
  }
  if (nsymbt < 0) {
    printf("MRC file %s has a negative extended header length %d\n", name,
           nsymbt);
    return false;
  }
  const int64_t left = bytes_left(f);
  const int64_t data = data_bytes(mode, n[0], n[1], n[2]);
  int64_t need = 0;
  // The file must hold the extended header plus all samples after the 1024 header bytes already
  // read. When bytes_left reports a negative count the length test is skipped rather than refused.
  if (left >= 0 &&
      (data < 0 || !checked_add(data, nsymbt, &need) || left < need)) {
    printf("MRC file %s is too short for its %d X %d X %d samples\n", name,
           n[0], n[1], n[2]);
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    layout->file_n[i] = n[i];
    // axis[i] is the x/y/z index (0-based) that file axis i (columns, rows, sections) runs along.
    layout->axis[i] = map[i] - 1;
  }
  layout->data_offset = kHeaderBytes + static_cast<int64_t>(nsymbt);
  layout->mode_word = mode;
  return true;
}

// The voxel size along x, y and z is the cell length over its number of
// intervals (the axis's size when the header leaves that at 0). Sizes that
// differ by more than 1e-4 of their size are refused with the cause printed;
// for a stack of 2-D images (not a cube) only x and y are compared, its
// third axis counting images.
bool mrc_voxel(const char* name, const HeaderWords& w, const int nxyz[3],
               bool volume, float* voxel) {
  const int32_t m[3] = {w.i32(kMx), w.i32(kMy), w.i32(kMz)};
  const float cell[3] = {w.f32(kCellA), w.f32(kCellB), w.f32(kCellC)};
  float v[3];
  for (int i = 0; i < 3; ++i) {
    // Example: cell length 100 with Mx 0 and nx 50 gives a voxel of 2.0.
    v[i] = cell[i] / static_cast<float>(m[i] > 0 ? m[i] : nxyz[i]);
  }
  *voxel = v[0];
  const int axes = volume ? 3 : 2;
  // The spread hi - lo is compared with the largest absolute size; only x and y take part when
  // `volume` is false.
  double lo = v[0], hi = v[0], size = std::fabs(static_cast<double>(v[0]));
  for (int i = 1; i < axes; ++i) {
    lo = std::min(lo, static_cast<double>(v[i]));
    hi = std::max(hi, static_cast<double>(v[i]));
    size = std::max(size, std::fabs(static_cast<double>(v[i])));
  }
  // Written so that a size that is not a number counts as different.
  if (hi - lo <= 1e-4 * size) return true;
  printf("MRC file %s has voxel sizes %g, %g and %g A along x, y and z; only "
         "equal sizes are read\n",
         name, static_cast<double>(v[0]), static_cast<double>(v[1]),
         static_cast<double>(v[2]));
  return false;
}

}  // namespace

int mrc_read_header(FILE* f, const char* name, ImgHead* h, int kind,
                    MrcLayout* layout) {
  unsigned char raw[kHeaderBytes];
  const auto refuse = [name]() {
    printf("Unable to read the head of MRC file %s !!!Aborting!!!\n", name);
    return 1;
  };
  if (special_file_cause(f, "MRC file", name, true) ||
      gzip_cause(f, "MRC file", name) ||
      !read_exact(f, raw, 1, kHeaderBytes)) {
    return refuse();
  }
  // A stamp byte that is neither known value leaves the file assumed to be in the host's order.
  const bool host_big = is_little_endian() == 0;
  bool file_big = host_big;
  if (raw[kStamp] == kStampBig) file_big = true;
  if (raw[kStamp] == kStampLittle) file_big = false;
  const bool swap = file_big != host_big;
  const HeaderWords w(raw, swap);
  // layout is filled before the swap flag is stored, and the header is refused if the sizes, axis
  // order or length are rejected.
  if (!mrc_layout(f, name, w, layout)) return refuse();
  layout->swap = swap;

  // Sizes and start indices follow the axis order to x, y and z.
  int nxyz[3];
  int32_t start[3];
  const int offsets[3] = {kNxStart, kNyStart, kNzStart};
  for (int i = 0; i < 3; ++i) {
    // Example: MAPC, MAPR, MAPS = 3 1 2 puts the file's column count in nz and its row count in
    // nx.
    nxyz[layout->axis[i]] = layout->file_n[i];
    start[layout->axis[i]] = w.i32(offsets[i]);
  }
  const int nx = nxyz[0], ny = nxyz[1], nz = nxyz[2];
  h->nx = nx;
  h->ny = ny;
  h->nz = nz;
  // Only mode word 1 picks the odd ImgHead modes; every other mode word, including ones
  // mrc_mode_cause refuses, picks the even ones.
  const bool shorts = layout->mode_word == 1;
  if (nx == ny && ny == nz) {
    // Equal x, y and z give modes 5 or 6, equal x and y only 3 or 4, anything else 1 or 2;
    // mrc_voxel compares z only for modes 5 and 6.
    h->Mode = shorts ? 5 : 6;
  } else if (nx == ny) {
    h->Mode = shorts ? 3 : 4;
  } else {
    h->Mode = shorts ? 1 : 2;
  }
  const float angles[3] = {w.f32(kAlpha), w.f32(kBeta), w.f32(kGamma)};
  if (!mrc_voxel(name, w, nxyz, h->Mode > 4, &h->PixelSIZE) ||
      cell_angle_cause(angles, "MRC file", name)) {
    return refuse();
  }
  h->OriginX = static_cast<float>(start[0]);
  h->OriginY = static_cast<float>(start[1]);
  // For non-cube headers OriginZ is left as the caller had it.
  if (h->Mode > 4) h->OriginZ = static_cast<float>(start[2]);
  h->ImageMinimum = w.f32(kAmin);
  h->ImageMaximum = w.f32(kAmax);
  h->ImageAverage = w.f32(kAmean);
  h->ImageStandardDeviation = w.f32(kRms);
  // Kind 2 parses Theta and Phi from labels 9 and 10, the labels WriteImgHead_M fills for kind 2;
  // a label that does not parse leaves the field unchanged.
  if (kind == 2) {
    char label[kLabelBytes + 1];
    float v;
    std::memcpy(label, raw + kLabel9, kLabelBytes);
    label[kLabelBytes] = '\0';
    if (sscanf(label, "%f\n", &v) == 1) h->Theta = v;
    std::memcpy(label, raw + kLabel10, kLabelBytes);
    label[kLabelBytes] = '\0';
    if (sscanf(label, "%f\n", &v) == 1) h->Phi = v;
  }
  // Leaves the stream past the extended header at the first sample, where ReadImgData_M expects
  // it.
  if (fseeko(f, static_cast<off_t>(layout->data_offset), SEEK_SET) != 0) {
    return refuse();
  }
  return 0;
}

bool mrc_read_xyz(FILE* f, const MrcLayout& l, int z0, int zn, float* out,
                  SectionProgress* progress) {
  int64_t nxyz[3];
  for (int i = 0; i < 3; ++i) nxyz[l.axis[i]] = l.file_n[i];
  // Strides of the output in x-fastest order, indexed by x, y, z.
  const int64_t stride[3] = {1, nxyz[0], nxyz[0] * nxyz[1]};
  const int64_t nc = l.file_n[0];
  const int64_t plane = nc * l.file_n[1];
  // The columns, rows and sections of the file that hold the wanted planes.
  int64_t lo[3] = {0, 0, 0};
  int64_t hi[3] = {nc, l.file_n[1], l.file_n[2]};
  for (int i = 0; i < 3; ++i) {
    // Only the file axis that runs along z is narrowed to [z0, z0 + zn); if that is the column or
    // row axis, every section is still read.
    if (l.axis[i] == 2) {
      lo[i] = z0;
      hi[i] = static_cast<int64_t>(z0) + zn;
    }
  }
  // Counts 4 bytes a sample, the size of the mode-2 floats mrc_mode_cause lets through.
  const off_t first = static_cast<off_t>(l.data_offset + lo[2] * plane * 4);
  if (fseeko(f, first, SEEK_SET) != 0) return false;

  if (l.in_xyz_order()) {
    // Sections are z planes stored as they are held in memory.
    for (int64_t s = lo[2]; s < hi[2]; ++s) {
      if (progress != nullptr) progress->before(static_cast<int>(s - lo[2]));
      if (!read_exact(f, out + (s - lo[2]) * plane, sizeof(float), plane)) {
        return false;
      }
    }
    // Swapping once after all planes are read covers the whole run of zn planes.
    if (l.swap) swap_words(out, plane * (hi[2] - lo[2]));
    return true;
  }

  std::vector<float> section;
  try {
    section.resize(static_cast<size_t>(plane));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const int64_t cs = stride[l.axis[0]];
  const int64_t rs = stride[l.axis[1]];
  const int64_t ss = stride[l.axis[2]];
  // Shifted back by z0 planes so absolute z indices land in the zn planes of out: z = z0 goes to
  // out's first plane.
  float* const base = out - static_cast<int64_t>(z0) * stride[2];
  for (int64_t s = lo[2]; s < hi[2]; ++s) {
    if (progress != nullptr) progress->before(static_cast<int>(s - lo[2]));
    if (!read_exact(f, section.data(), sizeof(float), plane)) return false;
    if (l.swap) swap_words(section.data(), plane);
    float* const o = base + s * ss;
    for (int64_t r = lo[1]; r < hi[1]; ++r) {
      const float* row = section.data() + r * nc;
      float* const orow = o + r * rs;
      // Each file sample goes to its x/y/z place, scattered by the stride of the axis it runs
      // along.
      for (int64_t c = lo[0]; c < hi[0]; ++c) orow[c * cs] = row[c];
    }
  }
  return true;
}

bool mrc_mode_cause(const char* name, int mode_word) {
  // False means readable: mode 2 only. Every other mode prints its cause and returns true.
  if (mode_word == 2) return false;
  const char* type = "unknown";
  switch (mode_word) {
    case 0: type = "8-bit integers"; break;
    case 1: type = "16-bit integers"; break;
    case 6: type = "unsigned 16-bit integers"; break;
    case 12: type = "16-bit floats"; break;
    default: break;
  }
  printf("MRC file %s holds samples of mode %d (%s); only mode 2 (32-bit "
         "floats) is read\n",
         name, mode_word, type);
  return true;
}

}  // namespace ferup

int ReadImgHead_M(FILE* f, char* name, ImgHead* h, int kind) {
  ferup::MrcLayout layout;
  return ferup::mrc_read_header(f, name, h, kind, &layout);
}

int WriteImgHead_M(FILE* f, char* name, ImgHead* h, int kind) {
  using namespace ferup;
  unsigned char raw[kHeaderBytes];
  std::memset(raw, 0, sizeof raw);
  HeaderWords w(raw, false);
  w.put_i32(kNx, h->nx);
  w.put_i32(kNy, h->ny);
  w.put_i32(kNz, h->nz);
  // ImgHead modes 1 and 3 write mode word 1; every other mode, 5 included, writes 2.
  w.put_i32(kMode, h->Mode == 1 || h->Mode == 3 ? 1 : 2);
  if (h->Mode == 5 || h->Mode == 6) {
    // Cubes get starts of minus half their size, negated in 64 bits; division truncates, so 64 and
    // 65 both give -32.
    w.put_i32(kNxStart, static_cast<int32_t>((-static_cast<int64_t>(h->nx)) / 2));
    w.put_i32(kNyStart, static_cast<int32_t>((-static_cast<int64_t>(h->ny)) / 2));
    w.put_i32(kNzStart, static_cast<int32_t>((-static_cast<int64_t>(h->nz)) / 2));
  }
  // Setting the intervals equal to the sizes makes the cell over intervals give back PixelSIZE
  // when mrc_voxel reads the header.
  w.put_i32(kMx, h->nx);
  w.put_i32(kMy, h->ny);
  w.put_i32(kMz, h->nz);
  w.put_f32(kCellA, static_cast<float>(h->nx) * h->PixelSIZE);
  w.put_f32(kCellB, static_cast<float>(h->ny) * h->PixelSIZE);
  w.put_f32(kCellC, static_cast<float>(h->nz) * h->PixelSIZE);
  w.put_f32(kAlpha, 90.0f);
  w.put_f32(kBeta, 90.0f);
  w.put_f32(kGamma, 90.0f);
  w.put_i32(kMapC, 1);
  w.put_i32(kMapR, 2);
  w.put_i32(kMapS, 3);
  w.put_f32(kAmin, h->ImageMinimum);
  w.put_f32(kAmax, h->ImageMaximum);
  w.put_f32(kAmean, h->ImageAverage);
  w.put_i32(kIspg, 0);
  w.put_i32(kNsymbt, 0);
  w.put_f32(kOriginX, 0.0f);
  w.put_f32(kOriginY, 0.0f);
  w.put_f32(kOriginZ, 0.0f);
  std::memcpy(raw + kMapWord, "MAP ", 4);
  // The stamp goes in unswapped like every put_i32 word, so it names the host order the whole
  // header is written in.
  w.put_i32(kStamp, generate_machine_stamp());
  w.put_f32(kRms, h->ImageStandardDeviation);
  w.put_i32(kNlabl, 1);
  char date[9];
  char time[9];
  label_date_time(date, time);
  char label[kLabelBytes + 1];
  std::memset(label, 0, sizeof label);
  // snprintf cuts the text to fit 80 characters; the zeroed buffer pads the rest of the 80 bytes
  // copied.
  snprintf(label, sizeof label, "Generated by FERUP I/O at Date: %s Time: %s",
           date, time);
  std::memcpy(raw + kLabel1, label, kLabelBytes);
  if (kind == 2) {
    std::memset(label, 0, sizeof label);
    // A limit of 80 keeps at most 79 characters, so each label ends with a zero byte that sscanf
    // stops at on reading.
    snprintf(label, kLabelBytes, "%f\n", static_cast<double>(h->Theta));
    std::memcpy(raw + kLabel9, label, kLabelBytes);
    std::memset(label, 0, sizeof label);
    snprintf(label, kLabelBytes, "%f\n", static_cast<double>(h->Phi));
    std::memcpy(raw + kLabel10, label, kLabelBytes);
  }
  if (!write_exact(f, raw, 1, kHeaderBytes)) {
    printf("Unable to write the head of MRC file %s !!!Aborting!!!\n", name);
    return 1;
  }
  return 0;
}

int ReadImgData_M(FILE* f, char* name, int a, int b, float* data) {
  // A non-positive size in either direction asks for zero samples; the product is taken in 64 bits
  // so large a X b does not wrap.
  const int64_t n = a > 0 && b > 0 ? static_cast<int64_t>(a) * b : 0;
  if (!ferup::read_exact(f, data, sizeof(float), n)) {
    printf("Unable to read data from MRC file %s!!!\nAborting!!!\n", name);
    return 1;
  }
  return 0;
}

int WriteImgData_M(FILE* f, char* name, int a, int b, float* data) {
  const int64_t n = a > 0 && b > 0 ? static_cast<int64_t>(a) * b : 0;
  if (!ferup::write_exact(f, data, sizeof(float), n)) {
    printf("Unable to write data to MRC file %s!!!\nAborting!!!\n", name);
    return 1;
  }
  return 0;
}
