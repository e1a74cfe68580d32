// The header record, format letters and the small shared routines.
#include <cstdio>
#include <cstring>

#include "mapio_internal.h"

namespace {

// Pairs a format letter with the display name that get_fmtname copies out.
struct FormatName {
  char letter;
  const char* name;
};

constexpr FormatName kFormatNames[] = {
    {'C', "CIF"},          {'D', "CCD"},         {'E', "TSB EM ASCII"},
    {'M', "MRC/CCP4"},     {'P', "PIF"},         {'R', "RIF"},
    {'S', "Stack ASCII"},  {'T', "TIF"},         {'X', "Xplor"},
};

struct NameHit {
  const char* text;
  char letter;
};

// Searched anywhere in the file's own name (what follows the last '/'), in
// this order; the first hit decides. The folders on the way to the file
// have no say: run.em/ico.xplor is an X-PLOR map.
constexpr NameHit kNameHits[] = {
    {".cif", 'C'},   {".dat", 'D'},    {".em", 'E'},     {".pif", 'P'},
    {".mrc", 'M'},   {".ccp4", 'M'},   {".rif", 'R'},    {".tif", 'T'},
    {".xplor", 'X'}, {".x-plor", 'X'}, {".Xplor", 'X'},
};

// Fields must be narrower than this so that a field and its NUL fit the kMaxFieldWidth + 1 byte
// buffer in read_fixed_data_line.
constexpr int kMaxFieldWidth = 30;

}  // namespace

// A letter from the set, in either case, is taken as given (lower case becomes upper) and the name
// is not looked at. Otherwise the first hit in kNameHits sets fmt. The order decides mixed names:
// "a.em.mrc" gives 'E', because ".em" is tried before ".mrc". 0 leaves fmt unchanged.
int guess_format_(char* name, char* fmt) {
  const char c = *fmt;
  // strchr also finds the terminating NUL, so an empty letter is excluded explicitly.
  if (std::strchr("CDEMPRSTX", c) != nullptr && c != '\0') return 1;
  if (std::strchr("cdemprstx", c) != nullptr && c != '\0') {
    *fmt = static_cast<char>(c - 'a' + 'A');
    return 1;
  }
  const char* slash = std::strrchr(name, '/');
  const char* own = slash != nullptr ? slash + 1 : name;
  for (const NameHit& hit : kNameHits) {
    if (std::strstr(own, hit.text) != nullptr) {
      *fmt = hit.letter;
      return 1;
    }
  }
  return 0;
}

// buf must hold the longest name, "TSB EM ASCII" and its NUL (13 bytes); on 0 buf is untouched.
int get_fmtname(char* fmt, char* buf) {
  for (const FormatName& f : kFormatNames) {
    if (f.letter == *fmt) {
      std::strcpy(buf, f.name);
      return 1;
    }
  }
  return 0;
}

// Reads h->Mode without setting it, so Mode must be filled in first.
int rhead_init(ImgHead* h, int nx, int ny, int nz) {
  h->nx = nx;
  h->ny = ny;
  h->nz = nz;
  h->PixelSIZE = 1.0f;
  h->Theta = 0.0f;
  h->Phi = 0.0f;
  h->Omega = 0.0f;
  // Maps (Mode above 4) get an origin of minus half the size on all three axes. Others get plus
  // half on x and y only, and OriginZ keeps its old value. For example, nx = 100 gives -50 or 50.
  if (h->Mode > 4) {
    h->OriginX = -(static_cast<float>(nx) * 0.5f);
    h->OriginY = -(static_cast<float>(ny) * 0.5f);
    h->OriginZ = -(static_cast<float>(nz) * 0.5f);
  } else {
    h->OriginX = static_cast<float>(nx) * 0.5f;
    h->OriginY = static_cast<float>(ny) * 0.5f;
  }
  h->Magnification = 23975.0f;
  h->Voltage = 300000.0f;
  h->Defocus = 0.0f;
  h->DefocusMajor = 0.0f;
  h->DefocusMinor = 0.0f;
  h->ImageBackground = 0.0f;
  h->ImageMinimum = 0.0f;
  h->ImageMaximum = 0.0f;
  h->ImageAverage = 0.0f;
  h->ImageStandardDeviation = 0.0f;
  std::memset(h->title, 0, sizeof h->title);
  std::strcpy(h->title, "Output of Ferup's Program");
  return 0;
}

// Returns how many floats were stored in extra; 0 for an unknown kind.
int getheader(int kind, float* extra, ImgHead* h, char* name) {
  switch (kind) {
    case 1:
    case 3:
      extra[0] = h->ImageBackground;
      return 1;
    case 2:
      extra[0] = h->Theta;
      extra[1] = h->Phi;
      return 2;
    default:
      printf("Unknown mode to get header of %s\n", name);
      return 0;
  }
}

// Kind 3 is refused here though getheader accepts it. Kind 2 clears the background it does not
// carry.
int putheader(int kind, float* extra, ImgHead* h, char* name) {
  switch (kind) {
    case 1:
      h->ImageBackground = extra[0];
      return 1;
    case 2:
      h->ImageBackground = 0.0f;
      h->Theta = extra[0];
      h->Phi = extra[1];
      return 2;
    default:
      printf("Unknown mode to put header of %s\n", name);
      return 0;
  }
}

