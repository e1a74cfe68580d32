// The synthetic icosahedral example: what the tool writes, its projection
// with NCS averaging, and a whole run on it.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/ico_ops.h"
#include "report_fixture.h"
#include "testsupport.h"
#include "vorna.h"

namespace {

using reportfix::VerboseGuard;

// The tool is built next to the program: <build>/tools/make_example.
std::string tool_path() {
  std::string bin = VORNA_BIN;
  const std::string tail = "/app/vorna";
  return bin.substr(0, bin.size() - tail.size()) + "/tools/make_example";
}

std::string make_example(const std::string& tag) {
  const std::string dir = vt::scratch_dir(tag);
  EXPECT_TRUE(vt::file_exists(tool_path()))
      << tool_path() << " is not built (tools/ is not part of the build)";
  const vt::CommandResult r = vt::run(dir, {tool_path(), dir}, true);
  EXPECT_EQ(r.status, 0) << r.out;
  return dir;
}

struct ExampleMap {
  map_settings ms;
  std::vector<double> rho;
  explicit ExampleMap(const std::string& dir) {
    ms = default_params().map;
    ms.header.fmt = 'X';
    std::string path = dir + "/ico.xplor";
    VerboseGuard v(0);
    EXPECT_EQ(read_map_header(&path[0], &ms), 0);
    rho.resize(static_cast<size_t>(ms.header.actual[0]) * ms.header.actual[1] *
               ms.header.actual[2]);
    EXPECT_EQ(read_map_data(&path[0], &ms, rho.data()), 0);
  }
  double at(int a, int b, int c) const {  // indices relative to the origin
    return rho[(a + 24) + 48 * ((b + 24) + 48 * (c + 24))];
  }
};

// Trilinear samples of the example map at r = 80, 85, 90, 95 (the default
// step is one voxel) over the 60 operators of ico.def, averaged, for each
// line "theta phi value" of rays.txt; prints "bad N" at the end.
const char* const kIndependentAverage = R"PY(
import math, re
import numpy as np
lines = open("ico.xplor").read().split("\n")
nt = int(lines[1])
grid = lines[2 + nt]
f = [int(grid[8*i:8*i+8]) for i in range(9)]
n = [f[2]-f[1]+1, f[5]-f[4]+1, f[8]-f[7]+1]
start = [f[1], f[4], f[7]]
voxel = float(lines[3 + nt][:12]) / f[0]
vals = []
at = 5 + nt
for k in range(n[2]):
    at += 1
    need = n[0]*n[1]
    sec = []
    while len(sec) < need:
        l = lines[at]; at += 1
        sec += [float(l[12*c:12*c+12]) for c in range(len(l)//12)]
    vals += sec[:need]
rho = np.array(vals).reshape(n[2], n[1], n[0])
text = open("ico.def").read()
ops = []
for m in re.finditer(r"ncs_matrix_\d+=\(([^)]*)\)\s*\(([^)]*)\)\s*\(([^)]*)\)", text):
    ops.append(np.array([[float(v) for v in g.split()] for g in m.groups()]))
assert len(ops) == 60
def sample(p):
    fr = [(p[a] - start[a]*voxel)/voxel for a in range(3)]
    if not all(-1 < fr[a] < n[a]-1 for a in range(3)):
        return None
    i, j, k = [int(v) for v in fr]
    u, w, t = fr[0]-i, fr[1]-j, fr[2]-k
    c = lambda a, b, d: rho[k+d, j+b, i+a]
    return ((1-u)*(1-w)*(1-t)*c(0,0,0) + u*(1-w)*(1-t)*c(1,0,0)
            + (1-u)*w*(1-t)*c(0,1,0) + u*w*(1-t)*c(1,1,0)
            + (1-u)*(1-w)*t*c(0,0,1) + u*(1-w)*t*c(1,0,1)
            + (1-u)*w*t*c(0,1,1) + u*w*t*c(1,1,1))
bad = 0
for l in open("rays.txt"):
    th, ph, got = [float(v) for v in l.split()]
    a, b = math.radians(th), math.radians(ph)
    u = np.array([math.cos(a), math.sin(a)*math.cos(b), math.sin(a)*math.sin(b)])
    s = []
    for r in (80.0, 85.0, 90.0, 95.0):
        for R in ops:
            v = sample(R @ (r*u))
            if v is not None: s.append(v)
    want = sum(s)/len(s) if s else 0.0
    ok = abs(got - want) <= 2e-4*max(1.0, abs(want))
    print("%s theta %g phi %g got %g want %g" % ("ok" if ok else "BAD", th, ph, got, want))
    bad += not ok
print("bad", bad)
)PY";

}  // namespace

TEST(Example, ToolWritesSymmetricMapModelAndOperators) {
  const std::string dir = make_example("example");
  ExampleMap m(dir);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(m.ms.header.actual[a], 48);
    EXPECT_EQ(m.ms.header.start[a], -24);
  }
  EXPECT_DOUBLE_EQ(m.ms.header.voxel_size, 5.0);
  EXPECT_DOUBLE_EQ(m.ms.endR, 120.0);
  EXPECT_GT(m.ms.header.map_max, 1.0);  // the turrets are denser than the shell

