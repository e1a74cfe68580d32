// TIFF maps and images: one directory of single-channel, Deflate-compressed
// scanlines per image or section, with the header values in private tags.
#include <sys/stat.h>
#include <tiffio.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "mapio_internal.h"

// ---------------------------------------------------------------------------
// The private tags. libtiff learns them through a tag extender, which runs
// whenever a directory is set up, so that custom fields of count 1 are read
// and set by value.

namespace {

constexpr ttag_t kTagMode = 65000;
constexpr ttag_t kTagPixelSize = 65001;
constexpr ttag_t kTagTheta = 65002;
constexpr ttag_t kTagPhi = 65003;
constexpr ttag_t kTagBackground = 65012;
constexpr ttag_t kTagMinimum = 65013;
constexpr ttag_t kTagMaximum = 65014;
constexpr ttag_t kTagAverage = 65015;
constexpr ttag_t kTagDeviation = 65016;

char* field_name(const char* s) { return const_cast<char*>(s); }

const TIFFFieldInfo EMTagFieldInfo[] = {
    {65000, 1, 1, TIFF_SLONG, FIELD_CUSTOM, 1, 0, field_name("Mode")},
    {65001, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("PixelSIZE")},
    {65002, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("Theta")},
    {65003, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("Phi")},
    {65004, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("Omega")},
    {65005, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("OriginX")},
    {65006, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("OriginY")},
    {65007, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("Magnification")},
    {65008, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("Voltage")},
    {65009, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("Defocus")},
    {65010, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("DefocusMajor")},
    {65011, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("DefocusMinor")},
    {65012, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("ImageBackground")},
    {65013, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("ImageMinimum")},
    {65014, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("ImageMaximum")},
    {65015, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1, 0, field_name("ImageAverage")},
    {65016, 1, 1, TIFF_FLOAT, FIELD_CUSTOM, 1,
     0, field_name("ImageStandardDeviation")},
};
constexpr uint32_t kEMTagCount =
    sizeof EMTagFieldInfo / sizeof EMTagFieldInfo[0];

// The extender installed before ours, called after our merge.
TIFFExtendProc _ParentExtender = nullptr;
int first_time = 1;

void _EMTagDefaultDirectory(TIFF* tif) {
  TIFFMergeFieldInfo(tif, EMTagFieldInfo, kEMTagCount);
  if (_ParentExtender != nullptr) _ParentExtender(tif);
}

// Directory numbers of the format are 16-bit.
int shown_dir(int dir) { return static_cast<uint16_t>(dir) + 1; }

// The one place that says a header cannot be read: the message, then on a
// line of its own why, as "TIFF file <name> <why>".
void head_refused(int shown, const char* name, const std::string& why) {
  printf("Error to read the No. %d head of TIFF file %s !!!\n", shown, name);
  printf("TIFF file %s %s\n", name, why.c_str());
}

// libtiff's complaints about the files the library opens. While a header is
// read the first one is kept, to be printed as the reason the header cannot
// be read, rather than going to standard error apart from the message it
// explains; at other times libtiff reports as it always does.
struct Complaints {
  bool keeping = false;
  std::string first;
};
thread_local Complaints complaints;

int keep_complaint(TIFF*, void*, const char* module, const char* fmt,
                   va_list ap) {
  if (!complaints.keeping) return 0;
  if (complaints.first.empty()) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, ap);
    complaints.first = module != nullptr && *module != '\0'
                           ? std::string(module) + ": " + text
                           : std::string(text);
  }
  return 1;
}

// Keeps libtiff's complaints for the life of one header read.
class KeptComplaints {
 public:
  KeptComplaints() {
    complaints.keeping = true;
    complaints.first.clear();
  }
  ~KeptComplaints() { complaints.keeping = false; }
  KeptComplaints(const KeptComplaints&) = delete;
  KeptComplaints& operator=(const KeptComplaints&) = delete;
  const std::string& first() const { return complaints.first; }
};

