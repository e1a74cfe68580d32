// The header record, format letters, small routines, statistics and progress.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "testsupport.h"

namespace {

// Runs a function that takes nothing and returns what it printed; the capture-free lambdas in the
// progress test convert to this pointer type.
std::string captured(void (*fn)()) {
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

// A known letter, upper or lower case, is kept in upper case and gives 1; otherwise the extension
// chooses, and an unknown one gives 0 and leaves the letter. .MRC is not known while .Xplor is, a
// trailing .gz is looked past, and in run.em.mrc or a.dat.pif the earlier part wins.
TEST(FormatLetters, GuessFromLetterOrName) {
  struct Case {
    const char* name;
    char letter;
    int result;
    char after;
  } cases[] = {
      {"whatever", 'x', 1, 'X'},     {"whatever", 'M', 1, 'M'},
      {"whatever", 's', 1, 'S'},     {"cell.ccp4", 'Q', 1, 'M'},
      {"a.x-plor", 'Q', 1, 'X'},     {"model.pdb", 'Q', 0, 'Q'},
      {"run.em.mrc", 'Q', 1, 'E'},   {"a.dat.pif", 'Q', 1, 'D'},
      {"map.tiff", 'Q', 1, 'T'},     {"MAP.MRC", 'Q', 0, 'Q'},
      {"m.Xplor", '\0', 1, 'X'},     {"m.xplor.gz", 'Q', 1, 'X'},
      {"x.rif", 'Q', 1, 'R'},        {"x.cif", 'Q', 1, 'C'},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    char fmt = c.letter;
    EXPECT_EQ(guess_format_(name.data(), &fmt), c.result) << c.name;
    EXPECT_EQ(fmt, c.after) << c.name;
  }
}

// Only the file's own name chooses the format, never a folder on its path.
TEST(FormatLetters, FoldersOnThePathHaveNoSay) {
  struct Case {
    const char* name;
    int result;
    char after;
  } cases[] = {
      {"run.em/ico.xplor", 1, 'X'},        {"my.data/ico.xplor", 1, 'X'},
      {"data.pif/ico.xplor", 1, 'X'},      {"/tmp/a.mrc/b.ccp4", 1, 'M'},
      {"x.tif/y.dat/run.em.mrc", 1, 'E'},  {"maps.mrc/density", 0, 'Q'},
      {"maps.cif/", 0, 'Q'},               {"./ico.xplor", 1, 'X'},
      {"/abs.pif/m.tiff", 1, 'T'},         {"a.em//b.rif", 1, 'R'},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    char fmt = 'Q';
    EXPECT_EQ(guess_format_(name.data(), &fmt), c.result) << c.name;
    EXPECT_EQ(fmt, c.after) << c.name;
    // The name buffer must come back unchanged after guessing.
    EXPECT_EQ(name, c.name);
  }
}

TEST(FormatLetters, DisplayNames) {
  struct Case {
    char letter;
    const char* name;
  } cases[] = {{'C', "CIF"},      {'D', "CCD"},  {'E', "TSB EM ASCII"},
               {'M', "MRC/CCP4"}, {'P', "PIF"},  {'R', "RIF"},
               {'S', "Stack ASCII"}, {'T', "TIF"}, {'X', "Xplor"},
               {'A', "untouched"}, {'Y', "untouched"}, {'F', "untouched"},
               {'x', "untouched"}};
  for (const Case& c : cases) {
    // Preset so that a letter get_fmtname does not know, lower-case x included, shows by leaving
    // the buffer as it was; 24 bytes fits the longest name.
    char buf[24] = "untouched";
    char fmt = c.letter;
    get_fmtname(&fmt, buf);
    EXPECT_STREQ(buf, c.name) << c.letter;
  }
}

TEST(HeaderRecord, LayoutIsTheFileRecord) {
  // The record is read and written as raw bytes, so its size and offsets are fixed: the title runs
  // from byte 84 to the end, 80 bytes.
  EXPECT_EQ(sizeof(ImgHead), 164u);
  EXPECT_EQ(offsetof(ImgHead, nz), 12u);
  EXPECT_EQ(offsetof(ImgHead, PixelSIZE), 16u);
  EXPECT_EQ(offsetof(ImgHead, OriginX), 32u);
  EXPECT_EQ(offsetof(ImgHead, Voltage), 48u);
  EXPECT_EQ(offsetof(ImgHead, ImageBackground), 64u);
  EXPECT_EQ(offsetof(ImgHead, ImageStandardDeviation), 80u);
  EXPECT_EQ(offsetof(ImgHead, title), 84u);
}

TEST(HeaderRecord, Defaults) {
  ImgHead h;
  // Every byte is set first, so any field rhead_init leaves alone would show as garbage.
  std::memset(&h, 0x5a, sizeof h);
  h.Mode = 6;
  EXPECT_EQ(rhead_init(&h, 64, 64, 32), 0);
  EXPECT_EQ(h.nx, 64);
  EXPECT_EQ(h.nz, 32);
  // With Mode 6 the origin is minus half of each dimension: 64 gives -32, 32 gives -16.
  EXPECT_EQ(h.OriginX, -32.0f);
  EXPECT_EQ(h.OriginY, -32.0f);
  EXPECT_EQ(h.OriginZ, -16.0f);
  EXPECT_EQ(h.PixelSIZE, 1.0f);
  EXPECT_EQ(h.Magnification, 23975.0f);
  EXPECT_EQ(h.Voltage, 300000.0f);
  EXPECT_EQ(h.ImageStandardDeviation, 0.0f);
  EXPECT_STREQ(h.title, "Output of Ferup's Program");
  for (size_t i = 25; i < 80; ++i) EXPECT_EQ(h.title[i], 0) << i;

  h.Mode = 6;
  rhead_init(&h, 65, 65, 65);
  // Halving is done in floating point: 65 gives -32.5, not -32.
  EXPECT_EQ(h.OriginX, -32.5f);

  h.Mode = 4;
  h.OriginZ = 7.0f;
  rhead_init(&h, 101, 100, 1);
  // With Mode 4 the origin is plus half of nx and ny, 101 giving 50.5 and 100 giving 50, and the
  // OriginZ set beforehand is kept here.
  EXPECT_EQ(h.OriginX, 50.5f);
  EXPECT_EQ(h.OriginY, 50.0f);
  EXPECT_EQ(h.OriginZ, 7.0f);
}

TEST(HeaderRecord, ExtraValuesByKind) {
  ImgHead h;
  std::memset(&h, 0, sizeof h);
  h.ImageBackground = 3.5f;
  char name[] = "img";
  float extra[2] = {0, 0};
  EXPECT_EQ(getheader(3, extra, &h, name), 1);
  EXPECT_EQ(extra[0], 3.5f);
  extra[0] = 30.0f;
  extra[1] = 40.0f;
  // Kind 2 reports two values, stores extra[1] as Phi and leaves ImageBackground at 0 rather than
  // extra[0].
  EXPECT_EQ(putheader(2, extra, &h, name), 2);
  EXPECT_EQ(h.ImageBackground, 0.0f);
  EXPECT_EQ(h.Phi, 40.0f);
  testing::internal::CaptureStdout();
  // A kind the routine does not handle returns 0 and prints a line naming the image.
  EXPECT_EQ(putheader(3, extra, &h, name), 0);
  EXPECT_EQ(getheader(4, extra, &h, name), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unknown mode to put header of img\nUnknown mode to get header of img\n");
}

TEST(Checks, ModeAndDimensionTexts) {
  char name[] = "m.map";
  testing::internal::CaptureStdout();
  EXPECT_EQ(check_mode(name, 6, 6), 0);
  EXPECT_EQ(check_2D_dimension(name, 3, 4, 3, 4), 0);
  EXPECT_EQ(check_3D_dimension(name, 3, 4, 5, 3, 4, 5), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  testing::internal::CaptureStdout();
  // Mismatches return 1 with a message; the mode text is followed by a newline and then !!!, which
  // runs into the next message, and 3 x 4 against 4 x 3 counts as a mismatch.
  EXPECT_EQ(check_mode(name, 6, 4), 1);
  EXPECT_EQ(check_2D_dimension(name, 3, 4, 4, 3), 1);
  EXPECT_EQ(check_3D_dimension(name, 3, 4, 5, 3, 4, 6), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Wrong mode of image m.map: ask 6 actual 4\n!!!"
            "Wrong dimentions for file m.map: ask 3 X 4 actual 4 X 3!!!\n"
            "Aborting!!!\n"
            "Wrong dimentions for file m.map: ask 3 X 4 X 5 actual 3 X 4 X 6!!!\n"
            "Aborting!!!\n");
}

TEST(SmallRoutines, NameCutAndId) {
  std::string padded = "map.xplor" + std::string(119, ' ');
  // A blank-padded name is cut after its last character and its length, 9, returned; a name
  // without blanks returns its plain length.
  EXPECT_EQ(AddStrEnd(padded.data()), 9);
  EXPECT_STREQ(padded.c_str(), "map.xplor");
  char plain[] = "map.xplor";
  EXPECT_EQ(AddStrEnd(plain), 9);

  char field[] = "map      ";
  int id = 3;
  // The id goes into the blanks after the name as .3; six blanks leave room.
  add_id_(&id, field);
  EXPECT_STREQ(field, "map.3");
  char nospace[] = "map";
  add_id_(&id, nospace);
  EXPECT_STREQ(nospace, "map");
  // Only the blanks are written over: no room, no change.
  char tight[] = "map x";
  id = 12345;
  add_id_(&id, tight);
  EXPECT_STREQ(tight, "map x");
}

TEST(SmallRoutines, EmptyNamesAreRefusedBeforeAnyFile) {
  const std::string blanks(128, ' ');
  char fmt = 'X';
  int ny = 4, nx = 4, nz = 4, sec = 1, verbose = 0;
  float data[64] = {};
  float pixel = 1.0f;
  struct Call {
    const char* what;
    // One signature for all four routines, so one loop can drive them; each lambda drops the
    // arguments its routine does not take.
    int (*call)(char*, char*, int*, int*, int*, int*, float*, int*, float*);
  } calls[] = {
      {"read_map_", [](char* n, char* f, int* y, int* x, int* z, int*, float* d,
                       int* v, float*) { return read_map_(n, f, y, x, z, d, v); }},
      {"write_map_", [](char* n, char* f, int* y, int* x, int* z, int*, float* d,
                        int* v, float* p) {
         return write_map_(n, f, y, x, z, d, v, p);
       }},
      {"write_map_sec_", [](char* n, char* f, int* y, int* x, int* z, int* s,
                            float* d, int*, float*) {
         return write_map_sec_(n, f, y, x, z, s, d);
       }},
      {"read_img_dimention_", [](char* n, char* f, int* y, int* x, int* z, int*,
                                 float*, int*, float*) {
         return read_img_dimention_(n, f, y, x, z);
       }},
  };
  for (const Call& c : calls) {
    std::string name = blanks;
    testing::internal::CaptureStdout();
    // 128 blanks make an empty name: every routine returns 999 and prints the same line.
    EXPECT_EQ(c.call(name.data(), &fmt, &ny, &nx, &nz, &sec, data, &verbose,
                     &pixel),
              999)
        << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Filename has zero lenth!!! Aborting!!!\n")
        << c.what;
  }
}

TEST(SmallRoutines, ByteOrderAndConversions) {
  // The checks below assume a little-endian host.
  EXPECT_EQ(is_little_endian(), 1);
  const int stamp = generate_machine_stamp();
  unsigned char b[4];
  std::memcpy(b, &stamp, 4);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[1], 0x44);
  EXPECT_EQ(b[2], 0x00);
  EXPECT_EQ(b[3], 0x00);

  short in[4] = {-2, 0, 3, 32767};
  float out[4] = {9, 9, 9, 9};
  // The two size arguments multiply: 2 x 2 converts all four values, and a zero size converts
  // none, so out[0] keeps 9 further down.
  img_short2float(in, out, 2, 2);
  EXPECT_EQ(out[0], -2.0f);
  EXPECT_EQ(out[3], 32767.0f);
  unsigned char be[4] = {0xff, 0xfe, 0x01, 0x00};  // -2 and 256, big-endian
  img_swapshortbyte2float(be, out, 2, 1);
  EXPECT_EQ(out[0], -2.0f);
  EXPECT_EQ(out[1], 256.0f);
  EXPECT_EQ(be[0], 0xfe);  // swapped in place
  out[0] = 9;
  img_short2float(in, out, 0, 2);
  EXPECT_EQ(out[0], 9.0f);
}

TEST(SmallRoutines, FixedDataLine) {
  float out[4] = {7, 7, 7, 7};
  char line[] = "     1.5     2.0       x";
  // Fields are 8 characters wide: the 24-character line holds three, and a fourth lies past its
  // end.
  EXPECT_EQ(read_fixed_data_line(line, out, 8, 4), 0);
  EXPECT_EQ(out[0], 1.5f);
  EXPECT_EQ(out[1], 2.0f);
  EXPECT_EQ(out[2], 7.0f);  // a letter: unchanged
  EXPECT_EQ(out[3], 7.0f);  // beyond the line: unchanged
  testing::internal::CaptureStdout();
  // A width equal to MAXWIDTH, 30, is already refused.
  EXPECT_EQ(read_fixed_data_line(line, out, 30, 1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR!!! The width 30 of the data is bigger than MAXWIDTH 30\n"
            "ask Ferup to recompile the program\n");
}

TEST(Statistics, Table) {
  struct Case {
    std::vector<float> v;
    float min, max, mean, sd;
  } cases[] = {
      {{-3.0f, -1.0f}, -3.0f, -1.0f, -2.0f, 1.0f},
      {{2.0f, 2.0f, 2.0f, 2.0f}, 2.0f, 2.0f, 2.0f, 0.0f},
      // The float squares sum to less than the square of the sum: the
      // variance would come out negative without the clamp.
      {{30.9789371f, 30.9789371f}, 30.9789371f, 30.9789371f, 30.9789371f, 0.0f},
  };
  for (const Case& c : cases) {
    std::vector<float> data = c.v;
    float mean, sd, max, min;
    img_statistics_(data.data(), static_cast<int>(data.size()), 1, 1, &mean,
                    &sd, &max, &min);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);
    EXPECT_FLOAT_EQ(mean, c.mean);
    EXPECT_EQ(sd, c.sd);
  }
  float one = 1.0f, mean, sd, max, min;
  // Sizes 1 x 0 x 1 count no sample: mean and sd come out NaN, and min and max keep their starting
  // values, the largest float and its negative.
  img_statistics_(&one, 1, 0, 1, &mean, &sd, &max, &min);
  EXPECT_TRUE(std::isnan(mean));
  EXPECT_TRUE(std::isnan(sd));
  EXPECT_EQ(min, 3.4028235e38f);
  EXPECT_EQ(max, -3.4028235e38f);
}

TEST(Progress, PhasesAndEmptyCounts) {
  // With the fourth argument 0, calls k = 0 to 10 of 11 print the marks shown, 9% not among them;
  // the last call prints 100% and ends the line.
  EXPECT_EQ(captured([] {
              int next = 0;
              for (int k = 0; k < 11; ++k) print_progress(k, 11, &next, 0);
            }),
            " 0% ## 18% ## 27% ## 36% ## 45% ## 54% ## 63% ## 72% ## 81% ## 100%\n");
  EXPECT_EQ(captured([] {
              int next = 0;
              // With 1 the count runs 1 to n: k/n gives 25, 50, 75 and 100 for n = 4.
              for (int k = 1; k <= 4; ++k) print_progress(k, 4, &next, 1);
            }),
            " 25% ## 50% ## 75% ## 100%\n");
  // 2 prints only the opening 0%, 3 a bar of 65 hashes and the closing 100%; neither needs the
  // pointer, so null is accepted.
  EXPECT_EQ(captured([] { print_progress(1, 1, nullptr, 2); }), " 0%");
  EXPECT_EQ(captured([] { print_progress(1, 1, nullptr, 3); }),
            " " + std::string(65, '#') + " 100%\n");
  EXPECT_EQ(captured([] {
              int next = 0;
              // A count of zero or less, or an unknown fourth argument such as 7, prints nothing.
              print_progress(0, 0, &next, 0);
              print_progress(0, -5, &next, 1);
              print_progress(1, 0, nullptr, 3);
              print_progress(1, 1, nullptr, 7);
            }),
            "");
}
