// MRC/CCP4 maps and images: a 1024-byte header of 4-byte words, an optional
// extended header, then the samples.
#include <cstdio>
#include <cstring>

#include "clock.h"
#include "mapio_internal.h"

namespace ferup {
namespace {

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

class HeaderWords {
 public:
  HeaderWords(unsigned char* raw, bool swap) : raw_(raw), swap_(swap) {}
  int32_t i32(int off) const {
    uint32_t u;
    std::memcpy(&u, raw_ + off, 4);
    if (swap_) u = __builtin_bswap32(u);
    int32_t v;
    std::memcpy(&v, &u, 4);
    return v;
  }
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
  if (mode == 101) {  // two 4-bit samples per byte, rows padded to a byte
    if (!checked_mul((nx + 1) / 2, ny, &n) || !checked_mul(n, nz, &n)) return -1;
    return n;
  }
  n = sample_count(nx, ny, nz);
  if (n < 0) return -1;
  int64_t size = 1;
  switch (mode) {
    case 1: case 6: case 12: size = 2; break;
    case 2: case 3: size = 4; break;
    case 4: size = 8; break;
    default: size = 1; break;
  }
  return checked_mul(n, size, &n) ? n : -1;
}

void label_date_time(char date[9], char time[9]) {
  char text[32];
  double cpu, sys, user;
  int faults;
  clk(text, &cpu, &sys, &user, &faults);
  // "Www Mmm dd hh:mm:ss yyyy\n": written as mm/dd/yy and hh:mm:ss.
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int month = 0;
  for (int m = 0; m < 12; ++m) {
    if (std::strncmp(text + 4, kMonths + 3 * m, 3) == 0) month = m + 1;
  }
  if (month == 0) {
    std::strcpy(date, "--/--/--");
  } else {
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
  std::memcpy(time, text + 11, 8);
  time[8] = '\0';
}

}  // namespace

int mrc_read_header(FILE* f, const char* name, ImgHead* h, int kind,
                    MrcLayout* layout) {
  unsigned char raw[kHeaderBytes];
  if (fseek(f, 0L, SEEK_SET) != 0 || !read_exact(f, raw, 1, kHeaderBytes)) {
    printf("Unable to read the head of MRC file %s !!!Aborting!!!\n", name);
    return 1;
  }
  const bool host_big = is_little_endian() == 0;
  bool file_big = host_big;
  if (raw[kStamp] == kStampBig) file_big = true;
  if (raw[kStamp] == kStampLittle) file_big = false;
  const bool swap = file_big != host_big;
  const HeaderWords w(raw, swap);

  const int32_t nx = w.i32(kNx), ny = w.i32(kNy), nz = w.i32(kNz);
  const int32_t mode = w.i32(kMode);
  const int32_t mapc = w.i32(kMapC), mapr = w.i32(kMapR), maps = w.i32(kMapS);
  const int32_t nsymbt = w.i32(kNsymbt);
  bool ok = true;
  if (nx < 1 || ny < 1 || nz < 1) {
    printf("MRC file %s has sizes %d X %d X %d; each must be at least 1\n",
           name, nx, ny, nz);
    ok = false;
  } else if (mapc != 1 || mapr != 2 || maps != 3) {
    printf("MRC file %s has axis order %d %d %d; only 1 2 3 (x, y, z) is "
           "read\n",
           name, mapc, mapr, maps);
    ok = false;
  } else if (nsymbt < 0) {
    printf("MRC file %s has a negative extended header length %d\n", name,
           nsymbt);
    ok = false;
  } else {
    const int64_t left = bytes_left(f);
    const int64_t data = data_bytes(mode, nx, ny, nz);
    int64_t need = 0;
    if (left >= 0 &&
        (data < 0 || !checked_add(data, nsymbt, &need) || left < need)) {
      printf("MRC file %s is too short for its %d X %d X %d samples\n", name,
             nx, ny, nz);
      ok = false;
    }
  }
  if (!ok) {
    printf("Unable to read the head of MRC file %s !!!Aborting!!!\n", name);
    return 1;
  }

  h->nx = nx;
  h->ny = ny;
  h->nz = nz;
  const bool shorts = mode == 1;
  if (nx == ny && ny == nz) {
    h->Mode = shorts ? 5 : 6;
  } else if (nx == ny) {
    h->Mode = shorts ? 3 : 4;
  } else {
    h->Mode = shorts ? 1 : 2;
  }
  h->OriginX = static_cast<float>(w.i32(kNxStart));
  h->OriginY = static_cast<float>(w.i32(kNyStart));
  if (h->Mode > 4) h->OriginZ = static_cast<float>(w.i32(kNzStart));
  const int32_t mx = w.i32(kMx);
  const float a = w.f32(kCellA);
  h->PixelSIZE = a / static_cast<float>(mx > 0 ? mx : nx);
  h->ImageMinimum = w.f32(kAmin);
  h->ImageMaximum = w.f32(kAmax);
  h->ImageAverage = w.f32(kAmean);
  h->ImageStandardDeviation = w.f32(kRms);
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
  layout->data_offset = kHeaderBytes + static_cast<int64_t>(nsymbt);
  layout->mode_word = mode;
  layout->swap = swap;
  if (fseek(f, static_cast<long>(layout->data_offset), SEEK_SET) != 0) {
    printf("Unable to read the head of MRC file %s !!!Aborting!!!\n", name);
    return 1;
  }
  return 0;
}

bool mrc_read_floats(FILE* f, int64_t count, float* data, bool swap) {
  if (!read_exact(f, data, sizeof(float), count)) return false;
  if (swap) swap_words(data, count);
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
  w.put_i32(kMode, h->Mode == 1 || h->Mode == 3 ? 1 : 2);
  if (h->Mode == 5 || h->Mode == 6) {
    w.put_i32(kNxStart, static_cast<int32_t>((-static_cast<int64_t>(h->nx)) / 2));
    w.put_i32(kNyStart, static_cast<int32_t>((-static_cast<int64_t>(h->ny)) / 2));
    w.put_i32(kNzStart, static_cast<int32_t>((-static_cast<int64_t>(h->nz)) / 2));
  }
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
  w.put_i32(kStamp, generate_machine_stamp());
  w.put_f32(kRms, h->ImageStandardDeviation);
  w.put_i32(kNlabl, 1);
  char date[9];
  char time[9];
  label_date_time(date, time);
  char label[kLabelBytes + 1];
  std::memset(label, 0, sizeof label);
  snprintf(label, sizeof label, "Generated by FERUP I/O at Date: %s Time: %s",
           date, time);
  std::memcpy(raw + kLabel1, label, kLabelBytes);
  if (kind == 2) {
    std::memset(label, 0, sizeof label);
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
