// Whole runs whose projection finds little or nothing of the map: one
// warning at every verbose level names the map and the likely cause, and
// the per-point warnings of a pass stay a short list.
#include <string>
#include <vector>

#include "testsupport.h"

namespace {

const char kOutsidePair[] =
    " Warning!!!Point is out of the map boundary!!!\n"
    " The density will be treated as 0.0!!!\n";

// 24^3 maps of 2 A voxels written by a peer library: corner.mrc and
// corner_origin.mrc start at 0 (the latter with its ORIGIN words set, which
// the program does not read), centred.mrc starts at -12.
std::string write_maps() {
  const std::string dir = vt::scratch_dir("radial_log");
  const vt::CommandResult r = vt::run_python(
      dir,
      "import numpy as np, mrcfile\n"
      "z, y, x = np.mgrid[-12:12, -12:12, -12:12].astype(np.float32)\n"
      "d = np.exp(-((np.sqrt(x*x + y*y + z*z) - 7) / 1.5) ** 2)\n"
      "for name, start, origin in [('corner.mrc', 0, 0.0),\n"
      "                            ('corner_origin.mrc', 0, -24.0),\n"
      "                            ('centred.mrc', -12, 0.0)]:\n"
      "    with mrcfile.new(name, overwrite=True) as m:\n"
      "        m.set_data(d.astype(np.float32))\n"
      "        m.voxel_size = 2.0\n"
      "        m.header.nxstart = m.header.nystart = m.header.nzstart = start\n"
      "        m.header.origin = (origin, origin, origin)\n");
  EXPECT_EQ(r.status, 0) << r.out;
  // One operator, the identity, for one-copy averaging.
  vt::write_file(dir + "/one.def",
                 "{===>} skew_use=false;\n\n"
                 "{===>} ncs_op_1=true;\n\n"
                 "{===>} ncs_matrix_1=( 1.0 0.0 0.0 )\n"
                 "                     ( 0.0 1.0 0.0 )\n"
                 "                     ( 0.0 0.0 1.0 );\n\n"
                 "{===>} ncs_vector_1=( 0.0 0.0 0.0 );\n\n"
                 "{===>} map_use=false;\n");
  return dir;
}

const std::string& maps_dir() {
  static const std::string dir = write_maps();
  return dir;
}

std::string tail(const std::string& s) {
  return s.size() > 3000 ? s.substr(s.size() - 3000) : s;
}

// A corner-origin map without the map block at the quiet level: the rays
// leave from a corner of the box, so most samples miss it. The run says so
// once and ends as a complete run; the ORIGIN words are named when set.
TEST(MisCentredProjection, WarnsAtVerboseZero) {
  const std::string dir = maps_dir();
  struct Case {
    const char* map;
    bool origin_line;
  } cases[] = {{"corner.mrc", false}, {"corner_origin.mrc", true}};
  for (const Case& c : cases) {
    const std::string page = std::string(c.map) + ".ps";
    const vt::CommandResult r = vt::run_vorna(
        dir, {"-v", "0", "-D", "5", "-Rbeg", "10", "-Rend", "20", c.map,
              page});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(vt::count_of(r.out, " fall outside the map!!!\n"), 1u) << r.out;
    const size_t at = r.out.find(" Warning!!!");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(line.find(" samples ("), std::string::npos) << line;
    EXPECT_NE(line.find("%) of map " + std::string(c.map) + " fall outside"),
              std::string::npos)
        << line;
    EXPECT_NE(r.out.find("(the map's start is 0 0 0)"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("a map whose start is 0 needs the map block"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(" Warning!!!The ORIGIN words of map " +
                         std::string(c.map) + " are not zero; they are not "
                                              "read") != std::string::npos,
              c.origin_line)
        << r.out;
    EXPECT_TRUE(vt::ps_renders(dir + "/" + page));
  }
}

// The same projection of a map whose centre is at its origin finds the map
// and says nothing.
TEST(MisCentredProjection, CentredMapDoesNotWarn) {
  const std::string dir = maps_dir();
  const vt::CommandResult r = vt::run_vorna(
      dir, {"-v", "0", "-D", "5", "-Rbeg", "10", "-Rend", "20", "centred.mrc",
            "centred.ps"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(vt::count_of(r.out, "Warning"), 0u) << r.out;
  EXPECT_TRUE(vt::ps_renders(dir + "/centred.ps"));
}

// A pass wholly outside the box: 37 x 37 rays of ten radii (100 to 118 A
// in steps of the voxel), 13690 samples. -v 1 lists the first 100 points
// and counts the rest in one line; -v 2 lists every point.
TEST(ProjectionLog, AllOutsidePassListsTheFirstHundred) {
  const std::string dir = maps_dir();
  struct Case {
    const char* level;
    size_t pairs;
    bool summary;
  } cases[] = {{"1", 100, true}, {"2", 13690, false}};
  for (const Case& c : cases) {
    const std::string page = std::string("outside") + c.level + ".ps";
    const vt::CommandResult r = vt::run_vorna(
        dir, {"-v", c.level, "-D", "5", "-Rbeg", "100", "-Rend", "120",
              "corner.mrc", page});
    EXPECT_EQ(r.status, 1) << tail(r.out);
    EXPECT_EQ(vt::count_of(r.out, kOutsidePair), c.pairs) << c.level;
    EXPECT_EQ(vt::count_of(r.out,
                           " Warning!!!13590 more points are out of the map "
                           "boundary (not listed; -v 2 lists them all); their "
                           "density is treated as 0.0!!!\n"),
              c.summary ? 1u : 0u)
        << tail(r.out);
    EXPECT_EQ(vt::count_of(r.out, " Warning!!!13690 of 13690 samples "
                                  "(100.0%) of map corner.mrc fall outside "
                                  "the map!!!\n"),
              1u)
        << tail(r.out);
    if (c.summary) {
      EXPECT_LT(r.out.size(), 16384u) << tail(r.out);
    }
    EXPECT_TRUE(vt::ps_renders(dir + "/" + page));
  }
}

// One-copy averaging whose only copy always misses the map: the grid's
// "Cannot interpolate" pairs, printed at every level, are listed for the
// first 100 of the 1369 rays below -v 2.
TEST(ProjectionLog, NoCopyPairsListedForTheFirstHundred) {
  const std::string dir = maps_dir();
  struct Case {
    const char* level;
    size_t pairs;
    bool summary;
  } cases[] = {{"0", 100, true}, {"1", 100, true}, {"2", 1369, false}};
  for (const Case& c : cases) {
    const std::string page = std::string("nocopy") + c.level + ".ps";
    const vt::CommandResult r = vt::run_vorna(
        dir, {"-v", c.level, "-D", "5", "-A", "2", "-Rmod", "2", "-Rfix",
              "500", "-m", "one.def", "centred.mrc", page});
    EXPECT_EQ(r.status, 1) << tail(r.out);
    EXPECT_EQ(vt::count_of(r.out, " Warning!!!Cannot interpolate density "
                                  "grid "),
              c.pairs)
        << c.level;
    EXPECT_NE(r.out.find(" Warning!!!Cannot interpolate density grid 99\n"
                         " The density will be treated as 0.0!!!\n"),
              std::string::npos);
    EXPECT_EQ(vt::count_of(r.out, " Warning!!!Cannot interpolate density at "
                                  "1269 more grid points (not listed; -v 2 "
                                  "lists them all); their density is treated "
                                  "as 0.0!!!\n"),
              c.summary ? 1u : 0u)
        << tail(r.out);
    EXPECT_TRUE(vt::ps_renders(dir + "/" + page));
  }
}

}  // namespace
