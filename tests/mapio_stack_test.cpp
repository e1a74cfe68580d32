// Image stacks: float and 16-bit stacks written and read back in every
// format letter that holds them, the peers' view of MRC/CCP4 and TIFF
// stacks, CCD images, and the refusals.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "testsupport.h"

namespace {

// Result of one library call: its return code and everything it printed to stdout while the
// capture was on.
struct Out {
  int rc;
  std::string text;
};

// 50·sin(0.37·i) plus i mod 7, so neighbouring samples differ and the values are not whole
// numbers.
std::vector<float> float_stack(int nx, int ny, int n) {
  std::vector<float> v(static_cast<size_t>(nx) * ny * n);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = std::sin(static_cast<float>(i) * 0.37f) * 50.0f + static_cast<float>(i % 7);
  }
  return v;
}

// (37·i mod 2000) − 300, in the range [−300, 1699], so negative 16-bit samples are covered.
std::vector<short> short_stack(int nx, int ny, int n) {
  std::vector<short> v(static_cast<size_t>(nx) * ny * n);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = static_cast<short>(static_cast<int>(i * 37 % 2000) - 300);
  }
  return v;
}

// 4-byte samples go to write_img_ and others to write_Simg_. wmode is in/out, extra holds the
// per-image values, and ny is passed before nx as the library expects.
template <typename T>
Out write_stack(const std::string& path, char fmt, int* wmode, int nx, int ny,
                int n, std::vector<T> data, std::vector<float> extra,
                int verbose = 0) {
  std::string name = path;
  testing::internal::CaptureStdout();
  int rc;
  if constexpr (sizeof(T) == 4) {
    rc = write_img_(wmode, name.data(), &fmt, &ny, &nx, &n, data.data(),
                    extra.data(), &verbose);
  } else {
    rc = write_Simg_(wmode, name.data(), &fmt, &ny, &nx, &n, data.data(),
                     extra.data(), &verbose);
  }
  return {rc, testing::internal::GetCapturedStdout()};
}

template <typename T>
Out read_image(const std::string& path, char fmt, int kind, int nx, int ny,
               int k, std::vector<T>* data, float extra[2]) {
  std::string name = path;
  // One image of nx·ny samples, prefilled with −77 so any sample the reader does not write fails
  // the comparison.
  data->assign(static_cast<size_t>(nx) * ny, T(-77));
  testing::internal::CaptureStdout();
  int rc;
  if constexpr (sizeof(T) == 4) {
    rc = read_img_(&kind, name.data(), &fmt, &ny, &nx, &k, data->data(), extra);
  } else {
    rc = read_Simg_(&kind, name.data(), &fmt, &ny, &nx, &k, data->data(), extra);
  }
  return {rc, testing::internal::GetCapturedStdout()};
}

template <typename T>
std::vector<T> image_of(const std::vector<T>& stack, int nx, int ny, int k) {
  const size_t per = static_cast<size_t>(nx) * ny;
  // Image k counts from 1 and is the k-th block of nx·ny samples.
  return std::vector<T>(stack.begin() + per * (k - 1), stack.begin() + per * k);
}

}  // namespace

// ---------------------------------------------------------------------------
// Refusals before any file is touched.