// The complaints go to the file's own handler, so that no other user of
// libtiff in the process is affected.
TIFF* open_keeping_complaints(const char* path, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts == nullptr) return TIFFOpen(path, mode);
  TIFFOpenOptionsSetErrorHandlerExtR(opts, keep_complaint, nullptr);
  TIFF* t = TIFFOpenExt(path, mode, opts);
  TIFFOpenOptionsFree(opts);
  return t;
}

// The table's rows run from tag 65000 up, one a tag.
const char* em_tag_name(ttag_t tag) {
  return EMTagFieldInfo[tag - kTagMode].field_name;
}

std::string no_tag(const char* tag_name, ttag_t tag) {
  return std::string("has no ") + tag_name + " tag (" + std::to_string(tag) +
         ")";
}

bool get_int(TIFF* t, ttag_t tag, int32_t* out) {
  int32_t v = 0;
  if (TIFFGetField(t, tag, &v) != 1) return false;
  *out = v;
  return true;
}

bool get_float(TIFF* t, ttag_t tag, float* out) {
  float v = 0.0f;
  if (TIFFGetField(t, tag, &v) != 1) return false;
  *out = v;
  return true;
}

// A size of the directory, at least 1 and representable in the record;
// otherwise why not. ImageDepth is optional: a directory without it is one
// plane deep.
std::string get_size(TIFF* t, ttag_t tag, const char* tag_name, int32_t* out) {
  uint32_t v = 0;
  const int got = tag == TIFFTAG_IMAGEDEPTH ? TIFFGetFieldDefaulted(t, tag, &v)
                                            : TIFFGetField(t, tag, &v);
  if (got != 1) return no_tag(tag_name, tag);
  if (v < 1 || v > INT32_MAX) {
    return std::string("has an ") + tag_name + " of " + std::to_string(v) +
           ", outside 1 to " + std::to_string(INT32_MAX);
  }
  *out = static_cast<int32_t>(v);
  return {};
}

bool has_em_tag(TIFF* t) {
  for (const TIFFFieldInfo& f : EMTagFieldInfo) {
    int32_t i = 0;
    float v = 0.0f;
    if (f.field_tag == kTagMode ? get_int(t, f.field_tag, &i)
                                : get_float(t, f.field_tag, &v)) {
      return true;
    }
  }
  return false;
}

// The samples of the current directory when no reader of the library takes
// them ("8-bit unsigned integer samples"); empty when the float or the
// 16-bit readers do.
std::string unread_samples(TIFF* t) {
  if (TIFFIsTiled(t)) return "tiles";
  uint16_t spp = 1;
  uint16_t bits = 1;
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  if (spp != 1) return std::to_string(spp) + " samples per pixel";
  const bool integer =
      format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT;
  if ((format == SAMPLEFORMAT_IEEEFP && bits == 32) ||
      (integer && bits == 16)) {
    return {};
  }
  const char* kind = "untyped";
  switch (format) {
    case SAMPLEFORMAT_UINT: kind = "unsigned integer"; break;
    case SAMPLEFORMAT_INT: kind = "signed integer"; break;
    case SAMPLEFORMAT_IEEEFP: kind = "float"; break;
    case SAMPLEFORMAT_COMPLEXINT: kind = "complex integer"; break;
    case SAMPLEFORMAT_COMPLEXIEEEFP: kind = "complex float"; break;
    default: break;
  }
  return std::to_string(bits) + "-bit " + kind + " samples";
}

