// TIFF maps and images: the directories the library writes, the EM tags and
// their registration, the directory count, files exchanged with tifffile,
// section updates and the refusals.
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "testsupport.h"

namespace {

// Holds the return code of one library call and everything it printed to standard output while it
// ran. Most tests compare that text exactly, so any extra message from the library fails them.
struct Out {
  int rc;
  std::string text;
};

// Closes the handle when the holder leaves scope, even when an ASSERT returns early from the
// enclosing function. t stays null if the open fails, and then the destructor does nothing.
struct TiffFile {
  TIFF* t = nullptr;
  ~TiffFile() {
    if (t != nullptr) TIFFClose(t);
  }
};

// Gives deterministic, non-integer values: element i is sin(0.37 i) * 50 + shift - 0.125 i, so i =
// 0 with no shift gives 0. Exact equality checks therefore test a bit-exact float round trip.
// write_dirs passes 100 * k as shift, so each section can be told from the others.
std::vector<float> ramp(int n, float shift = 0.0f) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    v[static_cast<size_t>(i)] = std::sin(i * 0.37f) * 50.0f + shift - 0.125f * i;
  }
  return v;
}

// Writes a float map in format 'T'. The library takes rows before columns, so ny is passed ahead
// of nx. data is taken by value because the library wants a non-const pointer. The default pixel
// size of 2.5 is what the first test expects to read back.
Out write_map(const std::string& path, int nx, int ny, int nz,
              std::vector<float> data, float pixel = 2.5f) {
  std::string name = path;
  char fmt = 'T';
  int verbose = 0;
  testing::internal::CaptureStdout();
  const int rc = write_map_(name.data(), &fmt, &ny, &nx, &nz, data.data(),
                            &verbose, &pixel);
  return {rc, testing::internal::GetCapturedStdout()};
}

// n is 1-based here: on a two-directory file, asking for 3 prints "No. 3 head" and "has only 2
// directories".
Out read_header(const std::string& path, int n, ImgHead* h) {
  std::string name = path;
  char fmt = 'T';
  testing::internal::CaptureStdout();
  const int rc = read_img_header(name.data(), &fmt, n, h);
  return {rc, testing::internal::GetCapturedStdout()};
}

// Pre-fills the buffer with -12345 so that any element the reader leaves unwritten shows up when
// the result is compared with the expected data.
Out read_map(const std::string& path, int nx, int ny, int nz,
             std::vector<float>* data) {
  std::string name = path;
  char fmt = 'T';
  int verbose = 0;
  data->assign(static_cast<size_t>(nx) * ny * nz, -12345.0f);
  testing::internal::CaptureStdout();
  const int rc =
      read_map_(name.data(), &fmt, &ny, &nx, &nz, data->data(), &verbose);
  return {rc, testing::internal::GetCapturedStdout()};
}

// sec is 1-based: sec 2 of a 16x16 map replaces elements 256 to 511, and sec 1 replaces the first
// section.
Out write_section(const std::string& path, int nx, int ny, int nz, int sec,
                  std::vector<float> data) {
  std::string name = path;
  char fmt = 'T';
  testing::internal::CaptureStdout();
  const int rc =
      write_map_sec_(name.data(), &fmt, &ny, &nx, &nz, &sec, data.data());
  return {rc, testing::internal::GetCapturedStdout()};
}

// One directory as the image writers make it: float samples, the given
// header kind, and optionally an ImageDepth other than 1 (as in maps from
// older writers, which store the section count there).
struct Dir {
  // Columns of the directory; nx and ny are passed to WriteImgData_T in the order ny, nx.
  int nx;
  int ny;
  // Stored in ImgHead::Mode before rhead_init. Mode 6 is what write_map_ uses for float maps, and
  // mode 4 is what the refusal tests use for image stacks.
  int mode;
  // Header kind handed to SetImgHead_T; kind 2 and kind 3 store different tag sets (see
  // TiffHeader).
  int kind = 3;
  // Only a value other than 1 is written as TIFFTAG_IMAGEDEPTH over what SetImgHead_T set.
  uint32_t depth = 1;
};

