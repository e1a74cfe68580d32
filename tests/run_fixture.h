// Inputs for whole runs of the program: a small map written by a peer
// library and a small model.
#ifndef VORNA_RUN_FIXTURE_H
#define VORNA_RUN_FIXTURE_H

#include <cmath>
#include <cstdio>
#include <string>

#include "testsupport.h"

namespace {

// A small MRC map written by a peer library.
inline std::string write_shell_map(const std::string& dir) {
  const vt::CommandResult r = vt::run_python(
      dir,
      "import numpy as np, mrcfile\n"
      "z, y, x = np.mgrid[-8:8, -8:8, -8:8].astype(np.float32)\n"
      "d = np.exp(-((np.sqrt(x*x + y*y + z*z) - 5) / 1.5) ** 2).astype(np.float32)\n"
      "with mrcfile.new('shell.mrc', overwrite=True) as m:\n"
      "    m.set_data(d)\n"
      "    m.voxel_size = 2.0\n"
      "    m.header.nxstart = m.header.nystart = m.header.nzstart = -8\n");
  EXPECT_EQ(r.status, 0) << r.out;
  return "shell.mrc";
}

// Five CA atoms at radius 90 to 94 in the plotted quarter of the sphere.
inline std::string small_model(double extra_radius = 0.0) {
  std::string pdb;
  for (int k = 0; k < 5; ++k) {
    const double r = 90.0 + k + extra_radius;
    const double t = (40.0 + 10.0 * k) * 3.14159265358979 / 180.0;
    char line[100];
    std::snprintf(line, sizeof line,
                  "ATOM  %5d  CA  LYS A%4d    %8.3f%8.3f%8.3f  1.00  0.00\n", k + 1, k + 1,
                  r * std::cos(t), r * std::sin(t) * 0.6, r * std::sin(t) * 0.8);
    pdb += line;
  }
  return pdb;
}

// A matrix file with one NCS operator, the identity; more operator blocks
// may follow it.
const char* const kOneOperatorDef =
    "{===>} skew_use=false;\n\n"
    "{===>} ncs_op_1=true;\n"
    "{===>} ncs_matrix_1=( 1 0 0 )\n"
    "                    ( 0 1 0 )\n"
    "                    ( 0 0 1 );\n\n"
    "{===>} ncs_vector_1=(0 0 0);\n\n";

}  // namespace

#endif  // VORNA_RUN_FIXTURE_H