// The header of directory dir as ReadImgHead_T reads it, printing nothing:
// empty, or why it cannot be read.
std::string head_cause(int kind, TIFF* tif, int dir, ImgHead* h) {
  KeptComplaints kept;
  if (TIFFSetDirectory(tif, static_cast<uint16_t>(dir)) != 1) {
    if (!kept.first().empty()) return "is refused by libtiff: " + kept.first();
    const int count = TIFFCountDirectories(tif);
    if (static_cast<uint16_t>(dir) < count) {
      return "has a directory that libtiff cannot read";
    }
    return "has only " + std::to_string(count) +
           (count == 1 ? " directory" : " directories");
  }
  if (!get_int(tif, kTagMode, &h->Mode)) {
    // A file without a single one of the tags was written by another
    // program; say so, and whether adding the tags alone would do.
    if (has_em_tag(tif)) return no_tag(em_tag_name(kTagMode), kTagMode);
    std::string why =
        "has none of the library's electron-microscopy tags (65000 to 65016)";
    const std::string samples = unread_samples(tif);
    if (!samples.empty()) why += "; its " + samples + " are not read either";
    return why;
  }
  std::string why = get_size(tif, TIFFTAG_IMAGEWIDTH, "ImageWidth", &h->nx);
  if (why.empty()) {
    why = get_size(tif, TIFFTAG_IMAGELENGTH, "ImageLength", &h->ny);
  }
  if (why.empty()) {
    why = get_size(tif, TIFFTAG_IMAGEDEPTH, "ImageDepth", &h->nz);
  }
  if (!why.empty()) return why;
  struct Field {
    ttag_t tag;
    float ImgHead::*value;
  };
  static const Field kind1[] = {{kTagBackground, &ImgHead::ImageBackground}};
  static const Field kind2[] = {{kTagTheta, &ImgHead::Theta},
                                {kTagPhi, &ImgHead::Phi}};
  static const Field kind3[] = {{kTagPixelSize, &ImgHead::PixelSIZE}};
  static const Field kind4[] = {
      {kTagPixelSize, &ImgHead::PixelSIZE},
      {kTagBackground, &ImgHead::ImageBackground},
      {kTagMinimum, &ImgHead::ImageMinimum},
      {kTagMaximum, &ImgHead::ImageMaximum},
      {kTagAverage, &ImgHead::ImageAverage},
      {kTagDeviation, &ImgHead::ImageStandardDeviation}};
  const Field* first = nullptr;
  const Field* last = nullptr;
  switch (kind) {
    case 1: first = std::begin(kind1); last = std::end(kind1); break;
    case 2: first = std::begin(kind2); last = std::end(kind2); break;
    case 3: first = std::begin(kind3); last = std::end(kind3); break;
    case 4: first = std::begin(kind4); last = std::end(kind4); break;
    default: break;
  }
  for (const Field* f = first; f != last; ++f) {
    if (!get_float(tif, f->tag, &(h->*(f->value)))) {
      return no_tag(em_tag_name(f->tag), f->tag);
    }
  }
  return {};
}

// The tags every directory of the library carries: one channel of
// Deflate-compressed scanlines, one strip per image. ImageDepth stays 1:
// each directory is one plane, and readers take ImageDepth as the number of
// planes stored in the directory itself.
bool set_baseline(TIFF* t, const ImgHead& h, int bits, int format) {
  if (h.nx < 1 || h.ny < 1) return false;
  const uint32_t nx = static_cast<uint32_t>(h.nx);
  const uint32_t ny = static_cast<uint32_t>(h.ny);
  return TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
         TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
         TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits) == 1 &&
         TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB) == 1 &&
         TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
         TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
         TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, format) == 1 &&
         TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_DEFLATE) == 1 &&
         TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, ny) == 1 &&
         TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0) == 1 &&
         TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0) == 1 &&
         TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1 &&
         TIFFSetField(t, TIFFTAG_IMAGEWIDTH, nx) == 1 &&
         TIFFSetField(t, TIFFTAG_IMAGELENGTH, ny) == 1 &&
         TIFFSetField(t, TIFFTAG_IMAGEDEPTH, uint32_t{1}) == 1;
}

bool set_float(TIFF* t, ttag_t tag, float v) {
  return TIFFSetField(t, tag, static_cast<double>(v)) == 1;
}

bool set_statistics(TIFF* t, const ImgHead& h) {
  return set_float(t, kTagMinimum, h.ImageMinimum) &&
         set_float(t, kTagMaximum, h.ImageMaximum) &&
         set_float(t, kTagDeviation, h.ImageStandardDeviation) &&
         set_float(t, kTagAverage, h.ImageAverage);
}

