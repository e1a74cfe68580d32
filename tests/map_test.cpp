// Map input: header values, samples and statistics, the map report, and
// the maps that are refused.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "report_fixture.h"
#include "testsupport.h"
#include "vorna.h"

namespace {

using reportfix::VerboseGuard;

// Formats printf-style into a std::string; the format attribute lets the compiler check the
// arguments, and anything beyond 511 characters is cut off because vsnprintf stops at the 512-byte
// buffer and still ends it with a terminator.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// An X-PLOR map text: grid ranges per axis, cell lengths, and the samples
// (x fastest) produced by value(i, j, k).
std::string xplor_text(const int na[3], const int amin[3], const int amax[3],
                       const double cell[3], const std::vector<double>& v,
                       const char* cell_field = nullptr) {
  // The text opens with an empty line, a count of 1 and one title line, which the header reader
  // returns as the title with its newline (see HeaderValuesAndRadialDefaults).
  std::string s = "\n       1\nA test map\n";
  // Each axis gets three 8-wide integers on one line: the whole count, then the first and last
  // grid index.
  for (int a = 0; a < 3; ++a) s += fmt("%8d%8d%8d", na[a], amin[a], amax[a]);
  s += "\n";
  // A given cell_field is pasted three times in place of the lengths, so a test can plant a field
  // such as nan; it is 12 characters wide to keep the fixed columns of the %12.5E fields in place.
  if (cell_field)
    for (int a = 0; a < 3; ++a) s += cell_field;
  else
    for (int a = 0; a < 3; ++a) s += fmt("%12.5E", cell[a]);
  // The angles are always 90 degrees, followed by the axis-order line.
  s += fmt("%12.5E%12.5E%12.5E\nZYX\n", 90.0, 90.0, 90.0);
  // The sample counts come from the index ranges, not from na; for SmallMap they agree, for
  // example 1 - (-2) + 1 = 4 columns.
  const int nx = amax[0] - amin[0] + 1, ny = amax[1] - amin[1] + 1,
            nz = amax[2] - amin[2] + 1;
  // at walks v from the start, so a non-empty v must hold nx * ny * nz values, x fastest.
  size_t at = 0;
  // An empty v writes no sections at all, which gives header-only files for sizes that cannot be
  // stored.
  for (int k = 0; k < nz && !v.empty(); ++k) {
    // Each section starts with its index k on a line of its own.
    s += fmt("%8d\n", k);
    for (int n = 0; n < nx * ny; ++n) {
      s += fmt("%12.5E", v[at++]);
      // Six fields per line, and a line also ends after a section's last sample: 4 x 5 = 20
      // samples give lines of 6, 6, 6 and 2.
      if (n % 6 == 5 || n == nx * ny - 1) s += "\n";
    }
  }
  return s;
}

// Builds a 4 x 5 x 6 X-PLOR map in a fresh scratch directory on construction; the tests read it
// back and compare against values.
struct SmallMap {
  std::string dir, path;
  std::vector<double> values;
  int na[3] = {4, 5, 6};
  int amin[3] = {-2, 0, -4};
  int amax[3] = {1, 4, 1};
  // 6 / 4 = 7.5 / 5 = 9 / 6 = 1.5, so every axis has the same voxel size.
  double cell[3] = {6.0, 7.5, 9.0};  // voxel 1.5
  SmallMap() {
    dir = vt::scratch_dir("map");
    path = dir + "/small.xplor";
    // Values run from -7 to 22.75 in steps of 0.25, which %12.5E writes exactly, so read-back
    // samples can be compared with EXPECT_EQ.
    for (int n = 0; n < 4 * 5 * 6; ++n) values.push_back(0.25 * n - 7.0);
    vt::write_file(path, xplor_text(na, amin, amax, cell, values));
  }
};

// Starts from the program defaults, whose radial range is unset (RefusedHeaders expects UNSET_MAX
// and UNSET_MIN), and selects the X-PLOR reader.
map_settings fresh_settings() {
  map_settings ms = default_params().map;
  ms.header.fmt = 'X';
  return ms;
}

}  // namespace