TEST(Stacks, RefusedBeforeAnyFile) {
  const std::string dir = vt::scratch_dir("stack_refusals");
  const std::string path = dir + "/s.rif";
  int wmode = 1;
  // Zero images are refused with 98 before any file is made.
  Out o = write_stack<float>(path, 'R', &wmode, 3, 3, 0, {}, {});
  EXPECT_EQ(o.rc, 98);
  EXPECT_EQ(o.text, "Cannot write zero images to " + path + "\n");
  wmode = 4;
  // Only writing modes up to 3 are accepted; 4 gives 92.
  o = write_stack<float>(path, 'R', &wmode, 3, 3, 1, float_stack(3, 3, 1), {0});
  EXPECT_EQ(o.rc, 92);
  EXPECT_EQ(o.text, "Do not understand this writing mode 4 \n");
  wmode = 1;
  // nx = 0 is refused with the same 98, and no file is left behind.
  o = write_stack<short>(path, 'R', &wmode, 0, 3, 1, {}, {0});
  EXPECT_EQ(o.rc, 98);
  EXPECT_FALSE(vt::file_exists(path));

  for (char letter : {'X', 'E', 'S'}) {
    wmode = 1;
    // These letters cannot hold stacks, so the write returns 5.
    o = write_stack<float>(path, letter, &wmode, 3, 3, 1, float_stack(3, 3, 1), {0});
    EXPECT_EQ(o.rc, 5) << letter;
    EXPECT_EQ(o.text, "Don't understand this image format!!!\nAborting!!!\n");
  }
  wmode = 1;
  // 16-bit stacks are not written as MRC: 5, and no file is made.
  o = write_stack<short>(path, 'M', &wmode, 3, 3, 1, short_stack(3, 3, 1), {0});
  EXPECT_EQ(o.rc, 5);
  EXPECT_FALSE(vt::file_exists(path));

  std::vector<float> f;
  std::vector<short> s;
  float extra[2] = {0, 0};
  // Reading 'X' as float, and 'M' or 'D' as 16-bit, returns 99.
  EXPECT_EQ(read_image(path, 'X', 1, 3, 3, 1, &f, extra).rc, 99);
  EXPECT_EQ(read_image(path, 'M', 1, 3, 3, 1, &s, extra).rc, 99);
  EXPECT_EQ(read_image(path, 'D', 1, 3, 3, 1, &s, extra).rc, 99);
  // A name of only blanks counts as empty and gives 999, whatever its length.
  o = read_image(std::string(20, ' '), 'R', 1, 3, 3, 1, &f, extra);
  EXPECT_EQ(o.rc, 999);
  EXPECT_EQ(o.text, "Filename has zero lenth!!! Aborting!!!\n");
  EXPECT_EQ(read_image(std::string(5, ' '), 'R', 1, 3, 3, 1, &s, extra).rc, 999);

  // TIFF directories are numbered in 16 bits: 65536 images are refused
  // before a file is made, as float and as 16-bit images.
  const std::string tif = dir + "/s.tif";
  const std::string cause = "TIFF file " + tif +
                            " cannot hold 65536 images; at most 65535 are "
                            "written!!!Aborting!!!\n";
  auto refused = [&](auto sample) {
    using T = decltype(sample);
    int one = 1;
    // 65536 images of 1·1 samples, one more than a 16-bit directory number can name.
    const Out t = write_stack<T>(tif, 'T', &one, 1, 1, 65536,
                                 std::vector<T>(65536, sample),
                                 std::vector<float>(65536, 0.0f));
    EXPECT_EQ(t.rc, 31);
    EXPECT_EQ(t.text, cause);
    EXPECT_FALSE(vt::file_exists(tif));
  };
  refused(1.0f);
  refused(short{1});
}

// ---------------------------------------------------------------------------
// MRC/CCP4 stacks.

TEST(Stacks, MrcStackThroughMrcfile) {
  const std::string dir = vt::scratch_dir("stack_mrc");
  const std::string path = dir + "/s.mrc";
  const int nx = 6, ny = 5, n = 3;
  const std::vector<float> data = float_stack(nx, ny, n);
  int wmode = 3;
  // wmode 3 comes back as 1, and the file is a 1024-byte header plus 4·6·5·3 = 360 bytes of
  // floats.
  Out o = write_stack(path, 'M', &wmode, nx, ny, n, data, {1, 2, 3});
  ASSERT_EQ(o.rc, 0) << o.text;
  EXPECT_EQ(wmode, 1);
  EXPECT_EQ(vt::read_file(path).size(), 1024u + 4u * nx * ny * n);

  // mrcfile opens in strict mode and reports the shape as (images, ny, nx) with mode 2 for
  // float32.
  const vt::CommandResult py = vt::run_python(dir,
      "import mrcfile, numpy as np\n"
      "m = mrcfile.open('s.mrc', permissive=False)\n"
      "print(m.data.shape, m.data.dtype, int(m.header.mode))\n"
      "print('%.6g %.6g' % (float(m.data[1, 2, 3]), float(m.data.max())))\n");
  ASSERT_EQ(py.status, 0) << py.out;
  char expect[128];
  float hi = data[0];
  for (float v : data) hi = std::max(hi, v);
  // m.data[1, 2, 3] is image 2, row 2, column 3, which is index nx·ny + 2·nx + 3 = 30 + 12 + 3 =
  // 45.
  snprintf(expect, sizeof expect, "(3, 5, 6) float32 2\n%.6g %.6g\n",
           static_cast<double>(data[nx * ny + 2 * nx + 3]), static_cast<double>(hi));
  EXPECT_EQ(py.out, expect);

  for (int k = 1; k <= n; ++k) {
    std::vector<float> img;
    float extra[2] = {-1, -1};
    o = read_image(path, 'M', 3, nx, ny, k, &img, extra);
    ASSERT_EQ(o.rc, 0) << o.text;
    EXPECT_EQ(img, image_of(data, nx, ny, k));
    EXPECT_EQ(extra[0], img[0]);  // no background in MRC: the first sample
  }
  std::vector<float> img;
  float extra[2];
  // Image 4 of 3 fails on the data read with 55.
  o = read_image(path, 'M', 3, nx, ny, 4, &img, extra);
  EXPECT_EQ(o.rc, 55);
  EXPECT_EQ(o.text, "Unable to read data from MRC file " + path + "!!!\nAborting!!!\n");
  // Kind 1 asks for mode 4 while the file holds mode 2: 52.
  o = read_image(path, 'M', 1, nx, ny, 1, &img, extra);
  EXPECT_EQ(o.rc, 52);
  EXPECT_EQ(o.text, "Wrong mode of image " + path + ": ask 4 actual 2\n!!!");
  // nx and ny swapped give the dimension code 53.
  o = read_image(path, 'M', 3, ny, nx, 1, &img, extra);
  EXPECT_EQ(o.rc, 53);
}