bool set_mode(TIFF* t, const ImgHead& h) {
  return TIFFSetField(t, kTagMode, static_cast<int32_t>(h.Mode)) == 1;
}

int set_head_error(const char* name) {
  printf("Unable to Set head of TIFF file %s !!!Aborting!!!\n", name);
  return 1;
}

// Whether the current directory holds exactly rows x cols samples of type T
// in one channel, so that every scanline fills one row of the caller's
// array and no more.
template <typename T>
bool directory_holds(TIFF* t, int rows, int cols) {
  uint32_t width = 0;
  uint32_t length = 0;
  uint16_t spp = 0;
  uint16_t bits = 0;
  uint16_t format = 0;
  if (TIFFIsTiled(t) || TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length) != 1 ||
      TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp) != 1 ||
      TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits) != 1 ||
      TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format) != 1) {
    return false;
  }
  const bool format_ok = sizeof(T) == sizeof(float)
                             ? format == SAMPLEFORMAT_IEEEFP
                             : format == SAMPLEFORMAT_INT ||
                                   format == SAMPLEFORMAT_UINT;
  return width == static_cast<uint32_t>(cols) &&
         length == static_cast<uint32_t>(rows) && spp == 1 &&
         bits == 8 * sizeof(T) && format_ok &&
         TIFFScanlineSize64(t) == static_cast<uint64_t>(cols) * sizeof(T);
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration, opening and the directory count.

int emtaginitialize_() {
  if (first_time == 1) {
    _ParentExtender = TIFFSetTagExtender(_EMTagDefaultDirectory);
    first_time = 0;
  }
  return 1;
}

namespace ferup {

void TiffCloser::operator()(TIFF* t) const {
  if (t != nullptr) TIFFClose(t);
}

int tiff_open(const char* path, const char* shown, const char* mode,
              TiffPtr* t) {
  emtaginitialize_();
  // libtiff opens by name: a file to read that is not a regular file is
  // named and refused before libtiff could wait on a FIFO or fail on a
  // directory as if it were a damaged TIFF file.
  const InputKind kind = std::strcmp(mode, "r") == 0
                             ? input_refused("TIFF file", path)
                             : InputKind::kRegular;
  if (kind == InputKind::kRegular && std::strcmp(mode, "r") == 0) {
    // Eight bytes of byte order, version and first directory offset.
    const int64_t bytes = input_bytes(path);
    if (bytes >= 0 && bytes < 8) {
      printf("TIFF file %s is too short for a TIFF header: %lld bytes\n", shown,
             static_cast<long long>(bytes));
    }
  }
  if (kind == InputKind::kRegular) {
    t->reset(open_keeping_complaints(path, mode));
  }
  if (*t) return 0;
  if (kind != InputKind::kRegular && kind != InputKind::kMissing) return 1;
  if (std::strcmp(mode, "r+") == 0) {
    printf("Unable to open compressed TIF file %s for updating!!!Aborting!!!\n",
           shown);
    return 1;
  }
  if (std::strcmp(mode, "r") == 0) {
    printf("Unable to open compressed TIF file %s for reading!!!Aborting!!!\n",
           shown);
    return 1;
  }
  if (std::strcmp(mode, "w") == 0) {
    printf("Unable to open compressed TIF file %s for writing!!!Aborting!!!\n",
           shown);
    return 2;
  }
  printf("Open compressed TIF file %s for mode %s failed !!!Aborting!!!\n",
         shown, mode);
  return 3;
}

bool tiff_create(OutputFile* out, const char* name, TiffPtr* t) {
  const char* temp = out->create_temp(OutputFile::kSeeks);
  if (temp == nullptr) {
    printf("Unable to open compressed TIF file %s for writing!!!Aborting!!!\n",
           name);
    return false;
  }
  return tiff_open(temp, name, "w", t) == 0;
}

bool tiff_commit(OutputFile* out, TiffPtr* t) {
  t->reset();
  return out->commit();
}

}  // namespace ferup

int open_T(TIFF** tif, char* name, char* mode) {
  ferup::TiffPtr t;
  const int rc = ferup::tiff_open(name, name, mode, &t);
  *tif = t.release();
  return rc;
}

