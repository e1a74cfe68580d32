// Readers of images (with binning by 2 on request), maps, sections, boxes
// and raw 16-bit samples.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "pif_internal.h"

using namespace pif;

namespace {

// Reads samples from open PIF units and stores them as shorts or as floats scaled by the record's
// `scale`. The image readers go through read_planes, which seeks, checks the file's length, then
// reads planes one at a time or bins a single plane to half size with a 3 x 3 weighted mean. The
// map and section readers go through read_map, which checks the section range and bin factors and
// finds the first section at 1024 plus the bytes of the sections before it. It then hands over to
// map_worker, which scales or 3 x 3 x 3 smooths the samples and widens the record's extremes.
// Offsets are checked for overflow, and failures end the process except in the two plane entry
// points, which return 1.
constexpr float kWeights2[3][3] = {{0.0625f, 0.125f, 0.0625f},
                                   {0.125f, 0.25f, 0.125f},
                                   {0.0625f, 0.125f, 0.0625f}};
// Per-axis weights of the 3-D smoothing: their product over three axes sums to 4 * 4 * 4 = 64,
// hence the division by 64 in map_worker.
constexpr int kWeights3[3] = {1, 2, 1};

// scale is filled first, so a record with only inv_scale 0.5 gets scale 2, and inv_scale is then
// left as it is.
void fix_scales(pif_head* h) {
  if (h->scale == 0.0f) h->scale = 1.0f / h->inv_scale;
  if (h->inv_scale == 0.0f) h->inv_scale = 1.0f / h->scale;
}

void stars() { printf("***********************************************\n"); }

// A file already binned by 2 cannot be read back at full size, so a full-size request ends the
// process.
[[noreturn]] void cannot_expand(const char* who, int stored) {
  stars();
  printf("%s()\n", who);
  printf("Can't expand BIN! DiskBIN_STORE==[%d] You want[%d]\n", stored, 1);
  stars();
  fatal();
}

// The caller's array holds want samples; a reader never stores more.
void check_room(const char* who, int64_t want, int64_t needed) {
  if (needed <= want) return;
  printf("[%s() Output of [%lld] samples cannot hold [%lld]\n", who,
         static_cast<long long>(want < 0 ? 0 : want),
         static_cast<long long>(needed));
  fatal();
}

// A negative count from sample_count counts as no room, so check_room refuses any read that needs
// samples.
int64_t wanted(int a, int b, int c) {
  const int64_t n = sample_count(a, b, c);
  return n < 0 ? 0 : n;
}

// The system's error line for text; a file that ends early shows as such.
void system_error(const char* text, int err) {
  // errno is set so that perror prints err's text. An err of 0 marks a failed length check, where
  // no system error exists.
  if (err != 0) {
    errno = err;
    perror(text);
  } else {
    fprintf(stderr, "%s: file too short\n", text);
  }
}

// ---------------------------------------------------------------------------
// Planes of one-byte or int32 samples.

struct PlaneReader {
  // name, alloc_message, error_text and bin_message are the texts of the messages. int32 false
  // means one unsigned byte per sample, and true means a 32-bit integer multiplied by scale.
  const char* name;
  const char* alloc_message;
  const char* error_text;
  const char* bin_message;
  bool int32;
};

const PlaneReader kByteReader = {
    "pif_read_byteShort_image",
    "ERROR in pif_read_byteShort_image - can't allocate byte_buffer\n",
    "ERROR in pif_read_byteShort_image fseek", "ERROR reading byteshort image\n",
    false};
const PlaneReader kIntReader = {
    "pif_read_float_image",
    "ERROR in pif_read_float_image - can't allocate int_buffer\n",
    "ERROR in pif_read_float_image fseek", "ERROR reading float image\n", true};

// The converted value of stored sample i of a plane.
float plane_value(const PlaneReader& r, const std::vector<unsigned char>& raw,
                  int64_t i, bool swap, float scale) {
  // Byte samples are never scaled. 32-bit words are copied with memcpy, so the buffer needs no
  // alignment, and they are reversed when the unit's order differs from the host's.
  if (!r.int32) return static_cast<float>(raw[static_cast<size_t>(i)]);
  uint32_t w = 0;
  memcpy(&w, raw.data() + 4 * i, 4);
  if (swap) w = __builtin_bswap32(w);
  int v = 0;
  memcpy(&v, &w, 4);
  return static_cast<float>(v) * scale;
}

void bin_plane(const PlaneReader& r, const std::vector<unsigned char>& raw,
               int nx, int ny, bool swap, float scale, short* out16,
               float* out32) {
  // The whole plane is converted once, so the 3 x 3 neighbourhoods below can revisit samples
  // without decoding them again.
  std::vector<float> v(static_cast<size_t>(nx) * static_cast<size_t>(ny));
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = plane_value(r, raw, static_cast<int64_t>(i), swap, scale);
  // Every output starts as the first sample, so outputs that the binning loop does not reach keep
  // that value.
  const float first = v[0];
  const int mx = binned_size(nx);
  const int my = binned_size(ny);
  const size_t outputs = static_cast<size_t>(mx) * static_cast<size_t>(my);
  for (size_t i = 0; i < outputs; ++i) {
    if (r.int32)
      out32[i] = first;
    else
      out16[i] = static_cast<short>(first);
  }
  // Outside the plane: rows above and below and the column right of the last
  // count as the first sample; the column left of column 0 is column 0.
  auto at = [&](int row, int col) {
    if (row < 0 || row >= ny || col >= nx) return first;
    if (col < 0) col = 0;
    return v[static_cast<size_t>(row) * static_cast<size_t>(nx) +
             static_cast<size_t>(col)];
  };
  // When nx/2 is odd, binning starts at row and column 1 and stops one short of the end. For
  // example, nx = 6 gives s = 1 and columns 1 and 3, which fill output columns 0 and 1 of mx = 3.
  const int s = (nx / 2) % 2 != 0 ? 1 : 0;
  for (int row = s; row < ny - s; row += 2) {
    // s follows nx, not ny. With nx = 8 and ny = 7, s = 0 and rows 0, 2, 4, 6 are visited, but row
    // 6 maps to output row 3 while my = 3, so the loop stops.
    if (row / 2 >= my) break;  // rows of a plane whose halves differ in kind
    for (int col = s; col < nx - s; col += 2) {
      float sum = 0.0f;
      // kWeights2 sums to 1, so sum is a weighted mean of the 3 x 3 neighbourhood.
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
          sum += kWeights2[dr + 1][dc + 1] * at(row + dr, col + dc);
      const size_t o = static_cast<size_t>(row / 2) * static_cast<size_t>(mx) +
                       static_cast<size_t>(col / 2);
      if (r.int32)
        out32[o] = sum;
      else
        out16[o] = static_cast<short>(sum);
    }
  }
}

// Reads count planes at the stored size (bin 1) or one plane binned by 2.
// 0, or 1 after the messages.
int read_planes(const PlaneReader& r, int unit, int64_t position, int nx,
                int ny, int count, int bin, float scale, short* out16,
                float* out32) {
  // Bytes per stored sample, which sets the plane size and the offsets.
  const int64_t size = r.int32 ? 4 : 1;
  const int64_t plane = sample_count(nx, ny, 1);
  int64_t plane_bytes = 0;
  // A negative plane count or a byte count that overflows is reported with the allocation message.
  if (plane < 0 || !checked_mul(plane, size, &plane_bytes)) {
    printf("%s", r.alloc_message);
    return 1;
  }
  if (bin != 1 && bin != 2) {
    printf("ERROR in %s - Cannot bin data like this[%d]\n", r.name, bin);
    return 1;
  }
  // Binning uses only the first plane whatever count says. An unbinned count below 1 reads nothing
  // and succeeds.
  const int planes = bin == 2 ? 1 : count;
  if (planes < 1) return 0;
  FILE* f = stream_of(unit);
  if (!seek_to(f, position)) {
    // A missing stream is reported as a bad descriptor, because seek_to gives no errno for it.
    system_error(r.error_text, f == nullptr ? EBADF : errno);
    printf("ERROR seeking position %lld\n", static_cast<long long>(position));
    return 1;
  }
  // A file too short for what is asked is refused before any buffer exists.
  int64_t all = 0;
  if (!checked_mul(plane_bytes, planes, &all) || !file_holds(f, position, all)) {
    system_error(r.error_text, 0);
    if (bin == 2) {
      printf("%s", r.bin_message);
    } else {
      int first_short = 1;
      // Finds the first plane the file cannot hold in full. With 5 planes and 2.5 planes on disk,
      // first_short rises to 3, so section 3 is reported.
      while (first_short < planes &&
             file_holds(f, position, plane_bytes * first_short))
        ++first_short;
      printf("ERROR reading section %d\n", first_short);
    }
    return 1;
  }
  // A single plane buffer is reused for each plane read.
  std::vector<unsigned char> raw(static_cast<size_t>(plane_bytes));
  const bool swap = unit_swaps(unit);
  for (int p = 0; p < planes; ++p) {
    if (!read_exact(f, raw.data(), plane_bytes)) {
      system_error(r.error_text, errno);
      if (bin == 2)
        printf("%s", r.bin_message);
      else
        printf("ERROR reading section %d\n", p + 1);
      return 1;
    }
    if (bin == 2) {
      bin_plane(r, raw, nx, ny, swap, scale, out16, out32);
      break;
    }
    // Unbinned planes are laid out one after another in the output, plane p starting at p * nx *
    // ny.
    const size_t base = static_cast<size_t>(p) * static_cast<size_t>(plane);
    for (int64_t i = 0; i < plane; ++i) {
      if (r.int32)
        out32[base + static_cast<size_t>(i)] = plane_value(r, raw, i, swap, scale);
      else
        out16[base + static_cast<size_t>(i)] = raw[static_cast<size_t>(i)];
    }
  }
  return 0;
}

// pif_read_imgi1 and pif_read_imgi4.
void read_image(const char* who, const PlaneReader& r, pif_head* h,
                short* out16, float* out32, int want_nx, int want_ny, int k) {
  // Scales are completed before read_planes uses h->scale.
  fix_scales(h);
  if (k < 1 || k > h->image_count) {
    printf("[%s() Invalid image [%d]\n", who, k);
    fatal();
  }
  // Any wanted size other than the record's means a request for binning by 2.
  int bin = want_nx == h->nx && want_ny == h->ny ? 1 : 2;
  int sx = h->nx;
  int sy = h->ny;
  // With a binned file, sx and sy become the stored sizes, and the plane is copied without further
  // binning.
  if (h->BIN_STORED == 2) {
    // The file holds the binned plane: it is read as it stands.
    if (bin == 1) cannot_expand(who, h->BIN_STORED);
    bin = 1;
    sx = binned_size(h->nx);
    sy = binned_size(h->ny);
  }
  const int64_t plane = sample_count(sx, sy, 1);
  const int64_t outputs =
      bin == 1 ? plane : sample_count(binned_size(sx), binned_size(sy), 1);
  check_room(who, wanted(want_nx, want_ny, 1), outputs);
  // 512*k + (k-1)*b*nx*ny + 512
  int64_t before = 0;
  int64_t position = 0;
  // position = 512 * (k + 1) + (k - 1) * plane bytes. For k = 2 and a 100 x 100 int32 plane, that
  // is 1536 + 40000 = 41536.
  if (plane < 0 || !checked_mul(plane, r.int32 ? 4 : 1, &before) ||
      !checked_mul(before, k - 1, &before) || !checked_mul(512, k + 1, &position) ||
      !checked_add(position, before, &position))
    access_fault(who);
  // The record keeps -1 when the offset does not fit an int, while the read uses the full 64-bit
  // offset.
  h->data_position = as_position(position);
  // read_planes has already printed its messages, so a failure only needs the fatal exit here.
  if (read_planes(r, h->unit, position, sx, sy, 1, bin, h->scale, out16,
                  out32) != 0)
    fatal();
}

// ---------------------------------------------------------------------------
// Maps of int16 or int32 samples.

struct MapWorker {
  const char* tag;  // of the access messages
  int size;         // bytes per sample
};
// The tags prefix the access-fault messages of the two sample widths.
const MapWorker kShortWorker = {"PIF_READ_MAP_SHORT_IMAGE", 2};
const MapWorker kIntWorker = {"PIF_READ_MAP_INT_IMAGE", 4};

// Samples are sign-extended from 16 or 32 bits, reversed first when the file's order differs from
// the host's.
int64_t stored_sample(const MapWorker& w, const unsigned char* p, bool swap) {
  if (w.size == 2) {
    uint16_t v = 0;
    memcpy(&v, p, 2);
    if (swap) v = __builtin_bswap16(v);
    return static_cast<int16_t>(v);
  }
  uint32_t v = 0;
  memcpy(&v, p, 4);
  if (swap) v = __builtin_bswap32(v);
  return static_cast<int32_t>(v);
}

// Reads count sections of nx x ny stored samples from position; bin 1 stores
// them scaled, bin 2 stores the 3 x 3 x 3 smoothed map of half the size.
// The record's extremes widen to every value stored.
void map_worker(const MapWorker& w, pif_head* h, float* out, int64_t position,
                int nx, int ny, int count, int bin) {
  // A bin below 2 is treated as 1.
  if (bin > 2) {
    printf("%s - Cannot bin data like this[%d]\n", w.tag, bin);
    fatal();
  }
  FILE* f = stream_of(h->unit);
  const int64_t plane = sample_count(nx, ny, 1);
  int64_t plane_bytes = 0;
  int64_t all = 0;
  // The file is checked to hold all count sections before anything is read, so a short file fails
  // before any output is written.
  if (plane < 0 || count < 1 || !checked_mul(plane, w.size, &plane_bytes) ||
      !checked_mul(plane_bytes, count, &all) || !seek_to(f, position) ||
      !file_holds(f, position, all))
    access_fault(w.tag);
  const bool swap = unit_swaps(h->unit);
  const float scale = h->scale;
  // lo and hi start from the record's values, so they can only widen.
  float lo = h->minimum;
  float hi = h->maximum;
  auto note = [&](float v) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  };

