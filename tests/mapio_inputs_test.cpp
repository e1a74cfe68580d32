// Map readers name what stands at a map's name when it is no map they can
// read: a missing file, a directory, a FIFO or a device, a file too short
// for its header, an MRC/CCP4 map given to the X-PLOR reader, a PIF file
// stored binned; and the program ends with its own error code for each.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ferupIO.h"
#include "pif_fixture.h"
#include "testsupport.h"

namespace {

struct Out {
  int rc;
  std::string text;
};

Out header(const std::string& path, char fmt, ImgHead* h) {
  std::string name = path;
  testing::internal::CaptureStdout();
  const int rc = read_img_header(name.data(), &fmt, 1, h);
  return {rc, testing::internal::GetCapturedStdout()};
}

Out read_map(const std::string& path, char fmt, int n, std::vector<float>* data) {
  std::string name = path;
  int nx = n, ny = n, nz = n, verbose = 0;
  data->assign(static_cast<size_t>(n) * n * n, 0.0f);
  testing::internal::CaptureStdout();
  const int rc = read_map_(name.data(), &fmt, &ny, &nx, &nz, data->data(), &verbose);
  return {rc, testing::internal::GetCapturedStdout()};
}

Out read_ccd(const std::string& path, int n) {
  std::string name = path;
  char fmt = 'D';
  int kind = 1, nx = n, ny = n, image = 1;
  std::vector<float> data(static_cast<size_t>(n) * n);
  float extra[2] = {0.0f, 0.0f};
  testing::internal::CaptureStdout();
  const int rc =
      read_img_(&kind, name.data(), &fmt, &ny, &nx, &image, data.data(), extra);
  return {rc, testing::internal::GetCapturedStdout()};
}

// A map of n^3 samples, the distance from its centre, written by the library.
void write_map(const std::string& path, char fmt, int n) {
  std::vector<float> v(static_cast<size_t>(n) * n * n);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const float dx = x - n / 2.0f, dy = y - n / 2.0f, dz = z - n / 2.0f;
        v[static_cast<size_t>((z * n + y) * n + x)] = std::sqrt(dx * dx + dy * dy + dz * dz);
      }
  std::string name = path;
  int nx = n, ny = n, nz = n, verbose = 0;
  float pixel = 1.0f;
  testing::internal::CaptureStdout();
  const int rc = write_map_(name.data(), &fmt, &ny, &nx, &nz, v.data(), &verbose, &pixel);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << out;
}

void cut(const std::string& path, size_t bytes) {
  const std::string s = vt::read_file(path);
  ASSERT_GT(s.size(), bytes);
  vt::write_file(path, s.substr(0, s.size() - bytes));
}

// A PIF map of mode 20 whose headers say 9 x 9 x 9 and whose data header
// says the file holds it binned once: 5 x 5 x 5 int16 samples.
void write_binned_pif(const std::string& path, int bin_stored) {
  pt::Bytes f;
  pt::global_header(&f, 1, 9, 9, 9, 20);
  pt::data_header(&f, 512, 9, 9, 9, 20);
  f.i32(512 + 308, bin_stored);
  for (int i = 0; i < 125; ++i) f.i16(1024 + 2 * static_cast<size_t>(i), static_cast<int16_t>(i));
  f.save(path);
}

const std::vector<std::string> kMapArgs = {"-C", "0.5", "1.5", "0.5", "1", "16",
                                           "-Rbeg", "5", "-Rend", "10"};

vt::CommandResult run_map(const std::string& dir, const std::string& map) {
  std::vector<std::string> args = kMapArgs;
  args.push_back(map);
  args.push_back("out.ps");
  return vt::run_vorna(dir, args);
}

}  // namespace

