// Raw (RIF), compressed raw (CIF) and CCD files: the record layout byte for
// byte, gzip streams checked against Python's gzip module, stack record
// positions, section updates in place, and the refusals of files whose
// headers do not fit their data.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mapio_internal.h"
#include "testsupport.h"

namespace {

// Result of one library call: its return code and everything it printed to stdout while the
// capture was on.
struct Out {
  int rc;
  std::string text;
};

// Gives n samples of 5·sin(0.37·i + phase) − 0.5, so values lie in [−5.5, 4.5] and are not whole
// numbers. A different phase gives a different series, so two buffers can be told apart.
std::vector<float> ramp(int n, float phase = 0.0f) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    v[static_cast<size_t>(i)] = std::sin(i * 0.37f + phase) * 5.0f - 0.5f;
  }
  return v;
}

// Copies the name into a mutable string because the library takes char*. The library's order is
// ny, nx, nz, so this helper takes nx, ny and passes them swapped. The data is taken by value, so
// the library gets a non-const buffer without touching the caller's vector.
Out write_map(const std::string& path, char fmt, int nx, int ny, int nz,
              std::vector<float> data, float pixel = 1.0f, int verbose = 0) {
  std::string name = path;
  testing::internal::CaptureStdout();
  const int rc = write_map_(name.data(), &fmt, &ny, &nx, &nz, data.data(),
                            &verbose, &pixel);
  return {rc, testing::internal::GetCapturedStdout()};
}

Out read_map(const std::string& path, char fmt, int nx, int ny, int nz,
             std::vector<float>* data, int verbose = 0) {
  std::string name = path;
  // Fills the buffer with −777 first, so any sample the reader never writes fails the comparison.
  data->assign(static_cast<size_t>(nx) * ny * nz, -777.0f);
  testing::internal::CaptureStdout();
  const int rc =
      read_map_(name.data(), &fmt, &ny, &nx, &nz, data->data(), &verbose);
  return {rc, testing::internal::GetCapturedStdout()};
}

Out header(const std::string& path, char fmt, int n, ImgHead* h) {
  std::string name = path;
  // Fills the header with 0x5a bytes first, so a byte-for-byte comparison shows which bytes the
  // reader actually set.
  std::memset(h, 0x5a, sizeof *h);
  testing::internal::CaptureStdout();
  const int rc = read_img_header(name.data(), &fmt, n, h);
  return {rc, testing::internal::GetCapturedStdout()};
}

// ny, nx and n are in/out: the caller passes sizes and a record number, and the reader overwrites
// them with what the file holds.
Out dims(const std::string& path, char fmt, int* ny, int* nx, int* n) {
  std::string name = path;
  testing::internal::CaptureStdout();
  const int rc = read_img_dimention_(name.data(), &fmt, ny, nx, n);
  return {rc, testing::internal::GetCapturedStdout()};
}

Out write_sec(const std::string& path, char fmt, int nx, int ny, int nz,
              int sec, std::vector<float> data) {
  std::string name = path;
  testing::internal::CaptureStdout();
  const int rc =
      write_map_sec_(name.data(), &fmt, &ny, &nx, &nz, &sec, data.data());
  return {rc, testing::internal::GetCapturedStdout()};
}

std::string bytes_of(const void* p, size_t n) {
  return std::string(static_cast<const char*>(p), n);
}

// Copies exactly four bytes at offset off in host byte order; put_i and put_f fix the type of the
// value copied.
void put(std::string* b, size_t off, const void* v) { std::memcpy(&(*b)[off], v, 4); }
void put_i(std::string* b, size_t off, int32_t v) { put(b, off, &v); }
void put_f(std::string* b, size_t off, float v) { put(b, off, &v); }

ImgHead make_head(int mode, int nx, int ny, int nz) {
  ImgHead h;
  // Zeroing first makes unset fields and padding compare equal in byte comparisons; Mode is set
  // before rhead_init gets the sizes.
  std::memset(&h, 0, sizeof h);
  h.Mode = mode;
  rhead_init(&h, nx, ny, nz);
  return h;
}

// A raw stack built record by record: record k (from 1) has background k.
std::string stack_bytes(int mode, int nx, int ny, int nz, int records) {
  // Modes 1 and 3 take 2-byte samples, every other mode 4. Each record is a header plus nx·ny
  // samples whose bytes all equal k, so both header and data show which record was hit. nz is only
  // what each header claims, and records is how many are written, so the two can disagree on
  // purpose.
  const size_t sample = mode == 1 || mode == 3 ? 2 : 4;
  std::string out;
  for (int k = 1; k <= records; ++k) {
    ImgHead h = make_head(mode, nx, ny, nz);
    h.ImageBackground = static_cast<float>(k);
    out += bytes_of(&h, sizeof h);
    out += std::string(static_cast<size_t>(nx) * ny * sample, static_cast<char>(k));
  }
  return out;
}

