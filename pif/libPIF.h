// libPIF: the PIF container.
//
// A PIF file is a 512-byte global header followed, for every image, by a
// 512-byte data header and the image's samples (integers of one, two or four
// bytes; real values are stored scaled). Open files are addressed by a unit
// number 0..999. Every entry point exists under two names, the plain one and
// the same name with a trailing underscore, and takes its arguments by
// pointer.
//
// The library reports an unrecognised header by its result. It ends the
// process with exit status 40 (after its message on standard output) when a
// file cannot be opened, read, written or positioned, when the unit number is
// outside the table, and on its other refusals (image or section out of
// range, a binning it cannot do, an integer overflow on writing). Before it
// ends the process it closes every unit it holds open.
//
// Positions that do not fit an int are stored as -1 in `data_position`; the
// library itself seeks with 64-bit offsets.
#ifndef LIBPIF_H
#define LIBPIF_H

#include <cstdio>

static_assert(sizeof(int) == 4 && sizeof(float) == 4,
              "the PIF record holds 32-bit ints and floats");

// The in-memory header record: the unit, the global header's values, the
// current image's data-header values and the scale factors. The caller owns
// it and starts it with pif_init_head. Fields named after an offset are kept
// for the caller; the library only stores and reloads them.
struct pif_head {
  int unit;
  int image_count;
  int current_image;  // 1-based image of the next data-header read or write
  float inv_scale;    // real value * inv_scale = stored integer
  float scale;        // stored integer * scale = real value
  float i2map_scale;  // factor of the header floats in PIF mode 20
  int htype;          // 1: every image has the size nx, ny, nz
  int nx;
  int ny;
  int nz;
  int mode;           // PIF mode (sample kind); -99 undefined
  int byte_order;     // 0 little-endian, non-zero big-endian
  char version_text[80];
  float background;
  int rounded_minimum;
  int rounded_maximum;
  float minimum;
  float maximum;
  float mean;
  float stddev;
  int data_position;  // data header (after writing) or first sample (after reading)
  char title[80];
  char text32[80];
  char text16[80];
  char text8[80];
  float dh_float_252;
  float dh_float_256;
  float cell[3];
  float cell_angles[3];
  float dh_floats_260[3];
  float rcell[3];
  float rcell_angles[3];
  float pixel_size;
  int dh_ints_272[6];
  int dh_int_20;
  int BIN_STORED;  // bin factor of the stored samples (1 or 2)
  float dh_float_296;
  float dh_float_300;
  int dh_int_304;
  int dh_int_340;
  float dh_float_344;
  int dh_int_348;
  float dh_float_352;
  float dh_float_356;
  int dh_int_360;
  int dh_int_364;
  int dh_int_376;
  int dh_int_380;
  float version;  // leading number of version_text, set on reading
  int gh_ints_84[4];
  int dh_ints_384[7];  // elements 4, 5, 6: a map's integer origin
};

// ---------------------------------------------------------------------------
// Units, byte order, small conversions.

// Opens the first run of non-blank characters of name with the first two
// characters of mode; never returns on failure.
FILE* pif_open(char* name, int* unit, char* mode);
int pif_close(pif_head* head);
// Reverses nbytes (at most 8) bytes in place when the file's order is not
// the host's.
void differentEndian_(void* field, int nbytes, int file_big_endian);
// *out = value * factor (single precision) truncated toward zero.
void convertFloat_(int* out, float value, float factor);
// *out = value * factor in single precision.
void convertBackFloat_(int value, float* out, float factor);
// Next name of a numbered series (name, name_001, name_002, ...); next holds
// at least 256 bytes.
void increment_fname(char* name, char* next);
// Samples of one image (a map's whole volume) of nx x ny x nz as a file
// stores them: each dimension of more than one sample halved once when the
// data header's bin_stored is 2 (exactly for PIF mode 22, else to the odd
// one of n/2 and n/2 + 1). -1 when a size is below 1 or the count overflows.
// The data-header reader checks a file's length by this rule, and so do the
// library's callers.
long long pif_stored_samples(int nx, int ny, int nz, int mode, int bin_stored);

