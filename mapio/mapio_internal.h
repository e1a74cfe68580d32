// Shared internals of the map library: file guards, checked sizes, atomic
// output files, fast exact text numbers, and the format routines that the
// entry points dispatch to. Not part of the public interface.
#ifndef FERUPIO_INTERNAL_H
#define FERUPIO_INTERNAL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "checked.h"
#include "ferupIO.h"

namespace ferup {

// ---------------------------------------------------------------------------
// Files and sizes.

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Checked 64-bit sizes, from the PIF library below this one.
using pif::checked_add;
using pif::checked_mul;
using pif::sample_count;

// Bytes from the stream's position to the end of the file, or -1 when the
// stream is not a regular file (its length is then unknown).
int64_t bytes_left(FILE* f);

// Reads or writes exactly count items; a short transfer is a failure.
bool read_exact(FILE* f, void* buf, size_t size, int64_t count);
bool write_exact(FILE* f, const void* buf, size_t size, int64_t count);

// Reverses the bytes of each 4-byte word in place.
void swap_words(void* data, int64_t count);

// A new output file is written under a temporary name in the target's
// directory and renamed over the target only when everything succeeded;
// otherwise the temporary file is removed and an existing file of the
// target's name is left as it was. A symbolic link is followed to what it
// finally names, and that path decides: a regular file, or nothing (a
// dangling link), is replaced by the renamed file, so the link stays a link
// and names the new file; a FIFO, a device node or a socket, and a regular
// file in a directory the process cannot write, are opened and written in
// place, never renamed or replaced.
class OutputFile {
 public:
  // How the writing library moves through its file: kSeeks for the formats
  // that position within it (TIFF, PIF).
  enum Access { kStreams, kSeeks };

  explicit OutputFile(const char* target);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // A stdio stream ("w" or "wb") on a new temporary file, or on the target
  // when it is written in place; nullptr when the target cannot be written
  // (a directory, no writable directory, a chain of links too long).
  FILE* open_stdio(const char* mode);
  // For libraries that open files by name (TIFF, gzip, PIF): creates the
  // empty temporary file and returns its name (the target's own name when
  // it is written in place), or nullptr. With kSeeks a target written in
  // place that cannot seek (a FIFO, a socket, such a device) or cannot be
  // opened for writing is refused here, with its cause printed, so that the
  // library never opens it.
  const char* create_temp(Access access = kStreams);
  // Checks and closes the stdio stream (if any) and renames the temporary
  // file over the target. False on any failure; the temporary file is gone.
  bool commit();

 private:
  bool make_temp(Access access);
  std::string target_;
  std::string path_;  // what is written in place or replaced
  std::string temp_;
  FILE* file_ = nullptr;
  bool have_temp_ = false;
  bool in_place_ = false;
};

// Collects text output and hands it to stdio in large blocks.
class ChunkWriter {
 public:
  explicit ChunkWriter(FILE* f, size_t chunk = size_t{1} << 20)
      : f_(f), buf_(chunk + 256) {}
  // Room for at least n more bytes (n at most the chunk size); returns the
  // write position.
  char* reserve(size_t n) {
    if (used_ + n > buf_.size()) flush();
    return buf_.data() + used_;
  }
  void advance(size_t n) { used_ += n; }
  void put(const char* s, size_t n) {
    for (size_t done = 0; done < n;) {
      size_t room = buf_.size() - used_;
      if (room == 0) {
        flush();
        room = buf_.size();
      }
      size_t take = n - done < room ? n - done : room;
      std::copy(s + done, s + done + take, buf_.data() + used_);
      used_ += take;
      done += take;
    }
  }
  // Writes out what is collected; false once any write has failed.
  bool flush();
  bool ok() const { return ok_; }

 private:
  FILE* f_;
  std::vector<char> buf_;
  size_t used_ = 0;
  bool ok_ = true;
};

// Progress of the section loops: shown for maps of more than ten sections.
class SectionProgress {
 public:
  SectionProgress(int nz, int verbose) : on_(nz > 10 && verbose > 0), nz_(nz) {}
  void before(int k) {
    if (on_) print_progress(k, nz_, &next_, 0);
  }