int TIFFCountDirectories(TIFF* tif) {
  // A probe succeeds exactly for the directory numbers below the count:
  // run up in steps of 100, then halve the step and turn back each time the
  // outcome changes, ending with a walk by one up to the first failure.
  const auto probe = [tif](int n) {
    return TIFFSetDirectory(tif, static_cast<tdir_t>(n)) == 1;
  };
  if (!probe(0)) return 0;
  if (!probe(1)) return 1;
  int n = 0;
  int step = 100;
  bool want_success = false;
  while (step != 0) {
    n += step;
    if (probe(n) == want_success) {
      want_success = !want_success;
      step = -(step / 2);
    }
  }
  return n;
}

// ---------------------------------------------------------------------------
// Directory headers.

int ReadImgHead_T(int kind, TIFF* tif, char* name, int dir, ImgHead* h) {
  const std::string why = head_cause(kind, tif, dir, h);
  if (why.empty()) return 0;
  head_refused(shown_dir(dir), name, why);
  return 1;
}

namespace ferup {

int tiff_read_image_head(int kind, TIFF* t, char* name, int n, ImgHead* h) {
  // Directories are numbered in 16 bits: a larger n would wrap round to an
  // earlier image.
  if (n < 1 || n > 65536) {
    head_refused(n < 1 ? shown_dir(n - 1) : n, name,
                 "has no image " + std::to_string(n) +
                     ": its directories are numbered from 1 to 65536");
    return 1;
  }
  return ReadImgHead_T(kind, t, name, n - 1, h);
}

}  // namespace ferup

int SetImgHead_T(int kind, TIFF* tif, char* name, ImgHead* h) {
  bool ok = set_baseline(tif, *h, 32, SAMPLEFORMAT_IEEEFP);
  if (ok && kind != 2) ok = set_statistics(tif, *h);
  ok = ok && set_mode(tif, *h) && set_float(tif, kTagPixelSize, h->PixelSIZE) &&
       set_float(tif, kTagBackground, h->ImageBackground);
  if (ok && kind == 2) {
    ok = set_float(tif, kTagTheta, h->Theta) && set_float(tif, kTagPhi, h->Phi);
  }
  return ok ? 0 : set_head_error(name);
}

int SetSImgHead_T([[maybe_unused]] int kind, TIFF* tif, char* name,
                  ImgHead* h) {
  const bool ok = set_baseline(tif, *h, 16, SAMPLEFORMAT_INT) &&
                  set_mode(tif, *h) &&
                  set_float(tif, kTagBackground, h->ImageBackground) &&
                  set_float(tif, kTagMinimum, h->ImageMinimum) &&
                  set_float(tif, kTagMaximum, h->ImageMaximum) &&
                  set_float(tif, kTagDeviation, h->ImageStandardDeviation) &&
                  set_float(tif, kTagAverage, h->ImageAverage) &&
                  set_float(tif, kTagPixelSize, h->PixelSIZE);
  return ok ? 0 : set_head_error(name);
}

// ---------------------------------------------------------------------------
// Samples.

namespace ferup {

template <typename T>
bool tiff_read_rows(TIFF* t, const char* name, int rows, int cols, T* data) {
  if (rows <= 0) return true;
  if (!directory_holds<T>(t, rows, cols)) {
    printf("TIFF file %s does not hold %d X %d samples of %d bits in this "
           "directory\n",
           name, rows, cols, static_cast<int>(8 * sizeof(T)));
    return false;
  }
  for (int r = 0; r < rows; ++r) {
    if (TIFFReadScanline(t, data + static_cast<int64_t>(r) * cols,
                         static_cast<uint32_t>(r), 0) != 1) {
      return false;
    }
  }
  return true;
}

template <typename T>
bool tiff_write_rows(TIFF* t, int rows, int cols, T* data) {
  if (rows <= 0) return true;
  // libtiff takes one scanline of the directory's width from each row.
  if (cols < 1 ||
      TIFFScanlineSize64(t) != static_cast<uint64_t>(cols) * sizeof(T)) {
    return false;
  }
  for (int r = 0; r < rows; ++r) {
    if (TIFFWriteScanline(t, data + static_cast<int64_t>(r) * cols,
                          static_cast<uint32_t>(r), 0) != 1) {
      return false;
    }
  }
  return true;
}

template bool tiff_read_rows<float>(TIFF*, const char*, int, int, float*);
template bool tiff_read_rows<short>(TIFF*, const char*, int, int, short*);
template bool tiff_write_rows<float>(TIFF*, int, int, float*);
template bool tiff_write_rows<short>(TIFF*, int, int, short*);

}  // namespace ferup