  std::vector<unsigned char> raw(static_cast<size_t>(plane_bytes));
  if (bin <= 1) {
    for (int z = 0; z < count; ++z) {
      if (!read_exact(f, raw.data(), plane_bytes)) access_fault(w.tag);
      // Section z is stored at offset z * nx * ny of the output.
      float* o = out + static_cast<size_t>(z) * static_cast<size_t>(plane);
      for (int64_t i = 0; i < plane; ++i) {
        const float v =
            static_cast<float>(stored_sample(w, raw.data() + w.size * i, swap)) *
            scale;
        o[i] = v;
        note(v);
      }
    }
    h->minimum = lo;
    h->maximum = hi;
    return;
  }

  // Three stored sections at a time, as int values; sections before the
  // first, rows above the first and columns left of the first count as 0.
  const int mx = binned_size(nx);
  const int my = binned_size(ny);
  const size_t out_plane = static_cast<size_t>(mx) * static_cast<size_t>(my);
  // sec[0], sec[1] and sec[2] hold sections z - 1, z and z + 1 as integers.
  std::vector<int64_t> sec[3];
  for (auto& s : sec) s.assign(static_cast<size_t>(plane), 0);
  auto load = [&](int z, std::vector<int64_t>* into) {
    // Before the first section, zeros stand in for data.
    if (z < 0) {
      std::fill(into->begin(), into->end(), 0);
      return;
    }
    // Each load seeks for itself, because a swap can skip reads and leave the stream somewhere
    // else.
    if (!seek_to(f, position + plane_bytes * z) ||
        !read_exact(f, raw.data(), plane_bytes))
      access_fault(w.tag);
    for (int64_t i = 0; i < plane; ++i)
      (*into)[static_cast<size_t>(i)] =
          stored_sample(w, raw.data() + w.size * i, swap);
  };
  const int s = (nx / 2) % 2 != 0 ? 1 : 0;
  // When the step of 2 makes the last z + 1 the new z - 1, the held section is swapped in instead
  // of read again. For example, z = 0 loads -1, 0 and 1, then z = 2 swaps section 1 into sec[0]
  // and loads 2 and 3.
  int loaded_next = -2;  // the section held in sec[2]
  // The bound keeps z + 1 below count - s, inside the stored sections.
  for (int z = s; z < count - s - 1; z += 2) {
    if (loaded_next == z - 1) {
      std::swap(sec[0], sec[2]);
    } else {
      load(z - 1, &sec[0]);
    }
    load(z, &sec[1]);
    load(z + 1, &sec[2]);
    loaded_next = z + 1;
    // Rows and columns stop two short of the end, so r + 1 and c + 1 stay inside the section.
    // Negative neighbours are skipped, which counts them as 0.
    for (int r = s; r < ny - s - 2; r += 2) {
      for (int c = s; c < nx - s - 2; c += 2) {
        double sum = 0.0;
        for (int dz = 0; dz < 3; ++dz) {
          for (int dr = -1; dr <= 1; ++dr) {
            if (r + dr < 0) continue;
            const size_t row = static_cast<size_t>(r + dr) * static_cast<size_t>(nx);
            for (int dc = -1; dc <= 1; ++dc) {
              if (c + dc < 0) continue;
              const int weight = kWeights3[dz] * kWeights3[dr + 1] * kWeights3[dc + 1];
              sum += weight * static_cast<double>(sec[dz][row + static_cast<size_t>(c + dc)]);
            }
          }
        }
        // Near the first row or column, skipped neighbours make the weights total less than 64, so
        // those values come out lower.
        const float v = static_cast<float>(sum / 64.0) * scale;
        out[static_cast<size_t>(z / 2) * out_plane +
            static_cast<size_t>(r / 2) * static_cast<size_t>(mx) +
            static_cast<size_t>(c / 2)] = v;
        note(v);
      }
    }
  }
  h->minimum = lo;
  h->maximum = hi;
}

