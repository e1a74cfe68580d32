// PIF paths of the map library: the scale rules, and maps and image stacks
// written and read back through the PIF library.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "libPIF.h"
#include "mapio_internal.h"
#include "pif_fixture.h"
#include "testsupport.h"

namespace {

using ferup::PifImageScale;
using ferup::PifMapScale;

}  // namespace

// Each case passes minimum, maximum, mean and standard deviation to pif_image_scale and pins the
// exact float results. Equality is exact, so any change in the order of the float arithmetic shows
// up here. In these cases the inverse factor is 5848267 for both maxima 100 and 2.5, and 2105376
// whenever one extreme reaches a magnitude of 1000, whichever its sign.
TEST(PifScale, ImageRule) {
  // mn, mx, mean and sd are the inputs. inv is expected as both inv_scale and i2map_scale, and
  // rmin and rmax are the expected rounded extremes.
  struct Case {
    float mn, mx, mean, sd;
    float inv;
    int32_t rmin, rmax;
  } cases[] = {
      {-5.0f, 100.0f, 10.0f, 20.0f, 5848267.0f, -5, 100},
      {-5.0f, 1000.0f, 10.0f, 20.0f, 2105376.0f, -5, 1000},
      {-2.5f, 2.5f, 0.0f, 1.0f, 5848267.0f, -2, 3},
      {-2.6f, 0.0f, 0.0f, 1.0f, 5848267.0f, -3, 0},
      {-1000.0f, 5.0f, 0.0f, 1.0f, 2105376.0f, -1000, 5},
  };
  // The rounding cases show that halves go up, toward positive infinity: -2.5 gives -2 and 2.5
  // gives 3, while -2.6 gives -3.
  for (const Case& c : cases) {
    const PifImageScale s = ferup::pif_image_scale(c.mn, c.mx, c.mean, c.sd);
    EXPECT_TRUE(s.ok);
    // Streaming c.mx into the message names the failing case, since the maxima differ between the
    // rows.
    EXPECT_EQ(s.inv_scale, c.inv) << c.mx;
    EXPECT_EQ(s.i2map_scale, c.inv);
    // scale must equal the float reciprocal of the inverse factor bit for bit, not just be close
    // to it.
    EXPECT_EQ(s.scale, 1.0f / c.inv);
    EXPECT_EQ(s.rounded_minimum, c.rmin);
    EXPECT_EQ(s.rounded_maximum, c.rmax);
  }
  // These are the first case's inputs again, to check the two fields the table does not hold.
  const PifImageScale s = ferup::pif_image_scale(-5.0f, 100.0f, 10.0f, 20.0f);
  EXPECT_EQ(s.limit, 360.0f);
  // 1.7099083e-07 is 1 / 5848267 rounded to float, in line with the reciprocal rule checked above.
  EXPECT_EQ(s.scale, 1.7099083e-07f);
}

// A 100-cubed map at pixel size 2 has cell edges of 100 x 2 = 200 on every axis. Its reciprocal
// cell is 1 / 200 rounded to float, which is 0.0049999999f.
TEST(PifScale, MapRule) {
  const PifMapScale a =
      ferup::pif_map_scale(100, 100, 100, 2.0f, -5.0f, 1000.0f, 10.0f, 20.0f);
  EXPECT_TRUE(a.ok);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.cell[i], 200.0f);
    EXPECT_EQ(a.rcell[i], 0.0049999999f);
  }
  // With extremes -5 and 1000, the maximum scaled by this factor is 1000 x 32.442574 = 32442.6.
  // That rounds to 32443, under the 16-bit limit checked below.
  EXPECT_EQ(a.inv_scale, 32.442574f);
  EXPECT_EQ(a.rounded_minimum, -5);
  EXPECT_EQ(a.rounded_maximum, 1000);
  // The largest value stays inside the 16-bit range.
  EXPECT_LE(std::lround(1000.0f * a.inv_scale), 32767);

  // Here 64 x 1.5 gives a cell edge of 96. The extremes -1.2 and 3.4 round to -1 and 3.
  const PifMapScale b =
      ferup::pif_map_scale(64, 64, 64, 1.5f, -1.2f, 3.4f, 0.0f, 0.5f);
  EXPECT_TRUE(b.ok);
  EXPECT_EQ(b.cell[0], 96.0f);
  EXPECT_EQ(b.inv_scale, 90.11826f);
  EXPECT_EQ(b.rounded_minimum, -1);
  EXPECT_EQ(b.rounded_maximum, 3);
}