TEST(MapInput, HeaderValuesAndRadialDefaults) {
  SmallMap m;
  map_settings ms = fresh_settings();
  VerboseGuard v(0);
  // The reader takes a non-const char*, hence &m.path[0].
  ASSERT_EQ(read_map_header(&m.path[0], &ms), 0);
  const map_header& h = ms.header;
  const int whole[3] = {4, 5, 6}, start[3] = {-2, 0, -4}, end[3] = {1, 4, 1};
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(h.whole[a], whole[a]);
    EXPECT_EQ(h.start[a], start[a]);
    EXPECT_EQ(h.end[a], end[a]);
    // Actual equals whole because the index ranges span the full cell counts.
    EXPECT_EQ(h.actual[a], whole[a]);
    EXPECT_DOUBLE_EQ(h.cell[a], whole[a] * 1.5);
    EXPECT_EQ(h.cell_angle[a], 90.0);
  }
  EXPECT_DOUBLE_EQ(h.voxel_size, 1.5);
  EXPECT_STREQ(h.title, "A test map\n");
  // The farthest index is |start| = 4 of the section axis.
  EXPECT_DOUBLE_EQ(ms.endR, 4 * 1.5);
  // With no user value the radial step becomes one voxel, 1.5.
  EXPECT_DOUBLE_EQ(ms.delta_R, 1.5);
}

TEST(MapInput, UserRadialRangeIsKept) {
  SmallMap m;
  map_settings ms = fresh_settings();
  // User values, zero included, must survive the header read; only unset fields receive defaults.
  ms.endR = 500.0;
  ms.delta_R = 0.0;
  VerboseGuard v(0);
  ASSERT_EQ(read_map_header(&m.path[0], &ms), 0);
  EXPECT_EQ(ms.endR, 500.0);
  EXPECT_EQ(ms.delta_R, 0.0);
}

TEST(MapInput, SamplesAndStatistics) {
  SmallMap m;
  map_settings ms = fresh_settings();
  VerboseGuard v(0);
  ASSERT_EQ(read_map_header(&m.path[0], &ms), 0);
  // Filling with -1 makes any sample the reader skips show up as a mismatch.
  std::vector<double> rho(m.values.size(), -1.0);
  ASSERT_EQ(read_map_data(&m.path[0], &ms, rho.data()), 0);
  for (size_t n = 0; n < rho.size(); ++n) EXPECT_EQ(rho[n], m.values[n]) << n;
  EXPECT_DOUBLE_EQ(ms.header.map_min, -7.0);
  // The last sample, n = 119, gives 22.75; it is also the absolute maximum since 22.75 > |-7|.
  EXPECT_DOUBLE_EQ(ms.header.map_max, 0.25 * 119 - 7.0);
  EXPECT_DOUBLE_EQ(ms.header.map_absmax, 0.25 * 119 - 7.0);
  // Mean of n over 0 .. 119 is 59.5, so the mean is 0.25 * 59.5 - 7 = 7.875.
  EXPECT_NEAR(ms.header.map_avg, 0.25 * 59.5 - 7.0, 1e-5);
  // Population deviation of 0.25 n for n = 0 .. 119.
  EXPECT_NEAR(ms.header.map_std, 0.25 * std::sqrt((120.0 * 120 - 1) / 12), 1e-4);
}

TEST(MapInput, ReportText) {
  SmallMap m;
  map_settings ms = fresh_settings();
  VerboseGuard v(0);
  ASSERT_EQ(read_map_header(&m.path[0], &ms), 0);
  std::vector<double> rho(m.values.size());
  ASSERT_EQ(read_map_data(&m.path[0], &ms, rho.data()), 0);
  // Overwriting the average and deviation after the read fixes the report's last line independent
  // of how the reader rounds them.
  ms.header.map_avg = 1.25;  // exact figures for the report
  ms.header.map_std = 2.5;
  testing::internal::CaptureStdout();
  print_map_params(ms);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "    Format :    Xplor \n"
            "Dimensions :    Column   Row   Section\n"
            "     Whole :       4       5       6\n"
            "    Actual :       4       5       6\n"
            "     Start :      -2       0      -4\n"
            "     End   :       1       4       1\n"
            " Cell      :   6.000   7.500   9.000\n"
            "              90.000  90.000  90.000\n"
            "Voxel Size :     1.500\n"
            "Map Min Max:    -7.000    22.750\n"
            "Map Avg Std:     1.250     2.500\n");
}