// Compresses src into dst with Python's gzip module.
void py_gzip(const std::string& dir, const std::string& src,
             const std::string& dst) {
  // Python runs in dir, so relative names resolve there; compression level 9 is used.
  const vt::CommandResult r = vt::run_python(
      dir, "import gzip\nopen('" + dst + "', 'wb').write(gzip.compress(open('" +
               src + "', 'rb').read(), 9))\n");
  ASSERT_EQ(r.status, 0) << r.out;
}

}  // namespace

TEST(Raw, MapRecordBytesAndRoundTrip) {
  const std::string dir = vt::scratch_dir("raw");
  const std::string path = dir + "/m.rif";
  const std::vector<float> data = ramp(64 * 64 * 10);
  const Out w = write_map(path, 'R', 64, 64, 10, data, 1.5f);
  ASSERT_EQ(w.rc, 0) << w.text;
  EXPECT_EQ(w.text, "");
  const std::string b = vt::read_file(path);
  // 164 header bytes plus 64·64·10 floats of 4 bytes, which is 163840.
  ASSERT_EQ(b.size(), 164u + 163840u);

  float mean, sd, max, min;
  std::vector<float> copy = data;
  // Works on a copy because img_statistics_ takes a non-const pointer; data stays the reference
  // for the byte checks.
  img_statistics_(copy.data(), 64, 64, 10, &mean, &sd, &max, &min);
  std::string want(164, '\0');
  // Mode 6 at offset 0, then nx, ny and nz at offsets 4, 8 and 12.
  const int32_t ints[][2] = {{0, 6}, {4, 64}, {8, 64}, {12, 10}};
  for (const auto& iw : ints) put_i(&want, static_cast<size_t>(iw[0]), iw[1]);
  // Pixel size 1.5 at 16. The starts at 32, 36 and 40 are −64/2, −64/2 and −10/2. Min, max, mean
  // and sd sit at 68 to 80.
  const float reals[][2] = {{16, 1.5f},     {32, -32.0f},    {36, -32.0f},
                            {40, -5.0f},    {44, 23975.0f},  {48, 300000.0f},
                            {68, min},      {72, max},       {76, mean},
                            {80, sd}};
  for (const auto& rw : reals) put_f(&want, static_cast<size_t>(rw[0]), rw[1]);
  const std::string title = "Output of Ferup's Program";
  // The title starts at offset 84, and every byte not set here must be zero.
  want.replace(84, title.size(), title);
  EXPECT_EQ(b.substr(0, 164), want);
  // The samples follow the header unchanged, as native 4-byte floats.
  EXPECT_EQ(b.substr(164), bytes_of(data.data(), data.size() * 4));

  ImgHead h;
  Out r = header(path, 'R', 1, &h);
  ASSERT_EQ(r.rc, 0) << r.text;
  // The whole prefilled header matches, so the reader overwrites all 164 bytes and ImgHead is 164
  // bytes long.
  EXPECT_EQ(bytes_of(&h, sizeof h), want);
  int ny = 0, nx = 0, n = 1;
  // n goes in as record 1 and comes back as nz.
  r = dims(path, 'R', &ny, &nx, &n);
  ASSERT_EQ(r.rc, 0) << r.text;
  EXPECT_EQ(ny, 64);
  EXPECT_EQ(nx, 64);
  EXPECT_EQ(n, 10);
  std::vector<float> back;
  r = read_map(path, 'R', 64, 64, 10, &back);
  ASSERT_EQ(r.rc, 0) << r.text;
  // Exact equality: a raw map stores the floats without any conversion.
  EXPECT_EQ(back, data);
}