struct MapRequest {
  int lower;
  int upper;
  int bin;
  // lower and upper are an inclusive 1-based section range. bin is the requested factor.
  int64_t room;  // samples the caller's array holds
};

// Range, bin and size rules shared by the map and section readers, then the
// worker.
void read_map(pif_head* h, float* out, MapRequest q, bool int16) {
  const char* who = int16 ? "PIF_READ_MAPI2" : "PIF_READ_WMAPI4";
  // Each end of the range must lie in 1..nz.
  if (q.lower < 1 || q.upper > h->nz || q.lower > h->nz || q.upper < 1) {
    printf("[%s() Invalid section range [%d][%d]\n", who, q.lower, q.upper);
    fatal();
  }
  // For the 32-bit readers, mode 21 and 22 data must be read with exactly the stored bin factor.
  if (!int16 && (h->mode == 21 || h->mode == 22) && q.bin != h->BIN_STORED) {
    printf("PIF_READ_WMAPI4()  - PRJS/PFTS data\n");
    printf("Incompatible bin factors BIN_STORED[%d] BIN_EXEC[%d]\n",
           h->BIN_STORED, q.bin);
    fatal();
  }
  int sx = h->nx;
  int sy = h->ny;
  int bin = q.bin;
  if (h->BIN_STORED == 2) {
    if (bin == 1) cannot_expand(who, h->BIN_STORED);
    sx = stored_binned_size(h->nx, h->mode);
    sy = stored_binned_size(h->ny, h->mode);
    bin = 1;
  }
  const int count = q.upper - q.lower + 1;
  // Binning by 2 halves all three dimensions, the section count included.
  const int64_t outputs =
      bin == 1 ? sample_count(sx, sy, count)
               : sample_count(binned_size(sx), binned_size(sy), binned_size(count));
  if (outputs < 0) access_fault(int16 ? kShortWorker.tag : kIntWorker.tag);
  check_room(who, q.room, outputs);
  // Binned 16-bit reads handle only the whole map.
  if (int16 && bin == 2 && !(q.lower == 1 && q.upper == h->nz)) {
    printf("Don't know how to truncate the MAP with binned data.\n");
    printf("[P_R_M_S_I] [%d][%d][%d]-[%d][%d][%d]\n", 1, 1, q.lower, sx, sy,
           q.upper);
    fatal();
  }
  // 1024 + b*nx*ny*(first-1)
  const MapWorker& w = int16 ? kShortWorker : kIntWorker;
  int64_t before = 0;
  int64_t position = 0;
  // For example, a 64 x 64 int16 map with lower = 3 gives 8192 * 2 + 1024 = 17408.
  if (!checked_mul(sample_count(sx, sy, 1), w.size, &before) ||
      !checked_mul(before, q.lower - 1, &before) || !checked_add(1024, before, &position))
    access_fault(w.tag);
  h->data_position = as_position(position);
  map_worker(w, h, out, position, sx, sy, count, bin);
}

}  // namespace

