// The README's "Your own map and model" section, run as written on a map laid
// out as archives distribute them: float MRC written by mrcfile, cubic, its
// origin at the box corner and the particle centre at voxel n/2, holding an
// icosahedral shell with turrets on the five-fold axes of the standard
// orientation; the model is the example's, moved into the map's frame. The
// same map and model turned 90 degrees about Z stand for the section's other
// orientation, and turned into each setting of examples/map-blocks.txt for
// the blocks there. Also Build's commands that draw the example without root.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace {

// The tool is built next to the program: <build>/tools/make_example.
std::string build_dir() {
  const std::string bin = VORNA_BIN;
  return bin.substr(0, bin.size() - std::string("/app/vorna").size());
}

struct Block {
  std::string lang;
  std::string text;
};

// The fenced code blocks of the README section with this heading.
std::vector<Block> section_blocks(const std::string& heading) {
  const std::string readme = vt::read_file(vt::source_path("README.md"));
  const size_t from = readme.find("\n## " + heading + "\n");
  EXPECT_NE(from, std::string::npos) << "README has no section " << heading;
  if (from == std::string::npos) return {};
  const size_t to = readme.find("\n## ", from + 1);
  std::istringstream in(readme.substr(from, to == std::string::npos
                                                ? std::string::npos
                                                : to - from));
  std::vector<Block> blocks;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "```") == 0) {
      if (!inside) blocks.push_back({line.substr(3), ""});
      inside = !inside;
    } else if (inside) {
      blocks.back().text += line + "\n";
    }
  }
  EXPECT_FALSE(inside) << "unclosed code block";
  return blocks;
}

// Shell commands of one block, continuation lines joined.
std::vector<std::string> block_commands(const Block& b) {
  std::vector<std::string> out;
  std::istringstream in(b.text);
  std::string line, cmd;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\\') {
      cmd += line.substr(0, line.size() - 1);
      continue;
    }
    cmd += line;
    if (cmd.find_first_not_of(' ') != std::string::npos) out.push_back(cmd);
    cmd.clear();
  }
  return out;
}

// The section centres the model once for each orientation of its map: the
// awk lines for the turned one also turn the model back (x from y, and the
// general form with the quarter turn's numbers). A command is run for one
// orientation or for both (the other commands, the filter of what vorna
// reads among them), or for neither: the python3 lines that make a map or a
// model vorna reads out of one it refuses start from files of their own,
// which tests of their own make.
bool runs_for(const std::string& command, bool turned) {
  if (command.compare(0, 8, "python3 ") == 0) return false;
  if (command.find("x - substr($0, 31, 8)") != std::string::npos ||
      command.find("-v r11=") != std::string::npos)
    return turned;
  return !turned || command.find("substr($0, 31, 8) - x") == std::string::npos;
}

// Shell commands of the section for a map of the standard orientation or
// one turned 90 degrees about Z, continuation lines joined.
std::vector<std::string> section_commands(bool turned = false) {
  std::vector<std::string> out;
  for (const Block& b : section_blocks("Your own map and model")) {
    if (b.lang != "sh") continue;
    for (const std::string& c : block_commands(b))
      if (runs_for(c, turned)) out.push_back(c);
  }
  return out;
}

// The section's python3 line that uses the module, run with Debian's
// interpreter, which has it.
std::string python_line(const std::string& module) {
  for (const Block& b : section_blocks("Your own map and model")) {
    if (b.lang != "sh") continue;
    for (const std::string& c : block_commands(b))
      if (c.compare(0, 8, "python3 ") == 0 && c.find(module) != std::string::npos)
        return "/usr/bin/" + c;
  }
  ADD_FAILURE() << "README section has no python3 line with " << module;
  return "false";
}

// The map block of the section for either orientation: the identity, or
// the other one, the quarter turn about Z.
std::string map_block(bool turned = false) {
  for (const Block& b : section_blocks("Your own map and model"))
    if (b.lang == "text" && b.text.compare(0, 20, "{===>} map_use=true;") == 0 &&
        (b.text.find("map_matrix=( 1 0 0 )") == std::string::npos) == turned)
      return b.text;
  ADD_FAILURE() << "README section has no map block for "
                << (turned ? "the turned" : "the standard") << " orientation";
  return "";
}

// The example's operators with a map block in place of their map_use=false
// line, as the README says to make ncs.def.
std::string with_map_block(const std::string& def, const std::string& block) {
  const std::string off = "{===>} map_use=false;\n";
  const size_t at = def.find(off);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return def;
  std::string ncs = def;
  ncs.replace(at, off.size(), block);
  return ncs;
}

vt::CommandResult shell(const std::string& dir, const std::string& command) {
  const std::string bin = VORNA_BIN;
  const std::string path = bin.substr(0, bin.rfind('/'));
  return vt::run(dir, {"/bin/bash", "-c", "PATH=" + path + ":$PATH; " + command},
                 true);
}

// The archive's particle: a 128^3 grid of 2.0 A voxels, start 0 on every
// axis, with the particle centre at voxel 64 (c = 128.0 A), as x, y and z
// in A from that centre; the density of the standard orientation there, a
// shell at 90 A with turrets on the five-fold axes, and a knob off the
// symmetry axes, which the particle's own symmetry cannot hide when a map
// is turned; the example's model carried into a map's frame, each atom p
// to R p + c.
const char* const kArchive = R"PY(
import numpy as np
n, v = 128, 2.0
c = n // 2
z, y, x = (np.mgrid[0:n, 0:n, 0:n].astype(np.float64) - c) * v
phi = (1 + 5 ** 0.5) / 2
axes = []
for s in (1.0, -1.0):
    for a in ((0, 1, s * phi), (1, s * phi, 0), (s * phi, 0, 1)):
        a = np.array(a) / np.linalg.norm(a)
        axes += [a, -a]
def standard(x, y, z):
    r = np.sqrt(x * x + y * y + z * z)
    rr = np.maximum(r, 1e-9)
    cos5 = np.max([(x * a[0] + y * a[1] + z * a[2]) / rr for a in axes], axis=0)
    a5 = np.degrees(np.arccos(np.clip(cos5, -1, 1)))
    shell = np.exp(-(((r - 90.0) / 8.0) ** 2))
    return shell * (1.0 + 1.5 * np.exp(-((a5 / 10.0) ** 2)))
def knob(x, y, z):
    p = 90.0 * np.array([0.5, 0.3, 0.81]) / np.linalg.norm([0.5, 0.3, 0.81])
    r2 = (x - p[0]) ** 2 + (y - p[1]) ** 2 + (z - p[2]) ** 2
    return 3.0 * np.exp(-r2 / 72.0)
def carried(src, dst, R):
    out = open(dst, 'w')
    for l in open(src):
        if l.startswith('ATOM'):
            p = [float(l[30 + 8 * k:38 + 8 * k]) for k in range(3)]
            xyz = [c * v + sum(R[i][k] * p[k] for k in range(3)) for i in range(3)]
            l = l[:30] + '%8.3f%8.3f%8.3f' % tuple(xyz) + l[54:]
        out.write(l)
)PY";