TEST(Stacks, MrcStackFromMrcfile) {
  const std::string dir = vt::scratch_dir("stack_mrc_peer");
  const vt::CommandResult py = vt::run_python(dir,
      "import mrcfile, numpy as np\n"
      "d = (np.arange(2*4*4, dtype=np.float32) * 0.5 - 3).reshape(2, 4, 4)\n"
      "mrcfile.new('p.mrc', data=d).close()\n");
  ASSERT_EQ(py.status, 0) << py.out;
  std::vector<float> img;
  float extra[2] = {0, 0};
  Out o = read_image(dir + "/p.mrc", 'M', 2, 4, 4, 2, &img, extra);
  ASSERT_EQ(o.rc, 0) << o.text;
  // Image 2 starts at element 16 of the Python array, so sample i is (16 + i)·0.5 − 3.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(img[i], (16 + i) * 0.5f - 3) << i;
  // Kind 2 on an MRC file returns both extra values as 0.
  EXPECT_EQ(extra[0], 0.0f);
  EXPECT_EQ(extra[1], 0.0f);
}

// ---------------------------------------------------------------------------
// CCD images.

TEST(Stacks, CcdImageAtByteOffset) {
  const std::string dir = vt::scratch_dir("stack_ccd");
  const std::string path = dir + "/i.dat";
  std::string bytes(512, 'x');
  // Samples 01 02, FF FE, 00 07 and 80 00 follow 512 filler bytes.
  bytes += std::string("\x01\x02\xFF\xFE\x00\x07\x80\x00", 8);
  vt::write_file(path, bytes);
  std::vector<float> img;
  float extra[2] = {512.7f, 0};
  // extra[0] is the byte offset; 512.7 still reads from byte 512, and kind 9 and image 42 do not
  // prevent the read.
  Out o = read_image(path, 'D', 9, 2, 2, 42, &img, extra);
  ASSERT_EQ(o.rc, 0) << o.text;
  // Each pair is read high byte first: 0x0102 = 258, 0xFFFE = −2, 0x0007 = 7, 0x8000 = −32768.
  EXPECT_EQ(img, (std::vector<float>{258.0f, -2.0f, 7.0f, -32768.0f}));

  extra[0] = 514.0f;  // one sample short
  o = read_image(path, 'D', 1, 2, 2, 1, &img, extra);
  // From byte 514 only three samples remain, so the read fails with 73.
  EXPECT_EQ(o.rc, 73);
  EXPECT_EQ(o.text, "Unable to read data from RAW file " + path + "!!!\nAborting!!!\n");
  extra[0] = -3.0f;
  // Negative and NaN offsets are both refused with 71.
  EXPECT_EQ(read_image(path, 'D', 1, 2, 2, 1, &img, extra).rc, 71);
  extra[0] = NAN;
  EXPECT_EQ(read_image(path, 'D', 1, 2, 2, 1, &img, extra).rc, 71);
  extra[0] = 0;
  o = read_image(dir + "/missing.dat", 'D', 1, 2, 2, 1, &img, extra);
  // A missing file returns 70 and prints "does not exist" before the open failure.
  EXPECT_EQ(o.rc, 70);
  EXPECT_EQ(o.text, "CCD file " + dir + "/missing.dat does not exist\n"
                    "Unable to open CCD file " + dir +
                        "/missing.dat for reading!!!Aborting!!!\n");
}