// 'Q' matches no known format, so the label prints with an empty name.
TEST(MapInput, UnknownFormatLeavesNameEmpty) {
  map_settings ms = fresh_settings();
  ms.header.fmt = 'Q';
  testing::internal::CaptureStdout();
  print_map_params(ms);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "    Format :     \n");
}

TEST(MapInput, LongTitleIsTerminated) {
  SmallMap m;
  std::string text = vt::read_file(m.path);
  // A 100-character title replaces the 10-character one; the checks require a terminator inside
  // title and no run of 81 Ts in the echoed output.
  const std::string title(100, 'T');
  text.replace(text.find("A test map"), 10, title);
  vt::write_file(m.path, text);
  map_settings ms = fresh_settings();
  // Verbosity 3 makes the header reader echo what it read, so the echo is checked too.
  VerboseGuard v(3);
  testing::internal::CaptureStdout();
  ASSERT_EQ(read_map_header(&m.path[0], &ms), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_LT(strnlen(ms.header.title, sizeof ms.header.title),
            sizeof ms.header.title);
  EXPECT_EQ(out.find(std::string(81, 'T')), std::string::npos);
}

// Maps that cannot be projected are refused at the header step (by the map
// library or by the header reader, whichever sees the fault first), with
// the record's radial defaults left alone.
TEST(MapInput, RefusedHeaders) {
  struct Case {
    const char* what;
    int amin[3], amax[3];
    const char* cell_field;
    const char* message;  // when the header reader itself refuses
  } cases[] = {
      {"one plane", {0, 0, 0}, {0, 4, 5}, nullptr,
       "Map has dimension of zero or one!!!\n"},
      {"one row", {0, 0, 0}, {4, 0, 5}, nullptr,
       "Map has dimension of zero or one!!!\n"},
      {"negative size", {0, 0, 0}, {-3, 4, 5}, nullptr, nullptr},
      {"too many samples", {0, 0, 0}, {1999, 1999, 1999}, nullptr, nullptr},
      {"voxel not a number", {0, 0, 0}, {3, 3, 3}, "         nan", nullptr},
      {"voxel infinite", {0, 0, 0}, {3, 3, 3}, "         inf", nullptr},
  };
  for (const Case& c : cases) {
    const std::string dir = vt::scratch_dir("maprefuse");
    const std::string path = dir + "/bad.xplor";
    int na[3];
    double cell[3];
    for (int a = 0; a < 3; ++a) {
      // na follows the ranges: the "negative size" case gets na[0] = -3 and "too many samples"
      // gets 2000 per axis.
      na[a] = c.amax[a] - c.amin[a] + 1;
      cell[a] = 2.5 * na[a];
    }
    // Samples for the maps whose sizes can be stored.
    std::vector<double> samples;
    // Computed in 64 bits because 2000^3 = 8e9 overflows int.
    const long long count = 1LL * na[0] * na[1] * na[2];
    // Samples are written only for positive counts below 1000; the other maps are header only, so
    // their refusal has to come from the header step.
    if (na[0] > 0 && na[1] > 0 && na[2] > 0 && count < 1000)
      samples.assign(static_cast<size_t>(count), 1.0);
    vt::write_file(path,
                   xplor_text(na, c.amin, c.amax, cell, samples, c.cell_field));
    map_settings ms = fresh_settings();
    VerboseGuard v(0);
    testing::internal::CaptureStdout();
    // The temporary copy gives the reader a writable buffer, as path itself is const.
    EXPECT_EQ(read_map_header(&std::string(path)[0], &ms), 1) << c.what;
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.message) {
      EXPECT_EQ(out, c.message) << c.what;
    }
    // After a refusal the radial range keeps its unset sentinels.
    EXPECT_EQ(ms.endR, UNSET_MAX) << c.what;
    EXPECT_EQ(ms.delta_R, UNSET_MIN) << c.what;
  }
}

