// ferupIO: map and image file I/O.
//
// One image header record for every format, format letters, and the entry
// points through which programs read and write maps and image stacks. The
// library reports failures by return codes and messages on standard output;
// it never ends the process.
//
// Sizes are passed in the order rows, columns, sections (ny, nx, nz); data
// arrays belong to the caller and run x fastest, then y, then the section.
#ifndef FERUPIO_H
#define FERUPIO_H

#include <cstdint>
#include <cstdio>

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

// ---------------------------------------------------------------------------
// Entry points used by the projection program.
int guess_format_(char* name, char* fmt);
int get_fmtname(char* fmt, char* buf);
int read_img_header(char* name, char* fmt, int n, ImgHead* h);
int read_map_(char* name, char* fmt, int* ny, int* nx, int* nz, float* data,
              int* verbose);
void img_statistics_(float* data, int nx, int ny, int nz, float* mean,
                     float* sd, float* max, float* min);
// The same statistics of n samples, each sample widened into out[i] in the
// same pass. The samples may lie in out's own memory from its byte 4n on
// (the upper half of the doubles), or wholly outside it.
void img_statistics_widen(const float* in, double* out, int64_t n,
                          float* mean, float* sd, float* max, float* min);

// ---------------------------------------------------------------------------
// Further header, dimension and map entry points.
int read_img_dimention_(char* name, char* fmt, int* ny, int* nx, int* n);
int write_map_(char* name, char* fmt, int* ny, int* nx, int* nz, float* data,
               int* verbose, float* pixel);
int write_map_sec_(char* name, char* fmt, int* ny, int* nx, int* nz, int* sec,
                   float* data);
void print_progress(int i, int n, int* next, int phase);

// ---------------------------------------------------------------------------
// Image stacks: one image read, a whole stack written, with float or 16-bit
// samples.
int read_img_(int* kind, char* name, char* fmt, int* ny, int* nx, int* n,
              float* data, float* extra);
int write_img_(int* wmode, char* name, char* fmt, int* ny, int* nx, int* n,
               float* data, float* extra, int* verbose);
int read_Simg_(int* kind, char* name, char* fmt, int* ny, int* nx, int* n,
               short* data, float* extra);
int write_Simg_(int* wmode, char* name, char* fmt, int* ny, int* nx, int* n,
                short* data, float* extra, int* verbose);
void Simg_statistics_(unsigned short* data, int nx, int ny, int nz,
                      float* mean, float* sd, float* max, float* min);

// Scale factors of a PIF record (libPIF.h) from its statistics: the rule of
// image stacks (32-bit samples) and of maps (16-bit samples, with the cell
// from the sizes and pixel_size). Values that are not finite or do not round
// into 32 bits give no usable factor; the writers refuse them.
struct pif_head;
void calcScaleFactor_img(pif_head* h);
void calcScaleFactor_map(pif_head* h);

// ---------------------------------------------------------------------------
// The header record and small shared routines.
int rhead_init(ImgHead* h, int nx, int ny, int nz);
int getheader(int kind, float* extra, ImgHead* h, char* name);
int putheader(int kind, float* extra, ImgHead* h, char* name);
int check_mode(char* name, int asked, int actual);
int check_2D_dimension(char* name, int a1, int a2, int b1, int b2);
int check_3D_dimension(char* name, int a1, int a2, int a3, int b1, int b2,
                       int b3);
int AddStrEnd(char* name);
void add_id_(int* id, char* str);
long filesize(FILE* f);
int is_little_endian();
int generate_machine_stamp();
void img_short2float(short* in, float* out, int nx, int ny);
void img_swapshortbyte2float(unsigned char* in, float* out, int nx, int ny);
int read_fixed_data_line(char* line, float* out, int width, int count);

// ---------------------------------------------------------------------------
// Format primitives.
int ReadImgHead_X(FILE* f, char* name, ImgHead* h, int unused);
int WriteMap_A(FILE* f, float* data, char* fmt, int ny, int nx, int nz,
               int verbose);
int ReadImgHead_M(FILE* f, char* name, ImgHead* h, int kind);
int WriteImgHead_M(FILE* f, char* name, ImgHead* h, int kind);
int ReadImgData_M(FILE* f, char* name, int a, int b, float* data);
int WriteImgData_M(FILE* f, char* name, int a, int b, float* data);

// TIFF with the electron-microscopy tags (libtiff handles).
struct tiff;
typedef struct tiff TIFF;
int emtaginitialize_();
int open_T(TIFF** tif, char* name, char* mode);
int TIFFCountDirectories(TIFF* tif);
int ReadImgHead_T(int kind, TIFF* tif, char* name, int dir, ImgHead* h);
int SetImgHead_T(int kind, TIFF* tif, char* name, ImgHead* h);
int SetSImgHead_T(int kind, TIFF* tif, char* name, ImgHead* h);
int ReadImgData_T(TIFF* tif, char* name, int rows, int cols, float* data);
int ReadSImgData_T(TIFF* tif, char* name, int rows, int cols, short* data);
int WriteImgData_T(TIFF* tif, char* name, int rows, int cols, float* data);
int WriteSImgData_T(TIFF* tif, char* name, int rows, int cols, short* data);
int WriteImgDir_T(TIFF* tif, char* name, int n);

#endif  // FERUPIO_H