// ---------------------------------------------------------------------------
// Statistics and progress.

TEST(Stacks, ShortStatisticsAreUnsigned) {
  unsigned short a[] = {1, 2, 3, 4};
  float mean, sd, mx, mn;
  // Samples 1 to 4 give mean 2.5 and sd √1.25 ≈ 1.118034, which is the population form that
  // divides by 4.
  Simg_statistics_(a, 2, 2, 1, &mean, &sd, &mx, &mn);
  EXPECT_EQ(mn, 1.0f);
  EXPECT_EQ(mx, 4.0f);
  EXPECT_EQ(mean, 2.5f);
  EXPECT_FLOAT_EQ(sd, 1.118034f);
  unsigned short b[] = {0, 0xFFFF};
  Simg_statistics_(b, 2, 1, 1, &mean, &sd, &mx, &mn);
  // 0xFFFF becomes 65535, not −1, so the samples are taken as unsigned.
  EXPECT_EQ(mx, 65535.0f);
  EXPECT_EQ(mn, 0.0f);
  // With nx = 0 there are no samples, and mean and sd come out NaN.
  Simg_statistics_(b, 0, 1, 1, &mean, &sd, &mx, &mn);
  EXPECT_TRUE(std::isnan(mean));
  EXPECT_TRUE(std::isnan(sd));
}

TEST(Stacks, ProgressOfAWrite) {
  const std::string dir = vt::scratch_dir("stack_progress");
  int wmode = 1;
  // With 3 images no percentages appear between 0% and the full bar.
  Out o = write_stack(dir + "/a.mrc", 'M', &wmode, 2, 2, 3, float_stack(2, 2, 3),
                      {0, 0, 0}, 1);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.text,
            " 0% ################################################################# 100%\n");
  // With 11 images the same percentages as the raw map test appear.
  o = write_stack(dir + "/b.mrc", 'M', &wmode, 2, 2, 11, float_stack(2, 2, 11),
                  std::vector<float>(11, 0.0f), 1);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.text,
            " 0% ## 18% ## 27% ## 36% ## 45% ## 54% ## 63% ## 72% ## 81% ## 100%\n");
}

// ---------------------------------------------------------------------------
// Round trips in every letter that holds stacks.

namespace {

// Image k's extra values as a reader of kind wmode returns them.
std::vector<float> expected_extra(int wmode, const std::vector<float>& extra,
                                  int k) {
  // Kind 2 returns two values per image, at 2(k−1) and 2(k−1)+1, so image 3 gets −80.5 and 2.0;
  // any other kind returns the one value at k−1.
  if (wmode == 2) return {extra[2 * (k - 1)], extra[2 * (k - 1) + 1]};
  return {extra[k - 1]};
}

struct Trip {
  char letter;
  const char* file;
};

void float_round_trip(const Trip& t, const std::string& dir) {
  const std::vector<float> extra = {12.5f, -3.25f, 40.0f, 7.0f, -80.5f, 2.0f};
  struct Case {
    int wmode, kind;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}};
  for (const Case& c : cases) {
    // Square images for the square modes: MRC tells the two from the shape.
    const int nx = c.wmode == 3 ? 5 : 4, ny = 4, n = 3;
    const std::vector<float> data = float_stack(nx, ny, n);
    const std::string path = dir + "/" + std::to_string(c.wmode) + t.file;
    int wmode = c.wmode;
    Out o = write_stack(path, t.letter, &wmode, nx, ny, n, data, extra);
    ASSERT_EQ(o.rc, 0) << t.letter << c.wmode << o.text;
    // Writing mode 3 comes back as 1 for every letter.
    EXPECT_EQ(wmode, c.wmode == 3 ? 1 : c.wmode);
    for (int k = 1; k <= n; ++k) {
      std::vector<float> img;
      float got[2] = {-1, -1};
      o = read_image(path, t.letter, c.kind, nx, ny, k, &img, got);
      ASSERT_EQ(o.rc, 0) << t.letter << c.wmode << " image " << k << o.text;
      EXPECT_EQ(o.text, "") << t.letter << c.wmode << " image " << k;
      const std::vector<float> want = image_of(data, nx, ny, k);
      // PIF keeps 32-bit integers of the values times its factor.
      const float tol = t.letter == 'P' ? 1e-4f : 0.0f;
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(img[i], want[i], tol) << t.letter << c.wmode << " " << k;
      }
      // MRC keeps no per-image values, so only the samples are compared.
      if (t.letter == 'M') continue;  // no per-image values in MRC
      const std::vector<float> e = expected_extra(c.wmode, extra, k);
      for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_NEAR(got[i], e[i], tol) << t.letter << c.wmode << " " << k;
      }
    }
  }
}

