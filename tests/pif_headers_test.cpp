// The record's defaults, the global header and the data headers, in both
// byte orders.
#include <cmath>
#include <string>

#include "pif_fixture.h"

namespace {

using pt::be32;
using pt::Bytes;
using pt::le32;
using pt::open_unit;

// Runs pif_read_gh with standard output captured, so a test can compare the library's printed
// messages; the function's own result comes back through the pointer because the return value is
// the captured text.
std::string capture_read_gh(pif_head* h, int* result) {
  testing::internal::CaptureStdout();
  *result = pif_read_gh(h);
  return testing::internal::GetCapturedStdout();
}

TEST(PifHeaders, DefaultsWriteAValidGlobalHeader) {
  const std::string path = vt::scratch_dir("pif_hdr_defaults") + "/d.pif";
  // The unit is opened for writing first; the record is then reset with pif_init_head to check
  // which fields the reset touches and which it keeps.
  pif_head h = open_unit(path, 1, "w");
  h.version = 7.5f;
  pif_init_head(&h);
  // The unit is set again after the reset so that the write below goes to the file opened above.
  h.unit = 1;
  EXPECT_EQ(h.version, 7.5f);  // kept
  EXPECT_EQ(std::string(h.title), "Undefined" + std::string(68, ' '));
  EXPECT_EQ(h.BIN_STORED, 1);
  EXPECT_EQ(h.dh_float_256, 90.0f);
  EXPECT_EQ(h.cell_angles[2], 90.0f);
  EXPECT_EQ(h.dh_floats_260[1], 1.0f);
  pif_write_gh(&h);
  pif_close(&h);

  const std::string f = vt::read_file(path);
  // With default sizes the file is one 512-byte global header and no data header.
  ASSERT_EQ(f.size(), 512u);
  // The first two words are both 8, stored little-endian because the default byte order is 0.
  EXPECT_EQ(f.substr(0, 8), std::string("\x08\0\0\0\x08\0\0\0", 8));
  EXPECT_EQ(f.substr(8, 16), " 1.000000000E+00");
  EXPECT_EQ(le32(f, 24), 1);
  // The version text is compared with its terminating NUL, 21 bytes in all.
  EXPECT_EQ(f.substr(32, 21), std::string("2.10_20030619 libPIF\0", 21));
  EXPECT_EQ(le32(f, 64), 1);
  // Default sizes are nx 0, ny 0 and nz 1, and the default mode is -99.
  EXPECT_EQ(le32(f, 68), 0);
  EXPECT_EQ(le32(f, 72), 0);
  EXPECT_EQ(le32(f, 76), 1);
  EXPECT_EQ(le32(f, 80), -99);
  // Everything from offset 116 to the end of the block is zero.
  EXPECT_EQ(f.substr(116), std::string(396, '\0'));
}

TEST(PifHeaders, GlobalHeaderInEitherByteOrder) {
  const std::string dir = vt::scratch_dir("pif_hdr_order");
  // Order 1 writes big-endian words and order 0 little-endian; the same checks run on both files.
  for (int order : {1, 0}) {
    const std::string path = dir + "/g" + std::to_string(order) + ".pif";
    pif_head h = open_unit(path, 1, "w");
    h.byte_order = order;
    h.image_count = 3;
    h.nx = 65;
    h.ny = 67;
    h.nz = 69;
    h.mode = 20;
    h.inv_scale = 4.0f;
    h.gh_ints_84[2] = -7;
    pif_write_gh(&h);
    // The writer derives scale from inv_scale, here 1 / 4.0 = 0.25, and writes it as text at
    // offset 8.
    EXPECT_EQ(h.scale, 0.25f);
    pif_close(&h);

    const std::string f = vt::read_file(path);
    // Chooses the decoder that matches the order the file was written in.
    auto word = order ? be32 : le32;
    EXPECT_EQ(f.substr(0, 8), std::string("\x08\0\0\0\x08\0\0\0", 8));
    // The order flag at offset 28 is itself written in the chosen order, so a 1 shows as 0,0,0,1
    // in a big-endian file.
    EXPECT_EQ(f.substr(28, 4), order ? std::string("\0\0\0\x01", 4)
                                     : std::string(4, '\0'));
    EXPECT_EQ(f.substr(8, 16), " 2.500000000E-01");
    EXPECT_EQ(word(f, 24), 3);
    EXPECT_EQ(word(f, 68), 65);
    EXPECT_EQ(word(f, 76), 69);
    EXPECT_EQ(word(f, 80), 20);
    // gh_ints_84[2] lands at offset 84 + 2 * 4 = 92.
    EXPECT_EQ(word(f, 92), -7);

    pif_head r = open_unit(path, 7, "r");
    int result = 0;
    capture_read_gh(&r, &result);
    EXPECT_EQ(result, 1);
    // Only whether the word is zero is compared, since the reader keeps the word as stored rather
    // than a normalised 0 or 1.
    EXPECT_EQ(r.byte_order != 0, order != 0);  // the word as stored
    EXPECT_EQ(r.image_count, 3);
    EXPECT_EQ(r.nx, 65);
    EXPECT_EQ(r.ny, 67);
    EXPECT_EQ(r.nz, 69);
    EXPECT_EQ(r.mode, 20);
    EXPECT_EQ(r.gh_ints_84[2], -7);
    EXPECT_EQ(r.scale, 0.25f);
    EXPECT_EQ(r.inv_scale, 4.0f);
    // The version is parsed from the leading text of the version string, so it is compared with
    // float tolerance.
    EXPECT_FLOAT_EQ(r.version, 2.1f);
    pif_close(&r);
  }
}

TEST(PifHeaders, WriterKeepsTheScaleWhenInvScaleIsZero) {
  const std::string path = vt::scratch_dir("pif_hdr_scale0") + "/s.pif";
  pif_head h = open_unit(path, 1, "w");
  // With inv_scale 0 the writer does not divide and keeps scale as set, so 3.0 appears in the
  // text.
  h.inv_scale = 0.0f;
  h.scale = 3.0f;
  pif_write_gh(&h);
  pif_close(&h);
  EXPECT_EQ(vt::read_file(path).substr(8, 16), " 3.000000000E+00");
}

TEST(PifHeaders, MagicWordAndTypeRefusals) {
  const std::string dir = vt::scratch_dir("pif_hdr_magic");
  struct Case {
    std::string word;
    int result;
    std::string message;
  } cases[] = {
      {"EFGH", 0, "[PIF_READ_HEADER] Don't understand file type [69,70,71,72]\n"},
      {std::string("\0\0\0\x08", 4), 1, ""},  // 8 stored big-endian
      {std::string("AB\0D", 4), 1, ""},       // a zero among bytes 1 to 3
  };
  for (const Case& c : cases) {
    Bytes f;
    pt::global_header(&f, 1, 3, 3, 1, 20);
    pt::data_header(&f, 512, 3, 3, 1, 20);
    // Grows the image past its data header by 18 bytes, two per sample for a 3 x 3 x 1 mode-20
    // image.
    f.grow(1024 + 18);
    // Replaces the second word of the file (bytes 4 to 7) with the case's magic word; the refusal
    // message lists those four bytes as decimal values.
    f.text(4, c.word);
    f.save(dir + "/m.pif");
    pif_head h = open_unit(dir + "/m.pif", 7, "r");
    int result = -1;
    EXPECT_EQ(capture_read_gh(&h, &result), c.message);
    EXPECT_EQ(result, c.result);
    pif_close(&h);
  }

  Bytes f;
  pt::global_header(&f, 4, 5, 6, 7, 20);
  // An htype of 2 at offset 64 is refused.
  f.i32(64, 2);
  // The file stops at 80, before the mode, yet the refusal is still only the type message.
  f.b.resize(80);  // refused on its type, before the rest of the block
  f.save(dir + "/t.pif");
  pif_head h = open_unit(dir + "/t.pif", 7, "r");
  h.scale = 0.5f;
  int result = -1;
  EXPECT_EQ(capture_read_gh(&h, &result),
            "[PIF_READ_HEADER] Don't understand this type [2]\n");
  EXPECT_EQ(result, 0);
  // Fields read before the refusal stay filled in: the count and nz come from the file.
  EXPECT_EQ(h.image_count, 4);
  EXPECT_EQ(h.nz, 7);
  // The preset scale of 0.5 is replaced by the scale text read, 1.0, and inv_scale follows it.
  EXPECT_EQ(h.inv_scale, 1.0f);  // 1 / the scale read
  pif_close(&h);

  // However short the file is past the type field: the type's refusal, with
  // the sizes the file holds and the others left as they were.
  for (size_t size : {68u, 71u, 72u, 79u}) {
    Bytes t;
    pt::global_header(&t, 4, 5, 6, 7, 20);
    t.i32(64, 2);
    t.b.resize(size);
    t.save(dir + "/short.pif");
    pif_head s = open_unit(dir + "/short.pif", 7, "r");
    // Sizes are preset to -1 so that any field the short file cannot supply is seen to stay
    // untouched.
    s.nx = s.ny = s.nz = -1;
    result = -1;
    EXPECT_EQ(capture_read_gh(&s, &result),
              "[PIF_READ_HEADER] Don't understand this type [2]\n")
        << size;
    EXPECT_EQ(result, 0) << size;
    // nx occupies offsets 68 to 71, so it is read only when at least 72 bytes exist; ny likewise
    // needs 76.
    EXPECT_EQ(s.nx, size >= 72 ? 5 : -1) << size;
    EXPECT_EQ(s.ny, size >= 76 ? 6 : -1) << size;
    pif_close(&s);
  }
}

TEST(PifHeaders, ScaleTextModeSixAndSizes) {
  const std::string dir = vt::scratch_dir("pif_hdr_scale");
  const struct Case {
    const char* scale;
    int mode;
    int nx;
    int count;
    int result;
    float want_scale;
    int want_nz;
    const char* message;
  } cases[] = {
      {" 2.500000000E-01", 6, 5, 2, 1, 0.25f, 1, ""},
      {"  not a number  ", 20, 5, 2, 1, 1.0f, 9, "Invalid scaling factor[0.000000]\n"},
      {"             nan", 20, 5, 2, 1, 1.0f, 9, "Invalid scaling factor[0.000000]\n"},
      {"    -0.00000E+00", 20, 5, 2, 1, 1.0f, 9, "Invalid scaling factor[0.000000]\n"},
      {" 1.000000000E+00", 20, 0, 2, 0, 1.0f, 9,
       "[PIF_READ_HEADER] Invalid image size [0,4,9] or count [2]\n"},
      {" 1.000000000E+00", 20, 5, 0, 0, 1.0f, 9,
       "[PIF_READ_HEADER] Invalid image size [5,4,9] or count [0]\n"},
  };
  for (const Case& c : cases) {
    // Every file in this test is big-endian.
    Bytes f(true);
    pt::global_header(&f, c.count, c.nx, 4, 9, c.mode, c.scale);
    f.save(dir + "/s.pif");
    pif_head h = open_unit(dir + "/s.pif", 7, "r");
    int result = -1;
    EXPECT_EQ(capture_read_gh(&h, &result), c.message) << c.scale;
    EXPECT_EQ(result, c.result);
    // An unreadable, nan or negative-zero scale text prints a message with 0.000000, falls back to
    // scale 1 and still returns 1; only zero sizes or a zero count make the result 0.
    EXPECT_EQ(h.scale, c.want_scale);
    EXPECT_EQ(h.inv_scale, 1.0f / c.want_scale);
    // For the mode-6 case nz is read back as 1 although the header holds 9.
    EXPECT_EQ(h.nz, c.want_nz);
    pif_close(&h);
  }
}

TEST(PifHeaders, ShortGlobalHeaderIsFatal) {
  const std::string dir = vt::scratch_dir("pif_hdr_short");
  vt::write_file(dir + "/four.pif", std::string("\x08\0\0\0", 4));
  Bytes f;
  pt::global_header(&f, 1, 3, 3, 1, 20);
  f.b.resize(60);
  f.save(dir + "/sixty.pif");
  // A 4-byte file and a 60-byte file fail at different points and print different fatal messages;
  // the macro sends standard output to standard error so the death test can match it.
  EXPECT_PIF_FATAL(
      {
        pif_head h = open_unit(dir + "/four.pif", 7, "r");
        pif_read_gh(&h);
      },
      "\\[PIF_READ_HEADER\\] Error reading file.");
  EXPECT_PIF_FATAL(
      {
        pif_head h = open_unit(dir + "/sixty.pif", 7, "r");
        pif_read_gh(&h);
      },
      "\\[PIF_READ_HEADER\\] \\[PIF\\] Error accessing file.");
}

// Writes a 3-image file of 3 x 3 x 1 samples in mode and byte order.
void write_stack(const std::string& path, int mode, int order) {
  pif_head h = open_unit(path, 8, "w");
  h.byte_order = order;
  h.image_count = 3;
  h.nx = 3;
  h.ny = 3;
  h.nz = 1;
  h.mode = mode;
  pif_write_gh(&h);
  // One data header per image, each with a different background (10, 20, 30) so the reader's
  // choice of image can be checked.
  for (int k = 1; k <= 3; ++k) {
    h.current_image = k;
    h.background = 10.0f * k;
    pif_write_dh(&h);
  }
  // Samples behind the last header (the reader wants the whole image).
  std::vector<float> zeros(9 * 4, 0.0f);
  int nine = 9;
  int one = 1;
  // The writer's data_position is the offset of the last data header written, so adding 512 gives
  // where image 3's samples begin.
  int pos = h.data_position + 512;
  float f = 1.0f;
  pif_write_map_fltint(&h.unit, zeros.data(), &pos, &nine, &one, &one, &f);
  pif_close(&h);
}

TEST(PifHeaders, DataHeaderPositions) {
  const std::string dir = vt::scratch_dir("pif_hdr_pos");
  // Mode 20: reader and writer agree on 1042; mode 30: writer 1033.
  const struct {
    int mode;
    int write_at;
  } cases[] = {{20, 1042}, {30, 1033}};
  for (const auto& c : cases) {
    pif_head h = open_unit(dir + "/p.pif", 8, "w");
    h.mode = c.mode;
    h.nx = h.ny = 3;
    h.image_count = 3;
    h.current_image = 2;
    // Writing image 2's header records its header offset: 1042 is 1024 + 18 for mode 20, and 1033
    // is 1024 + 9 for mode 30, one byte per sample.
    pif_write_dh(&h);
    EXPECT_EQ(h.data_position, c.write_at);
    pif_close(&h);
  }
  write_stack(dir + "/s.pif", 20, 0);
  pif_head r = pt::open_read(dir + "/s.pif", 2);
  // The reader reports the offset of image 2's samples, its header offset 1042 plus 512.
  EXPECT_EQ(r.data_position, 1042 + 512);
  EXPECT_EQ(r.background, 20.0f);
  pif_close(&r);

  // The reader places image 2 of a mode-30 file at 1060.
  Bytes f;
  pt::global_header(&f, 2, 3, 3, 1, 30);
  pt::data_header(&f, 512, 3, 3, 1, 30);
  // The reader expects image 2's header at 1060, which is 1024 + 36, four bytes per sample for
  // mode 30, unlike the writer's 1033.
  pt::data_header(&f, 1060, 3, 3, 1, 30);
  // Background is stored as an integer at header offset 16 and read back as 77.0 with scale 1.
  f.i32(1060 + 16, 77);
  // Adds image 2's 36 bytes of samples so the reader accepts the image.
  f.grow(1060 + 512 + 36);
  f.save(dir + "/r30.pif");
  pif_head g = pt::open_read(dir + "/r30.pif", 2);
  // 1572 is image 2's header offset 1060 plus 512.
  EXPECT_EQ(g.data_position, 1572);
  EXPECT_EQ(g.background, 77.0f);
  pif_close(&g);
}

TEST(PifHeaders, ScaledFieldsTruncateAndFollowModeTwenty) {
  const std::string path = vt::scratch_dir("pif_hdr_scaled") + "/s.pif";
  pif_head h = open_unit(path, 8, "w");
  h.nx = h.ny = 3;
  // In mode 2 the cell values are truncated toward zero: 2.7 is stored as 2 and -2.7 as -2, at
  // data header offset 48 and 52.
  h.mode = 2;
  h.cell[0] = 2.7f;
  h.cell[1] = -2.7f;
  pif_write_gh(&h);
  pif_write_dh(&h);
  std::string f;
  pif_close(&h);
  f = vt::read_file(path);
  EXPECT_EQ(le32(f, 512 + 48), 2);
  EXPECT_EQ(le32(f, 512 + 52), -2);

  h = open_unit(path, 8, "w");
  h.nx = h.ny = 3;
  h.mode = 20;
  // In mode 20, header floats are scaled by i2map_scale: 1.5 * 100 = 150, and 1.509 * 100 = 150.9,
  // truncated to 150.
  h.i2map_scale = 100.0f;
  h.inv_scale = 1000.0f;  // not used for header floats in mode 20
  h.cell[0] = 1.5f;
  h.cell[1] = 1.509f;
  pif_write_gh(&h);
  pif_write_dh(&h);
  std::vector<float> map(9, 0.0f);
  int three = 3, one = 1;
  // Writes the image's samples so the file is long enough for the reader below.
  pif_write_wmapi2(&h, map.data(), &three, &three, &one);
  pif_close(&h);
  f = vt::read_file(path);
  EXPECT_EQ(le32(f, 512 + 48), 150);
  EXPECT_EQ(le32(f, 512 + 52), 150);
  pif_head r = pt::open_read(path);
  EXPECT_EQ(r.cell[0], 1.5f);
  // Both cells read back as 150 / 100 = 1.5, so the truncation is visible after the round trip.
  EXPECT_EQ(r.cell[1], 1.5f);
  pif_close(&r);
}

TEST(PifHeaders, BackgroundScaledFromVersionTwoTenOn) {
  const std::string path = vt::scratch_dir("pif_hdr_version") + "/v.pif";
  const struct {
    const char* version;
    float background;
  } cases[] = {{"2.08", 12.0f}, {"2.09_x", 12.0f}, {"2.10_20030619 libPIF", 6.0f}};
  for (const auto& c : cases) {
    Bytes f;
    pt::global_header(&f, 1, 3, 3, 1, 2, " 5.000000000E-01", c.version);
    pt::data_header(&f, 512, 3, 3, 1, 2);
    // The integer 12 goes to header offset 16 (background) and offset 92, which is read back as
    // the mean.
    f.i32(512 + 16, 12);
    f.i32(512 + 92, 12);
    f.grow(1024 + 36);
    f.save(path);
    pif_head r = pt::open_read(path);
    // Versions before 2.10 read the background unscaled as 12; from 2.10 it is multiplied by the
    // scale, 12 * 0.5 = 6, while the mean is scaled in every case.
    EXPECT_EQ(r.background, c.background) << c.version;
    EXPECT_EQ(r.mean, 6.0f);
    pif_close(&r);
  }
}

// Every field of the data header, written in one byte order and read back.
pif_head full_record(int order) {
  pif_head h;
  // Starts from the defaults, so fields not set here keep them; the test later checks dh_float_256
  // as 90 and dh_ints_272[0] as 1.
  pif_init_head(&h);
  h.byte_order = order;
  h.nx = 5;
  h.ny = 4;
  h.nz = 1;
  h.mode = 46;
  h.inv_scale = 10.0f;
  h.background = 1.5f;
  h.rounded_minimum = -3;
  h.rounded_maximum = 9;
  h.minimum = -2.5f;
  h.maximum = 8.5f;
  h.mean = 3.5f;
  h.stddev = 0.5f;
  strcpy(h.title, "A title");
  strcpy(h.text32, "thirty-two");
  strcpy(h.text16, "sixteen");
  strcpy(h.text8, "eight");
  h.dh_float_252 = 2.0f;
  h.cell[0] = 100.5f;
  h.cell_angles[1] = 60.0f;
  h.dh_floats_260[2] = 4.0f;
  h.rcell[0] = 0.5f;
  h.rcell_angles[2] = 120.0f;
  h.pixel_size = 1.7f;
  h.dh_ints_272[5] = 11;
  h.dh_int_20 = 12;
  h.BIN_STORED = 1;
  h.dh_float_296 = 3.0f;
  h.dh_int_304 = 13;
  h.dh_int_340 = 14;
  h.dh_float_344 = 5.5f;
  h.dh_int_348 = 15;
  h.dh_float_356 = 6.5f;
  h.dh_int_364 = 16;
  h.dh_int_376 = 17;
  h.dh_int_380 = 18;
  for (int i = 0; i < 7; ++i) h.dh_ints_384[i] = -32 - i;
  return h;
}

TEST(PifHeaders, DataHeaderFieldsInEitherByteOrder) {
  const std::string dir = vt::scratch_dir("pif_hdr_fields");
  pif_head got[2];
  for (int order : {0, 1}) {
    const std::string path = dir + "/f" + std::to_string(order) + ".pif";
    pif_head h = full_record(order);
    h.unit = 8;
    std::string name = path;
    char mode[] = "w";
    pif_open(name.data(), &h.unit, mode);
    pif_write_gh(&h);
    pif_write_dh(&h);
    // Twenty samples, one for each of the 5 x 4 x 1 positions, so the image is complete when it is
    // read back.
    std::vector<float> box(20, 1.0f);
    pif_write_boxi4(&h, box.data());
    pif_close(&h);
    const std::string f = vt::read_file(path);
    // dh_ints_384[4] sits at header offset 384 + 4 * 4 = 400 and holds -32 - 4 = -36.
    EXPECT_EQ((order ? be32 : le32)(f, 512 + 400), -36);
    // The title is stored at data header offset 116 with its NUL, padded after it.
    EXPECT_EQ(f.substr(512 + 116, 8), std::string("A title\0", 8));
    // Each file is read and closed inside the loop; the records are compared afterwards, the same
    // checks for both orders.
    got[order] = pt::open_read(path);
    pif_close(&got[order]);
  }
  for (const pif_head& r : got) {
    EXPECT_EQ(r.background, 1.5f);
    EXPECT_EQ(r.rounded_minimum, -3);
    EXPECT_EQ(r.rounded_maximum, 9);
    EXPECT_EQ(r.minimum, -2.5f);
    EXPECT_EQ(r.maximum, 8.5f);
    EXPECT_EQ(r.mean, 3.5f);
    EXPECT_STREQ(r.title, "A title");
    EXPECT_STREQ(r.text32, "thirty-two");
    EXPECT_STREQ(r.text16, "sixteen");
    EXPECT_STREQ(r.text8, "eight");
    EXPECT_EQ(r.dh_float_252, 2.0f);
    EXPECT_EQ(r.dh_float_256, 90.0f);
    EXPECT_EQ(r.cell[0], 100.5f);
    EXPECT_EQ(r.cell_angles[1], 60.0f);
    EXPECT_EQ(r.dh_floats_260[2], 4.0f);
    EXPECT_EQ(r.rcell[0], 0.5f);
    EXPECT_EQ(r.rcell_angles[2], 120.0f);
    EXPECT_EQ(r.pixel_size, 1.7f);
    EXPECT_EQ(r.dh_ints_272[0], 1);
    EXPECT_EQ(r.dh_ints_272[5], 11);
    EXPECT_EQ(r.dh_int_20, 12);
    EXPECT_EQ(r.dh_float_296, 3.0f);
    EXPECT_EQ(r.dh_int_304, 13);
    EXPECT_EQ(r.dh_int_340, 14);
    EXPECT_EQ(r.dh_float_344, 5.5f);
    EXPECT_EQ(r.dh_int_348, 15);
    EXPECT_EQ(r.dh_float_356, 6.5f);
    EXPECT_EQ(r.dh_int_364, 16);
    EXPECT_EQ(r.dh_int_376, 17);
    EXPECT_EQ(r.dh_int_380, 18);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(r.dh_ints_384[i], -32 - i);
    EXPECT_EQ(r.mode, 46);
  }
}

TEST(PifHeaders, DataHeaderSizeRulesAndTitle) {
  const std::string dir = vt::scratch_dir("pif_hdr_sizes");
  for (int mode : {20, 31}) {
    Bytes f;
    pt::global_header(&f, 1, 3, 3, 1, mode);
    pt::data_header(&f, 512, 3, 4, 1, mode);  // title starts with NUL
    // Samples for mode 31 (one byte each); too few for mode 20, whose
    // differing sizes are reported first.
    f.grow(1024 + 9);
    f.save(dir + "/z.pif");
    pif_head h = open_unit(dir + "/z.pif", 7, "r");
    pif_read_gh(&h);
    testing::internal::CaptureStdout();
    const int r = pif_read_dh(&h);
    const std::string out = testing::internal::GetCapturedStdout();
    // In mode 31 the data header's ny of 4 differs from the global 3, yet the read succeeds
    // silently, and a title that starts with NUL reads back as 75 spaces.
    if (mode == 31) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(out, "");
      EXPECT_EQ(std::string(h.title), std::string(75, ' '));
    } else {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(out,
                "Error in pif_read_data_header for image 1\n"
                "  - htype=1 implies all images should have the same size\n"
                "  - expected size is (3,3,1)\n"
                "  - found size is    (3,4,1) \n");
      // In mode 20 the mismatch returns 1, but data_position is already set to the samples after
      // image 1's header and ny keeps the global value 3.
      EXPECT_EQ(h.data_position, 1024);
      EXPECT_EQ(h.ny, 3);
    }
    pif_close(&h);
  }
}