  // The 2-fold about Z and the 3-fold about (1, 1, 1) map grid points onto
  // grid points: the samples agree to the precision of the text format.
  int checked = 0;
  for (int a = -23; a <= 23; a += 2)
    for (int b = -23; b <= 23; b += 3)
      for (int c = -23; c <= 23; c += 5) {
        const double v = m.at(a, b, c);
        EXPECT_NEAR(m.at(-a, -b, c), v, 1e-5 * (1 + std::fabs(v)));
        EXPECT_NEAR(m.at(c, a, b), v, 1e-5 * (1 + std::fabs(v)));
        if (v > 0.5) ++checked;
      }
  EXPECT_GT(checked, 10);

  // One asymmetric unit of a capsid protein: 60 to 120 standard residues
  // with distinct numbers, every atom inside the protein shell of the map,
  // the outermost on the capsid's outer surface.
  static const std::set<std::string> kStandard = {
      "GLY", "ALA", "SER", "CYS", "THR", "VAL", "PRO", "ASP", "ASN", "LEU",
      "ILE", "MET", "GLU", "GLN", "LYS", "HIS", "PHE", "ARG", "TYR", "TRP"};
  std::istringstream pdb(vt::read_file(dir + "/ico.pdb"));
  std::string line;
  std::map<int, std::string> residues;
  double rmin = 1e9, rmax = 0;
  int atoms = 0;
  while (std::getline(pdb, line)) {
    if (line.compare(0, 4, "ATOM") != 0) continue;
    const std::string name = line.substr(17, 3);
    const int number = std::stoi(line.substr(22, 4));
    EXPECT_EQ(kStandard.count(name), 1u) << line;
    const auto known = residues.emplace(number, name);
    EXPECT_EQ(known.first->second, name) << "two residues numbered " << number;
    const double x = std::stod(line.substr(30, 8)),
                 y = std::stod(line.substr(38, 8)),
                 z = std::stod(line.substr(46, 8));
    const double r = std::sqrt(x * x + y * y + z * z);
    rmin = std::min(rmin, r);
    rmax = std::max(rmax, r);
    ++atoms;
  }
  EXPECT_GE(residues.size(), 60u);
  EXPECT_LE(residues.size(), 120u);
  EXPECT_GE(atoms, 4 * static_cast<int>(residues.size()));
  EXPECT_GT(rmin, 80.0);
  EXPECT_GT(rmax, 96.0);
  EXPECT_LT(rmax, 100.0);

  const std::string def = vt::read_file(dir + "/ico.def");
  EXPECT_EQ(vt::count_of(def, "ncs_op_"), 60u);
  EXPECT_EQ(vt::count_of(def, "ncs_matrix_"), 60u);
  EXPECT_NE(def.find("{===>} ncs_op_60=true;"), std::string::npos);
  EXPECT_NE(def.find("{===>} map_use=false;"), std::string::npos);