void short_round_trip(const Trip& t, const std::string& dir) {
  const int nx = 5, ny = 4, n = 3;
  const std::vector<short> data = short_stack(nx, ny, n);
  const std::vector<float> extra = {12.0f, -3.0f, 40.0f, 7.0f, -80.0f, 2.0f};
  // 5·4 images are not square, in every mode.
  for (int wmode0 : {1, 2, 3}) {
    const std::string path = dir + "/s" + std::to_string(wmode0) + t.file;
    int wmode = wmode0;
    Out o = write_stack(path, t.letter, &wmode, nx, ny, n, data, extra);
    ASSERT_EQ(o.rc, 0) << t.letter << wmode0 << o.text;
    for (int k = 1; k <= n; ++k) {
      std::vector<short> img;
      float got[2] = {-1, -1};
      o = read_image(path, t.letter, wmode0, nx, ny, k, &img, got);
      ASSERT_EQ(o.rc, 0) << t.letter << wmode0 << " image " << k << o.text;
      EXPECT_EQ(o.text, "") << t.letter << wmode0 << " image " << k;
      EXPECT_EQ(img, image_of(data, nx, ny, k)) << t.letter << wmode0;
      // The background of image k is element wmode * (k - 1).
      const int w = wmode0 == 3 ? 1 : wmode0;
      // For PIF only mode 1's background is compared.
      if (t.letter != 'P' || w == 1) {
        // PIF keeps it as a 32-bit integer of the value times its factor.
        EXPECT_NEAR(got[0], extra[w * (k - 1)], t.letter == 'P' ? 1e-4 : 0.0)
            << t.letter << wmode0 << " " << k;
      }
    }
  }
}

}  // namespace

TEST(Stacks, FloatRoundTrips) {
  const std::string dir = vt::scratch_dir("stack_float_trips");
  // All five letters that hold float stacks.
  for (const Trip& t : {Trip{'R', "f.rif"}, Trip{'C', "f.cif"}, Trip{'M', "f.mrc"},
                       Trip{'P', "f.pif"}, Trip{'T', "f.tif"}}) {
    float_round_trip(t, dir);
  }
}

TEST(Stacks, ShortRoundTrips) {
  const std::string dir = vt::scratch_dir("stack_short_trips");
  // MRC is missing because 16-bit MRC stacks are refused.
  for (const Trip& t : {Trip{'R', "s.rif"}, Trip{'C', "s.cif"}, Trip{'P', "s.pif"},
                        Trip{'T', "s.tif"}}) {
    short_round_trip(t, dir);
  }
}