// The same two rules are applied through the C entry points, which write into a pif_head record.
// pif_init_head runs before each rule, so the map rule sees only the fields set after the second
// call.
TEST(PifScale, AppliedToARecord) {
  pif_head h;
  pif_init_head(&h);
  h.minimum = -5.0f;
  h.maximum = 1000.0f;
  h.mean = 10.0f;
  h.stddev = 20.0f;
  calcScaleFactor_img(&h);
  // These are the values of the image rule's -5 to 1000 case, now read from the record.
  EXPECT_EQ(h.inv_scale, 2105376.0f);
  EXPECT_EQ(h.i2map_scale, 2105376.0f);
  EXPECT_EQ(h.rounded_maximum, 1000);
  pif_init_head(&h);
  h.nx = h.ny = h.nz = 100;
  h.pixel_size = 2.0f;
  h.minimum = -5.0f;
  h.maximum = 1000.0f;
  h.mean = 10.0f;
  h.stddev = 20.0f;
  calcScaleFactor_map(&h);
  EXPECT_EQ(h.inv_scale, 32.442574f);
  // The map rule leaves scale at the value pif_init_head gave it, while it does set inv_scale.
  EXPECT_EQ(h.scale, 1.0f);        // untouched by the map rule
  // The header floats' factor is the image rule's over the same values
  // (here up to 1000).
  EXPECT_EQ(h.i2map_scale, 2105376.0f);
  // The third cell edge comes out the same way as the first: 100 voxels x 2 = 200.
  EXPECT_EQ(h.cell[2], 200.0f);
  EXPECT_EQ(h.rcell_angles[0], 90.0f);
}

// Inputs that cannot be rounded into 32-bit integers, or that give non-finite cell values, come
// back with ok false.
TEST(PifScale, RefusesValuesTheFormatCannotHold) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(ferup::pif_image_scale(nan, 1.0f, 0.0f, 1.0f).ok);
  EXPECT_FALSE(ferup::pif_image_scale(0.0f, inf, 0.0f, 1.0f).ok);
  // 3e9 is above INT32_MAX (2147483647) and is refused, while 2e9 is below it and accepted.
  EXPECT_FALSE(ferup::pif_image_scale(0.0f, 3e9f, 0.0f, 1.0f).ok);
  EXPECT_TRUE(ferup::pif_image_scale(0.0f, 2e9f, 0.0f, 1.0f).ok);
  // A pixel size of 0 gives an infinite reciprocal cell.
  EXPECT_FALSE(ferup::pif_map_scale(8, 8, 8, 0.0f, 0.0f, 1.0f, 0.5f, 0.1f).ok);
  EXPECT_FALSE(ferup::pif_map_scale(8, 8, 8, 1.0f, 0.0f, nan, 0.5f, 0.1f).ok);
  // A pixel size of 1e9 on 8 voxels gives a cell edge of 8e9, which is refused.
  EXPECT_FALSE(ferup::pif_map_scale(8, 8, 8, 1e9f, 0.0f, 1.0f, 0.5f, 0.1f).ok);
  // r starts at 7 so the test can see that a refused rounding overwrites it with 0 rather than
  // leaving it as it was.
  int32_t r = 7;
  // 2147483648 is one past INT32_MAX, but its negative is exactly INT32_MIN, so the two bounds are
  // handled differently.
  EXPECT_FALSE(ferup::pif_round(2147483648.0f, &r));
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(ferup::pif_round(-2147483648.0f, &r));
  EXPECT_EQ(r, INT32_MIN);
}

// ---------------------------------------------------------------------------
// Maps, stacks and headers through the PIF library.

namespace {

// Out bundles each library return code with the stdout it produced, so tests can print the text on
// failure or compare it exactly.
struct Out {
  int rc;
  std::string text;
};

// Samples a cosine scaled by amp, so the values swing between about -amp and +amp and include
// negatives.
std::vector<float> wave(size_t n, float amp) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = std::cos(static_cast<float>(i) * 0.21f) * amp;
  return v;
}