int ReadImgData_T(TIFF* tif, char* name, int rows, int cols, float* data) {
  if (ferup::tiff_read_rows(tif, name, rows, cols, data)) return 0;
  printf("Unable to read data from %s!!!\nAborting!!!\n", name);
  return 1;
}

int ReadSImgData_T(TIFF* tif, char* name, int rows, int cols, short* data) {
  if (ferup::tiff_read_rows(tif, name, rows, cols, data)) return 0;
  printf("Unable to read data from %s!!!\nAborting!!!\n", name);
  return 1;
}

int WriteImgData_T(TIFF* tif, char* name, int rows, int cols, float* data) {
  if (ferup::tiff_write_rows(tif, rows, cols, data)) return 0;
  printf("Unable to write data for %s!!!\nAborting!!!\n", name);
  return 1;
}

int WriteSImgData_T(TIFF* tif, char* name, int rows, int cols, short* data) {
  if (ferup::tiff_write_rows(tif, rows, cols, data)) return 0;
  printf("Unable to write data for %s!!!\nAborting!!!\n", name);
  return 1;
}

int WriteImgDir_T(TIFF* tif, char* name, int n) {
  if (TIFFWriteDirectory(tif) == 1) return 0;
  printf("Unable to write No. %d directory to TIFF %s!!!\nAborting!!!\n",
         static_cast<int>(static_cast<uint16_t>(n)), name);
  return 1;
}

// ---------------------------------------------------------------------------
// The branches of the header, dimension and map entry points.

namespace ferup {
namespace {

// Whether every strip of the current directory lies inside a file of size
// bytes (uncompressed strips must also be long enough for their rows).
bool strips_inside(TIFF* t, uint64_t size) {
  if (TIFFIsTiled(t)) return false;
  const uint32_t nstrips = TIFFNumberOfStrips(t);
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  uint32_t length = 0;
  uint32_t per_strip = 0;
  uint16_t compression = 0;
  if (nstrips == 0 || TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) != 1 ||
      TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 ||
      offsets == nullptr || counts == nullptr ||
      TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length) != 1 ||
      TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &per_strip) != 1 ||
      TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression) != 1) {
    return false;
  }
  if (length == 0) return false;
  if (per_strip == 0 || per_strip > length) per_strip = length;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  const uint64_t strips_per_plane =
      (uint64_t{length} + per_strip - 1) / per_strip;
  for (uint32_t s = 0; s < nstrips; ++s) {
    uint64_t end = 0;
    if (counts[s] == 0 || __builtin_add_overflow(offsets[s], counts[s], &end) ||
        end > size) {
      return false;
    }
    if (compression == COMPRESSION_NONE && planar == PLANARCONFIG_CONTIG) {
      const uint32_t first =
          static_cast<uint32_t>(s % strips_per_plane) * per_strip;
      const uint32_t rows = length - first < per_strip ? length - first
                                                       : per_strip;
      if (counts[s] < TIFFVStripSize64(t, rows)) return false;
    }
  }
  return true;
}