TEST(Stacks, RawStackLayout) {
  const std::string dir = vt::scratch_dir("stack_raw_layout");
  const std::string path = dir + "/s.rif";
  int wmode = 1;
  ASSERT_EQ(write_stack(path, 'R', &wmode, 4, 5, 3, float_stack(4, 5, 3),
                        {1, 2, 3}).rc, 0);
  const std::string bytes = vt::read_file(path);
  // One record is 164 + 4·5·4 = 244 bytes, and three records are 732.
  ASSERT_EQ(bytes.size(), 732u);
  ImgHead h;
  // The second record's header at byte 244 has mode 4, nz 3 and background extra[1] = 2.
  std::memcpy(&h, bytes.data() + 244, sizeof h);
  EXPECT_EQ(h.Mode, 4);
  EXPECT_EQ(h.nz, 3);
  EXPECT_EQ(h.ImageBackground, 2.0f);
  EXPECT_STREQ(h.title, "Output of Ferup's Program");

  std::vector<float> img;
  float extra[2];
  // Kind 3 on a float stack asks for mode 2, but the file holds 4: 12.
  Out o = read_image(path, 'R', 3, 4, 5, 1, &img, extra);
  EXPECT_EQ(o.rc, 12);
  EXPECT_EQ(o.text, "Wrong mode of image " + path + ": ask 2 actual 4\n!!!");
  // The message lists ny before nx: asked ny = 4, nx = 5 against the file's ny = 5, nx = 4.
  o = read_image(path, 'R', 1, 5, 4, 2, &img, extra);
  EXPECT_EQ(o.rc, 13);
  EXPECT_EQ(o.text, "Wrong dimentions for file " + path +
                        ": ask 4 X 5 actual 5 X 4!!!\nAborting!!!\n");
  // Image 0 would start one record before the file.
  o = read_image(path, 'R', 1, 4, 5, 0, &img, extra);
  // Image 0 would start at byte −244, printed as −243 (offset + 1), with 11.
  EXPECT_EQ(o.rc, 11);
  EXPECT_EQ(o.text, "Unable to read the No. -243 head of RAW file " + path +
                        " !!!Aborting!!!\n");

  // A 16-bit stack of 2 images of 3 x 2 samples.
  int w = 2;
  ASSERT_EQ(write_stack(dir + "/t.rif", 'R', &w, 3, 2, 2, short_stack(3, 2, 2),
                        {5, 6, 7, 8}).rc, 0);
  const std::string sb = vt::read_file(dir + "/t.rif");
  // Records of 164 + 3·2·2 = 176 bytes, two of them making 352.
  ASSERT_EQ(sb.size(), 352u);
  // The second record has mode 3 and background extra[2] = 7, which is element w·(k−1) for w = 2,
  // k = 2.
  std::memcpy(&h, sb.data() + 176, sizeof h);
  EXPECT_EQ(h.Mode, 3);
  EXPECT_EQ(h.ImageBackground, 7.0f);
  std::vector<short> s;
  // Kind 3 on this 16-bit stack asks for mode 1, but the file holds 3.
  o = read_image(dir + "/t.rif", 'R', 3, 3, 2, 1, &s, extra);
  EXPECT_EQ(o.rc, 12);
  EXPECT_EQ(o.text, "Wrong mode of image " + dir + "/t.rif: ask 1 actual 3\n!!!");
}

TEST(Stacks, TiffStacksThroughTifffile) {
  const std::string dir = vt::scratch_dir("stack_tiff_peer");
  int wmode = 3;
  const std::vector<float> f = float_stack(5, 4, 3);
  ASSERT_EQ(write_stack(dir + "/f.tif", 'T', &wmode, 5, 4, 3, f, {1, 2, 3}).rc, 0);
  wmode = 1;
  const std::vector<short> s = short_stack(4, 4, 2);
  ASSERT_EQ(write_stack(dir + "/s.tif", 'T', &wmode, 4, 4, 2, s, {1, 2}).rc, 0);
  // Image 0 names directory 65535 (directory numbers are 16-bit).
  std::vector<float> img;
  float extra[2];
  const Out o = read_image(dir + "/f.tif", 'T', 3, 5, 4, 0, &img, extra);
  EXPECT_EQ(o.rc, 31);
  EXPECT_EQ(o.text, "Error to read the No. 65536 head of TIFF file " + dir +
                        "/f.tif !!!\nTIFF file " + dir +
                        "/f.tif has no image 0: its directories are numbered "
                        "from 1 to 65536\n");
  // tifffile stacks each page and prints the page count, shape, dtype, the sample a[1, 2, 3] and
  // tag 65000 of page 2.
  const vt::CommandResult py = vt::run_python(dir,
      "import tifffile, numpy as np\n"
      "for n in ('f.tif', 's.tif'):\n"
      "    with tifffile.TiffFile(n) as t:\n"
      "        a = np.stack([p.asarray() for p in t.pages])\n"
      "        print(len(t.pages), a.shape, a.dtype, repr(float(a[1, 2, 3])), int(t.pages[1].tags[65000].value))\n");
  ASSERT_EQ(py.status, 0) << py.out;
  const size_t nl = py.out.find('\n');
  ASSERT_NE(nl, std::string::npos) << py.out;
  float v = 0;
  // sscanf has to match the fixed text and parse one float for the float stack.
  ASSERT_EQ(sscanf(py.out.c_str(), "3 (3, 4, 5) float32 %f 2\n", &v), 1) << py.out;
  // a[1, 2, 3] is image 2, row 2, column 3, which is index 20 + 10 + 3 = 33 in the written data.
  EXPECT_EQ(v, f[20 + 2 * 5 + 3]);
  // For the 16-bit stack the index is 16 + 8 + 3 = 27, printed as a float with ".0".
  EXPECT_EQ(py.out.substr(nl + 1),
            "2 (2, 4, 4) int16 " + std::to_string(s[16 + 2 * 4 + 3]) + ".0 3\n");
}
