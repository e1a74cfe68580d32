// Shared pieces of the fuzz targets: ending a run that calls exit(), the
// scratch file an input is written to, the captured standard output, and
// the checks that turn a wrong result into a reported finding.
#ifndef VORNA_FUZZ_HARNESS_H
#define VORNA_FUZZ_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vfuzz {

// Thrown in place of ending the process while a guarded call runs.
struct ProcessExit {
  int status;
};

// Marks the calls during which exit() throws ProcessExit instead of ending
// the process (nested guards are allowed).
class ExitGuard {
 public:
  ExitGuard();
  ~ExitGuard();
  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;
};

// Runs fn() with exit() turned into ProcessExit. Returns true when fn
// returned (its result in *result), false when it called exit (the status
// in *status).
template <typename F, typename R>
bool guarded(F&& fn, R* result, int* status) {
  ExitGuard guard;
  try {
    *result = fn();
    return true;
  } catch (const ProcessExit& e) {
    *status = e.status;
    return false;
  }
}

// Standard output goes into memory while a Capture lives, so the targets
// run quietly and the checks can read what was printed.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  // Everything printed so far.
  std::string text();

 private:
  FILE* saved_;
  FILE* mem_;
  char* buf_ = nullptr;
  size_t len_ = 0;
};

// A file in a directory of this process that holds the current input.
class Scratch {
 public:
  // suffix: the file name's extension (".xplor", ".pif", ...).
  explicit Scratch(const char* suffix);
  // Replaces the file's contents; aborts when the file cannot be written.
  void write(const uint8_t* data, size_t size);
  // A writable copy of the name (the map library cuts names in place).
  char* name();
  int64_t size() const { return size_; }

 private:
  std::string path_;
  char buf_[512];
  int64_t size_ = 0;
};

// The one scratch file of this process (its name ends in suffix, the same
// on every call), holding the current input.
Scratch& input_file(const char* suffix, const uint8_t* data, size_t size);

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reports a finding on standard error (with the captured output when one
// is given) and aborts, which the fuzzer records with the input.
[[noreturn]] void finding(const char* what, const std::string& output = "");

// An exit that is not the PIF library's fatal status ends a library call:
// the map library never ends the process.
void check_library_exit(int status, const std::string& output);

// An exit with status 0 after a failure message.
void check_not_zero_after_error(int status, const std::string& output);

}  // namespace vfuzz

#endif  // VORNA_FUZZ_HARNESS_H