// What read_img_header and read_img_dimention_ promise a caller before it
// allocates: the number of directories (at most 65535, the format's
// directory numbers being 16-bit), a 64-bit byte count for that many images
// of the record's sizes, and every directory's samples inside the file.
// Null, or why the file is refused.
const char* file_holds(TIFF* t, const ImgHead& h, int count) {
  const char* cause = nullptr;
  int64_t samples = sample_count(h.nx, h.ny, count);
  int64_t bytes = 0;
  struct stat st;
  if (count < 1 || count > 65535) {
    cause = "has a number of directories the format cannot address";
  } else if (samples < 0 || !checked_mul(samples, 4, &bytes)) {
    cause = "has sizes too large";
  } else if (fstat(TIFFFileno(t), &st) != 0 || st.st_size < 0) {
    cause = "cannot be measured";
  } else {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    bool ok = TIFFSetDirectory(t, 0) == 1;
    for (int k = 0; ok && k < count; ++k) {
      ok = (k == 0 || TIFFReadDirectory(t) == 1) && strips_inside(t, size);
    }
    if (!ok) cause = "is too short for the samples of its directories";
  }
  return cause;
}

// The header of directory dir and the number of directories, with the
// checks above; 0, 30 or 31 (message printed). full reads the statistics
// and the other values of a header; otherwise only the mode and sizes.
int probe_file(char* name, int dir, bool full, ImgHead* h, int* count) {
  TiffPtr t;
  if (tiff_open(name, name, "r", &t) != 0) return 30;
  // A directory without the statistics is read with its mode and sizes
  // alone. What it lacks is still said, once, after the checks below; when
  // they refuse the file, their reason is said instead.
  const std::string partial = full ? head_cause(4, t.get(), dir, h) : "";
  if (!full || !partial.empty()) {
    const std::string why = head_cause(0, t.get(), dir, h);
    if (!why.empty()) {
      head_refused(shown_dir(dir), name, why);
      return 31;
    }
  }
  *count = TIFFCountDirectories(t.get());
  if (const char* why = file_holds(t.get(), *h, *count)) {
    head_refused(shown_dir(dir), name, why);
    return 31;
  }
  if (!partial.empty()) head_refused(shown_dir(dir), name, partial);
  return 0;
}

}  // namespace

int tiff_read_header(char* name, int n, ImgHead* h) {
  int count = 0;
  const int rc = probe_file(name, n - 1, true, h, &count);
  if (rc != 0) return rc;
  // The number of sections or images is that of the directories.
  h->nz = count;
  return 0;
}

int tiff_read_dimension(char* name, int* ny, int* nx, int* n) {
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  int count = 0;
  const int rc = probe_file(name, *n - 1, false, &h, &count);
  if (rc != 0) return rc;
  *ny = h.ny;
  *nx = h.nx;
  *n = count;
  return 0;
}

int tiff_read_map(char* name, int ny, int nx, int nz, float* data,
                  int verbose) {
  TiffPtr t;
  if (tiff_open(name, name, "r", &t) != 0) return 30;
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  if (ReadImgHead_T(3, t.get(), name, 0, &h) != 0) return 31;
  if (check_mode(name, 6, h.Mode) != 0) return 32;
  // A map has one directory per section.
  const int count = TIFFCountDirectories(t.get());
  if (check_3D_dimension(name, ny, nx, nz, h.ny, h.nx, count) != 0) return 33;
  const int64_t per = static_cast<int64_t>(nx) * ny;
  SectionProgress progress(nz, verbose);
  for (int k = 0; k < nz; ++k) {
    progress.before(k);
    // Sections follow one another in the directory chain.
    const bool at = k == 0 ? TIFFSetDirectory(t.get(), 0) == 1
                           : TIFFReadDirectory(t.get()) == 1;
    if (!at) {
      printf("Unable to read the # %d section of %s!!!Aborting!!!\n", k + 1,
             name);
      return 34;
    }
    if (!tiff_read_rows(t.get(), name, ny, nx, data + per * k)) {
      printf("Unable to read data from section %d of %s!!!\nAborting!!!\n",
             k + 1, name);
      return 35;
    }
  }
  return 0;
}