// Copies the name into a writable string and takes the data by value, because the library takes
// non-const pointers. ny is passed in the slot before nx, the same order every helper here uses,
// so callers give nx, ny, nz.
Out write_map(const std::string& path, int nx, int ny, int nz,
              std::vector<float> data, float pixel = 2.0f) {
  std::string name = path;
  char fmt = 'P';
  int verbose = 0;
  testing::internal::CaptureStdout();
  const int rc =
      write_map_(name.data(), &fmt, &ny, &nx, &nz, data.data(), &verbose, &pixel);
  return {rc, testing::internal::GetCapturedStdout()};
}

// Fills the buffer with -999 first, so that any sample the library does not write stays easy to
// tell apart.
Out read_map(const std::string& path, int nx, int ny, int nz,
             std::vector<float>* data) {
  std::string name = path;
  char fmt = 'P';
  int verbose = 0;
  data->assign(static_cast<size_t>(nx) * ny * nz, -999.0f);
  testing::internal::CaptureStdout();
  const int rc = read_map_(name.data(), &fmt, &ny, &nx, &nz, data->data(), &verbose);
  return {rc, testing::internal::GetCapturedStdout()};
}

// Reads the header of image n. The stack tests pass 3 and 11 for a 10-image file, so numbering
// starts at 1.
Out header(const std::string& path, int n, ImgHead* h) {
  std::string name = path;
  char fmt = 'P';
  testing::internal::CaptureStdout();
  const int rc = read_img_header(name.data(), &fmt, n, h);
  return {rc, testing::internal::GetCapturedStdout()};
}

// extra gives one value per image. Reading image k returns that value in the first extra slot, as
// the short-image test checks with 2 for image 2.
Out write_floats(const std::string& path, int wmode, int nx, int ny, int n,
                 std::vector<float> data, std::vector<float> extra,
                 int verbose = 0) {
  std::string name = path;
  char fmt = 'P';
  testing::internal::CaptureStdout();
  const int rc = write_img_(&wmode, name.data(), &fmt, &ny, &nx, &n, data.data(),
                            extra.data(), &verbose);
  return {rc, testing::internal::GetCapturedStdout()};
}

// The exact text is compared, trailing newline included, so any change to the library message must
// also be made here.
const char kEvenWarning[] =
    "Warning: PIF format only works with odd number. Unpredictable artifacts "
    "may exist due to out-of-date PIF library!!!\n";

}  // namespace

// A 7 x 6 x 5 map is written as PIF, read back, and its header is checked. The failure codes for a
// wrong size and a missing file are checked too.
TEST(PifMaps, WrittenAndReadBack) {
  const std::string dir = vt::scratch_dir("pif_map");
  const std::string path = dir + "/m.pif";
  const int nx = 7, ny = 6, nz = 5;
  const std::vector<float> data = wave(static_cast<size_t>(nx) * ny * nz, 40.0f);
  Out o = write_map(path, nx, ny, nz, data);
  ASSERT_EQ(o.rc, 0) << o.text;
  // The file is a 1024-byte header plus 2 bytes per sample: 1024 + 2 x 210 = 1444 bytes.
  EXPECT_EQ(vt::read_file(path).size(), 1024u + 2u * nx * ny * nz);

  std::vector<float> back;
  o = read_map(path, nx, ny, nz, &back);
  ASSERT_EQ(o.rc, 0) << o.text;
  // 16-bit samples: the step is 1 / inv_scale of the map rule (360 bounds).
  const float step = 360.0f * 1.01f / 32767.0f;
  for (size_t i = 0; i < data.size(); ++i) EXPECT_NEAR(back[i], data[i], step) << i;

  ImgHead h;
  o = header(path, 1, &h);
  ASSERT_EQ(o.rc, 0) << o.text;
  EXPECT_EQ(h.Mode, 6);
  EXPECT_EQ(h.nx, nx);
  EXPECT_EQ(h.ny, ny);
  EXPECT_EQ(h.nz, nz);
  EXPECT_EQ(h.OriginX, -3.0f);  // -(7 x 0.5) truncated toward zero
  EXPECT_EQ(h.OriginY, -3.0f);
  EXPECT_EQ(h.OriginZ, -2.0f);
  EXPECT_NEAR(h.PixelSIZE, 2.0f, 0.001f);

  // Asking for one more section than the file holds is refused with 43.
  o = read_map(path, nx, ny, nz + 1, &back);
  EXPECT_EQ(o.rc, 43);
  // A file the PIF library could not open is refused before it tries.
  o = read_map(dir + "/none.pif", nx, ny, nz, &back);
  // Both the missing-file note and the abort line are expected, in that order.
  EXPECT_EQ(o.rc, 40);
  EXPECT_EQ(o.text, "PIF file " + dir + "/none.pif does not exist\n"
                    "Unable to open PIF file " + dir +
                        "/none.pif for reading!!!Aborting!!!\n");
}

