// X-PLOR maps through the entry points, and the exact text numbers.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "mapio_internal.h"
#include "testsupport.h"

namespace {

// Result of one entry-point call: its return code and everything it printed to stdout while the
// capture was on.
struct Out {
  int rc;
  std::string text;
};

// Deterministic test samples sin(i*scale)*100, so every value lies in [-100, 100] and sign changes
// appear within a few samples.
std::vector<float> ramp(int n, float scale = 0.37f) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = std::sin(i * scale) * 100.0f;
  return v;
}

// The entry point takes ny before nx, and every argument by pointer, so the path is copied into a
// mutable string. Stdout is captured so tests can compare the exact messages and progress text.
Out write_map(const std::string& path, char fmt, int nx, int ny, int nz,
              std::vector<float> data, float pixel, int verbose = 0) {
  std::string name = path;
  testing::internal::CaptureStdout();
  const int rc = write_map_(name.data(), &fmt, &ny, &nx, &nz, data.data(),
                            &verbose, &pixel);
  return {rc, testing::internal::GetCapturedStdout()};
}

// Reads only the header into h. The format letter defaults to 'X' and can be overridden to test
// refusals of other letters.
Out header(const std::string& path, ImgHead* h, char fmt = 'X') {
  std::string name = path;
  testing::internal::CaptureStdout();
  const int rc = read_img_header(name.data(), &fmt, 1, h);
  return {rc, testing::internal::GetCapturedStdout()};
}

// Prefills the buffer with -12345 so any sample the reader never stores is visible in a
// comparison. As with write_map, ny is passed before nx.
Out read_map(const std::string& path, int nx, int ny, int nz,
             std::vector<float>* data, char fmt = 'X', int verbose = 0) {
  std::string name = path;
  data->assign(static_cast<size_t>(nx) * ny * nz, -12345.0f);
  testing::internal::CaptureStdout();
  const int rc = read_map_(name.data(), &fmt, &ny, &nx, &nz, data->data(), &verbose);
  return {rc, testing::internal::GetCapturedStdout()};
}

// What a sample becomes after a trip through "%12.5E" text.
float through_text(float v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%12.5E", static_cast<double>(v));
  float r = 0;
  // Parsing the six-significant-digit text back to float is the only precision a written map
  // keeps; for example 1/3 becomes " 3.33333E-01" and reads back as the float nearest 0.333333.
  sscanf(buf, "%f", &r);
  return r;
}

