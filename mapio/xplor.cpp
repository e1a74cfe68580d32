// X-PLOR density maps: a text format of fixed-width fields.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mapio_internal.h"

namespace ferup {
namespace {

constexpr int kIntWidth = 8;     // grid-line and section-number fields
constexpr int kRealWidth = 12;   // cell and sample fields
constexpr int kPerLine = 6;      // samples per line

// One line of any length, read whole.
struct Line {
  char* text = nullptr;
  size_t cap = 0;
  size_t len = 0;  // up to the first NUL, as a C string sees it
  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line() { free(text); }
  bool read(FILE* f) {
    const ssize_t n = getline(&text, &cap, f);
    if (n < 0) return false;
    len = std::strlen(text);
    return true;
  }
  // The extent of fixed-width field i; fields beyond the end are empty.
  size_t field(size_t i, size_t width, const char** start) const {
    const size_t from = i * width;
    *start = text + (from < len ? from : len);
    if (from >= len) return 0;
    return len - from < width ? len - from : width;
  }
};

const char kEofFor[] = "XPLOR map %s EOF reached for before get necessary data\n";
const char kEof[] = "XPLOR map %s EOF reached before get necessary data\n";

int int_field(const Line& line, size_t i) {
  const char* p;
  const size_t n = line.field(i, kIntWidth, &p);
  char buf[kIntWidth + 1];
  std::memcpy(buf, p, n);
  buf[n] = '\0';
  int v = 0;
  if (sscanf(buf, "%8d", &v) != 1) return 0;
  return v;
}

// The fewest bytes that sections of nx x ny x nz samples can take: a section
// line of at least one digit, and data lines whose last needed field holds at
// least one character. -1 when the count cannot be represented.
int64_t min_section_bytes(int64_t nx, int64_t ny, int64_t nz) {
  int64_t per = 0;
  if (!checked_mul(nx, ny, &per)) return -1;
  const int64_t full = per / kPerLine;
  const int64_t rest = per % kPerLine;
  int64_t sec = 0;
  if (!checked_mul(full, kRealWidth * (kPerLine - 1) + 2, &sec)) return -1;
  if (!checked_add(sec, 2 + (rest > 0 ? kRealWidth * (rest - 1) + 2 : 0), &sec))
    return -1;
  int64_t all = 0;
  if (!checked_mul(sec, nz, &all)) return -1;
  return all - 1;  // the file may end without its last newline
}

// Whether bytes 208 to 211 of a file that can be positioned hold "MAP ",
// the word that marks an MRC/CCP4 map; the stream is left at the start.
bool has_mrc_map_word(FILE* f) {
  char word[4] = {0, 0, 0, 0};
  const bool found = fseek(f, 208L, SEEK_SET) == 0 &&
                     fread(word, 1, 4, f) == 4 &&
                     std::memcmp(word, "MAP ", 4) == 0;
  clearerr(f);
  fseek(f, 0L, SEEK_SET);
  return found;
}

// Skips a UTF-8 byte-order mark at the start of the file. Bytes of the first
// line taken while looking are not missed (that line is ignored), but a
// newline is put back.
void skip_bom(FILE* f) {
  static const int kBom[3] = {0xEF, 0xBB, 0xBF};
  for (int i = 0; i < 3; ++i) {
    const int c = getc(f);
    if (c == EOF) return;
    if (c != kBom[i]) {
      ungetc(c, f);
      return;
    }
  }
}

}  // namespace

bool xplor_write_header(FILE* f, int nx, int ny, int nz, float pixel) {
  const long n[3] = {nx, ny, nz};
  long lo[3];
  long hi[3];
  for (int i = 0; i < 3; ++i) {
    lo[i] = (-n[i]) / 2;
    hi[i] = lo[i] + n[i] - 1;
  }
  fprintf(f, "\n");
  fprintf(f, "       1\n");
  fprintf(f, "Calculated by Ferup's Program\n");
  fprintf(f, "%8ld%8ld%8ld%8ld%8ld%8ld%8ld%8ld%8ld\n", n[0], lo[0], hi[0], n[1],
          lo[1], hi[1], n[2], lo[2], hi[2]);
  const float a = static_cast<float>(nx) * pixel;
  const float b = static_cast<float>(ny) * pixel;
  const float c = static_cast<float>(nz) * pixel;
  fprintf(f, "%12.5E%12.5E%12.5E%12.5E%12.5E%12.5E\n", static_cast<double>(a),
          static_cast<double>(b), static_cast<double>(c), 90.0, 90.0, 90.0);
  fprintf(f, "ZYX\n");
  return ferror(f) == 0;
}

void xplor_write_section(ChunkWriter* w, const float* s, int64_t count, int k) {
  char* p = w->reserve(32);
  char* e = format_int(p, k, kIntWidth);
  *e++ = '\n';
  w->advance(static_cast<size_t>(e - p));
  for (int64_t i = 0; i < count; i += kPerLine) {
    const int64_t n = count - i < kPerLine ? count - i : kPerLine;
    p = w->reserve(kPerLine * kRealWidth + 1);
    e = p;
    for (int64_t j = 0; j < n; ++j) e = format_e12_5(e, s[i + j]);
    *e++ = '\n';
    w->advance(static_cast<size_t>(e - p));
  }
}

int xplor_read_sections(FILE* f, const char* name, int nx, int ny, int nz,
                        float* data, int verbose) {
  const int64_t per = static_cast<int64_t>(nx) * ny;
  SectionProgress progress(nz, verbose);
  Line line;
  for (int k = 0; k < nz; ++k) {
    progress.before(k);
    if (!line.read(f)) {
      printf(kEof, name);
      return 64;
    }
    char* end = nullptr;
    errno = 0;
    const long got = strtol(line.text, &end, 10);
    if (end == line.text) {
      printf("XPLOR map %s has no section number where section %d begins\n",
             name, k);
      return 65;
    }
    if (got != k || errno == ERANGE) {
      printf("XPLOR map %s asking section number %d does not match the read-in "
             "section number %ld\n",
             name, k, got);
      return 65;
    }
    float* out = data + per * k;
    for (int64_t done = 0; done < per;) {
      if (!line.read(f)) {
        printf(kEof, name);
        return 66;
      }
      const int64_t take = per - done < kPerLine ? per - done : kPerLine;
      for (int64_t j = 0; j < take; ++j) {
        const char* p;
        const size_t n = line.field(static_cast<size_t>(j), kRealWidth, &p);
        if (!parse_float_field(p, n, out + done + j)) {
          printf("XPLOR map %s has an unreadable value in section %d\n", name,
                 k);
          return 66;
        }
      }
      done += take;
    }
  }
  return 0;
}

}  // namespace ferup