// ---------------------------------------------------------------------------

int pif_read_byteshort_image(int* unit, short* out, int* position, int* nx,
                             int* ny, int* count, int* bin) {
  // Byte samples are not scaled, and out receives one short per sample.
  return read_planes(kByteReader, *unit, *position, *nx, *ny, *count, *bin,
                     1.0f, out, nullptr);
}

int pif_read_float_image(int* unit, float* out, int* position, int* nx,
                         int* ny, int* count, int* bin, float* scale) {
  return read_planes(kIntReader, *unit, *position, *nx, *ny, *count, *bin,
                     *scale, nullptr, out);
}

// Always 0, since every failure ends the process inside read_image.
int pif_read_imgi1(pif_head* h, short* out, int* nx, int* ny, int* image) {
  read_image("PIF_READ_IMGI1", kByteReader, h, out, nullptr, *nx, *ny, *image);
  return 0;
}

int pif_read_imgi4(pif_head* h, float* out, int* nx, int* ny, int* image) {
  read_image("PIF_READ_IMGI4", kIntReader, h, nullptr, out, *nx, *ny, *image);
  return 0;
}

int pif_read_wmapi2(pif_head* h, float* out, int* nx, int* ny, int* nz) {
  fix_scales(h);
  // A BIN_STORED outside 1..2 is reset to 1 in the caller's record.
  if (h->BIN_STORED < 1 || h->BIN_STORED > 2) h->BIN_STORED = 1;
  // The whole stored map is requested, at the binned depth when the file holds binned data.
  const int snz = h->BIN_STORED == 2 ? stored_binned_size(h->nz, h->mode) : h->nz;
  // The 16-bit readers bin only when all three sizes differ from the record's, while the 32-bit
  // readers bin when nx or ny differs.
  const int bin = *nx != h->nx && *ny != h->ny && *nz != h->nz ? 2 : 1;
  read_map(h, out, {1, snz, bin, wanted(*nx, *ny, *nz)}, true);
  return 0;
}

