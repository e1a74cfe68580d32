// Writes the seed inputs of the fuzz targets into DIR/<target>/: maps and
// image stacks in every format and mode the library writes, PIF files made
// through the PIF library itself (both byte orders), a CCD image, PDB and
// matrix files, and command lines. Usage: fuzz_seeds DIR
#include <sys/stat.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "libPIF.h"

namespace {

// Set from argv[1] in main before any path is built.
std::string g_root;

// Creates one level only and ignores mkdir's failure, so an existing directory is reused; the root
// must already exist, which main ensures.
std::string dir_of(const std::string& target) {
  const std::string d = g_root + "/" + target;
  mkdir(d.c_str(), 0755);
  return d;
}

// Status 2 ends the whole seed run at the first unwritable file.
void fail(const std::string& what) {
  fprintf(stderr, "fuzz_seeds: %s\n", what.c_str());
  exit(2);
}

// Any of a failed open, a short write or a failed close ends the run through fail().
void text_file(const std::string& target, const std::string& name,
               const std::string& body) {
  const std::string path = dir_of(target) + "/" + name;
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr || fwrite(body.data(), 1, body.size(), f) != body.size() ||
      fclose(f) != 0) {
    fail("cannot write " + path);
  }
}

// A ramp plus a wave, so values differ along the array: with scale 3, i = 0 gives 0 and i = 4
// gives 3 * sin(2.8) + 1, about 2.0.
std::vector<float> samples(int n, float scale) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[i] = scale * std::sin(0.7f * i) + 0.25f * i;
  return v;
}

// name is given as a mutable buffer: the library cuts names in place.
struct Name {
  // snprintf truncates a longer path to 511 characters plus the terminator.
  char buf[512];
  explicit Name(const std::string& s) { snprintf(buf, sizeof buf, "%s", s.c_str()); }
};

// Writes one map per size, named by its digits run together: {5, 3, 2} with ".xplor" becomes
// map_532.xplor. For R, T and P a second copy, sec_..., then has its last section rewritten.
void maps(char letter, const char* target, const char* ext) {
  const int sizes[][3] = {{5, 5, 5}, {5, 3, 2}, {2, 2, 2}};
  for (const auto& s : sizes) {
    int nx = s[0], ny = s[1], nz = s[2], quiet = 0;
    float pixel = 2.5f;
    std::vector<float> v = samples(nx * ny * nz, 3.0f);
    Name name(dir_of(target) + "/map_" + std::to_string(nx) + std::to_string(ny) +
              std::to_string(nz) + ext);
    char fmt = letter;
    // The writer takes ny before nx. A failure here is fatal, unlike the image-stack writers
    // below.
    if (write_map_(name.buf, &fmt, &ny, &nx, &nz, v.data(), &quiet, &pixel) != 0) {
      fail(std::string("write_map_ ") + name.buf);
    }
    if (letter == 'R' || letter == 'T' || letter == 'P') {
      // A section written into the map afterwards.
      Name again(dir_of(target) + "/sec_" + std::to_string(nx) + std::to_string(ny) +
                 std::to_string(nz) + ext);
      if (write_map_(again.buf, &fmt, &ny, &nx, &nz, v.data(), &quiet, &pixel) != 0) {
        fail(std::string("write_map_ ") + again.buf);
      }
      // Rewrites section nz, with samples of the opposite scale so the new plane differs from the
      // one written.
      int sec = nz;
      std::vector<float> plane = samples(nx * ny, -1.0f);
      if (write_map_sec_(again.buf, &fmt, &ny, &nx, &nz, &sec, plane.data()) != 0) {
        fail(std::string("write_map_sec_ ") + again.buf);
      }
    }
  }
}