TEST(Craw, SameBytesAsRawThroughGzip) {
  const std::string dir = vt::scratch_dir("craw");
  const std::vector<float> data = ramp(37 * 21 * 13, 0.4f);
  // The raw file of the same data is the reference for both the compressed bytes and the header.
  ASSERT_EQ(write_map(dir + "/m.rif", 'R', 37, 21, 13, data, 2.25f).rc, 0);
  const Out w = write_map(dir + "/m.cif", 'C', 37, 21, 13, data, 2.25f);
  ASSERT_EQ(w.rc, 0) << w.text;
  EXPECT_EQ(w.text, "");
  const std::string cif = vt::read_file(dir + "/m.cif");
  ASSERT_GE(cif.size(), 2u);
  // 1f 8b is the gzip magic number.
  EXPECT_EQ(cif.substr(0, 2), "\x1f\x8b");

  // Python's gzip module sees the raw file's bytes; its own compression of
  // them reads back through the library as well.
  const vt::CommandResult peer = vt::run_python(dir, R"(
import gzip
raw = open('m.rif', 'rb').read()
print(gzip.decompress(open('m.cif', 'rb').read()) == raw, len(raw))
)");
  // 164 + 37·21·13·4 = 164 + 40404 = 40568 bytes once decompressed.
  EXPECT_EQ(peer.out, "True " + std::to_string(164 + 37 * 21 * 13 * 4) + "\n");
  py_gzip(dir, "m.rif", "py.cif");

  ImgHead raw_head;
  ASSERT_EQ(header(dir + "/m.rif", 'R', 1, &raw_head).rc, 0);
  // The library's stream, Python's stream and the uncompressed raw file
  // (zlib passes it through) all read as CIF.
  for (const char* file : {"/m.cif", "/py.cif", "/m.rif"}) {
    ImgHead h;
    Out r = header(dir + file, 'C', 1, &h);
    ASSERT_EQ(r.rc, 0) << file << r.text;
    EXPECT_EQ(bytes_of(&h, sizeof h), bytes_of(&raw_head, sizeof raw_head)) << file;
    int ny = 0, nx = 0, n = 1;
    r = dims(dir + file, 'C', &ny, &nx, &n);
    ASSERT_EQ(r.rc, 0) << file << r.text;
    // The three values are packed into one number, 21·10000 + 37·100 + 13, so ny = 21, nx = 37 and
    // n = 13 are checked in one comparison.
    EXPECT_EQ(ny * 10000 + nx * 100 + n, 210000 + 3700 + 13) << file;
    std::vector<float> back;
    r = read_map(dir + file, 'C', 37, 21, 13, &back);
    ASSERT_EQ(r.rc, 0) << file << r.text;
    EXPECT_EQ(back, data) << file;
  }
}

TEST(Raw, StackRecordPositions) {
  const std::string dir = vt::scratch_dir("raw");
  // Float images of 64 x 64: record 3 at 2 x (164 + 16384) = 33096. 16-bit
  // images of 100 x 80: record 3 at 2 x (164 + 16000) = 32328.
  struct Case {
    int mode, nx, ny;
    size_t record3;
  };
  // Record 3 begins after two records, so record3 is twice one record's length.
  for (const Case& c : {Case{4, 64, 64, 33096}, Case{1, 100, 80, 32328}}) {
    const std::string rif = dir + "/s" + std::to_string(c.mode) + ".rif";
    const std::string bytes = stack_bytes(c.mode, c.nx, c.ny, 3, 3);
    // Three records are 3·record3/2 bytes; for floats that is 3·16548 = 49644.
    ASSERT_EQ(bytes.size(), 3 * c.record3 / 2);
    vt::write_file(rif, bytes);
    // rif is an absolute path, so Python finds it wherever it runs.
    py_gzip(dir, rif, rif + ".cif");
    for (char fmt : {'R', 'C'}) {
      const std::string path = fmt == 'R' ? rif : rif + ".cif";
      for (int n = 1; n <= 3; ++n) {
        ImgHead h;
        const Out r = header(path, fmt, n, &h);
        ASSERT_EQ(r.rc, 0) << path << " " << n << r.text;
        // The background equals the record number, which proves the header of record n was read
        // and not record 1.
        EXPECT_EQ(h.ImageBackground, static_cast<float>(n)) << path;
        EXPECT_EQ(h.nz, 3);
        // The caller names the sizes of the records before record n.
        int ny = c.ny, nx = c.nx, k = n;
        const Out d = dims(path, fmt, &ny, &nx, &k);
        ASSERT_EQ(d.rc, 0) << path << " " << n << d.text;
        EXPECT_EQ(nx, c.nx);
        EXPECT_EQ(ny, c.ny);
        // k comes back as the nz of the record header, which is 3 in every record.
        EXPECT_EQ(k, 3);
      }
    }
    ImgHead third;
    // Reads record 3's header straight from the bytes, to confirm that the offset used in the
    // comment above is where it sits.
    std::memcpy(&third, bytes.data() + c.record3, sizeof third);
    EXPECT_EQ(third.ImageBackground, 3.0f);
  }

  // A record beyond the end of a one-image stack names its byte offset + 1.
  const std::string one = dir + "/one.rif";
  // One 16-bit record of 164 + 16000 bytes. Record 3 would start at 2·16164 = 32328, past the end,
  // so the printed number is 32329 and the return is 13.
  vt::write_file(one, stack_bytes(1, 100, 80, 1, 1));
  ImgHead h;
  const Out r = header(one, 'R', 3, &h);
  EXPECT_EQ(r.rc, 13);
  EXPECT_EQ(r.text, "Unable to read the No. 32329 head of RAW file " + one +
                        " !!!Aborting!!!\n");
  std::string name = one;
  FILE* f = fopen(one.c_str(), "r");
  ASSERT_NE(f, nullptr);
  testing::internal::CaptureStdout();
  // Called directly at byte 32328, the low-level reader returns 1 and prints the same text, which
  // shows that header() turns record 3 into exactly that offset.
  EXPECT_EQ(ReadImgHead_R(f, name.data(), 32328, &h), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unable to read the No. 32329 head of RAW file " + one +
                " !!!Aborting!!!\n");
  fclose(f);
}

