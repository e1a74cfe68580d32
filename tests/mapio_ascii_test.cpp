// The TSB EM ASCII (E) and Stack ASCII (S) map writers.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "testsupport.h"

namespace {

// Holds a library call's return code together with everything it printed to standard output, so a
// test can check both.
struct Out {
  int rc;
  std::string text;
};

// Passes ny before nx, the order write_map_ takes them; path and data are copied because
// write_map_ wants writable pointers.
Out write_map(const std::string& path, char fmt, int nx, int ny, int nz,
              std::vector<float> data, float pixel) {
  std::string name = path;
  int verbose = 0;
  testing::internal::CaptureStdout();
  const int rc = write_map_(name.data(), &fmt, &ny, &nx, &nz, data.data(),
                            &verbose, &pixel);
  return {rc, testing::internal::GetCapturedStdout()};
}

// Top and bottom border of the boxed error text that the EM writer prints when a value is too
// wide.
const char kStars[] =
    "******************************************************************************\n";

}  // namespace

TEST(EmAscii, HeaderAndRowsOfEleven) {
  const std::string dir = vt::scratch_dir("ascii");
  const std::string path = dir + "/m.em";
  // 25 x 2 x 2 = 100 samples from -49.5 to 49.5, so rounding is tried at both ends; the cell 37.50
  // x 3.00 x 3.00 is each dimension times the pixel size 1.5.
  std::vector<float> data(25 * 2 * 2);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i) - 49.5f;
  Out w = write_map(path, 'E', 25, 2, 2, data, 1.5f);
  ASSERT_EQ(w.rc, 0) << w.text;
  std::string want =
      "  -4\n"
      "Calculated by Ferup's Program\n"
      "  25   2   2 -49.500  49.500   1.000  90.000   1.000\n"
      "  37.50   3.00   3.00  90.00  90.00  90.00\n"
      "    1.00    1.00    1.00   0   0   0   0   0   0   0   0   0\n";
  // floor(x + 0.5): -49.5 gives -49, 49.5 gives 50.
  for (int row = 0; row < 4; ++row) {
    // Each of the 4 rows, y and z together, holds 25 seven-wide fields broken eleven to a line:
    // 11, 11, then the 3 left over.
    for (int x = 0; x < 25; ++x) {
      char field[16];
      snprintf(field, sizeof field, "%7d",
               static_cast<int>(std::floor(data[static_cast<size_t>(row * 25 + x)] + 0.5)));
      want += field;
      if (x == 10 || x == 21 || x == 24) want += "\n";
    }
  }
  EXPECT_EQ(vt::read_file(path), want);
}

TEST(EmAscii, SixDigitLimit) {
  const std::string dir = vt::scratch_dir("ascii");
  const std::string path = dir + "/limit.em";
  // 999999.4 rounds to 999999 and -999999.5 to -999999, both seven characters, so the file ends
  // with two fields and a newline: 15 characters.
  Out ok = write_map(path, 'E', 2, 1, 1, {999999.4f, -999999.5f}, 1.0f);
  ASSERT_EQ(ok.rc, 0) << ok.text;
  const std::string text = vt::read_file(path);
  EXPECT_EQ(text.substr(text.size() - 15), " 999999-999999\n");

  const std::string boxed = std::string(kStars) +
      "ERROR:  The maximun density exceeds the output limit (6I)!\n"
      "        Unable to write the TSB ASCII EM format!!! Aborting!!!\n"
      "        Please use the \"-k\" scale down the map density.\n" + kStars;
  // Each of these rounds to seven digits or is not finite: code 61, the boxed message, and the
  // file written before is left as it was.
  for (float bad : {999999.5f, -999999.6f, NAN, INFINITY}) {
    Out r = write_map(path, 'E', 2, 1, 1, {1.0f, bad}, 1.0f);
    EXPECT_EQ(r.rc, 61) << bad;
    EXPECT_EQ(r.text, boxed) << bad;
    EXPECT_EQ(vt::read_file(path), text) << "the earlier file stays";
  }
  const std::string fresh = dir + "/fresh.em";
  // The value is refused before any file is opened, so no file is created.
  EXPECT_EQ(write_map(fresh, 'E', 1, 1, 1, {2e6f}, 1.0f).rc, 61);
  EXPECT_FALSE(vt::file_exists(fresh));
}

TEST(StackAscii, HeaderRowsFirstAndPercentF) {
  const std::string dir = vt::scratch_dir("ascii");
  const std::string path = dir + "/m.txt";
  std::vector<float> data(12 * 3 * 1);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i) * 0.25f - 1.0f;
  // Stack ASCII puts ny first in its header, then nx and nz, and writes each sample with %f,
  // eleven to a line, so a row of 12 ends with one value alone.
  Out w = write_map(path, 'S', 12, 3, 1, data, 2.0f);
  ASSERT_EQ(w.rc, 0) << w.text;
  std::string want = "     3    12     1\n";
  for (int row = 0; row < 3; ++row) {
    for (int x = 0; x < 12; ++x) {
      char field[32];
      snprintf(field, sizeof field, " %f",
               static_cast<double>(data[static_cast<size_t>(row * 12 + x)]));
      want += field;
      if (x == 10 || x == 11) want += "\n";
    }
  }
  EXPECT_EQ(vt::read_file(path), want);

  Out bad = write_map(dir + "/no/dir.txt", 'S', 12, 3, 1, data, 2.0f);
  EXPECT_EQ(bad.rc, 70);
  EXPECT_EQ(bad.text, "Unable to open Stack ASCII file " + dir +
                          "/no/dir.txt for writing!!!Aborting!!!\n");
}

TEST(SectionWriter, BoundsAndFormats) {
  const std::string dir = vt::scratch_dir("ascii");
  std::string name = dir + "/m.xplor";
  char fmt = 'X';
  int ny = 2, nx = 2, nz = 3;
  float data[4] = {};
  struct Case {
    int sec;
    int rc;
    std::string text;
  } cases[] = {
      {4, 2,
       " Cannot write a section 4 that is bigger than the total section number 3\n"
       " Aborting!!!\n"},
      {0, 2,
       " Cannot write a section 0 that is smaller than the first section number 1\n"
       " Aborting!!!\n"},
      {-7, 2,
       " Cannot write a section -7 that is smaller than the first section number 1\n"
       " Aborting!!!\n"},
      {2, 10, "Don't understand this projection format!!!\nAborting!!!\n"},
  };
  for (const Case& c : cases) {
    // Copied because write_map_sec_ takes a writable pointer; sections outside 1 to nz give code
    // 2, and a valid section with the 'X' letter gives code 10.
    int sec = c.sec;
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_map_sec_(name.data(), &fmt, &ny, &nx, &nz, &sec, data), c.rc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
  }
}