// ---------------------------------------------------------------------------
// Record and headers.

void pif_init_head(pif_head* head);
// 1 read, 0 not a PIF file of a kind this library reads.
int pif_read_gh(pif_head* head);
void pif_write_gh(pif_head* head);
int pif_read_header(int* unit, int* image_count, float* scale,
                    float* i2map_scale, int* htype, int* nx, int* ny, int* nz,
                    int* mode, int* byte_order, char* version_text,
                    float* version, int* gh84, int* gh88, int* gh92,
                    int* gh96);
int pif_write_header(int* unit, int* image_count, float* scale,
                     float* i2map_scale, int* htype, int* nx, int* ny, int* nz,
                     int* mode, int* byte_order, char* version_text, int* gh84,
                     int* gh88, int* gh92, int* gh96);

// 0 read, 1 error (the opposite sense of pif_read_gh).
int pif_read_dh(pif_head* head);
int pif_write_dh(pif_head* head);
int pif_write_data_header(
    int* unit, float* inv_scale, float* i2map_scale, float* background,
    int* rounded_minimum, int* rounded_maximum, float* mean, float* stddev,
    int* nx, int* ny, int* nz, int* data_position, int* mode, int* htype,
    char* title, char* text32, char* text16, char* text8, float* f252,
    float* f256, float* cell_a, float* cell_b, float* cell_c, float* alpha,
    float* beta, float* gamma, float* f260, float* f264, float* f268,
    float* rcell_a, float* rcell_b, float* rcell_c, float* ralpha,
    float* rbeta, float* rgamma, float* pixel_size, int* ints_272,
    int* int_20, int* bin_stored, float* f296, float* f300, int* int_304,
    int* int_340, float* f344, int* int_348, float* f352, float* f356,
    int* int_360, int* int_364, float* minimum, float* maximum, int* int_376,
    int* int_380, int* i384, int* i388, int* i392, int* i396, int* i400,
    int* i404, int* i408);
int pif_read_data_header(
    int* unit, int* image, float* scale, float* i2map_scale,
    float* background, int* rounded_minimum, int* rounded_maximum,
    float* mean, float* stddev, int* nx, int* ny, int* nz, int* data_position,
    int* mode, int* htype, char* title, char* text32, char* text16,
    char* text8, float* f252, float* f256, float* cell_a, float* cell_b,
    float* cell_c, float* alpha, float* beta, float* gamma, float* f260,
    float* f264, float* f268, float* rcell_a, float* rcell_b, float* rcell_c,
    float* ralpha, float* rbeta, float* rgamma, float* pixel_size,
    int* ints_272, int* bin_stored, float* f296, float* f300, int* int_304,
    int* int_340, float* f344, int* int_348, float* f352, float* f356,
    int* int_20, int* int_360, int* int_364, float* minimum, float* maximum,
    int* int_376, int* int_380, float* version, int* i384, int* i388,
    int* i392, int* i396, int* i400, int* i404, int* i408);
// The older 500-byte data-header layout at *position.
int pif_write_image_header(int* unit, int* image, float* inv_scale,
                           float* background, int* rounded_minimum,
                           int* rounded_maximum, float* mean, float* stddev,
                           int* nx, int* ny, int* nz, int* position, int* mode,
                           char* title, char* text32, char* text16,
                           char* text8);

// ---------------------------------------------------------------------------
// Image readers. A wanted size other than the record's bins by 2: the output
// then holds the binned size (the odd one of n/2 and n/2 + 1 per dimension),
// and the wanted sizes must describe at least that many samples. A file that
// holds binned samples (BIN_STORED 2) is read as it stands.

int pif_read_imgi1(pif_head* head, short* out, int* nx, int* ny, int* image);
int pif_read_imgi4(pif_head* head, float* out, int* nx, int* ny, int* image);
// 0 read, 1 failed (message printed).
int pif_read_byteshort_image(int* unit, short* out, int* position, int* nx,
                             int* ny, int* count, int* bin);
