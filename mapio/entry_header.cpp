// Header and dimension entry points: what a file holds, without its samples.
// Each format is one case of the switches below; the raw (R), compressed raw
// (C), TIFF (T), PIF (P) and CCD (D) formats add theirs beside X and M.
#include <cstdio>
#include <cstring>

#include "mapio_internal.h"

namespace {

using ferup::FilePtr;

int unknown_image_format() {
  printf("Don't understand this image format!!!\nAborting!!!\n");
  return 99;
}

// Prints the open message and passes the caller's code through, so each format keeps its own
// number.
int cannot_open(const char* label, const char* name, int code) {
  printf("Unable to open %s file %s for reading!!!Aborting!!!\n", label, name);
  return code;
}

int header_X(char* name, ImgHead* h) {
  FilePtr f(ferup::open_input("XPLOR map", name, "r", true));
  if (!f) return cannot_open("XPLOR", name, 60);
  // Only a positive result counts as a failure.
  if (ReadImgHead_X(f.get(), name, h, 0) > 0) return 61;
  return 0;
}

int header_M(char* name, ImgHead* h) {
  FilePtr f(ferup::open_input("MRC file", name, "rb", false));
  if (!f) return cannot_open("MRC", name, 50);
  // The layout is filled but dropped, because only the header is wanted here.
  ferup::MrcLayout layout;
  if (ferup::mrc_read_header(f.get(), name, h, 0, &layout) != 0) return 51;
  return 0;
}

}  // namespace

int read_img_header(char* name, char* fmt, int n, ImgHead* h) {
  // Zeroed first so that fields a format leaves unset read as zero; the CCD case sets only Mode.
  std::memset(h, 0, sizeof *h);
  // n, the record number, reaches only R, C, T and P.
  switch (*fmt) {
    case 'X':
      return header_X(name, h);
    case 'M':
      return header_M(name, h);
    case 'R':
      return ferup::raw_img_header(name, n, h);
    case 'C':
      return ferup::craw_img_header(name, n, h);
    case 'D':
      return ferup::ccd_img_header(name, h);
    case 'T':
      return ferup::tiff_read_header(name, n, h);
    case 'P':
      return ferup::pif_header(name, n, h);
    default:
      return unknown_image_format();
  }
}

int read_img_dimention_(char* name, char* fmt, int* ny, int* nx, int* n) {
  // An empty name is refused before any file is opened.
  if (!ferup::cut_name(name)) return ferup::kEmptyName;
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  int rc = 0;
  // R, C, T and P fill the sizes themselves, and for R and C *n comes in as the record to look at
  // and goes out as its nz. X and M fill h, whose sizes are copied below. 'D' has no case here and
  // reaches the default.
  switch (*fmt) {
    case 'R':
      return ferup::raw_img_dimension(name, ny, nx, n);
    case 'C':
      return ferup::craw_img_dimension(name, ny, nx, n);
    case 'X':
      rc = header_X(name, &h);
      break;
    case 'M':
      rc = header_M(name, &h);
      break;
    case 'T':
      return ferup::tiff_read_dimension(name, ny, nx, n);
    case 'P':
      return ferup::pif_dimension(name, ny, nx, n);
    default:
      return unknown_image_format();
  }
  if (rc != 0) return rc;
  *ny = h.ny;
  *nx = h.nx;
  *n = h.nz;
  return 0;
}