// After a 5 x 4 x 3 map is written, one section is replaced. The replacement must reuse the factor
// already in the file, not compute a new one.
TEST(PifMaps, SectionUpdateKeepsTheMapsScale) {
  const std::string dir = vt::scratch_dir("pif_section");
  const std::string path = dir + "/m.pif";
  const int nx = 5, ny = 4, nz = 3;
  // An amplitude of 1000 sets the map's range. The section's 700 + 3.3 stays inside it.
  std::vector<float> data = wave(static_cast<size_t>(nx) * ny * nz, 1000.0f);
  ASSERT_EQ(write_map(path, nx, ny, nz, data).rc, 0);
  std::vector<float> sec = wave(static_cast<size_t>(nx) * ny, 700.0f);
  for (float& v : sec) v += 3.3f;
  std::string name = path;
  char fmt = 'P';
  int x = nx, y = ny, z = nz, k = 2;
  testing::internal::CaptureStdout();
  // k = 2 selects the second section: below, samples nx*ny onward must match the new section,
  // while the first section must stay as it was.
  int rc = write_map_sec_(name.data(), &fmt, &y, &x, &z, &k, sec.data());
  std::string text = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << text;
  std::vector<float> back;
  ASSERT_EQ(read_map(path, nx, ny, nz, &back).rc, 0);
  const float step = 1000.0f * 1.01f / 32767.0f;
  for (int i = 0; i < nx * ny; ++i) {
    EXPECT_NEAR(back[nx * ny + i], sec[i], step) << i;
    EXPECT_NEAR(back[i], data[i], step) << i;
  }
  // Values beyond the map's 16-bit range would wrap: refused, map unchanged.
  const std::string before = vt::read_file(path);
  // 2000 is about twice the map's maximum, so scaling it with the stored factor would overflow 16
  // bits.
  sec[3] = 2000.0f;
  testing::internal::CaptureStdout();
  rc = write_map_sec_(name.data(), &fmt, &y, &x, &z, &k, sec.data());
  text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 46);
  EXPECT_NE(text.find("does not fit"), std::string::npos) << text;
  // The refused write must leave the file the same byte for byte, so the check comes before
  // anything is written.
  EXPECT_EQ(vt::read_file(path), before);
}

// Each bad input gets 46, or 40 for a name the library would cut short, and no file is created.
TEST(PifMaps, RefusedBeforeAnyFile) {
  const std::string dir = vt::scratch_dir("pif_refused");
  std::vector<float> data = wave(27, 1.0f);
  data[4] = std::numeric_limits<float>::quiet_NaN();
  Out o = write_map(dir + "/n.pif", 3, 3, 3, data);
  EXPECT_EQ(o.rc, 46);
  EXPECT_FALSE(vt::file_exists(dir + "/n.pif"));
  o = write_map(dir + "/z.pif", 3, 3, 3, wave(27, 1.0f), 0.0f);
  EXPECT_EQ(o.rc, 46);
  // The NaN sample in data also stops a stack write.
  o = write_floats(dir + "/s.pif", 1, 3, 3, 1, data, {0});
  EXPECT_EQ(o.rc, 46);
  // A background the stack's factor cannot hold.
  o = write_floats(dir + "/b.pif", 1, 3, 3, 1, wave(9, 1.0f), {1e6f});
  EXPECT_EQ(o.rc, 46);
  EXPECT_FALSE(vt::file_exists(dir + "/s.pif"));
  EXPECT_FALSE(vt::file_exists(dir + "/b.pif"));
  // pif_open would open the name only up to its blank.
  o = write_floats(dir + "/a b.pif", 1, 3, 3, 1, wave(9, 1.0f), {0});
  EXPECT_EQ(o.rc, 40);
  EXPECT_FALSE(vt::file_exists(dir + "/a"));
}