TEST(MapInput, NameWithBlankIsRefused) {
  SmallMap m;
  // A file with a blank in its name really exists, and a trailing blank is tried too; both names
  // must still be refused.
  const std::string spaced = m.dir + "/small.xplor extra";
  vt::write_file(spaced, vt::read_file(m.path));
  map_settings ms = fresh_settings();
  VerboseGuard v(0);
  for (std::string name : {spaced, m.path + " "}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_map_header(&name[0], &ms), 1) << name;
    // The captured output is only discarded here.
    testing::internal::GetCapturedStdout();
  }
}

TEST(MapInput, UnreadableHeaderChangesNothing) {
  const std::string dir = vt::scratch_dir("mapnone");
  std::string path = dir + "/missing.xplor";
  map_settings ms = fresh_settings();
  // The marker 77 shows that a failed open writes nothing into the header.
  ms.header.whole[0] = 77;
  VerboseGuard v(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_map_header(&path[0], &ms), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ms.header.whole[0], 77);
}

TEST(MapInput, ShortDataIsAReadError) {
  SmallMap m;
  std::string text = vt::read_file(m.path);
  // Dropping the last 40 characters removes samples while leaving the header whole, so only the
  // data read fails, with 2.
  text.resize(text.size() - 40);
  vt::write_file(m.path, text);
  map_settings ms = fresh_settings();
  VerboseGuard v(0);
  ASSERT_EQ(read_map_header(&m.path[0], &ms), 0);
  std::vector<double> rho(m.values.size());
  testing::internal::CaptureStdout();
  EXPECT_EQ(read_map_data(&m.path[0], &ms, rho.data()), 2);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("reading error!!!"),
            std::string::npos);
}

// The run ends at the header step: 3 for the input map, 48 for an
// additional map.
TEST(MapInput, RunEndsOnRefusedHeader) {
  SmallMap m;
  // A map only one column wide, which the header step refuses like the "one plane" case.
  const int amin[3] = {0, 0, 0}, amax[3] = {0, 3, 3}, na[3] = {1, 4, 4};
  const double cell[3] = {2.5, 10.0, 10.0};
  vt::write_file(m.dir + "/flat.xplor",
                 xplor_text(na, amin, amax, cell, std::vector<double>(16, 1.0)));
  // A copy of the good map under a name holding a blank.
  vt::write_file(m.dir + "/two words.xplor", vt::read_file(m.path));
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"flat.xplor", "out.ps"}, 3},
      {{"two words.xplor", "out.ps"}, 3},
      {{"-E", "1", "-e0", "flat.xplor", "small.xplor", "out.ps"}, 48},
      {{"-E", "1", "-e0", "two words.xplor", "small.xplor", "out.ps"}, 48},
  };
  for (const Case& c : cases) {
    const vt::CommandResult r = vt::run_vorna(m.dir, c.args);
    // c.args[size - 2] is the map under test, the argument before the output name.
    EXPECT_EQ(r.status, c.status) << c.args[c.args.size() - 2] << "\n" << r.out;
    EXPECT_NE(r.out.find("cannot be recognize!\nAborting!!!\nerror code"),
              std::string::npos)
        << r.out;
  }
}