// Three write modes of a stack of three 5-column images; mode 3 uses 3 rows instead of 5. A writer
// that refuses a mode only prints a note.
void stacks(char letter, const char* target, const char* ext, bool shorts) {
  for (int wmode = 1; wmode <= 3; ++wmode) {
    int nx = 5, ny = wmode == 3 ? 3 : 5, n = 3, quiet = 0, w = wmode;
    std::vector<float> v = samples(nx * ny * n, 40.0f);
    std::vector<float> extra = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f};
    char fmt = letter;
    Name name(dir_of(target) + "/img" + std::to_string(wmode) + ext);
    // A writer that refuses a combination leaves no seed; the others do.
    if (write_img_(&w, name.buf, &fmt, &ny, &nx, &n, v.data(), extra.data(), &quiet) != 0) {
      fprintf(stderr, "fuzz_seeds: no seed %s\n", name.buf);
    }
    if (!shorts) continue;
    // static_cast truncates toward zero: with scale 40, sample 1 is 40 * sin(0.7) + 0.25, about
    // 26.02, stored as 26.
    std::vector<short> s(v.size());
    for (size_t i = 0; i < v.size(); ++i) s[i] = static_cast<short>(v[i]);
    // w was passed by pointer to the float writer, so it is set again for the short writer.
    w = wmode;
    Name sname(dir_of(target) + "/simg" + std::to_string(wmode) + ext);
    if (write_Simg_(&w, sname.buf, &fmt, &ny, &nx, &n, s.data(), extra.data(), &quiet) != 0) {
      fprintf(stderr, "fuzz_seeds: no seed %s\n", sname.buf);
    }
  }
}

// PIF files written through the PIF library: a map of mode 20 and an int32
// map of mode 2 in the file byte order given, and a map stored binned.
void pif_direct(const char* target, int big_endian, int bin_stored) {
  // For each mode, e.g. mode 20, big-endian, binned 2 gives direct_m20_e1_b2.pif.
  for (int mode : {20, 2}) {
    const std::string path = dir_of(target) + "/direct_m" + std::to_string(mode) +
                             "_e" + std::to_string(big_endian) + "_b" +
                             std::to_string(bin_stored) + ".pif";
    Name name(path);
    pif_head h;
    // Order kept here: open, fill the record, global header, data header, samples, close.
    pif_init_head(&h);
    h.unit = 9;
    char wmode[] = "w";
    pif_open(name.buf, &h.unit, wmode);
    int nx = 5, ny = 5, nz = 3;
    h.image_count = 1;
    h.current_image = 1;
    h.mode = mode;
    h.nx = nx;
    h.ny = ny;
    h.nz = nz;
    h.byte_order = big_endian;
    h.inv_scale = 100.0f;
    h.scale = 0.01f;
    h.minimum = -3;
    h.maximum = 5;
    pif_write_gh(&h);
    pif_write_dh(&h);
    std::vector<float> v = samples(nx * ny * nz, 2.0f);
    if (mode == 20) {
      pif_write_wmapi2(&h, v.data(), &nx, &ny, &nz);
    } else {
      pif_write_wmapi4(&h, v.data(), &nx, &ny, &nz);
    }
    pif_close(&h);
    // Only a stored bin of 2 is patched; 1 leaves the file as the writer made it.
    if (bin_stored != 1) {
      // The writers store unbinned samples only; the flag of a file that
      // holds binned ones (image 1's data header, byte 308) is set here.
      const unsigned char le[4] = {static_cast<unsigned char>(bin_stored), 0, 0, 0};
      const unsigned char be[4] = {0, 0, 0, static_cast<unsigned char>(bin_stored)};
      FILE* f = fopen(path.c_str(), "r+b");
      // The seek adds 512 to 308, taking image 1's data header to begin at byte 512.
      if (f == nullptr || fseek(f, 512 + 308, SEEK_SET) != 0 ||
          fwrite(big_endian ? be : le, 1, 4, f) != 4 || fclose(f) != 0) {
        fail("cannot mark " + path);
      }
    }
  }
}

// map_target reads nx = 1 + byte0 % 64, ny = 1 + byte1 % 64 and offset = 2 * byte2: here 6, 5 and
// 4.0. The second file gives 2, 3 and 0.0 from only five bytes.
void ccd() {
  std::string body = {char(5), char(4), char(2)};
  // i * 7 runs past 255 and wraps when converted to char, so the 64 bytes cover many values.
  for (int i = 0; i < 64; ++i) body += static_cast<char>(i * 7);
  text_file("map_D", "ccd.dat", body);
  text_file("map_D", "short.dat", std::string("\x01\x02\x00\xff\xfe", 5));
}