using ferup::kEof;
using ferup::kEofFor;

int ReadImgHead_X(FILE* f, char* name, ImgHead* h, int /*unused*/) {
  using namespace ferup;
  // A directory or a device holds no text to read: it is named and refused
  // as a file without its first line. A FIFO streams its text.
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISFIFO(st.st_mode)) {
    special_file_cause(f, "XPLOR map", name, true);
    printf(kEofFor, name);
    return 1;
  }
  // Causes the reading below would only show as a missing or unreadable
  // line; the reading itself then fails as it would. An MRC/CCP4 map is
  // named only when the reading fails: text may hold those four characters.
  const bool mrc_like =
      !gzip_cause(f, "XPLOR map", name) && has_mrc_map_word(f);
  bool told = false;
  const auto fail = [&]() {
    if (mrc_like && !told) {
      told = true;
      printf("File %s looks like an MRC/CCP4 map; give it the .mrc or .ccp4 "
             "extension\n",
             name);
    }
  };
  skip_bom(f);
  Line line;
  if (!line.read(f)) {
    fail();
    printf(kEofFor, name);
    return 1;
  }
  if (!line.read(f)) {
    fail();
    printf(kEofFor, name);
    return 2;
  }
  int ntitle = 0;
  if (sscanf(line.text, "%8d\n", &ntitle) != 1) {
    fail();
    printf("XPLOR map %s has no number of title lines on its second line\n",
           name);
    return 2;
  }
  for (int i = 0; i < ntitle; ++i) {
    if (!line.read(f)) {
      fail();
      printf(kEof, name);
      return 3;
    }
  }
  // The title keeps its newline and has no terminator when it fills all 80.
  std::memset(h->title, 0, sizeof h->title);
  std::memcpy(h->title, line.text,
              line.len < sizeof h->title ? line.len : sizeof h->title);

  if (!line.read(f)) {
    fail();
    printf(kEof, name);
    return 4;
  }
  int g[9];
  for (int i = 0; i < 9; ++i) g[i] = int_field(line, static_cast<size_t>(i));
  const int na = g[0], nb = g[3], nc = g[6];
  // Fields of eight characters keep every value within +-99999999, so the
  // differences below cannot overflow.
  const int nx = g[2] - g[1] + 1;
  const int ny = g[5] - g[4] + 1;
  const int nz = g[8] - g[7] + 1;
  if (nx < 1 || ny < 1 || nz < 1) {
    fail();
    printf("XPLOR map %s has an empty index range: %d X %d X %d samples!!!\n",
           name, nx, ny, nz);
    return 4;
  }
  h->nx = nx;
  h->ny = ny;
  h->nz = nz;
  if (nx != na || ny != nb || nz != nc) {
    printf("XPLOR map %s is a not a whole map!!!\n", name);
    printf("Portion of the map is not fully supported yet!!!\n");
    printf("Warning!!! The output map will have changed cell dimensions!!!\n");
  }
  h->OriginX = static_cast<float>(g[1]);
  h->OriginY = static_cast<float>(g[4]);
  h->OriginZ = static_cast<float>(g[7]);

  if (!line.read(f)) {
    fail();
    printf(kEof, name);
    return 5;
  }
  float cell[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    const char* p;
    const size_t n = line.field(static_cast<size_t>(i), kRealWidth, &p);
    parse_float_field(p, n, &cell[i]);
  }
  if (na <= 0 || nb <= 0 || nc <= 0) {
    fail();
    printf("XPLOR Map %s has zero voxel_size!!!\n", name);
    return 6;
  }
  const float px = cell[0] / static_cast<float>(na);
  h->PixelSIZE = px;
  if (!std::isfinite(px) || static_cast<double>(px) < 1e-6) {
    fail();
    printf("XPLOR Map %s has zero voxel_size!!!\n", name);
    return 6;
  }
  const float dy = px - cell[1] / static_cast<float>(nb);
  const float dz = px - cell[2] / static_cast<float>(nc);
  // Written so that a difference that is not a number counts as different.
  if (!(std::fabs(static_cast<double>(dy)) <= 0.1) ||
      !(std::fabs(static_cast<double>(dz)) <= 0.1)) {
    fail();
    printf("Warning!!! XPLOR map %s Voxel size along different axes are "
           "different!!!\n",
           name);
    printf("Not Support yet!!!\n");
    return 7;
  }
  if (cell_angle_cause(cell + 3, "XPLOR map", name)) {
    fail();
    return 7;
  }

  if (!line.read(f)) {
    fail();
    printf(kEof, name);
    return 8;
  }
  if (std::strncmp(line.text, "ZYX", 3) != 0) {
    fail();
    printf("XPLOR Map has different axes order than ZYX!!!\n");
    return 9;
  }

  const int64_t left = bytes_left(f);
  const int64_t need = min_section_bytes(nx, ny, nz);
  if (left >= 0 && (need < 0 || left < need)) {
    fail();
    printf("XPLOR map %s is too short for its %d X %d X %d samples\n", name, nx,
           ny, nz);
    return 10;
  }
  h->Mode = 6;
  return 0;
}