// The archive map, the particle in the standard orientation, and the
// example's model moved by c into its frame.
const char* const kArchiveMap = R"PY(
import mrcfile
d = standard(x, y, z).astype(np.float32)
with mrcfile.new('virus.mrc', overwrite=True) as m:
    m.set_data(d)
    m.voxel_size = v
with mrcfile.open('virus.mrc') as m:
    h = m.header
    assert (int(h.nx), int(h.ny), int(h.nz)) == (n, n, n)
    assert (int(h.nxstart), int(h.nystart), int(h.nzstart)) == (0, 0, 0)
    assert int(h.mode) == 2 and tuple(h.origin.tolist()) == (0.0, 0.0, 0.0)
carried('ico.pdb', 'model.pdb', np.eye(3))
print('ok')
)PY";

// The archive map of the folder `src` and the example's model, turned +90
// degrees about Z (x toward y) about the particle centre, so that what lies
// at p from the centre moves to (-p_y, p_x, p_z). The samples are moved, not
// resampled; the row the turn brings in at the box's edge lies beyond every
// ray. plain.mrc is the map turned. virus.mrc here and in the folder
// `unturned` (the map not turned) also carry the knob: the particle's own
// symmetry cannot tell the two quarter turns apart, as the half turn about Z
// between them is one of its operators.
const char* const kTurnedMap = R"PY(
import mrcfile
with mrcfile.open(src + '/virus.mrc') as m:
    d = m.data.copy()
def turned(a):
    i = np.arange(n)
    # new[k, j, i] = a[k, y, x] with (x - c, y - c) = (j - c, c - i)
    return np.ascontiguousarray(a[:, ((2 * c - i) % n)[None, :], i[:, None]])
def write(name, a):
    with mrcfile.new(name, overwrite=True) as m:
        m.set_data(a)
        m.voxel_size = v
knobbed = (d + knob(x, y, z)).astype(np.float32)
write(unturned + '/virus.mrc', knobbed)
write('virus.mrc', turned(knobbed))
write('plain.mrc', turned(d))
carried(src + '/ico.pdb', 'model.pdb', [[0, -1, 0], [1, 0, 0], [0, 0, 1]])
print('ok')
)PY";

// For each folder and matrix R of `settings`, the archive map with its knob
// turned by R about the particle centre: the density at the map's point x
// is the standard one at R^T (x - c). The example's model of the folder
// `src` goes along.
const char* const kSettingMaps = R"PY(
import mrcfile, os
for folder, R in settings:
    os.makedirs(folder)
    p = [R[0][k] * x + R[1][k] * y + R[2][k] * z for k in range(3)]
    with mrcfile.new(folder + '/virus.mrc') as m:
        m.set_data((standard(*p) + knob(*p)).astype(np.float32))
        m.voxel_size = v
    carried(src + '/ico.pdb', folder + '/model.pdb', R)
print('ok')
)PY";

// For each case of `cases`, a folder of its name holding emd_1234.map, an
// MRC map vorna refuses: the standard orientation's shell in a box of n[0]
// x n[1] x n[2] samples along X, Y and Z of v A, its particle centre at
// the centre voxel of each axis (n/2, or (n - 1)/2 for an odd n), with the
// start `start` along X, Y and Z, the axis order `order` (MAPC, MAPR, MAPS)
// and ORIGIN (10, -20, 30), the density times `scale` rounded to the type
// `dtype`. Beside it cube.mrc holds the same density times `scale` as
// floats in a cube of the box's longest side, centred as archives centre
// it.
const char* const kRefusedMaps = R"PY(
import mrcfile, os
def density(nx, ny, nz):
    g = [(np.arange(k) - k // 2) * v for k in (nz, ny, nx)]
    z, y, x = np.meshgrid(*g, indexing='ij')
    return standard(x, y, z)
for dtype, scale, n, order, start in cases:
    name = dtype
    os.makedirs(name)
    d = density(*n)
    # Sections, rows and columns run along the map's axes MAPS, MAPR, MAPC.
    f = np.transpose(d, [3 - order[2], 3 - order[1], 3 - order[0]])
    f = f * scale
    if np.dtype(dtype).kind in 'iu':
        f = np.round(f)
    with mrcfile.new(name + '/emd_1234.map') as m:
        m.set_data(np.ascontiguousarray(f.astype(dtype)))
        m.voxel_size = v
        m.header.mapc, m.header.mapr, m.header.maps = order
        m.header.nxstart, m.header.nystart, m.header.nzstart = [start[a - 1] for a in order]
        m.header.origin = (10.0, -20.0, 30.0)
    with mrcfile.new(name + '/cube.mrc') as m:
        m.set_data((density(*[max(n)] * 3) * scale).astype(np.float32))
        m.voxel_size = v
print('ok')
)PY";

// The header and samples of a map the section's python3 line wrote out of
// emd_1234.map, as mrcfile reads them: mode, sizes and voxel size, the
// axis order, ORIGIN, the start along the columns, rows and sections, and
// the samples' count and sum (the padding's zeros add nothing); the mode
// of emd_1234.map first.
const char* const kConverted = R"PY(
import mrcfile, numpy as np
with mrcfile.open('emd_1234.map') as m:
    d = m.data.astype(np.float64)
    was = (d.size, d.sum())
    mode = int(m.header.mode)
    order = (int(m.header.mapc), int(m.header.mapr), int(m.header.maps))
with mrcfile.open('virus.mrc') as m:
    h, d = m.header, m.data.astype(np.float64)
    print(mode, int(h.mode), *d.shape, *m.voxel_size.tolist())
    print(*order, int(h.mapc), int(h.mapr), int(h.maps), *h.origin.tolist())
    print(int(h.nxstart), int(h.nystart), int(h.nzstart))
    print(int((d != 0).sum()) <= was[0], abs(d.sum() - was[1]) <= 1e-6 * abs(was[1]))
)PY";

// A whole capsid as mmCIF, capsid.cif: an asymmetric unit of three chains
// (the example's model of the folder `src` at three radii) carried by the
// example's 60 operators, the copies' chains named AA to GX in turn, 120,240
// atoms. The first unit's chains also go straight to reference.pdb, named
// A, B and C.
const char* const kCapsid = R"PY(
import gemmi, re
ops = [gemmi.Mat33([[float(v) for v in row.split()] for row in m]) for m in
       re.findall(r'ncs_matrix_\d+=\(([^)]*)\)\s*\(([^)]*)\)\s*\(([^)]*)\)',
                  open(src + '/ico.def').read())]
assert len(ops) == 60
unit = gemmi.Model('1')
for scale in (1.0, 1.05, 1.1):
    chain = gemmi.read_structure(src + '/ico.pdb')[0]['A']
    for residue in chain:
        for atom in residue:
            atom.pos = gemmi.Position(scale * atom.pos.x, scale * atom.pos.y,
                                      scale * atom.pos.z)
    unit.add_chain(chain)
def structure(model, names):
    st = gemmi.Structure()
    st.add_model(model)
    for chain, name in zip(st[0], names):
        chain.name = name
    st.setup_entities()
    return st
capsid = gemmi.Model('1')
for R in ops:
    copy = unit.clone()
    copy.transform_pos_and_adp(gemmi.Transform(R, gemmi.Vec3(0, 0, 0)))
    for chain in copy:
        capsid.add_chain(chain)
