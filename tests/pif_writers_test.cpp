// Writers: rounding, overflow, positions, size rules and byte order.
#include <string>
#include <vector>

#include "pif_fixture.h"

namespace {

using pt::be16;
using pt::be32;
using pt::le16;
using pt::le32;
using pt::open_unit;

// Writes a 16-bit map (mode 20) of nx x ny x nz samples through unit 1 in the
// byte order and with the factor given.
void write_map(const std::string& path, int order, int nx, int ny, int nz,
               float inv_scale, std::vector<float>* map) {
  pif_head h = open_unit(path, 1, "w");
  // The order is set before the headers are written so that the headers and the map data both
  // follow it.
  h.byte_order = order;
  h.nx = nx;
  h.ny = ny;
  h.nz = nz;
  h.mode = 20;
  h.inv_scale = inv_scale;
  pif_write_gh(&h);
  pif_write_dh(&h);
  // The sizes go by address, as the writer expects, and must match the header's nx, ny and nz.
  pif_write_wmapi2(&h, map->data(), &nx, &ny, &nz);
  pif_close(&h);
}

TEST(PifWriters, RoundHalfAwayFromZero) {
  const std::string path = vt::scratch_dir("pif_wr_round") + "/r.pif";
  // The same five values go out twice, as 4-byte ints from offset 0 and as 2-byte shorts from
  // offset 20. Both round half away from zero: 2.5 gives 3, -2.5 gives -3, -0.5 gives -1 and
  // 2.4999 gives 2.
  std::vector<float> v = {2.5f, -2.5f, 2.4999f, -0.5f, 40000.0f};
  pif_head h = open_unit(path, 8, "w");
  int pos = 0, n = 5, one = 1;
  float factor = 1.0f;
  pif_write_map_fltint(&h.unit, v.data(), &pos, &n, &one, &one, &factor);
  pos = 20;
  pif_write_map_float_image(&h.unit, v.data(), &pos, &n, &one, &one, &factor);
  pif_close(&h);
  const std::string f = vt::read_file(path);
  // Five 4-byte ints (20 bytes) plus five 2-byte shorts (10 bytes) make 30 bytes.
  ASSERT_EQ(f.size(), 30u);
  const int want[] = {3, -3, 2, -1, 40000};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(le32(f, 4 * i), want[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(le16(f, 20 + 2 * i), want[i]);
  EXPECT_EQ(le16(f, 28), -25536);  // int16 keeps the low 16 bits
}

TEST(PifWriters, IntOverflowEndsTheProcessAfterTheRowsBefore) {
  const std::string dir = vt::scratch_dir("pif_wr_overflow");
  // The bad value is in the second row of the 2x2 map. The first row's two ints (8 bytes) are
  // already in the file when the overflow ends the process. The message shows the scaled value and
  // the factor, and "-?" allows either sign.
  for (float bad : {3e9f, -3e9f}) {
    const std::string path = dir + "/o.pif";
    std::vector<float> v = {1.0f, 2.0f, 3.0f, bad};
    auto write = [&] {
      pif_head h = open_unit(path, 8, "w");
      int pos = 0, nx = 2, ny = 2, one = 1;
      float factor = 1.0f;
      pif_write_map_fltint(&h.unit, v.data(), &pos, &nx, &ny, &one, &factor);
    };
    EXPECT_PIF_FATAL(
        write(),
        "\\[PIF_WRITE_MAP_FLTINT\\(\\)\\] Overflow of int.\\[-?3000000000.000000\\]"
        "\\[1.000000\\]");
    const std::string f = vt::read_file(path);
    ASSERT_EQ(f.size(), 8u);  // the first row
    EXPECT_EQ(le32(f, 4), 2);
  }
}

TEST(PifWriters, MapRoundTripInEitherByteOrder) {
  const std::string dir = vt::scratch_dir("pif_wr_map");
  std::vector<float> map(4 * 5 * 3);
  // The values are -7.5 to 7.25 in quarter steps. With inv_scale 4 they become the integers -30 to
  // 29, so writing and reading back loses nothing. For example, the first value is 0.25 * (0 - 30)
  // = -7.5, and -7.5 * 4 = -30.
  for (size_t i = 0; i < map.size(); ++i) map[i] = 0.25f * (static_cast<float>(i) - 30);
  for (int order : {0, 1}) {
    const std::string path = dir + "/m" + std::to_string(order) + ".pif";
    write_map(path, order, 4, 5, 3, 4.0f, &map);
    const std::string f = vt::read_file(path);
    // The two 512-byte headers come first, then 60 shorts of 2 bytes each.
    ASSERT_EQ(f.size(), 1024u + 2 * 60);
    EXPECT_EQ((order ? be16 : le16)(f, 1024), -30);
    EXPECT_EQ((order ? be16 : le16)(f, 1024 + 2 * 59), 29);

    pif_head r = pt::open_read(path);
    std::vector<float> back(60);
    int nx = 4, ny = 5, nz = 3;
    // The reader divides by the stored factor, so the quarter values come back exactly.
    pif_read_wmapi2(&r, back.data(), &nx, &ny, &nz);
    EXPECT_EQ(back, map);
    pif_close(&r);
  }
}

TEST(PifWriters, MapSizeRules) {
  const std::string path = vt::scratch_dir("pif_wr_sizes") + "/s.pif";
  std::vector<float> map(4 * 5 * 3, 1.0f);
  pif_head h = open_unit(path, 1, "w");
  h.nx = 4;
  h.ny = 5;
  h.nz = 3;
  // An nx smaller than the header's 4 is treated as binning, which the writer refuses.
  int nx = 2, ny = 5, nz = 3;
  EXPECT_PIF_FATAL(pif_write_wmapi2(&h, map.data(), &nx, &ny, &nz),
                   "PIF_WRITE_WMAPI2\\(\\) BIN not implemented on write yet... \n");
  nx = 5;
  ny = 6;
  nz = 4;
  // Sizes larger than the header's fall to the "don't know" message, which lists the header's and
  // the call's first sizes.
  EXPECT_PIF_FATAL(pif_write_wmapi4(&h, map.data(), &nx, &ny, &nz),
                   "PIF_WRITE_WMAPI4 - I don't know how to do this "
                   "\\[4\\]\\[5\\]\\[5\\]\\[6\\]\\[1\\]");
  // Even with matching sizes, wmapi4 refuses a header whose BIN_STORED is 2.
  h.BIN_STORED = 2;
  nx = 4;
  ny = 5;
  nz = 3;
  EXPECT_PIF_FATAL(pif_write_wmapi4(&h, map.data(), &nx, &ny, &nz),
                   "PIF_WRITE_WMAPI4\\(\\) BIN not implemented on write yet");
  pif_close(&h);
}

TEST(PifWriters, SectionsAndBoxesAtTheirPlaces) {
  const std::string dir = vt::scratch_dir("pif_wr_places");
  std::vector<float> sec(20, 7.0f);
  pif_head h = open_unit(dir + "/sec.pif", 1, "w");
  h.nx = 4;
  h.ny = 5;
  h.nz = 3;
  int nx = 4, ny = 5, s = 3;
  // Section s of a 4x5x3 map is placed at 1024 + 2 * (s - 1) * nx * ny. For s = 3 that is 1024 + 2
  // * 2 * 20 = 1104, although no headers were written here.
  pif_write_seci2(&h, sec.data(), &nx, &ny, &s);
  // Sections run from 1 to nz, so 0 and nz + 1 = 4 are both refused.
  for (int bad : {0, 4}) {
    EXPECT_PIF_FATAL(pif_write_seci2(&h, sec.data(), &nx, &ny, &bad),
                     "\\[PIF_WRITE_SECI2\\(\\) Invalid section \\[" +
                         std::to_string(bad) + "\\]");
  }
  // An nx of 5 no longer matches the header's 4.
  nx = 5;
  EXPECT_PIF_FATAL(pif_write_seci2(&h, sec.data(), &nx, &ny, &s),
                   "PIF_WRITE_SEC2 - I don't know how to do this "
                   "\\[4\\]\\[5\\]\\[5\\]\\[5\\]\\[1\\]");
  pif_close(&h);
  std::string f = vt::read_file(dir + "/sec.pif");
  ASSERT_EQ(f.size(), 1104u + 40);
  EXPECT_EQ(le16(f, 1104), 7);

  pif_head b = open_unit(dir + "/box.pif", 8, "w");
  b.nx = b.ny = 3;
  b.image_count = 3;
  b.current_image = 2;
  // Each 1.25 is multiplied by 2.0 to give 2.5, which rounds to 3 in the file.
  b.inv_scale = 2.0f;
  std::vector<float> box(9, 1.25f);
  pif_write_boxi4(&b, box.data());
  // Image 4 is past the image_count of 3.
  b.current_image = 4;
  EXPECT_PIF_FATAL(pif_write_boxi4(&b, box.data()),
                   "\\[PIF_WRITE_BOXI4\\(\\) Invalid image \\[4\\]");
  pif_close(&b);
  f = vt::read_file(dir + "/box.pif");
  // Image 2's nine 4-byte values, 36 bytes, are expected from offset 1572.
  ASSERT_EQ(f.size(), 1572u + 36);
  EXPECT_EQ(le32(f, 1572), 3);  // 2.5 rounds to 3
}

TEST(PifWriters, RawShortsInTheOtherByteOrder) {
  const std::string path = vt::scratch_dir("pif_wr_raw") + "/r.pif";
  pif_head h = open_unit(path, 8, "w");
  h.byte_order = 1;
  pif_write_gh(&h);  // sets the unit's order
  std::vector<short> a = {1, -2, 300};
  std::vector<short> b = a;
  int pos = 512, count = 3, one = 1;
  // This writer swaps the caller's array in place to the file's order. On this little-endian host,
  // 1 then reads as 256.
  pif_write_map_short_image(&h.unit, a.data(), &pos, &count);
  EXPECT_EQ(a[0], 256);  // left in the file's order
  pos = 518;
  // This writer leaves the caller's array as it was, yet the file gets the same big-endian bytes.
  pif_write_short_image(&h.unit, b.data(), &pos, &count, &one, &one);
  EXPECT_EQ(b[0], 1);  // unchanged
  std::vector<float> v = {-1.0f};
  pos = 524;
  float factor = 1.0f;
  // The single -1 written as a 4-byte int follows the same unit order.
  pif_write_map_fltint(&h.unit, v.data(), &pos, &one, &one, &one, &factor);
  pif_close(&h);
  const std::string f = vt::read_file(path);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(be16(f, 512 + 2 * i), (std::vector<short>{1, -2, 300}[i]));
    EXPECT_EQ(be16(f, 518 + 2 * i), (std::vector<short>{1, -2, 300}[i]));
  }
  EXPECT_EQ(be32(f, 524), -1);
}

TEST(PifWriters, SectionIntoAnExistingFileFollowsItsByteOrder) {
  const std::string dir = vt::scratch_dir("pif_wr_reopen");
  std::vector<float> map(4, 0.0f);
  std::vector<float> sec = {5.0f, 6.0f};
  for (int order : {1, 0, 1}) {
    const std::string path = dir + "/m" + std::to_string(order) + ".pif";
    // The files are written in the order 1, 0, 1, so unit 1's last file is big-endian when the
    // loop below starts.
    write_map(path, order, 2, 1, 2, 1.0f, &map);
  }
  // Unit 1 last wrote a big-endian file; a section written into the
  // little-endian one, whose headers are not read, is little-endian.
  for (int order : {0, 1}) {
    const std::string path = dir + "/m" + std::to_string(order) + ".pif";
    pif_head h = open_unit(path, 1, "r+");
    h.nx = 2;
    h.ny = 1;
    h.nz = 2;
    int nx = 2, ny = 1, s = 2;
    pif_write_seci2(&h, sec.data(), &nx, &ny, &s);
    pif_close(&h);
    const std::string f = vt::read_file(path);
    // Section 2 of a 2x1x2 map starts at 1024 + 2 * 1 * 2 = 1028, and its two shorts sit at 1028
    // and 1030.
    EXPECT_EQ((order ? be16 : le16)(f, 1028), 5);
    EXPECT_EQ((order ? be16 : le16)(f, 1030), 6);
  }
}

TEST(PifWriters, ShortWriteIsFatal) {
  // The 2^18 values go out in one call. The expected messages name each writer, so the failure
  // must be caught while writing, not left for the close.
  std::vector<float> big(1 << 18, 1.0f);
  auto ints = [&] {
    pif_head h = open_unit("/dev/full", 8, "w");
    int pos = 0, nx = 512, ny = 512, one = 1;
    float factor = 1.0f;
    pif_write_map_fltint(&h.unit, big.data(), &pos, &nx, &ny, &one, &factor);
  };
  auto shorts = [&] {
    pif_head h = open_unit("/dev/full", 8, "w");
    std::vector<short> s(1 << 18, 1);
    int pos = 0, count = 1 << 18;
    pif_write_map_short_image(&h.unit, s.data(), &pos, &count);
  };
  EXPECT_PIF_FATAL(
      ints(),
      "\\[PIF_WRITE_MAP_FLTINT\\] \\[PIF\\] Error accessing file.");
  EXPECT_PIF_FATAL(
      shorts(),
      "\\[PIF_WRITE_MAP_SHORT_IMAGE\\] \\[PIF\\] Error accessing file.");
}

}  // namespace