int pif_read_mapi2(pif_head* h, float* out, int* first, int* last, int* nx,
                   int* ny, int* nz) {
  fix_scales(h);
  if (h->BIN_STORED < 1 || h->BIN_STORED > 2) h->BIN_STORED = 1;
  // first and last may come in either order.
  const int lower = std::min(*first, *last);
  const int upper = std::max(*first, *last);
  const int bin = *nx != h->nx && *ny != h->ny && *nz != h->nz ? 2 : 1;
  read_map(h, out, {lower, upper, bin, wanted(*nx, *ny, *nz)}, true);
  return 0;
}

int pif_read_wmapi4(pif_head* h, float* out, int* nx, int* ny, int* nz) {
  fix_scales(h);
  const int bin = *nx != h->nx || *ny != h->ny ? 2 : 1;
  read_map(h, out, {1, *nz, bin, wanted(*nx, *ny, *nz)}, false);
  return 0;
}

int pif_read_mapi4_(pif_head* h, float* out, int* first, int* last, int* nx,
                    int* ny) {
  fix_scales(h);
  const int lower = std::min(*first, *last);
  const int upper = std::max(*first, *last);
  const int bin = *nx != h->nx || *ny != h->ny ? 2 : 1;
  // The room counted covers only the requested sections.
  read_map(h, out, {lower, upper, bin, wanted(*nx, *ny, upper - lower + 1)},
           false);
  return 0;
}