TEST(Raw, MapIsNotAStackOfImages) {
  const std::string dir = vt::scratch_dir("raw");
  // Both maps are 4·4·4 floats, written as mode 6.
  ASSERT_EQ(write_map(dir + "/m.rif", 'R', 4, 4, 4, ramp(64)).rc, 0);
  ASSERT_EQ(write_map(dir + "/m.cif", 'C', 4, 4, 4, ramp(64)).rc, 0);
  for (char fmt : {'R', 'C'}) {
    const std::string path = dir + (fmt == 'R' ? "/m.rif" : "/m.cif");
    ImgHead h;
    EXPECT_EQ(header(path, fmt, 1, &h).rc, 0);
    EXPECT_EQ(h.Mode, 6);
    // A map holds one header only, so asking for record 2 is refused with 12 for raw and 22 for
    // compressed.
    const Out r = header(path, fmt, 2, &h);
    EXPECT_EQ(r.rc, fmt == 'R' ? 12 : 22);
    EXPECT_EQ(r.text, "Wrong mode 6 of image file " + path +
                          " to read No. 2 image header\n");
  }
}

TEST(Raw, HeadersThatDoNotFitTheirData) {
  const std::string dir = vt::scratch_dir("raw");
  const ImgHead good = make_head(6, 8, 8, 8);
  const std::string head = bytes_of(&good, sizeof good);
  // 8·8·8 floats of zeros, exactly the data the good header claims.
  const std::string body(8 * 8 * 8 * 4, '\0');
  struct Case {
    const char* file;
    std::string bytes;
    const char* cause;  // printed before the header message
  };
  ImgHead zero = good;
  zero.ny = 0;
  ImgHead huge = good;
  // 2000000000³ is far beyond 64 bits, yet the expected result is a plain "too short" refusal.
  huge.nx = huge.ny = huge.nz = 2000000000;
  // Five records claimed, two there.
  const std::string two = stack_bytes(4, 8, 8, 5, 2);
  // A 100-byte file cannot hold the 164-byte header, so no cause line is printed before the header
  // message.
  const Case cases[] = {
      {"short_head", head.substr(0, 100), ""},
      {"zero", bytes_of(&zero, sizeof zero) + body,
       " has sizes 8 X 0 X 8; each must be at least 1\n"},
      {"short_data", head + body.substr(1), " is too short for its 8 X 8 X 8 samples\n"},
      {"huge", bytes_of(&huge, sizeof huge) + body,
       " is too short for its 2000000000 X 2000000000 X 2000000000 samples\n"},
      {"stack", two, " is too short for its 8 X 8 X 5 samples\n"},
  };
  for (const Case& c : cases) {
    const std::string rif = dir + "/" + c.file + ".rif";
    vt::write_file(rif, c.bytes);
    py_gzip(dir, rif, rif + ".cif");
    for (char fmt : {'R', 'C'}) {
      const std::string path = fmt == 'R' ? rif : rif + ".cif";
      const std::string label = fmt == 'R' ? "RAW file " : "Compressed RAW file ";
      // The cause line is prefixed by the format label and path only when the case has a cause.
      const std::string cause = *c.cause != '\0' ? label + path + c.cause : "";
      const std::string msg =
          cause + (fmt == 'R' ? "Unable to read the No. 1 head of RAW file "
                              : "Unable to read the No. 1 head of Compreesed RAW file ") +
          path + " !!!Aborting!!!\n";
      // Every such refusal returns 11 for raw and 21 for compressed, whatever the cause.
      const int code = fmt == 'R' ? 11 : 21;
      ImgHead h;
      Out r = header(path, fmt, 1, &h);
      EXPECT_EQ(r.rc, code) << path;
      EXPECT_EQ(r.text, msg);
      // After a refusal the in/out sizes are left as passed: 8·100 + 8·10 + 1 = 881.
      int ny = 8, nx = 8, n = 1;
      r = dims(path, fmt, &ny, &nx, &n);
      EXPECT_EQ(r.rc, code) << path;
      EXPECT_EQ(r.text, msg);
      EXPECT_EQ(ny * 100 + nx * 10 + n, 881) << path;
    }
    // The map reader refuses the raw file before reading any section.
    std::vector<float> back;
    // The map reader returns the header reader's code 11 rather than reading into back.
    EXPECT_EQ(read_map(rif, 'R', 8, 8, 8, &back).rc, 11) << rif;
  }
}