int tiff_write_map(char* name, ImgHead* h, float* data, int verbose) {
  // A file of no directories is no TIFF file, and directory numbers are
  // 16-bit: more sections would write a file no reader can address.
  if (h->nz < 1 || h->nz > 65535) {
    set_head_error(name);
    return 31;
  }
  OutputFile out(name);
  TiffPtr t;
  if (!tiff_create(&out, name, &t)) return 30;
  const int64_t per = static_cast<int64_t>(h->nx) * h->ny;
  SectionProgress progress(h->nz, verbose);
  for (int k = 0; k < h->nz; ++k) {
    progress.before(k);
    if (SetImgHead_T(3, t.get(), name, h) != 0) return 31;
    if (!tiff_write_rows(t.get(), h->ny, h->nx, data + per * k)) {
      printf("Unable to write data from section %d of %s!!!\nAborting!!!\n",
             k + 1, name);
      return 32;
    }
    if (TIFFWriteDirectory(t.get()) != 1) {
      printf("Unable to write No. %d directory to TIFF %s!!!\nAborting!!!\n",
             k + 1, name);
      return 33;
    }
  }
  if (!tiff_commit(&out, &t)) {
    printf("Unable to write No. %d directory to TIFF %s!!!\nAborting!!!\n",
           h->nz, name);
    return 33;
  }
  return 0;
}

int tiff_write_section(char* name, int ny, int nx, int nz, int sec,
                       float* data) {
  // An update reads the file before it writes: a FIFO, a device or a
  // socket is named and refused before libtiff could wait on it.
  const InputKind kind = input_kind(name);
  if ((kind == InputKind::kFifo || kind == InputKind::kOther) &&
      input_refused("TIFF file", name) != InputKind::kRegular) {
    printf("Unable to open compressed TIF file %s for updating!!!Aborting!!!\n",
           name);
    return 30;
  }
  TiffPtr t;
  if (tiff_open(name, name, "r+", &t) != 0) return 30;
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  h.Mode = 6;
  rhead_init(&h, nx, ny, nz);
  // Counted before the directory is read: a count taken after it leaves
  // libtiff, on some damaged chains, with state that crashes its close.
  // What libtiff says of a damaged chain meanwhile is kept back: the
  // header's own reason, or the count's, says it.
  int count = 0;
  {
    const KeptComplaints kept;
    count = TIFFCountDirectories(t.get());
  }
  if (ReadImgHead_T(0, t.get(), name, sec - 1, &h) != 0) return 31;
  if (check_mode(name, 6, h.Mode) != 0) return 32;
  if (check_3D_dimension(name, ny, nx, nz, h.ny, h.nx, count) != 0) return 33;
  // The rows go where the directory's strips point: a strip outside the file
  // would grow it to wherever a damaged offset says.
  if (const char* why = file_holds(t.get(), h, count)) {
    head_refused(shown_dir(sec - 1), name, why);
    return 31;
  }
  if (TIFFSetDirectory(t.get(), static_cast<tdir_t>(sec - 1)) != 1) return 31;
  // The directory keeps the map's pixel size, background and statistics.
  get_float(t.get(), kTagPixelSize, &h.PixelSIZE);
  get_float(t.get(), kTagBackground, &h.ImageBackground);
  get_float(t.get(), kTagMinimum, &h.ImageMinimum);
  get_float(t.get(), kTagMaximum, &h.ImageMaximum);
  get_float(t.get(), kTagAverage, &h.ImageAverage);
  get_float(t.get(), kTagDeviation, &h.ImageStandardDeviation);
  h.nz = nz;
  if (SetImgHead_T(3, t.get(), name, &h) != 0) return 31;
  if (!tiff_write_rows(t.get(), ny, nx, data)) {
    printf("Unable to write data from section %d of %s!!!\nAborting!!!\n", sec,
           name);
    return 32;
  }
  // The new directory goes to the end of the file and takes the old one's
  // place in the chain: rewritten in place, a larger directory would
  // overwrite what follows it.
  if (TIFFRewriteDirectory(t.get()) != 1) {
    printf("Unable to write No. %d directory to TIFF %s!!!\nAborting!!!\n", sec,
           name);
    return 33;
  }
  return 0;
}

}  // namespace ferup