st = structure(capsid, [chr(65 + i // 26) + chr(65 + i % 26) for i in range(180)])
assert st[0].count_atom_sites() == 120240
groups = gemmi.MmcifOutputGroups(True)
groups.group_pdb = True
st.make_mmcif_document(groups).write_file('capsid.cif')
structure(unit.clone(), 'ABC').write_pdb('reference.pdb')
print('ok')
)PY";

class Readme : public ::testing::Test {
 protected:
  static std::string dir_;
  static void SetUpTestSuite() {
    dir_ = vt::scratch_dir("readme");
    const vt::CommandResult tool =
        vt::run(dir_, {build_dir() + "/tools/make_example", dir_}, true);
    ASSERT_EQ(tool.status, 0) << tool.out;
    const vt::CommandResult py =
        vt::run_python(dir_, std::string(kArchive) + kArchiveMap);
    ASSERT_EQ(py.status, 0) << py.out;
    vt::write_file(dir_ + "/ncs.def",
                   with_map_block(vt::read_file(dir_ + "/ico.def"), map_block()));
  }
};
std::string Readme::dir_;

struct Point {
  double x, y;
};

// Page positions (inches) of the "x inch y inch moveto/lineto" lines
// between two section comments.
std::vector<Point> positions(const std::string& page, const std::string& from,
                             const std::string& to) {
  std::vector<Point> out;
  const size_t a = page.find(from);
  if (a == std::string::npos) return out;
  const size_t b = page.find(to, a);
  std::istringstream in(page.substr(a, b == std::string::npos ? b : b - a));
  std::string line;
  while (std::getline(in, line)) {
    const size_t end = line.rfind(" inch ");
    if (end == std::string::npos) continue;
    const size_t mid = line.rfind(" inch ", end - 1);
    if (mid == std::string::npos) continue;
    const size_t xs = line.find_last_of(' ', mid - 1);
    const size_t ys = line.find_last_of(' ', end - 1);
    out.push_back({std::stod(line.substr(xs + 1, mid - xs - 1)),
                   std::stod(line.substr(ys + 1, end - ys - 1))});
  }
  return out;
}

// Five-fold symbols on the page that a contour line rings: contour points
// within reach (inches) in each of the four quadrants around the symbol.
int ringed_five_folds(const std::string& page, int* symbols, double reach = 1.0) {
  std::vector<Point> fives;
  const size_t a = page.find("%% Put the axes symbols");
  std::istringstream in(a == std::string::npos ? "" : page.substr(a));
  std::string line, prev;
  while (std::getline(in, line) && line != " grestore") {
    if (line.compare(0, 8, " symbl5_") == 0) {
      const std::vector<Point> p = positions(prev + "\n", "", "\x01");
      if (!p.empty()) fives.push_back(p.back());
    }
    prev = line;
  }
  *symbols = static_cast<int>(fives.size());
  const std::vector<Point> contour =
      positions(page, "%% Drawing the Coutour of Map",
                "%% End of Drawing the Contour of Map");
  int ringed = 0;
  for (const Point& f : fives) {
    bool quadrant[4] = {false, false, false, false};
    for (const Point& c : contour) {
      const double dx = c.x - f.x, dy = c.y - f.y;
      const double d = std::hypot(dx, dy);
      if (d < 0.02 || d > reach) continue;
      quadrant[(dx >= 0 ? 0 : 1) + (dy >= 0 ? 0 : 2)] = true;
    }
    if (quadrant[0] && quadrant[1] && quadrant[2] && quadrant[3]) ++ringed;
  }
  return ringed;
}

std::string last_word(const std::string& command) {
  const size_t end = command.find_last_not_of(' ');
  const size_t start = command.find_last_of(' ', end);
  return command.substr(start + 1, end - start);
}

// The section's first page: the mean density between two radii, unaveraged,
// with the symmetry axes.
std::string first_page_command() {
  for (const std::string& c : section_commands())
    if (c.compare(0, 6, "vorna ") == 0) return c;
  ADD_FAILURE() << "README section has no vorna command";
  return "";
}

// The options of the section's first page, between "vorna" and the map,
// with the matrix file def in place of ncs.def.
std::string first_page_options(const std::string& def) {
  const std::string first = first_page_command();
  const std::string files = " virus.mrc " + last_word(first);
  const std::string matrix = " -m ncs.def ";
  if (first.size() < 6 + files.size() ||
      first.compare(first.size() - files.size(), files.size(), files) != 0 ||
      first.find(matrix) == std::string::npos) {
    ADD_FAILURE() << "the first page is not drawn from virus.mrc with ncs.def: " << first;
    return "";
  }
  std::string options = first.substr(6, first.size() - 6 - files.size());
  options.replace(options.find(matrix), matrix.size(), " -m " + def + " ");
  return options;
}

// Runs of blanks and line ends as one blank: README prose as one line.
std::string squeezed(const std::string& text) {
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// A page without its date line, the one line two runs of the same command
// differ in.
std::string undated(const std::string& path) {
  std::string page = vt::read_file(path);
  const size_t at = page.find("%%CreationDate:");
  if (at != std::string::npos) page.erase(at, page.find('\n', at) - at);
  return page;
}

// The "Density Range" of a run's report as the README quotes it, "lo - hi".
std::string density_range(const std::string& out) {
  const size_t at = out.find("Density Range:");
  double lo = 0, hi = 0;
  if (at == std::string::npos ||
      std::sscanf(out.c_str() + at, "Density Range: %lf - %lf", &lo, &hi) != 2)
    return "none";
  char text[64];
  std::snprintf(text, sizeof text, "%.3f - %.3f", lo, hi);
  return text;
}

// The block of examples/map-blocks.txt under the name line "{* name: ...",
// from its map_use line to its vector line.
std::string example_block(const std::string& name) {
  const std::string text = vt::read_file(vt::source_path("examples/map-blocks.txt"));
  const size_t at = text.find("{* " + name + ": ");
  const size_t from = text.find("{===>} map_use=true;", at);
  const size_t vector = text.find("{===>} map_vector=", from);
  if (at == std::string::npos || from == std::string::npos ||
      vector == std::string::npos) {
    ADD_FAILURE() << "examples/map-blocks.txt has no block " << name;
    return "";
  }
  return text.substr(from, text.find('\n', vector) + 1 - from);
}

// The nine numbers of a block's matrix, row by row, as written.
std::vector<std::string> matrix_numbers(const std::string& block) {
  std::vector<std::string> out;
  size_t at = block.find("map_matrix=");
  for (int row = 0; row < 3 && at != std::string::npos; ++row) {
    const size_t open = block.find('(', at);
    at = block.find(')', open);
    if (open == std::string::npos || at == std::string::npos) break;
    std::istringstream in(block.substr(open + 1, at - open - 1));
    for (std::string number; in >> number;) out.push_back(number);
  }
  EXPECT_EQ(out.size(), 9u) << block;
  return out;
}

// The command with the value of each awk variable "-v name=value" named
// in values set anew.
std::string with_values(std::string command,
                        const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& v : values) {
    const std::string key = "-v " + v.first + "=";
    const size_t at = command.find(key);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no " << key << " in " << command;
      continue;
    }
    const size_t from = at + key.size();
    command.replace(from, command.find(' ', from) - from, v.second);
  }
  return command;
}

// Largest difference between the atoms' coordinates of two PDB files whose
// lines are otherwise the same (infinite when they are not).
double largest_shift(const std::string& a, const std::string& b) {
  std::istringstream in_a(a), in_b(b);
  std::string la, lb;
  double worst = 0;
  while (std::getline(in_a, la)) {
    if (!std::getline(in_b, lb)) return HUGE_VAL;
    if (la == lb) continue;
    if (la.compare(0, 5, "ATOM ") != 0 || la.size() < 54 || lb.size() < 54 ||
        la.compare(0, 30, lb, 0, 30) != 0 || la.compare(54, std::string::npos, lb, 54) != 0)
      return HUGE_VAL;
    for (int k = 0; k < 3; ++k)
      worst = std::max(worst, std::fabs(std::stod(la.substr(30 + 8 * k, 8)) -
                                        std::stod(lb.substr(30 + 8 * k, 8))));
  }
  return std::getline(in_b, lb) ? HUGE_VAL : worst;
}

// Theta, phi and value of each line of the grid table (-v 2, no model).
std::vector<std::vector<double>> grid_table(const std::string& out) {
  std::vector<std::vector<double>> rows;
  const size_t head = out.find("   Theta     Phi     Density");
  if (head == std::string::npos) return rows;
  std::istringstream in(out.substr(head));
  std::string line;
  std::getline(in, line);
  double t, p, v;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    if (!(f >> t >> p >> v)) break;
    rows.push_back({t, p, v});
  }
  return rows;
}