// Every directory gets the same fixed header values and nz = dirs.size(). Its data is ramp shifted
// by 100 * k, with k counting from 0, while WriteImgDir_T receives the 1-based number ++k. Any
// output printed by a writer fails the assertion on the captured text. An ASSERT failure returns
// from this helper, and TiffFile still closes the file.
void write_dirs(const std::string& path, const std::vector<Dir>& dirs) {
  std::string name = path;
  char mode[] = "w";
  TiffFile f;
  ASSERT_EQ(open_T(&f.t, name.data(), mode), 0);
  int k = 0;
  for (const Dir& d : dirs) {
    ImgHead h;
    // Zeroes the fields that neither rhead_init nor the lines below set, so the written tags do
    // not depend on stack contents.
    std::memset(&h, 0, sizeof h);
    h.Mode = d.mode;
    rhead_init(&h, d.nx, d.ny, static_cast<int>(dirs.size()));
    h.PixelSIZE = 1.5f;
    h.Theta = 10.0f;
    h.Phi = 20.0f;
    h.ImageMinimum = -1.0f;
    std::vector<float> data = ramp(d.nx * d.ny, 100.0f * k);
    testing::internal::CaptureStdout();
    ASSERT_EQ(SetImgHead_T(d.kind, f.t, name.data(), &h), 0);
    // Applied after SetImgHead_T so that it overrides the depth the header set-up chose, for
    // instance 3 in the older-writer test.
    if (d.depth != 1) {
      ASSERT_EQ(TIFFSetField(f.t, TIFFTAG_IMAGEDEPTH, d.depth), 1);
    }
    ASSERT_EQ(WriteImgData_T(f.t, name.data(), d.ny, d.nx, data.data()), 0);
    ASSERT_EQ(WriteImgDir_T(f.t, name.data(), ++k), 0);
    ASSERT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

// Stores the floats as raw host bytes. The Python scripts read such files with dtype '<f4', that
// is, as little-endian.
void write_floats(const std::string& path, const std::vector<float>& v) {
  vt::write_file(path, std::string(reinterpret_cast<const char*>(v.data()),
                                   v.size() * sizeof(float)));
}

// Any trailing partial float is dropped by the integer division.
std::vector<float> read_floats(const std::string& path) {
  const std::string s = vt::read_file(path);
  std::vector<float> v(s.size() / sizeof(float));
  std::memcpy(v.data(), s.data(), v.size() * sizeof(float));
  return v;
}

// The header message, printed once, and the line that says why.
std::string head_error(int n, const std::string& path, const std::string& why) {
  // For example, n = 3 with why "has only 2 directories" gives two lines: the numbered header
  // error, then the file name and reason.
  return "Error to read the No. " + std::to_string(n) + " head of TIFF file " +
         path + " !!!\nTIFF file " + path + " " + why + "\n";
}

// ---------------------------------------------------------------------------

TEST(TiffMap, WrittenMapReadsBackWithItsHeader) {
  const std::string dir = vt::scratch_dir("tiff");
  const std::string path = dir + "/map.tif";
  const std::vector<float> data = ramp(5 * 4 * 3);
  // A 5x4x3 map: nx 5, ny 4, three sections.
  const Out w = write_map(path, 5, 4, 3, data);
  ASSERT_EQ(w.rc, 0) << w.text;
  EXPECT_EQ(w.text, "");

  // img_statistics_ takes a non-const pointer, so it gets a copy and data stays intact for the
  // later comparison. The header's statistics must equal these values exactly.
  std::vector<float> copy = data;
  float mean, sd, max, min;
  img_statistics_(copy.data(), 5, 4, 3, &mean, &sd, &max, &min);
  ImgHead h;
  const Out r = read_header(path, 1, &h);
  ASSERT_EQ(r.rc, 0) << r.text;
  EXPECT_EQ(r.text, "");
  // write_map_ marks its float maps as mode 6.
  EXPECT_EQ(h.Mode, 6);
  EXPECT_EQ(h.nx, 5);
  EXPECT_EQ(h.ny, 4);
  EXPECT_EQ(h.nz, 3);
  EXPECT_EQ(h.PixelSIZE, 2.5f);
  EXPECT_EQ(h.ImageMinimum, min);
  EXPECT_EQ(h.ImageMaximum, max);
  EXPECT_EQ(h.ImageAverage, mean);
  EXPECT_EQ(h.ImageStandardDeviation, sd);
  EXPECT_EQ(h.OriginX, 0.0f);
  // The title is empty because write_map_ is given none.
  EXPECT_EQ(h.title[0], '\0');

  std::vector<float> back;
  const Out m = read_map(path, 5, 4, 3, &back);
  ASSERT_EQ(m.rc, 0) << m.text;
  EXPECT_EQ(back, data);

  std::string name = path;
  char fmt = 'T';
  // nx and ny are outputs. n comes back as the section count, 3, whatever was passed in (2 here).
  int ny = 0, nx = 0, n = 2;
  ASSERT_EQ(read_img_dimention_(name.data(), &fmt, &ny, &nx, &n), 0);
  EXPECT_EQ(ny, 4);
  EXPECT_EQ(nx, 5);
  EXPECT_EQ(n, 3);
}

TEST(TiffMap, TifffileReadsTheWrittenMap) {
  const std::string dir = vt::scratch_dir("tiff");
  const std::vector<float> data = ramp(7 * 6 * 4);
  ASSERT_EQ(write_map(dir + "/lib.tif", 7, 6, 4, data, 1.75f).rc, 0);
  write_floats(dir + "/expect.f32", data);
  ImgHead h;
  ASSERT_EQ(read_header(dir + "/lib.tif", 1, &h).rc, 0);
  write_floats(dir + "/stats.f32", {h.ImageMinimum, h.ImageMaximum,
                                    h.ImageAverage, h.ImageStandardDeviation});
  // For each page the script prints the shape, dtype, compression and three tag values. It then
  // checks that tags 65013 to 65016 equal the minimum, maximum, mean and deviation read from
  // directory 1, and that the pixels equal the written section.
  const vt::CommandResult r = vt::run_python(dir, R"(
import tifffile, numpy as np
want = np.fromfile('expect.f32', dtype='<f4').reshape(4, 6, 7)
stats = np.fromfile('stats.f32', dtype='<f4')
with tifffile.TiffFile('lib.tif') as t:
    print('pages', len(t.pages))
    for z, p in enumerate(t.pages):
        g = lambda code: p.tags[code].value
        same = [np.float32(g(c)) == s for c, s in zip((65013, 65014, 65015, 65016), stats)]
        print(z, p.shape, p.dtype, p.compression.value, g(65000), g(65001),
              g(65012), all(same), np.array_equal(p.asarray(), want[z]))
)");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string want = "pages 4\n";
  for (int z = 0; z < 4; ++z) {
    // Every page carries the same tag values as the first, so each directory holds the full
    // header, including the 1.75 pixel size passed to write_map.
    want += std::to_string(z) + " (6, 7) float32 32946 6 1.75 0.0 True True\n";
  }
  EXPECT_EQ(r.out, want);
}

TEST(TiffMap, ReadsMultiPageFloatFilesFromTifffile) {
  const std::string dir = vt::scratch_dir("tiff");
  // Writes one page per call in three layouts: uncompressed, zlib with 4 rows per strip, and
  // big-endian with 2 rows per strip. It also writes a single-call stack whose later pages carry
  // only the baseline tags. Every file's first page has 65000 = 6 and 65001 = 1.25, which the
  // header checks below expect as Mode and PixelSIZE.
  const vt::CommandResult r = vt::run_python(dir, R"(
import tifffile, numpy as np
rng = np.random.default_rng(3)
data = rng.standard_normal((5, 9, 11)).astype(np.float32)
data.astype('<f4').tofile('want.f32')
tags = [(65000, 'i', 1, 6, True), (65001, 'f', 1, 1.25, True)]
cases = {'plain': dict(byteorder='<', compression=None, rowsperstrip=None),
         'zlib': dict(byteorder='<', compression='zlib', rowsperstrip=4),
         'big': dict(byteorder='>', compression=None, rowsperstrip=2)}
for name, c in cases.items():
    with tifffile.TiffWriter(name + '.tif', byteorder=c['byteorder']) as w:
        for z in range(5):
            w.write(data[z], photometric='minisblack', extratags=tags,
                    compression=c['compression'], rowsperstrip=c['rowsperstrip'],
                    contiguous=False)
    with tifffile.TiffFile(name + '.tif') as t:
        print(name, len(t.pages), t.pages[1].compression.value, t.byteorder)
# One call writing the whole stack: later pages carry the baseline tags only.
tifffile.imwrite('whole.tif', data, photometric='minisblack', extratags=tags)
)");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<float> want = read_floats(dir + "/want.f32");
  // Each layout must read back as the same 5x9x11 floats. The header comes from directory 1, which
  // has the tags in every file.
  for (const char* c : {"plain", "zlib", "big", "whole"}) {
    SCOPED_TRACE(c);
    const std::string path = dir + "/" + c + ".tif";
    ImgHead h;
    const Out hr = read_header(path, 1, &h);
    ASSERT_EQ(hr.rc, 0) << hr.text;
    EXPECT_EQ(h.Mode, 6);
    EXPECT_EQ(h.nx, 11);
    EXPECT_EQ(h.ny, 9);
    EXPECT_EQ(h.nz, 5);
    EXPECT_EQ(h.PixelSIZE, 1.25f);
    std::vector<float> back;
    const Out m = read_map(path, 11, 9, 5, &back);
    ASSERT_EQ(m.rc, 0) << m.text;
    EXPECT_EQ(back, want);
  }
  // Confirms that the 'big' file really is big-endian and uncompressed, so the byte-swapping path
  // was exercised.
  EXPECT_NE(r.out.find("big 5 1 >"), std::string::npos) << r.out;
}

TEST(TiffMap, ReadsMapsThatStoreTheSectionCountAsImageDepth) {
  const std::string dir = vt::scratch_dir("tiff");
  const std::string path = dir + "/old.tif";
  // Fields: nx 4, ny 3, mode 6, kind 3, depth 3. Every directory claims a depth equal to the
  // section count.
  write_dirs(path, {{4, 3, 6, 3, 3}, {4, 3, 6, 3, 3}, {4, 3, 6, 3, 3}});
  ImgHead h;
  ASSERT_EQ(read_header(path, 1, &h).rc, 0);
  // The depth of 3 on each directory does not multiply the count: the map still has three 4x3
  // sections, each matching its 100 * k ramp.
  EXPECT_EQ(h.nz, 3);
  std::vector<float> back;
  const Out m = read_map(path, 4, 3, 3, &back);
  ASSERT_EQ(m.rc, 0) << m.text;
  for (int k = 0; k < 3; ++k) {
    const std::vector<float> sec = ramp(12, 100.0f * k);
    EXPECT_TRUE(std::equal(sec.begin(), sec.end(), back.begin() + 12 * k));
  }
}

TEST(TiffDirectories, CountedByProbing) {
  const std::string dir = vt::scratch_dir("tiff");
  // Counts run from a single directory up to 230.
  for (int count : {1, 2, 5, 99, 100, 101, 230}) {
    SCOPED_TRACE(count);
    const std::string path = dir + "/n" + std::to_string(count) + ".tif";
    // Each directory is 2x2, mode 4, header kind 1.
    write_dirs(path, std::vector<Dir>(static_cast<size_t>(count), {2, 2, 4, 1}));
    std::string name = path;
    char mode[] = "r";
    TiffFile f;
    ASSERT_EQ(open_T(&f.t, name.data(), mode), 0);
    // libtiff's own count must agree with the number written, as a check on write_dirs itself.
    EXPECT_EQ(TIFFCountDirectories(f.t), count);
    // Image stacks, too, report their directory count as the image count.
    char fmt = 'T';
    int ny = 0, nx = 0, n = count;
    ASSERT_EQ(read_img_dimention_(name.data(), &fmt, &ny, &nx, &n), 0);
    EXPECT_EQ(n, count);
  }
}

TEST(TiffHeader, KindsChooseTheTagsWrittenAndRead) {
  const std::string dir = vt::scratch_dir("tiff");
  const std::string path = dir + "/kinds.tif";
  // Directory 0 is written with kind 2, directory 1 with kind 3.
  write_dirs(path, {{3, 2, 4, 2}, {3, 2, 4, 3}});
  {
    TiffFile f;
    // Registers the EM tags so that a plain TIFFOpen, without open_T, can fetch tags 65002 and
    // 65013.
    emtaginitialize_();
    f.t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(f.t, nullptr);
    float v = 0.0f;
    uint32_t depth = 0;
    // Kind 2 stores Theta (10, as set in write_dirs) but no ImageMinimum. Kind 3 is the reverse
    // and stores ImageMinimum -1, and the ImageDepth it writes is 1.
    EXPECT_EQ(TIFFGetField(f.t, 65002, &v), 1);
    EXPECT_EQ(v, 10.0f);
    EXPECT_EQ(TIFFGetField(f.t, 65013, &v), 0);  // kind 2: no statistics
    ASSERT_EQ(TIFFSetDirectory(f.t, 1), 1);
    EXPECT_EQ(TIFFGetField(f.t, 65002, &v), 0);
    EXPECT_EQ(TIFFGetField(f.t, 65013, &v), 1);
    EXPECT_EQ(v, -1.0f);
    EXPECT_EQ(TIFFGetField(f.t, TIFFTAG_IMAGEDEPTH, &depth), 1);
    EXPECT_EQ(depth, 1u);
  }
  std::string name = path;
  char mode[] = "r";
  TiffFile f;
  ASSERT_EQ(open_T(&f.t, name.data(), mode), 0);
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  // A sentinel that shows whether a read reached PixelSIZE.
  h.PixelSIZE = -7.0f;
  testing::internal::CaptureStdout();
  // Directory index 1 (the second directory) was written with kind 3. Reading it as kind 2 fails
  // with return 1 and a single header message about the missing Theta tag, numbered 2 because the
  // message is 1-based.
  EXPECT_EQ(ReadImgHead_T(7, f.t, name.data(), 1, &h), 0);
  EXPECT_EQ(ReadImgHead_T(2, f.t, name.data(), 1, &h), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            head_error(2, path, "has no Theta tag (65002)"));
  // After these calls h holds the directory's mode and sizes, with nz 1 per directory, while
  // PixelSIZE keeps its -7 sentinel.
  EXPECT_EQ(h.Mode, 4);
  EXPECT_EQ(h.nx, 3);
  EXPECT_EQ(h.ny, 2);
  EXPECT_EQ(h.nz, 1);
  EXPECT_EQ(h.PixelSIZE, -7.0f);
  // Index 0 was written with kind 2, so kind 2 reads the Theta and Phi that write_dirs set.
  ASSERT_EQ(ReadImgHead_T(2, f.t, name.data(), 0, &h), 0);
  EXPECT_EQ(h.Theta, 10.0f);
  EXPECT_EQ(h.Phi, 20.0f);
}

// The previous extender is chained behind the library's and runs once per
// directory set-up however often the registration is asked for. Run in a
// fresh process, where nothing has registered yet.
int g_parent_calls = 0;
// Set when tag 65016, the last of the EM range, was already defined when the parent ran. That
// means the library's extender registered its tags before calling the parent.
bool g_parent_saw_tags = false;
// Whatever extender was installed before parent_extender; it is called in turn so that the chain
// is not cut.
TIFFExtendProc g_grandparent = nullptr;

void parent_extender(TIFF* t) {
  ++g_parent_calls;
  g_parent_saw_tags = TIFFFindField(t, 65016, TIFF_ANY) != nullptr;
  if (g_grandparent != nullptr) g_grandparent(t);
}

TEST(TiffRegistration, ChainsThePreviousExtenderOnce) {
  // The threadsafe style re-executes the test binary, so the child starts with no tag extender
  // registered, which this test requires.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = vt::scratch_dir("tiff");
  const std::string path = dir + "/reg.tif";
  // The child installs the parent, registers twice and opens one file. It exits 0 only if tag
  // 65000 is known, the parent ran exactly once, and the EM tags were defined when it ran.
  EXPECT_EXIT(
      {
        g_grandparent = TIFFSetTagExtender(parent_extender);
        emtaginitialize_();
        emtaginitialize_();
        TIFF* t = TIFFOpen(path.c_str(), "w");
        const bool known = t != nullptr && TIFFFindField(t, 65000, TIFF_ANY);
        if (t != nullptr) TIFFClose(t);
        std::exit(known && g_parent_calls == 1 && g_parent_saw_tags ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TiffHeader, MissingDirectoryIsReportedOnceWithTheCount) {
  const std::string dir = vt::scratch_dir("tiff");
  const std::string path = dir + "/two.tif";
  write_dirs(path, {{2, 2, 4, 1}, {2, 2, 4, 1}});
  ImgHead h;
  // Asks for directory 3 of a two-directory file.
  const Out r = read_header(path, 3, &h);
  EXPECT_EQ(r.rc, 31);
  EXPECT_EQ(r.text, head_error(3, path, "has only 2 directories"));
  // The refused read leaves nx at 0.
  EXPECT_EQ(h.nx, 0);
  // A directory without the statistics is read with its sizes alone.
  const Out k2 = read_header(path, 1, &h);
  ASSERT_EQ(k2.rc, 0);
  EXPECT_EQ(k2.text, "");
  const std::string kind2 = dir + "/kind2.tif";
  write_dirs(kind2, {{2, 3, 4, 2}});
  // A kind 2 directory lacks the statistics tags. The read still returns 0 and fills the sizes (ny
  // 3, nz 1), but it prints the header message naming the missing ImageMinimum tag.
  const Out r2 = read_header(kind2, 1, &h);
  EXPECT_EQ(r2.rc, 0);
  EXPECT_EQ(r2.text, head_error(1, kind2, "has no ImageMinimum tag (65013)"));
  EXPECT_EQ(h.ny, 3);
  EXPECT_EQ(h.nz, 1);
}

// TIFF files from another program, refused by every entry point that reads
// a TIFF header with code 31: the header message once, the reason on the
// next line, and nothing of libtiff's on standard error. libtiff's own words
// are the reason for a directory it cannot read (their text is libtiff's, so
// only their start is compared).
TEST(TiffForeign, RefusedOnceWithTheReason) {
  const std::string dir = vt::scratch_dir("tiff");
  // Without photometric, a (3, 8, 8) array becomes one page with three samples per pixel. The
  // other files are minisblack stacks of several sample types and a tiled stack. In damaged.tif,
  // the entry count of the second directory is overwritten with 0xffff.
  const vt::CommandResult py = vt::run_python(dir, R"(
import struct, tifffile, numpy as np
# Three planes written plainly make one page of three samples a pixel.
tifffile.imwrite('stack.tif', np.zeros((3, 8, 8), np.float32))
for name, t in (('float', np.float32), ('u8', np.uint8), ('i16', np.int16),
                ('f64', np.float64)):
    tifffile.imwrite(name + '.tif', np.zeros((3, 8, 8), t),
                     photometric='minisblack')
tifffile.imwrite('tiled.tif', np.zeros((3, 16, 16), np.float32),
                 photometric='minisblack', tile=(16, 16))
with tifffile.TiffWriter('damaged.tif') as w:
    for z in range(3):
        w.write(np.zeros((8, 8), np.float32), contiguous=False,
                extratags=[(65000, 'i', 1, 2, True),
                           (65012, 'f', 1, 0.0, True)])
with tifffile.TiffFile('damaged.tif') as t:
    second = t.pages[1].offset
b = bytearray(open('damaged.tif', 'rb').read())
b[second:second + 2] = struct.pack('<H', 0xffff)
open('damaged.tif', 'wb').write(b)
for name in ('stack', 'float', 'u8', 'i16', 'f64', 'tiled'):
    with tifffile.TiffFile(name + '.tif') as t:
        p = t.pages[0]
        print(name, len(t.pages), p.samplesperpixel, p.dtype, p.is_tiled)
)");
  ASSERT_EQ(py.status, 0) << py.out;
  // Proves the files have the traits the expected reasons name before any reader is run.
  ASSERT_EQ(py.out,
            "stack 1 3 float32 False\n"
            "float 3 1 float32 False\n"
            "u8 3 1 uint8 False\n"
            "i16 3 1 int16 False\n"
            "f64 3 1 float64 False\n"
            "tiled 3 1 float32 True\n");

  const std::string none =
      "has none of the library's electron-microscopy tags (65000 to 65016)";
  struct File {
    const char* name;
    int n;
    std::string why;
    bool libtiff_words;
  };
  const std::string also = "; its ";
  const std::string either = " are not read either";
  // The damaged file is read at directory 2, because its first directory is intact.
  const File files[] = {
      {"stack", 1, none + also + "3 samples per pixel" + either, false},
      {"float", 1, none, false},
      {"u8", 1, none + also + "8-bit unsigned integer samples" + either, false},
      {"i16", 1, none, false},
      {"f64", 1, none + also + "64-bit float samples" + either, false},
      {"tiled", 1, none + also + "tiles" + either, false},
      {"damaged", 2, "is refused by libtiff: TIFFFetchDirectory: ", true},
  };
  // Each reader reads directory n, but the map reader, which starts at the
  // first.
  using Entry = int (*)(char* name, int n);
  struct Reader {
    const char* name;
    Entry call;
    bool numbered = true;
  };
  // Each entry wraps one public reader behind the same signature. All fixed sizes are 8x8 with 3
  // sections, matching the files.
  const Reader readers[] = {
      {"read_img_header",
       [](char* name, int n) {
         ImgHead h;
         char fmt = 'T';
         return read_img_header(name, &fmt, n, &h);
       }},
      {"read_img_dimention_",
       [](char* name, int n) {
         char fmt = 'T';
         int ny = 8, nx = 8;
         return read_img_dimention_(name, &fmt, &ny, &nx, &n);
       }},
      {"read_map_",
       [](char* name, int) {
         char fmt = 'T';
         int ny = 8, nx = 8, nz = 3, verbose = 0;
         std::vector<float> data(8 * 8 * 3);
         return read_map_(name, &fmt, &ny, &nx, &nz, data.data(), &verbose);
       },
       false},
      {"read_img_",
       [](char* name, int n) {
         char fmt = 'T';
         int kind = 1, ny = 8, nx = 8;
         std::vector<float> data(8 * 8);
         float extra[2];
         return read_img_(&kind, name, &fmt, &ny, &nx, &n, data.data(), extra);
       }},
      {"read_Simg_",
       [](char* name, int n) {
         char fmt = 'T';
         int kind = 1, ny = 8, nx = 8;
         std::vector<short> data(8 * 8);
         float extra[2];
         return read_Simg_(&kind, name, &fmt, &ny, &nx, &n, data.data(), extra);
       }},
      {"write_map_sec_",
       [](char* name, int n) {
         char fmt = 'T';
         int ny = 8, nx = 8, nz = 3;
         std::vector<float> data(8 * 8);
         return write_map_sec_(name, &fmt, &ny, &nx, &nz, &n, data.data());
       }},
  };
  for (const File& f : files) {
    const std::string path = dir + "/" + f.name + ".tif";
    const std::string before = vt::read_file(path);
    for (const Reader& r : readers) {
      if (f.n != 1 && !r.numbered) continue;
      SCOPED_TRACE(std::string(f.name) + " " + r.name);
      std::string name = path;
      // Both streams are captured. Standard error must stay empty, so libtiff's own warnings and
      // errors may not reach it.
      testing::internal::CaptureStderr();
      testing::internal::CaptureStdout();
      const int rc = r.call(name.data(), f.n);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(rc, 31);
      const std::string want = head_error(f.n, path, f.why);
      if (f.libtiff_words) {
        // The expected text minus its final newline is the fixed prefix. libtiff's words follow
        // it, so the output must have exactly two lines in all.
        const size_t fixed = want.size() - 1;  // libtiff's words follow
        EXPECT_EQ(out.substr(0, fixed), want.substr(0, fixed));
        EXPECT_EQ(vt::count_of(out, "\n"), 2u) << out;
      } else {
        EXPECT_EQ(out, want);
      }
    }
    // Every refusal, including the one from write_map_sec_, must leave the file's bytes unchanged.
    EXPECT_TRUE(vt::read_file(path) == before) << "the file was changed";
  }
}

TEST(TiffMap, RefusalsOfTheReader) {
  const std::string dir = vt::scratch_dir("tiff");
  const std::string map = dir + "/map.tif";
  ASSERT_EQ(write_map(map, 5, 4, 3, ramp(60)).rc, 0);
  const std::string images = dir + "/images.tif";
  write_dirs(images, {{5, 4, 4, 1}, {5, 4, 4, 1}, {5, 4, 4, 1}});
  // A middle section wider than the others must not overrun the array.
  const std::string wide = dir + "/wide.tif";
  // Fields: nx, ny and mode 6, kind 3. The second section is 6 wide instead of 5.
  write_dirs(wide, {{5, 4, 6}, {6, 4, 6}, {5, 4, 6}});
  const std::string text = dir + "/text.tif";
  vt::write_file(text, "not a TIFF file at all\n");

  struct Case {
    std::string path;
    int nz;
    int rc;
    std::string message;
  };
  // A missing file and a non-TIFF file fail at open (30). Mode 4 against the mode 6 asked for
  // gives 32. Asking for 4 sections of a 3-section map gives 33. The wide section 2 gives 35.
  // Messages are found within the output, so other lines may surround them.
  const Case cases[] = {
      {dir + "/none.tif", 3, 30,
       "Unable to open compressed TIF file " + dir +
           "/none.tif for reading!!!Aborting!!!\n"},
      {text, 3, 30,
       "Unable to open compressed TIF file " + text +
           " for reading!!!Aborting!!!\n"},
      {images, 3, 32,
       "Wrong mode of image " + images + ": ask 6 actual 4\n!!!"},
      {map, 4, 33,
       "Wrong dimentions for file " + map +
           ": ask 4 X 5 X 4 actual 4 X 5 X 3!!!\nAborting!!!\n"},
      {wide, 3, 35,
       "Unable to read data from section 2 of " + wide +
           "!!!\nAborting!!!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<float> back;
    const Out r = read_map(c.path, 5, 4, c.nz, &back);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_NE(r.text.find(c.message), std::string::npos) << r.text;
  }
}

// A three-page float map written by tifffile, its last 16 bytes cut off so
// that the last strip runs past the end of the file: dir/cut.tif.
static bool write_cut_tiff(const std::string& dir) {
  // Each page is written as its own strip. tifffile must still list three pages after the cut, so
  // the directories stay readable and only the last strip runs past the end. The function returns
  // false if the script failed or the page count differs.
  const vt::CommandResult r = vt::run_python(dir, R"(
import tifffile, numpy as np
data = np.arange(3 * 8 * 8, dtype=np.float32).reshape(3, 8, 8)
with tifffile.TiffWriter('cut.tif') as w:
    for z in range(3):
        w.write(data[z], extratags=[(65000, 'i', 1, 6, True)], contiguous=False)
b = open('cut.tif', 'rb').read()
open('cut.tif', 'wb').write(b[:-16])
with tifffile.TiffFile('cut.tif') as t:
    print('pages', len(t.pages))
)");
  EXPECT_EQ(r.status, 0) << r.out;
  return r.status == 0 && r.out.find("pages 3") != std::string::npos;
}

TEST(TiffMap, FileTooShortForItsDirectoriesIsRefusedByTheHeader) {
  const std::string dir = vt::scratch_dir("tiff");
  ASSERT_TRUE(write_cut_tiff(dir));
  const std::string path = dir + "/cut.tif";
  ImgHead h;
  const Out hr = read_header(path, 1, &h);
  // The header reader itself refuses with 31, and read_img_dimention_ does the same.
  EXPECT_EQ(hr.rc, 31);
  EXPECT_EQ(hr.text, head_error(1, path, "is too short for the samples of its "
                                         "directories"));
  std::string name = path;
  char fmt = 'T';
  int ny = 0, nx = 0, n = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_img_dimention_(name.data(), &fmt, &ny, &nx, &n), 31);
  testing::internal::GetCapturedStdout();
}

TEST(TiffMap, SectionUpdateKeepsTheOtherSectionsAndTheHeader) {
  const std::string dir = vt::scratch_dir("tiff");
  const std::string path = dir + "/map.tif";
  const std::vector<float> data = ramp(16 * 16 * 3);
  ASSERT_EQ(write_map(path, 16, 16, 3, data).rc, 0);
  ImgHead before;
  // Directory 2's header is kept so that it can be compared after the update.
  ASSERT_EQ(read_header(path, 2, &before).rc, 0);
  // Noise compresses worse than the ramp: the section grows.
  std::vector<float> noise(256);
  unsigned seed = 7;
  // rand_r with a fixed seed makes the noise repeatable. Its values reach 99999 / 7, about 14285,
  // far above the ramp's roughly 50.
  for (float& v : noise) v = static_cast<float>(rand_r(&seed) % 100000) / 7.0f;
  const Out u = write_section(path, 16, 16, 3, 2, noise);
  ASSERT_EQ(u.rc, 0) << u.text;
  EXPECT_EQ(u.text, "");

  std::vector<float> back;
  ASSERT_EQ(read_map(path, 16, 16, 3, &back).rc, 0);
  std::vector<float> want = data;
  // Section 2, with 1-based numbering, occupies elements 256 to 511.
  std::copy(noise.begin(), noise.end(), want.begin() + 256);
  EXPECT_EQ(back, want);
  ImgHead after;
  ASSERT_EQ(read_header(path, 2, &after).rc, 0);
  EXPECT_EQ(after.nz, 3);
  EXPECT_EQ(after.PixelSIZE, 2.5f);
  // Directory 2's ImageMaximum is unchanged even though the new section far exceeds it, so the
  // update keeps the old header values.
  EXPECT_EQ(after.ImageMaximum, before.ImageMaximum);

  write_floats(dir + "/want.f32", want);
  // tifffile must agree with the library's own reader about all three pages.
  const vt::CommandResult r = vt::run_python(dir, R"(
import tifffile, numpy as np
want = np.fromfile('want.f32', dtype='<f4').reshape(3, 16, 16)
with tifffile.TiffFile('map.tif') as t:
    print(len(t.pages), all(np.array_equal(p.asarray(), want[z])
                            for z, p in enumerate(t.pages)))
)");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "3 True\n");
}

TEST(TiffMap, SectionUpdateOfADirectoryWithFewerTags) {
  // Directories written with header kind 2 carry no statistics, so the
  // rewritten directory is larger than the one it replaces.
  const std::string dir = vt::scratch_dir("tiff");
  const std::string path = dir + "/few.tif";
  // Fields: nx 5, ny 4, mode 6, kind 2.
  write_dirs(path, {{5, 4, 6, 2}, {5, 4, 6, 2}, {5, 4, 6, 2}});
  const std::vector<float> sec = ramp(20, -300.0f);
  const Out u = write_section(path, 5, 4, 3, 1, sec);
  ASSERT_EQ(u.rc, 0) << u.text;
  std::vector<float> back;
  const Out m = read_map(path, 5, 4, 3, &back);
  ASSERT_EQ(m.rc, 0) << m.text;
  EXPECT_TRUE(std::equal(sec.begin(), sec.end(), back.begin()));
  for (int k = 1; k < 3; ++k) {
    // Sections 2 and 3 keep the 100 * k ramps that write_dirs wrote.
    const std::vector<float> old = ramp(20, 100.0f * k);
    EXPECT_TRUE(std::equal(old.begin(), old.end(), back.begin() + 20 * k)) << k;
  }
  ImgHead h;
  ASSERT_EQ(read_header(path, 1, &h).rc, 0);
  // Directory 1's header still has write_dirs' pixel size and the section count after its rewrite.
  EXPECT_EQ(h.PixelSIZE, 1.5f);
  EXPECT_EQ(h.nz, 3);
}

TEST(TiffMap, RefusalsOfTheSectionUpdate) {
  const std::string dir = vt::scratch_dir("tiff");
  const std::string map = dir + "/map.tif";
  ASSERT_EQ(write_map(map, 5, 4, 3, ramp(60)).rc, 0);
  const std::string images = dir + "/images.tif";
  write_dirs(images, {{5, 4, 4, 1}, {5, 4, 4, 1}, {5, 4, 4, 1}});
  const std::string before = vt::read_file(images);
  const std::vector<float> sec = ramp(20);

  // A missing file fails at open (30) with the "for updating" message.
  Out r = write_section(dir + "/none.tif", 5, 4, 3, 1, sec);
  EXPECT_EQ(r.rc, 30);
  EXPECT_EQ(r.text, "Unable to open compressed TIF file " + dir +
                        "/none.tif for updating!!!Aborting!!!\n");
  // A mode 4 stack refuses a float section (32) and is left byte for byte as before.
  r = write_section(images, 5, 4, 3, 1, sec);
  EXPECT_EQ(r.rc, 32);
  EXPECT_EQ(vt::read_file(images), before);
  // Section 4 of a 3-section map is reported with the directory count (31).
  r = write_section(map, 5, 4, 4, 4, sec);
  EXPECT_EQ(r.rc, 31);
  EXPECT_EQ(r.text, head_error(4, map, "has only 3 directories"));
  // In the message, sizes read ny X nx X nz, so "ask 4 X 6 X 3" means 6 columns asked for against
  // 5.
  r = write_section(map, 6, 4, 3, 3, ramp(24));
  EXPECT_EQ(r.rc, 33);
  EXPECT_NE(r.text.find("ask 4 X 6 X 3 actual 4 X 5 X 3"), std::string::npos)
      << r.text;
}

TEST(TiffMap, SectionUpdateOfAFileTooShortForItsStripsIsRefused) {
  // A damaged strip offset must not send the rows (and the file's size) to
  // wherever it points.
  const std::string dir = vt::scratch_dir("tiff");
  ASSERT_TRUE(write_cut_tiff(dir));
  const std::string path = dir + "/cut.tif";
  // The update must refuse (31) and leave the cut file byte for byte as it was.
  const std::string before = vt::read_file(path);
  const Out u = write_section(path, 8, 8, 3, 1, ramp(64));
  EXPECT_EQ(u.rc, 31);
  EXPECT_NE(u.text.find("is too short for the samples of its directories"),
            std::string::npos)
      << u.text;
  EXPECT_TRUE(vt::read_file(path) == before) << "the file was changed";
}

TEST(TiffMap, WriterRefusalsLeaveNoFile) {
  const std::string dir = vt::scratch_dir("tiff");
  // A missing parent directory fails at open (30).
  Out r = write_map(dir + "/no/such/dir/map.tif", 2, 2, 2, ramp(8));
  EXPECT_EQ(r.rc, 30);
  EXPECT_EQ(r.text, "Unable to open compressed TIF file " + dir +
                        "/no/such/dir/map.tif for writing!!!Aborting!!!\n");
  const std::string kept = dir + "/kept.tif";
  vt::write_file(kept, "old");
  // nz 0, and then nx 0, fail at header set-up (31), and the existing file keeps its "old" bytes.
  r = write_map(kept, 2, 2, 0, {});
  EXPECT_EQ(r.rc, 31);
  EXPECT_EQ(r.text,
            "Unable to Set head of TIFF file " + kept + " !!!Aborting!!!\n");
  EXPECT_EQ(vt::read_file(kept), "old");
  r = write_map(kept, 0, 2, 1, {});
  EXPECT_EQ(r.rc, 31);
  EXPECT_EQ(vt::read_file(kept), "old");
  // One section more than 16-bit directory numbers can address.
  r = write_map(kept, 1, 1, 65536, std::vector<float>(65536, 1.0f));
  EXPECT_EQ(r.rc, 31);
  EXPECT_EQ(vt::read_file(kept), "old");
  // No name containing ".tmp" is left in the directory after the refusals.
  EXPECT_EQ(vt::count_of(vt::run(dir, {"/bin/ls", "-a"}).out, ".tmp"), 0u);
}

TEST(TiffImages, ShortSamplesRoundTripAndAreNotReadAsFloats) {
  const std::string dir = vt::scratch_dir("tiff");
  const std::string path = dir + "/short.tif";
  std::string name = path;
  std::vector<short> data(6 * 5);
  for (size_t i = 0; i < data.size(); ++i) {
    // The values step by 1000 from -15000 at i = 0 to 14000 at i = 29, all within the range of
    // short.
    data[i] = static_cast<short>(1000 * static_cast<int>(i) - 15000);
  }
  {
    char mode[] = "w";
    TiffFile f;
    ASSERT_EQ(open_T(&f.t, name.data(), mode), 0);
    ImgHead h;
    std::memset(&h, 0, sizeof h);
    h.Mode = 1;
    rhead_init(&h, 6, 5, 1);
    h.ImageBackground = 3.5f;
    // Header kind 1 with mode 1 and a background of 3.5.
    ASSERT_EQ(SetSImgHead_T(1, f.t, name.data(), &h), 0);
    // As with the float writer, the row count 5 comes before the column count 6.
    ASSERT_EQ(WriteSImgData_T(f.t, name.data(), 5, 6, data.data()), 0);
    ASSERT_EQ(WriteImgDir_T(f.t, name.data(), 1), 0);
  }
  char mode[] = "r";
  TiffFile f;
  ASSERT_EQ(open_T(&f.t, name.data(), mode), 0);
  ImgHead h;
  ASSERT_EQ(ReadImgHead_T(1, f.t, name.data(), 0, &h), 0);
  EXPECT_EQ(h.Mode, 1);
  EXPECT_EQ(h.ImageBackground, 3.5f);
  std::vector<short> back(data.size());
  ASSERT_EQ(ReadSImgData_T(f.t, name.data(), 5, 6, back.data()), 0);
  EXPECT_EQ(back, data);
  std::vector<float> floats(data.size());
  testing::internal::CaptureStdout();
  // The float data reader refuses the short samples: it returns 1 and prints a message naming the
  // file.
  EXPECT_EQ(ReadImgData_T(f.t, name.data(), 5, 6, floats.data()), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "Unable to read data from " + path + "!!!\nAborting!!!\n"),
            std::string::npos);

  const vt::CommandResult r = vt::run_python(dir, R"(
import tifffile
with tifffile.TiffFile('short.tif') as t:
    p = t.pages[0]
    a = p.asarray()
    print(a.shape, a.dtype, int(a[0, 0]), int(a[4, 5]), p.tags[65000].value,
          p.tags[65012].value)
)");
  ASSERT_EQ(r.status, 0) << r.out;
  // Element 29 is row 4, column 5 of the 5x6 image, giving 14000. Tags 65000 and 65012 carry the
  // mode 1 and the background 3.5 set above.
  EXPECT_EQ(r.out, "(5, 6) int16 -15000 14000 1 3.5\n");
}

}  // namespace