TEST(Craw, TruncatedOrCorruptStreams) {
  const std::string dir = vt::scratch_dir("craw");
  const std::string path = dir + "/m.cif";
  // Larger than zlib's buffers, so that the header reads before the damage
  // at the end is reached.
  ASSERT_EQ(write_map(path, 'C', 128, 128, 40, ramp(128 * 128 * 40)).rc, 0);
  const std::string good = vt::read_file(path);
  // Cut in half, and with one CRC byte of the trailer changed.
  std::string crc = good;
  // A gzip trailer ends with a 4-byte CRC and a 4-byte length, so size−6 lies inside the CRC.
  // Flipping bit 0x40 breaks the check without changing the length.
  crc[crc.size() - 6] = static_cast<char>(crc[crc.size() - 6] ^ 0x40);
  for (const std::string& bytes : {good.substr(0, good.size() / 2), crc}) {
    vt::write_file(path, bytes);
    std::vector<float> back;
    const Out r = read_map(path, 'C', 128, 128, 40, &back);
    // Both damages show up only while the data is read, as 24.
    EXPECT_EQ(r.rc, 24);
    EXPECT_EQ(r.text, "Unable to read data from " + path + "!!!\nAborting!!!\n");
  }
  // Before the caller allocates, the header reader sees the data missing.
  vt::write_file(path, good.substr(0, good.size() / 2));
  ImgHead h;
  EXPECT_EQ(header(path, 'C', 1, &h).rc, 21);
}

TEST(Raw, MapReaderChecks) {
  const std::string dir = vt::scratch_dir("raw");
  const std::string stack = dir + "/s.rif";
  // Two 6·6 float records (mode 4), then the same stack gzipped by Python.
  vt::write_file(stack, stack_bytes(4, 6, 6, 2, 2));
  py_gzip(dir, stack, stack + ".cif");
  ASSERT_EQ(write_map(dir + "/m.rif", 'R', 5, 4, 3, ramp(60)).rc, 0);
  ASSERT_EQ(write_map(dir + "/m.cif", 'C', 5, 4, 3, ramp(60)).rc, 0);
  for (char fmt : {'R', 'C'}) {
    const int base = fmt == 'R' ? 10 : 20;
    const std::string s = fmt == 'R' ? stack : stack + ".cif";
    const std::string m = dir + (fmt == 'R' ? "/m.rif" : "/m.cif");
    std::vector<float> back;
    // The map reader asks for mode 6 and the stack holds mode 4, so it returns base + 2.
    Out r = read_map(s, fmt, 6, 6, 2, &back);
    EXPECT_EQ(r.rc, base + 2);
    EXPECT_EQ(r.text, "Wrong mode of image " + s + ": ask 6 actual 4\n!!!");
    // The message lists ny before nx: asked ny = 5, nx = 4 prints "5 X 4 X 3", and the file's ny =
    // 4, nx = 5 prints "4 X 5 X 3".
    r = read_map(m, fmt, 4, 5, 3, &back);
    EXPECT_EQ(r.rc, base + 3);
    EXPECT_EQ(r.text, "Wrong dimentions for file " + m +
                          ": ask 5 X 4 X 3 actual 4 X 5 X 3!!!\nAborting!!!\n");
    const std::string none = dir + "/none";
    // A missing file prints a "does not exist" line and then the open failure, and returns base,
    // the code for open failures.
    r = read_map(none, fmt, 5, 4, 3, &back);
    EXPECT_EQ(r.rc, base);
    EXPECT_EQ(r.text, std::string(fmt == 'R' ? "RAW file " : "Compressed RAW file ") +
                          none + " does not exist\n" +
                          (fmt == 'R' ? "Unable to open RAW file "
                                      : "Unable to open compressed RAW file ") +
                          none + " for reading!!!Aborting!!!\n");
    ImgHead h;
    // The header reader prints the same two lines for a missing file, and dims returns the same
    // code.
    EXPECT_EQ(header(none, fmt, 1, &h).text, r.text);
    int ny = 1, nx = 1, n = 1;
    EXPECT_EQ(dims(none, fmt, &ny, &nx, &n).rc, base);
  }
}