// Largest difference between the values at (theta, phi) and at
// (180 - theta, 180 - phi), one two-fold turn about Z apart, over the
// 181 x 181 table of the default region.
double two_fold_asymmetry(const std::vector<std::vector<double>>& rows) {
  double worst = 0;
  for (int i = 0; i < 181; ++i)
    for (int j = 0; j < 181; ++j)
      worst = std::max(worst, std::fabs(rows[i * 181 + j][2] -
                                        rows[(180 - i) * 181 + (180 - j)][2]));
  return worst;
}

}  // namespace

// The map block puts the particle centre exactly on the origin: the
// projection without averaging has the particle's own symmetry, which a
// vector one voxel off breaks.
TEST_F(Readme, MapBlockPutsTheCentreOnTheOrigin) {
  const std::string block = map_block();
  EXPECT_NE(block.find("map_vector=( 128.0 128.0 128.0 );"), std::string::npos)
      << "the README's worked numbers are those of this map";
  const std::vector<std::string> run = {"-v", "2", "-m", "ncs.def", "-Rbeg",
                                        "80", "-Rend", "100", "-C", "0.3",
                                        "1.5", "0.3", "3", "0", "virus.mrc"};
  std::vector<std::string> args = run;
  args.push_back("centred.ps");
  const vt::CommandResult r = vt::run_vorna(dir_, args);
  ASSERT_EQ(r.status, 1) << r.out.substr(0, 3000);
  const std::vector<std::vector<double>> rows = grid_table(r.out);
  ASSERT_EQ(rows.size(), 181u * 181u);
  double top = 0;
  for (const auto& row : rows) top = std::max(top, row[2]);
  EXPECT_GT(top, 0.8);  // the turrets
  EXPECT_LT(two_fold_asymmetry(rows), 1e-6 * top);

  std::string off = vt::read_file(dir_ + "/ncs.def");
  const size_t at = off.find("( 128.0 128.0 128.0 )");
  ASSERT_NE(at, std::string::npos);
  off.replace(at, 21, "( 126.0 126.0 126.0 )");
  vt::write_file(dir_ + "/off.def", off);
  args = run;
  args[3] = "off.def";
  args.push_back("off.ps");
  const vt::CommandResult o = vt::run_vorna(dir_, args);
  ASSERT_EQ(o.status, 1);
  const std::vector<std::vector<double>> shifted = grid_table(o.out);
  ASSERT_EQ(shifted.size(), 181u * 181u);
  EXPECT_GT(two_fold_asymmetry(shifted), 1e-2 * top);
}

// Every command of the section, in order, as a user types it: the centring
// of the model, then vorna on the map, quiet and complete (status 1), each
// page rendering with contours around its five-fold symbols, and last
// Ghostscript's picture and PDF of a page, the PDF rendering in turn.
TEST_F(Readme, SectionCommandsRunOnAnArchiveMap) {
  const std::vector<std::string> commands = section_commands();
  int pages = 0;
  std::string pictures;
  for (const std::string& command : commands) {
    const vt::CommandResult r = shell(dir_, command);
    if (command.compare(0, 6, "vorna ") != 0) {
      EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
      if (command.compare(0, 3, "gs ") != 0) continue;
      const size_t o = command.find(" -o ") + 4;
      const std::string picture = command.substr(o, command.find(' ', o) - o);
      const std::string kind = picture.substr(picture.rfind('.') + 1);
      pictures += kind + " ";
      const std::string head = vt::read_file(dir_ + "/" + picture).substr(0, 5);
      if (kind == "png") {
        EXPECT_EQ(head.substr(0, 4), "\x89PNG") << command;
      } else if (kind == "pdf") {
        EXPECT_EQ(head, "%PDF-") << command;
        EXPECT_TRUE(vt::ps_renders(dir_ + "/" + picture)) << command;
      }
      continue;
    }
    ++pages;
    EXPECT_EQ(r.status, 1) << command << "\n" << r.out.substr(0, 3000);
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << command;
    EXPECT_LT(r.out.size(), 20000u) << command;
    const std::string page = dir_ + "/" + last_word(command);
    EXPECT_TRUE(vt::ps_renders(page)) << command;
    int symbols = 0;
    const int ringed = ringed_five_folds(vt::read_file(page), &symbols);
    EXPECT_GE(symbols, 3) << command;
    EXPECT_GE(ringed, 3) << command;
  }
  EXPECT_EQ(pages, 4);
  EXPECT_EQ(pictures, "png pdf ");
  // The awk line centred the model exactly: the example's own coordinates.
  EXPECT_EQ(vt::read_file(dir_ + "/centred.pdb"),
            vt::read_file(dir_ + "/ico.pdb"));
}

// Step 5's filter: the section's awk line that reads the model without
// moving it.
std::string filter_command() {
  for (const std::string& c : section_commands())
    if (c.compare(0, 4, "awk ") == 0 && c.find("substr($0, 31, 8)") == std::string::npos)
      return c;
  ADD_FAILURE() << "README section has no awk line that filters the model";
  return "";
}

struct AtomCase {
  const char* name;     // columns 13-16
  const char* residue;
  const char* element;  // columns 77-78; empty for a record without them
  const char* after;    // the records of the atom that follow its ATOM record
  int alone;            // vorna's status on a model of this atom alone
  bool kept;            // read as the element it is
};

// The ANISOU, SIGATM or SIGUIJ record of an atom: its ATOM record's columns
// 7-27, then the record's numbers and the element.
std::string atom_follower(const std::string& type, const std::string& atom,
                          const std::string& element) {
  char numbers[64];
  if (type == "SIGATM")
    std::snprintf(numbers, sizeof numbers, "   %8.3f%8.3f%8.3f%6.2f%6.2f    ", 0.01, 0.01,
                  0.01, 0.0, 0.1);
  else
    std::snprintf(numbers, sizeof numbers, " %7d%7d%7d%7d%7d%7d", 2406, 1892, 1614, 198, 519,
                  -328);
  return type + atom.substr(6, 21) + numbers + (element.empty() ? "" : "      " + element) +
         "\n";
}

