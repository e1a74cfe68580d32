// Small helpers of the PIF library tests: byte images of files in either
// byte order, units on scratch files, and the library's fatal exit.
#ifndef PIF_FIXTURE_H
#define PIF_FIXTURE_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libPIF.h"
#include "testsupport.h"

namespace pt {

// A file image under construction; ints go in the chosen byte order.
struct Bytes {
  bool big = false;
  std::vector<unsigned char> b;

  explicit Bytes(bool big_endian = false, size_t size = 0)
      : big(big_endian), b(size, 0) {}
  void grow(size_t end) {
    if (b.size() < end) b.resize(end, 0);
  }
  void i32(size_t at, int32_t v) {
    grow(at + 4);
    uint32_t u = 0;
    memcpy(&u, &v, 4);
    for (int k = 0; k < 4; ++k)
      b[at + k] = static_cast<unsigned char>(big ? u >> (24 - 8 * k) : u >> (8 * k));
  }
  void i16(size_t at, int16_t v) {
    grow(at + 2);
    const uint16_t u = static_cast<uint16_t>(v);
    b[at] = static_cast<unsigned char>(big ? u >> 8 : u);
    b[at + 1] = static_cast<unsigned char>(big ? u : u >> 8);
  }
  void text(size_t at, const std::string& s) {
    grow(at + s.size());
    memcpy(b.data() + at, s.data(), s.size());
  }
  void save(const std::string& path) const {
    vt::write_file(path, std::string(b.begin(), b.end()));
  }
};

inline int32_t le32(const std::string& s, size_t at) {
  uint32_t u = 0;
  for (int k = 3; k >= 0; --k) u = u << 8 | static_cast<unsigned char>(s[at + k]);
  int32_t v = 0;
  memcpy(&v, &u, 4);
  return v;
}
inline int32_t be32(const std::string& s, size_t at) {
  uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u = u << 8 | static_cast<unsigned char>(s[at + k]);
  int32_t v = 0;
  memcpy(&v, &u, 4);
  return v;
}
inline int16_t le16(const std::string& s, size_t at) {
  return static_cast<int16_t>(static_cast<unsigned char>(s[at]) |
                              static_cast<unsigned char>(s[at + 1]) << 8);
}
inline int16_t be16(const std::string& s, size_t at) {
  return static_cast<int16_t>(static_cast<unsigned char>(s[at]) << 8 |
                              static_cast<unsigned char>(s[at + 1]));
}

// A global header as the library writes it: scale text, count, order flag,
// version, htype 1, sizes, mode.
inline void global_header(Bytes* f, int count, int nx, int ny, int nz, int mode,
                          const char* scale = " 1.000000000E+00",
                          const char* version = "2.10_20030619 libPIF") {
  f->grow(512);
  f->b[0] = 8;
  f->b[4] = 8;
  f->text(8, scale);
  f->i32(24, count);
  f->i32(28, f->big ? 1 : 0);
  f->text(32, version);
  f->i32(64, 1);
  f->i32(68, nx);
  f->i32(72, ny);
  f->i32(76, nz);
  f->i32(80, mode);
  f->text(100, " 1.000000000E+00");
}

// A data header with its sizes and mode at offset at.
inline void data_header(Bytes* f, size_t at, int nx, int ny, int nz, int mode) {
  f->grow(at + 512);
  f->i32(at, nx);
  f->i32(at + 4, ny);
  f->i32(at + 8, nz);
  f->i32(at + 12, mode);
  f->i32(at + 308, 1);
}

// Opens path on unit with the mode; the record starts from the defaults.
inline pif_head open_unit(const std::string& path, int unit, const char* mode) {
  pif_head h;
  pif_init_head(&h);
  h.unit = unit;
  std::string name = path;
  std::string how = mode;
  pif_open(name.data(), &h.unit, how.data());
  return h;
}

// Opens a file and reads its global header and image k's data header.
inline pif_head open_read(const std::string& path, int k = 1, int unit = 7) {
  pif_head h = open_unit(path, unit, "r");
  EXPECT_EQ(pif_read_gh(&h), 1);
  h.current_image = k;
  EXPECT_EQ(pif_read_dh(&h), 0);
  return h;
}

}  // namespace pt

// The statement ends the process with the library's fatal status; its
// standard output must match the pattern.
#define EXPECT_PIF_FATAL(statement, pattern)                              \
  EXPECT_EXIT(                                                            \
      {                                                                   \
        fflush(stdout);                                                   \
        dup2(2, 1);                                                       \
        statement;                                                        \
      },                                                                  \
      ::testing::ExitedWithCode(40), pattern)

#endif  // PIF_FIXTURE_H
