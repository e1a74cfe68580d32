// Writers of maps, sections, boxes and raw 16-bit samples. Real values are
// stored rounded half away from zero through a scale factor.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pif_internal.h"

using namespace pif;

namespace {

// The two tags name the failing entry point in access_fault messages; which one is used follows
// the target width, not the calling function.
constexpr char kIntTag[] = "PIF_WRITE_MAP_FLTINT";
constexpr char kShortTag[] = "PIF_WRITE_MAP_SHORT_IMAGE";
// Target number of samples converted per write; a row wider than this still goes out as one whole
// row.
constexpr int64_t kChunkSamples = 1 << 16;

// Rounds half away from zero from the truncated product.
int64_t round_product(float t, int64_t truncated) {
  // d is the fraction dropped by truncation toward zero, so 2.5 (truncated 2) gives 3 and -2.5
  // (truncated -2) gives -3.
  const double d = static_cast<double>(t) - static_cast<double>(truncated);
  if (d >= 0.5) return truncated + 1;
  if (d <= -0.5) return truncated - 1;
  return truncated;
}

// The stored int32 of v * factor; false when it does not fit.
bool to_int32(float v, float factor, int32_t* out) {
  const float t = v * factor;
  const double td = static_cast<double>(t);
  // NaN fails the negated test because every comparison with it is false; 2147483648.0f also
  // fails, as it is above 2147483647.
  if (!(td <= 2147483647.0) || td < -2147483648.0) return false;
  *out = static_cast<int32_t>(round_product(t, static_cast<int64_t>(t)));
  return true;
}

// The low 16 bits of the rounded v * factor.
int16_t to_int16(float v, float factor) {
  const float t = v * factor;
  int64_t truncated = 0;
  // NaN stores 0, and products beyond about 9e18 are clamped so the int64 conversion stays
  // defined. The result wraps instead of saturating: 70000 keeps 70000 & 0xFFFF = 4464, and -1
  // keeps 0xFFFF, read back as -1.
  if (std::isnan(t))
    truncated = 0;
  else if (t >= 9.0e18f)
    truncated = INT64_MAX - 1;
  else if (t <= -9.0e18f)
    truncated = INT64_MIN + 1;
  else
    truncated = static_cast<int64_t>(t);
  const uint64_t r = static_cast<uint64_t>(round_product(t, truncated));
  return static_cast<int16_t>(static_cast<uint16_t>(r & 0xFFFFu));
}

// Writes nx*rows real values converted to int32 or int16 at position, a few
// whole rows per write.
void write_converted(int unit, const float* data, int64_t position, int nx,
                     int64_t rows, float factor, bool int32) {
  const char* tag = int32 ? kIntTag : kShortTag;
  int64_t total = 0;
  if (nx < 0 || rows < 0 || !checked_mul(nx, rows, &total)) access_fault(tag);
  // Returning here also keeps nx = 0 away from the division below.
  if (total == 0) return;
  FILE* f = stream_of(unit);
  if (!seek_to(f, position)) access_fault(tag);
  const bool swap = unit_swaps(unit);
  // Chunks hold whole rows: nx = 1000 gives 65 rows, or 65000 samples, and nx above 65536 gives
  // one row per chunk. Since total is nx*rows, every chunk, the last included, starts and ends on
  // a row boundary.
  const int64_t rows_per_chunk = std::max<int64_t>(1, kChunkSamples / nx);
  const int64_t chunk = std::min(rows_per_chunk, rows) * nx;
  std::vector<int32_t> buf32(int32 ? static_cast<size_t>(chunk) : 0);
  std::vector<int16_t> buf16(int32 ? 0 : static_cast<size_t>(chunk));
  for (int64_t done = 0; done < total;) {
    const int64_t n = std::min(chunk, total - done);
    const float* src = data + done;
    if (int32) {
      for (int64_t i = 0; i < n; ++i) {
        if (!to_int32(src[i], factor, &buf32[static_cast<size_t>(i)])) {
          // The rows before the one that overflows stay in the file.
          const int64_t whole = i / nx * nx;
          if (swap) swap32(buf32.data(), whole);
          if (!write_exact(f, buf32.data(), 4 * whole)) access_fault(tag);
          printf("[PIF_WRITE_MAP_FLTINT()] Overflow of int.[%f][%f]\n",
                 static_cast<double>(src[i]), static_cast<double>(factor));
          fatal();
        }
      }
      // Swapping after conversion puts the int32 values in the unit's byte order; the caller's
      // floats are never altered.
      if (swap) swap32(buf32.data(), n);
      if (!write_exact(f, buf32.data(), 4 * n)) access_fault(tag);
    } else {
      for (int64_t i = 0; i < n; ++i)
        buf16[static_cast<size_t>(i)] = to_int16(src[i], factor);
      if (swap) swap16(buf16.data(), n);
      if (!write_exact(f, buf16.data(), 2 * n)) access_fault(tag);
    }
    done += n;
  }
}

int64_t rows_of(const char* tag, int ny, int nz) {
  int64_t rows = 0;
  // A product that checked_mul rejects ends the program through access_fault.
  if (!checked_mul(ny, nz, &rows)) access_fault(tag);
  return rows;
}

// 1024 + bytes*nx*ny*(section-1)
int64_t section_position(const char* tag, int nx, int ny, int section,
                         int bytes) {
  // Example: nx = ny = 100, 2 bytes, section 3 gives 1024 + 2*10000*2 = 41024.
  int64_t plane = 0;
  int64_t before = 0;
  int64_t position = 0;
  if (!checked_mul(nx, ny, &plane) || !checked_mul(plane, bytes, &plane) ||
      !checked_mul(plane, section - 1, &before) || !checked_add(1024, before, &position))
    access_fault(tag);
  return position;
}

// The size rule of the whole-map writers: they never bin.
void check_map_size(const char* who, const pif_head* h, int nx, int ny,
                    int nz) {
  // Only a map larger in all three dimensions is refused here.
  if (nx != h->nx && nx > h->nx && ny > h->ny && nz > h->nz) {
    printf("%s - I don't know how to do this [%d][%d][%d][%d][%d]\n", who,
           h->nx, h->ny, nx, ny, h->BIN_STORED);
    fatal();
  }
  // Any difference from the header counts as binned. Binned data is accepted only when BIN_STORED
  // is 2, and full-size data only when it is not; either way the data is written unchanged.
  const int bin = nx == h->nx && ny == h->ny && nz == h->nz ? 1 : 2;
  if ((bin == 2 && h->BIN_STORED != 2) || (bin == 1 && h->BIN_STORED == 2)) {
    printf("%s() BIN not implemented on write yet... \n", who);
    fatal();
  }
}

void write_raw_shorts(int unit, const int16_t* data, int64_t position,
                      int64_t count, bool copy, const char* tag) {
  if (count < 0) access_fault(tag);
  FILE* f = stream_of(unit);
  if (!seek_to(f, position)) access_fault(tag);
  const bool swap = unit_swaps(unit);
  // Without copy the caller's buffer is written as given, so it must already be in file order.
  // With copy and a swap, at most 65536 samples at a time are copied and swapped, leaving the
  // caller's data intact.
  if (!copy || !swap) {
    if (!write_exact(f, data, 2 * count)) access_fault(tag);
    return;
  }
  std::vector<int16_t> buf(static_cast<size_t>(std::min(count, kChunkSamples)));
  for (int64_t done = 0; done < count;) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(buf.size()), count - done);
    memcpy(buf.data(), data + done, static_cast<size_t>(2 * n));
    swap16(buf.data(), n);
    if (!write_exact(f, buf.data(), 2 * n)) access_fault(tag);
    done += n;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

int pif_write_wmapi4(pif_head* h, float* map, int* nx, int* ny, int* nz) {
  // The whole map starts right after the 1024 header bytes and is scaled by the header's
  // inv_scale.
  check_map_size("PIF_WRITE_WMAPI4", h, *nx, *ny, *nz);
  write_converted(h->unit, map, 1024, *nx, rows_of(kIntTag, *ny, *nz),
                  h->inv_scale, true);
  return 0;
}

// Same layout as pif_write_wmapi4, but with no size check and with the caller's own unit and
// factor.
int pif_write_mapi4_(int* unit, float* map, int* nx, int* ny, int* nz,
                     float* factor) {
  write_converted(*unit, map, 1024, *nx, rows_of(kIntTag, *ny, *nz), *factor,
                  true);
  return 0;
}

int pif_write_map_fltint(int* unit, float* map, int* position, int* nx,
                         int* ny, int* nz, float* factor) {
  write_converted(*unit, map, *position, *nx, rows_of(kIntTag, *ny, *nz),
                  *factor, true);
  return 0;
}

int pif_write_boxi4(pif_head* h, float* box) {
  const int k = h->current_image;
  // Images count from 1 up to image_count.
  if (k < 1 || k > h->image_count) {
    printf("[PIF_WRITE_BOXI4() Invalid image [%d]\n", k);
    fatal();
  }
  int64_t plane = 0;
  int64_t position = 0;
  // box_position places image k at 512*(k+1) plus k-1 earlier boxes of nx*ny*4 bytes: nx = ny = 10
  // and k = 2 give 1536 + 400 = 1936, and k = 1 gives 1024.
  if (!checked_mul(h->nx, h->ny, &plane) || !checked_mul(plane, 4, &plane) ||
      !box_position(plane, k, &position))
    access_fault(kIntTag);
  write_converted(h->unit, box, position, h->nx, h->ny, h->inv_scale, true);
  return 0;
}

int pif_write_wmapi2(pif_head* h, float* map, int* nx, int* ny, int* nz) {
  check_map_size("PIF_WRITE_WMAPI2", h, *nx, *ny, *nz);
  write_converted(h->unit, map, 1024, *nx, rows_of(kShortTag, *ny, *nz),
                  h->inv_scale, false);
  return 0;
}

int pif_write_mapi2(int* unit, float* map, int* nx, int* ny, int* nz,
                    float* factor) {
  write_converted(*unit, map, 1024, *nx, rows_of(kShortTag, *ny, *nz), *factor,
                  false);
  return 0;
}

int pif_write_map_float_image(int* unit, float* map, int* position, int* nx,
                              int* ny, int* nz, float* factor) {
  write_converted(*unit, map, *position, *nx, rows_of(kShortTag, *ny, *nz),
                  *factor, false);
  return 0;
}

int pif_write_seci2(pif_head* h, float* section, int* nx, int* ny,
                    int* section_no) {
  int bin = 1;
  // Sizes larger in either dimension are refused; smaller ones mean a binned section.
  if (*nx != h->nx || *ny != h->ny) {
    if (*nx > h->nx || *ny > h->ny) {
      printf("PIF_WRITE_SEC2 - I don't know how to do this [%d][%d][%d][%d][%d]\n",
             h->nx, h->ny, *nx, *ny, h->BIN_STORED);
      fatal();
    }
    bin = 2;
  }
  if ((bin == 2 && h->BIN_STORED != 2) || (bin == 1 && h->BIN_STORED == 2)) {
    printf("PIF_WRITE_SECI2() BIN not implemented on write yet... \n");
    fatal();
  }
  // A section outside the map would land on the headers or past the map.
  if (*section_no < 1 || *section_no > h->nz) {
    printf("[PIF_WRITE_SECI2() Invalid section [%d]\n", *section_no);
    fatal();
  }
  // The position uses the passed nx and ny, so binned sections are spaced by the binned plane
  // size.
  write_converted(h->unit, section,
                  section_position(kShortTag, *nx, *ny, *section_no, 2), *nx,
                  *ny, h->inv_scale, false);
  return 0;
}

int pif_write_map_section(int* unit, float* section, int* section_no, int* nx,
                          int* ny, float* factor) {
  // No upper bound is checked here, unlike in pif_write_seci2.
  if (*section_no < 1) {
    printf("[PIF_WRITE_MAP_SECTION() Invalid section [%d]\n", *section_no);
    fatal();
  }
  write_converted(*unit, section,
                  section_position(kShortTag, *nx, *ny, *section_no, 2), *nx,
                  *ny, *factor, false);
  return 0;
}

int pif_write_map_short_image(int* unit, short* data, int* position,
                              int* count) {
  // The caller's samples are turned into the file's order in place.
  if (*count > 0 && unit_swaps(*unit)) swap16(data, *count);
  // copy is false because the samples are already in file order. When the unit swaps, the caller's
  // buffer is left swapped on return. A negative count is refused inside write_raw_shorts.
  write_raw_shorts(*unit, data, *position, *count, false, kShortTag);
  return 0;
}

int pif_write_short_image(int* unit, short* data, int* position, int* a,
                          int* b, int* c) {
  int64_t plane = 0;
  int64_t count = 0;
  // count is a*b*c samples. Because copy is true, the caller's array keeps the host order.
  if (!checked_mul(*a, *b, &plane) || !checked_mul(plane, *c, &count))
    access_fault("PIF_WRITE_SHORT_IMAGE");
  write_raw_shorts(*unit, data, *position, count, true, "PIF_WRITE_SHORT_IMAGE");
  return 0;
}