TEST(Raw, SectionWrittenInPlace) {
  const std::string dir = vt::scratch_dir("raw");
  const std::string path = dir + "/m.rif";
  // 5·4·3 floats, so one section is 20 floats, or 80 bytes.
  std::vector<float> data = ramp(5 * 4 * 3);
  ASSERT_EQ(write_map(path, 'R', 5, 4, 3, data).rc, 0);
  const std::string before = vt::read_file(path);
  const std::vector<float> sec = ramp(20, 2.0f);
  // Sections count from 1: section 3 starts at 164 + 2·80 = 324 and runs to the end of the file.
  const Out w = write_sec(path, 'R', 5, 4, 3, 3, sec);
  ASSERT_EQ(w.rc, 0) << w.text;
  EXPECT_EQ(w.text, "");
  const std::string after = vt::read_file(path);
  ASSERT_EQ(after.size(), before.size());
  // Header and the other sections unchanged; section 3 replaced.
  EXPECT_EQ(after.substr(0, 164 + 2 * 80), before.substr(0, 164 + 2 * 80));
  EXPECT_EQ(after.substr(164 + 2 * 80), bytes_of(sec.data(), 80));

  // Section 4 of 3 is refused with 2 before the file is touched.
  Out r = write_sec(path, 'R', 5, 4, 3, 4, sec);
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.text,
            " Cannot write a section 4 that is bigger than the total section "
            "number 3\n Aborting!!!\n");
  // nx and ny swapped against the file give the dimension code 13.
  r = write_sec(path, 'R', 4, 5, 3, 1, sec);
  EXPECT_EQ(r.rc, 13);
  r = write_sec(dir + "/none.rif", 'R', 5, 4, 3, 1, sec);
  EXPECT_EQ(r.rc, 10);
  EXPECT_EQ(r.text, "Unable to open RAW file " + dir +
                        "/none.rif for updating!!!Aborting!!!\n");
  const std::string stack = dir + "/s.rif";
  // Mode 2 takes 4-byte samples here, so this is a valid three-record stack; the section writer
  // refuses it with 12, the code the map reader uses for a wrong mode.
  vt::write_file(stack, stack_bytes(2, 5, 4, 3, 3));
  EXPECT_EQ(write_sec(stack, 'R', 5, 4, 3, 1, sec).rc, 12);
  // A file cut short is refused before anything is written into it.
  vt::write_file(path, before.substr(0, before.size() - 1));
  r = write_sec(path, 'R', 5, 4, 3, 1, sec);
  EXPECT_EQ(r.rc, 11);
  // The truncated file is byte-for-byte as it was, so nothing was written before the refusal.
  EXPECT_EQ(vt::read_file(path), before.substr(0, before.size() - 1));
}

TEST(Craw, SectionUpdateRefusedFileKept) {
  const std::string dir = vt::scratch_dir("craw");
  const std::string path = dir + "/m.cif";
  ASSERT_EQ(write_map(path, 'C', 5, 4, 3, ramp(60)).rc, 0);
  const std::string before = vt::read_file(path);
  const std::vector<float> sec = ramp(20, 1.0f);
  // A compressed map accepts no section update: the return is 22 and the file stays as it was.
  Out r = write_sec(path, 'C', 5, 4, 3, 2, sec);
  EXPECT_EQ(r.rc, 22);
  EXPECT_EQ(r.text, "Unable to write data from " + path + "!!!\nAborting!!!\n");
  EXPECT_EQ(vt::read_file(path), before);
  // nz = 2 against the file's 3 gives the dimension code 23.
  r = write_sec(path, 'C', 5, 4, 2, 2, sec);
  EXPECT_EQ(r.rc, 23);
  r = write_sec(dir + "/none.cif", 'C', 5, 4, 3, 1, sec);
  EXPECT_EQ(r.rc, 20);
  EXPECT_EQ(r.text, "Unable to open Compressed RAW file " + dir +
                        "/none.cif for updating!!!Aborting!!!\n");
  // Ten bytes cannot hold a header; the expected code here is 11, not 21.
  vt::write_file(dir + "/short.cif", before.substr(0, 10));
  r = write_sec(dir + "/short.cif", 'C', 5, 4, 3, 1, sec);
  EXPECT_EQ(r.rc, 11);
  EXPECT_EQ(r.text, "Unable to read the No. 1 head of Compreesed RAW file " + dir +
                        "/short.cif !!!Aborting!!!\n");
}

TEST(Raw, WriterRefusalsLeaveNoFile) {
  const std::string dir = vt::scratch_dir("raw");
  for (char fmt : {'R', 'C'}) {
    // The directory does not exist, so the open fails with 10 or 20.
    const std::string target = dir + "/missing/m.map";
    Out w = write_map(target, fmt, 3, 3, 3, ramp(27));
    EXPECT_EQ(w.rc, fmt == 'R' ? 10 : 20);
    EXPECT_EQ(w.text, std::string(fmt == 'R' ? "Unable to open RAW file "
                                             : "Unable to open compressed RAW file ") +
                          target + " for writing!!!Aborting!!!\n");
    // A header with no samples is never written; an existing file stays.
    const std::string keep = dir + "/keep" + fmt;
    vt::write_file(keep, "old");
    // ny = 0 is refused with 12 or 22 before the existing file is opened for writing, so "old"
    // stays.
    w = write_map(keep, fmt, 3, 0, 3, ramp(27));
    EXPECT_EQ(w.rc, fmt == 'R' ? 12 : 22);
    EXPECT_EQ(vt::read_file(keep), "old");
    // Replacing it succeeds.
    EXPECT_EQ(write_map(keep, fmt, 3, 3, 3, ramp(27)).rc, 0);
  }
}

