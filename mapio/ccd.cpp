// CCD images: headerless 16-bit samples whose sizes and start the caller
// knows. The header reader only sees that the file is there and is a file.
#include <cstdio>

#include "mapio_internal.h"

namespace ferup {

int ccd_img_header(char* name, ImgHead* h) {
  // The file holds the samples the caller will ask for: a directory or a
  // device is no CCD image, even though it opens, and a FIFO is not waited
  // on; a missing file is named before the open message.
  FilePtr f(open_input("CCD file", name, "r", false));
  if (!f || special_file_cause(f.get(), "CCD file", name, true)) {
    printf("Unable to open %s file %s for reading!!!Aborting!!!\n", "CCD",
           name);
    return 70;
  }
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