int pif_read_float_image(int* unit, float* out, int* position, int* nx,
                         int* ny, int* count, int* bin, float* scale);

// ---------------------------------------------------------------------------
// Map, section and box readers. Stored integers times `scale`; the record's
// `minimum` and `maximum` widen to every value read. The caller's sizes
// describe its array: a read that would store more samples is refused.

int pif_read_wmapi2(pif_head* head, float* out, int* nx, int* ny, int* nz);
int pif_read_mapi2(pif_head* head, float* out, int* first, int* last, int* nx,
                   int* ny, int* nz);
int pif_read_wmapi4(pif_head* head, float* out, int* nx, int* ny, int* nz);
int pif_read_mapi4_(pif_head* head, float* out, int* first, int* last, int* nx,
                    int* ny);
int pif_read_seci4(pif_head* head, float* out, int* nx, int* ny, int* section);
int pif_read_boxi4(pif_head* head, float* out);
int pif_read_short_image(pif_head* head, short* out, int* position, int* a,
                         int* b, int* c);

// ---------------------------------------------------------------------------
// Writers. Real values are stored rounded half away from zero.

int pif_write_wmapi4(pif_head* head, float* map, int* nx, int* ny, int* nz);
int pif_write_mapi4_(int* unit, float* map, int* nx, int* ny, int* nz,
                     float* factor);
int pif_write_map_fltint(int* unit, float* map, int* position, int* nx,
                         int* ny, int* nz, float* factor);
int pif_write_boxi4(pif_head* head, float* box);
int pif_write_wmapi2(pif_head* head, float* map, int* nx, int* ny, int* nz);
int pif_write_mapi2(int* unit, float* map, int* nx, int* ny, int* nz,
                    float* factor);
int pif_write_map_float_image(int* unit, float* map, int* position, int* nx,
                              int* ny, int* nz, float* factor);
int pif_write_seci2(pif_head* head, float* section, int* nx, int* ny,
                    int* section_no);
int pif_write_map_section(int* unit, float* section, int* section_no, int* nx,
                          int* ny, float* factor);
// Reverses the caller's samples in place into the file's order.
int pif_write_map_short_image(int* unit, short* data, int* position,
                              int* count);
int pif_write_short_image(int* unit, short* data, int* position, int* a,
                          int* b, int* c);

// ---------------------------------------------------------------------------
// The second names.

