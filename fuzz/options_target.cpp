// The program's option parser: the input is the command line, one argument
// a line, after the program's name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_checks.h"
#include "harness.h"
#include "vorna.h"

namespace {
constexpr size_t kMaxArgs = 200;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"vorna"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < kMaxArgs; ++i) {
    if (data[i] == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty() && words.size() < kMaxArgs) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  vfuzz::Capture out;
  verbose = 1;
  plot_params params = default_params();
  int result = 0, status = 0;
  const bool returned = vfuzz::guarded(
      [&] {
        return get_inputs(static_cast<int>(argv.size()) - 1, argv.data(), &params);
      },
      &result, &status);
  verbose = 1;
  if (!returned) {
    vfuzz::check_program_exit(status, out.text());
  } else if (result != 0 && (result < 2 || result > 6)) {
    vfuzz::finding("get_inputs returned a result that names no manual section", out.text());
  } else if (result == 0) {
    if (params.add_map_n < 0 || params.axis_number < 0 ||
        params.line_number < 0 || params.label_number < 0) {
      vfuzz::finding("get_inputs accepted a negative count", out.text());
    }
  }
  // The records of the last -E, -N, -L and -F (earlier ones are forgotten
  // by design: the program keeps them until it ends).
  free(params.add_map_files);
  free(params.add_map_settings);
  free(params.add_axes);
  free(params.add_lines);
  free(params.add_labels);
  return 0;
}