TEST(PifHeaders, FileTooShortForTheImageIsRefusedBeforeReading) {
  const std::string dir = vt::scratch_dir("pif_hdr_trunc");
  Bytes f;
  pt::global_header(&f, 2, 3, 3, 1, 20);
  pt::data_header(&f, 512, 3, 3, 1, 20);
  f.grow(1024 + 17);  // one byte short of image 1's samples
  f.save(dir + "/t.pif");
  pif_head h = open_unit(dir + "/t.pif", 7, "r");
  pif_read_gh(&h);
  // Image numbers 0 and -5 get the same refusal as images 1 and 2, with the number echoed in the
  // message.
  for (int k : {1, 2, 0, -5}) {
    h.current_image = k;
    testing::internal::CaptureStdout();
    EXPECT_EQ(pif_read_dh(&h), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[PIF_READ_DATA_HEADER] Image [" + std::to_string(k) +
                  "] unreadable.\n");
  }
  pif_close(&h);
}

TEST(PifHeaders, PerFieldFormsAndTheOlderLayout) {
  const std::string path = vt::scratch_dir("pif_hdr_fields2") + "/o.pif";
  pif_head h = full_record(0);
  h.unit = 9;
  std::string name = path;
  // Opened for both reading and writing, because the per-field reader later uses the same file.
  char mode[] = "w+";
  pif_open(name.data(), &h.unit, mode);
  int pos = 600;
  int k = 1;
  pif_write_image_header(&h.unit, &k, &h.inv_scale, &h.background,
                         &h.rounded_minimum, &h.rounded_maximum, &h.mean,
                         &h.stddev, &h.nx, &h.ny, &h.nz, &pos, &h.mode,
                         h.title, h.text32, h.text16, h.text8);
  // Flushes every stream so the file read below sees the header bytes.
  fflush(nullptr);
  std::string f = vt::read_file(path);
  // The file ends 500 bytes past the header's offset of 600.
  ASSERT_EQ(f.size(), 1100u);
  // Background 1.5 is stored multiplied by inv_scale 10; 35 two lines below is the mean 3.5 times
  // 10.
  EXPECT_EQ(le32(f, 600 + 16), 15);  // 1.5 * 10
  // Offset 20 holds nx divided by 2 in integer arithmetic, 5 / 2 = 2.
  EXPECT_EQ(le32(f, 600 + 20), 2);   // nx / 2
  EXPECT_EQ(le32(f, 600 + 76), 9);
  EXPECT_EQ(le32(f, 600 + 80), 35);
  // This older layout puts the title at offset 104 rather than 116.
  EXPECT_EQ(f.substr(600 + 104, 7), "A title");

  // Text fields are written byte for byte, past a NUL too.
  char title[80];
  char text8[8];
  std::memcpy(title, h.title, 80);
  // Overwrites the start of a copy of the title with a string that has a NUL inside it.
  std::memcpy(title, "T\0tail", 6);
  std::memcpy(text8, "ab\0cdefg", 8);
  pif_write_image_header(&h.unit, &k, &h.inv_scale, &h.background,
                         &h.rounded_minimum, &h.rounded_maximum, &h.mean,
                         &h.stddev, &h.nx, &h.ny, &h.nz, &pos, &h.mode,
                         title, h.text32, h.text16, text8);
  fflush(nullptr);
  f = vt::read_file(path);
  // All 80 title bytes reach the file, including those after the NUL; text8 at offset 232 likewise
  // keeps its 8 bytes.
  EXPECT_EQ(f.substr(600 + 104, 80), std::string(title, 80));
  EXPECT_EQ(f.substr(600 + 232, 8), std::string("ab\0cdefg", 8));

  // The 60-pointer writer and the 62-pointer reader agree.
  pif_head r;
  pif_init_head(&r);
  // This header is written at offset 0 of the file.
  pos = 0;
  // The 18 float arguments are taken by stepping from dh_float_252, so they are consecutive floats
  // of the record in this order.
  float* f18w = &h.dh_float_252;
  pif_write_data_header(
      &h.unit, &h.inv_scale, &h.i2map_scale, &h.background, &h.rounded_minimum,
      &h.rounded_maximum, &h.mean, &h.stddev, &h.nx, &h.ny, &h.nz, &pos,
      &h.mode, &h.htype, h.title, h.text32, h.text16, h.text8, f18w, f18w + 1,
      f18w + 2, f18w + 3, f18w + 4, f18w + 5, f18w + 6, f18w + 7, f18w + 8,
      f18w + 9, f18w + 10, f18w + 11, f18w + 12, f18w + 13, f18w + 14,
      f18w + 15, f18w + 16, f18w + 17, h.dh_ints_272, &h.dh_int_20,
      &h.BIN_STORED, &h.dh_float_296, &h.dh_float_300, &h.dh_int_304,
      &h.dh_int_340, &h.dh_float_344, &h.dh_int_348, &h.dh_float_352,
      &h.dh_float_356, &h.dh_int_360, &h.dh_int_364, &h.minimum, &h.maximum,
      &h.dh_int_376, &h.dh_int_380, &h.dh_ints_384[0], &h.dh_ints_384[1],
      &h.dh_ints_384[2], &h.dh_ints_384[3], &h.dh_ints_384[4],
      &h.dh_ints_384[5], &h.dh_ints_384[6]);
  fflush(nullptr);
  // Read it back as image 1 of a file whose data header starts at 0: a
  // global header is not needed by the per-field reader, only its values.
  r.unit = h.unit;
  r.nx = 5;
  r.ny = 4;
  r.nz = 1;
  r.mode = 2;
  // Version 2.1 makes the reader scale the background, as the version test shows, and scale 0.1
  // turns the stored 15 back into 1.5.
  r.version = 2.1f;
  r.scale = 0.1f;
  int image = 1;
  float* f18 = &r.dh_float_252;
  // The reader counts image 1 from offset 512: shift the block there.
  const std::string block = vt::read_file(path).substr(0, 512);
  pif_close(&h);
  // The header block is moved to offset 512, where image 1's header is expected, with 40 zero
  // bytes after it.
  vt::write_file(path, std::string(512, '\0') + block + std::string(40, '\0'));
  h = open_unit(path, 9, "r");
  EXPECT_EQ(pif_read_data_header(
                &r.unit, &image, &r.scale, &r.i2map_scale, &r.background,
                &r.rounded_minimum, &r.rounded_maximum, &r.mean, &r.stddev,
                &r.nx, &r.ny, &r.nz, &r.data_position, &r.mode, &r.htype,
                r.title, r.text32, r.text16, r.text8, f18, f18 + 1, f18 + 2,
                f18 + 3, f18 + 4, f18 + 5, f18 + 6, f18 + 7, f18 + 8, f18 + 9,
                f18 + 10, f18 + 11, f18 + 12, f18 + 13, f18 + 14, f18 + 15,
                f18 + 16, f18 + 17, r.dh_ints_272, &r.BIN_STORED,
                &r.dh_float_296, &r.dh_float_300, &r.dh_int_304,
                &r.dh_int_340, &r.dh_float_344, &r.dh_int_348,
                &r.dh_float_352, &r.dh_float_356, &r.dh_int_20,
                &r.dh_int_360, &r.dh_int_364, &r.minimum, &r.maximum,
                &r.dh_int_376, &r.dh_int_380, &r.version, &r.dh_ints_384[0],
                &r.dh_ints_384[1], &r.dh_ints_384[2], &r.dh_ints_384[3],
                &r.dh_ints_384[4], &r.dh_ints_384[5], &r.dh_ints_384[6]),
            0);
  pif_close(&h);
  EXPECT_EQ(r.mode, 46);
  // 1024 is the header offset 512 plus 512, the start of image 1's samples.
  EXPECT_EQ(r.data_position, 1024);
  EXPECT_EQ(r.background, 1.5f);
  EXPECT_EQ(r.pixel_size, 1.7f);
  EXPECT_EQ(r.cell[0], 100.5f);
  EXPECT_EQ(r.dh_int_20, 12);
  EXPECT_EQ(r.dh_ints_384[6], -38);
  EXPECT_STREQ(r.text8, "eight");
}

}  // namespace
