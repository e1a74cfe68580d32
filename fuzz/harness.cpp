#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

// The targets are linked with --wrap=exit: every call of exit() in the
// program's and the libraries' objects arrives here. Inside a guarded call
// it unwinds back to the guard (running the destructors on the way, so
// files and buffers are released); elsewhere the process ends as usual.
// The unwinding needs every frame between exit() and the guard to let an
// exception through: a caller that holds objects with destructors and calls
// exit() directly from a function the compiler takes for non-throwing may
// end in std::terminate instead, which the handler below names.
extern "C" [[noreturn]] void __real_exit(int status);

namespace {
int g_guard_depth = 0;

[[noreturn]] void on_terminate() {
  try {
    if (std::current_exception()) std::rethrow_exception(std::current_exception());
  } catch (const vfuzz::ProcessExit& e) {
    fprintf(stderr,
            "\n==vorna-fuzz== HARNESS: exit(%d) could not unwind to the fuzz "
            "target (std::terminate); call the routine in a child process "
            "instead\n",
            e.status);
  } catch (...) {
  }
  abort();
}

const bool g_terminate_set = [] {
  std::set_terminate(on_terminate);
  return true;
}();

// Set (VORNA_FUZZ_SHOW=1) when one input is reproduced: what the input
// printed and how it ended go to standard error.
bool show() {
  static const bool on = [] {
    const char* v = getenv("VORNA_FUZZ_SHOW");
    return v != nullptr && *v != '\0' && *v != '0';
  }();
  return on;
}
}  // namespace

extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (g_guard_depth > 0) {
    fflush(stdout);
    if (show()) fprintf(stderr, "==vorna-fuzz== exit(%d) ends the input\n", status);
    throw vfuzz::ProcessExit{status};
  }
  __real_exit(status);
}

namespace vfuzz {

ExitGuard::ExitGuard() { ++g_guard_depth; }
ExitGuard::~ExitGuard() { --g_guard_depth; }

Capture::Capture() : saved_(stdout) {
  fflush(stdout);
  mem_ = open_memstream(&buf_, &len_);
  if (mem_ != nullptr) stdout = mem_;
}

Capture::~Capture() {
  if (mem_ != nullptr) {
    stdout = saved_;
    fclose(mem_);
    if (show() && len_ > 0) {
      fprintf(stderr, "==vorna-fuzz== standard output:\n%.*s\n",
              static_cast<int>(len_), buf_);
    }
  }
  free(buf_);
}

std::string Capture::text() {
  if (mem_ == nullptr) return std::string();
  fflush(mem_);
  return std::string(buf_, len_);
}

namespace {

std::string g_dir;

void remove_scratch_dir() {
  if (g_dir.empty()) return;
  // Only the files the targets make; the directory is this process's own.
  const char* names[] = {"in.xplor", "in.mrc", "in.rif", "in.cif",
                         "in.tif",   "in.pif", "in.dat", "in.txt"};
  for (const char* n : names) unlink((g_dir + "/" + n).c_str());
  rmdir(g_dir.c_str());
}

const std::string& scratch_dir() {
  if (g_dir.empty()) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") +
                       "/vorna-fuzz-XXXXXX";
    std::string buf = tmpl;
    if (mkdtemp(&buf[0]) == nullptr) {
      fprintf(stderr, "vorna-fuzz: cannot make a scratch directory %s\n",
              tmpl.c_str());
      abort();
    }
    g_dir = buf;
    atexit(remove_scratch_dir);
  }
  return g_dir;
}

}  // namespace

Scratch::Scratch(const char* suffix)
    : path_(scratch_dir() + "/in" + suffix) {}

void Scratch::write(const uint8_t* data, size_t size) {
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  size_t done = 0;
  while (fd >= 0 && done < size) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  if (fd < 0 || done != size || close(fd) != 0) {
    fprintf(stderr, "vorna-fuzz: cannot write %s\n", path_.c_str());
    abort();
  }
  size_ = static_cast<int64_t>(size);
}

Scratch& input_file(const char* suffix, const uint8_t* data, size_t size) {
  static Scratch file(suffix);
  file.write(data, size);
  return file;
}

char* Scratch::name() {
  snprintf(buf_, sizeof buf_, "%s", path_.c_str());
  return buf_;
}

void finding(const char* what, const std::string& output) {
  fflush(stdout);
  fprintf(stderr, "\n==vorna-fuzz== FINDING: %s\n", what);
  if (!output.empty()) {
    // The end of the output holds the messages that led here.
    const size_t keep = 4000;
    const size_t from = output.size() > keep ? output.size() - keep : 0;
    fprintf(stderr, "==vorna-fuzz== standard output%s:\n%s\n",
            from > 0 ? " (its end)" : "", output.c_str() + from);
  }
  fflush(stderr);
  abort();
}

void check_library_exit(int status, const std::string& output) {
  // The PIF library's fatal faults end the process with status 40: a
  // normal end of an input.
  if (status == 40) return;
  char what[128];
  snprintf(what, sizeof what,
           "the library ended the process with status %d (only the PIF "
           "library's fatal status 40 is allowed)",
           status);
  finding(what, output);
}

void check_not_zero_after_error(int status, const std::string& output) {
  if (status != 0) return;
  const char* marks[] = {"error", "Error", "ERROR", "Aborting",
                         "cannot", "Unable"};
  for (const char* m : marks) {
    if (output.find(m) != std::string::npos) {
      finding("exit status 0 after an error message", output);
    }
  }
}

}  // namespace vfuzz

#include "app_checks.h"

namespace vfuzz {

void check_program_exit(int status, const std::string& output) {
  check_not_zero_after_error(status, output);
  if (status == 0) return;
  if ((status & 0xff) == 0) {
    // The shell sees only the low eight bits.
    finding("an exit status that reaches the shell as 0", output);
  }
  char line[64];
  snprintf(line, sizeof line, "error code %d\n", status);
  if (output.find(line) == std::string::npos) {
    char what[128];
    snprintf(what, sizeof what,
             "the program ended with status %d without its \"error code\" line",
             status);
    finding(what, output);
  }
}

}  // namespace vfuzz