// Ten 5 x 5 float images are written with wmode 1, and the header and dimension readers are
// checked on them.
TEST(PifStacks, HeadersDimensionsAndLayout) {
  const std::string dir = vt::scratch_dir("pif_stack");
  const std::string path = dir + "/s.pif";
  Out o = write_floats(path, 1, 5, 5, 10, wave(250, 30.0f), std::vector<float>(10, 1.0f));
  ASSERT_EQ(o.rc, 0) << o.text;
  ImgHead h;
  o = header(path, 3, &h);
  ASSERT_EQ(o.rc, 0) << o.text;
  // A header read reports mode 4 for this stack, and nz carries the image count of 10.
  EXPECT_EQ(h.Mode, 4);
  EXPECT_EQ(h.nz, 10);
  EXPECT_EQ(h.nx, 5);
  // Image 11 is one past the 10 written, and is refused with 42 and this message.
  o = header(path, 11, &h);
  EXPECT_EQ(o.rc, 42);
  EXPECT_EQ(o.text, "Unable to read the 11 head of " + path + " !!!Aborting!!!\n");

  std::string name = path;
  char fmt = 'P';
  int ny = 0, nx = 0, n = 2;
  testing::internal::CaptureStdout();
  // n goes in as 2 and comes back as 10, so the dimension reader overwrites it with the image
  // count.
  const int dim = read_img_dimention_(name.data(), &fmt, &ny, &nx, &n);
  const std::string dim_text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(dim, 0) << dim_text;
  EXPECT_EQ(ny, 5);
  EXPECT_EQ(nx, 5);
  EXPECT_EQ(n, 10);

  // A file cut short is refused before anyone sizes a buffer by it.
  const std::string bytes = vt::read_file(path);
  // Dropping the last 4 bytes makes even image 1's header read fail with 41. The length check
  // therefore covers every image the file claims, not only the one asked for.
  vt::write_file(dir + "/cut.pif", bytes.substr(0, bytes.size() - 4));
  o = header(dir + "/cut.pif", 1, &h);
  EXPECT_EQ(o.rc, 41);
  std::vector<float> img(25);
  float extra[2];
  int kind = 1, k = 10;
  name = dir + "/cut.pif";
  ny = nx = 5;
  testing::internal::CaptureStdout();
  const int cut = read_img_(&kind, name.data(), &fmt, &ny, &nx, &k, img.data(), extra);
  const std::string cut_text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(cut, 44) << cut_text;  // the data header of image 10 is refused

  // Even rows: warned, written anyway.
  o = write_floats(dir + "/e.pif", 1, 64, 3, 1, wave(192, 1.0f), {0});
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.text, kEvenWarning);
  // The warning follows the mark of the opened file.
  o = write_floats(dir + "/e.pif", 1, 64, 3, 1, wave(192, 1.0f), {0}, 1);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.text, std::string(" 0%") + kEvenWarning +
                        " ################################################"
                        "################# 100%\n");
}