// Densities that are not finite, or so large that the statistics overflow,
// end the read instead of reaching the page.
TEST(MapInput, NonFiniteDensitiesAreAReadError) {
  // NaN, negative infinity, and 1e20, whose square (1e40) exceeds the single-precision range.
  for (const char* sample : {"         nan", "        -inf", " 1.00000E+20"}) {
    SmallMap m;
    std::string text = vt::read_file(m.path);
    // The first match is the second sample, 0.25 * 1 - 7; the replacement keeps the 12-character
    // width.
    text.replace(text.find("-6.75000E+00"), 12, sample);
    vt::write_file(m.path, text);
    map_settings ms = fresh_settings();
    VerboseGuard v(0);
    ASSERT_EQ(read_map_header(&m.path[0], &ms), 0) << sample;
    std::vector<double> rho(m.values.size());
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_map_data(&m.path[0], &ms, rho.data()), 2) << sample;
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "holds densities that are not finite numbers!!! Aborting!!!"),
              std::string::npos)
        << sample;
    const vt::CommandResult r =
        vt::run_vorna(m.dir, {"-C", "0", "1", "0.5", "3", "0", "small.xplor",
                              "out.ps"});
    // The same map in a full run must end the program with status 35.
    EXPECT_EQ(r.status, 35) << sample << "\n" << r.out;
  }
}

TEST(MapInput, DataLineFields) {
  // Twelve-character fields; an unreadable or missing field keeps its value.
  double out[4] = {-1.0, -1.0, -1.0, -1.0};
  // The fields are " 1.50000E+00", "-2.25000E-01", "        junk" and "           3"; the last
  // parses as 3.
  read_data_line(" 1.50000E+00-2.25000E-01        junk           3", out, 4);
  EXPECT_EQ(out[0], 1.5);
  EXPECT_EQ(out[1], -0.225);
  EXPECT_EQ(out[2], -1.0);
  EXPECT_EQ(out[3], 3.0);
  double tail[3] = {7.0, 7.0, 7.0};
  // Only one field is present, so the other two entries keep 7.
  read_data_line("         4.0", tail, 3);
  EXPECT_EQ(tail[0], 4.0);
  EXPECT_EQ(tail[1], 7.0);
  EXPECT_EQ(tail[2], 7.0);
}

// The samples are read into the upper half of the density array and widened
// there in place: every value and every statistic is the one a separate
// float buffer gives, bit for bit, across many blocks and a partial one.
TEST(MapInput, InPlaceWideningKeepsValuesAndStatistics) {
  const std::string dir = vt::scratch_dir("map_inplace");
  std::string path = dir + "/odd.mrc";
  // 37^3 = 50653 samples, an odd count.
  int nx = 37, ny = 37, nz = 37;  // the format holds maps as cubes
  std::vector<float> floats(static_cast<size_t>(nx) * ny * nz);
  uint32_t state = 12345;
  for (float& f : floats) {
    // A fixed linear congruential sequence, so the samples are the same on every run.
    state = state * 1664525u + 1013904223u;
    // Reading the state as signed and scaling by 1.7e-7 spreads samples over about -365 .. 365.
    f = static_cast<float>(static_cast<int32_t>(state)) * 1.7e-7f;
  }
  // Planted extremes make the expected maximum and minimum known.
  floats[5] = 3.0e7f;
  floats[floats.size() - 1] = -2.5e7f;
  char mrc = 'M';
  int quiet = 0;
  float pixel = 1.25f;
  // The writer gets its own copy, so floats remains the reference whatever the writer does with
  // its buffer.
  std::vector<float> written = floats;
  ASSERT_EQ(write_map_(&path[0], &mrc, &ny, &nx, &nz, written.data(), &quiet,
                       &pixel),
            0);

  map_settings ms = default_params().map;
  ms.header.fmt = 'M';
  VerboseGuard v(0);
  ASSERT_EQ(read_map_header(&path[0], &ms), 0);
  std::vector<double> rho(floats.size(), -1.0);
  ASSERT_EQ(read_map_data(&path[0], &ms, rho.data()), 0);
  // Exact equality: widening a float to double loses nothing.
  for (size_t n = 0; n < rho.size(); ++n)
    ASSERT_EQ(rho[n], static_cast<double>(floats[n])) << n;

  float mean, sd, max, min;
  // The library statistics on the reference floats are the expected figures.
  img_statistics_(floats.data(), nx, ny, nz, &mean, &sd, &max, &min);
  EXPECT_EQ(ms.header.map_avg, static_cast<double>(mean));
  EXPECT_EQ(ms.header.map_std, static_cast<double>(sd));
  // 30000000 is even and below 2^25, so it is exact as a float.
  EXPECT_EQ(ms.header.map_max, 3.0e7);
  EXPECT_EQ(ms.header.map_min, static_cast<double>(-2.5e7f));
  EXPECT_EQ(ms.header.map_min, static_cast<double>(min));
}

