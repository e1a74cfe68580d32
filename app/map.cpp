// Map input: the map's header into the program's own description, the
// samples widened into the caller's density array, and the map report.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "ferupIO.h"
#include "vorna.h"

namespace {

// The map library takes sizes and sample counts as int.
constexpr int64_t MAP_IO_MAX = INT_MAX;

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// The projection samples a large map at scattered places along every ray
// and operator; with ordinary pages most samples cost a page-table walk.
// Asking for huge pages before the array is first written lets the kernel
// back it with them where it can (a hint only: the values are the same).
void prefer_huge_pages(double* data, int64_t n) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t huge = uintptr_t(2) << 20;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t end = begin + static_cast<uintptr_t>(n) * sizeof(double);
  const uintptr_t first = (begin + huge - 1) & ~(huge - 1);
  const uintptr_t last = end & ~(huge - 1);
  if (last > first)
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)n;
#endif
}

}  // namespace

int read_map_header(char* name, map_settings* ms) {
  if (name == nullptr) return 1;
  // The header reader opens the name as given while the data reader cuts it
  // at the first blank; a blank would let the two read different files.
  if (std::strchr(name, ' ') != nullptr) {
    std::printf("Map file name \"%s\" contains a blank!!!\n", name);
    return 1;
  }

  ImgHead h;
  std::memset(&h, 0, sizeof h);
  if (read_img_header(name, &ms->header.fmt, 1, &h) != 0) return 1;

  map_header& mh = ms->header;
  const size_t tlen = strnlen(h.title, sizeof h.title);
  const size_t keep = tlen < sizeof mh.title - 1 ? tlen : sizeof mh.title - 1;
  std::memset(mh.title, 0, sizeof mh.title);
  std::memcpy(mh.title, h.title, keep);
  if (verbose >= 3) std::printf("Map Title :\n%.80s\n", mh.title);

  const int n[3] = {h.nx, h.ny, h.nz};
  const float origin[3] = {h.OriginX, h.OriginY, h.OriginZ};
  int64_t start[3], end[3];
  for (int a = 0; a < 3; ++a) {
    // Truncation toward zero; an origin outside the int range has no index.
    const double o = origin[a];
    if (!(o > static_cast<double>(INT_MIN) - 1.0 &&
          o < static_cast<double>(INT_MAX) + 1.0)) {
      std::printf("Map origin %f is out of range!!!\n", o);
      return 1;
    }
    start[a] = static_cast<int64_t>(o);
    end[a] = start[a] + n[a] - 1;
    if (end[a] > INT_MAX || end[a] < INT_MIN) {
      std::printf("Map origin %f is out of range!!!\n", o);
      return 1;
    }
    mh.whole[a] = n[a];
    mh.start[a] = static_cast<int>(start[a]);
    mh.end[a] = static_cast<int>(end[a]);
  }
  if (verbose >= 3) {
    std::printf("Map dimensions:\n");
    std::printf(" %8d%8d%8d%8d%8d%8d%8d%8d%8d\n", mh.whole[0], mh.start[0],
                mh.end[0], mh.whole[1], mh.start[1], mh.end[1], mh.whole[2],
                mh.start[2], mh.end[2]);
  }
  for (int a = 0; a < 3; ++a) mh.actual[a] = mh.end[a] - mh.start[a] + 1;

  // Trilinear sampling needs two planes per axis.
  if (mh.actual[0] < 2 || mh.actual[1] < 2 || mh.actual[2] < 2) {
    std::printf("Map has dimension of zero or one!!!\n");
    return 1;
  }
  const int64_t plane = static_cast<int64_t>(mh.actual[0]) * mh.actual[1];
  if (plane > MAP_IO_MAX || plane * mh.actual[2] > MAP_IO_MAX) {
    std::printf("Map has too many samples (%d X %d X %d) to be read!!!\n",
                mh.actual[0], mh.actual[1], mh.actual[2]);
    return 1;
  }
  const double voxel = h.PixelSIZE;
  if (!(std::isfinite(voxel) && voxel > 0.0)) {
    std::printf("Map voxel size %f cannot be used!!!\n", voxel);
    return 1;
  }

  mh.voxel_size = voxel;
  for (int a = 0; a < 3; ++a) {
    mh.cell[a] = mh.actual[a] * mh.voxel_size;
    mh.cell_angle[a] = 90.0;
  }
  if (verbose >= 3) {
    std::printf("Map dimensions:\n");
    std::printf(" %12.5E%12.5E%12.5E%12.5E%12.5E%12.5E\n", mh.cell[0],
                mh.cell[1], mh.cell[2], mh.cell_angle[0], mh.cell_angle[1],
                mh.cell_angle[2]);
  }

  if (ms->endR == UNSET_MAX) {
    int64_t far = 0;
    for (int a = 0; a < 3; ++a) {
      if (abs64(mh.start[a]) > far) far = abs64(mh.start[a]);
      if (abs64(mh.end[a]) > far) far = abs64(mh.end[a]);
    }
    ms->endR = static_cast<double>(far) * mh.voxel_size;
  }
  if (ms->delta_R < 0) ms->delta_R = mh.voxel_size;
  return 0;
}