  // Existing files are not replaced without -f.
  const vt::CommandResult again = vt::run(dir, {tool_path(), dir}, true);
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.out.find("exists"), std::string::npos);
}

// The 60 copies of the model's outermost residues tile the sphere: every
// ray of the hemisphere lands on a residue, copies of every residue show,
// and on one face of the capsid most residue patches carry their label.
// (Rays near the grid's poles and its phi
// edges are left out: atoms claim rays within a window of grid indices, which
// neither wraps in phi nor widens towards a pole.)
TEST(Example, RoadmapTilesTheSphere) {
  const std::string dir = make_example("exampletiles");
  const vt::CommandResult r =
      vt::run_vorna(dir, {"-v", "2", "-O", "-m", "ico.def", "-p", "ico.pdb",
                          "-c", "1", "-s", "2", "out.ps"});
  ASSERT_EQ(r.status, 1) << r.out.substr(0, 2000);
  EXPECT_TRUE(vt::ps_renders(dir + "/out.ps"));
  const size_t head = r.out.find("   Theta     Phi     Radius");
  ASSERT_NE(head, std::string::npos);
  std::istringstream in(r.out.substr(head));
  std::string line;
  std::getline(in, line);
  int rows = 0, empty = 0;
  std::set<int> numbers, copies;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    double theta, phi, radius;
    if (!(f >> theta >> phi >> radius)) break;
    ++rows;
    if (line.find("N/A") != std::string::npos) {
      if (theta >= 20 && theta <= 160 && phi >= 5 && phi <= 175) ++empty;
      continue;
    }
    // ... Residue /No.  Atom /No.  X Y Z SYMM Density
    const size_t slash = line.find('/');
    numbers.insert(std::stoi(line.substr(slash + 1, 4)));
    std::istringstream tail(line.substr(line.find('/', slash + 1) + 7));
    double x, y, z;
    int symm;
    tail >> x >> y >> z >> symm;
    copies.insert(symm);
  }
  EXPECT_EQ(rows, 181 * 181);
  EXPECT_EQ(empty, 0);
  EXPECT_GE(numbers.size(), 60u);
  EXPECT_GE(copies.size(), 30u);

  const vt::CommandResult face = vt::run_vorna(
      dir, {"-v", "0", "-Tbeg", "25", "-Tend", "100", "-Pbeg", "45", "-Pend",
            "135", "-m", "ico.def", "-p", "ico.pdb", "-c", "1", "-l", "0",
            "16", "-s", "2", "-O", "face.ps"});
  ASSERT_EQ(face.status, 1) << face.out.substr(0, 2000);
  EXPECT_TRUE(vt::ps_renders(dir + "/face.ps"));
  const std::string page = vt::read_file(dir + "/face.ps");
  const size_t from = page.find("%% Start labeling the residue");
  const size_t to = page.find("%% End of labeling the residues");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // Name and number: two shows per label.
  EXPECT_GT(vt::count_of(page.substr(from, to - from), ") show"), 2u * 120);
}