 private:
  bool on_;
  int nz_;
  int next_ = 0;
};

// Causes of refusal named before a reader's own message. `what` begins the
// line ("MRC file", "XPLOR map"). Each prints its line and returns true when
// the cause holds.
// The stream is a directory, or (when any_special) any other file that is
// not a regular file.
bool special_file_cause(FILE* f, const char* what, const char* name,
                        bool any_special);
// The file starts with the two bytes of a gzip stream; the stream is left
// at the start of the file.
bool gzip_cause(FILE* f, const char* what, const char* name);
// The cell angles (degrees) are not all within 0.01 of 90; three zeros, as
// some programs write for an unset cell, count as 90.
bool cell_angle_cause(const float angles[3], const char* what,
                      const char* name);

// Cuts a blank-padded name and refuses an empty one (message printed).
bool cut_name(char* name);
constexpr int kEmptyName = 999;

// ---------------------------------------------------------------------------
// Text numbers, exactly as the C library reads and writes them.

// Parses one fixed-width field as scanf's "%f" would parse a NUL-terminated
// copy of it; false when no number is there.
bool parse_float_field(const char* p, size_t len, float* out);
// Writes v as "%12.5E" (12 bytes, no terminator) and returns the end.
char* format_e12_5(char* out, float v);
// Writes v as "%f" and returns the end (at most 64 bytes).
char* format_fixed6(char* out, float v);
// Writes v right-aligned in a field of width w (at least w bytes, more when
// the number needs them) as "%*d" would.
char* format_int(char* out, long v, int w);

// ---------------------------------------------------------------------------
// X-PLOR.

// Writes the header lines of a map of nx x ny x nz samples of size pixel.
bool xplor_write_header(FILE* f, int nx, int ny, int nz, float pixel);
// Appends section k (its number line and samples) to the writer.
void xplor_write_section(ChunkWriter* w, const float* s, int64_t count, int k);
// Reads nz sections after the header; 0, 64, 65 or 66 (message printed).
int xplor_read_sections(FILE* f, const char* name, int nx, int ny, int nz,
                        float* data, int verbose);

// ---------------------------------------------------------------------------
// TSB EM ASCII and Stack ASCII.

// False (with the boxed message) when a rounded value does not fit the
// six-digit field of the EM ASCII format.
bool em_values_fit(const float* data, int64_t count);
bool em_write_header(FILE* f, const ImgHead& h, int nx, int ny, int nz,
                     float pixel);
bool stack_write_header(FILE* f, int nx, int ny, int nz);
// The sections of an X, E or S text map: 0, 1 for an EM value out of range,
// 2 when the output could not be written.
enum TextResult { kTextOk = 0, kTextTooLarge = 1, kTextWriteFailed = 2 };
int write_text_sections(FILE* f, const float* data, char fmt, int ny, int nx,
                        int nz, int verbose);

// ---------------------------------------------------------------------------
// MRC/CCP4.

struct MrcLayout {
  int64_t data_offset = 1024;  // first sample
  int mode_word = 2;           // sample kind as the file states it
  bool swap = false;           // the file's byte order is not the host's
  // Samples per column, row and section as the file stores them, and the
  // axis (0 x, 1 y, 2 z) that each of the three runs along.
  int file_n[3] = {0, 0, 0};
  int axis[3] = {0, 1, 2};
  bool in_xyz_order() const { return axis[0] == 0 && axis[1] == 1; }
};
// Reads and checks the 1024-byte header at offset 0 into h (kind 2 adds
// Theta and Phi), sizes and origins along x, y and z whatever the file's axis
// order, and leaves f at the first sample; 0, or 1 after a message.
int mrc_read_header(FILE* f, const char* name, ImgHead* h, int kind,
                    MrcLayout* layout);
// Reads the z planes z0 .. z0 + zn - 1 of the map into out (x fastest, then
// y, then z), reordering the file's samples as they are read with one file
// section of extra memory; progress, if given, is shown per file section
// read. False when a seek or read fails.
bool mrc_read_xyz(FILE* f, const MrcLayout& l, int z0, int zn, float* out,
                  SectionProgress* progress);
// Names the sample type of a mode word other than 2 (the only one read);
// true when it printed that cause.
bool mrc_mode_cause(const char* name, int mode_word);


// ---------------------------------------------------------------------------
// PIF scale factors.

// floor(x + 0.5) as a 32-bit integer; false (and 0) when x is not finite or
// the result lies outside the 32-bit range.
bool pif_round(float x, int32_t* out);

// The rule for image stacks stored as 32-bit integers: every value of
// magnitude up to limit (at least 360, so angles fit) maps into the signed
// 32-bit range with 2 % to spare. ok is false when the statistics are not
// finite or the extremes do not round into the 32-bit range.
struct PifImageScale {
  float inv_scale = 1.0f;
  float scale = 1.0f;
  float i2map_scale = 1.0f;
  float limit = 0.0f;
  int32_t rounded_minimum = 0;
  int32_t rounded_maximum = 0;
  bool ok = true;
};
PifImageScale pif_image_scale(float minimum, float maximum, float mean,
                              float stddev);

// The rule for density maps stored as 16-bit samples, with the cell of a map
// of nx x ny x nz samples of size pixel; i2map_scale, the factor of the data
// header's floats, is the image rule's factor over the same values. ok as
// above, and false when the cell or a factor is not finite.
struct PifMapScale {
  float cell[3] = {0.0f, 0.0f, 0.0f};
  float rcell[3] = {0.0f, 0.0f, 0.0f};
  float inv_scale = 1.0f;
  float i2map_scale = 1.0f;
  int32_t rounded_minimum = 0;
  int32_t rounded_maximum = 0;
  bool ok = true;
};
PifMapScale pif_map_scale(int nx, int ny, int nz, float pixel, float minimum,
                          float maximum, float mean, float stddev);
// ---------------------------------------------------------------------------
// Raw (RIF) and compressed raw (CIF) containers: 164-byte ImgHead records,
// each followed by its samples; CIF is the same byte stream through gzip.

constexpr int kRawHeadBytes = static_cast<int>(sizeof(ImgHead));

struct GzCloser {
  void operator()(gzFile_s* g) const {
    if (g != nullptr) gzclose(g);
  }
};
using GzPtr = std::unique_ptr<gzFile_s, GzCloser>;

// Bytes per sample of a raw record: 2 for the 16-bit modes 1 and 3, else 4.
int raw_sample_bytes(int mode);
// Byte offset of record n (from 1) of a stack of nx x ny samples of the given
// size; false when a size is below 1 or the offset overflows. n = 1 is 0.
bool raw_record_offset(int64_t n, int64_t nx, int64_t ny, int sample_bytes,
                       int64_t* out);
// Checks the sizes of a header (each at least 1) and works out the length
// the file needs for the header's data when the header was read at offset:
// a map (Mode above 4) is one header and nz sections, a stack nz records.
// Prints the cause and returns false when the sizes cannot be used.
bool raw_header_sizes(const ImgHead& h, int64_t offset, const char* label,
                      const char* name, int64_t* need);
// Prints the refusal of a file too short for its header's data.
void raw_too_short(const ImgHead& h, const char* label, const char* name);
// Length of an open stdio file, or -1 when it is not a regular file.
int64_t raw_file_length(FILE* f);

// Opens a new output through f's temporary file ("wb"); 0, or 3 after the
// writing message of open_R with the target's name.
int open_R_output(OutputFile* out, const char* name, const char* label,
                  FILE** f);
// Opens a new gzip output on out's temporary file; 0, or 3 after the
// writing message of open_C with the target's name.
int open_C_output(OutputFile* out, const char* name, GzPtr* g);
// Exact transfers of any length (gzread and gzwrite take at most INT_MAX
// bytes a call); false on a short transfer or a stream error.
bool gz_read_exact(gzFile g, void* buf, int64_t bytes);
bool gz_write_exact(gzFile g, const void* buf, int64_t bytes);
// Whether the uncompressed stream holds at least bytes bytes; moves the
// stream's position (forward only when bytes lies ahead).
bool gz_holds(gzFile g, int64_t bytes);
// Closes the stream; false when zlib reports an error (a write that did not
// reach the file, a truncated or corrupt stream).
bool gz_close(GzPtr* g);

// The raw branches of the header and map entry points.
int raw_img_header(char* name, int n, ImgHead* h);
int craw_img_header(char* name, int n, ImgHead* h);
int ccd_img_header(char* name, ImgHead* h);
int raw_img_dimension(char* name, int* ny, int* nx, int* n);
int craw_img_dimension(char* name, int* ny, int* nx, int* n);
int raw_read_map(char* name, int ny, int nx, int nz, float* data, int verbose);
int craw_read_map(char* name, int ny, int nx, int nz, float* data,
                  int verbose);
int raw_write_map(char* name, ImgHead* h, const float* data, int verbose);
int craw_write_map(char* name, ImgHead* h, const float* data, int verbose);
int raw_write_map_sec(char* name, int ny, int nx, int nz, int sec,
                      const float* data);
int craw_write_map_sec(char* name, int ny, int nx, int nz, int sec,
                       const float* data);
// ---------------------------------------------------------------------------
// TIFF.

struct TiffCloser {
  void operator()(TIFF* t) const;
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Registers the EM tags and opens path ("r", "r+", "w"); on failure prints
// open_T's message naming `shown` and returns open_T's code.
int tiff_open(const char* path, const char* shown, const char* mode,
              TiffPtr* t);
// A new TIFF file for name, opened on out's temporary file; false (with the
// writing message) when it cannot be made.
bool tiff_create(OutputFile* out, const char* name, TiffPtr* t);
// Closes t and renames out's temporary file over the target.
bool tiff_commit(OutputFile* out, TiffPtr* t);
// rows x cols samples of the current directory, one scanline per row. The
// reader first checks that the directory holds exactly that many samples
// of T's kind (a cause is printed if not); the writer that the directory's
// scanline is cols samples. False on any failure.
template <typename T>
bool tiff_read_rows(TIFF* t, const char* name, int rows, int cols, T* data);
template <typename T>
bool tiff_write_rows(TIFF* t, int rows, int cols, T* data);
// The header of image n (from 1) of an open stack, read with the given
// header kind: 0, or 1 after the header message and the line that says why.
int tiff_read_image_head(int kind, TIFF* t, char* name, int n, ImgHead* h);

// The T branches of the entry points, with their codes.
int tiff_read_header(char* name, int n, ImgHead* h);
int tiff_read_dimension(char* name, int* ny, int* nx, int* n);
int tiff_read_map(char* name, int ny, int nx, int nz, float* data,
                  int verbose);
int tiff_write_map(char* name, ImgHead* h, float* data, int verbose);
int tiff_write_section(char* name, int ny, int nx, int nz, int sec,
                       float* data);

// ---------------------------------------------------------------------------
// PIF paths of the entry points (the caller has cut the name where its entry
// point does). Codes and messages as the entry points document them; 40 for
// a name the PIF library cannot open as given or a file it could not
// complete, 46 for values a PIF file cannot store.

int pif_header(char* name, int n, ImgHead* h);
int pif_dimension(char* name, int* ny, int* nx, int* n);
int pif_read_map(char* name, int ny, int nx, int nz, float* data, int verbose);
// m holds the sizes, origins and statistics of the map.
int pif_write_map(char* name, const ImgHead& m, float pixel, float* data,
                  int verbose);
int pif_write_section(char* name, int ny, int nx, int nz, int sec,
                      float* data);
int pif_read_image(int kind, char* name, int ny, int nx, int n, float* data,
                   float* extra);
int pif_read_simage(int kind, char* name, int ny, int nx, int n, short* data,
                    float* extra);

// A stack to write: mode is the image Mode, wmode 1 or 2, per the samples
// of one image.
struct PifStack {
  char* name;
  int ny;
  int nx;
  int n;
  int wmode;
  int mode;
  int64_t per;
  int verbose;
};
int pif_write_stack(const PifStack& s, const float* data, const float* extra);
int pif_write_stack(const PifStack& s, const short* data, const float* extra);

}  // namespace ferup

// ---------------------------------------------------------------------------
// Raw, compressed raw and CCD primitives. The open routines return 0, or 1
// (update), 2 (read), 3 (write), 4 (other mode) after their message; the
// others 0, or 1 after their message. Offsets are byte offsets of a header
// in the (uncompressed) stream; sample counts are a x b.

int open_R(FILE** f, char* name, char* mode, char* label);
int open_C(gzFile* f, char* name, char* mode);
int ReadImgHead_R(FILE* f, char* name, long offset, ImgHead* h);
int ReadImgHead_C(gzFile f, char* name, long offset, ImgHead* h);
int WriteImgHead_R(FILE* f, char* name, long offset, ImgHead* h);
int WriteImgHead_C(gzFile f, char* name, long offset, ImgHead* h);
int ReadImgData_R(FILE* f, char* name, int a, int b, float* data);
int ReadSImgData_R(FILE* f, char* name, int a, int b, short* data);
int ReadImgData_C(gzFile f, char* name, int a, int b, float* data);
int ReadSImgData_C(gzFile f, char* name, int a, int b, short* data);
int ReadImgData_D(FILE* f, char* name, int a, int b, short* data);
int WriteImgData_R(FILE* f, char* name, int a, int b, float* data);
int WriteSImgData_R(FILE* f, char* name, int a, int b, short* data);
int WriteImgData_C(gzFile f, char* name, int a, int b, float* data);
int WriteSImgData_C(gzFile f, char* name, int a, int b, short* data);

// ---------------------------------------------------------------------------
// Input files (infile.cpp): what stands at a name to be read, found out
// before a reader or a library opens it.

namespace ferup {

enum class InputKind { kRegular, kMissing, kDirectory, kFifo, kOther, kUnknown };
// What name leads to (links followed); kUnknown when it cannot be examined.
InputKind input_kind(const char* name);
// kRegular when name may be opened: a regular file (or a FIFO, when the
// reader streams one). Otherwise prints the cause ("<what> <name> does not
// exist", "... is a directory, not a file", "... is not a regular file") and
// returns what is there. `what` begins the line ("PIF file", "TIFF file").
// Readers that refuse by name print their open message only for kMissing:
// for the others no open was tried, and the cause says what is wrong.
InputKind input_refused(const char* what, const char* name,
                        bool fifo_streams = false);
// Opens name with a stdio reading mode ("r", "rb", "r+"). A FIFO is opened
// without waiting for a writer unless the reader streams it; the reader's
// check of the open stream then refuses it. When the open fails because
// nothing is there (or a socket is), the cause is printed first; the caller
// prints its own open message.
FILE* open_input(const char* what, const char* name, const char* mode,
                 bool fifo_streams);
// Bytes of the regular file name, or -1.
int64_t input_bytes(const char* name);

}  // namespace ferup

#endif  // FERUPIO_INTERNAL_H