// Every format letter, for every kind of name that holds no map: a nonzero
// code, and a first line that names the file and says what is wrong.
TEST(MapInputs, EveryReaderNamesWhatIsThere) {
  const std::string dir = vt::scratch_dir("inputs");
  ASSERT_EQ(mkdir((dir + "/d").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir + "/p").c_str(), 0600), 0);
  for (char fmt : {'X', 'M', 'R', 'T', 'P'}) write_map(dir + "/ok." + fmt, fmt, 4);
  // Headers whose data is not all there.
  // Text fields may be narrower than written: half the samples go.
  const std::string xplor = vt::read_file(dir + "/ok.X");
  vt::write_file(dir + "/short.X", xplor.substr(0, xplor.size() / 2));
  vt::write_file(dir + "/short.M", vt::read_file(dir + "/ok.M"));
  cut(dir + "/short.M", 4);
  vt::write_file(dir + "/short.R", vt::read_file(dir + "/ok.R"));
  cut(dir + "/short.R", 4);
  vt::write_file(dir + "/short.T", std::string("II*\0\x08", 5));
  vt::write_file(dir + "/short.P", "xx");
  vt::write_file(dir + "/short.D", "xx");

  struct Format {
    char fmt;
    const char* what;  // how the cause line names the file
    int open_code;     // missing file
    int special_code;  // directory, FIFO or device
    int short_code;
  } formats[] = {
      {'X', "XPLOR map", 60, 61, 61},      {'M', "MRC file", 50, 51, 51},
      {'R', "RAW file", 10, 11, 11},       {'C', "Compressed RAW file", 20, 20, 21},
      {'T', "TIFF file", 30, 30, 30},      {'P', "PIF file", 40, 40, 41},
      {'D', "CCD file", 70, 70, 73},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.fmt);
    // The X-PLOR reader streams a FIFO: a device stands for what it refuses.
    const std::string special = f.fmt == 'X' ? "/dev/null" : dir + "/p";
    // The compressed reader takes the raw bytes as they are.
    const std::string short_file = dir + "/short." + (f.fmt == 'C' ? 'R' : f.fmt);
    const struct {
      std::string path;
      int code;
      std::string cause;
    } cases[] = {
        {dir + "/none", f.open_code, " does not exist"},
        {dir + "/d", f.special_code, " is a directory, not a file"},
        {special, f.special_code, " is not a regular file"},
        {short_file, f.short_code, " is too short"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      ImgHead h;
      Out o = f.fmt == 'D' && c.code == 73 ? read_ccd(c.path, 4) : header(c.path, f.fmt, &h);
      EXPECT_EQ(o.rc, c.code) << o.text;
      if (f.fmt == 'D' && c.code == 73) {
        // A CCD file has no header: only the samples show it short.
        EXPECT_EQ(o.text, "Unable to read data from RAW file " + c.path +
                              "!!!\nAborting!!!\n");
        continue;
      }
      const std::string first = o.text.substr(0, o.text.find('\n'));
      EXPECT_EQ(first.rfind(std::string(f.what) + " " + c.path + c.cause, 0), 0u)
          << o.text;
      if (f.fmt == 'D') continue;
      std::vector<float> data;
      Out m = read_map(c.path, f.fmt, 4, &data);
      EXPECT_NE(m.rc, 0);
      EXPECT_NE(m.text.find(c.path), std::string::npos) << m.text;
    }
  }
  // Missing files keep their open message after the cause; what was never
  // opened is not called a "compressed TIF".
  ImgHead h;
  Out o = header(dir + "/none", 'T', &h);
  EXPECT_EQ(o.text, "TIFF file " + dir + "/none does not exist\n"
                    "Unable to open compressed TIF file " + dir +
                        "/none for reading!!!Aborting!!!\n");
  o = header(dir + "/d", 'T', &h);
  EXPECT_EQ(o.text, "TIFF file " + dir + "/d is a directory, not a file\n");
}

TEST(MapInputs, XplorStillStreamsAFifo) {
  const std::string dir = vt::scratch_dir("inputs_fifo");
  write_map(dir + "/m.xplor", 'X', 4);
  const std::string text = vt::read_file(dir + "/m.xplor");
  const std::string fifo = dir + "/m.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader stops after the header; the rest must not kill the writer.
  signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] { vt::write_file(fifo, text); });
  ImgHead h;
  Out o = header(fifo, 'X', &h);
  writer.join();
  EXPECT_EQ(o.rc, 0) << o.text;
  EXPECT_EQ(h.nx, 4);
  EXPECT_EQ(h.nz, 4);
}

TEST(MapInputs, XplorByteOrderMarkIsSkipped) {
  const std::string plain = vt::scratch_dir("inputs_plain");
  const std::string bom = vt::scratch_dir("inputs_bom");
  write_map(plain + "/m.xplor", 'X', 24);
  vt::write_file(bom + "/m.xplor", "\xEF\xBB\xBF" + vt::read_file(plain + "/m.xplor"));
  ImgHead a, b;
  ASSERT_EQ(header(plain + "/m.xplor", 'X', &a).rc, 0);
  Out o = header(bom + "/m.xplor", 'X', &b);
  ASSERT_EQ(o.rc, 0) << o.text;
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  std::vector<float> da, db;
  ASSERT_EQ(read_map(plain + "/m.xplor", 'X', 24, &da).rc, 0);
  ASSERT_EQ(read_map(bom + "/m.xplor", 'X', 24, &db).rc, 0);
  EXPECT_EQ(da, db);

  const vt::CommandResult ra = run_map(plain, "m.xplor");
  const vt::CommandResult rb = run_map(bom, "m.xplor");
  EXPECT_EQ(ra.status, 1) << ra.out;
  EXPECT_EQ(rb.status, 1) << rb.out;
  // The pages differ only in their creation date.
  const auto page = [](const std::string& path) {
    std::string s = vt::read_file(path);
    const size_t at = s.find("%%CreationDate:");
    if (at != std::string::npos) s.erase(at, s.find('\n', at) - at);
    return s;
  };
  EXPECT_EQ(page(plain + "/out.ps"), page(bom + "/out.ps"));
  EXPECT_TRUE(vt::ps_renders(bom + "/out.ps"));
}

