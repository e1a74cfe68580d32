// Units: names, the unit table, closing, byte order, conversions and the
// numbered file names.
#include <climits>
#include <string>

#include "pif_fixture.h"

namespace {

using pt::open_unit;

// Only the first run of non-blanks in the name is used: the blanks around "map.pif" are dropped,
// and "a b.pif" opens a file named just "a". A general header written alone gives a 512-byte file.
TEST(PifUnits, OpenCutsTheNameAtItsFirstRunOfNonBlanks) {
  const std::string dir = vt::scratch_dir("pif_units_names");
  pif_head h = open_unit("  " + dir + "/map.pif  ", 3, "w");
  pif_write_gh(&h);
  EXPECT_EQ(pif_close(&h), 0);
  EXPECT_EQ(vt::read_file(dir + "/map.pif").size(), 512u);

  h = open_unit(dir + "/a b.pif", 3, "w");
  pif_close(&h);
  EXPECT_TRUE(vt::file_exists(dir + "/a"));
  EXPECT_FALSE(vt::file_exists(dir + "/a b.pif"));
}

// Unit numbers 0 to 999 are accepted, while 1000 and -1 both end the process with the rejected
// number shown in brackets.
TEST(PifUnits, UnitTableLimits) {
  const std::string dir = vt::scratch_dir("pif_units_table");
  pif_head h = open_unit(dir + "/u.pif", 999, "w");
  EXPECT_EQ(pif_close(&h), 0);
  EXPECT_PIF_FATAL(open_unit(dir + "/u.pif", 1000, "r"),
                   "PIF_OPEN Maximum LUN exceeded \\[1000\\]");
  EXPECT_PIF_FATAL(open_unit(dir + "/u.pif", -1, "r"),
                   "PIF_OPEN Maximum LUN exceeded \\[-1\\]");
}

TEST(PifUnits, OpenFailureEndsTheProcessWithStatus40) {
  const std::string blanks(200, ' ');
  // With 200 blanks before "x.pif", the expected message shows an empty name between the brackets,
  // so no part of "x.pif" is taken. The whole banner of asterisks is matched, not just the middle
  // line.
  EXPECT_PIF_FATAL(open_unit(blanks + "x.pif", 4, "r"),
                   "\\*{40}\n\\* \\[PIF_OPEN\\] Error opening \\[\\] for \\[r\\]\n\n\\*{40}");
  EXPECT_PIF_FATAL(open_unit("/nonexistent/dir/m.pif", 4, "r+"),
                   "Error opening \\[/nonexistent/dir/m.pif\\] for \\[r\\+\\]");
}

TEST(PifUnits, CloseEmptiesTheSlotAndReopeningClosesTheOldStream) {
  const std::string dir = vt::scratch_dir("pif_units_close");
  pif_head h = open_unit(dir + "/one.pif", 5, "w");
  pif_write_gh(&h);  // still in the stream's buffer
  // Opening unit 5 again closes the stream left in that slot. That close flushes one.pif's
  // buffered header, which is why the file already holds 512 bytes here.
  pif_head again = open_unit(dir + "/two.pif", 5, "w");
  EXPECT_EQ(vt::read_file(dir + "/one.pif").size(), 512u);
  EXPECT_EQ(pif_close(&again), 0);
  EXPECT_EQ(pif_close(&again), EOF);  // nothing left to close
  // A closed unit has no stream: the data-header reader says so.
  testing::internal::CaptureStdout();
  EXPECT_EQ(pif_read_dh(&again), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[PIF_READ_DATA_HEADER] Image [1] unreadable.\n");
}

TEST(PifUnits, DataLostAtCloseIsAFatalWriteFault) {
  // The failure is expected from pif_close, not from pif_write_gh. The header sits in the stream
  // buffer until the close flushes it, and /dev/full then refuses it.
  EXPECT_PIF_FATAL(
      {
        pif_head h = open_unit("/dev/full", 6, "w");
        pif_write_gh(&h);
        pif_close(&h);
      },
      "\\[PIF_CLOSE\\] \\[PIF\\] Error accessing file.");
}

TEST(PifUnits, ByteOrderFlagReversesWholeFields) {
  // The test host is little-endian.
  unsigned char four[4] = {1, 2, 3, 4};
  // A flag of 0 leaves the field as it is on this host. A non-zero flag reverses all its bytes, so
  // {1, 2, 3, 4} becomes {4, 3, 2, 1}.
  differentEndian_(four, 4, 0);
  EXPECT_EQ(four[0], 1);
  differentEndian_(four, 4, 1);
  EXPECT_EQ(four[0], 4);
  EXPECT_EQ(four[3], 1);
  unsigned char two[2] = {1, 2};
  differentEndian_(two, 2, 7);  // any non-zero flag is big-endian
  EXPECT_EQ(two[0], 2);
  unsigned char nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  differentEndian_(nine, 9, 1);  // more than 8 bytes is not supported
  EXPECT_EQ(nine[0], 1);
}

TEST(PifUnits, ConversionsTruncateTowardZero) {
  int i = 0;
  convertFloat_(&i, 2.9f, 1.0f);
  EXPECT_EQ(i, 2);
  convertFloat_(&i, -2.9f, 1.0f);
  EXPECT_EQ(i, -2);
  convertFloat_(&i, 3e9f, 1.0f);  // saturates instead of an undefined value
  EXPECT_EQ(i, INT_MAX);
  float f = 0;
  // The back conversion multiplies by the factor: -3 with factor 0.5 gives -1.5.
  convertBackFloat_(-3, &f, 0.5f);
  EXPECT_EQ(f, -1.5f);
}

TEST(PifUnits, IncrementFileName) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"run", "run_001"},
               {"run_007", "run_008"},
               {"run_x", "run_001"},
               {"a.b_3", "a.b_004"},
               {"run_007.pif", "run_007.pif_001"},
               {"run_7 more text", "run_008"},
               {"run_inf", "run_001"},
               {"run_1234", "run_1235"}};
  // A trailing "_digits" is raised by one and padded to three digits, and "1234" keeps its four. A
  // name without such a suffix, or with non-digits after the underscore, gets "_001" added. Text
  // after the number is dropped, so "run_7 more text" becomes "run_008".
  for (const auto& c : cases) {
    std::string in = c.in;
    char next[256];
    increment_fname(in.data(), next);
    EXPECT_STREQ(next, c.out) << c.in;
  }
  // A 251-character name is refused, and the message repeats the name.
  std::string long_name(251, 'n');
  char next[256];
  EXPECT_PIF_FATAL(increment_fname(long_name.data(), next),
                   "Error - Filename too long \\[n+\\]");
}

}  // namespace