// Mean and deviation of the read-and-widen path and of img_statistics_,
// against values worked out by hand: population deviation, sums in double,
// each square in single precision. Every value below is exact in a float.
TEST(MapInput, StatisticsMatchHandWorkedValues) {
  const struct Case {
    const char* what;
    std::vector<float> v;  // a 2 x 2 x 2 map
    double mean, sd, min, max;
  } cases[] = {
      // Squared deviations 9+1+1+1+0+0+4+16 = 32: 32/8 = 4. A sample
      // deviation (32/7) would not be 2.
      {"population deviation", {2, 4, 4, 4, 5, 5, 7, 9}, 5, 2, 2, 9},
      {"negative samples", {-3, -1, -3, -1, -3, -1, -3, -1}, -2, 1, -3, -1},
      {"fractions", {0.5f, 1, 1, 1, 1.25f, 1.25f, 1.75f, 2.25f}, 1.25, 0.5,
       0.5, 2.25},
      // Deviations -2 -2 0 0 1 1 1 1 give 12/8 = 1.5 with exact squares, but
      // 4097^2 = 16785409 needs 25 bits and is summed as 16785408: the sum
      // of squares loses 4, and (12 - 4) / 8 = 1.
      {"squares in single precision",
       {4094, 4094, 4096, 4096, 4097, 4097, 4097, 4097}, 4096, 1, 4094, 4097},
  };
  const std::string dir = vt::scratch_dir("map_hand_stats");
  // The test maps are written by numpy and mrcfile, independently of the program's own writer.
  std::string script = "import numpy as np, mrcfile\n";
  for (size_t k = 0; k < std::size(cases); ++k) {
    std::string list;
    // %.9g prints enough digits for every float to read back as the same value.
    for (float f : cases[k].v) list += fmt("%.9g,", static_cast<double>(f));
    script += fmt("with mrcfile.new('%zu.mrc', overwrite=True) as m:\n"
                  "    m.set_data(np.array([%s], dtype=np.float32)"
                  ".reshape(2, 2, 2))\n"
                  "    m.voxel_size = 1.5\n",
                  k, list.c_str());
  }
  const vt::CommandResult py = vt::run_python(dir, script);
  // The test needs a Python with numpy and mrcfile.
  ASSERT_EQ(py.status, 0) << py.out;

  VerboseGuard quiet(0);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    std::vector<float> floats = c.v;
    float mean = 0, sd = 0, max = 0, min = 0;
    // The library routine is checked against the hand-worked figures first.
    img_statistics_(floats.data(), 2, 2, 2, &mean, &sd, &max, &min);
    EXPECT_EQ(mean, c.mean);
    EXPECT_EQ(sd, c.sd);
    EXPECT_EQ(min, c.min);
    EXPECT_EQ(max, c.max);

    std::string path = dir + "/" + std::to_string(k) + ".mrc";
    map_settings ms = default_params().map;
    ms.header.fmt = 'M';
    ASSERT_EQ(read_map_header(&path[0], &ms), 0);
    std::vector<double> rho(8, -1.0);
    // Then the read-and-widen path over the same eight values must give identical samples and
    // statistics.
    ASSERT_EQ(read_map_data(&path[0], &ms, rho.data()), 0);
    for (size_t n = 0; n < rho.size(); ++n) EXPECT_EQ(rho[n], c.v[n]) << n;
    EXPECT_EQ(ms.header.map_avg, c.mean);
    EXPECT_EQ(ms.header.map_std, c.sd);
    EXPECT_EQ(ms.header.map_min, c.min);
    EXPECT_EQ(ms.header.map_max, c.max);
  }
}