// Splits on '\n' without the newlines. A trailing newline adds no empty last element, empty lines
// in the middle are kept, an unterminated last line is still returned, and empty text gives an
// empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    // When no newline remains, nl is npos and substr takes the rest of the text.
    out.push_back(text.substr(at, nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// Expected first six lines for a 65-cubed map with 1.2 pixels. The lines are a blank line, title
// count 1, the title, then NA, AMIN and AMAX per axis, where 65 points centred give -32..32. The
// cell lengths are 78 = 65 * 1.2, and the angles are 90.
const char kHeader65[] =
    "\n"
    "       1\n"
    "Calculated by Ferup's Program\n"
    "      65     -32      32      65     -32      32      65     -32      32\n"
    " 7.80000E+01 7.80000E+01 7.80000E+01 9.00000E+01 9.00000E+01 9.00000E+01\n"
    "ZYX\n";

// A small map file with a header of our choosing and well-formed sections.
std::string small_map(const std::string& grid, const std::string& cell,
                      const std::string& axes = "ZYX", int nx = 2, int ny = 2,
                      int nz = 2, int first_section = 0) {
  // Builds the same six header lines, then nz sections, each a "%8d" section number followed by
  // samples 0, 1, 2, ... counting on across sections.
  std::string s = "\n       1\nA title\n" + grid + "\n" + cell + "\n" + axes + "\n";
  int v = 0;
  for (int k = 0; k < nz; ++k) {
    char line[32];
    // first_section shifts the numbering so tests can produce sections that do not start at 0.
    snprintf(line, sizeof line, "%8d\n", k + first_section);
    s += line;
    for (int i = 0; i < nx * ny; ++i) {
      snprintf(line, sizeof line, "%12.5E", static_cast<double>(v++));
      s += line;
      // Six 12-character fields per line; a section's last line may be shorter, e.g. 4 values for
      // 2x2.
      if (i % 6 == 5 || i == nx * ny - 1) s += "\n";
    }
  }
  return s;
}

// Two points per axis (NA 2, AMIN 0, AMAX 1) and cell lengths 2, giving a voxel size of 1 and
// 90-degree angles.
const char kGrid2[] = "       2       0       1       2       0       1       2       0       1";
const char kCell2[] = " 2.00000E+00 2.00000E+00 2.00000E+00 9.00000E+01 9.00000E+01 9.00000E+01";

}  // namespace

// Checks the library's own formatting and parsing bit for bit against snprintf/sscanf over special
// values, random bit patterns, scaled integers and rounding ties.
TEST(XplorText, NumbersMatchTheCLibrary) {
  // A fixed seed keeps the value set identical on every run, so a failure can be reproduced.
  std::mt19937 gen(7);
  std::vector<float> values = {0.0f,    -0.0f,   1.0f,       -1.0f,    1234565.0f,
                               1e-45f,  3.4028235e38f, -3.4028235e38f, 9.999995f,
                               0.1f,    99999.95f, 1.17549435e-38f};
  for (int i = 0; i < 400000; ++i) {
    uint32_t bits = static_cast<uint32_t>(gen());
    float f;
    std::memcpy(&f, &bits, 4);
    // Infinities and NaNs from random bits are dropped here; each is added once after the loop.
    if (std::isfinite(f)) values.push_back(f);
    values.push_back(std::ldexp(static_cast<float>(gen() % 2000000) - 1e6f,
                                static_cast<int>(gen() % 40) - 30));
    // Exact halves at the sixth digit, and their neighbours.
    const float tie = static_cast<float>(gen() % 9000000 + 1000000) * 10.0f + 5.0f;
    values.push_back(tie / 10.0f);
    // The float just below the tie towards zero, to catch formatters that round a near-tie as if
    // it were exact.
    values.push_back(std::nextafter(tie, 0.0f));
    values.push_back(std::ldexp(tie, static_cast<int>(gen() % 20) - 10));
  }
  values.push_back(INFINITY);
  values.push_back(-INFINITY);
  values.push_back(NAN);
  for (float v : values) {
    char want[64];
    snprintf(want, sizeof want, "%12.5E", static_cast<double>(v));
    char got[64];
    char* e = ferup::format_e12_5(got, v);
    ASSERT_EQ(std::string(got, e), want) << v;
    snprintf(want, sizeof want, "%f", static_cast<double>(v));
    e = ferup::format_fixed6(got, v);
    ASSERT_EQ(std::string(got, e), want);
    float a = -7, b = -7;
    sscanf(want, "%f", &a);
    // 13 bytes: "%12.5E" gives exactly 12 characters for every finite value, infinity and NaN,
    // plus the terminator, and the parser is given length 12.
    char field[13];
    snprintf(field, sizeof field, "%12.5E", static_cast<double>(v));
    ASSERT_TRUE(ferup::parse_float_field(field, 12, &b));
    sscanf(field, "%f", &a);
    // NaN results are checked only for being accepted, not for their bit pattern.
    if (!std::isnan(a)) {
      ASSERT_EQ(std::memcmp(&a, &b, 4), 0) << field;
    }
  }
  // Malformed, partial and special inputs. The parser must accept exactly what sscanf accepts, and
  // give the same float when it does.
  const char* odd[] = {"  +1.5", "1.5abc", "  -.5e1", "0x1p3", "+-1", "  ", "",
                       "1e", "1e+", "inf", "-nan", "1e50", "1e-50", ".", "-",
                       "\t 7\n", "1,5"};
  for (const char* s : odd) {
    float a = -7, b = -7;
    const int ra = sscanf(s, "%f", &a);
    const bool rb = ferup::parse_float_field(s, std::strlen(s), &b);
    ASSERT_EQ(ra == 1, rb) << '"' << s << '"';
    if (rb && !std::isnan(a)) {
      ASSERT_EQ(std::memcmp(&a, &b, 4), 0) << s;
    }
  }
}

TEST(Xplor, HeaderLinesOf65CubedAt1p2) {
  const std::string dir = vt::scratch_dir("xplor");
  const std::string path = dir + "/m.xplor";
  Out w = write_map(path, 'X', 65, 65, 65, ramp(65 * 65 * 65), 1.2f);
  ASSERT_EQ(w.rc, 0) << w.text;
  // With verbose 0, writing prints nothing.
  EXPECT_EQ(w.text, "");
  const std::string text = vt::read_file(path);
  ASSERT_EQ(text.compare(0, sizeof kHeader65 - 1, kHeader65), 0)
      << text.substr(0, 300);
  // The first section follows the header directly and is numbered 0.
  EXPECT_EQ(text.compare(sizeof kHeader65 - 1, 9, "       0\n"), 0);

  ImgHead h;
  // 0x77 bytes make any field the reader leaves unset stand out; the Voltage check shows the whole
  // record is cleared first.
  std::memset(&h, 0x77, sizeof h);
  Out r = header(path, &h);
  ASSERT_EQ(r.rc, 0) << r.text;
  EXPECT_EQ(h.Mode, 6);
  EXPECT_EQ(h.nx, 65);
  EXPECT_EQ(h.ny, 65);
  EXPECT_EQ(h.nz, 65);
  EXPECT_EQ(h.OriginX, -32.0f);
  EXPECT_EQ(h.OriginZ, -32.0f);
  // 78 / 65 = 1.2: the pixel size is recovered as cell length over point count.
  EXPECT_EQ(h.PixelSIZE, 1.2f);
  EXPECT_EQ(h.Voltage, 0.0f);  // the record starts cleared
  EXPECT_EQ(std::string(h.title, strnlen(h.title, 80)),
            "Calculated by Ferup's Program\n");
}

TEST(Xplor, RoundTripThroughTheEntryPoints) {
  const std::string dir = vt::scratch_dir("xplor");
  const std::string path = dir + "/rt.xplor";
  const int nx = 7, ny = 5, nz = 12;
  std::vector<float> data = ramp(nx * ny * nz);
  // A zero, a tiny negative and a very large value test the edges of the exponent format in the
  // round trip.
  data[3] = 0.0f;
  data[4] = -1e-20f;
  data[5] = 3.0e30f;
  Out w = write_map(path, 'X', nx, ny, nz, data, 2.5f, 1);
  ASSERT_EQ(w.rc, 0) << w.text;
  // With verbose 1, the writer prints this progress line for the 12 sections.
  EXPECT_EQ(w.text, " 0% ## 16% ## 25% ## 33% ## 41% ## 50% ## 66% ## 75% ## 83% ## 100%\n");

  ImgHead h;
  ASSERT_EQ(header(path, &h).rc, 0);
  EXPECT_EQ(h.nx, nx);
  EXPECT_EQ(h.ny, ny);
  EXPECT_EQ(h.nz, nz);
  EXPECT_EQ(h.PixelSIZE, 2.5f);
  // Origins are minus half the size in whole points: 7 gives -3, 5 gives -2, 12 gives -6.
  EXPECT_EQ(h.OriginX, -3.0f);
  EXPECT_EQ(h.OriginY, -2.0f);
  EXPECT_EQ(h.OriginZ, -6.0f);

  std::vector<float> back;
  Out r = read_map(path, nx, ny, nz, &back, 'X', 1);
  ASSERT_EQ(r.rc, 0) << r.text;
  EXPECT_EQ(r.text, w.text);  // the reader shows the same section progress
  for (size_t i = 0; i < data.size(); ++i) {
    // Every sample must equal its own text round trip, so nothing beyond the 12.5E rounding is
    // lost.
    ASSERT_EQ(back[i], through_text(data[i])) << i;
  }
  // Asking for other sizes is refused with the dimension message.
  Out bad = read_map(path, nx, ny, nz + 1, &back);
  // The message lists sizes as ny X nx X nz, so asking for nz 13 against 12 reads "5 X 7 X 13
  // actual 5 X 7 X 12".
  EXPECT_EQ(bad.rc, 63);
  EXPECT_NE(bad.text.find("Wrong dimentions for file " + path +
                          ": ask 5 X 7 X 13 actual 5 X 7 X 12!!!\n"),
            std::string::npos)
      << bad.text;
}

// 4096 samples at six per line make 682 full lines (4092 values) of 72 characters and one line of
// 4 values (48 characters), after 6 header lines and the section number.
TEST(Xplor, SectionOf64By64Takes683Lines) {
  const std::string dir = vt::scratch_dir("xplor");
  const std::string path = dir + "/s.xplor";
  ASSERT_EQ(write_map(path, 'X', 64, 64, 1, ramp(64 * 64), 1.0f).rc, 0);
  const std::vector<std::string> lines = lines_of(vt::read_file(path));
  ASSERT_EQ(lines.size(), 6u + 1u + 683u);
  EXPECT_EQ(lines[6], "       0");
  for (size_t i = 7; i < 7 + 682; ++i) ASSERT_EQ(lines[i].size(), 72u) << i;
  EXPECT_EQ(lines.back().size(), 48u);
}

// Each malformed header must make the public reader return 61 with the exact message, while the
// inner reader returns a code that tells the cases apart.
TEST(Xplor, HeaderRefusals) {
  const std::string dir = vt::scratch_dir("xplor");
  struct Case {
    const char* what;
    std::string text;
    int inner;
    const char* message;
  } cases[] = {
      {"grid line missing", "\n       1\nT\n", 4,
       "XPLOR map %s EOF reached before get necessary data\n"},
      {"empty file", "", 1,
       "XPLOR map %s EOF reached for before get necessary data\n"},
      {"no title count", "\n   x\n", 2,
       "XPLOR map %s has no number of title lines on its second line\n"},
      {"title missing", "\n       3\nT\n", 3,
       "XPLOR map %s EOF reached before get necessary data\n"},
      {"empty range",
       small_map("       2       1       0       2       0       1       2       0       1",
                 kCell2),
       4, "XPLOR map %s has an empty index range: 0 X 2 X 2 samples!!!\n"},
      {"zero cell", small_map(kGrid2, "           0           2           2"), 6,
       "XPLOR Map %s has zero voxel_size!!!\n"},
      {"NA zero",
       small_map("       0       0       1       2       0       1       2       0       1",
                 kCell2),
       6,
       "XPLOR map %1$s is a not a whole map!!!\n"
       "Portion of the map is not fully supported yet!!!\n"
       "Warning!!! The output map will have changed cell dimensions!!!\n"
       "XPLOR Map %1$s has zero voxel_size!!!\n"},
      {"infinite voxel", small_map(kGrid2, "         inf         inf         inf"),
       6, "XPLOR Map %s has zero voxel_size!!!\n"},
      {"cell lengths differ",
       small_map("      64       0      63      64       0      63      64       0      63",
                 " 1.00000E+02 1.00000E+02 1.15200E+02"),
       7,
       "Warning!!! XPLOR map %s Voxel size along different axes are different!!!\n"
       "Not Support yet!!!\n"},
      {"first length differs",
       small_map("      64       0      63      64       0      63      64       0      63",
                 " 1.15200E+02 1.00000E+02 1.00000E+02"),
       7,
       "Warning!!! XPLOR map %s Voxel size along different axes are different!!!\n"
       "Not Support yet!!!\n"},
      {"not-a-number length", small_map(kGrid2, " 2.00000E+00         nan 2.00000E+00"),
       7,
       "Warning!!! XPLOR map %s Voxel size along different axes are different!!!\n"
       "Not Support yet!!!\n"},
      {"a 107-degree angle",
       small_map(kGrid2, " 2.00000E+00 2.00000E+00 2.00000E+00 9.00000E+01 1.07000E+02 9.00000E+01"),
       7,
       "XPLOR map %s has cell angles 90, 107 and 90 degrees; only cells of 90 "
       "degrees are read\n"},
      {"an angle 0.02 off",
       small_map(kGrid2, " 2.00000E+00 2.00000E+00 2.00000E+00 9.00000E+01 9.00000E+01 8.99800E+01"),
       7,
       "XPLOR map %s has cell angles 90, 90 and 89.98 degrees; only cells of 90 "
       "degrees are read\n"},
      {"gzip-compressed", std::string("\x1f\x8b\x08\x00\n", 5), 2,
       "XPLOR map %s is gzip-compressed; decompress it first\n"
       "XPLOR map %s EOF reached for before get necessary data\n"},
      {"axis order", small_map(kGrid2, kCell2, "XYZ"), 9,
       "XPLOR Map has different axes order than ZYX!!!\n"},
      {"truncated", small_map(kGrid2, kCell2).substr(0, 200), 10,
       "XPLOR map %s is too short for its 2 X 2 X 2 samples\n"},
      {"huge grid",
       small_map("99999999       099999998" "99999999       099999998" "99999999       099999998",
                 " 1.00000E+08 1.00000E+08 1.00000E+08"),
       10, "XPLOR map %s is too short for its 99999999 X 99999999 X 99999999 samples\n"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = dir + "/h" + std::to_string(i++) + ".xplor";
    vt::write_file(path, c.text);
    char msg[512];
    // The path is passed twice so messages that use %s twice or positional %1$s both format;
    // surplus arguments are ignored by printf.
    snprintf(msg, sizeof msg, c.message, path.c_str(), path.c_str());
    ImgHead h;
    Out r = header(path, &h);
    EXPECT_EQ(r.rc, 61) << c.what;
    EXPECT_EQ(r.text, msg) << c.what;
    std::string name = path;
    // A separate open lets the inner reader be called directly on a FILE*; its printed text is
    // discarded.
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadImgHead_X(f, name.data(), &h, 0), c.inner) << c.what;
    testing::internal::GetCapturedStdout();
    fclose(f);
  }
}

// Headers that must be accepted: an NTITLE of 0, a partial index range, near-90 or all-zero
// angles, and an over-long title.
TEST(Xplor, HeaderAcceptances) {
  const std::string dir = vt::scratch_dir("xplor");
  // NTITLE 0: the title is the count line itself. A long title line and a
  // partial index range are accepted, the latter with the three lines.
  std::string text = small_map(
      "      64       0       1      64       0       1      64       0       1",
      " 1.00000E+02 1.00000E+02 1.00000E+02", "ZYX", 2, 2, 2);
  // 17 characters are the count line (9) plus "A title\n" (8), replaced by a count of 0 so no
  // title line follows. The count line then becomes the title.
  text.replace(text.find("       1\nA title\n"), 17, "       0\n");
  const std::string path = dir + "/p.xplor";
  vt::write_file(path, text);
  ImgHead h;
  Out r = header(path, &h);
  ASSERT_EQ(r.rc, 0) << r.text;
  EXPECT_EQ(r.text, "XPLOR map " + path + " is a not a whole map!!!\n"
                    "Portion of the map is not fully supported yet!!!\n"
                    "Warning!!! The output map will have changed cell dimensions!!!\n");
  EXPECT_EQ(std::string(h.title, strnlen(h.title, 80)), "       0\n");
  // 100 / 64 = 1.5625: the voxel size uses NA 64, while nz 2 comes from the range 0..1.
  EXPECT_EQ(h.PixelSIZE, 1.5625f);
  EXPECT_EQ(h.nz, 2);

  // Cells of 90 degrees within 0.01, and three angles of 0 (unset).
  for (const char* angles : {" 9.00090E+01 8.99910E+01 9.00000E+01",
                             " 0.00000E+00 0.00000E+00 0.00000E+00"}) {
    // The first 36 characters are the three cell lengths, so only the angles change: 90.009 and
    // 89.991 lie within 0.01 of 90.
    vt::write_file(path, small_map(kGrid2, std::string(kCell2).substr(0, 36) + angles));
    r = header(path, &h);
    EXPECT_EQ(r.rc, 0) << angles << r.text;
    EXPECT_EQ(r.text, "") << angles;
  }

  std::string longtitle = small_map(kGrid2, kCell2);
  longtitle.replace(longtitle.find("A title"), 7, std::string(300, 'T'));
  vt::write_file(path, longtitle);
  ASSERT_EQ(header(path, &h).rc, 0);
  // The 300-character title is cut to the 80-byte title field. The following read still gets
  // samples 0..7, so the rest of the long line is skipped correctly.
  EXPECT_EQ(std::string(h.title, 80), std::string(80, 'T'));
  std::vector<float> data;
  ASSERT_EQ(read_map(path, 2, 2, 2, &data).rc, 0);
  EXPECT_EQ(data, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// Sections that break their format make read_map fail: 65 for a wrong or unreadable section
// number, 66 for an unreadable sample.
TEST(Xplor, SectionRefusals) {
  const std::string dir = vt::scratch_dir("xplor");
  const std::string good = small_map(kGrid2, kCell2);
  struct Case {
    const char* what;
    std::string text;
    int rc;
    const char* message;
  } cases[] = {
      {"numbered from 1", small_map(kGrid2, kCell2, "ZYX", 2, 2, 2, 1), 65,
       "XPLOR map %s asking section number 0 does not match the read-in section "
       "number 1\n"},
      {"no section number",
       [&] {
         std::string s = good;
         s.replace(s.find("       0\n"), 9, "   zero\n");
         return s;
       }(),
       65, "XPLOR map %s has no section number where section 0 begins\n"},
      {"unreadable sample",
       [&] {
         std::string s = good;
         // Overwrites the 12-character field holding 2.0 in section 0.
         s.replace(s.find(" 2.00000E+00 3.00000E+00"), 12, "        junk");
         return s;
       }(),
       66, "XPLOR map %s has an unreadable value in section 0\n"},
      {"short last line",
       [&] {
         std::string s = good;
         // Section 0 is left one value short, so its next line is the section number "       1".
         // The expected result is the unreadable-value refusal for section 0, not a read that
         // continues into section 1.
         s.replace(s.find(" 2.00000E+00 3.00000E+00\n"), 25, " 2.00000E+00\n");
         return s + "       \n";
       }(),
       66, "XPLOR map %s has an unreadable value in section 0\n"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = dir + "/s" + std::to_string(i++) + ".xplor";
    vt::write_file(path, c.text);
    char msg[512];
    snprintf(msg, sizeof msg, c.message, path.c_str());
    std::vector<float> data;
    Out r = read_map(path, 2, 2, 2, &data);
    EXPECT_EQ(r.rc, c.rc) << c.what;
    EXPECT_EQ(r.text, msg) << c.what;
  }
}

TEST(Xplor, OpenFailuresAndOtherLetters) {
  const std::string dir = vt::scratch_dir("xplor");
  const std::string missing = dir + "/none.xplor";
  ImgHead h;
  // A missing file is reported twice and returns 60.
  Out r = header(missing, &h);
  EXPECT_EQ(r.rc, 60);
  EXPECT_EQ(r.text, "XPLOR map " + missing + " does not exist\n"
                    "Unable to open XPLOR file " + missing +
                        " for reading!!!Aborting!!!\n");
  std::vector<float> data;
  EXPECT_EQ(read_map(missing, 2, 2, 2, &data).rc, 60);
  // read_map refuses these letters with 10; the header reader refuses 'E', 'S' and 'Q' with 99.
  for (char fmt : {'D', 'E', 'S', 'Q'}) {
    Out m = read_map(missing, 2, 2, 2, &data, fmt);
    EXPECT_EQ(m.rc, 10) << fmt;
    EXPECT_EQ(m.text, "Don't understand this map format!!!\nAborting!!!\n");
  }
  for (char fmt : {'E', 'S', 'Q'}) {
    Out m = header(missing, &h, fmt);
    EXPECT_EQ(m.rc, 99) << fmt;
    EXPECT_EQ(m.text, "Don't understand this image format!!!\nAborting!!!\n");
  }
  Out w = write_map(dir + "/q.map", 'Q', 2, 2, 2, ramp(8), 1.0f);
  EXPECT_EQ(w.rc, 10);
  EXPECT_EQ(w.text, "Don't understand this map format!!!\nAborting!!!\n");
  // A refused format must not create the output file.
  EXPECT_FALSE(vt::file_exists(dir + "/q.map"));

  // A directory given as a map is named as such before the reading fails.
  r = header(dir, &h);
  EXPECT_EQ(r.rc, 61);
  EXPECT_EQ(r.text, "XPLOR map " + dir + " is a directory, not a file\n"
                    "XPLOR map " + dir + " EOF reached for before get necessary data\n");
  EXPECT_EQ(read_map(dir, 2, 2, 2, &data).rc, 61);
}

TEST(Xplor, DimensionEntryPoint) {
  const std::string dir = vt::scratch_dir("xplor");
  std::string path = dir + "/d.xplor";
  ASSERT_EQ(write_map(path, 'X', 3, 4, 5, ramp(60), 1.0f).rc, 0);
  // Trailing blanks on the name must be ignored by the dimension entry point.
  std::string padded = path + std::string(20, ' ');
  char fmt = 'X';
  // n starts at 1 only to show it is overwritten with the section count 5.
  int ny = 0, nx = 0, n = 1;
  EXPECT_EQ(read_img_dimention_(padded.data(), &fmt, &ny, &nx, &n), 0);
  EXPECT_EQ(ny, 4);
  EXPECT_EQ(nx, 3);
  EXPECT_EQ(n, 5);
  fmt = 'D';
  testing::internal::CaptureStdout();
  // The letter 'D' is refused by this entry point with 99.
  EXPECT_EQ(read_img_dimention_(padded.data(), &fmt, &ny, &nx, &n), 99);
  testing::internal::GetCapturedStdout();
}

TEST(Xplor, FailedWriteLeavesTheOldFile) {
  const std::string dir = vt::scratch_dir("xplor");
  const std::string path = dir + "/keep.xplor";
  vt::write_file(path, "old contents\n");
  // A file-size limit makes the write fail part way; the child reports the
  // code as its exit status.
  const pid_t pid = fork();
  if (pid == 0) {
    // Ignoring SIGXFSZ turns the over-limit write into a write error instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    // 4096 bytes is far below the 40-cubed map (64000 samples of 12 characters), so the write
    // fails partway.
    lim.rlim_cur = lim.rlim_max = 4096;
    setrlimit(RLIMIT_FSIZE, &lim);
    std::string name = path;
    char fmt = 'X';
    int nx = 40, ny = 40, nz = 40, verbose = 0;
    float pixel = 1.0f;
    std::vector<float> data = ramp(nx * ny * nz);
    // _exit does not flush stdio, so pending output is flushed before it.
    fflush(stdout);
    _exit(write_map_(name.data(), &fmt, &ny, &nx, &nz, data.data(), &verbose, &pixel));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // 81 is the write failure code. The old contents stay intact, and the listing shows no other
  // file left in the directory.
  EXPECT_EQ(WEXITSTATUS(status), 81);
  EXPECT_EQ(vt::read_file(path), "old contents\n");
  const vt::CommandResult ls = vt::run(dir, {"/bin/ls", "-A", dir});
  EXPECT_EQ(ls.out, "keep.xplor\n");

  // Writing into a directory that does not exist fails at the open.
  Out w = write_map(dir + "/no/such.xplor", 'X', 2, 2, 2, ramp(8), 1.0f);
  // A missing parent directory fails at the open with code 80, before anything is written.
  EXPECT_EQ(w.rc, 80);
  EXPECT_EQ(w.text, "Unable to open XPLOR file " + dir +
                        "/no/such.xplor for writing!!!Aborting!!!\n");
}

TEST(Xplor, ReplacedFilesKeepNameLengthAndMode) {
  const std::string dir = vt::scratch_dir("xplor");
  // A 251-character file name must still work when the file is replaced.
  const std::string longname = dir + "/" + std::string(245, 'm') + ".xplor";
  Out w = write_map(longname, 'X', 2, 2, 2, ramp(8), 1.0f);
  EXPECT_EQ(w.rc, 0) << w.text;
  // umask can only be read by setting it, so it is set to 0 and then restored at once.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(longname.c_str(), &st), 0);
  // A newly created map gets 0666 masked by the umask.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  const std::string kept = dir + "/private.xplor";
  vt::write_file(kept, "old\n");
  chmod(kept.c_str(), 0600);
  ASSERT_EQ(write_map(kept, 'X', 2, 2, 2, ramp(8), 1.0f).rc, 0);
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  // Replacing an existing file keeps its 0600 mode while the contents change.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(vt::read_file(kept), "old\n");
}