inline FILE* pif_open_(char* name, int* unit, char* mode) {
  return pif_open(name, unit, mode);
}
inline int pif_close_(pif_head* head) { return pif_close(head); }
inline void differentEndian(void* field, int nbytes, int file_big_endian) {
  differentEndian_(field, nbytes, file_big_endian);
}
inline void convertFloat(int* out, float value, float factor) {
  convertFloat_(out, value, factor);
}
inline void convertBackFloat(int value, float* out, float factor) {
  convertBackFloat_(value, out, factor);
}
inline void increment_fname_(char* name, char* next) {
  increment_fname(name, next);
}
inline void increment_fname_unix_(char* name, char* next) {
  increment_fname(name, next);
}
inline void pif_init_head_(pif_head* head) { pif_init_head(head); }
inline int pif_read_gh_(pif_head* head) { return pif_read_gh(head); }
inline void pif_write_gh_(pif_head* head) { pif_write_gh(head); }
inline int pif_read_header_(int* unit, int* image_count, float* scale,
                            float* i2map_scale, int* htype, int* nx, int* ny,
                            int* nz, int* mode, int* byte_order,
                            char* version_text, float* version, int* gh84,
                            int* gh88, int* gh92, int* gh96) {
  return pif_read_header(unit, image_count, scale, i2map_scale, htype, nx, ny,
                         nz, mode, byte_order, version_text, version, gh84,
                         gh88, gh92, gh96);
}
inline int pif_write_header_(int* unit, int* image_count, float* scale,
                             float* i2map_scale, int* htype, int* nx, int* ny,
                             int* nz, int* mode, int* byte_order,
                             char* version_text, int* gh84, int* gh88,
                             int* gh92, int* gh96) {
  return pif_write_header(unit, image_count, scale, i2map_scale, htype, nx, ny,
                          nz, mode, byte_order, version_text, gh84, gh88, gh92,
                          gh96);
}
inline int pif_read_dh_(pif_head* head) { return pif_read_dh(head); }
inline int pif_write_dh_(pif_head* head) { return pif_write_dh(head); }
inline int pif_write_data_header_(
    int* unit, float* inv_scale, float* i2map_scale, float* background,
    int* rounded_minimum, int* rounded_maximum, float* mean, float* stddev,
    int* nx, int* ny, int* nz, int* data_position, int* mode, int* htype,
    char* title, char* text32, char* text16, char* text8, float* f252,
    float* f256, float* cell_a, float* cell_b, float* cell_c, float* alpha,
    float* beta, float* gamma, float* f260, float* f264, float* f268,
    float* rcell_a, float* rcell_b, float* rcell_c, float* ralpha,
    float* rbeta, float* rgamma, float* pixel_size, int* ints_272,
    int* int_20, int* bin_stored, float* f296, float* f300, int* int_304,
    int* int_340, float* f344, int* int_348, float* f352, float* f356,
    int* int_360, int* int_364, float* minimum, float* maximum, int* int_376,
    int* int_380, int* i384, int* i388, int* i392, int* i396, int* i400,
    int* i404, int* i408) {
  return pif_write_data_header(
      unit, inv_scale, i2map_scale, background, rounded_minimum,
      rounded_maximum, mean, stddev, nx, ny, nz, data_position, mode, htype,
      title, text32, text16, text8, f252, f256, cell_a, cell_b, cell_c, alpha,
      beta, gamma, f260, f264, f268, rcell_a, rcell_b, rcell_c, ralpha, rbeta,
      rgamma, pixel_size, ints_272, int_20, bin_stored, f296, f300, int_304,
      int_340, f344, int_348, f352, f356, int_360, int_364, minimum, maximum,
      int_376, int_380, i384, i388, i392, i396, i400, i404, i408);
}
inline int pif_read_data_header_(
    int* unit, int* image, float* scale, float* i2map_scale,
    float* background, int* rounded_minimum, int* rounded_maximum,
    float* mean, float* stddev, int* nx, int* ny, int* nz, int* data_position,
    int* mode, int* htype, char* title, char* text32, char* text16,
    char* text8, float* f252, float* f256, float* cell_a, float* cell_b,
    float* cell_c, float* alpha, float* beta, float* gamma, float* f260,
    float* f264, float* f268, float* rcell_a, float* rcell_b, float* rcell_c,
    float* ralpha, float* rbeta, float* rgamma, float* pixel_size,
    int* ints_272, int* bin_stored, float* f296, float* f300, int* int_304,
    int* int_340, float* f344, int* int_348, float* f352, float* f356,
    int* int_20, int* int_360, int* int_364, float* minimum, float* maximum,
    int* int_376, int* int_380, float* version, int* i384, int* i388,
    int* i392, int* i396, int* i400, int* i404, int* i408) {
  return pif_read_data_header(
      unit, image, scale, i2map_scale, background, rounded_minimum,
      rounded_maximum, mean, stddev, nx, ny, nz, data_position, mode, htype,
      title, text32, text16, text8, f252, f256, cell_a, cell_b, cell_c, alpha,
      beta, gamma, f260, f264, f268, rcell_a, rcell_b, rcell_c, ralpha, rbeta,
      rgamma, pixel_size, ints_272, bin_stored, f296, f300, int_304, int_340,
      f344, int_348, f352, f356, int_20, int_360, int_364, minimum, maximum,
      int_376, int_380, version, i384, i388, i392, i396, i400, i404, i408);
}
inline int pif_write_image_header_(int* unit, int* image, float* inv_scale,
                                   float* background, int* rounded_minimum,
                                   int* rounded_maximum, float* mean,
                                   float* stddev, int* nx, int* ny, int* nz,
                                   int* position, int* mode, char* title,
                                   char* text32, char* text16, char* text8) {
  return pif_write_image_header(unit, image, inv_scale, background,
                                rounded_minimum, rounded_maximum, mean, stddev,
                                nx, ny, nz, position, mode, title, text32,
                                text16, text8);
}
inline int pif_read_imgi1_(pif_head* head, short* out, int* nx, int* ny,
                           int* image) {
  return pif_read_imgi1(head, out, nx, ny, image);
}
inline int pif_read_imgi4_(pif_head* head, float* out, int* nx, int* ny,
                           int* image) {
  return pif_read_imgi4(head, out, nx, ny, image);
}
inline int pif_read_byteshort_image_(int* unit, short* out, int* position,
                                     int* nx, int* ny, int* count, int* bin) {
  return pif_read_byteshort_image(unit, out, position, nx, ny, count, bin);
}
inline int pif_read_float_image_(int* unit, float* out, int* position, int* nx,
                                 int* ny, int* count, int* bin, float* scale) {
  return pif_read_float_image(unit, out, position, nx, ny, count, bin, scale);
}
inline int pif_read_wmapi2_(pif_head* head, float* out, int* nx, int* ny,
                            int* nz) {
  return pif_read_wmapi2(head, out, nx, ny, nz);
}
inline int pif_read_mapi2_(pif_head* head, float* out, int* first, int* last,
                           int* nx, int* ny, int* nz) {
  return pif_read_mapi2(head, out, first, last, nx, ny, nz);
}
inline int pif_read_wmapi4_(pif_head* head, float* out, int* nx, int* ny,
                            int* nz) {
  return pif_read_wmapi4(head, out, nx, ny, nz);
}
inline int pif_read_seci4_(pif_head* head, float* out, int* nx, int* ny,
                           int* section) {
  return pif_read_seci4(head, out, nx, ny, section);
}
inline int pif_read_boxi4_(pif_head* head, float* out) {
  return pif_read_boxi4(head, out);
}
inline int pif_read_short_image_(pif_head* head, short* out, int* position,
                                 int* a, int* b, int* c) {
  return pif_read_short_image(head, out, position, a, b, c);
}
inline int pif_write_wmapi4_(pif_head* head, float* map, int* nx, int* ny,
                             int* nz) {
  return pif_write_wmapi4(head, map, nx, ny, nz);
}
inline int pif_write_map_fltint_(int* unit, float* map, int* position, int* nx,
                                 int* ny, int* nz, float* factor) {
  return pif_write_map_fltint(unit, map, position, nx, ny, nz, factor);
}
inline int pif_write_boxi4_(pif_head* head, float* box) {
  return pif_write_boxi4(head, box);
}
inline int pif_write_wmapi2_(pif_head* head, float* map, int* nx, int* ny,
                             int* nz) {
  return pif_write_wmapi2(head, map, nx, ny, nz);
}
inline int pif_write_mapi2_(int* unit, float* map, int* nx, int* ny, int* nz,
                            float* factor) {
  return pif_write_mapi2(unit, map, nx, ny, nz, factor);
}
inline int pif_write_map_float_image_(int* unit, float* map, int* position,
                                      int* nx, int* ny, int* nz,
                                      float* factor) {
  return pif_write_map_float_image(unit, map, position, nx, ny, nz, factor);
}
inline int pif_write_seci2_(pif_head* head, float* section, int* nx, int* ny,
                            int* section_no) {
  return pif_write_seci2(head, section, nx, ny, section_no);
}
inline int pif_write_map_section_(int* unit, float* section, int* section_no,
                                  int* nx, int* ny, float* factor) {
  return pif_write_map_section(unit, section, section_no, nx, ny, factor);
}
inline int pif_write_map_short_image_(int* unit, short* data, int* position,
                                      int* count) {
  return pif_write_map_short_image(unit, data, position, count);
}
inline int pif_write_short_image_(int* unit, short* data, int* position, int* a,
                                  int* b, int* c) {
  return pif_write_short_image(unit, data, position, a, b, c);
}

#endif  // LIBPIF_H