int read_map_data(char* name, map_settings* ms, double* map_density) {
  map_header& mh = ms->header;
  int ny = mh.actual[1], nx = mh.actual[0], nz = mh.actual[2];
  const int64_t n = static_cast<int64_t>(nx) * ny * nz;

  // The float samples are read into the upper half of the caller's double
  // array and widened forward in place, so that a map never takes more
  // memory than its doubles.
  float* samples = reinterpret_cast<float*>(
      reinterpret_cast<unsigned char*>(map_density) + n * sizeof(float));
  prefer_huge_pages(map_density, n);
  int progress = 0;
  if (read_map_(name, &mh.fmt, &ny, &nx, &nz, samples, &progress) > 0) {
    std::printf("Map %s reading error!!! Aborting!!!\n", name);
    return 2;
  }

  float mean = 0, sd = 0, max = 0, min = 0;
  img_statistics_widen(samples, map_density, n, &mean, &sd, &max, &min);
  // A sample that is not a number (or so large that its square overflows)
  // leaves a statistic that is not finite; such densities cannot be
  // projected, reported on the page or contoured.
  if (!(std::isfinite(mean) && std::isfinite(sd) && std::isfinite(max) &&
        std::isfinite(min))) {
    std::printf("Map %s holds densities that are not finite numbers!!! "
                "Aborting!!!\n",
                name);
    return 2;
  }
  mh.map_avg = mean;
  mh.map_std = sd;
  mh.map_max = max;
  mh.map_min = min;

  mh.map_absmax = std::fabs(mh.map_min) > std::fabs(mh.map_max)
                      ? std::fabs(mh.map_min)
                      : std::fabs(mh.map_max);
  if (verbose >= 3) {
    std::printf("Map Min Max: %f %f\n", mh.map_min, mh.map_max);
    std::printf("Map Avg Std: %f %f\n", mh.map_avg, mh.map_std);
  }
  return 0;
}

void print_map_params(const map_settings& ms) {
  const map_header& mh = ms.header;
  char fmt = mh.fmt;
  char fmtname[24] = "";
  get_fmtname(&fmt, fmtname);
  fmtname[sizeof fmtname - 1] = '\0';
  std::printf("    Format :    %s \n", fmtname);
  std::printf("Dimensions :    Column   Row   Section\n");
  std::printf("     Whole :%8d%8d%8d\n", mh.whole[0], mh.whole[1], mh.whole[2]);
  std::printf("    Actual :%8d%8d%8d\n", mh.actual[0], mh.actual[1],
              mh.actual[2]);
  std::printf("     Start :%8d%8d%8d\n", mh.start[0], mh.start[1], mh.start[2]);
  std::printf("     End   :%8d%8d%8d\n", mh.end[0], mh.end[1], mh.end[2]);
  std::printf(" Cell      :%8.3f%8.3f%8.3f\n", mh.cell[0], mh.cell[1],
              mh.cell[2]);
  std::printf("            %8.3f%8.3f%8.3f\n", mh.cell_angle[0],
              mh.cell_angle[1], mh.cell_angle[2]);
  std::printf("Voxel Size :%10.3f\n", mh.voxel_size);
  std::printf("Map Min Max:%10.3f%10.3f\n", mh.map_min, mh.map_max);
  std::printf("Map Avg Std:%10.3f%10.3f\n", mh.map_avg, mh.map_std);
}

// Reads n doubles from consecutive 12-character fields of a text map line.
// A field that does not parse leaves its element as it was; fields past the
// end of a short line are empty.
void read_data_line(const char* line, double* out, int n) {
  const size_t len = std::strlen(line);
  for (int i = 0; i < n; ++i) {
    char field[13] = "";
    const size_t at = static_cast<size_t>(i) * 12;
    if (at < len) {
      const size_t take = std::min<size_t>(12, len - at);
      std::memcpy(field, line + at, take);
      field[take] = '\0';
    }
    std::sscanf(field, "%lf", &out[i]);
  }
}

// The map is placed by its start alone; a projection that finds little of
// the map names ORIGIN words that are set, since they are then a likely
// cause of the misplacement.
int mrc_origin_words_set(const char* name) {
  if (name == nullptr) return -1;
  FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return -1;
  unsigned char b[12];
  const bool got = std::fseek(f, 196, SEEK_SET) == 0 &&
                   std::fread(b, 1, sizeof b, f) == sizeof b;
  std::fclose(f);
  if (!got) return -1;
  // A float word is zero when all its bytes are, or when only the sign bit
  // is set (-0.0): in the first byte for big-endian files, in the last for
  // little-endian ones. The file's byte order is not needed.
  for (int w = 0; w < 3; ++w) {
    const unsigned char* p = b + 4 * w;
    const bool middle_zero = p[1] == 0 && p[2] == 0;
    const bool zero = middle_zero && ((p[0] == 0 && p[3] == 0) ||
                                      (p[0] == 0x80 && p[3] == 0) ||
                                      (p[0] == 0 && p[3] == 0x80));
    if (!zero) return 1;
  }
  return 0;
}

void ToPRECI(const float* in, double* out, int64_t n) {
  for (int64_t i = 0; i < n; ++i) out[i] = in[i];
}
