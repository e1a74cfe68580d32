// Image readers with binning, map, section and box readers, in both byte
// orders, and their refusals.
#include <unistd.h>

#include <string>
#include <vector>

#include "pif_fixture.h"

namespace {

using pt::Bytes;
using pt::open_read;
using pt::open_unit;

// A mode-6 (one byte a sample) file of count nx x ny images; sample (r, c)
// of every image is 100 + 10r + c, plus 50 for image 2.
std::string byte_stack(const std::string& dir, int nx, int ny, int count) {
  // Lays out a 512-byte global header, then for each image a 512-byte data header followed at once
  // by its nx*ny samples, with no padding; for 5 x 5 x 3, image 2's header sits at 1049 and its
  // data at 1561.
  Bytes f;
  pt::global_header(&f, count, nx, ny, 1, 6);
  size_t at = 512;
  for (int k = 1; k <= count; ++k) {
    pt::data_header(&f, at, nx, ny, 1, 6);
    // The buffer is grown before the samples are stored because they are written through f.b
    // directly, not through the i16/i32 writers.
    f.grow(at + 512 + static_cast<size_t>(nx * ny));
    for (int r = 0; r < ny; ++r)
      for (int c = 0; c < nx; ++c)
        f.b[at + 512 + static_cast<size_t>(r * nx + c)] =
            static_cast<unsigned char>(100 + 10 * r + c + (k == 2 ? 50 : 0));
    at += 512 + static_cast<size_t>(nx * ny);
  }
  const std::string path = dir + "/bytes.pif";
  f.save(path);
  return path;
}

TEST(PifReaders, ByteImageAtItsPlace) {
  const std::string dir = vt::scratch_dir("pif_rd_imgi1");
  pif_head h = open_read(byte_stack(dir, 5, 5, 3), 2);
  std::vector<short> out(25);
  int nx = 5, ny = 5, k = 2;
  pif_read_imgi1(&h, out.data(), &nx, &ny, &k);
  // The 1561 is 512 bytes of global header, plus 512 + 25 bytes for image 1, plus image 2's own
  // 512-byte data header.
  EXPECT_EQ(h.data_position, 1561);
  EXPECT_EQ(out[0], 150);
  // Sample (4,4) of image 2 is 100 + 40 + 4 + 50 = 194, which is above the signed byte range, so
  // this also checks that bytes are read unsigned.
  EXPECT_EQ(out[24], 150 + 44);  // 194: bytes above 127 stay positive
  // Byte 200 reads 200.
  Bytes f;
  // A one-image, one-sample file: global header at 0, data header at 512, its single byte at 1024,
  // hence the grow to 1025.
  pt::global_header(&f, 1, 1, 1, 1, 6);
  pt::data_header(&f, 512, 1, 1, 1, 6);
  f.grow(1025);
  f.b[1024] = 200;
  f.save(dir + "/one.pif");
  pif_head one = open_read(dir + "/one.pif");
  nx = ny = k = 1;
  pif_read_imgi1(&one, out.data(), &nx, &ny, &k);
  EXPECT_EQ(out[0], 200);
  // The stack holds images 1..3, so 0 and 4 lie on either side of the valid range and the message
  // echoes the rejected number.
  for (int bad : {0, 4}) {
    EXPECT_PIF_FATAL(pif_read_imgi1(&h, out.data(), &nx, &ny, &bad),
                     "\\[PIF_READ_IMGI1\\(\\) Invalid image \\[" +
                         std::to_string(bad) + "\\]");
  }
  pif_close(&h);
  pif_close(&one);
}

TEST(PifReaders, BinningNineBySeven) {
  const std::string dir = vt::scratch_dir("pif_rd_bin9");
  // 9 x 7: halves of different kinds (4 even, 3 odd); the output is 5 x 3.
  pif_head h = open_read(byte_stack(dir, 9, 7, 1));
  std::vector<short> out(15, -1);
  int nx = 5, ny = 3, k = 1;  // the binned size
  pif_read_imgi1(&h, out.data(), &nx, &ny, &k);
  // Output (0,0) at source (0,0): row above = F (100), left column = column 0.
  // (4*100 + 2*100 + 4*100 + 2*101 + 110 + 2*110 + 111) / 16 = 102.6875
  EXPECT_EQ(out[0], 102);
  // Output (0,4) at source (0,8): the column right of the last is F.
  // (4*100 + 2*107 + 4*108 + 2*100 + 117 + 2*118 + 100) / 16 = 106.1875
  EXPECT_EQ(out[4], 106);
  // Output (1,2) comes from source (2,4) = 100 + 20 + 4; on a linear ramp the weighted neighbours
  // average back to the centre value. Output (2,2) below comes from source (4,4) = 144.
  EXPECT_EQ(out[1 * 5 + 2], 124);  // interior: the linear ramp's centre
  EXPECT_EQ(out[2 * 5 + 2], 144);
  pif_close(&h);

  // The float reader keeps the fractions.
  Bytes f;
  // A 3 x 3 int32 image (mode 46) whose header carries 2.0, which the expected result at the end
  // shows being applied as a multiplier.
  pt::global_header(&f, 1, 3, 3, 1, 46, " 2.000000000E+00");
  pt::data_header(&f, 512, 3, 3, 1, 46);
  f.i32(1024, 16);  // a corner weighs 1/16
  // Byte offset 16 is sample index 4, the centre of the 3 x 3 plane.
  f.i32(1024 + 16, 8);  // the centre 4/16
  // Only samples 0 and 4 were written, so the file is extended to hold all nine 4-byte samples;
  // the other seven are 0.
  f.grow(1024 + 36);
  f.save(dir + "/three.pif");
  pif_head t = open_read(dir + "/three.pif");
  float one = 0;
  nx = ny = 1;
  pif_read_imgi4(&t, &one, &nx, &ny, &k);
  // The two non-zero samples give 2 * (16 * 1/16 + 8 * 4/16) = 2 * 3 = 6, which is exact in float,
  // so an equality test holds.
  EXPECT_EQ(one, 2.0f * (16.0f / 16 + 8.0f * 4 / 16));
  pif_close(&t);
}

TEST(PifReaders, BinningSevenAndEight) {
  const std::string dir = vt::scratch_dir("pif_rd_bin7");
  pif_head h = open_read(byte_stack(dir, 7, 7, 1));
  std::vector<short> out(9, -1);
  int nx = 3, ny = 3, k = 1;
  pif_read_imgi1(&h, out.data(), &nx, &ny, &k);
  EXPECT_EQ(out[0], 111);  // from source (1,1)
  EXPECT_EQ(out[8], 155);  // from source (5,5)
  pif_close(&h);

  const std::string dir8 = vt::scratch_dir("pif_rd_bin8");
  h = open_read(byte_stack(dir8, 8, 8, 1));
  std::vector<short> out8(25, -1);
  nx = ny = 5;
  pif_read_imgi1(&h, out8.data(), &nx, &ny, &k);
  EXPECT_EQ(out8[1 * 5 + 1], 122);
  EXPECT_EQ(out8[4], 100);       // the fifth column keeps F
  EXPECT_EQ(out8[4 * 5 + 2], 100);  // and the fifth row
  pif_close(&h);
}

TEST(PifReaders, IntImageInEitherByteOrder) {
  const std::string dir = vt::scratch_dir("pif_rd_imgi4");
  std::vector<float> got[2];
  for (int big : {0, 1}) {
    Bytes f(big != 0);
    pt::global_header(&f, 2, 3, 3, 1, 46, " 5.000000000E-01");
    pt::data_header(&f, 512, 3, 3, 1, 46);
    // Image 1 takes 512 + 36 bytes after the global header, so image 2's header is at 1060 and its
    // data at 1572.
    pt::data_header(&f, 1060, 3, 3, 1, 46);
    // With the header's 0.5, sample 0 = -4 * 100001 * 0.5 = -200002 and sample 8 = +200002.
    for (int i = 0; i < 9; ++i) f.i32(1572 + 4 * i, (i - 4) * 100001);
    const std::string path = dir + "/i" + std::to_string(big) + ".pif";
    f.save(path);
    pif_head h = open_read(path, 2);
    got[big].assign(9, 0.0f);
    int nx = 3, ny = 3, k = 2;
    pif_read_imgi4(&h, got[big].data(), &nx, &ny, &k);
    EXPECT_EQ(h.data_position, 1572);
    pif_close(&h);
  }
  // Both byte orders must decode to identical floats.
  EXPECT_EQ(got[0], got[1]);
  EXPECT_EQ(got[0][0], -200002.0f);
  EXPECT_EQ(got[0][8], 200002.0f);
}

TEST(PifReaders, ImageRefusalsAndReadFailures) {
  const std::string dir = vt::scratch_dir("pif_rd_fail");
  const std::string path = byte_stack(dir, 5, 5, 1);
  pif_head h = open_read(path);
  std::vector<short> out(25);
  int nx = 5, ny = 5, k = 1;
  // Claiming the disk data is binned by 2 while a full 5 x 5 is requested means expanding, which
  // the reader refuses.
  h.BIN_STORED = 2;
  EXPECT_PIF_FATAL(pif_read_imgi1(&h, out.data(), &nx, &ny, &k),
                   "\\*{47}\nPIF_READ_IMGI1\\(\\)\nCan't expand BIN! "
                   "DiskBIN_STORE==\\[2\\] You want\\[1\\]\n\\*{47}");
  // Restored so the following checks fail for their own reasons and not for the binning mismatch.
  h.BIN_STORED = 1;

  // The caller-driven readers report and return 1.
  int pos = 1024, count = 2, bin = 1;
  // These readers print their errors to stdout rather than ending the process, so stdout is
  // captured and compared.
  testing::internal::CaptureStdout();
  EXPECT_EQ(pif_read_byteshort_image(&h.unit, out.data(), &pos, &nx, &ny,
                                     &count, &bin),
            1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR reading section 2\n");
  // A negative offset makes the seek itself fail before any read.
  pos = -5;
  count = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(pif_read_byteshort_image(&h.unit, out.data(), &pos, &nx, &ny,
                                     &count, &bin),
            1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR seeking position -5\n");
  // A binning factor of 3 is refused, whatever the position and count are.
  bin = 3;
  pos = 1024;
  testing::internal::CaptureStdout();
  EXPECT_EQ(pif_read_byteshort_image(&h.unit, out.data(), &pos, &nx, &ny,
                                     &count, &bin),
            1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR in pif_read_byteShort_image - Cannot bin data like this[3]\n");

  // The record-driven readers cannot return a failure: a short file ends
  // the process.
  ASSERT_EQ(truncate(path.c_str(), 1030), 0);
  EXPECT_PIF_FATAL(pif_read_imgi1(&h, out.data(), &nx, &ny, &k),
                   "ERROR reading section 1");
  // An output too small for the binned plane is refused.
  nx = 1;
  ny = 1;
  EXPECT_PIF_FATAL(pif_read_imgi1(&h, out.data(), &nx, &ny, &k),
                   "Output of \\[1\\] samples cannot hold \\[9\\]");
  pif_close(&h);
}

// A 4 x 4 x 3 map of int16 (mode 20) or int32 (mode 2) samples i - 20.
std::string small_map(const std::string& dir, int mode, bool big,
                      int stored_minimum = 0) {
  Bytes f(big);
  pt::global_header(&f, 1, 4, 4, 3, mode, " 5.000000000E-01");
  pt::data_header(&f, 512, 4, 4, 3, mode);
  // Byte 368 of the data header holds the stored minimum; the map test reads it back as h.minimum.
  f.i32(512 + 368, stored_minimum);
  for (int i = 0; i < 48; ++i) {
    // Mode 20 stores two-byte samples and mode 2 stores four-byte samples.
    if (mode == 20)
      f.i16(1024 + 2 * static_cast<size_t>(i), static_cast<int16_t>(i - 20));
    else
      f.i32(1024 + 4 * static_cast<size_t>(i), i - 20);
  }
  const std::string path =
      dir + "/m" + std::to_string(mode) + (big ? "b" : "l") + ".pif";
  f.save(path);
  return path;
}

TEST(PifReaders, ShortMapInEitherByteOrder) {
  const std::string dir = vt::scratch_dir("pif_rd_wmapi2");
  for (bool big : {false, true}) {
    pif_head h = open_read(small_map(dir, 20, big, -60));
    std::vector<float> out(48);
    int nx = 4, ny = 4, nz = 3;
    pif_read_wmapi2(&h, out.data(), &nx, &ny, &nz);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(out[i], 0.5f * (i - 20));
    EXPECT_EQ(h.data_position, 1024);
    // Header floats of mode 20 go through i2map_scale (1): the header's -60
    // is below the data's -10.
    EXPECT_EQ(h.minimum, -60.0f);
    // The maximum is the data's own: sample 47 gives 0.5 * (47 - 20) = 13.5.
    EXPECT_EQ(h.maximum, 13.5f);

    // First and last are given in reverse, yet the read covers sections 2 and 3: the position
    // lands on section 2 at 1024 + 2 * 16 bytes, and the 32 values are samples 16..47.
    int first = 3, last = 2;
    std::vector<float> two(32);
    pif_read_mapi2(&h, two.data(), &first, &last, &nx, &ny, &nz);
    EXPECT_EQ(h.data_position, 1024 + 2 * 16);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(two[i], 0.5f * (i + 16 - 20));
    pif_close(&h);
  }
}

TEST(PifReaders, IntMapsSectionsAndBoxes) {
  const std::string dir = vt::scratch_dir("pif_rd_wmapi4");
  for (bool big : {false, true}) {
    pif_head h = open_read(small_map(dir, 2, big));
    std::vector<float> out(48);
    // Reading 2 of the 3 sections fills 32 values; out[31] is sample 31, giving 0.5 * 11.
    int nx = 4, ny = 4, nz = 2;
    pif_read_wmapi4(&h, out.data(), &nx, &ny, &nz);
    EXPECT_EQ(out[31], 0.5f * 11);
    int section = 3;
    // Section 3 starts at sample 32, that is 4 * 32 bytes past 1024, and gives 0.5 * (32 - 20) =
    // 6.
    pif_read_seci4(&h, out.data(), &nx, &ny, &section);
    EXPECT_EQ(h.data_position, 1024 + 4 * 32);
    EXPECT_EQ(out[0], 0.5f * 12);
    int first = 2, last = 3;
    // Sections 2..3 again, so out[31] is sample 47, giving 0.5 * 27.
    pif_read_mapi4_(&h, out.data(), &first, &last, &nx, &ny);
    EXPECT_EQ(out[31], 0.5f * 27);
    // Section 0 is refused under the wmapi4 name, with the range shown as [0][0].
    section = 0;
    EXPECT_PIF_FATAL(pif_read_seci4(&h, out.data(), &nx, &ny, &section),
                     "\\[PIF_READ_WMAPI4\\(\\) Invalid section range \\[0\\]\\[0\\]");
    // The map has only 3 sections, so asking for 4 is out of range.
    nz = 4;
    EXPECT_PIF_FATAL(pif_read_wmapi4(&h, out.data(), &nx, &ny, &nz),
                     "Invalid section range \\[1\\]\\[4\\]");
    pif_close(&h);
  }

  // Box of image 2 of a 3 x 3 stack: from 1572.
  Bytes f(true);
  pt::global_header(&f, 3, 3, 3, 1, 46);
  for (size_t at : {512u, 1060u, 1608u}) pt::data_header(&f, at, 3, 3, 1, 46);
  for (int i = 0; i < 9; ++i) f.i32(1572 + 4 * i, 7 * i);
  f.grow(1608 + 512 + 36);
  f.save(dir + "/box.pif");
  pif_head b = open_read(dir + "/box.pif", 2);
  std::vector<float> box(9);
  pif_read_boxi4(&b, box.data());
  // The box reads the current image, 2, whose last sample is 7 * 8.
  EXPECT_EQ(box[8], 56.0f);
  // Only images 1..3 exist.
  b.current_image = 4;
  EXPECT_PIF_FATAL(pif_read_boxi4(&b, box.data()),
                   "\\[PIF_READ_BOXI4\\(\\) Invalid image \\[4\\]");
  pif_close(&b);
}

TEST(PifReaders, StoredBinnedAndBinnedOnReading) {
  const std::string dir = vt::scratch_dir("pif_rd_binmap");
  // Stored binned: the record's 10 x 10 is 5 x 5 on disk (mode 22 exactly
  // half, other modes the odd half).
  for (int mode : {22, 2}) {
    Bytes f;
    pt::global_header(&f, 1, 10, 10, 1, mode);
    pt::data_header(&f, 512, 10, 10, 1, mode);
    // Byte 308 of the data header records BIN_STORED, so the 10 x 10 record is held as 5 x 5 on
    // disk.
    f.i32(512 + 308, 2);
    for (int i = 0; i < 25; ++i) f.i32(1024 + 4 * i, i);
    f.save(dir + "/s.pif");
    pif_head h = open_read(dir + "/s.pif");
    std::vector<float> out(25);
    int nx = 5, ny = 5, nz = 1;
    pif_read_wmapi4(&h, out.data(), &nx, &ny, &nz);
    EXPECT_EQ(out[24], 24.0f);
    nx = ny = 10;
    // A full 10 x 10 request would mean expanding the stored data, and the refusal text differs
    // between mode 22 and the other modes.
    EXPECT_PIF_FATAL(pif_read_wmapi4(&h, out.data(), &nx, &ny, &nz),
                     mode == 22 ? "PIF_READ_WMAPI4\\(\\)  - PRJS/PFTS data\n"
                                  "Incompatible bin factors BIN_STORED\\[2\\] "
                                  "BIN_EXEC\\[1\\]"
                                : "PIF_READ_WMAPI4\\(\\)\nCan't expand BIN!");
    pif_close(&h);
  }

  // A 5 x 5 x 5 int16 ramp x + 10y + 100z binned by 2 in all directions.
  Bytes f;
  pt::global_header(&f, 1, 5, 5, 5, 20);
  pt::data_header(&f, 512, 5, 5, 5, 20);
  for (int z = 0; z < 5; ++z)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x)
        f.i16(1024 + 2 * static_cast<size_t>((z * 5 + y) * 5 + x),
              static_cast<int16_t>(x + 10 * y + 100 * z));
  f.save(dir + "/ramp.pif");
  pif_head h = open_read(dir + "/ramp.pif");
  std::vector<float> out(27, -1.0f);
  int n3 = 3;
  // Requesting 3 x 3 x 3 from 5 x 5 x 5 bins by 2 along every axis.
  pif_read_wmapi2(&h, out.data(), &n3, &n3, &n3);
  // Neighbours before the first row, column and section count as 0:
  // (9 + 90 + 900) / 64.
  EXPECT_EQ(out[0], 999.0f / 64);
  // The centre output (1,1,1) comes from source (2,2,2) = 2 + 20 + 200.
  EXPECT_EQ(out[(1 * 3 + 1) * 3 + 1], 222.0f);
  EXPECT_EQ(out[26], -1.0f);  // the last row, column and section stay
  // The maximum reported is that of the binned output, 222, and not the ramp's 444.
  EXPECT_EQ(h.maximum, 222.0f);
  pif_close(&h);
}

TEST(PifReaders, FilesStoredBinnedPassTheDataHeaderAndRead) {
  // 9 x 9 (x 9) records whose data the file holds binned once: 5 x 5 (x 5).
  const std::string dir = vt::scratch_dir("pif_rd_binned");
  struct Case {
    int mode;
    int nz;
    // Samples stored per record: 25 for a plane and 125 for a 5 x 5 x 5 volume.
    int bytes;  // per sample on disk
  } cases[] = {{20, 9, 2}, {6, 1, 1}, {46, 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const int stored = c.nz == 1 ? 25 : 125;
    Bytes f;
    pt::global_header(&f, 1, 9, 9, c.nz, c.mode);
    pt::data_header(&f, 512, 9, 9, c.nz, c.mode);
    f.i32(512 + 308, 2);
    for (int i = 0; i < stored; ++i) {
      const size_t at = 1024 + static_cast<size_t>(c.bytes * i);
      if (c.bytes == 2) f.i16(at, static_cast<int16_t>(i - 60));
      if (c.bytes == 1) { f.grow(at + 1); f.b[at] = static_cast<unsigned char>(i + 100); }
      if (c.bytes == 4) f.i32(at, 1000 * i);
    }
    f.save(dir + "/b.pif");
    // The data header is read: the samples are there at their stored size.
    pif_head h = open_read(dir + "/b.pif");
    EXPECT_EQ(h.BIN_STORED, 2);
    EXPECT_EQ(h.data_position, 1024);
    // With no scale in the header the readers return the stored values as they are: -60..64,
    // 100..124, and 0..24000.
    int n5 = 5, nzw = c.nz == 1 ? 1 : 5, one = 1;
    if (c.mode == 20) {
      std::vector<float> out(125, -1.0f);
      pif_read_wmapi2(&h, out.data(), &n5, &n5, &nzw);
      EXPECT_EQ(out[0], -60.0f);
      EXPECT_EQ(out[124], 64.0f);
    } else if (c.mode == 6) {
      std::vector<short> out(25, -1);
      pif_read_imgi1(&h, out.data(), &n5, &n5, &one);
      EXPECT_EQ(out[0], 100);
      EXPECT_EQ(out[24], 124);
    } else {
      std::vector<float> out(25, -1.0f);
      pif_read_imgi4(&h, out.data(), &n5, &n5, &one);
      EXPECT_EQ(out[0], 0.0f);
      EXPECT_EQ(out[24], 24000.0f);
    }
    pif_close(&h);

    // One byte short of the stored samples: refused.
    f.b.resize(f.b.size() - 1);
    f.save(dir + "/cut.pif");
    pif_head cut = open_unit(dir + "/cut.pif", 7, "r");
    ASSERT_EQ(pif_read_gh(&cut), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(pif_read_dh(&cut), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[PIF_READ_DATA_HEADER] Image [1] unreadable.\n");
    pif_close(&cut);
  }
}

TEST(PifReaders, RefusalMessagesOfTheOtherReaders) {
  const std::string dir = vt::scratch_dir("pif_rd_refusals");
  pif_head h = open_read(small_map(dir, 20, false));
  std::vector<float> out(48);
  // Section 0 is below the first section, so the range is refused.
  int first = 0, last = 2, n4 = 4, n3 = 3, n2 = 2, image = 2;
  EXPECT_PIF_FATAL(pif_read_mapi2(&h, out.data(), &first, &last, &n4, &n4, &n3),
                   "\\[PIF_READ_MAPI2\\(\\) Invalid section range \\[0\\]\\[2\\]\n");
  first = 1;
  // Binning on reading covers whole maps only.
  EXPECT_PIF_FATAL(pif_read_mapi2(&h, out.data(), &first, &last, &n3, &n3, &n2),
                   "Don't know how to truncate the MAP with binned data.\n"
                   "\\[P_R_M_S_I\\]");
  // A single-map file has no image 2.
  EXPECT_PIF_FATAL(pif_read_imgi4(&h, out.data(), &n4, &n4, &image),
                   "\\[PIF_READ_IMGI4\\(\\) Invalid image \\[2\\]\n");
  h.BIN_STORED = 2;
  EXPECT_PIF_FATAL(pif_read_mapi2(&h, out.data(), &first, &last, &n4, &n4, &n3),
                   "\\*{47}\nPIF_READ_MAPI2\\(\\)\nCan't expand BIN! "
                   "DiskBIN_STORE==\\[2\\] You want\\[1\\]\n\\*{47}\n");
  pif_close(&h);
}

TEST(PifReaders, ShortFilesAndSmallOutputs) {
  const std::string dir = vt::scratch_dir("pif_rd_short");
  const std::string path = small_map(dir, 20, false);
  pif_head h = open_read(path);
  std::vector<float> out(48);
  // Because nx and ny match the stored size, the whole 48-sample map is needed, and a 32-sample
  // output is refused.
  int nx = 4, ny = 4, nz = 2;  // only nz differs: read at the stored size
  EXPECT_PIF_FATAL(pif_read_wmapi2(&h, out.data(), &nx, &ny, &nz),
                   "Output of \\[32\\] samples cannot hold \\[48\\]");
  nz = 3;
  // After truncating to 1100 bytes, only 38 of the 48 two-byte samples remain.
  ASSERT_EQ(truncate(path.c_str(), 1100), 0);
  EXPECT_PIF_FATAL(pif_read_wmapi2(&h, out.data(), &nx, &ny, &nz),
                   "\\[PIF_READ_MAP_SHORT_IMAGE\\] \\[PIF\\] Error accessing file.");
  pif_close(&h);
}

TEST(PifReaders, RawShortSamples) {
  const std::string dir = vt::scratch_dir("pif_rd_raw");
  std::vector<short> got[2];
  for (int big : {0, 1}) {
    Bytes f(big != 0);
    // Mode 1 holds raw int16 samples, here a 3 x 2 plane.
    pt::global_header(&f, 1, 3, 2, 1, 1);
    pt::data_header(&f, 512, 3, 2, 1, 1);
    for (int i = 0; i < 6; ++i) f.i16(1024 + 2 * i, static_cast<int16_t>(-300 * i));
    const std::string path = dir + "/r" + std::to_string(big) + ".pif";
    f.save(path);
    pif_head h = open_read(path);
    got[big].assign(6, 0);
    int pos = 1024, a = 3, b = 2, c = 1;
    pif_read_short_image(&h, got[big].data(), &pos, &a, &b, &c);
    // Two sections would need 12 samples, but the file holds only 6.
    c = 2;
    EXPECT_PIF_FATAL(pif_read_short_image(&h, got[big].data(), &pos, &a, &b, &c),
                     "\\[PIF_READ_SHORT_IMAGE\\] \\[PIF\\] Error accessing file.");
    pif_close(&h);
  }
  EXPECT_EQ(got[0], got[1]);
  // Sample 5 is -300 * 5.
  EXPECT_EQ(got[0][5], -1500);
}

}  // namespace