// Averaged over all 60 operators, the projection of the example is itself
// icosahedral: the directions (theta, phi) and (180 - theta, 180 - phi) are
// one 2-fold turn apart about Z (polar system 1).
TEST(Example, AveragedProjectionIsSymmetric) {
  const std::string dir = make_example("exampleavg");
  ExampleMap m(dir);
  const std::vector<ico::Mat> ops = ico::operators();
  plot_params p = default_params();
  p.matrix_max = 100;
  p.ncs_n = 60;
  std::vector<transform_matrix> mats(100);
  for (int k = 0; k < 60; ++k) {
    mats[k].use = 1;
    for (int e = 0; e < 9; ++e) mats[k].rotation[e] = ops[k][e];
  }
  p.delta_angle = 10.0;
  p.n_phi = p.n_theta = 19;
  std::vector<grid_point> grid(19 * 19);
  for (int i = 0; i < 19; ++i)
    for (int j = 0; j < 19; ++j) {
      grid_point& g = grid[i * 19 + j];
      g = grid_point{};
      g.theta = 10.0 * j;
      g.phi = 10.0 * i;
      g.atom_index = -1;
    }
  m.ms.average = 1;
  m.ms.Rmod = 1;
  m.ms.begR = 80.0;
  m.ms.endR = 100.0;
  data_limits l{};
  init_limits(&l);
  VerboseGuard v(0);
  radial_map(m.rho.data(), grid.data(), &l, mats.data(), nullptr, m.ms, p);
  EXPECT_GT(l.density_max - l.density_min, 0.1);
  for (int i = 0; i < 19; ++i)
    for (int j = 0; j < 19; ++j)
      EXPECT_NEAR(grid[i * 19 + j].value, grid[(18 - i) * 19 + (18 - j)].value,
                  1e-9)
          << "theta " << 10 * j << " phi " << 10 * i;

  std::string rays;
  for (size_t g = 0; g < grid.size(); g += 23) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%f %f %12.5E\n", grid[g].theta,
                  grid[g].phi, grid[g].value);
    rays += buf;
  }
  vt::write_file(dir + "/rays.txt", rays);
  const vt::CommandResult py = vt::run_python(dir, kIndependentAverage);
  EXPECT_EQ(py.status, 0) << py.out;
  EXPECT_NE(py.out.find("bad 0"), std::string::npos) << py.out;
  EXPECT_GE(vt::count_of(py.out, "ok theta"), 10u) << py.out;
}

// A whole run on the example with averaging and contours: the page renders
// and the grid table agrees with values computed here independently.
TEST(Example, RunWithAveragingAndContours) {
  const std::string dir = make_example("examplerun");
  const vt::CommandResult r = vt::run_vorna(
      dir, {"-v", "2", "-A", "1", "-C", "0.5", "3.0", "0.5", "1", "0", "-Rbeg",
            "80", "-Rend", "100", "-D", "5", "-m", "ico.def", "-p", "ico.pdb",
            "ico.xplor", "out.ps"});
  ASSERT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(vt::ps_renders(dir + "/out.ps"));

  // Theta, phi and density of every grid-table line.
  const std::string table =
      r.out.substr(r.out.find("   Theta     Phi     Radius"));
  std::istringstream in(table);
  std::string line;
  std::getline(in, line);
  std::string rays;
  int rows = 0;
  while (std::getline(in, line) && rows < 1000) {
    std::istringstream f(line);
    double theta, phi;
    if (!(f >> theta >> phi)) break;
    const std::string value = line.substr(line.find_last_of(' ') + 1);
    ++rows;
    if (rows % 97 == 1)
      rays += std::to_string(theta) + " " + std::to_string(phi) + " " +
              value + "\n";
  }
  ASSERT_GT(rows, 100);
  vt::write_file(dir + "/rays.txt", rays);

  const vt::CommandResult py = vt::run_python(dir, kIndependentAverage);
  EXPECT_EQ(py.status, 0) << py.out;
  EXPECT_NE(py.out.find("bad 0"), std::string::npos) << py.out;
  EXPECT_GE(vt::count_of(py.out, "ok theta"), 5u) << py.out;
}

namespace {

// The y of every line of the information block, column by column (keyed by
// the column's x), in page order.
std::map<double, std::vector<double>> information_lines(const std::string& page) {
  std::map<double, std::vector<double>> columns;
  const size_t from = page.find("%% Put Informations\n");
  const size_t to = page.find("%% End of Informations\n");
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  std::istringstream in(page.substr(from, to - from));
  std::string line;
  while (std::getline(in, line)) {
    double x, y;
    char op[16];
    if (std::sscanf(line.c_str(), " %lf inch %lf inch %15s", &x, &y, op) == 3 &&
        std::string(op) == "moveto") {
      columns[x].push_back(y);
    }
  }
  return columns;
}

const std::vector<std::string> kReadmeExample = {
    "-A", "1", "-C", "0.8", "1.6", "0.2", "3", "0", "-Rbeg", "80", "-Rend", "100",
    "-m", "ico.def", "-p", "ico.pdb", "-c", "2", "-l", "0", "16", "-s", "2",
    "ico.xplor", "example.ps"};

}  // namespace