// Step 5's filter, with the machine's awk (and mawk and gawk where they are
// installed), on a model of the records that vorna refuses or reads as
// another element among ones it reads, some followed by their ANISOU,
// SIGATM and SIGUIJ records: it keeps every atom vorna reads as its own
// element with the records that follow it and every line that is no ATOM
// record, as they were, and nothing else. gemmi reads what it writes, each
// ANISOU record with its atom; vorna reads it and refuses the model as it
// was with code 15.
TEST_F(Readme, FilterKeepsWhatVornaReads) {
  const char* const aniso = "ANISOU";
  const char* const sigmas = "SIGATM ANISOU SIGUIJ";
  const std::vector<AtomCase> atoms = {
      {" N  ", "CYS", " N", aniso, 1, true},   {" CA ", "CYS", " C", aniso, 1, true},
      {" C  ", "CYS", " C", "", 1, true},      {" O  ", "CYS", " O", aniso, 1, true},
      {" SG ", "CYS", " S", "", 1, true},      {" H  ", "CYS", " H", "", 1, true},
      {"CA  ", " CA", "CA", aniso, 1, false},  {"SE  ", "MSE", "SE", aniso, 1, false},
      {"1H  ", "CYS", " H", sigmas, 15, false}, {"2HB ", "CYS", " H", aniso, 15, false},
      {"HG21", "THR", " H", sigmas, 1, true},  {"3HG2", "THR", " H", "", 15, false},
      {" OG1", "THR", "", aniso, 1, true},     {" D  ", "THR", " D", aniso, 15, false},
      {"DG21", "THR", " D", "", 15, false},    {"ZN  ", " ZN", "ZN", aniso, 15, false},
      {"MG  ", " MG", "MG", "", 15, false},    {"FE  ", " FE", "FE", aniso, 15, false},
      {" P  ", "  U", " P", aniso, 1, true},
  };
  const std::string dir = vt::scratch_dir("readme-filter");
  const std::string head = "HEADER    VIRUS\nREMARK   3 RIDING HYDROGENS\n";
  const std::string hetatm =
      "HETATM   99 ZN    ZN A 101      91.000   1.000   2.000  1.00 20.00          ZN\n";
  const std::string tail = hetatm + atom_follower("ANISOU", hetatm, "ZN") + "END\n";
  std::string model = head, kept = head, kept_names;
  int first_refused = -1, kept_atoms = 0;
  for (size_t k = 0; k < atoms.size(); ++k) {
    const AtomCase& a = atoms[k];
    char line[100];
    std::snprintf(line, sizeof line, "ATOM  %5zu %4s %3s A%4zu    %8.3f%8.3f%8.3f%6.2f%6.2f", k + 1,
                  a.name, a.residue, k + 1, 90.0 + 0.1 * k, 1.0, 2.0, 1.0, 20.0);
    std::string record =
        std::string(line) + (*a.element ? "          " + std::string(a.element) : "") + "\n";
    std::istringstream after(a.after);
    for (std::string type; after >> type;) record += atom_follower(type, line, a.element);
    SCOPED_TRACE(record);
    vt::write_file(dir + "/one.pdb", record);
    EXPECT_EQ(vt::run_vorna(dir, {"-v", "0", "-O", "-p", "one.pdb", "/dev/null"}).status,
              a.alone);
    model += record;
    if (a.kept) {
      kept += record, ++kept_atoms;
      kept_names += squeezed(a.name) + (std::strstr(a.after, aniso) ? " 1\n" : " 0\n");
    }
    if (a.alone == 15 && first_refused < 0) first_refused = static_cast<int>(k);
  }
  vt::write_file(dir + "/model.pdb", model + tail);

  const std::string filter = filter_command();
  const std::string readable = last_word(filter);
  for (const std::string awk : {"awk", "mawk", "gawk"}) {
    if (awk != "awk" && shell(dir, "command -v " + awk).status != 0) continue;
    const std::string command = awk + filter.substr(filter.find(' '));
    const vt::CommandResult f = shell(dir, command);
    ASSERT_EQ(f.status, 0) << command << "\n" << f.out;
    EXPECT_EQ(vt::read_file(dir + "/" + readable), kept + tail) << command;
  }

  // Every atom gemmi reads, by name, and whether an ANISOU record gave it
  // its anisotropic displacement.
  const vt::CommandResult g = vt::run_python(
      dir, "import gemmi\nfor f in ('model.pdb', '" + readable + "'):\n" +
               "    for cra in gemmi.read_structure(f)[0].all():\n" +
               "        print(cra.atom.name, int(cra.atom.aniso.nonzero()))\n" +
               "    print('--')\n");
  ASSERT_EQ(g.status, 0) << g.out;
  EXPECT_EQ(g.out.substr(g.out.find("--\n") + 3), kept_names + "ZN 1\n--\n");
  EXPECT_EQ(vt::count_of(g.out.substr(0, g.out.find("--\n")), "\n"), atoms.size() + 1);

  const vt::CommandResult as_is =
      vt::run_vorna(dir, {"-v", "0", "-O", "-p", "model.pdb", "out.ps"});
  EXPECT_EQ(as_is.status, 15) << as_is.out;
  EXPECT_NE(as_is.out.find("Could not understand the " + std::to_string(first_refused) +
                           "th's atom name " + atoms[first_refused].name + "\n"),
            std::string::npos)
      << as_is.out;
  EXPECT_FALSE(vt::file_exists(dir + "/out.ps"));
  const vt::CommandResult r = vt::run_vorna(dir, {"-v", "0", "-O", "-p", readable, "out.ps"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Number of Atoms: " + std::to_string(kept_atoms) + "\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(vt::ps_renders(dir + "/out.ps"));
}

struct RefusedMap {
  const char* dtype;  // NumPy's type of the samples
  int mode;           // the MRC mode it gives
  double scale;       // the density's factor, so that integers keep it
  double within;      // half the type's step at that scale: the rounding
  int n[3];           // samples along X, Y and Z
  int order[3];       // MAPC, MAPR, MAPS
  int start[3];       // along X, Y and Z
};

// The "lo - hi" of density_range as two numbers.
std::pair<double, double> range_of(const std::string& out) {
  double lo = 0, hi = 0;
  if (std::sscanf(density_range(out).c_str(), "%lf - %lf", &lo, &hi) != 2)
    ADD_FAILURE() << "no Density Range in " << out.substr(0, 2000);
  return {lo, hi};
}

// Step 1's line for a map vorna refuses for its mode or its shape, as
// written, on maps of 8-bit and 16-bit integers and 16-bit floats, boxes of
// even and odd sides, in three axis orders, starting at 0 or centred: it
// writes a cube of floats, the voxel size, axis order and ORIGIN kept, the
// samples kept and the padding zeros, whose Start line gives by step 3's
// rule the centre of the box as it was, and it writes over no file. Through
// a block with that c, step 6's two runs give the ranges of the same density
// written straight as a cube of floats, within the rounding of the samples
// to integers (half a step) or to 16-bit floats, and the last printed digit.
TEST_F(Readme, RefusedMapsBecomeCubesOfFloats) {
  const std::vector<RefusedMap> maps = {
      {"int16", 1, 1000, 0.5, {96, 104, 112}, {1, 2, 3}, {0, 0, 0}},
      {"int8", 0, 40, 0.5, {95, 111, 104}, {3, 1, 2}, {0, 0, 0}},
      {"uint16", 6, 1000, 0.5, {100, 100, 100}, {1, 2, 3}, {-50, -50, -50}},
      {"float16", 12, 1, 0.001, {101, 96, 90}, {2, 3, 1}, {-50, -48, -45}},
  };
  const double v = 2.5;
  const std::string dir = vt::scratch_dir("readme-refused");
  std::string cases = "v = " + std::to_string(v) + "\ncases = [";
  for (const RefusedMap& m : maps) {
    char line[200];
    std::snprintf(line, sizeof line, "('%s', %g, (%d, %d, %d), (%d, %d, %d), (%d, %d, %d)), ",
                  m.dtype, m.scale, m.n[0], m.n[1], m.n[2], m.order[0], m.order[1],
                  m.order[2], m.start[0], m.start[1], m.start[2]);
    cases += line;
  }
  const vt::CommandResult py =
      vt::run_python(dir, std::string(kArchive) + cases + "]\n" + kRefusedMaps);
  ASSERT_EQ(py.status, 0) << py.out;

  const std::string line = python_line("mrcfile");
  const std::string def = vt::read_file(dir_ + "/ico.def");
  // ncs.def of the folder with the section's map block, c in its vector.
  auto write_def = [&](const std::string& path, const double c[3]) {
    std::string block = map_block();
    const std::string worked = "( 128.0 128.0 128.0 )";
    const size_t at = block.find(worked);
    ASSERT_NE(at, std::string::npos);
    char vector[100];
    std::snprintf(vector, sizeof vector, "( %.2f %.2f %.2f )", c[0], c[1], c[2]);
    vt::write_file(path, with_map_block(def, block.replace(at, worked.size(), vector)));
  };
  for (const RefusedMap& m : maps) {
    SCOPED_TRACE(m.dtype);
    const std::string folder = dir + "/" + m.dtype;
    vt::write_file(folder + "/emd_1234.mrc", vt::read_file(folder + "/emd_1234.map"));
    const vt::CommandResult refused = vt::run_vorna(folder, {"emd_1234.mrc", "/dev/null"});
    EXPECT_EQ(refused.status, 35) << refused.out;
    EXPECT_NE(refused.out.find("holds samples of mode " + std::to_string(m.mode) + " "),
              std::string::npos)
        << refused.out;
    const vt::CommandResult r = shell(folder, line);
    ASSERT_EQ(r.status, 0) << line << "\n" << r.out;

    // The start along X, Y and Z moves back by the padding before the box.
    const int side = *std::max_element(m.n, m.n + 3);
    int start[3];
    for (int a = 0; a < 3; ++a) start[a] = m.start[a] - (side / 2 - m.n[a] / 2);
    char header[300];
    std::snprintf(header, sizeof header,
                  "%d 2 %d %d %d %.1f %.1f %.1f\n%d %d %d %d %d %d 10.0 -20.0 30.0\n"
                  "%d %d %d\nTrue True\n",
                  m.mode, side, side, side, v, v, v, m.order[0], m.order[1], m.order[2],
                  m.order[0], m.order[1], m.order[2], start[m.order[0] - 1],
                  start[m.order[1] - 1], start[m.order[2] - 1]);
    EXPECT_EQ(vt::run_python(folder, kConverted).out, header);

    // Step 2's Start line, and step 3's c on X, Y and Z: where the box as
    // it was had its centre.
    const vt::CommandResult read = vt::run_vorna(folder, {"virus.mrc", "/dev/null"});
    ASSERT_EQ(read.status, 1) << read.out.substr(0, 2000);
    const size_t at = read.out.find("Start :");
    int shown[3] = {0, 0, 0};
    ASSERT_NE(at, std::string::npos) << read.out.substr(0, 2000);
    ASSERT_EQ(std::sscanf(read.out.c_str() + at, "Start : %d %d %d", &shown[0], &shown[1],
                          &shown[2]),
              3);
    double c[3], middle[3];
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(shown[a], start[a]);
      c[a] = (side / 2 + shown[a]) * v;
      EXPECT_EQ(c[a], (m.n[a] / 2 + m.start[a]) * v);
      middle[a] = side / 2 * v;  // the cube's, which starts at 0
    }
    write_def(folder + "/ncs.def", c);
    write_def(folder + "/cube.def", middle);
    for (const bool average : {false, true}) {
      SCOPED_TRACE(average ? "-A 1" : "unaveraged");
      std::vector<std::string> args = {"-m", "ncs.def", "-Rbeg", "80", "-Rend", "100"};
      if (average) args.insert(args.end(), {"-A", "1"});
      args.insert(args.end(), {"virus.mrc", "/dev/null"});
      const std::pair<double, double> got = range_of(vt::run_vorna(folder, args).out);
      args[1] = "cube.def";
      args[args.size() - 2] = "cube.mrc";
      const std::pair<double, double> want = range_of(vt::run_vorna(folder, args).out);
      EXPECT_NEAR(got.first, want.first, m.within + 0.001);
      EXPECT_NEAR(got.second, want.second, m.within + 0.001);
      EXPECT_GT(want.second, 1.2 * m.scale);  // the turrets
    }
  }
  // A second run leaves the map it wrote as it is.
  const std::string folder = dir + "/" + maps.back().dtype;
  const std::string written = vt::read_file(folder + "/virus.mrc");
  EXPECT_NE(shell(folder, line).status, 0);
  EXPECT_TRUE(vt::read_file(folder + "/virus.mrc") == written);
}

// The ATOM and TER records of a PDB file.
std::string atom_records(const std::string& pdb) {
  std::istringstream in(pdb);
  std::string line, out;
  while (std::getline(in, line))
    if (line.compare(0, 4, "ATOM") == 0 || line.compare(0, 3, "TER") == 0) out += line + "\n";
  return out;
}

// The "Number of Atoms" of a run's report.
int atom_count(const std::string& out) {
  const size_t at = out.find("Number of Atoms:");
  int n = -1;
  if (at != std::string::npos) std::sscanf(out.c_str() + at, "Number of Atoms: %d", &n);
  return n;
}

// Step 5's line for a whole capsid deposited as mmCIF, as written, on a
// capsid of 120,240 atoms: it writes the three chains of the first unit,
// named A, B and C, as they are written straight to PDB, and vorna reads
// them as it reads that file, three times the atoms it takes of the
// example's model.
TEST_F(Readme, CapsidChainsBecomeTheModel) {
  const std::string dir = vt::scratch_dir("readme-capsid");
  const vt::CommandResult py = vt::run_python(dir, "src = '" + dir_ + "'\n" + kCapsid);
  ASSERT_EQ(py.status, 0) << py.out;
  const std::string line = python_line("gemmi");
  const vt::CommandResult r = shell(dir, line);
  ASSERT_EQ(r.status, 0) << line << "\n" << r.out;

  const std::string model = atom_records(vt::read_file(dir + "/model.pdb"));
  EXPECT_EQ(model, atom_records(vt::read_file(dir + "/reference.pdb")));
  const size_t unit = vt::count_of(vt::read_file(dir_ + "/ico.pdb"), "\nATOM ");
  std::istringstream in(model);
  std::string chains;
  for (std::string record; std::getline(in, record);)
    if (record.compare(0, 4, "ATOM") == 0) chains += record.substr(21, 1);
  EXPECT_EQ(chains, std::string(unit, 'A') + std::string(unit, 'B') + std::string(unit, 'C'));

  auto roadmap = [](const std::string& folder, const std::string& pdb) {
    return vt::run_vorna(folder, {"-v", "0", "-O", "-p", pdb, "/dev/null"});
  };
  const vt::CommandResult read = roadmap(dir, "model.pdb");
  EXPECT_EQ(read.status, 1) << read.out;
  EXPECT_EQ(read.out, roadmap(dir, "reference.pdb").out);
  const int one = atom_count(roadmap(dir_, "ico.pdb").out);
  EXPECT_GT(one, 0);
  EXPECT_EQ(atom_count(read.out), 3 * one) << read.out;
}

// What the section warns of: without the map block, and with the options
// after the file names, the page has no contours.
TEST_F(Readme, NoMapBlockOrLateOptionsDrawNoContours) {
  const std::string plain = "vorna " + first_page_options("ico.def") + " virus.mrc plain.ps";
  const std::string late = "vorna virus.mrc late.ps " + first_page_options("ncs.def");
  for (const auto& run : {std::make_pair(plain, std::string("plain.ps")),
                          std::make_pair(late, std::string("late.ps"))}) {
    const vt::CommandResult r = shell(dir_, run.first);
    EXPECT_EQ(r.status, 1) << run.first << "\n" << r.out.substr(0, 2000);
    const std::string page = vt::read_file(dir_ + "/" + run.second);
    EXPECT_TRUE(vt::ps_renders(dir_ + "/" + run.second));
    EXPECT_TRUE(positions(page, "%% Drawing the Coutour of Map",
                          "%% End of Drawing the Contour of Map")
                    .empty())
        << run.first;
  }
}

// The look-ups of the section (its console blocks: "$ " lines are commands,
// the lines under one are lines it prints), each run as a user types it
// after every command that comes before it in the section.
TEST_F(Readme, LookUpsPrintWhatTheSectionShows) {
  int lookups = 0;
  for (const Block& b : section_blocks("Your own map and model")) {
    if (b.lang == "sh") {
      for (const std::string& command : block_commands(b))
        if (runs_for(command, false)) shell(dir_, command);
      continue;
    }
    if (b.lang != "console") continue;
    std::istringstream in(b.text);
    std::string line;
    std::vector<std::pair<std::string, std::vector<std::string>>> runs;
    while (std::getline(in, line)) {
      if (line.compare(0, 2, "$ ") == 0) {
        runs.push_back({line.substr(2), {}});
      } else if (!runs.empty()) {
        runs.back().second.push_back(line);
      } else {
        ADD_FAILURE() << "console block opens with output: " << line;
      }
    }
    for (const auto& run : runs) {
      ++lookups;
      const vt::CommandResult r = shell(dir_, run.first);
      EXPECT_EQ(r.status, 0) << run.first << "\n" << r.out.substr(0, 3000);
      std::vector<std::string> printed;
      std::istringstream out(r.out);
      while (std::getline(out, line)) printed.push_back(line);
      EXPECT_EQ(printed, run.second) << run.first;
    }
  }
  EXPECT_GE(lookups, 4);
}

// Step 4's turned orientation, on the archive map and its model turned 90
// degrees about Z: with the quarter-turn block and the centring that turns
// the model back, every command of the section gives the page of the
// standard orientation, a knob off the symmetry axes included. Through the
// identity block, step 6's check tells: the averaged range shrinks to what
// the section quotes, and the turrets' rings leave the five-fold symbols.
TEST_F(Readme, TurnedMapGivesTheStandardPages) {
  const std::string standard = vt::scratch_dir("readme-standard");
  for (const char* name : {"model.pdb", "ncs.def"})
    vt::write_file(standard + "/" + name, vt::read_file(dir_ + "/" + name));
  const std::string turned = vt::scratch_dir("readme-turned");
  const vt::CommandResult py = vt::run_python(
      turned, "src = '" + dir_ + "'\nunturned = '" + standard + "'\n" + kArchive + kTurnedMap);
  ASSERT_EQ(py.status, 0) << py.out;
  vt::write_file(turned + "/ncs.def", with_map_block(vt::read_file(dir_ + "/ico.def"),
                                                     map_block(true)));
  vt::write_file(turned + "/identity.def", vt::read_file(dir_ + "/ncs.def"));

  int pages = 0;
  for (const bool turn : {false, true}) {
    for (const std::string& command : section_commands(turn)) {
      const bool page = command.compare(0, 6, "vorna ") == 0;
      const vt::CommandResult r = shell(turn ? turned : standard, command);
      EXPECT_EQ(r.status, page ? 1 : 0) << command << "\n" << r.out.substr(0, 3000);
      // Each centring line centres the model exactly: the example's own
      // coordinates.
      if (command.find("> centred.pdb") != std::string::npos) {
        EXPECT_EQ(vt::read_file((turn ? turned : standard) + "/centred.pdb"),
                  vt::read_file(dir_ + "/ico.pdb"))
            << command;
      }
      if (!page || !turn) continue;
      ++pages;
      const std::string name = "/" + last_word(command);
      EXPECT_TRUE(vt::ps_renders(turned + name)) << command;
      EXPECT_TRUE(undated(turned + name) == undated(standard + name)) << command;
    }
  }
  EXPECT_EQ(pages, 4);

  const std::string radii = " -Rbeg 80 -Rend 100 plain.mrc /dev/null";
  const std::string plain = density_range(shell(turned, "vorna -m identity.def" + radii).out);
  const std::string averaged =
      density_range(shell(turned, "vorna -m identity.def -A 1" + radii).out);
  const std::string quote = "gives " + plain + " unaveraged and " + averaged + " averaged";
  EXPECT_NE(squeezed(vt::read_file(vt::source_path("README.md"))).find(quote),
            std::string::npos)
      << quote;
  EXPECT_LT(std::stod(averaged.substr(averaged.find(" - ") + 3)),
            0.6 * std::stod(plain.substr(plain.find(" - ") + 3)));

  // The section's first page on the turned map through the identity block.
  const std::string beside =
      "vorna " + first_page_options("identity.def") + " plain.mrc beside.ps";
  ASSERT_EQ(shell(turned, beside).status, 1) << beside;
  EXPECT_TRUE(vt::ps_renders(turned + "/beside.ps"));
  // Within a third of an inch contours ring the five-fold symbols inside
  // the standard page, and none of this one.
  int symbols = 0, beside_symbols = 0;
  const int ringed =
      ringed_five_folds(vt::read_file(standard + "/" + last_word(first_page_command())),
                        &symbols, 0.3);
  EXPECT_GE(ringed, 3);
  EXPECT_EQ(ringed_five_folds(vt::read_file(turned + "/beside.ps"), &beside_symbols, 0.3), 0);
  EXPECT_EQ(beside_symbols, symbols);
}

// Step 4's six blocks of examples/map-blocks.txt, each on a map of its own
// setting: the archive map and its knob turned by the block's matrix, as
// for the quarter turn. Step 6's check tells the setting: through its block
// the averaged range is the standard map's, through the block of the pair's
// other setting the averaging smears the turrets away. Step 5's general awk
// line, given the block's nine numbers, turns the model back. The check
// does not tell the hand: the map of 5z2y-b flipped along Z, its mirror
// image, passes it through the block of 5z2y-a, as step 6 says.
TEST_F(Readme, MapBlocksFitTheirSettings) {
  const char* const pairs[][2] = {{"5z2x-a", "5z2x-b"}, {"5z2x-b", "5z2x-a"},
                                  {"5z2y-a", "5z2y-b"}, {"5z2y-b", "5z2y-a"},
                                  {"3z2x-a", "3z2x-b"}, {"3z2x-b", "3z2x-a"}};
  std::string general;
  for (const std::string& command : section_commands(true))
    if (command.find("-v r11=") != std::string::npos) general = command;
  ASSERT_FALSE(general.empty()) << "README section has no awk line for any block";

  const std::string dir = vt::scratch_dir("readme-settings");
  std::string settings = "settings = [('standard', [[1, 0, 0], [0, 1, 0], [0, 0, 1]])";
  for (const auto& pair : pairs) {
    const std::vector<std::string> r = matrix_numbers(example_block(pair[0]));
    ASSERT_EQ(r.size(), 9u);
    settings += ", ('" + std::string(pair[0]) + "', [[" + r[0] + ", " + r[1] + ", " + r[2] +
                "], [" + r[3] + ", " + r[4] + ", " + r[5] + "], [" + r[6] + ", " + r[7] +
                ", " + r[8] + "]])";
  }
  // The flip along Z negates the map's z: the third row of the matrix.
  const std::vector<std::string> b = matrix_numbers(example_block("5z2y-b"));
  ASSERT_EQ(b.size(), 9u);
  settings += ", ('5z2y-b-flipped', [[" + b[0] + ", " + b[1] + ", " + b[2] + "], [" + b[3] +
              ", " + b[4] + ", " + b[5] + "], [-(" + b[6] + "), -(" + b[7] + "), -(" + b[8] +
              ")]])";
  const vt::CommandResult py = vt::run_python(
      dir, "src = '" + dir_ + "'\n" + settings + "]\n" + kArchive + kSettingMaps);
  ASSERT_EQ(py.status, 0) << py.out;

  // Step 6's averaged range of the map of a folder through a block, the
  // run drawing its page.
  const std::string def = vt::read_file(dir_ + "/ico.def");
  auto averaged = [&](const std::string& folder, const std::string& name,
                      const std::string& block) {
    vt::write_file(dir + "/" + folder + "/" + name + ".def", with_map_block(def, block));
    const std::string command =
        "vorna -m " + name + ".def -A 1 -Rbeg 80 -Rend 100 virus.mrc " + name + ".ps";
    const vt::CommandResult r = shell(dir + "/" + folder, command);
    EXPECT_EQ(r.status, 1) << folder << ": " << command << "\n" << r.out.substr(0, 3000);
    EXPECT_TRUE(vt::ps_renders(dir + "/" + folder + "/" + name + ".ps")) << folder;
    double lo = 0, hi = 0;
    EXPECT_EQ(std::sscanf(density_range(r.out).c_str(), "%lf - %lf", &lo, &hi), 2)
        << folder << ": " << command;
    return std::make_pair(lo, hi);
  };
  const std::pair<double, double> standard = averaged("standard", "standard", map_block());
  for (const auto& pair : pairs) {
    const std::pair<double, double> own = averaged(pair[0], pair[0], example_block(pair[0]));
    EXPECT_NEAR(own.first, standard.first, 0.02) << pair[0];
    EXPECT_NEAR(own.second, standard.second, 0.02) << pair[0];
    const std::pair<double, double> other =
        averaged(pair[0], pair[1], example_block(pair[1]));
    EXPECT_LT(other.second, 0.8 * standard.second) << pair[0] << " through " << pair[1];

    const std::vector<std::string> r = matrix_numbers(example_block(pair[0]));
    std::vector<std::pair<std::string, std::string>> values;
    for (size_t i = 0; i < r.size(); ++i)
      values.push_back({"r" + std::to_string(11 + 10 * (i / 3) + i % 3), r[i]});
    const std::string command = with_values(general, values);
    EXPECT_EQ(shell(dir + "/" + pair[0], command).status, 0) << command;
    EXPECT_LT(largest_shift(vt::read_file(dir + "/" + pair[0] + "/centred.pdb"),
                            vt::read_file(dir_ + "/ico.pdb")),
              0.002)
        << command;
  }

  EXPECT_NE(squeezed(vt::read_file(vt::source_path("README.md")))
                .find("a map of the `5z2y-b` setting so flipped averages through the "
                      "`5z2y-a` block as it did through its own"),
            std::string::npos);
  const std::pair<double, double> mirror =
      averaged("5z2y-b-flipped", "5z2y-a", example_block("5z2y-a"));
  EXPECT_NEAR(mirror.first, standard.first, 0.02);
  EXPECT_NEAR(mirror.second, standard.second, 0.02);
  EXPECT_LT(averaged("5z2y-b-flipped", "5z2y-b", example_block("5z2y-b")).second,
            0.8 * standard.second);
}

// Build's commands that draw the example without root are those of
// scripts/example.sh after its set-up and build (the script keeps the
// status to check it, the README prints it), and they draw the page and
// its picture when run as written against this build.
TEST_F(Readme, ExampleByHandIsTheScriptsRun) {
  std::vector<std::string> readme;
  for (const Block& b : section_blocks("Build"))
    if (b.lang == "sh" && b.text.find("make_example .") != std::string::npos)
      readme = block_commands(b);
  ASSERT_GE(readme.size(), 5u);
  std::vector<std::string> script;
  for (const std::string& line : block_commands(
           {"sh", vt::read_file(vt::source_path("scripts/example.sh"))})) {
    const std::string command = squeezed(line);
    script.push_back(command.substr(0, command.find(" || status=$?")));
  }
  std::string all;
  for (const std::string& line : readme) {
    const std::string command = squeezed(line);
    EXPECT_NE(std::find(script.begin(), script.end(),
                        command.substr(0, command.find("; echo \"status $?\""))),
              script.end())
        << command;
    std::string here = line;
    for (size_t at; (at = here.find("../../build/")) != std::string::npos;)
      here.replace(at, 12, build_dir() + "/");
    all += here + "\n";
  }
  const std::string dir = vt::scratch_dir("readme-example");
  const vt::CommandResult r = shell(dir, all);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("status 1\n"), std::string::npos) << r.out;
  EXPECT_TRUE(vt::ps_renders(dir + "/examples/out/example.ps"));
  EXPECT_TRUE(vt::file_exists(dir + "/examples/out/example.png"));
}
