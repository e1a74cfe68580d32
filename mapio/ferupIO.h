// ferupIO: map and image file I/O.
//
// One image header record for every format, format letters, and the entry
// points through which programs read and write maps and image stacks. The
// library reports failures by return codes and messages on standard output;
// it never ends the process.
#ifndef FERUPIO_H
#define FERUPIO_H

#include <cstdint>

// The image header record. The raw containers store it byte for byte, so
// its 164-byte layout is a file format.
struct ImgHead {
  int32_t Mode;
  int32_t nx;
  int32_t ny;
  int32_t nz;
  float PixelSIZE;
  float Theta;
  float Phi;
  float Omega;
  float OriginX;
  float OriginY;
  float OriginZ;
  float Magnification;
  float Voltage;
  float Defocus;
  float DefocusMajor;
  float DefocusMinor;
  float ImageBackground;
  float ImageMinimum;
  float ImageMaximum;
  float ImageAverage;
  float ImageStandardDeviation;
  char title[80];
};
static_assert(sizeof(ImgHead) == 164, "ImgHead is a 164-byte file record");

// Entry points used by the projection program.
int guess_format_(char* name, char* fmt);
int get_fmtname(char* fmt, char* buf);
int read_img_header(char* name, char* fmt, int n, ImgHead* h);
int read_map_(char* name, char* fmt, int* ny, int* nx, int* nz, float* data,
              int* verbose);
void img_statistics_(float* data, int nx, int ny, int nz, float* mean,
                     float* sd, float* max, float* min);

#endif  // FERUPIO_H