TEST(Example, ReadmeExampleKeepsItsInformationOnThePage) {
  const std::string dir = make_example("readme");
  const vt::CommandResult r = vt::run_vorna(dir, kReadmeExample);
  ASSERT_EQ(r.status, 1) << r.out;
  const std::string page = vt::read_file(dir + "/example.ps");
  EXPECT_TRUE(vt::ps_renders(dir + "/example.ps"));
  const auto columns = information_lines(page);
  ASSERT_EQ(columns.size(), 2u);
  for (const auto& column : columns) {
    SCOPED_TRACE(column.first);
    const std::vector<double>& ys = column.second;
    ASSERT_GT(ys.size(), 20u);
    EXPECT_DOUBLE_EQ(ys.front(), 2.2);  // the top as computed, floored
    for (size_t k = 0; k < ys.size(); ++k) {
      EXPECT_GE(ys[k], 0.1) << k;
      if (k > 0) {
        EXPECT_GE(ys[k - 1] - ys[k], 0.07 - 1e-4) << k;
      }
    }
  }
  // Both columns had to close up to end 0.1 inch above the edge.
  EXPECT_NE(page.find("     1.2000 inch     0.1000 inch moveto\n"
                      " ( Number of Matrices: 60) show\n"),
            std::string::npos);
  EXPECT_NE(page.find("     3.8000 inch     0.1000 inch moveto\n"
                      " ( Phi   range:"),
            std::string::npos);
}

TEST(Example, ColumnsThatFitKeepTheirSpacing) {
  const std::string dir = make_example("fits");
  const vt::CommandResult r =
      vt::run_vorna(dir, {"-O", "-p", "ico.pdb", "-m", "ico.def", "-c", "2", "out.ps"});
  ASSERT_EQ(r.status, 1) << r.out;
  for (const auto& column : information_lines(vt::read_file(dir + "/out.ps"))) {
    const std::vector<double>& ys = column.second;
    for (double y : ys) {
      const double k = (ys.front() - y) / 0.09;
      EXPECT_NEAR(k, std::round(k), 1e-3) << column.first << " " << y;
    }
  }
}

// Ranges nothing ever set (a map read but not projected, a region with no
// atom of the model) are left off the page and the colour bar is unlabelled.
TEST(Example, UnsetRangesAreNotPrinted) {
  const std::string dir = make_example("unset");
  const std::vector<std::vector<std::string>> runs = {
      {"-p", "ico.pdb", "-m", "ico.def", "ico.xplor", "nm.ps"},
      {"-O", "-p", "ico.pdb", "-c", "2", "-Xbeg", "1000", "-Xend", "2000", "na.ps"},
  };
  for (const auto& args : runs) {
    const std::string name = args.back();
    SCOPED_TRACE(name);
    const vt::CommandResult r = vt::run_vorna(dir, args);
    ASSERT_EQ(r.status, 1) << r.out;
    const std::string page = vt::read_file(dir + "/" + name);
    EXPECT_EQ(page.find("340282"), std::string::npos);
    EXPECT_EQ(page.find("E+38"), std::string::npos);
    EXPECT_EQ(r.out.find("340282"), std::string::npos);
    EXPECT_TRUE(vt::ps_renders(dir + "/" + name));
  }
  const std::string nm = vt::read_file(dir + "/nm.ps");
  EXPECT_EQ(nm.find("Density Range"), std::string::npos);
  EXPECT_NE(nm.find(" ( Density Averge:"), std::string::npos);
  const std::string na = vt::read_file(dir + "/na.ps");
  EXPECT_NE(na.find(" ( No atom was found in the range!!!) show\n"), std::string::npos);
  EXPECT_EQ(na.find(" ( X range:"), std::string::npos);
  EXPECT_NE(na.find("%% Show Label\n%% End Show Label\n"), std::string::npos);
}