// The PIF library ends the process on a file it cannot open or read; the
// program ends with its own code and a line that names the file instead.
TEST(MapInputs, PifThatCannotBeReadEndsWithTheHeaderCode) {
  const std::string dir = vt::scratch_dir("inputs_pif");
  vt::write_file(dir + "/short.pif", "xx");
  ASSERT_EQ(mkdir((dir + "/d.pif").c_str(), 0755), 0);
  const struct {
    const char* name;
    const char* cause;
  } cases[] = {
      {"none.pif", "PIF file none.pif does not exist\n"},
      {"short.pif", "PIF file short.pif is too short for a PIF global header: 2 bytes\n"},
      {"d.pif", "PIF file d.pif is a directory, not a file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const vt::CommandResult r = run_map(dir, c.name);
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find(c.cause), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("The header of map ") + c.name +
                         " cannot be recognize!\nAborting!!!\nerror code 3\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("[PIF"), std::string::npos) << r.out;
  }
}

TEST(MapInputs, DirectoryNamedAsTiffIsNotCalledCompressed) {
  const std::string dir = vt::scratch_dir("inputs_tif");
  ASSERT_EQ(mkdir((dir + "/d.tif").c_str(), 0755), 0);
  const vt::CommandResult r = run_map(dir, "d.tif");
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("TIFF file d.tif is a directory, not a file\n"
                       "The header of map d.tif cannot be recognize!\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("compressed"), std::string::npos) << r.out;
}

TEST(MapInputs, MrcMapNamedDotMapIsNamedAsMrc) {
  const std::string dir = vt::scratch_dir("inputs_emd");
  const vt::CommandResult py = vt::run_python(dir,
      "import numpy as np, mrcfile\n"
      "z, y, x = np.mgrid[0:16, 0:16, 0:16].astype(np.float32) - 8\n"
      "with mrcfile.new('emd_9999.map') as m:\n"
      "    m.set_data(np.sqrt(x * x + y * y + z * z))\n"
      "    m.voxel_size = 1.0\n");
  ASSERT_EQ(py.status, 0) << py.out;
  const vt::CommandResult r = run_map(dir, "emd_9999.map");
  EXPECT_EQ(r.status, 3) << r.out;
  const size_t cause = r.out.find(
      "File emd_9999.map looks like an MRC/CCP4 map; give it the .mrc or "
      ".ccp4 extension\n");
  const size_t refusal = r.out.find("The header of map emd_9999.map cannot be recognize!");
  ASSERT_NE(cause, std::string::npos) << r.out;
  ASSERT_NE(refusal, std::string::npos) << r.out;
  EXPECT_LT(cause, refusal);

  // An X-PLOR map whose text holds the word at those bytes reads as ever.
  write_map(dir + "/m.xplor", 'X', 4);
  std::string text = vt::read_file(dir + "/m.xplor");
  ASSERT_GT(text.size(), 212u);
  // Bytes 208 to 211 lie in the first section's samples: a value's text.
  text.replace(208, 4, "MAP ");
  vt::write_file(dir + "/word.xplor", text);
  ImgHead h;
  Out o = header(dir + "/word.xplor", 'X', &h);
  EXPECT_EQ(o.rc, 0) << o.text;
  EXPECT_EQ(o.text, "");
}

// A PIF file holding its samples binned is named as binned; it holds them
// at the stored size, so it is not too short.
TEST(MapInputs, BinnedPifIsNamedAsBinned) {
  const std::string dir = vt::scratch_dir("inputs_b2");
  write_binned_pif(dir + "/b.pif", 2);
  ImgHead h;
  Out o = header(dir + "/b.pif", 'P', &h);
  EXPECT_EQ(o.rc, 41);
  EXPECT_EQ(o.text, "PIF file " + dir + "/b.pif holds its samples binned by 2 "
                    "(BIN_STORED 2); binned files are not read\n"
                    "Unable to read the head of " + dir + "/b.pif !!!Aborting!!!\n");
  std::vector<float> data;
  o = read_map(dir + "/b.pif", 'P', 9, &data);
  EXPECT_EQ(o.rc, 44);
  EXPECT_EQ(o.text, "PIF file " + dir + "/b.pif holds its samples binned by 2 "
                    "(BIN_STORED 2); binned files are not read\n"
                    "Unable to read PIF data head of " + dir + "/b.pif !!!Aborting!!!\n");
  // The same samples unbinned are too few for 9 x 9 x 9.
  write_binned_pif(dir + "/u.pif", 1);
  o = header(dir + "/u.pif", 'P', &h);
  EXPECT_EQ(o.rc, 41);
  EXPECT_EQ(o.text.find("samples binned"), std::string::npos) << o.text;

  const vt::CommandResult r = run_map(dir, "b.pif");
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("PIF file b.pif holds its samples binned by 2"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("error code 3\n"), std::string::npos) << r.out;
}
