// The program's NCS matrix-file reader, with a small operator array and two
// additional maps, so that every block of the file is looked for; then the
// symmetry axes derived from the operators it read.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app_checks.h"
#include "harness.h"
#include "vorna.h"

namespace {

// The operator array: the program's default size, or a small one whose
// limit a short file reaches.
constexpr int kMatrixMaxes[] = {100, 12};
constexpr int kAddMaps = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vfuzz::Scratch& file = vfuzz::input_file(".txt", data, size);
  vfuzz::Capture out;
  const int levels[] = {1, 2, 99};
  verbose = levels[size % 3];

  const int matrix_max = kMatrixMaxes[size % 5 == 1 ? 1 : 0];
  plot_params params = default_params();
  params.matrix_max = matrix_max;
  params.matrix_file = file.name();
  params.plot_axis = static_cast<int>(size % 2);
  std::vector<map_settings> maps(kAddMaps, default_map_settings());
  params.add_map_n = kAddMaps;
  params.add_map_settings = maps.data();
  std::vector<transform_matrix> matrices(matrix_max);

  vfuzz::File f(fopen(file.name(), "r"));
  if (!f) vfuzz::finding("cannot open the scratch file");
  int result = 0, status = 0;
  if (!vfuzz::guarded(
          [&] {
            read_matrices(f.get(), matrices.data(), &params);
            return 0;
          },
          &result, &status)) {
    vfuzz::check_program_exit(status, out.text());
    return 0;
  }
  // Every slot the reader hands out lies below the scratch slot.
  const int last = matrix_max - 2;
  if (params.skew_n < 0 || params.ncs_n < 0 ||
      params.skew_n + params.ncs_n > last + 1) {
    vfuzz::finding("read_matrices counted more operators than its array holds", out.text());
  }
  if (params.map.map_matrix_index > last) {
    vfuzz::finding("read_matrices gave the input map a slot beyond its array", out.text());
  }
  for (const map_settings& m : maps) {
    if (m.map_matrix_index > last) {
      vfuzz::finding("read_matrices gave an additional map a slot beyond its array", out.text());
    }
  }

  std::vector<axis_def> axes(AXIS_LIST_MAX);
  int n_axes = 0;
  if (!vfuzz::guarded([&] { return matrices2axes(matrices.data(), axes.data(), params); },
                      &n_axes, &status)) {
    vfuzz::check_program_exit(status, out.text());
    return 0;
  }
  if (n_axes < 0 || n_axes > AXIS_LIST_MAX) {
    vfuzz::finding("matrices2axes returned a count beyond its list", out.text());
  }
  return 0;
}