// The model varies chains, record type (one HETATM), occupancy 0.5 and a negative B value; the
// colour file's last line lacks the last two columns.
void pdb() {
  const std::string atoms =
      "HEADER    SEED\n"
      "ATOM      1  N   MET A   1      11.104  93.415  48.102  1.00 20.00           N\n"
      "ATOM      2  CA  MET A   1      12.560  93.220  48.300  1.00 25.00           C\n"
      "ATOM      3  O   GLY A   2      13.000  94.000  49.000  0.50 80.00           O\n"
      "ATOM      4  SG  CYS B  17     -10.000 -90.000  20.000  1.00 -5.00           S\n"
      "HETATM    5  FE  HEM C  99       1.000   2.000   3.000  1.00 10.00          FE\n"
      "ATOM      6  CB  HSD A   3      14.000  95.000  50.000  1.00  0.00           C\n"
      "END\n";
  text_file("pdb", "model.pdb", atoms);
  const std::string colours =
      "ATOM      1  CA  MET A   1       1.000   0.000   0.000  1.00  0.00\n"
      "ATOM      2  CA  GLY A   2       0.000   1.000   0.000  1.00  0.00\n"
      "ATOM      3  CA  CYS B  17       0.000   0.000   1.000\n";
  text_file("pdb", "colours.pdb", colours);
}

// Blocks for skew, two NCS operators (the second switched off), the input map (inverted) and two
// additional maps, map0 and map1, matching the two maps matrix_target supplies.
void matrix() {
  const std::string def =
      "{* skew *}\n"
      "{===>} skew_use=true;\n"
      "{===>} skew_matrix=( 1.0 0.0 0.0 )\n"
      "                   ( 0.0 1.0 0.0 )\n"
      "                   ( 0.0 0.0 1.0 );\n"
      "\n"
      "{===>} skew_vector=( 0.0 0.0 0.0 );\n"
      "{===>} ncs_op_1=true;\n"
      "{===>} ncs_matrix_1=( 1.0 0.0 0.0 )\n"
      "                    ( 0.0 1.0 0.0 )\n"
      "                    ( 0.0 0.0 1.0 );\n"
      "{===>} ncs_vector_1=( 0.0 0.0 0.0 );\n"
      "{===>} ncs_op_2=false;\n"
      "{===>} ncs_matrix_2=( 0.309 -0.809 0.5 )\n"
      "                    ( 0.809 0.5 0.309 )\n"
      "                    ( -0.5 0.309 0.809 );\n"
      "{===>} ncs_vector_2=( 1.0 2.0 3.0 );\n"
      "{===>} map_use=invert;\n"
      "{===>} map_matrix=( 0.0 1.0 0.0 )\n"
      "                  ( -1.0 0.0 0.0 )\n"
      "                  ( 0.0 0.0 1.0 );\n"
      "\n"
      "{===>} map_vector=( 5.0 5.0 5.0 );\n"
      "{===>} map0_use=true;\n"
      "{===>} map0_matrix=( 1.0 0.0 0.0 )\n"
      "                   ( 0.0 1.0 0.0 )\n"
      "                   ( 0.0 0.0 1.0 );\n"
      "\n"
      "{===>} map0_vector=( 0.0 0.0 0.0 );\n"
      "{===>} map1_use=true;\n"
      "{===>} map1_matrix=( 1.0 0.0 0.0 )\n"
      "                   ( 0.0 1.0 0.0 )\n"
      "                   ( 0.0 0.0 1.0 );\n"
      "\n"
      "{===>} map1_vector=( 0.0 0.0 0.0 );\n";
  text_file("matrix", "ncs.def", def);
}

