// CCD images: headerless 16-bit samples whose sizes and start the caller
// knows. The header reader only sees that the file is there.
#include <cstdio>

#include "mapio_internal.h"

namespace ferup {

int ccd_img_header(char* name, ImgHead* h) {
  char mode[] = "r";
  char label[] = "CCD";
  FILE* raw = nullptr;
  if (open_R(&raw, name, mode, label) != 0) return 70;
  FilePtr f(raw);
  h->Mode = 2;
  return 0;
}

}  // namespace ferup

int ReadImgData_D(FILE* f, char* name, int a, int b, short* data) {
  const int64_t n = a > 0 && b > 0 ? static_cast<int64_t>(a) * b : 0;
  if (!ferup::read_exact(f, data, sizeof *data, n)) {
    printf("Unable to read data from RAW file %s!!!\nAborting!!!\n", name);
    return 1;
  }
  return 0;
}
