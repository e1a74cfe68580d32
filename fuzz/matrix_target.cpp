// The program's NCS matrix-file reader, with a small operator array and two
// additional maps, so that every block of the file is looked for.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app_checks.h"
#include "harness.h"
#include "vorna.h"

namespace {

constexpr int kMatrixMax = 12;
constexpr int kAddMaps = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vfuzz::Scratch file(".txt");
  file.write(data, size);
  vfuzz::Capture out;
  const int levels[] = {1, 2, 99};
  verbose = levels[size % 3];

  plot_params params = default_params();
  params.matrix_max = kMatrixMax;
  params.matrix_file = file.name();
  params.plot_axis = static_cast<int>(size % 2);
  std::vector<map_settings> maps(kAddMaps, default_map_settings());
  params.add_map_n = kAddMaps;
  params.add_map_settings = maps.data();
  std::vector<transform_matrix> matrices(kMatrixMax);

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
  const int last = kMatrixMax - 2;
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
  return 0;
}