// Each string is one command line, one argument a line, as options_target splits its input; they
// are written to cmd0 onwards.
void options() {
  const char* lines[] = {
      "map.xplor\nout.ps",
      "-S\n2\n-Pbeg\n-30\n-Pend\n30\n-Tbeg\n10\n-Tend\n80\n-D\n0.5\nmap.mrc\nout.ps",
      "-Xbeg\n-10\n-Xend\n10\n-Ybeg\n-5\n-Yend\n5\n-Zbeg\n0\n-Zend\n1\n-O\n-p\na.pdb\nout.ps",
      "-E\n2\n-e0\nb.xplor\n-e1\nc.mrc\n-A0\n1\n-A1\n2\n-I0\n-R1beg\n100\n-R1mod\n2\n-C1\n1\n5\n1\n3\n0\nm.xplor\no.ps",
      "-A\n1\n-I\n-Rbeg\n140\n-Rend\n160\n-Rfix\n150\n-Rstep\n1\n-Rmod\n2\n-C\n1\n5\n1\n3\n0\n-C\n0\n2\n0.5\n1\n4\nm.pif\no.ps",
      "-t\n12\n3\n-Q\n-q\nb.pdb\n-a\n1000\n-B\n0.5\n2\n-b\n1.5\n-l\n5\n3\nm.xplor\no.ps",
      "-rmin\n100\n-rmax\n200\n-rfix\n150\n-rmod\n2\n-xmin\n-1\n-xmax\n1\n-ymin\n-1\n-ymax\n1\n-zmin\n0\n-zmax\n9\nm\no",
      "-c\n3\n-G\n0.5\n-g\n0.1\n-dmin\n0\n-dmax\n9\n-dmid\n4\n-s\n2\n-sc\n4\n-ss\n6\n-sb\n1\n-sl\n3\n-sg\n2\n-sh\n5\nm\no",
      "-c\ncolour.pdb\n-m\nncs.def\n-M\n200\n-N\n2\n31.7\n0\n5\n3\n1\n20.9\n36\n3\n4\n2\nm\no",
      "-L\n1\n0\n0\n90\n45\n2\n3\n-F\n2\n30\n40\n12\n1\nlabel (a)\n50\n60\n10\n2\nB\\\nm\no",
      "-v\n0\n-sx\n7\n-Dx\n2\nm\no\nextra\n-v\n0",
      "-h",
      "-E\n1\n-R0beg\n140\n-C0\n1\n5\n1\n3\n0\n-c\n12\nm\no",
  };
  int k = 0;
  for (const char* l : lines) text_file("options", "cmd" + std::to_string(k++), l);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the output root, is accepted.
  if (argc != 2) fail("usage: fuzz_seeds DIR");
  g_root = argv[1];
  // A failed mkdir is ignored here; a root that cannot be used shows up at the first failed write.
  mkdir(g_root.c_str(), 0755);
  // libtiff's notes on the codec the writer picks are not news here.
  TIFFSetWarningHandler(nullptr);

  // Maps first, then stacks, into the same per-format directories; the MRC stacks get no short
  // variant.
  maps('X', "map_X", ".xplor");
  maps('M', "map_M", ".mrc");
  maps('R', "map_R", ".rif");
  maps('C', "map_C", ".cif");
  maps('T', "map_T", ".tif");
  maps('P', "map_P", ".pif");
  stacks('R', "map_R", ".rif", true);
  stacks('C', "map_C", ".cif", true);
  stacks('T', "map_T", ".tif", true);
  stacks('M', "map_M", ".mrc", false);
  stacks('P', "map_P", ".pif", true);
  // The PIF library reads what the map library's PIF writers make too.
  maps('P', "pif", ".pif");
  stacks('P', "pif", ".pif", true);
  // Both byte orders times stored bins 1 and 2, each with modes 20 and 2, give eight files in pif;
  // map_P gets the big-endian unbinned pair only.
  for (int e = 0; e <= 1; ++e) {
    for (int b = 1; b <= 2; ++b) pif_direct("pif", e, b);
  }
  pif_direct("map_P", 1, 1);
  // The CCD, PDB, matrix and command-line seeds go to map_D, pdb, matrix and options.
  ccd();
  pdb();
  matrix();
  options();
  return 0;
}