// Three 5 x 4 images of shorts are written with wmode 3, and the test checks where each one lands
// in the file and reads one back.
TEST(PifStacks, ShortImagesAtTheirPlaces) {
  const std::string dir = vt::scratch_dir("pif_short");
  const std::string path = dir + "/s.pif";
  std::vector<short> data(60);
  // The values run from -30000 to 29000 in steps of 1000. This covers most of the signed 16-bit
  // range, so a sign or byte-order slip shows.
  for (int i = 0; i < 60; ++i) data[i] = static_cast<short>(i * 1000 - 30000);
  std::vector<float> extra = {1, 2, 3};
  std::string name = path;
  char fmt = 'P';
  int wmode = 3, nx = 5, ny = 4, n = 3, verbose = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(write_Simg_(&wmode, name.data(), &fmt, &ny, &nx, &n, data.data(),
                        extra.data(), &verbose), 0);
  testing::internal::GetCapturedStdout();
  const std::string bytes = vt::read_file(path);
  // The file size is pinned exactly: 1024 + 1024 + 120 bytes.
  ASSERT_EQ(bytes.size(), 1024u + 2 * 512 + 3 * 40);
  for (int i = 0; i < 20; ++i) {
    int16_t v;
    // The test expects image 2's forty bytes at offset 1576, written in the machine's own byte
    // order.
    std::memcpy(&v, bytes.data() + 1576 + 2 * i, 2);
    EXPECT_EQ(v, data[20 + i]) << i;
  }
  std::vector<short> img(20);
  float got[2] = {0, 0};
  // kind 3 reads image 2 back, and got[0] must be its extra value, 2.
  int kind = 3, k = 2;
  testing::internal::CaptureStdout();
  ASSERT_EQ(read_Simg_(&kind, name.data(), &fmt, &ny, &nx, &k, img.data(), got), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(img, std::vector<short>(data.begin() + 20, data.begin() + 40));
  EXPECT_NEAR(got[0], 2.0f, 1e-4f);
}

// Square images of one byte a sample (PIF mode 6), as other PIF writers make
// them, read as float and as 16-bit images.
TEST(PifStacks, ByteImagesOfOtherWriters) {
  // A mode-6 file is built directly through the PIF library, with two 3 x 3 images and background
  // 4.
  const std::string dir = vt::scratch_dir("pif_bytes");
  const std::string path = dir + "/b.pif";
  {
    pif_head h;
    pif_init_head(&h);
    h.unit = 9;
    std::string name = path;
    char mode[] = "w";
    FILE* f = pif_open(name.data(), &h.unit, mode);
    ASSERT_NE(f, nullptr);
    h.nx = 3;
    h.ny = 3;
    h.nz = 1;
    h.mode = 6;
    h.image_count = 2;
    h.background = 4.0f;
    pif_write_gh(&h);
    for (int k = 1; k <= 2; ++k) {
      h.current_image = k;
      pif_write_dh(&h);
      unsigned char px[9];
      // Image 2 holds 200 to 208. These are above 127, so reading them as signed bytes would give
      // negative values.
      for (int i = 0; i < 9; ++i) px[i] = static_cast<unsigned char>(k * 100 + i);
      // Each image's nine bytes go 512 bytes past the data_position that pif_write_dh left in the
      // record.
      fseek(f, h.data_position + 512, SEEK_SET);
      fwrite(px, 1, 9, f);
    }
    pif_close(&h);
  }
  std::string name = path;
  char fmt = 'P';
  int kind = 1, nx = 3, ny = 3, n = 2;
  std::vector<float> img(9);
  float extra[2] = {0, 0};
  testing::internal::CaptureStdout();
  int rc = read_img_(&kind, name.data(), &fmt, &ny, &nx, &n, img.data(), extra);
  std::string text = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << text;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(img[i], 200.0f + i);  // 200 is not -56
  // The first extra slot receives the file's background of 4.
  EXPECT_EQ(extra[0], 4.0f);
  std::vector<short> s(9);
  testing::internal::CaptureStdout();
  rc = read_Simg_(&kind, name.data(), &fmt, &ny, &nx, &n, s.data(), extra);
  text = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << text;
  EXPECT_EQ(s[8], 208);
  // Kinds other than 1 to 3 carry no extra values.
  kind = 4;
  extra[0] = extra[1] = -1.0f;
  testing::internal::CaptureStdout();
  rc = read_img_(&kind, name.data(), &fmt, &ny, &nx, &n, img.data(), extra);
  text = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << text;
  EXPECT_EQ(extra[0], -1.0f);
  EXPECT_EQ(extra[1], -1.0f);
  kind = 1;
  ImgHead hd;
  Out o = header(path, 2, &hd);
  ASSERT_EQ(o.rc, 0) << o.text;
  // The header of a mode-6 file reports Mode 3, with nz equal to the two images.
  EXPECT_EQ(hd.Mode, 3);
  EXPECT_EQ(hd.nz, 2);
  // 2-D images (kind 3) are not kept in this mode.
  kind = 3;
  testing::internal::CaptureStdout();
  rc = read_img_(&kind, name.data(), &fmt, &ny, &nx, &n, img.data(), extra);
  text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 42);
  EXPECT_EQ(text, "Wrong PIF mode 6 of " + path + "\n");
}