// The map's format comes from the file's own name: the example run from a
// folder whose name holds a format's ending is the run beside the program.
TEST(Example, DottedFolderDoesNotChooseTheFormat) {
  for (const std::string folder : {"run.em", "my.data", "data.pif"}) {
    SCOPED_TRACE(folder);
    const std::string dir = vt::scratch_dir("dotted");
    ASSERT_EQ(mkdir((dir + "/" + folder).c_str(), 0755), 0);
    const vt::CommandResult made = vt::run(dir, {tool_path(), folder}, true);
    ASSERT_EQ(made.status, 0) << made.out;
    const vt::CommandResult r = vt::run_vorna(
        dir, {"-m", folder + "/ico.def", "-Rbeg", "80", "-Rend", "100", "-C", "0.6",
              "1.4", "0.2", "5", "16", "-D", "3", folder + "/ico.xplor", "out.ps"});
    ASSERT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("  Filename :    " + folder + "/ico.xplor\n    Format :    Xplor \n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(vt::ps_renders(dir + "/out.ps"));
  }
}

// The tool makes the folder it is given, and the ones it is in; where it
// cannot, it says why on a line of its own.
TEST(Example, ToolMakesItsFolder) {
  const std::string dir = vt::scratch_dir("toolfolder");
  const vt::CommandResult made = vt::run(dir, {tool_path(), "new/deeper"}, true);
  ASSERT_EQ(made.status, 0) << made.out;
  for (const char* name : {"ico.xplor", "ico.pdb", "ico.def"}) {
    EXPECT_TRUE(vt::file_exists(dir + "/new/deeper/" + name)) << name;
  }
  vt::write_file(dir + "/plain", "a file\n");
  const vt::CommandResult r = vt::run(dir, {tool_path(), "plain/sub"}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "make_example: cannot make plain/sub: Not a directory\n");
  EXPECT_EQ(vt::read_file(dir + "/plain"), "a file\n");
}

namespace {

struct ToolArgumentsCase {
  std::vector<std::string> args;
  int status;
  bool on_stdout;  // the usage on standard output, else on standard error
};

}  // namespace

// -h and --help print the tool's usage and succeed; any other argument
// that begins with "-" but -f is refused with the usage on standard error.
// Neither makes anything.
TEST(Example, ToolArgumentsAskingForHelpOrUnknown) {
  const std::string usage = "usage: make_example [-f] DIR\n";
  const std::vector<ToolArgumentsCase> cases = {
      {{"-h"}, 0, true},
      {{"--help"}, 0, true},
      {{"-f", "out", "-h"}, 0, true},
      {{"-x"}, 2, false},
      {{"--force"}, 2, false},
      {{"-fx"}, 2, false},
      {{"--"}, 2, false},
      {{"--", "out"}, 2, false},
      {{"out", "-x"}, 2, false},
      {{"-f", "-", "out"}, 2, false},
  };
  for (const ToolArgumentsCase& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const std::string dir = vt::scratch_dir("toolargs");
    std::vector<std::string> argv = {tool_path()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const vt::CommandResult out = vt::run(dir, argv);
    const vt::CommandResult both = vt::run(dir, argv, true);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(both.status, c.status);
    EXPECT_EQ(out.out, c.on_stdout ? usage : "");
    EXPECT_EQ(both.out, usage);
    EXPECT_TRUE(vt::snapshot(dir).empty());
  }
  // What it prints for a success cannot be written (standard output on a
  // full device): no success then, and standard error says why. The files
  // made before stay, whole.
  const std::string dir = vt::scratch_dir("toolargs");
  const vt::CommandResult full = vt::run(
      dir, {"/bin/sh", "-c",
            "\"$0\" -h 2>&1 >/dev/full; echo $?; \"$0\" out 2>&1 >/dev/full; echo $?",
            tool_path()});
  const std::string lost =
      "make_example: standard output could not be written: No space left on device\n1\n";
  EXPECT_EQ(full.out, lost + lost);
  ASSERT_EQ(vt::run(dir, {tool_path(), "whole"}).status, 0);
  EXPECT_EQ(vt::snapshot(dir + "/out"), vt::snapshot(dir + "/whole"));
  EXPECT_EQ(vt::snapshot(dir + "/out").size(), 3u);
}
