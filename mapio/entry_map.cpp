// Map entry points: whole maps read and written, one section updated in
// place. Each format is one case of the switches below; the raw (R),
// compressed raw (C), TIFF (T) and PIF (P) formats add theirs beside X, M, E
// and S.
#include <cstdio>
#include <cstring>

#include "mapio_internal.h"

namespace {

using ferup::FilePtr;
using ferup::OutputFile;
using ferup::SectionProgress;

// 10 is the code for an unknown letter in all three map entry points.
int unknown_map_format() {
  printf("Don't understand this map format!!!\nAborting!!!\n");
  return 10;
}

int cannot_open_read(const char* label, const char* name, int code) {
  printf("Unable to open %s file %s for reading!!!Aborting!!!\n", label, name);
  return code;
}

int cannot_open_write(const char* label, const char* name, int code) {
  printf("Unable to open %s file %s for writing!!!Aborting!!!\n", label, name);
  return code;
}

int read_failed(const char* name, int code) {
  printf("Unable to read data from %s!!!\nAborting!!!\n", name);
  return code;
}

int write_failed(const char* name, int code) {
  printf("Unable to write data to %s!!!\nAborting!!!\n", name);
  return code;
}

// ---------------------------------------------------------------------------
// Reading.

int read_map_X(char* name, int ny, int nx, int nz, float* data, int verbose) {
  FilePtr f(ferup::open_input("XPLOR map", name, "r", true));
  if (!f) return cannot_open_read("XPLOR", name, 60);
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  if (ReadImgHead_X(f.get(), name, &h, 0) > 0) return 61;
  // Mode 6 is the only mode accepted, and the caller's sizes must match the header's.
  if (check_mode(name, 6, h.Mode) != 0) return 62;
  if (check_3D_dimension(name, ny, nx, nz, h.ny, h.nx, h.nz) != 0) return 63;
  return ferup::xplor_read_sections(f.get(), name, nx, ny, nz, data, verbose);
}

int read_map_M(char* name, int ny, int nx, int nz, float* data, int verbose) {
  FilePtr f(ferup::open_input("MRC file", name, "rb", false));
  if (!f) return cannot_open_read("MRC", name, 50);
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  ferup::MrcLayout layout;
  if (ferup::mrc_read_header(f.get(), name, &h, 0, &layout) != 0) return 51;
  // floats is false when mrc_mode_cause reports a cause for the mode word; the refusal waits until
  // after the cube message.
  const bool floats = !ferup::mrc_mode_cause(name, layout.mode_word);
  // A non-cubic map is only reported here; the mode and size checks below decide whether it is
  // read.
  if (!(h.nx == h.ny && h.ny == h.nz)) {
    printf("MRC file %s has %d X %d X %d samples; only cubic maps are read\n",
           name, h.nx, h.ny, h.nz);
  }
  if (check_mode(name, 6, h.Mode) != 0 || !floats) return 52;
  if (check_3D_dimension(name, ny, nx, nz, h.ny, h.nx, h.nz) != 0) return 53;
  // layout.axis holds indices 0 to 2 into "xyz", naming the axis along which the file's columns,
  // rows and sections run.
  if (verbose > 0 && !layout.in_xyz_order()) {
    static const char kAxis[] = "xyz";
    printf("MRC file %s: columns, rows and sections run along %c, %c and %c; "
           "read as x, y, z\n",
           name, kAxis[layout.axis[0]], kAxis[layout.axis[1]],
           kAxis[layout.axis[2]]);
  }
  // Progress counts the file's own sections, which need not run along z when the axes are
  // permuted.
  SectionProgress progress(layout.file_n[2], verbose);
  // mrc_read_xyz places the samples in data in x, y, z order, whatever the order in the file.
  if (!ferup::mrc_read_xyz(f.get(), layout, 0, nz, data, &progress)) {
    return read_failed(name, 54);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Writing.

int write_map_M(char* name, ImgHead* h, const float* data, int verbose) {
  OutputFile out(name);
  FILE* f = out.open_stdio("wb");
  // Every early return below skips out.commit().
  if (f == nullptr) return cannot_open_write("MRC", name, 50);
  if (WriteImgHead_M(f, name, h, 0) != 0) return 51;
  // per samples make one section; sections are written one at a time so that progress advances per
  // section.
  const int64_t per = static_cast<int64_t>(h->nx) * h->ny;
  SectionProgress progress(h->nz, verbose);
  for (int k = 0; k < h->nz; ++k) {
    progress.before(k);
    if (!ferup::write_exact(f, data + per * k, sizeof(float), per)) {
      return write_failed(name, 12);
    }
  }
  // Success also needs commit to succeed, and its failure gives the same code 12 as a short write.
  if (!out.commit()) return write_failed(name, 12);
  return 0;
}

// The three text formats: open, header, sections, close. open_code is the
// format's open failure, open_code + 1 its data failure.
template <typename Header>
int write_text_map(char* name, char fmt, const char* label, int open_code,
                   const ImgHead& h, const float* data, int verbose,
                   Header write_header) {
  // E uses 60 and 61, S 70 and 71, and X 80 and 81.
  const int data_code = open_code + 1;
  OutputFile out(name);
  FILE* f = out.open_stdio("w");
  if (f == nullptr) return cannot_open_write(label, name, open_code);
  // A failed header gives the data code, not the open code.
  if (!write_header(f)) return write_failed(name, data_code);
  const int rc =
      ferup::write_text_sections(f, data, fmt, h.ny, h.nx, h.nz, verbose);
  // The too-large message was already printed, so the code is returned without a second message.
  if (rc == ferup::kTextTooLarge) return data_code;
  if (rc != ferup::kTextOk || !out.commit()) return write_failed(name, data_code);
  return 0;
}

}  // namespace

int read_map_(char* name, char* fmt, int* ny, int* nx, int* nz, float* data,
              int* verbose) {
  if (!ferup::cut_name(name)) return ferup::kEmptyName;
  // verbose may be null, which means quiet.
  const int v = verbose != nullptr ? *verbose : 0;
  // E, S and D have no read case and return 10.
  switch (*fmt) {
    case 'X':
      return read_map_X(name, *ny, *nx, *nz, data, v);
    case 'M':
      return read_map_M(name, *ny, *nx, *nz, data, v);
    case 'R':
      return ferup::raw_read_map(name, *ny, *nx, *nz, data, v);
    case 'C':
      return ferup::craw_read_map(name, *ny, *nx, *nz, data, v);
    case 'T':
      return ferup::tiff_read_map(name, *ny, *nx, *nz, data, v);
    case 'P':
      return ferup::pif_read_map(name, *ny, *nx, *nz, data, v);
    default:
      return unknown_map_format();
  }
}

int write_map_(char* name, char* fmt, int* ny, int* nx, int* nz, float* data,
               int* verbose, float* pixel) {
  if (!ferup::cut_name(name)) return ferup::kEmptyName;
  const int v = verbose != nullptr ? *verbose : 0;
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  // Every written map is Mode 6 floats, and the statistics are filled before the switch so that
  // headers such as EM's carry the data's minimum and maximum.
  h.Mode = 6;
  rhead_init(&h, *nx, *ny, *nz);
  h.PixelSIZE = *pixel;
  img_statistics_(data, *nx, *ny, *nz, &h.ImageAverage,
                  &h.ImageStandardDeviation, &h.ImageMaximum, &h.ImageMinimum);
  const float px = *pixel;
  switch (*fmt) {
    case 'M':
      return write_map_M(name, &h, data, v);
    case 'R':
      return ferup::raw_write_map(name, &h, data, v);
    case 'C':
      return ferup::craw_write_map(name, &h, data, v);
    case 'T':
      return ferup::tiff_write_map(name, &h, data, v);
    case 'P':
      // PIF takes the header by value and the pixel size as a separate argument.
      return ferup::pif_write_map(name, h, px, data, v);
    case 'E': {
      // Refused before any file is made: no partial EM file is left behind.
      const int64_t n = ferup::sample_count(*nx, *ny, *nz);
      // 61 is the EM data code (60 + 1); em_values_fit has already printed the message and no file
      // has been made.
      if (!ferup::em_values_fit(data, n)) return 61;
      return write_text_map(name, 'E', "EM ASCII", 60, h, data, v, [&](FILE* f) {
        return ferup::em_write_header(f, h, h.nx, h.ny, h.nz, px);
      });
    }
    case 'S':
      return write_text_map(name, 'S', "Stack ASCII", 70, h, data, v,
                            [&](FILE* f) {
                              return ferup::stack_write_header(f, h.nx, h.ny,
                                                               h.nz);
                            });
    case 'X':
      return write_text_map(name, 'X', "XPLOR", 80, h, data, v, [&](FILE* f) {
        return ferup::xplor_write_header(f, h.nx, h.ny, h.nz, px);
      });
    default:
      return unknown_map_format();
  }
}

int write_map_sec_(char* name, char* fmt, int* ny, int* nx, int* nz, int* sec,
                   float* data) {
  // sec counts from 1: with nz = 10, the values 0 and 11 are refused with code 2, while 1 to 10
  // pass. These checks come before the name is trimmed.
  if (*sec > *nz) {
    printf(" Cannot write a section %d that is bigger than the total section "
           "number %d\n",
           *sec, *nz);
    printf(" Aborting!!!\n");
    return 2;
  }
  if (*sec < 1) {
    printf(" Cannot write a section %d that is smaller than the first section "
           "number 1\n",
           *sec);
    printf(" Aborting!!!\n");
    return 2;
  }
  if (!ferup::cut_name(name)) return ferup::kEmptyName;
  // M, X, E and S have no section case and return 10.
  switch (*fmt) {
    // Sections are updated in place only in the formats whose layout allows
    // it (raw, compressed raw, TIFF, PIF).
    case 'R':
      return ferup::raw_write_map_sec(name, *ny, *nx, *nz, *sec, data);
    case 'C':
      return ferup::craw_write_map_sec(name, *ny, *nx, *nz, *sec, data);
    case 'T':
      return ferup::tiff_write_section(name, *ny, *nx, *nz, *sec, data);
    case 'P':
      return ferup::pif_write_section(name, *ny, *nx, *nz, *sec, data);
    default:
      printf("Don't understand this projection format!!!\nAborting!!!\n");
      return 10;
  }
}