// A 6 x 5 x 4 map has an even width. Reading its header prints the warning once and still returns
// 0 with nx 6.
TEST(PifMaps, EvenRowsWarnOnReading) {
  const std::string dir = vt::scratch_dir("pif_even");
  ASSERT_EQ(write_map(dir + "/e.pif", 6, 5, 4, wave(120, 3.0f)).rc, 0);
  ImgHead h;
  const Out o = header(dir + "/e.pif", 1, &h);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.text, kEvenWarning);
  EXPECT_EQ(h.nx, 6);
}

// One 2-D float image is kept as PIF mode 2 (32-bit samples from byte 1024);
// more of them as boxes, where each image has its own place.
TEST(PifStacks, TwoDimensionalFloatImages) {
  const std::string dir = vt::scratch_dir("pif_2d");
  const std::vector<float> one = wave(15, 9.0f);
  // One 5 x 3 float image is stored as 60 bytes after the 1024-byte header, with mode 2 as the
  // 32-bit value at byte 80.
  Out o = write_floats(dir + "/one.pif", 3, 5, 3, 1, one, {0.5f});
  ASSERT_EQ(o.rc, 0) << o.text;
  const std::string bytes = vt::read_file(dir + "/one.pif");
  ASSERT_EQ(bytes.size(), 1024u + 60u);
  int32_t mode;
  std::memcpy(&mode, bytes.data() + 80, 4);
  EXPECT_EQ(mode, 2);
  std::string name = dir + "/one.pif";
  char fmt = 'P';
  int kind = 3, nx = 5, ny = 3, n = 1;
  std::vector<float> img(15);
  float extra[2] = {0, 0};
  testing::internal::CaptureStdout();
  int rc = read_img_(&kind, name.data(), &fmt, &ny, &nx, &n, img.data(), extra);
  std::string text = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << text;
  for (int i = 0; i < 15; ++i) EXPECT_NEAR(img[i], one[i], 1e-4f) << i;
  EXPECT_NEAR(extra[0], 0.5f, 1e-4f);
  n = 2;  // a mode-2 file holds one image
  testing::internal::CaptureStdout();
  rc = read_img_(&kind, name.data(), &fmt, &ny, &nx, &n, img.data(), extra);
  testing::internal::GetCapturedStdout();
  // Image 2 of a one-image file is refused with 44.
  EXPECT_EQ(rc, 44);

  // Two images switch the stored mode at byte 80 to 46.
  o = write_floats(dir + "/two.pif", 3, 5, 3, 2, wave(30, 9.0f), {0.5f, 1.5f});
  ASSERT_EQ(o.rc, 0) << o.text;
  std::memcpy(&mode, vt::read_file(dir + "/two.pif").data() + 80, 4);
  EXPECT_EQ(mode, 46);
}

// For each pixel size and amplitude, the header's pixel size and statistics must be within 1e-5 of
// the values computed directly from the same data.
TEST(PifMaps, HeaderValuesKeepNineDigits) {
  const std::string dir = vt::scratch_dir("pif_digits");
  // Pixel sizes that truncated to integers before, with extremes inside and
  // beyond +-1.
  for (float pixel : {0.9f, 1.25f, 4.5f}) {
    for (float amp : {0.8f, 37.0f}) {
      SCOPED_TRACE(std::to_string(pixel) + " " + std::to_string(amp));
      const std::string path = dir + "/m.pif";
      const std::vector<float> data = wave(9 * 9 * 9, amp);
      Out o = write_map(path, 9, 9, 9, data, pixel);
      ASSERT_EQ(o.rc, 0) << o.text;
      float mean = 0, sd = 0, mx = 0, mn = 0;
      // img_statistics_ takes a non-const pointer, although only the statistics it returns are
      // used here.
      img_statistics_(const_cast<float*>(data.data()), 9, 9, 9, &mean, &sd, &mx, &mn);
      ImgHead h;
      o = header(path, 1, &h);
      ASSERT_EQ(o.rc, 0) << o.text;
      EXPECT_NEAR(h.PixelSIZE, pixel, 1e-5);
      EXPECT_NEAR(h.ImageMinimum, mn, 1e-5);
      EXPECT_NEAR(h.ImageMaximum, mx, 1e-5);
      EXPECT_NEAR(h.ImageAverage, mean, 1e-5);
      EXPECT_NEAR(h.ImageStandardDeviation, sd, 1e-5);
    }
  }
}

