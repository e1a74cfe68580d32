// The record's defaults, the global header and the data headers.
#include <cmath>
#include <cstring>
#include <vector>

#include "pif_internal.h"

using namespace pif;

namespace {

// write_global copies this text, NUL included, into the record's version text, and then the first
// 32 bytes of that text go to offset 32 of the global header. A reader takes its version from the
// leading number of those bytes.
constexpr char kVersionText[] = "2.10_20030619 libPIF";
// The global header fills the start of the file, so the first data header begins at this offset.
constexpr int kGlobalBytes = 512;
// Each image's data header takes 512 bytes in the file's layout, and its samples follow directly
// after it.
constexpr int kDataBytes = 512;
constexpr int kDataWritten = 412;  // the rest of a data header is never written

// Stores v's bit pattern as four bytes at offset, reversed when swap is set. memcpy makes any
// offset valid, aligned or not.
void put_int(unsigned char* block, int offset, int v, bool swap) {
  uint32_t w = 0;
  memcpy(&w, &v, 4);
  if (swap) w = __builtin_bswap32(w);
  memcpy(block + offset, &w, 4);
}

// The inverse of put_int: a word stored with a given swap reads back as the same int when the same
// swap is used.
int get_int(const unsigned char* block, int offset, bool swap) {
  uint32_t w = 0;
  memcpy(&w, block + offset, 4);
  if (swap) w = __builtin_bswap32(w);
  int v = 0;
  memcpy(&v, &w, 4);
  return v;
}

// A text field of the file: at most chars characters up to the first NUL of
// the source, then zeros to the field's width.
void put_text(unsigned char* block, int offset, const char* text, int chars,
              int width) {
  int i = 0;
  for (; i < chars && text[i] != '\0'; ++i)
    block[offset + i] = static_cast<unsigned char>(text[i]);
  // Zeros begin right where the copy stopped. Example: text "AB" with chars 7 and width 8 gives
  // 'A', 'B' and six zeros.
  for (; i < width; ++i) block[offset + i] = 0;
}

// Writes exactly 16 characters with no terminator. For any finite float, "%16.9E" gives 16
// characters, because the exponent has two digits; 1.0 becomes " 1.000000000E+00".
void format_scale(unsigned char* block, int offset, float v) {
  char text[64];
  snprintf(text, sizeof text, "%16.9E", static_cast<double>(v));
  memcpy(block + offset, text, 16);
}

// Bytes per sample when positions are computed for reading. Any mode not listed counts one byte.
int read_bytes_of_mode(int mode) {
  switch (mode) {
    case 1: case 7: case 10: case 20: return 2;
    case 30: case 40: case 46: return 4;
    default: return 1;
  }
}

// The table used when writing counts only modes 46, 1, 7 and 20 as wider than one byte.
int write_bytes_of_mode(int mode) {
  switch (mode) {
    case 46: return 4;
    case 1: case 7: case 20: return 2;
    default: return 1;
  }
}

// ---------------------------------------------------------------------------
// Global header.

struct GlobalFields {
  // Every member except unit points into the caller's storage. read_global fills the targets and
  // write_global reads them.
  int unit;
  int* image_count;
  float* scale;
  float* i2map_scale;
  int* htype;
  int* nx;
  int* ny;
  int* nz;
  int* mode;
  int* byte_order;
  char* version_text;
  float* version;  // may be null (the writer)
  // The four words at offsets 84, 88, 92 and 96 of the global header.
  int* gh[4];
};

// Returns 1 for an accepted header and 0 for a refused type, header type or size, always with a
// message. A failed seek or a short first read ends in fatal(), and a part missing later ends in
// access_fault.
int read_global(const GlobalFields& g) {
  FILE* f = stream_of(g.unit);
  if (!seek_to(f, 0)) {
    printf("[PIF_READ_HEADER] Error seeking file.\n");
    fatal();
  }
  // 116 bytes reach the end of the last field read, the 16-character text at offset 100.
  unsigned char block[116];
  const size_t got = fread(block, 1, sizeof block, f);
  // Fewer than 8 bytes cannot even hold the type word at offset 4.
  if (got < 8) {
    printf("[PIF_READ_HEADER] Error reading file.\n");
    fatal();
  }
  // Only the word at 4 is examined: 8 in either byte order, or any word with
  // a zero among its upper bytes.
  const signed char b0 = static_cast<signed char>(block[4]);
  const signed char b1 = static_cast<signed char>(block[5]);
  const signed char b2 = static_cast<signed char>(block[6]);
  const signed char b3 = static_cast<signed char>(block[7]);
  // Example: the bytes 'A','B','C','D' are refused, while 00 00 00 08 passes because byte 5 is
  // zero.
  if (b0 != 8 && b1 != 0 && b2 != 0 && b3 != 0) {
    printf("[PIF_READ_HEADER] Don't understand file type [%d,%d,%d,%d]\n", b0,
           b1, b2, b3);
    return 0;
  }
  // Each part must be in the file when its turn comes: a file of another
  // header type is refused before the rest of the block is needed.
  if (got < 24) access_fault("PIF_READ_HEADER");

  float scale = 0.0f;
  // When no number can be parsed from the 16 characters, the scale counts as zero and is then
  // replaced by 1 below.
  if (!leading_number(reinterpret_cast<const char*>(block + 8), 16, &scale))
    scale = 0.0f;
  if (scale == 0.0f || !std::isfinite(scale)) {
    // A zero of either sign shows as 0.
    printf("Invalid scaling factor[%f]\n",
           scale == 0.0f ? 0.0 : static_cast<double>(scale));
    // A usable scale is always left behind, so that pif_read_gh's 1/scale stays finite.
    scale = 1.0f;
  }
  *g.scale = scale;

  if (got < 32) access_fault("PIF_READ_HEADER");
  int order = 0;
  memcpy(&order, block + 28, 4);  // non-zero reads non-zero in either order
  *g.byte_order = order;
  // The unit's order must be set before swap is taken; every word read below depends on it, the
  // image count at 24 included.
  set_unit_order(g.unit, order != 0 ? 1 : 0);
  const bool swap = unit_swaps(g.unit);
  *g.image_count = get_int(block, 24, swap);

  if (got < 68) access_fault("PIF_READ_HEADER");
  // The 32 raw bytes are copied with no terminator added.
  memcpy(g.version_text, block + 32, 32);
  if (g.version != nullptr) {
    float v = 0.0f;
    *g.version =
        leading_number(reinterpret_cast<const char*>(block + 32), 32, &v) ? v
                                                                          : 0.0f;
  }
  *g.htype = get_int(block, 64, swap);
  // A file of another header type is refused by its type whatever follows;
  // sizes it does not hold are left as they were.
  int* const sizes[3] = {g.nx, g.ny, g.nz};
  for (int i = 0; i < 3; ++i) {
    // Example: with got at 76, nx and ny are read and nz keeps its old value.
    if (got >= static_cast<size_t>(72 + 4 * i)) *sizes[i] = get_int(block, 68 + 4 * i, swap);
  }
  if (*g.htype != 1) {
    printf("[PIF_READ_HEADER] Don't understand this type [%d]\n", *g.htype);
    return 0;
  }
  // From the mode on, the whole 116-byte block is needed.
  if (got < sizeof block) access_fault("PIF_READ_HEADER");
  *g.mode = get_int(block, 80, swap);
  for (int i = 0; i < 4; ++i) *g.gh[i] = get_int(block, 84 + 4 * i, swap);
  float i2 = 0.0f;
  *g.i2map_scale =
      leading_number(reinterpret_cast<const char*>(block + 100), 16, &i2) ? i2
                                                                           : 0.0f;
  // Mode 6 always has one section, whatever word 76 holds, so a zero there does not fail the size
  // check below.
  if (*g.mode == 6) *g.nz = 1;
  // Sizes and counts below 1 describe no data that could be read.
  if (*g.image_count < 1 || *g.nx < 1 || *g.ny < 1 || *g.nz < 1) {
    printf("[PIF_READ_HEADER] Invalid image size [%d,%d,%d] or count [%d]\n",
           *g.nx, *g.ny, *g.nz, *g.image_count);
    return 0;
  }
  return 1;
}

// Sets the unit's order from the caller's byte_order first, so swap follows that order. With no
// stream nothing is written and no message is given. The 512-byte block is zero beyond offset 116.
void write_global(const GlobalFields& g) {
  set_unit_order(g.unit, *g.byte_order);
  FILE* f = stream_of(g.unit);
  if (f == nullptr) return;
  if (!seek_to(f, 0)) {
    printf("fseek() error.  If VMS have the file attributes changed?");
    fatal();
  }
  const bool swap = unit_swaps(g.unit);
  unsigned char block[kGlobalBytes] = {};
  block[0] = 8;
  // A single byte of 8 at offset 4 reads as a type that read_global accepts in either byte order.
  block[4] = 8;
  format_scale(block, 8, *g.scale);
  put_int(block, 24, *g.image_count, swap);
  put_int(block, 28, *g.byte_order, swap);
  // This overwrites the caller's version text. The 21 bytes copied end in a NUL, and the 32 bytes
  // written next carry whatever the caller's buffer held after it.
  memcpy(g.version_text, kVersionText, sizeof kVersionText);
  memcpy(block + 32, g.version_text, 32);
  put_int(block, 64, *g.htype, swap);
  put_int(block, 68, *g.nx, swap);
  put_int(block, 72, *g.ny, swap);
  put_int(block, 76, *g.nz, swap);
  put_int(block, 80, *g.mode, swap);
  for (int i = 0; i < 4; ++i) put_int(block, 84 + 4 * i, *g.gh[i], swap);
  format_scale(block, 100, *g.i2map_scale);
  if (!write_exact(f, block, sizeof block)) access_fault("PIF_WRITE_HEADER");
}

// Binds the fields to a pif_head; version is not null here, so a read through this path also
// parses the version.
GlobalFields global_of(pif_head* h) {
  return GlobalFields{h->unit,       &h->image_count, &h->scale,
                      &h->i2map_scale, &h->htype,     &h->nx,
                      &h->ny,        &h->nz,          &h->mode,
                      &h->byte_order, h->version_text, &h->version,
                      {&h->gh_ints_84[0], &h->gh_ints_84[1], &h->gh_ints_84[2],
                       &h->gh_ints_84[3]}};
}

// ---------------------------------------------------------------------------
// Data header.

enum class Kind { Int, Scaled, Background };
// One numeric field of the data header: its byte offset, how the stored word converts, and a
// pointer whose type (int or float) follows from kind.
struct Slot {
  int offset;
  Kind kind;
  void* field;
};

// Built for one call and then dropped; the pointers stay owned by the caller.
struct DataFields {
  int unit = 0;
  int image = 1;
  const int* image_count = nullptr;  // null: the walk stops at image
  float factor_in = 1.0f;            // scale (reading) or inv_scale (writing)
  float i2map_scale = 1.0f;
  float version = 0.0f;
  float* background = nullptr;
  int* nx = nullptr;
  int* ny = nullptr;
  int* nz = nullptr;
  int* mode = nullptr;
  int* htype = nullptr;
  int* data_position = nullptr;
  char* title = nullptr;
  char* text32 = nullptr;
  char* text16 = nullptr;
  char* text8 = nullptr;
  std::vector<Slot> slots;  // everything from offset 16 on but the texts
};

// Fills the slot table of every int and scaled field after the mode word.
void add_slots(DataFields* d, float* background, int* int_20, float* const* f18,
               int* rmin, int* rmax, float* mean, float* stddev, int* ints_272,
               float* f296, float* f300, int* i304, int* bin, int* i340,
               float* f344, int* i348, float* f352, float* f356, int* i360,
               int* i364, float* minimum, float* maximum, int* i376, int* i380,
               int* const* i384) {
  auto& s = d->slots;
  // Background is scaled on reading only when the version is at least 2.09, while writing always
  // scales it.
  s.push_back({16, Kind::Background, background});
  s.push_back({20, Kind::Int, int_20});
  // Example: i = 0 puts f18[2], the first cell length in data_of, at offset 48; the words at 24 to
  // 44, 72 to 80 and 100 to 112 get no slot, so reading ignores them and writing leaves them zero.
  for (int i = 0; i < 6; ++i) s.push_back({48 + 4 * i, Kind::Scaled, f18[2 + i]});
  s.push_back({84, Kind::Int, rmin});
  s.push_back({88, Kind::Int, rmax});
  s.push_back({92, Kind::Scaled, mean});
  s.push_back({96, Kind::Scaled, stddev});
  s.push_back({252, Kind::Scaled, f18[0]});
  s.push_back({256, Kind::Scaled, f18[1]});
  for (int i = 0; i < 3; ++i) s.push_back({260 + 4 * i, Kind::Scaled, f18[8 + i]});
  for (int i = 0; i < 6; ++i) s.push_back({272 + 4 * i, Kind::Int, ints_272 + i});
  s.push_back({296, Kind::Scaled, f296});
  s.push_back({300, Kind::Scaled, f300});
  s.push_back({304, Kind::Int, i304});
  s.push_back({308, Kind::Int, bin});
  // f18[11] to f18[17] land at 312 to 336, so pixel_size, the last of them, is at 336.
  for (int i = 0; i < 7; ++i) s.push_back({312 + 4 * i, Kind::Scaled, f18[11 + i]});
  s.push_back({340, Kind::Int, i340});
  s.push_back({344, Kind::Scaled, f344});
  s.push_back({348, Kind::Int, i348});
  s.push_back({352, Kind::Scaled, f352});
  s.push_back({356, Kind::Scaled, f356});
  s.push_back({360, Kind::Int, i360});
  s.push_back({364, Kind::Int, i364});
  s.push_back({368, Kind::Scaled, minimum});
  s.push_back({372, Kind::Scaled, maximum});
  s.push_back({376, Kind::Int, i376});
  s.push_back({380, Kind::Int, i380});
  // The last slot, at 408, ends at byte 412, which equals kDataWritten.
  for (int i = 0; i < 7; ++i) s.push_back({384 + 4 * i, Kind::Int, i384[i]});
}

// The caller chooses factor_in: scale for reading, inv_scale for writing. The f18 order here must
// match the offsets chosen in add_slots.
DataFields data_of(pif_head* h, float factor_in) {
  DataFields d;
  d.unit = h->unit;
  d.image = h->current_image;
  d.image_count = &h->image_count;
  d.factor_in = factor_in;
  d.i2map_scale = h->i2map_scale;
  d.version = h->version;
  d.background = &h->background;
  d.nx = &h->nx;
  d.ny = &h->ny;
  d.nz = &h->nz;
  d.mode = &h->mode;
  d.htype = &h->htype;
  d.data_position = &h->data_position;
  d.title = h->title;
  d.text32 = h->text32;
  d.text16 = h->text16;
  d.text8 = h->text8;
  float* f18[18] = {&h->dh_float_252,     &h->dh_float_256,
                    &h->cell[0],          &h->cell[1],
                    &h->cell[2],          &h->cell_angles[0],
                    &h->cell_angles[1],   &h->cell_angles[2],
                    &h->dh_floats_260[0], &h->dh_floats_260[1],
                    &h->dh_floats_260[2], &h->rcell[0],
                    &h->rcell[1],         &h->rcell[2],
                    &h->rcell_angles[0],  &h->rcell_angles[1],
                    &h->rcell_angles[2],  &h->pixel_size};
  int* i384[7];
  for (int i = 0; i < 7; ++i) i384[i] = &h->dh_ints_384[i];
  add_slots(&d, &h->background, &h->dh_int_20, f18, &h->rounded_minimum,
            &h->rounded_maximum, &h->mean, &h->stddev, h->dh_ints_272,
            &h->dh_float_296, &h->dh_float_300, &h->dh_int_304, &h->BIN_STORED,
            &h->dh_int_340, &h->dh_float_344, &h->dh_int_348, &h->dh_float_352,
            &h->dh_float_356, &h->dh_int_360, &h->dh_int_364, &h->minimum,
            &h->maximum, &h->dh_int_376, &h->dh_int_380, i384);
  return d;
}

// Reports an image that cannot be located or read in full, as opposed to the I/O faults that go to
// access_fault.
int unreadable(const DataFields& d) {
  printf("[PIF_READ_DATA_HEADER] Image [%d] unreadable.\n", d.image);
  return 1;
}

// Returns 0 when the header is read, and 1 when the image cannot be found or its sizes disagree.
// For htype 1 the offset is computed directly, since all images share one size; otherwise the
// blocks are walked one by one.
int read_data(DataFields& d) {
  FILE* f = stream_of(d.unit);
  if (f == nullptr) return unreadable(d);
  const int mode = *d.mode;
  const int64_t b = read_bytes_of_mode(mode);
  // Mode 20 uses 1/i2map_scale in place of the caller's factor; write_data multiplies by
  // i2map_scale for that mode.
  const float g = mode == 20 ? 1.0f / d.i2map_scale : d.factor_in;
  const bool swap = unit_swaps(d.unit);
  // Images are numbered from 1.
  if (d.image < 1) return unreadable(d);

  unsigned char block[kDataWritten];
  int64_t offset = 0;
  if (*d.htype == 1) {
    if (mode == 6) *d.nz = 1;
    // Offset = 512 + (image-1)*(512 + b*n). Example: 100x100x1 in mode 1 (b = 2) gives a step of
    // 20512, so image 3 starts at 41536. A negative or overflowing step makes the image
    // unreadable.
    const int64_t n = sample_count(*d.nx, *d.ny, *d.nz);
    int64_t data = 0;
    int64_t step = 0;
    if (n < 0 || !checked_mul(b, n, &data) || !checked_add(data, kDataBytes, &step) ||
        !checked_mul(step, d.image - 1, &offset) || !checked_add(offset, kGlobalBytes, &offset))
      return unreadable(d);
    // Checking the length before seeking turns a short file into an unreadable image rather than a
    // fault.
    if (!file_holds(f, offset, sizeof block)) return unreadable(d);
    if (!seek_to(f, offset) || !read_exact(f, block, sizeof block))
      access_fault("PIF_READ_DATA_HEADER");
    const int fx = get_int(block, 0, swap);
    const int fy = get_int(block, 4, swap);
    const int fz = mode == 6 ? 1 : get_int(block, 8, swap);
    // Mode 31 is exempt from the size comparison, and in mode 6 the z size counts as 1.
    if (mode != 31 && (fx != *d.nx || fy != *d.ny || fz != *d.nz)) {
      printf("Error in pif_read_data_header for image %d\n", d.image);
      printf("  - htype=1 implies all images should have the same size\n");
      printf("  - expected size is (%d,%d,%d)\n", *d.nx, *d.ny, *d.nz);
      printf("  - found size is    (%d,%d,%d) \n", fx, fy, fz);
      *d.data_position = as_position(offset + kDataBytes);
      return 1;
    }
    // The image's samples must be in the file too, at the size the file
    // stores them: binned once when its BIN_STORED says 2.
    const int64_t stored =
        pif_stored_samples(*d.nx, *d.ny, *d.nz, mode, get_int(block, 308, swap));
    if (stored < 0 || !checked_mul(b, stored, &data) || !checked_add(data, kDataBytes, &step) ||
        !file_holds(f, offset, step))
      return unreadable(d);
  } else {
    // Images of their own sizes: walk the blocks up to the wanted image.
    int last = d.image;
    // Without an image count there is no upper bound, and the walk stops only where the file runs
    // out.
    if (d.image_count != nullptr && last > *d.image_count) return unreadable(d);
    offset = kGlobalBytes;
    int sx = 0, sy = 0, sz = 0;
    for (int i = 1; i <= last; ++i) {
      unsigned char sizes[12];
      if (!file_holds(f, offset, kDataBytes)) return unreadable(d);
      if (!seek_to(f, offset) || !read_exact(f, sizes, sizeof sizes))
        access_fault("PIF_READ_DATA_HEADER");
      sx = get_int(sizes, 0, swap);
      sy = get_int(sizes, 4, swap);
      sz = mode == 6 ? 1 : get_int(sizes, 8, swap);
      const int64_t n = sample_count(sx, sy, sz);
      int64_t data = 0;
      int64_t next = 0;
      if (n < 0 || !checked_mul(b, n, &data) || !checked_add(offset, kDataBytes, &next) ||
          !checked_add(next, data, &next))
        return unreadable(d);
      // The offset moves only past earlier images, so after the loop it points at the wanted
      // header and sx, sy, sz hold that image's sizes.
      if (i < last) offset = next;
    }
    if (!seek_to(f, offset) || !read_exact(f, block, sizeof block))
      access_fault("PIF_READ_DATA_HEADER");
    *d.nx = sx;
    *d.ny = sy;
    *d.nz = sz;
  }
  *d.data_position = as_position(offset + kDataBytes);

  *d.mode = get_int(block, 12, swap);
  const bool scale_background = static_cast<double>(d.version) >= 2.09;
  // Example: a Scaled word of 250 with g = 0.01 reads as 2.5, while Int words are copied
  // unchanged.
  for (const Slot& s : d.slots) {
    const int v = get_int(block, s.offset, swap);
    if (s.kind == Kind::Int) {
      *static_cast<int*>(s.field) = v;
    } else if (s.kind == Kind::Background && !scale_background) {
      *static_cast<float*>(s.field) = static_cast<float>(v);
    } else {
      *static_cast<float*>(s.field) = static_cast<float>(v) * g;
    }
  }
  // The four text fields are copied raw, with no terminator added.
  memcpy(d.title, block + 116, 80);
  memcpy(d.text32, block + 196, 32);
  memcpy(d.text16, block + 228, 16);
  memcpy(d.text8, block + 244, 8);
  // An empty title becomes 75 blanks ended by a NUL.
  if (d.title[0] == '\0') {
    memset(d.title, ' ', 75);
    d.title[75] = '\0';
  }
  return 0;
}

// Writes the first 412 bytes of a data header at the given offset; the zero-filled block leaves
// every unassigned byte at zero. Always returns 0; a failed seek ends in fatal().
int write_data(const DataFields& d, int64_t offset) {
  FILE* f = stream_of(d.unit);
  if (!seek_to(f, offset)) {
    printf("DH fseek() error.  If VMS have the file attributes changed?");
    fatal();
  }
  const bool swap = unit_swaps(d.unit);
  const float factor = *d.mode == 20 ? d.i2map_scale : d.factor_in;
  unsigned char block[kDataWritten] = {};
  put_int(block, 0, *d.nx, swap);
  put_int(block, 4, *d.ny, swap);
  put_int(block, 8, *d.nz, swap);
  put_int(block, 12, *d.mode, swap);
  for (const Slot& s : d.slots) {
    const int v = s.kind == Kind::Int
                      ? *static_cast<const int*>(s.field)
                      : truncate_product(*static_cast<const float*>(s.field), factor);
    put_int(block, s.offset, v, swap);
  }
  put_text(block, 116, d.title, 72, 80);  // a NUL and 7 zeros follow
  // Each field keeps at most width-1 characters, so it always ends in at least one zero.
  put_text(block, 196, d.text32, 31, 32);
  put_text(block, 228, d.text16, 15, 16);
  put_text(block, 244, d.text8, 7, 8);
  if (!write_exact(f, block, sizeof block)) access_fault("PIF_WRITE_DATA_HEADER");
  return 0;
}

// Used by the entry points that take each field as its own argument. image stays 1 and image_count
// null; the caller sets the factor, i2map_scale and version afterwards.
DataFields data_of_pointers(
    int unit, float* background, int* rounded_minimum, int* rounded_maximum,
    float* mean, float* stddev, int* nx, int* ny, int* nz, int* data_position,
    int* mode, int* htype, char* title, char* text32, char* text16,
    char* text8, float* const* f18, int* ints_272, int* int_20,
    int* bin_stored, float* f296, float* f300, int* int_304, int* int_340,
    float* f344, int* int_348, float* f352, float* f356, int* int_360,
    int* int_364, float* minimum, float* maximum, int* int_376, int* int_380,
    int* const* i384) {
  DataFields d;
  d.unit = unit;
  d.background = background;
  d.nx = nx;
  d.ny = ny;
  d.nz = nz;
  d.mode = mode;
  d.htype = htype;
  d.data_position = data_position;
  d.title = title;
  d.text32 = text32;
  d.text16 = text16;
  d.text8 = text8;
  add_slots(&d, background, int_20, f18, rounded_minimum, rounded_maximum, mean,
            stddev, ints_272, f296, f300, int_304, bin_stored, int_340, f344,
            int_348, f352, f356, int_360, int_364, minimum, maximum, int_376,
            int_380, i384);
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------

void pif_init_head(pif_head* h) {
  h->unit = 0;
  h->image_count = 1;
  h->current_image = 1;
  h->inv_scale = 1.0f;
  h->scale = 1.0f;
  h->i2map_scale = 1.0f;
  h->htype = 1;
  h->nx = 0;
  h->ny = 0;
  h->nz = 1;
  h->mode = -99;
  // Files are written in the host's byte order unless the caller changes this.
  h->byte_order = host_big_endian() ? 1 : 0;
  // "Undefined" and blanks to 77 characters; the field's last two bytes are
  // never read or written.
  for (char* text : {h->version_text, h->title, h->text32, h->text16, h->text8}) {
    memset(text, ' ', 77);
    memcpy(text, "Undefined", 9);
    text[77] = '\0';
  }
  h->background = 0.0f;
  h->rounded_minimum = 0;
  h->rounded_maximum = 0;
  h->minimum = 0.0f;
  h->maximum = 0.0f;
  h->mean = 0.0f;
  h->stddev = 0.0f;
  h->data_position = 0;
  h->dh_float_252 = 1.0f;
  h->dh_float_256 = 90.0f;
  for (int i = 0; i < 3; ++i) {
    h->cell[i] = 0.0f;
    h->cell_angles[i] = 90.0f;
    h->dh_floats_260[i] = 1.0f;
    h->rcell[i] = 0.0f;
    h->rcell_angles[i] = 0.0f;
  }
  h->pixel_size = 0.0f;
  // Words 272 to 292 start as 1, 0, 0, 1, 0, 0.
  const int ints_272[6] = {1, 0, 0, 1, 0, 0};
  memcpy(h->dh_ints_272, ints_272, sizeof ints_272);
  h->dh_int_20 = 0;
  h->BIN_STORED = 1;
  h->dh_float_296 = 1.0f;
  h->dh_float_300 = 1.0f;
  h->dh_int_304 = 1;
  h->dh_int_340 = 0;
  h->dh_float_344 = 0.0f;
  h->dh_int_348 = 0;
  h->dh_float_352 = 0.0f;
  h->dh_float_356 = 0.0f;
  h->dh_int_360 = 0;
  h->dh_int_364 = 0;
  h->dh_int_376 = 0;
  h->dh_int_380 = 0;
  memset(h->gh_ints_84, 0, sizeof h->gh_ints_84);
  memset(h->dh_ints_384, 0, sizeof h->dh_ints_384);
}

int pif_read_gh(pif_head* h) {
  const int r = read_global(global_of(h));
  // This is recomputed even when the header is refused, from whatever scale then holds.
  h->inv_scale = 1.0f / h->scale;
  return r;
}

void pif_write_gh(pif_head* h) {
  // inv_scale is the value a writer sets; scale follows it unless it is zero.
  if (h->inv_scale != 0.0f) h->scale = 1.0f / h->inv_scale;
  write_global(global_of(h));
}

int pif_read_header(int* unit, int* image_count, float* scale,
                    float* i2map_scale, int* htype, int* nx, int* ny, int* nz,
                    int* mode, int* byte_order, char* version_text,
                    float* version, int* gh84, int* gh88, int* gh92,
                    int* gh96) {
  // The same read with each field given as its own argument; unit is read through its pointer.
  return read_global(GlobalFields{*unit, image_count, scale, i2map_scale, htype,
                                  nx, ny, nz, mode, byte_order, version_text,
                                  version, {gh84, gh88, gh92, gh96}});
}

int pif_write_header(int* unit, int* image_count, float* scale,
                     float* i2map_scale, int* htype, int* nx, int* ny, int* nz,
                     int* mode, int* byte_order, char* version_text, int* gh84,
                     int* gh88, int* gh92, int* gh96) {
  // No version pointer is given, so nothing is parsed, and version_text is overwritten with the
  // library's text.
  write_global(GlobalFields{*unit, image_count, scale, i2map_scale, htype, nx,
                            ny, nz, mode, byte_order, version_text, nullptr,
                            {gh84, gh88, gh92, gh96}});
  return 0;
}

int pif_read_dh(pif_head* h) {
  // Reads the data header of current_image, scaling by scale.
  DataFields d = data_of(h, h->scale);
  return read_data(d);
}

int pif_write_dh(pif_head* h) {
  // The position uses the byte counts of the write table, not those of the read table.
  const int64_t b = write_bytes_of_mode(h->mode);
  const int64_t k = h->current_image;
  int64_t n = -1;
  // A negative size leaves n at -1, and the offset then stays -1.
  if (h->nx >= 0 && h->ny >= 0 && h->nz >= 0) {
    int64_t plane = 0;
    if (!checked_mul(h->nx, h->ny, &plane) || !checked_mul(plane, h->nz, &n)) n = -1;
  }
  // 512*k + (k-1)*b*n; an image before the first or beyond the 64-bit range
  // has no position.
  int64_t offset = -1;
  int64_t sample_bytes = 0;
  int64_t before = 0;
  int64_t head_part = 0;
  int64_t sum = 0;
  // Example: k = 2 with 64x64x1 in mode 46 (b = 4) gives 1024 + 16384 = 17408, the same as
  // reading's 512 + (512 + 16384).
  if (k >= 1 && n >= 0 && checked_mul(b, n, &sample_bytes) &&
      checked_mul(sample_bytes, k - 1, &before) && checked_mul(kDataBytes, k, &head_part) &&
      checked_add(head_part, before, &sum))
    offset = sum;
  h->data_position = as_position(offset);
  return write_data(data_of(h, h->inv_scale), offset);
}

int pif_write_data_header(
    int* unit, float* inv_scale, float* i2map_scale, float* background,
    int* rounded_minimum, int* rounded_maximum, float* mean, float* stddev,
    int* nx, int* ny, int* nz, int* data_position, int* mode, int* htype,
    char* title, char* text32, char* text16, char* text8, float* f252,
    float* f256, float* cell_a, float* cell_b, float* cell_c, float* alpha,
    float* beta, float* gamma, float* f260, float* f264, float* f268,
    float* rcell_a, float* rcell_b, float* rcell_c, float* ralpha,
    float* rbeta, float* rgamma, float* pixel_size, int* ints_272,
    int* int_20, int* bin_stored, float* f296, float* f300, int* int_304,
    int* int_340, float* f344, int* int_348, float* f352, float* f356,
    int* int_360, int* int_364, float* minimum, float* maximum, int* int_376,
    int* int_380, int* i384, int* i388, int* i392, int* i396, int* i400,
    int* i404, int* i408) {
  float* const f18[18] = {f252,    f256,    cell_a, cell_b, cell_c, alpha,
                          beta,    gamma,   f260,   f264,   f268,   rcell_a,
                          rcell_b, rcell_c, ralpha, rbeta,  rgamma, pixel_size};
  int* const ints[7] = {i384, i388, i392, i396, i400, i404, i408};
  DataFields d = data_of_pointers(
      *unit, background, rounded_minimum, rounded_maximum, mean, stddev, nx, ny,
      nz, data_position, mode, htype, title, text32, text16, text8, f18,
      ints_272, int_20, bin_stored, f296, f300, int_304, int_340, f344, int_348,
      f352, f356, int_360, int_364, minimum, maximum, int_376, int_380, ints);
  d.factor_in = *inv_scale;
  d.i2map_scale = *i2map_scale;
  // The header goes wherever the caller's data_position says; no offset is computed here.
  return write_data(d, *data_position);
}

int pif_read_data_header(
    int* unit, int* image, float* scale, float* i2map_scale,
    float* background, int* rounded_minimum, int* rounded_maximum,
    float* mean, float* stddev, int* nx, int* ny, int* nz, int* data_position,
    int* mode, int* htype, char* title, char* text32, char* text16,
    char* text8, float* f252, float* f256, float* cell_a, float* cell_b,
    float* cell_c, float* alpha, float* beta, float* gamma, float* f260,
    float* f264, float* f268, float* rcell_a, float* rcell_b, float* rcell_c,
    float* ralpha, float* rbeta, float* rgamma, float* pixel_size,
    int* ints_272, int* bin_stored, float* f296, float* f300, int* int_304,
    int* int_340, float* f344, int* int_348, float* f352, float* f356,
    int* int_20, int* int_360, int* int_364, float* minimum, float* maximum,
    int* int_376, int* int_380, float* version, int* i384, int* i388,
    int* i392, int* i396, int* i400, int* i404, int* i408) {
  float* const f18[18] = {f252,    f256,    cell_a, cell_b, cell_c, alpha,
                          beta,    gamma,   f260,   f264,   f268,   rcell_a,
                          rcell_b, rcell_c, ralpha, rbeta,  rgamma, pixel_size};
  int* const ints[7] = {i384, i388, i392, i396, i400, i404, i408};
  DataFields d = data_of_pointers(
      *unit, background, rounded_minimum, rounded_maximum, mean, stddev, nx, ny,
      nz, data_position, mode, htype, title, text32, text16, text8, f18,
      ints_272, int_20, bin_stored, f296, f300, int_304, int_340, f344, int_348,
      f352, f356, int_360, int_364, minimum, maximum, int_376, int_380, ints);
  // The caller's image and version choose which block is read and whether background is scaled.
  d.image = *image;
  d.factor_in = *scale;
  d.i2map_scale = *i2map_scale;
  d.version = *version;
  return read_data(d);
}

// Writes a 500-byte header in an older layout at the caller's position. Returns 0 whether it is
// written or the stream is missing; only the message tells the two apart.
int pif_write_image_header(int* unit, int* image, float* inv_scale,
                           float* background, int* rounded_minimum,
                           int* rounded_maximum, float* mean, float* stddev,
                           int* nx, int* ny, int* nz, int* position, int* mode,
                           char* title, char* text32, char* text16,
                           char* text8) {
  FILE* f = stream_of(*unit);
  if (f == nullptr) {
    printf("[PIF_WRITE_IMAGE_HEADER] Image [%d] unwriteable.\n", *image);
    return 0;
  }
  if (!seek_to(f, *position)) {
    printf("IH fseek() error.  If VMS have the file attributes changed?");
    fatal();
  }
  const bool swap = unit_swaps(*unit);
  unsigned char block[500] = {};
  put_int(block, 0, *nx, swap);
  put_int(block, 4, *ny, swap);
  put_int(block, 8, *nz, swap);
  put_int(block, 12, *mode, swap);
  // Background, mean and stddev are scaled by inv_scale, while the rounded extremes go in as
  // given.
  put_int(block, 16, truncate_product(*background, *inv_scale), swap);
  // The integer half of nx, rounded toward zero.
  put_int(block, 20, *nx / 2, swap);
  put_int(block, 72, *rounded_minimum, swap);
  put_int(block, 76, *rounded_maximum, swap);
  put_int(block, 80, truncate_product(*mean, *inv_scale), swap);
  put_int(block, 84, truncate_product(*stddev, *inv_scale), swap);
  // The older layout keeps each text field's bytes as they stand, a NUL and
  // whatever follows it included.
  memcpy(block + 104, title, 80);
  memcpy(block + 184, text32, 32);
  memcpy(block + 216, text16, 16);
  memcpy(block + 232, text8, 8);
  if (!write_exact(f, block, sizeof block)) access_fault("PIF_WRITE_IMAGE_HEADER");
  return 0;
}
