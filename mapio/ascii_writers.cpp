// Text map writers: the section loop shared by X-PLOR, TSB EM ASCII (E) and
// Stack ASCII (S), and the headers of the two ASCII formats.
#include <cmath>
#include <cstdio>

#include "mapio_internal.h"

namespace ferup {
namespace {

constexpr double kEmLimit = 999999.0;  // six digits and a sign in "%7d"
constexpr int kPerRowLine = 11;        // E and S samples per line

// Printed once per refusal, both by the pre-scan in em_values_fit and by the writer when it meets
// a value that does not fit.
void print_em_limit_message() {
  const char stars[] =
      "******************************************************************************\n";
  printf("%s", stars);
  printf("ERROR:  The maximun density exceeds the output limit (6I)!\n");
  printf("        Unable to write the TSB ASCII EM format!!! Aborting!!!\n");
  printf("        Please use the \"-k\" scale down the map density.\n");
  printf("%s", stars);
}

bool em_fits(double rounded) {
  return rounded <= kEmLimit && rounded >= -kEmLimit;  // false for NaN too
}

}  // namespace

// Scans all count samples with the same round-half-up the writer uses, so an EM file can be
// refused before anything is created. It stops at the first value outside ±999999 and prints the
// message once; a count of zero or less passes.
bool em_values_fit(const float* data, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    if (!em_fits(std::floor(static_cast<double>(data[i]) + 0.5))) {
      print_em_limit_message();
      return false;
    }
  }
  return true;
}

bool em_write_header(FILE* f, const ImgHead& h, int nx, int ny, int nz,
                     float pixel) {
  // Five header lines are written and ferror is checked only at the end, since a stream's error
  // flag stays set once any fprintf fails.
  fprintf(f, "%4d\n", -4);
  fprintf(f, "Calculated by Ferup's Program\n");
  fprintf(f, "%4d%4d%4d%8.3f%8.3f%8.3f%8.3f%8.3f\n", nx, ny, nz,
          static_cast<double>(h.ImageMinimum),
          static_cast<double>(h.ImageMaximum), 1.0, 90.0, 1.0);
  // Cell lengths are sizes times pixel: nx = 64 with pixel 1.5 gives 96.00.
  const float a = static_cast<float>(nx) * pixel;
  const float b = static_cast<float>(ny) * pixel;
  const float c = static_cast<float>(nz) * pixel;
  fprintf(f, "%7.2f%7.2f%7.2f%7.2f%7.2f%7.2f\n", static_cast<double>(a),
          static_cast<double>(b), static_cast<double>(c), 90.0, 90.0, 90.0);
  fprintf(f, "%8.2f%8.2f%8.2f%4d%4d%4d%4d%4d%4d%4d%4d%4d\n", 1.0, 1.0, 1.0, 0,
          0, 0, 0, 0, 0, 0, 0, 0);
  return ferror(f) == 0;
}

bool stack_write_header(FILE* f, int nx, int ny, int nz) {
  // ny is written before nx, each in six columns.
  fprintf(f, "%6i%6i%6i\n", ny, nx, nz);
  return ferror(f) == 0;
}

int write_text_sections(FILE* f, const float* data, char fmt, int ny, int nx,
                        int nz, int verbose) {
  ChunkWriter w(f);
  SectionProgress progress(nz, verbose);
  const int64_t per =
      nx > 0 && ny > 0 ? static_cast<int64_t>(nx) * ny : 0;
  for (int k = 0; k < nz; ++k) {
    progress.before(k);
    const float* s = data + per * k;
    if (fmt == 'X') {
      xplor_write_section(&w, s, per, k);
    } else if (fmt == 'E' || fmt == 'S') {
      // y steps through the section a row at a time, and each row is cut into lines of up to
      // kPerRowLine samples, so nx = 25 gives lines of 11, 11 and 3.
      for (int64_t y = 0; y < per; y += nx) {
        for (int x = 0; x < nx; x += kPerRowLine) {
          const int n = nx - x < kPerRowLine ? nx - x : kPerRowLine;
          // Room for a full line is reserved, 65 bytes per sample plus the newline; advance then
          // commits only the bytes actually formatted.
          char* p = w.reserve(static_cast<size_t>(kPerRowLine) * 65 + 1);
          char* e = p;
          for (int j = 0; j < n; ++j) {
            const float v = s[y + x + j];
            if (fmt == 'E') {
              // Rounds half up, as the pre-scan does: 2.5 becomes 3 and -2.5 becomes -2.
              const double r = std::floor(static_cast<double>(v) + 0.5);
              if (!em_fits(r)) {
                // What was formatted before the oversized value is flushed, then the message is
                // printed; callers print no second message for kTextTooLarge.
                w.flush();
                print_em_limit_message();
                return kTextTooLarge;
              }
              e = format_int(e, static_cast<long>(r), 7);
            } else {
              *e++ = ' ';
              e = format_fixed6(e, v);
            }
          }
          *e++ = '\n';
          w.advance(static_cast<size_t>(e - p));
        }
      }
    }
    // Writer errors are checked once per section, so a failure ends the loop at the next section
    // boundary.
    if (!w.ok()) return kTextWriteFailed;
  }
  return w.flush() ? kTextOk : kTextWriteFailed;
}

}  // namespace ferup

int WriteMap_A(FILE* f, float* data, char* fmt, int ny, int nx, int nz,
               int verbose) {
  // Both too-large values and write failures come back as 1.
  return ferup::write_text_sections(f, data, *fmt, ny, nx, nz, verbose) ==
                 ferup::kTextOk
             ? 0
             : 1;
}