TEST(PifMaps, VornaReadsTheVoxelSizeWritten) {
  const std::string dir = vt::scratch_dir("pif_vorna");
  // When a run with no arguments prints nothing, the main program is taken to be absent and the
  // test is skipped.
  if (vt::run_vorna(dir, {}).out.empty()) {
    GTEST_SKIP() << "the program's main run is not part of this build";
  }
  // A shell of density around the centre of a 41-cubed map at 0.9 A.
  const int n = 41;
  std::vector<float> data(static_cast<size_t>(n) * n * n);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // r is the distance from the centre voxel (20, 20, 20) at 0.9 per voxel. The density is a
        // Gaussian shell peaking at r = 12 and varies with a cosine along x.
        const float r = 0.9f * std::sqrt(static_cast<float>(
                                   (x - 20) * (x - 20) + (y - 20) * (y - 20) + (z - 20) * (z - 20)));
        data[static_cast<size_t>((z * n + y) * n + x)] =
            std::exp(-(r - 12.0f) * (r - 12.0f) / 4.0f) * (1.0f + 0.2f * std::cos(x * 0.3f));
      }
  Out o = write_map(dir + "/virus.pif", n, n, n, data, 0.9f);
  ASSERT_EQ(o.rc, 0) << o.text;
  const vt::CommandResult r = vt::run_vorna(
      dir, {"-Rend", "16", "-C", "0.2", "1.0", "0.2", "1", "1", "virus.pif", "out.ps"});
  // The run is expected to end with status 1, print the voxel size as written (0.900) and leave a
  // PostScript file that renders.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Voxel Size :     0.900\n"), std::string::npos) << r.out;
  EXPECT_TRUE(vt::ps_renders(dir + "/out.ps"));
}

// For each mode, a 1028-byte file is built twice: once claiming one image and once claiming
// INT32_MAX images.
TEST(PifStacks, CountsBeyondTheFileAreRefused) {
  // 1028 bytes: a global header, one data header and one image of one
  // sample, while the global header claims 2147483647 images.
  const std::string dir = vt::scratch_dir("pif_count");
  for (int mode : {46, 2, 6, 1}) {
    SCOPED_TRACE(mode);
    for (int count : {2147483647, 1}) {
      pt::Bytes f;
      pt::global_header(&f, count, 1, 1, 1, mode);
      pt::data_header(&f, 512, 1, 1, 1, mode);
      // The file is padded to 1028 bytes, enough for the one-sample image the data header
      // describes.
      f.grow(1028);
      const std::string path = dir + "/c.pif";
      f.save(path);
      ImgHead h;
      Out o = header(path, 1, &h);
      std::string name = path;
      char fmt = 'P';
      int ny = 0, nx = 0, n = 1;
      testing::internal::CaptureStdout();
      const int dim = read_img_dimention_(name.data(), &fmt, &ny, &nx, &n);
      const std::string dim_text = testing::internal::GetCapturedStdout();
      // A count of 1 matches the bytes present, so both readers accept the file and report one
      // image.
      if (count == 1) {
        EXPECT_EQ(o.rc, 0) << o.text;
        EXPECT_EQ(h.nz, 1);
        EXPECT_EQ(dim, 0) << dim_text;
        EXPECT_EQ(n, 1);
        continue;
      }
      const std::string refusal =
          "PIF file " + path + " is too short for its 1 X 1 samples of image "
          "2147483647\nUnable to read the head of " + path + " !!!Aborting!!!\n";
      // Both readers must refuse the huge count with 41 and the same two-line message, before any
      // buffer is sized by it.
      EXPECT_EQ(o.rc, 41);
      EXPECT_EQ(o.text, refusal);
      EXPECT_EQ(dim, 41);
      EXPECT_EQ(dim_text, refusal);
    }
  }
}