TEST(Raw, Progress) {
  const std::string dir = vt::scratch_dir("raw");
  const std::vector<float> data = ramp(2 * 2 * 11);
  const std::string sections =
      " 0% ## 18% ## 27% ## 36% ## 45% ## 54% ## 63% ## 72% ## 81% ## 100%\n";
  const std::string bar =
      " ################################################################# "
      "100%\n";
  Out w = write_map(dir + "/m.rif", 'R', 2, 2, 11, data, 1.0f, 1);
  ASSERT_EQ(w.rc, 0);
  // The raw writer prints the per-section line and then a full bar; the raw reader prints only the
  // section line.
  EXPECT_EQ(w.text, sections + bar);
  std::vector<float> back;
  EXPECT_EQ(read_map(dir + "/m.rif", 'R', 2, 2, 11, &back, 1).text, sections);
  w = write_map(dir + "/m.cif", 'C', 2, 2, 11, data, 1.0f, 1);
  ASSERT_EQ(w.rc, 0);
  // The compressed writer and reader print " 0%" and then the bar.
  EXPECT_EQ(w.text, " 0%" + bar);
  EXPECT_EQ(read_map(dir + "/m.cif", 'C', 2, 2, 11, &back, 1).text, " 0%" + bar);
}

TEST(Raw, OpenModes) {
  const std::string dir = vt::scratch_dir("raw");
  struct Case {
    const char* mode;
    int rc;
    std::string text;
  };
  // A path inside a missing directory, so every mode fails to open.
  const std::string p = dir + "/no/f";
  const Case cases[] = {
      {"r+", 1, "Unable to open RAW file " + p + " for updating!!!Aborting!!!\n"},
      {"r", 2, "Unable to open RAW file " + p + " for reading!!!Aborting!!!\n"},
      {"w", 3, "Unable to open RAW file " + p + " for writing!!!Aborting!!!\n"},
      {"a", 4, "Open RAW file " + p + " for mode a failed !!!Aborting!!!\n"},
  };
  for (const Case& c : cases) {
    std::string name = p, mode = c.mode, label = "RAW";
    FILE* f = nullptr;
    testing::internal::CaptureStdout();
    // Each mode has its own code, 1 for "r+" through 4 for "a", and the handle stays null.
    EXPECT_EQ(open_R(&f, name.data(), mode.data(), label.data()), c.rc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    EXPECT_EQ(f, nullptr);
  }
  const Case gz[] = {
      {"r+", 1, "Unable to open Compressed RAW file " + p + " for updating!!!Aborting!!!\n"},
      {"r", 2, "Unable to open compressed RAW file " + p + " for reading!!!Aborting!!!\n"},
      {"w", 3, "Unable to open compressed RAW file " + p + " for writing!!!Aborting!!!\n"},
      {"a", 4, "Open compressed RAW file " + p + " for mode a failed !!!Aborting!!!\n"},
  };
  for (const Case& c : gz) {
    std::string name = p, mode = c.mode;
    gzFile f = nullptr;
    testing::internal::CaptureStdout();
    // The gzip opener uses the same codes and messages, with its own label.
    EXPECT_EQ(open_C(&f, name.data(), mode.data()), c.rc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    EXPECT_EQ(f, nullptr);
  }
}

TEST(Ccd, HeaderAndSamples) {
  const std::string dir = vt::scratch_dir("ccd");
  const std::string path = dir + "/img.dat";
  // Six bytes: two ignored, then the sample pairs 01 02 and FF FE.
  vt::write_file(path, std::string("\x00\x00\x01\x02\xff\xfe", 6));
  ImgHead h;
  Out r = header(path, 'D', 1, &h);
  ASSERT_EQ(r.rc, 0) << r.text;
  EXPECT_EQ(r.text, "");
  ImgHead want;
  std::memset(&want, 0, sizeof want);
  want.Mode = 2;
  // The prefilled header comes back as all zeros except Mode 2, so the CCD header reader sets
  // every byte without reading the file's contents into it.
  EXPECT_EQ(bytes_of(&h, sizeof h), bytes_of(&want, sizeof want));
  r = header(dir + "/none.dat", 'D', 1, &h);
  EXPECT_EQ(r.rc, 70);
  EXPECT_EQ(r.text, "CCD file " + dir + "/none.dat does not exist\n"
                    "Unable to open CCD file " + dir +
                        "/none.dat for reading!!!Aborting!!!\n");
  int ny = 1, nx = 1, n = 1;
  r = dims(path, 'D', &ny, &nx, &n);
  // CCD files have no dimension reader: 99.
  EXPECT_EQ(r.rc, 99);
  EXPECT_EQ(r.text, "Don't understand this image format!!!\nAborting!!!\n");
  std::vector<float> back;
  // The map reader refuses 'D' with 10.
  EXPECT_EQ(read_map(path, 'D', 1, 1, 1, &back).rc, 10);

  // Samples at a byte offset, as stored; the image reader swaps them.
  std::string name = path;
  FILE* f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Offset 2 is where the two samples start.
  ASSERT_EQ(fseek(f, 2, SEEK_SET), 0);
  short s[2];
  ASSERT_EQ(ReadImgData_D(f, name.data(), 1, 2, s), 0);
  float v[2];
  // Swapping the bytes of each 16-bit sample turns the stored 01 02 into 0x0102 = 258 and FF FE
  // into the signed value −2.
  img_swapshortbyte2float(reinterpret_cast<unsigned char*>(s), v, 2, 1);
  EXPECT_EQ(v[0], 258.0f);
  EXPECT_EQ(v[1], -2.0f);
  testing::internal::CaptureStdout();
  // The file position is now at its end (byte 6), so one more sample cannot be read and 1 is
  // returned.
  EXPECT_EQ(ReadImgData_D(f, name.data(), 1, 1, s), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unable to read data from RAW file " + path + "!!!\nAborting!!!\n");
  fclose(f);
}

// Python lays out a RIF map from the record description alone and gzips it;
// the program projects both files to the same page.
TEST(RawEndToEnd, VornaProjectsRifAndCifMaps) {
  const std::string dir = vt::scratch_dir("raw");
  // An empty output from a run with no arguments means the program's main run is not in this
  // build.
  if (vt::run_vorna(dir, {}).out.empty()) {
    GTEST_SKIP() << "the program's main run is not part of this build";
  }
  // '=4i17f80s' is 16 + 68 + 80 = 164 bytes, with the same offsets as the first test: mode and
  // sizes, pixel 2.0 at 16, starts −20 (= −40/2) at 32 to 40, 23975 and 300000 at 44 and 48,
  // statistics at 68 to 80, and the title at 84.
  const vt::CommandResult py = vt::run_python(dir, R"(
import gzip, struct, sys, numpy as np
n = 40
x = (np.arange(n) - n / 2) * 2.0
Z, Y, X = np.meshgrid(x, x, x, indexing='ij')
r = np.sqrt(X**2 + Y**2 + Z**2)
rho = (np.exp(-((r - 25) / 4)**2) * (1 + 0.3 * np.cos(X / 5.0))).astype('=f4')
head = struct.pack('=4i17f80s', 6, n, n, n, 2.0, 0, 0, 0, -20, -20, -20,
                   23975, 300000, 0, 0, 0, 0, float(rho.min()),
                   float(rho.max()), float(rho.mean()), float(rho.std()),
                   b'python map')
assert len(head) == 164
raw = head + rho.tobytes()
open('virus.rif', 'wb').write(raw)
open('virus.cif', 'wb').write(gzip.compress(raw))
)");
  ASSERT_EQ(py.status, 0) << py.out;
  std::string pages[2];
  const char* const names[2] = {"virus.rif", "virus.cif"};
  const char* const formats[2] = {"    Format :    RIF \n", "    Format :    CIF \n"};
  for (int i = 0; i < 2; ++i) {
    const std::string out = std::string("out") + static_cast<char>('0' + i) + ".ps";
    const vt::CommandResult r = vt::run_vorna(
        dir, {"-Rend", "36", "-C", "0.2", "1.0", "0.2", "1", "1", names[i], out});
    // The test expects status 1 from a run that writes a page.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(formats[i]), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     Start :     -20     -20     -20\n"), std::string::npos);
    EXPECT_NE(r.out.find("Voxel Size :     2.000\n"), std::string::npos);
    EXPECT_NE(r.out.find("Map Min Max:     0.000     1.300\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Warning"), std::string::npos);
    EXPECT_TRUE(vt::ps_renders(dir + "/" + out));
    pages[i] = vt::read_file(dir + "/" + out);
    EXPECT_GT(vt::count_of(pages[i], "lineto"), 100u);
    // The creation date may tick between the two runs.
    const size_t date = pages[i].find("%%CreationDate:");
    ASSERT_NE(date, std::string::npos);
    // Removes the date text up to the newline and keeps the newline itself.
    pages[i].erase(date, pages[i].find('\n', date) - date);
  }
  // The same page but for the output name it prints.
  const size_t at = pages[1].find("(Output Filename: out1.ps)");
  ASSERT_NE(at, std::string::npos);
  // Index 21 of "(Output Filename: out1.ps)" is the '1', so the page becomes out0.ps.
  pages[1][at + 21] = '0';
  // EXPECT_TRUE on == avoids printing both whole pages if they differ.
  EXPECT_TRUE(pages[0] == pages[1]);
}
