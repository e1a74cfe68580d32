/*
 * Helpers the tests share: scratch directories, running a child process with its output captured
 * through a pipe, a Ghostscript check of PostScript pages, whole-file reads and writes, directory
 * snapshots, substring counts and polling. run carries the fork, exec and wait logic, and
 * run_vorna, run_python and ps_renders are thin wrappers over it. snapshot summarises each regular
 * file through content_of so that map comparisons stay short.
 */
#include "testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace vt {

std::string scratch_dir(const std::string& tag) {
  std::string base = VORNA_TEST_TMP;
  // The result is ignored because the base usually exists already.
  mkdir(base.c_str(), 0755);
  std::string tmpl = base + "/" + tag + "-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << tmpl << ": " << strerror(errno);
    // The failure is non-fatal, and the caller gets the shared base directory instead of a fresh
    // one.
    return base;
  }
  return std::string(buf.data());
}

CommandResult run(const std::string& dir, const std::vector<std::string>& argv,
                  bool merge_stderr) {
  CommandResult result;
  int fds[2];
  // If the pipe cannot be made, status stays -1 and out stays empty.
  if (pipe(fds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    // In the child, exit 126 means dir could not be entered and 127 means execv failed. execv does
    // no PATH search, so argv[0] must be a path.
    if (chdir(dir.c_str()) != 0) _exit(126);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    dup2(fds[1], 1);
    if (merge_stderr) dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its write end, or read would never see end of file.
  close(fds[1]);
  char chunk[65536];
  ssize_t got;
  // The loop retries reads cut short by a signal and stops at end of file or on any other error.
  while ((got = read(fds[0], chunk, sizeof chunk)) > 0 ||
         (got < 0 && errno == EINTR)) {
    if (got > 0) result.out.append(chunk, static_cast<size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child killed by a signal reports 128 plus the signal number, so SIGKILL (9) gives 137.
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

CommandResult run_vorna(const std::string& dir,
                        const std::vector<std::string>& args) {
  std::vector<std::string> argv{VORNA_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(dir, argv);
}

CommandResult run_python(const std::string& dir, const std::string& script) {
  // Each call overwrites the previous script in dir.
  std::string path = dir + "/peer_script.py";
  write_file(path, script);
  return run(dir, {"/usr/bin/python3", path}, true);
}

::testing::AssertionResult ps_renders(const std::string& path) {
  if (!file_exists(path)) {
    return ::testing::AssertionFailure() << "no page at " << path;
  }
  CommandResult r = run(".", {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH",
                              "-dNOPAUSE", "-sDEVICE=nullpage", path},
                        true);
  // Any "Error" in the merged output fails the check even when the exit status is 0.
  if (r.status != 0 || r.out.find("Error") != std::string::npos) {
    return ::testing::AssertionFailure()
           << "Ghostscript failed on " << path << " (status " << r.status
           << "):\n"
           << r.out.substr(0, 4000);
  }
  return ::testing::AssertionSuccess();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat means a dangling symbolic link still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::string source_path(const std::string& rel) {
  return std::string(VORNA_SOURCE_DIR) + "/" + rel;
}

namespace {

std::string content_of(const std::string& path) {
  const std::string content = read_file(path);
  // Files of up to 256 bytes appear whole. A 1000-byte file becomes its size, a std::hash digest
  // and its first 40 bytes.
  if (content.size() <= 256) return "file:" + content;
  return "file of " + std::to_string(content.size()) + " bytes, digest " +
         std::to_string(std::hash<std::string>()(content)) + ", beginning " +
         content.substr(0, 40);
}

}  // namespace

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[512];
      // readlink does not NUL-terminate, so the returned length is used. Targets longer than 512
      // bytes are cut, and an error gives an empty target.
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      out[name] = "link:" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISREG(st.st_mode)) {
      out[name] = content_of(path);
    } else if (S_ISDIR(st.st_mode)) {
      out[name] = "dir";
    } else if (S_ISFIFO(st.st_mode)) {
      out[name] = "fifo";
    } else if (S_ISSOCK(st.st_mode)) {
      out[name] = "socket";
    } else {
      out[name] = "device";
    }
  }
  closedir(d);
  return out;
}

size_t count_of(const std::string& hay, const std::string& needle) {
  if (needle.empty()) return 0;
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos;
       pos = hay.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

bool eventually(const std::function<bool()>& cond) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!cond()) {
    // The deadline is checked only after a failed check of cond.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vt