int pif_read_seci4(pif_head* h, float* out, int* nx, int* ny, int* section) {
  fix_scales(h);
  const int bin = *nx != h->nx || *ny != h->ny ? 2 : 1;
  read_map(h, out, {*section, *section, bin, wanted(*nx, *ny, 1)}, false);
  return 0;
}

int pif_read_boxi4(pif_head* h, float* out) {
  // The box read is the record's current image.
  const int k = h->current_image;
  if (k < 1 || k > h->image_count) {
    printf("[PIF_READ_BOXI4() Invalid image [%d]\n", k);
    fatal();
  }
  const int64_t plane = sample_count(h->nx, h->ny, 1);
  int64_t bytes = 0;
  int64_t position = 0;
  FILE* f = stream_of(h->unit);
  // Box k starts at 512 + 512k + bytes * (k - 1), so box 1 starts at 1024.
  if (plane < 0 || !checked_mul(plane, 4, &bytes) ||
      !box_position(bytes, k, &position) || !seek_to(f, position) ||
      !file_holds(f, position, bytes) || !read_exact(f, out, bytes))
    access_fault("PIF_READ_BOXI4");
  const bool swap = unit_swaps(h->unit);
  for (int64_t i = 0; i < plane; ++i) {
    uint32_t w = 0;
    // The stored integer bits are decoded in place in out. This works because the header asserts
    // 4-byte floats.
    memcpy(&w, out + i, 4);
    if (swap) w = __builtin_bswap32(w);
    int v = 0;
    memcpy(&v, &w, 4);
    out[i] = static_cast<float>(v) * h->scale;
  }
  return 0;
}

int pif_read_short_image(pif_head* h, short* out, int* position, int* a,
                         int* b, int* c) {
  int64_t count = 0;
  int64_t plane = 0;
  FILE* f = stream_of(h->unit);
  // a * b * c 16-bit samples are read as one block, with the file's length checked first.
  if (!checked_mul(*a, *b, &plane) || !checked_mul(plane, *c, &count) ||
      !seek_to(f, *position) || !file_holds(f, *position, 2 * count) ||
      !read_exact(f, out, 2 * count))
    access_fault("PIF_READ_SHORT_IMAGE");
  // Samples are reversed in place when the unit's byte order differs from the host's.
  if (unit_swaps(h->unit)) swap16(out, count);
  return 0;
}