int check_mode(char* name, int asked, int actual) {
  if (asked == actual) return 0;
  printf("Wrong mode of image %s: ask %d actual %d\n!!!", name, asked, actual);
  return 1;
}

int check_2D_dimension(char* name, int a1, int a2, int b1, int b2) {
  if (a1 == b1 && a2 == b2) return 0;
  printf("Wrong dimentions for file %s: ask %d X %d actual %d X %d!!!\n", name,
         a1, a2, b1, b2);
  printf("Aborting!!!\n");
  return 1;
}

int check_3D_dimension(char* name, int a1, int a2, int a3, int b1, int b2,
                       int b3) {
  if (a1 == b1 && a2 == b2 && a3 == b3) return 0;
  printf("Wrong dimentions for file %s: ask %d X %d X %d actual %d X %d X %d!!!\n",
         name, a1, a2, a3, b1, b2, b3);
  printf("Aborting!!!\n");
  return 1;
}

// Cuts at the first blank within 128 characters and returns the remaining length. For example,
// "map.mrc   " becomes "map.mrc" and 7.
int AddStrEnd(char* name) {
  // Names come as C strings or as 128-character fields padded with blanks.
  for (int i = 0; i < 128 && name[i] != '\0'; ++i) {
    if (name[i] == ' ') {
      name[i] = '\0';
      break;
    }
  }
  return static_cast<int>(std::strlen(name));
}

// The id goes into the first run of blanks only if ".id" and its NUL fit there. For example, "out
// " with id 3 has room 4 and needs 3, giving "out.3".
void add_id_(int* id, char* str) {
  char* blank = std::strchr(str, ' ');
  if (blank == nullptr) return;
  char text[16];
  const int n = snprintf(text, sizeof text, ".%d", *id);
  // Only the blanks and the terminating NUL are ours to overwrite.
  const size_t room = std::strspn(blank, " ") + 1;
  if (static_cast<size_t>(n) + 1 > room) return;
  std::memcpy(blank, text, static_cast<size_t>(n) + 1);
}

// The stream is left at the end; the caller must seek back before reading.
long filesize(FILE* f) {
  fseek(f, 0L, SEEK_END);
  return ftell(f);
}

int is_little_endian() {
  const int one = 1;
  unsigned char bytes[sizeof one];
  std::memcpy(bytes, &one, sizeof one);
  return bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0 ? 1 : 0;
}

// The four stamp bytes for the host's order are copied as they stand, so the bytes in memory are
// the same on every host.
int generate_machine_stamp() {
  const unsigned char le[4] = {0x44, 0x44, 0x00, 0x00};
  const unsigned char be[4] = {0x11, 0x11, 0x00, 0x00};
  int stamp = 0;
  std::memcpy(&stamp, is_little_endian() ? le : be, sizeof stamp);
  return stamp;
}

void img_short2float(short* in, float* out, int nx, int ny) {
  if (nx < 1 || ny < 1) return;
  const int64_t n = static_cast<int64_t>(nx) * ny;
  for (int64_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}

// The input buffer is byte-swapped in place and stays swapped. memcpy reads the 16-bit value
// without an aliasing cast.
void img_swapshortbyte2float(unsigned char* in, float* out, int nx, int ny) {
  if (nx < 1 || ny < 1) return;
  const int64_t n = static_cast<int64_t>(nx) * ny;
  for (int64_t i = 0; i < n; ++i) {
    const unsigned char t = in[2 * i];
    in[2 * i] = in[2 * i + 1];
    in[2 * i + 1] = t;
    int16_t v;
    std::memcpy(&v, in + 2 * i, sizeof v);
    out[i] = static_cast<float>(v);
  }
}

// Field i spans characters i*width up to (i+1)*width. An empty or unparsable field leaves out[i]
// as it was. For example, width 5, line "  1.5  2" and count 3 give 1.5, then 2, and out[2]
// untouched. A width of 30 or more returns 1, and a width below 1 returns 0 with nothing read.
int read_fixed_data_line(char* line, float* out, int width, int count) {
  if (width >= kMaxFieldWidth) {
    printf("ERROR!!! The width %d of the data is bigger than MAXWIDTH %d\n",
           width, kMaxFieldWidth);
    printf("ask Ferup to recompile the program\n");
    return 1;
  }
  if (width < 1) return 0;
  const size_t len = std::strlen(line);
  char field[kMaxFieldWidth + 1];
  for (int i = 0; i < count; ++i) {
    const size_t start = static_cast<size_t>(i) * static_cast<size_t>(width);
    size_t n = 0;
    // The last field may be short, so its length is clamped to what remains of the line.
    if (start < len) {
      n = len - start < static_cast<size_t>(width) ? len - start
                                                   : static_cast<size_t>(width);
      std::memcpy(field, line + start, n);
    }
    field[n] = '\0';
    float v;
    if (sscanf(field, "%f", &v) == 1) out[i] = v;
  }
  return 0;
}
