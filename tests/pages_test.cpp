// What a run leaves behind, however it ends: a page is written under a
// hidden name beside the one it will take and takes it (an earlier file
// moved aside) only when the whole run has completed. Ending signals, a
// reader that went away, a disk or a file-size limit that a page outgrows
// and a lack of memory leave the directory as it was; runs side by side on
// one name all keep their pages; the page may go down the run's standard
// output; names that cannot take a page are refused before anything is
// written.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define PAGES_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PAGES_UNDER_ASAN 1
#endif
#endif

// A sanitizer that reports the faults of the program itself.
#if defined(PAGES_UNDER_ASAN) || defined(__SANITIZE_THREAD__)
#define PAGES_FAULTS_REPORTED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PAGES_FAULTS_REPORTED 1
#endif
#endif

namespace {

const char* const kEnd = "*******************      End       *******************\n";

// The example map between radii 80 and 100 A, contoured, at the given
// verbosity and grid step; in is the inputs' directory as the command line
// names it. The map file and the page name follow.
std::vector<std::string> map_args(const std::string& verbose, const std::string& step,
                                  const std::string& in = "") {
  return {"-v", verbose, "-m", in + "ico.def", "-Rbeg", "80", "-Rend", "100",
          "-C", "0.6", "1.4", "0.2", "5", "16", "-D", step};
}

// Many seconds of projection after the page has been begun: never let to
// finish.
const std::vector<std::string> kSlow = {
    "-v", "0", "-m", "ico.def", "-A", "1", "-D", "0.5",
    "-Rbeg", "60", "-Rend", "110", "-Rstep", "0.2",
    "-C", "0.6", "1.4", "0.2", "5", "16", "ico.xplor", "out.ps"};

// A roadmap-only page, no map: a few milliseconds.
const std::vector<std::string> kRoadmap = {"-v", "0", "-O", "-p", "ico.pdb",
                                           "-c", "3", "-D", "3",  "out.ps"};

std::vector<std::string> operator+(std::vector<std::string> a,
                                   const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string build_dir() {
  const std::string bin = VORNA_BIN;
  return bin.substr(0, bin.size() - std::string("/app/vorna").size());
}

// The same without the hidden entries (the pages still being written).
std::map<std::string, std::string> visible(std::map<std::string, std::string> snap) {
  for (auto it = snap.begin(); it != snap.end();) {
    it = it->first[0] == '.' ? snap.erase(it) : std::next(it);
  }
  return snap;
}

// Hidden entries of dir that are pages being written for name.
std::vector<std::string> hidden_pages(const std::string& dir, const std::string& name) {
  std::vector<std::string> out;
  const std::string head = "." + name + ".";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.compare(0, head.size(), head) == 0) out.push_back(entry);
  }
  closedir(d);
  return out;
}

using vt::eventually;

// The environment that loads the test shim (tests/preload) into vorna with
// the given settings. AddressSanitizer wants its runtime loaded first; the
// shim has nothing of the sanitizers, so the order does not matter here.
std::vector<std::string> shim_env(std::vector<std::string> settings) {
  settings.push_back(std::string("LD_PRELOAD=") + PAGES_SHIM);
  const char* asan = std::getenv("ASAN_OPTIONS");
  settings.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                     ":verify_asan_link_order=0");
  return settings;
}

// A process started from the test itself, in a process group of its own,
// with stdin on /dev/null, every signal at its default whatever the test
// runner set (an ignored signal would stay ignored across exec), no core
// file, env ("NAME=value") added to its environment and the signals
// ignored ignored. Killed with its group if the test lets go of it before
// it ended.
class Child {
 public:
  Child(const std::string& dir, const std::vector<std::string>& argv, int out_fd, int err_fd,
        const std::vector<std::string>& env = {}, const std::vector<int>& ignored = {}) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
      for (int sig : ignored) signal(sig, SIG_IGN);
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(dir.c_str()) != 0) _exit(126);
      const int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0) dup2(devnull, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      execv(args[0], args.data());
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);
    EXPECT_GT(pid_, 0) << "fork failed";
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  // Sends sig to it while it runs; false once it has ended (its pid may
  // name another process by then, and -1 every process).
  bool send(int sig) { return running() && kill(pid_, sig) == 0; }

  // False once it has ended (and then it is reaped).
  bool running() {
    if (pid_ <= 0) return false;
    int raw = 0;
    const pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return true;
    status_ = r == pid_ ? decode(raw) : -1;
    pid_ = -1;
    return false;
  }

  // The exit status, or 128 + the signal that ended it; -1 when it did not
  // end within a minute (it is killed then).
  int wait() {
    if (!eventually([this] { return !running(); })) {
      ADD_FAILURE() << "process " << pid_ << " did not end within a minute";
      return -1;
    }
    return status_;
  }

 private:
  static int decode(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
  }
  pid_t pid_ = -1;
  int status_ = -1;
};

// Waits until the shim's log calls notes text, or child has ended; false
// when neither came within a minute.
bool noted(const std::string& calls, const std::string& text, Child& child) {
  return eventually([&] {
    return vt::read_file(calls).find(text) != std::string::npos || !child.running();
  });
}

// A run that a fault ended (status as Child::wait gives it, its output in
// log): as a crash by sig, or, under a sanitizer that reports such faults
// (reported), by the sanitizer's report of fault ("SEGV", ...).
void expect_crash(int status, const std::string& log, const std::string& fault, int sig,
                  bool reported) {
#ifdef PAGES_FAULTS_REPORTED
  if (reported) {
    EXPECT_NE(vt::read_file(log).find("Sanitizer: " + fault + " on"), std::string::npos)
        << vt::read_file(log);
    return;
  }
#else
  (void)fault;
  (void)reported;
#endif
  EXPECT_EQ(status, 128 + sig) << vt::read_file(log);
}

// Each test gets the example (map, model, 60 operators) in a run directory
// of its own; logs and other by-products go beside it, so that the run
// directory holds only what the runs made.
class PagesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = vt::scratch_dir("pages");
    dir_ = root_ + "/run";
    ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
    const vt::CommandResult r = run({build_dir() + "/tools/make_example", dir_});
    ASSERT_EQ(r.status, 0) << r.out;
  }

  // A new file beside the run directory for a process's output.
  std::string new_log() { return root_ + "/log" + std::to_string(++logs_) + ".txt"; }

  int open_log(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << path;
    return fd;
  }

  // Runs argv to its end in where (the run directory by default); out is
  // its standard output and error.
  vt::CommandResult run(const std::vector<std::string>& argv, const std::string& where = "") {
    const std::string log = new_log();
    const int fd = open_log(log);
    vt::CommandResult r;
    {
      Child child(where.empty() ? dir_ : where, argv, fd, fd);
      close(fd);
      r.status = child.wait();
    }
    r.out = vt::read_file(log);
    return r;
  }

  vt::CommandResult vorna(const std::vector<std::string>& args) {
    return run(std::vector<std::string>{VORNA_BIN} + args);
  }

  // A /bin/sh script run in the run directory: $1 is the program, $2 the
  // run directory, $3 the directory beside it, then more. With
  // own_mounts it runs in a mount namespace of its own, so that what it
  // mounts goes away with it.
  vt::CommandResult sh(const std::string& script, const std::vector<std::string>& more = {},
                       bool own_mounts = false) {
    std::vector<std::string> argv;
    if (own_mounts) argv = {"/usr/bin/unshare", "-m"};
    argv = argv + std::vector<std::string>{"/bin/sh", "-c", script, "sh", VORNA_BIN, dir_, root_};
    return run(argv + more);
  }

  // The run directory with no page of earlier rounds, and an earlier
  // out.ps holding "OLD".
  void only_the_earlier_page() {
    for (const auto& entry : vt::snapshot(dir_)) {
      if (entry.first.find("out.ps") != std::string::npos) {
        unlink((dir_ + "/" + entry.first).c_str());
      }
    }
    vt::write_file(dir_ + "/out.ps", "OLD\n");
  }

  // A folder beside the run directory, of the given mode, that another
  // user can reach, with the model and an earlier out.ps of root's holding
  // earlier. Empty (the test skipped) when it cannot be reached so here.
  std::string folder_for_another_user(const std::string& name, mode_t mode,
                                      const std::string& earlier) {
    const std::string folder = root_ + "/" + name;
    EXPECT_EQ(chmod(root_.c_str(), 0755), 0);
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(chmod(folder.c_str(), mode), 0);
    vt::write_file(folder + "/ico.pdb", vt::read_file(dir_ + "/ico.pdb"));
    vt::write_file(folder + "/out.ps", earlier);
    if (sh("cd \"$4\" && " + std::string(kAsNobody) + "test -r ico.pdb", {folder}).status != 0) {
      return "";
    }
    return folder;
  }

  // A run of vorna with args, the shim loaded with settings, its output in
  // *log.
  std::unique_ptr<Child> start(const std::vector<std::string>& args,
                               const std::vector<std::string>& settings, std::string* log) {
    *log = new_log();
    const int fd = open_log(*log);
    auto child = std::make_unique<Child>(dir_, std::vector<std::string>{VORNA_BIN} + args, fd,
                                         fd, shim_env(settings));
    close(fd);
    return child;
  }

  // The options of a -Q run of four roadmap pages (out.ps to out.ps_003):
  // three.def, the first three of the example's operators, is made for it.
  std::vector<std::string> four_pages() {
    const std::string all = vt::read_file(dir_ + "/ico.def");
    const size_t fourth = all.find("{===>} ncs_op_4=true;");
    EXPECT_NE(fourth, std::string::npos);
    vt::write_file(dir_ + "/three.def", all.substr(0, fourth) + "{===>} map_use=false;\n");
    return std::vector<std::string>{"-Q", "-m", "three.def"} + kRoadmap;
  }

  // The start of a command that runs as another user (nobody).
  static constexpr const char* kAsNobody =
      "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";

  std::string root_;
  std::string dir_;
  int logs_ = 0;
};

// ---------------------------------------------------------------------------
// Runs that do not complete.

using PagesSignals = PagesRun;

// Ended by a signal while its page is being written: the signal ends the
// process, the hidden page goes and the earlier page keeps its name. Every
// signal whose default ends a process, the faults' signals sent from
// outside among them.
TEST_F(PagesSignals, EndingSignalLeavesTheDirectoryAsItWas) {
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const auto before = vt::snapshot(dir_);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN,
                        SIGRTMIN + 7, SIGRTMAX, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
                        SIGSYS}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string log = new_log();
    const int fd = open_log(log);
    Child child(dir_, std::vector<std::string>{VORNA_BIN} + kSlow, fd, fd);
    close(fd);
    ASSERT_TRUE(
        eventually([&] { return !hidden_pages(dir_, "out.ps").empty() || !child.running(); }));
    const std::vector<std::string> hidden = hidden_pages(dir_, "out.ps");
    ASSERT_EQ(hidden.size(), 1u) << vt::read_file(log);
    EXPECT_TRUE(std::regex_match(hidden[0], std::regex(R"(\.out\.ps\.[A-Za-z0-9]{6})")))
        << hidden[0];
    EXPECT_EQ(visible(vt::snapshot(dir_)), before);
    ASSERT_TRUE(child.send(sig)) << vt::read_file(log);
    EXPECT_EQ(child.wait(), 128 + sig) << vt::read_file(log);
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
}

// The reader of the report quits while the page is being written: the run
// ends by SIGPIPE and takes its page away. The test is the reader; it reads
// on until the hidden page is there, while a megabyte of the report's grid
// table is still to come.
TEST_F(PagesSignals, ReaderThatQuitsEarly) {
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const auto before = vt::snapshot(dir_);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const std::string log = new_log();
  const int err = open_log(log);
  Child child(dir_,
              std::vector<std::string>{VORNA_BIN} + map_args("2", "1") +
                  std::vector<std::string>{"ico.xplor", "out.ps"},
              fds[1], err);
  close(fds[1]);
  close(err);
  bool eof = false;
  const bool seen = eventually([&] {
    if (!hidden_pages(dir_, "out.ps").empty()) return true;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 2) > 0) {
      char chunk[65536];
      if (read(fds[0], chunk, sizeof chunk) == 0) eof = true;
    }
    return eof;
  });
  close(fds[0]);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(eof) << "the report ended before the page was begun";
  EXPECT_EQ(child.wait(), 128 + SIGPIPE) << vt::read_file(log);
  EXPECT_EQ(vt::snapshot(dir_), before);
}

// A step that fails after its page was begun ends the run with its own
// code: the unfinished page is dropped, never flushed after the run's
// storage is gone (the sanitizer build would report it), and the earlier
// page keeps its name.
TEST_F(PagesSignals, StepThatFailsWithItsPageOpen) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const std::vector<std::string> map = {"-m", "ico.def", "-Rbeg", "80", "-Rend", "100",
                                        "-C", "0.6", "1.4", "0.2", "5", "16", "-p", "ico.pdb"};
  const std::vector<Case> cases = {
      {"density colours, d_mid above d_max",
       map + std::vector<std::string>{"-c", "5", "-dmid", "5", "ico.xplor"}, 59,
       "Wrong d_max input\n"},
      {"density colours, d_min above d_mid",
       map + std::vector<std::string>{"-c", "4", "-dmin", "5", "ico.xplor"}, 59,
       "Wrong d_min input\n"},
      {"against surface with radius mode 3",
       {"-O", "-p", "ico.pdb", "-q", "ico.pdb", "-c", "6", "-rmod", "3"},
       5,
       "Cannot assign the default distance value because color method and r_mode direction\n"},
  };
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const auto before = vt::snapshot(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const vt::CommandResult r =
        vorna(std::vector<std::string>{"-v", "0", "-D", "3"} + c.args +
              std::vector<std::string>{"out.ps"});
    EXPECT_EQ(r.status, c.code) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_TRUE(ends_with(r.out, "error code " + std::to_string(c.code) + "\n")) << r.out;
    EXPECT_EQ(r.out.find("Sanitizer"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("runtime error"), std::string::npos) << r.out;
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
}

// A fault of the program itself once its page is written whole (the shim
// makes it in the page's fsync, under the hidden name): the hidden page goes, and the
// run still ends as a crash by that signal. Under a sanitizer that reports
// the fault, its report ends the run, which the program leaves to it.
TEST_F(PagesSignals, FaultTakesThePageAwayAndStillCrashes) {
  struct Case {
    const char* fault;
    int sig;
    bool sanitizer_reports;  // under a sanitizer that reports faults
  };
  const std::vector<Case> cases = {
      {"SEGV", SIGSEGV, true}, {"BUS", SIGBUS, true},    {"FPE", SIGFPE, true},
      {"ILL", SIGILL, false},  {"TRAP", SIGTRAP, false},
  };
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const auto before = vt::snapshot(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string log = new_log();
    const int fd = open_log(log);
    Child child(dir_, std::vector<std::string>{VORNA_BIN} + kRoadmap, fd, fd,
                shim_env({"PAGES_SHIM_AT=fsync .out.ps.*",
                          std::string("PAGES_SHIM_DO=fault ") + c.fault}));
    close(fd);
    expect_crash(child.wait(), log, c.fault, c.sig, c.sanitizer_reports);
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
}

// A fault's signal ignored from the start: a real fault still ends the run,
// the kernel will have it so, and the hidden page goes first; the same
// signal sent stays ignored. A sanitizer that reports faults sets its own
// handler when the program starts, so there only the real fault is asked.
TEST_F(PagesSignals, FaultSignalIgnoredFromTheStart) {
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const auto before = vt::snapshot(dir_);
  {
    const std::string log = new_log();
    const int fd = open_log(log);
    Child child(dir_, std::vector<std::string>{VORNA_BIN} + kRoadmap, fd, fd,
                shim_env({"PAGES_SHIM_AT=fsync .out.ps.*", "PAGES_SHIM_DO=fault ILL"}), {SIGILL});
    close(fd);
    EXPECT_EQ(child.wait(), 128 + SIGILL) << vt::read_file(log);
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
#ifndef PAGES_FAULTS_REPORTED
  const std::string log = new_log();
  const int fd = open_log(log);
  Child child(dir_, std::vector<std::string>{VORNA_BIN} + kSlow, fd, fd, {}, {SIGSEGV});
  close(fd);
  ASSERT_TRUE(
      eventually([&] { return !hidden_pages(dir_, "out.ps").empty() || !child.running(); }));
  ASSERT_TRUE(child.send(SIGSEGV));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(child.send(SIGTERM)) << "a sent SIGSEGV ended the run: " << vt::read_file(log);
  EXPECT_EQ(child.wait(), 128 + SIGTERM) << vt::read_file(log);
  EXPECT_EQ(vt::snapshot(dir_), before);
#endif
}

// A second signal while the run ends by the first changes nothing: the run
// ends by the first within moments, every hidden page gone. The shim makes
// the creation and the removal of a hidden page slow: the first signal
// comes while a page's hidden file is being created (the run waits with it
// until the file is known), the second while the first hidden page is
// being removed.
TEST_F(PagesSignals, SecondSignalWhileTheRunEnds) {
  struct Case {
    const char* what;
    bool several;
    size_t created;  // the first signal while this many hidden files are made
  };
  const std::vector<Case> cases = {{"one page", false, 1}, {"-Q, at its third page", true, 3}};
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const auto before = vt::snapshot(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string calls = root_ + "/calls-" + std::to_string(c.created) + ".txt";
    const std::string log = new_log();
    const int fd = open_log(log);
    Child child(dir_,
                std::vector<std::string>{VORNA_BIN} +
                    (c.several ? std::vector<std::string>{"-Q"} : std::vector<std::string>{}) +
                    map_args("0", "3") + std::vector<std::string>{"ico.xplor", "out.ps"},
                fd, fd,
                shim_env({"PAGES_SHIM_SLOW_CREATE=1000000", "PAGES_SHIM_SLOW_UNLINK=1000000",
                          "PAGES_SHIM_LOG=" + calls}));
    close(fd);
    ASSERT_TRUE(eventually([&] {
      return vt::count_of(vt::read_file(calls), "create ") >= c.created || !child.running();
    }));
    ASSERT_TRUE(child.send(SIGTERM)) << vt::read_file(log);
    ASSERT_TRUE(noted(calls, "unlink ", child));
    const auto start = std::chrono::steady_clock::now();
    child.send(SIGHUP);
    EXPECT_EQ(child.wait(), 128 + SIGTERM) << vt::read_file(log);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
}

// A few hundred short runs, several at a time, each sent an ending signal
// at a random moment: every run ends within moments, by its signal or
// complete, and leaves its page whole or nothing. The moments come from the
// runs' own timing on this machine, measured first on runs as many at once
// and unsignalled: half of them anywhere in a run's life and a little past
// its end, half while its page takes its name (the shim makes that move
// last 20 ms and notes it). Both endings must be met, runs that complete
// and runs ended during their commit, or the test has not tested the
// commit.
TEST_F(PagesSignals, SignalsAtRandomMoments) {
  constexpr int kRuns = 240;
  constexpr int kAtOnce = 8;
  const int kSignals[] = {SIGINT, SIGHUP, SIGTERM};
  using Clock = std::chrono::steady_clock;
  using Us = std::chrono::microseconds;
  struct Run {
    std::unique_ptr<Child> child;
    std::string page;
    std::string log;
    std::string calls;
    int sig = 0;
    Clock::time_point when;
    bool sent = false;
  };
  int serial = 0;
  // A batch of runs started together, each sent its signal at its moment
  // from the start (none when no moment is given).
  auto batch = [&](const std::vector<Us>& moments, std::vector<Run>* runs) {
    const Clock::time_point start = Clock::now();
    for (const Us& moment : moments) {
      Run r;
      r.page = "out" + std::to_string(serial) + ".ps";
      r.log = new_log();
      r.calls = root_ + "/calls" + std::to_string(serial++) + ".txt";
      const int fd = open_log(r.log);
      std::vector<std::string> args = std::vector<std::string>{VORNA_BIN} + kRoadmap;
      args.back() = r.page;
      r.child = std::make_unique<Child>(
          dir_, args, fd, fd,
          shim_env({"PAGES_SHIM_SLOW_RENAME=20000", "PAGES_SHIM_LOG=" + r.calls}));
      close(fd);
      r.when = start + moment;
      runs->push_back(std::move(r));
    }
  };
  // Calibration: when unsignalled runs begin their commit and end.
  std::vector<double> commits_us, ends_us;
  for (int round = 0; round < 2; ++round) {
    std::vector<Run> runs;
    const Clock::time_point start = Clock::now();
    batch(std::vector<Us>(kAtOnce, Us(0)), &runs);
    std::vector<bool> committing(runs.size(), false), ended(runs.size(), false);
    for (size_t left = runs.size(); left > 0;) {
      for (size_t k = 0; k < runs.size(); ++k) {
        const double now = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (!committing[k] && vt::count_of(vt::read_file(runs[k].calls), "renameat2 ") > 0) {
          committing[k] = true;
          commits_us.push_back(now);
        }
        if (!ended[k] && !runs[k].child->running()) {
          ended[k] = true;
          ends_us.push_back(now);
          --left;
        }
      }
      std::this_thread::sleep_for(Us(200));
    }
    for (Run& r : runs) ASSERT_EQ(r.child->wait(), 1) << vt::read_file(r.log);
  }
  ASSERT_FALSE(commits_us.empty());
  std::sort(commits_us.begin(), commits_us.end());
  std::sort(ends_us.begin(), ends_us.end());
  const double commit = commits_us[commits_us.size() / 2];
  const double end = ends_us[ends_us.size() / 2];
  std::printf("an unsignalled run begins its commit at %.0f us and ends at %.0f us\n", commit,
              end);

  std::mt19937 random(std::random_device{}());
  std::uniform_real_distribution<double> anywhere(0, end * 1.2);
  std::uniform_real_distribution<double> committing(commit, end);
  std::uniform_int_distribution<int> pick(0, 2);
  std::map<int, int> endings;
  int ended_in_commit = 0;
  for (int first = 0; first < kRuns; first += kAtOnce) {
    std::vector<Us> moments;
    for (int k = first; k < first + kAtOnce; ++k) {
      moments.push_back(Us(static_cast<long>(k % 2 == 0 ? anywhere(random) : committing(random))));
    }
    std::vector<Run> runs;
    batch(moments, &runs);
    for (Run& r : runs) r.sig = kSignals[pick(random)];
    for (bool all_sent = false; !all_sent;) {
      all_sent = true;
      for (Run& r : runs) {
        if (!r.sent && Clock::now() >= r.when) {
          r.child->send(r.sig);
          r.sent = true;
        }
        all_sent = all_sent && r.sent;
      }
      std::this_thread::sleep_for(Us(200));
    }
    for (Run& r : runs) {
      SCOPED_TRACE(r.page);
      const int status = r.child->wait();
      ++endings[status];
      if (status == 1) {
        EXPECT_TRUE(ends_with(vt::read_file(dir_ + "/" + r.page), " showpage\n"));
      } else {
        EXPECT_EQ(status, 128 + r.sig) << vt::read_file(r.log);
        EXPECT_FALSE(vt::file_exists(dir_ + "/" + r.page));
        if (vt::read_file(r.calls).find("renameat2 ") != std::string::npos) ++ended_in_commit;
      }
      EXPECT_TRUE(hidden_pages(dir_, r.page).empty());
    }
  }
  for (const auto& e : endings) std::printf("status %d: %d runs\n", e.first, e.second);
  std::printf("ended during the commit: %d runs\n", ended_in_commit);
  EXPECT_GT(endings[1], 0) << "no run completed";
  EXPECT_GT(ended_in_commit, 0) << "no run was ended during its commit";
}

// ---------------------------------------------------------------------------
// One page per operator (-Q).

using PagesSeveral = PagesRun;

// The pages of a -Q run wait under hidden names while the later ones are
// written: none takes its name before the run is done, and a run ended
// meanwhile takes them all away.
TEST_F(PagesSeveral, NoPageTakesItsNameBeforeTheEnd) {
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  vt::write_file(dir_ + "/out.ps_001", "OLD1\n");
  const auto before = vt::snapshot(dir_);
  const std::string log = new_log();
  const int fd = open_log(log);
  // A second or two of projection a page on one core: the run is still on
  // its first pages when it is ended.
  Child child(dir_,
              std::vector<std::string>{VORNA_BIN, "-Q", "-A", "1", "-Rstep", "0.5"} +
                  map_args("0", "1") + std::vector<std::string>{"ico.xplor", "out.ps"},
              fd, fd);
  close(fd);
  ASSERT_TRUE(eventually([&] {
    return !hidden_pages(dir_, "out.ps_001").empty() || !child.running();
  }));
  EXPECT_EQ(hidden_pages(dir_, "out.ps").size(), 1u) << vt::read_file(log);
  EXPECT_EQ(hidden_pages(dir_, "out.ps_001").size(), 1u) << vt::read_file(log);
  EXPECT_EQ(visible(vt::snapshot(dir_)), before);
  ASSERT_TRUE(child.send(SIGTERM)) << vt::read_file(log);
  EXPECT_EQ(child.wait(), 128 + SIGTERM) << vt::read_file(log);
  EXPECT_EQ(vt::snapshot(dir_), before);
}

// A later page that does not fit on the disk fails the run: the pages
// written before it go too and the earlier file under a page's name stays.
// The tmpfs holds three pages and a half; its size comes from the pages of
// a normal run.
TEST_F(PagesSeveral, LaterPageThatDoesNotFit) {
  const std::string measure = root_ + "/measure";
  ASSERT_EQ(mkdir(measure.c_str(), 0755), 0);
  const vt::CommandResult normal =
      run(std::vector<std::string>{VORNA_BIN, "-Q"} + map_args("0", "3", dir_ + "/") +
              std::vector<std::string>{dir_ + "/ico.xplor", "out.ps"},
          measure);
  ASSERT_EQ(normal.status, 1) << normal.out;
  std::vector<off_t> sizes;
  for (const char* name : {"out.ps", "out.ps_001", "out.ps_002", "out.ps_003"}) {
    struct stat st;
    ASSERT_EQ(stat((measure + "/" + name).c_str(), &st), 0) << name;
    sizes.push_back(st.st_size);
  }
  for (int k = 0; k <= 60; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, k == 0 ? "out.ps" : "out.ps_%03d", k);
    unlink((measure + "/" + name).c_str());
  }
  // Room for the first three pages, the earlier file and the blocks they
  // round up to, and half the fourth page.
  const long kib = (sizes[0] + sizes[1] + sizes[2] + sizes[3] / 2) / 1024 + 32;

  const std::string fs = root_ + "/fs";
  ASSERT_EQ(mkdir(fs.c_str(), 0755), 0);
  const std::string script =
      "mount -t tmpfs -o size=" + std::to_string(kib) + "k pages \"$4\" 2>/dev/null || exit 8\n"
      "cd \"$4\" && printf 'OLD1\\n' > out.ps_001 || exit 9\n"
      "\"$1\" -Q " + joined(map_args("0", "3", "$2/")) +
      " \"$2/ico.xplor\" out.ps > \"$3/q.txt\" 2>&1\n"
      "echo \"status=$?\"; ls -A; echo --; cat out.ps_001; exit 0\n";
  const vt::CommandResult r = sh(script, {fs}, true);
  if (r.status != 0) {
    ASSERT_NE(r.status, 9) << r.out;
    GTEST_SKIP() << "no tmpfs in a mount namespace here: " << r.out;
  }
  EXPECT_EQ(r.out, "status=3\nout.ps_001\n--\nOLD1\n");
  const std::string out = vt::read_file(root_ + "/q.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      out, m,
      std::regex("(out\\.ps_0(\\d\\d)): No space left on device\n"
                 "Can not open the output file of \\1\nerror code 3\n$")))
      << out;
  EXPECT_GE(std::stoi(m[2]), 2) << "a page after the one whose earlier file stays";
}

// A name among the later pages that cannot take a page (a directory) is
// found before anything is written.
TEST_F(PagesSeveral, DirectoryUnderALaterNameIsFoundFirst) {
  vt::write_file(dir_ + "/out.ps_001", "OLD1\n");
  ASSERT_EQ(mkdir((dir_ + "/out.ps_003").c_str(), 0755), 0);
  const auto before = vt::snapshot(dir_);
  const vt::CommandResult r = vorna(std::vector<std::string>{"-Q"} + map_args("0", "3") +
                                    std::vector<std::string>{"ico.xplor", "out.ps"});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_TRUE(ends_with(r.out, "Can not open the output file of out.ps_003\nerror code 3\n"))
      << r.out;
  EXPECT_EQ(vt::snapshot(dir_), before);
}

// A signal that comes while the pages take their names, before the last
// one has its own, undoes what was done: every name as the run found it,
// and the run ends by the signal. The shim slows every rename, so that the
// signal comes between two of them: once the first page stands.
TEST_F(PagesSeveral, SignalWhileThePagesTakeTheirNames) {
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  vt::write_file(dir_ + "/out.ps_060", "OLD60\n");
  const auto before = vt::snapshot(dir_);
  const std::string log = new_log();
  const int fd = open_log(log);
  Child child(dir_,
              std::vector<std::string>{VORNA_BIN, "-Q"} + map_args("0", "3") +
                  std::vector<std::string>{"ico.xplor", "out.ps"},
              fd, fd, shim_env({"PAGES_SHIM_SLOW_RENAME=20000"}));
  close(fd);
  ASSERT_TRUE(eventually([&] {
    return vt::read_file(dir_ + "/out.ps").rfind("%!PS", 0) == 0 || !child.running();
  }));
  child.send(SIGTERM);
  EXPECT_EQ(child.wait(), 128 + SIGTERM) << vt::read_file(log);
  EXPECT_EQ(vt::snapshot(dir_), before);
}

// Once every page stands the run has completed: a signal then no longer
// ends it. The pages' folders are synced after the last page took its
// name, each once (a page through a link takes its name in the folder of
// the file it names); the shim makes that sync slow and notes it.
TEST_F(PagesSeveral, SignalOnceThePagesStand) {
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  vt::write_file(dir_ + "/sub/real.ps", "OLD\n");
  ASSERT_EQ(symlink("sub/real.ps", (dir_ + "/out.ps").c_str()), 0);
  const std::string calls = root_ + "/calls.txt";
  const std::string log = new_log();
  const int fd = open_log(log);
  Child child(dir_,
              std::vector<std::string>{VORNA_BIN, "-Q"} + map_args("0", "3") +
                  std::vector<std::string>{"ico.xplor", "out.ps"},
              fd, fd,
              shim_env({"PAGES_SHIM_SLOW_SYNC=300000", "PAGES_SHIM_SLOW_RENAME=0",
                        "PAGES_SHIM_LOG=" + calls}));
  close(fd);
  ASSERT_TRUE(noted(calls, "fsync-folder", child));
  child.send(SIGTERM);
  EXPECT_EQ(child.wait(), 1) << vt::read_file(log);
  EXPECT_TRUE(ends_with(vt::read_file(log), kEnd)) << vt::read_file(log);
  for (int k = 1; k <= 60; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "out.ps_%03d", k);
    EXPECT_TRUE(ends_with(vt::read_file(dir_ + "/" + name), " showpage\n")) << name;
  }
  EXPECT_TRUE(vt::ps_renders(dir_ + "/sub/real.ps"));
  EXPECT_EQ(vt::read_file(dir_ + "/sub/real.ps.1"), "OLD\n");
  EXPECT_TRUE(hidden_pages(dir_, "out.ps").empty());
  // Every folder once, after the last page took its name.
  const std::string text = vt::read_file(calls);
  const size_t first_sync = text.find("fsync-folder");
  ASSERT_NE(first_sync, std::string::npos) << text;
  EXPECT_EQ(text.find("renameat2", first_sync), std::string::npos) << text;
  std::vector<std::string> synced;
  for (size_t at = first_sync; at != std::string::npos; at = text.find("fsync-folder", at + 1)) {
    synced.push_back(text.substr(at + 13, text.find('\n', at) - at - 13));
  }
  std::sort(synced.begin(), synced.end());
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir_.c_str(), real), nullptr);
  EXPECT_EQ(synced, (std::vector<std::string>{real, std::string(real) + "/sub"}));
}

// A fault or an abort of the run's own while the pages take their names
// cannot wait: what was done is undone first, every name as the run found
// it, and the run still ends as a crash (under a sanitizer that reports
// the fault, by its report). The shim makes the fault as the third page
// takes its name, or as the second page's earlier file is moved aside.
TEST_F(PagesSeveral, FaultWhileThePagesTakeTheirNames) {
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  vt::write_file(dir_ + "/out.ps_001", "OLD1\n");
  const auto before = vt::snapshot(dir_);
  struct Case {
    std::string fault;
    int sig;
    const char* at;  // the name being given when it comes
  };
  const std::vector<Case> cases = {{"ABRT", SIGABRT, "out.ps_002"},
                                   {"SEGV", SIGSEGV, "out.ps_002"},
                                   {"SEGV", SIGSEGV, "out.ps_001.1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault + " at " + c.at);
    const std::string log = new_log();
    const int fd = open_log(log);
    Child child(dir_, std::vector<std::string>{VORNA_BIN, "-Q", "-m", "ico.def"} + kRoadmap, fd,
                fd,
                shim_env({std::string("PAGES_SHIM_AT=name ") + c.at,
                          "PAGES_SHIM_DO=fault " + c.fault}));
    close(fd);
    expect_crash(child.wait(), log, c.fault, c.sig, c.sig == SIGSEGV);
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
}

// A -Q run fails at its second page (the shim makes that commit fail with
// ENOSPC) just after another run's commit moved the run's first page aside
// to out.ps.2 and took out.ps: the failed run still takes its first page
// away, and the earlier file, whose name is taken again, stays aside.
TEST_F(PagesSeveral, UndoFindsAPageMovedAsideByAnotherRun) {
  const std::string other = root_ + "/other.ps";
  vt::write_file(other, "OTHER\n");
  struct Case {
    const char* what;
    std::vector<std::string> env;
  };
  const std::vector<Case> cases = {
      {"no-replace rename", {}},
      {"link and rename only", {"PAGES_SHIM_NO_RENAMEAT2=1"}},
      {"rename only", {"PAGES_SHIM_NO_RENAMEAT2=1", "PAGES_SHIM_NO_LINK=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    only_the_earlier_page();
    const std::vector<std::string> env =
        std::vector<std::string>{"PAGES_SHIM_BEFORE=out.ps_001", "PAGES_SHIM_INTERLOPER=" + other} +
        c.env;
    const std::string log = new_log();
    const int fd = open_log(log);
    Child child(dir_, std::vector<std::string>{VORNA_BIN, "-Q", "-m", "ico.def"} + kRoadmap, fd,
                fd, shim_env(env));
    close(fd);
    EXPECT_EQ(child.wait(), 3) << vt::read_file(log);
    EXPECT_TRUE(ends_with(vt::read_file(log),
                          "out.ps_001: No space left on device\n"
                          "The file that stood under out.ps stays as out.ps.1\n"
                          "Can not open the output file of out.ps_001\nerror code 3\n"))
        << vt::read_file(log);
    std::map<std::string, std::string> left = vt::snapshot(dir_);
    for (const char* input : {"ico.xplor", "ico.pdb", "ico.def"}) left.erase(input);
    const std::map<std::string, std::string> expected = {{"out.ps", "file:OTHER\n"},
                                                         {"out.ps.1", "file:OLD\n"}};
    EXPECT_EQ(left, expected);
  }
}

// ---------------------------------------------------------------------------
// The commit and its undo, step by step: the shim holds, fails or faults one
// chosen call of the run (see tests/preload), and every name must end as the
// run found it, or as its report says.

using PagesCommit = PagesRun;

// The pages that a run's commit leaves, its inputs aside.
std::map<std::string, std::string> pages_in(const std::string& dir) {
  std::map<std::string, std::string> left = vt::snapshot(dir);
  for (const char* input : {"ico.xplor", "ico.pdb", "ico.def", "three.def"}) left.erase(input);
  return left;
}

// The end of the report of a run that could not give page its name: the
// cause, then the refusal with code 3.
std::string refusal(const std::string& cause, const std::string& page = "out.ps") {
  return cause + "Can not open the output file of " + page + "\nerror code 3\n";
}

// The shim settings that force a way of taking names.
const std::vector<std::string> kHardLinks = {"PAGES_SHIM_NO_RENAMEAT2=1"};
const std::vector<std::string> kRenameOnly = {"PAGES_SHIM_NO_RENAMEAT2=1",
                                              "PAGES_SHIM_NO_LINK=1"};

struct Way {
  const char* what;
  std::vector<std::string> settings;
  bool links;        // a page takes its name by a hard link
  bool rename_only;  // ... by a plain rename
};
const Way kWays[] = {{"no-replace rename", {}, false, false},
                     {"hard links", kHardLinks, true, false},
                     {"rename only", kRenameOnly, false, true}};

// A signal that has come by the time the last page's move returns undoes
// the whole commit: the run ends by it, every name as found. The shim holds
// the move just after it is made, the signal comes then. The move to hold
// is the n-th that gives the name: with an earlier file, the first finds
// the name taken (where the file system has a no-replace rename or links).
TEST_F(PagesCommit, SignalByTheEndOfTheLastMove) {
  struct Case {
    const char* what;
    bool several;
    std::vector<std::string> earlier;  // names that hold a file first
    std::vector<std::string> way;
    std::string move;  // "<last name> <n>"
  };
  const std::vector<Case> cases = {
      {"one page", false, {}, {}, "out.ps 1"},
      {"one page and an earlier file", false, {"out.ps"}, {}, "out.ps 2"},
      {"hard links", false, {"out.ps"}, kHardLinks, "out.ps 2"},
      {"rename only", false, {"out.ps"}, kRenameOnly, "out.ps 1"},
      {"the last of four -Q pages", true, {"out.ps", "out.ps_003"}, {}, "out.ps_003 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    only_the_earlier_page();
    unlink((dir_ + "/out.ps").c_str());
    for (const std::string& name : c.earlier) vt::write_file(dir_ + "/" + name, "OLD\n");
    const std::vector<std::string> args = c.several ? four_pages() : kRoadmap;
    const auto before = vt::snapshot(dir_);
    const std::string calls = new_log();
    std::string log;
    auto child = start(args,
                       c.way + std::vector<std::string>{"PAGES_SHIM_AT=name " + c.move,
                                                        "PAGES_SHIM_DO=after 30000000",
                                                        "PAGES_SHIM_LOG=" + calls},
                       &log);
    ASSERT_TRUE(noted(calls, "held name", *child));
    ASSERT_TRUE(child->send(SIGTERM)) << vt::read_file(log);
    EXPECT_EQ(child->wait(), 128 + SIGTERM) << vt::read_file(log);
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
}

// A run that fails (a page over the file-size limit) clears up to the end
// whatever arrives: a signal while its hidden page is being removed (the
// shim holds that removal) changes nothing, and the run ends with its own
// code.
TEST_F(PagesCommit, SignalWhileAFailedRunClearsUp) {
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const auto before = vt::snapshot(dir_);
  const std::string calls = new_log();
  const std::string log = new_log();
  const int fd = open_log(log);
  // -D 1: a page of about a megabyte, past a limit of 16 blocks.
  Child child(dir_,
              {"/bin/sh", "-c", "ulimit -f 16 && exec \"$0\" -v 0 -O -p ico.pdb -c 3 -D 1 out.ps",
               VORNA_BIN},
              fd, fd,
              shim_env({"PAGES_SHIM_AT=unlink .out.ps.*", "PAGES_SHIM_DO=hold 1000000",
                        "PAGES_SHIM_LOG=" + calls}));
  close(fd);
  ASSERT_TRUE(noted(calls, "held unlink", child));
  ASSERT_TRUE(child.send(SIGTERM)) << vt::read_file(log);
  EXPECT_EQ(child.wait(), 3) << vt::read_file(log);
  EXPECT_TRUE(ends_with(vt::read_file(log), refusal("out.ps: File too large\n")))
      << vt::read_file(log);
  EXPECT_EQ(vt::snapshot(dir_), before);
}

// Where the file system has no no-replace rename, the earlier file goes
// aside onto a name the run reserves first. A fault or an abort as it is
// renamed onto it: the reservation goes with the run's files, and every
// name is as found.
TEST_F(PagesCommit, CrashAsTheEarlierFileTakesItsReservedName) {
  struct Case {
    const char* what;
    std::vector<std::string> way;
    std::string fault;
    int sig;
  };
  const std::vector<Case> cases = {
      {"hard links, fault", kHardLinks, "SEGV", SIGSEGV},
      {"hard links, abort", kHardLinks, "ABRT", SIGABRT},
      {"rename only, fault", kRenameOnly, "SEGV", SIGSEGV},
  };
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const auto before = vt::snapshot(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string log;
    auto child = start(kRoadmap,
                       c.way + std::vector<std::string>{"PAGES_SHIM_AT=name out.ps.1",
                                                        "PAGES_SHIM_DO=fault " + c.fault},
                       &log);
    expect_crash(child->wait(), log, c.fault, c.sig, c.sig == SIGSEGV);
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
}

// The undo finds its page wherever another run's commit moved it in the
// series, past free names: a -Q run is held before its third page takes its
// name; meanwhile its first page goes to out.ps.3 with out.ps.2 free (as
// another run's commit, whose own page went again, would leave it); then
// the run is ended by a signal.
TEST_F(PagesCommit, UndoFindsItsPagePastAGap) {
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const std::vector<std::string> args = four_pages();
  const auto before = vt::snapshot(dir_);
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.what);
    const std::string calls = new_log();
    const std::string go = new_log();
    std::string log;
    auto child = start(args,
                       way.settings + std::vector<std::string>{"PAGES_SHIM_AT=name out.ps_002",
                                                               "PAGES_SHIM_DO=until " + go,
                                                               "PAGES_SHIM_LOG=" + calls},
                       &log);
    ASSERT_TRUE(noted(calls, "held name", *child));
    ASSERT_EQ(vt::read_file(dir_ + "/out.ps.1"), "OLD\n");
    ASSERT_EQ(rename((dir_ + "/out.ps").c_str(), (dir_ + "/out.ps.3").c_str()), 0);
    ASSERT_TRUE(child->send(SIGTERM));
    vt::write_file(go, "");
    EXPECT_EQ(child->wait(), 128 + SIGTERM) << vt::read_file(log);
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
}

// A fault inside the undo itself: the handler finishes it, every name as
// found. A -Q commit fails at its third page (the shim fails that move with
// EIO); its undo then faults as it takes a placed page away (as the page
// goes to a hidden name, or as it is removed there), or as the earlier file
// gets its name back. Each way of taking names: without a no-replace
// rename the hidden name is reserved first, and the handler must tell that
// empty file of the run's own from another run's page.
TEST_F(PagesCommit, FaultInsideTheUndo) {
  struct Case {
    const char* what;
    std::string at;
    std::string fault;
    int sig;
  };
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const std::vector<std::string> args = four_pages();
  const auto before = vt::snapshot(dir_);
  for (const Way& way : kWays) {
    // The undo's move of the earlier file back to out.ps, after the moves
    // of the commit: one that finds the name taken (where the file system
    // says so itself) and one that places the page.
    const std::string back = way.rename_only ? "2" : "3";
    // The page's removal from its hidden name in the undo: the hard-link
    // way's commit has removed one hidden name of the page before.
    const std::string removal = way.links ? "unlink .out.ps_001.* 2" : "unlink .out.ps_001.*";
    const std::vector<Case> cases = {
        {"moving a placed page to a hidden name", "name .out.ps_001.*", "SEGV", SIGSEGV},
        {"removing a placed page", removal, "SEGV", SIGSEGV},
        {"removing a placed page, abort", removal, "ABRT", SIGABRT},
        {"giving the earlier file its name back", "name out.ps " + back, "SEGV", SIGSEGV},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way.what) + ", " + c.what);
      std::string log;
      auto child = start(
          args,
          way.settings + std::vector<std::string>{"PAGES_SHIM_AT=name out.ps_002;" + c.at,
                                                  "PAGES_SHIM_DO=fail " + std::to_string(EIO) +
                                                      ";fault " + c.fault},
          &log);
      expect_crash(child->wait(), log, c.fault, c.sig, c.sig == SIGSEGV);
      EXPECT_NE(vt::read_file(log).find("out.ps_002: Input/output error\n"), std::string::npos)
          << vt::read_file(log);
      EXPECT_EQ(vt::snapshot(dir_), before);
    }
  }
}

// The hard-link way removes the page's hidden name after the link, and
// tries twice: one failure leaves nothing; two leave the second name, which
// the report of the complete run names.
TEST_F(PagesCommit, SecondNameOfAPlacedPage) {
  for (const int failures : {1, 2}) {
    SCOPED_TRACE(std::to_string(failures) + " failed removals");
    only_the_earlier_page();
    unlink((dir_ + "/out.ps").c_str());
    std::string log;
    auto child = start(kRoadmap,
                       kHardLinks + std::vector<std::string>{
                                        "PAGES_SHIM_AT=unlink .out.ps.* 1 " +
                                            std::to_string(failures),
                                        "PAGES_SHIM_DO=fail " + std::to_string(EIO)},
                       &log);
    EXPECT_EQ(child->wait(), 1) << vt::read_file(log);
    const std::string report = vt::read_file(log);
    EXPECT_TRUE(ends_with(report, kEnd)) << report;
    EXPECT_TRUE(vt::ps_renders(dir_ + "/out.ps"));
    const std::vector<std::string> hidden = hidden_pages(dir_, "out.ps");
    if (failures == 1) {
      EXPECT_TRUE(hidden.empty());
      EXPECT_EQ(report.find("also stays"), std::string::npos) << report;
      continue;
    }
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_NE(report.find(hidden[0] + ": Input/output error\nThe page out.ps also stays as " +
                          hidden[0] + "\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(vt::read_file(dir_ + "/" + hidden[0]), vt::read_file(dir_ + "/out.ps"));
    unlink((dir_ + "/" + hidden[0]).c_str());
  }
}

// A placed page of a failed run that cannot go to a hidden name (the shim
// fails that move with EIO) is removed where it stands, known by its
// identity; where that fails too (EACCES), the report says that it stays,
// where, and why it could not be removed.
TEST_F(PagesCommit, PlacedPageThatCannotLeaveByAHiddenName) {
  const std::string eio = std::to_string(EIO);
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const std::vector<std::string> args = four_pages();
  const auto before = vt::snapshot(dir_);
  for (const bool removal_fails : {false, true}) {
    SCOPED_TRACE(removal_fails ? "its removal fails too" : "removed where it stands");
    std::string log;
    auto child = start(
        args,
        {"PAGES_SHIM_AT=name out.ps_002;name .out.ps_001.*;unlink out.ps_001" +
             std::string(removal_fails ? "" : " 2"),
         "PAGES_SHIM_DO=fail " + eio + ";fail " + eio + ";fail " + std::to_string(EACCES)},
        &log);
    EXPECT_EQ(child->wait(), 3) << vt::read_file(log);
    const std::string report = vt::read_file(log);
    const std::string stays = removal_fails ? "out.ps_001: Permission denied\n"
                                              "The page out.ps_001 of this failed run stays as "
                                              "out.ps_001\n"
                                            : "";
    EXPECT_TRUE(ends_with(report, refusal("out.ps_002: Input/output error\n" + stays,
                                          "out.ps_002")))
        << report;
    auto expected = before;
    if (removal_fails) {
      EXPECT_TRUE(vt::ps_renders(dir_ + "/out.ps_001"));
      expected["out.ps_001"] = vt::snapshot(dir_)["out.ps_001"];
    }
    EXPECT_EQ(vt::snapshot(dir_), expected);
    unlink((dir_ + "/out.ps_001").c_str());
  }
}

// Every line of an undo is written, however many: a 61-page -Q run is held
// as its last page takes its name; meanwhile another run, as it were, moves
// each earlier page aside and puts its own file under the name; a signal
// then undoes the commit. Each of the 60 earlier files stays where the run
// moved it, and the report says so for each. The same lines come from an
// undo that a fault starts in the signal handler.
TEST_F(PagesCommit, EveryLineOfTheUndoIsWritten) {
  for (const bool fault : {false, true}) {
    SCOPED_TRACE(fault ? "undone by the fault's handler" : "undone for a signal");
    only_the_earlier_page();
    std::vector<std::string> names;
    for (int k = 0; k <= 60; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, k == 0 ? "out.ps" : "out.ps_%03d", k);
      names.push_back(name);
      vt::write_file(dir_ + "/" + name, "OLD\n");
    }
    const std::string calls = new_log();
    const std::string go = root_ + "/go-" + std::to_string(fault);
    std::string log;
    // The last page's first move finds its name taken; the second places
    // it, or makes the fault once held.
    auto child = start(
        std::vector<std::string>{"-Q", "-m", "ico.def"} + kRoadmap,
        {"PAGES_SHIM_AT=name out.ps_060 2" + std::string(fault ? ";name out.ps_060 2" : ""),
         "PAGES_SHIM_DO=until " + go + (fault ? ";fault SEGV" : ""), "PAGES_SHIM_LOG=" + calls},
        &log);
    ASSERT_TRUE(noted(calls, "held name", *child));
    for (size_t k = 0; k + 1 < names.size(); ++k) {
      const std::string name = dir_ + "/" + names[k];
      ASSERT_EQ(rename(name.c_str(), (name + ".2").c_str()), 0) << name;
      vt::write_file(name, "OTHER\n");
    }
    if (!fault) {
      ASSERT_TRUE(child->send(SIGTERM));
    }
    vt::write_file(go, "");
    const int status = child->wait();
    if (fault) {
      expect_crash(status, log, "SEGV", SIGSEGV, true);
    } else {
      EXPECT_EQ(status, 128 + SIGTERM) << vt::read_file(log);
    }
    const std::string report = vt::read_file(log);
    std::map<std::string, std::string> expected;
    for (size_t k = 0; k + 1 < names.size(); ++k) {
      expected[names[k]] = "file:OTHER\n";
      expected[names[k] + ".1"] = "file:OLD\n";
      EXPECT_NE(report.find("The file that stood under " + names[k] + " stays as " + names[k] +
                            ".1\n"),
                std::string::npos)
          << names[k] << "\n" << report;
    }
    expected["out.ps_060"] = "file:OLD\n";
    EXPECT_EQ(pages_in(dir_), expected);
  }
}

// A page whose hidden file's identity cannot be read (the shim fails its
// fstat) could never be told apart from another file later: the run
// refuses it at once, with the reason, and removes the file.
TEST_F(PagesCommit, PageWhoseIdentityCannotBeRead) {
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const auto before = vt::snapshot(dir_);
  std::string log;
  auto child = start(kRoadmap,
                     {"PAGES_SHIM_AT=fstat .out.ps.*", "PAGES_SHIM_DO=fail " + std::to_string(EIO)},
                     &log);
  EXPECT_EQ(child->wait(), 3) << vt::read_file(log);
  EXPECT_TRUE(ends_with(vt::read_file(log), refusal("out.ps: Input/output error\n")))
      << vt::read_file(log);
  EXPECT_EQ(vt::snapshot(dir_), before);
}

// A FIFO that is replaced by a file before the run opens it: the page is
// not written over the file, and the run says why.
TEST_F(PagesCommit, FifoReplacedBeforeItIsOpened) {
  ASSERT_EQ(mkfifo((dir_ + "/page").c_str(), 0644), 0);
  const std::string calls = new_log();
  const std::string go = root_ + "/go";
  std::string log;
  auto child = start(std::vector<std::string>{"-v", "0", "-O", "-p", "ico.pdb", "-D", "3", "page"},
                     {"PAGES_SHIM_AT=open page", "PAGES_SHIM_DO=until " + go,
                      "PAGES_SHIM_LOG=" + calls},
                     &log);
  ASSERT_TRUE(noted(calls, "held open", *child));
  ASSERT_EQ(unlink((dir_ + "/page").c_str()), 0);
  vt::write_file(dir_ + "/page", "MINE\n");
  vt::write_file(go, "");
  EXPECT_EQ(child->wait(), 3) << vt::read_file(log);
  EXPECT_TRUE(ends_with(vt::read_file(log),
                        refusal("page is no longer a FIFO or a device: the page is not written "
                                "over it\n",
                                "page")))
      << vt::read_file(log);
  EXPECT_EQ(vt::read_file(dir_ + "/page"), "MINE\n");
}

// Every error number has a cause in the report, one the C library has no
// text for too (a FUSE file system may answer with any number): the
// earlier file's move aside fails so, on the no-replace and the hard-link
// way. Inside a fault's handler too: a -Q commit that fails at its third
// page, or faults there, undoes itself, and the earlier file cannot get
// its name back (EACCES, or a number without a text): the report says why
// and where it stays.
TEST_F(PagesCommit, CauseOfEveryErrorNumber) {
  for (const Way& way : {kWays[0], kWays[1]}) {
    for (const int err : {41, 200}) {
      SCOPED_TRACE(std::string(way.what) + ", " + std::to_string(err));
      only_the_earlier_page();
      const auto before = vt::snapshot(dir_);
      std::string log;
      auto child = start(kRoadmap,
                         way.settings + std::vector<std::string>{
                                            "PAGES_SHIM_AT=name out.ps",
                                            "PAGES_SHIM_DO=fail " + std::to_string(err)},
                         &log);
      EXPECT_EQ(child->wait(), 3) << vt::read_file(log);
      EXPECT_TRUE(ends_with(vt::read_file(log),
                            refusal("out.ps: Unknown error " + std::to_string(err) + "\n")))
          << vt::read_file(log);
      EXPECT_EQ(vt::snapshot(dir_), before);
    }
  }
  only_the_earlier_page();
  const std::vector<std::string> args = four_pages();
  for (const Way& way : kWays) {
    const std::string back = way.rename_only ? "2" : "3";
    for (const bool fault : {false, true}) {
      SCOPED_TRACE(std::string(way.what) + (fault ? ", in the fault's handler" : ""));
      only_the_earlier_page();
      const std::string cause = fault ? "Unknown error 200" : "Permission denied";
      std::string log;
      auto child = start(
          args,
          way.settings + std::vector<std::string>{
                             "PAGES_SHIM_AT=name out.ps_002;name out.ps " + back,
                             std::string("PAGES_SHIM_DO=") + (fault ? "fault SEGV" : "fail 5") +
                                 ";fail " + (fault ? "200" : std::to_string(EACCES))},
          &log);
      const int status = child->wait();
      const std::string report = vt::read_file(log);
      const std::string stays =
          "out.ps.1: " + cause + "\nThe file that stood under out.ps stays as out.ps.1\n";
      if (fault) {
        expect_crash(status, log, "SEGV", SIGSEGV, true);
        EXPECT_NE(report.find(stays), std::string::npos) << report;
      } else {
        EXPECT_EQ(status, 3) << report;
        EXPECT_TRUE(
            ends_with(report, refusal("out.ps_002: Input/output error\n" + stays, "out.ps_002")))
            << report;
      }
      EXPECT_EQ(pages_in(dir_), (std::map<std::string, std::string>{{"out.ps.1", "file:OLD\n"}}));
    }
  }
}

// A fault or an abort while the run is already ending ends it at once by
// that signal, instead of waiting for an end only it could bring: during
// the exit's clean-up of a failing run (a page over the file-size limit),
// or during the clean-up of a signal's handler. Its hidden page may stay,
// and nothing is said of it: the shim makes the fault before the removal.
TEST_F(PagesCommit, FaultOrAbortWhileTheRunIsEnding) {
  struct Case {
    const char* what;
    bool signalled;
    std::string fault;
    int sig;
  };
  const std::vector<Case> cases = {
      {"exit's clean-up, abort", false, "ABRT", SIGABRT},
      {"exit's clean-up, fault", false, "SEGV", SIGSEGV},
      {"signal handler's clean-up, abort", true, "ABRT", SIGABRT},
      {"signal handler's clean-up, fault", true, "SEGV", SIGSEGV},
  };
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const auto before = vt::snapshot(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string calls = new_log();
    const std::string log = new_log();
    const int fd = open_log(log);
    // -D 1 puts a page of a megabyte past a limit of 16 blocks; the long
    // projection waits for the signal.
    const std::string command = c.signalled
                                    ? "exec \"$0\" " + joined(kSlow)
                                    : "ulimit -f 16 && exec \"$0\" -v 0 -O -p ico.pdb -c 3 "
                                      "-D 1 out.ps";
    Child child(dir_, {"/bin/sh", "-c", command, VORNA_BIN}, fd, fd,
                shim_env({"PAGES_SHIM_AT=create .out.ps.*;unlink .out.ps.*",
                          "PAGES_SHIM_DO=after 1;fault " + c.fault, "PAGES_SHIM_LOG=" + calls}));
    close(fd);
    if (c.signalled) {
      ASSERT_TRUE(noted(calls, "held create", child));
      ASSERT_TRUE(child.send(SIGTERM)) << vt::read_file(log);
    }
    // The kernel's default action: no sanitizer's report comes between.
    EXPECT_EQ(child.wait(), 128 + c.sig) << vt::read_file(log);
    EXPECT_EQ(visible(vt::snapshot(dir_)), before);
    const std::vector<std::string> hidden = hidden_pages(dir_, "out.ps");
    EXPECT_EQ(hidden.size(), 1u);
    EXPECT_EQ(vt::read_file(log).find(" stays"), std::string::npos) << vt::read_file(log);
    for (const std::string& h : hidden) unlink((dir_ + "/" + h).c_str());
  }
}

// Another run completes on the name while this one is held just before it
// moves the earlier file aside: the other run moved that file to the first
// free out.ps.N and put its page under out.ps. A signal then undoes this
// run's commit, and the earlier file stays where the other run put it.
// Where this run reserved out.ps.1 first (no no-replace rename), the other
// run took out.ps.2, and this run's move takes the other run's page in
// place of the earlier file: the report says that the file moved was not
// the one found, and the undo gives that page its name back. With a
// no-replace rename the other run took out.ps.1, and this run's move, which
// answers EEXIST, finds the earlier file just where it would have put it:
// its move counts as made, and the undo says where the file stays.
TEST_F(PagesCommit, AnotherRunsPageMovedAsideInPlaceOfTheEarlierFile) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.what);
    only_the_earlier_page();
    const std::string calls = new_log();
    const std::string go = new_log();
    std::string log;
    auto child = start(kRoadmap,
                       way.settings + std::vector<std::string>{"PAGES_SHIM_AT=name out.ps.1",
                                                               "PAGES_SHIM_DO=until " + go,
                                                               "PAGES_SHIM_LOG=" + calls},
                       &log);
    ASSERT_TRUE(noted(calls, "held name", *child));
    // The other run: the earlier file to the first free name, its page
    // under out.ps.
    const bool reserved = vt::file_exists(dir_ + "/out.ps.1");
    const std::string aside = reserved ? "out.ps.2" : "out.ps.1";
    ASSERT_EQ(rename((dir_ + "/out.ps").c_str(), (dir_ + "/" + aside).c_str()), 0);
    vt::write_file(dir_ + "/out.ps", "OTHER\n");
    ASSERT_TRUE(child->send(SIGTERM));
    vt::write_file(go, "");
    EXPECT_EQ(child->wait(), 128 + SIGTERM) << vt::read_file(log);
    const std::string said =
        reserved ? "The file moved from out.ps to out.ps.1 is not the one found there: another "
                   "run took the name meanwhile\n"
                 : "The file that stood under out.ps stays as out.ps.1\n";
    EXPECT_NE(vt::read_file(log).find(said), std::string::npos) << vt::read_file(log);
    EXPECT_EQ(pages_in(dir_), (std::map<std::string, std::string>{{"out.ps", "file:OTHER\n"},
                                                                   {aside, "file:OLD\n"}}));
  }
}

// A naming call that was made but answered failure, as an NFS server may
// answer a retried call whose first try was made (the shim makes the call,
// then answers ENOENT, EEXIST or EIO): on every way of taking names, as the
// earlier file goes aside to out.ps.1 and as the page takes its name, with
// or without an earlier file. The call counts as made: the run completes,
// its page under out.ps, the earlier file at out.ps.1, no other name left.
// The same calls failing unmade (EIO) fail the run with code 3 and leave
// the folder as the run found it.
TEST_F(PagesCommit, NamingCallMadeButAnsweredFailure) {
  struct Call {
    const char* what;
    bool earlier;    // an earlier out.ps stands first
    const char* at;  // the call: "<name> <n>" (n: on that way, the first made)
  };
  for (const Way& way : kWays) {
    // Where the page's own name is taken first with a call that finds the
    // earlier file there, the call made is the second.
    const std::string own = way.rename_only ? "out.ps 1" : "out.ps 2";
    const std::vector<Call> calls = {{"the move aside", true, "out.ps.1"},
                                     {"the page's name", true, own.c_str()},
                                     {"the page's name, no earlier file", false, "out.ps"}};
    for (const Call& call : calls) {
      for (const int err : {ENOENT, EEXIST, EIO, 0}) {
        const bool made = err != 0;
        SCOPED_TRACE(std::string(way.what) + ", " + call.what + ", " +
                     (made ? "made, answered " + std::string(strerrorname_np(err))
                           : std::string("unmade, EIO")));
        only_the_earlier_page();
        if (!call.earlier) unlink((dir_ + "/out.ps").c_str());
        const auto before = vt::snapshot(dir_);
        std::string log;
        auto child = start(kRoadmap,
                           way.settings + std::vector<std::string>{
                                              std::string("PAGES_SHIM_AT=name ") + call.at,
                                              made ? "PAGES_SHIM_DO=fail " +
                                                         std::to_string(err) + " after"
                                                   : "PAGES_SHIM_DO=fail " +
                                                         std::to_string(EIO)},
                           &log);
        const int status = child->wait();
        const std::string report = vt::read_file(log);
        if (!made) {
          EXPECT_EQ(status, 3) << report;
          const std::string named = call.at[6] == '.' ? "out.ps.1" : "out.ps";
          EXPECT_TRUE(ends_with(report, refusal(named + ": Input/output error\n"))) << report;
          EXPECT_EQ(vt::snapshot(dir_), before);
          continue;
        }
        EXPECT_EQ(status, 1) << report;
        EXPECT_TRUE(ends_with(report, kEnd)) << report;
        EXPECT_TRUE(vt::ps_renders(dir_ + "/out.ps"));
        std::map<std::string, std::string> left = pages_in(dir_);
        left.erase("out.ps");
        std::map<std::string, std::string> expected;
        if (call.earlier) expected["out.ps.1"] = "file:OLD\n";
        EXPECT_EQ(left, expected);
      }
    }
  }
}

// The page's folder is moved (d to d2) while the run holds its page just
// before it takes its name: the run holds the folder open, so the page
// takes its name in d2, the earlier file going aside there; a run that then
// fails, or is ended by a signal, takes its page away from d2 and leaves
// d2 as it found it. On every way of taking names.
TEST_F(PagesCommit, FolderMovedDuringTheRun) {
  enum class End { kComplete, kFails, kSignal };
  const std::vector<std::string> args = {"-v", "0", "-O", "-p", "ico.pdb", "-c", "3",
                                         "-D", "3",  "d/out.ps"};
  for (const Way& way : kWays) {
    for (const End end : {End::kComplete, End::kFails, End::kSignal}) {
      SCOPED_TRACE(std::string(way.what) + (end == End::kComplete ? ", complete"
                                            : end == End::kFails ? ", fails"
                                                                 : ", signal"));
      const std::string d = dir_ + "/d";
      const std::string d2 = dir_ + "/d2";
      ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
      vt::write_file(d + "/out.ps", "OLD\n");
      const auto before = vt::snapshot(d);
      const std::string calls = new_log();
      const std::string go = new_log();
      std::string at = "PAGES_SHIM_AT=name out.ps";
      std::string act = "PAGES_SHIM_DO=until " + go;
      if (end == End::kFails) {
        at += ";name out.ps.1";
        act += ";fail " + std::to_string(EIO);
      }
      std::string log;
      auto child = start(args, way.settings + std::vector<std::string>{at, act,
                                                                       "PAGES_SHIM_LOG=" + calls},
                         &log);
      ASSERT_TRUE(noted(calls, "held name", *child));
      ASSERT_EQ(rename(d.c_str(), d2.c_str()), 0);
      if (end == End::kSignal) {
        ASSERT_TRUE(child->send(SIGTERM));
      }
      vt::write_file(go, "");
      const int status = child->wait();
      const std::string report = vt::read_file(log);
      EXPECT_FALSE(vt::file_exists(d));
      if (end == End::kComplete) {
        EXPECT_EQ(status, 1) << report;
        EXPECT_TRUE(vt::ps_renders(d2 + "/out.ps"));
        std::map<std::string, std::string> left = vt::snapshot(d2);
        left.erase("out.ps");
        EXPECT_EQ(left, (std::map<std::string, std::string>{{"out.ps.1", "file:OLD\n"}}));
        // The report names the files by the path the run was given.
        EXPECT_NE(report.find("The file that stood under d/out.ps is now d/out.ps.1\n"),
                  std::string::npos)
            << report;
      } else {
        EXPECT_EQ(status, end == End::kFails ? 3 : 128 + SIGTERM) << report;
        if (end == End::kFails) {
          EXPECT_TRUE(ends_with(report, refusal("d/out.ps.1: Input/output error\n", "d/out.ps")))
              << report;
        }
        EXPECT_EQ(vt::snapshot(d2), before);
      }
      for (const auto& entry : vt::snapshot(d2)) unlink((d2 + "/" + entry.first).c_str());
      ASSERT_EQ(rmdir(d2.c_str()), 0);
    }
  }
}

// A complete run says where each file it moved aside went, at every
// verbose level and for each page of -Q: the earlier file once the run has
// completed, and another run's page that took the name meanwhile (the test
// puts it there while the shim holds the page's move onto the name) as it
// is moved.
TEST_F(PagesCommit, EveryFileMovedAsideIsSaid) {
  struct Case {
    const char* what;
    std::string verbose;
    bool several;
    std::vector<std::string> earlier;  // names that hold a file first
    std::string interloper;            // "<call> <n>" held while another page takes the name
    std::vector<std::string> said;     // the report's lines, in order
  };
  const std::vector<Case> cases = {
      {"-v 0", "0", false, {"out.ps"}, "", {"out.ps is now out.ps.1"}},
      {"-v 1", "1", false, {"out.ps"}, "", {"out.ps is now out.ps.1"}},
      {"-v 2, two of four -Q pages", "2", true, {"out.ps", "out.ps_002"}, "",
       {"out.ps is now out.ps.1", "out.ps_002 is now out.ps_002.1"}},
      {"no earlier file", "0", false, {}, "", {}},
      {"another run's page meanwhile", "0", false, {"out.ps"}, "name out.ps 2",
       {"out.ps is now out.ps.2", "out.ps is now out.ps.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    only_the_earlier_page();
    unlink((dir_ + "/out.ps").c_str());
    for (const std::string& name : c.earlier) vt::write_file(dir_ + "/" + name, "OLD\n");
    std::vector<std::string> args = c.several ? four_pages() : kRoadmap;
    args[std::find(args.begin(), args.end(), "-v") - args.begin() + 1] = c.verbose;
    std::vector<std::string> settings;
    const std::string calls = new_log();
    const std::string go = new_log();
    if (!c.interloper.empty()) {
      settings = {"PAGES_SHIM_AT=" + c.interloper, "PAGES_SHIM_DO=until " + go,
                  "PAGES_SHIM_LOG=" + calls};
    }
    std::string log;
    auto child = start(args, settings, &log);
    if (!c.interloper.empty()) {
      ASSERT_TRUE(noted(calls, "held name", *child));
      vt::write_file(dir_ + "/out.ps", "OTHER\n");
      vt::write_file(go, "");
    }
    EXPECT_EQ(child->wait(), 1) << vt::read_file(log);
    const std::string report = vt::read_file(log);
    std::string lines;
    for (const std::string& line : c.said) lines += "The file that stood under " + line + "\n";
    EXPECT_NE(report.find(lines + kEnd), std::string::npos) << report;
    EXPECT_EQ(vt::count_of(report, "The file that stood under"), c.said.size()) << report;
    EXPECT_TRUE(vt::ps_renders(dir_ + "/out.ps"));
    for (const std::string& name : c.earlier) {
      EXPECT_EQ(vt::read_file(dir_ + "/" + name + ".1"), "OLD\n");
    }
    if (!c.interloper.empty()) {
      EXPECT_EQ(vt::read_file(dir_ + "/out.ps.2"), "OTHER\n");
    }
  }
}

// A folder whose entries cannot be read (one that can be written but not
// read, as another user's mode 0300 folder; here the shim refuses the
// listing): an undo cannot search the "<name>.<n>" series for what another
// run moved there, and says so with the cause. The run's own page, moved
// aside by another run's commit as the run's second -Q page failed to take
// its name; and the earlier file, moved on from out.ps.1 to out.ps.3 while
// the run, then ended by a signal, took the name.
TEST_F(PagesCommit, SeriesThatCannotBeSearched) {
  const std::string other = root_ + "/other.ps";
  vt::write_file(other, "OTHER\n");
  const std::string unread = "PAGES_SHIM_AT=list . 1 99";
  const std::string refuse = "PAGES_SHIM_DO=fail " + std::to_string(EACCES);
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.what);
    {
      SCOPED_TRACE("the run's own page");
      only_the_earlier_page();
      std::string log;
      auto child = start(std::vector<std::string>{"-Q", "-m", "ico.def"} + kRoadmap,
                         way.settings + std::vector<std::string>{
                                            "PAGES_SHIM_BEFORE=out.ps_001",
                                            "PAGES_SHIM_INTERLOPER=" + other, unread, refuse},
                         &log);
      EXPECT_EQ(child->wait(), 3) << vt::read_file(log);
      EXPECT_TRUE(ends_with(vt::read_file(log),
                            refusal("out.ps_001: No space left on device\n"
                                    ".: Permission denied\n"
                                    "The page out.ps of this failed run may stay in the series "
                                    "out.ps.N, which could not be searched\n"
                                    "The file that stood under out.ps stays as out.ps.1\n",
                                    "out.ps_001")))
          << vt::read_file(log);
      const std::map<std::string, std::string> left = pages_in(dir_);
      ASSERT_EQ(left.count("out.ps.2"), 1u);
      EXPECT_TRUE(vt::ps_renders(dir_ + "/out.ps.2"));
      EXPECT_EQ(left.size(), 3u);
      EXPECT_EQ(left.at("out.ps"), "file:OTHER\n");
      EXPECT_EQ(left.at("out.ps.1"), "file:OLD\n");
    }
    {
      SCOPED_TRACE("the earlier file");
      only_the_earlier_page();
      const std::string calls = new_log();
      const std::string go = new_log();
      std::string log;
      auto child = start(kRoadmap,
                         way.settings + std::vector<std::string>{
                                            unread + ";name out.ps " +
                                                (way.rename_only ? "1" : "2"),
                                            refuse + ";until " + go, "PAGES_SHIM_LOG=" + calls},
                         &log);
      ASSERT_TRUE(noted(calls, "held name", *child));
      ASSERT_EQ(rename((dir_ + "/out.ps.1").c_str(), (dir_ + "/out.ps.3").c_str()), 0);
      ASSERT_TRUE(child->send(SIGTERM));
      vt::write_file(go, "");
      EXPECT_EQ(child->wait(), 128 + SIGTERM) << vt::read_file(log);
      EXPECT_TRUE(ends_with(vt::read_file(log),
                            ".: Permission denied\n"
                            "The file that stood under out.ps may stay in the series out.ps.N, "
                            "which could not be searched\n"))
          << vt::read_file(log);
      EXPECT_EQ(pages_in(dir_), (std::map<std::string, std::string>{{"out.ps.3", "file:OLD\n"}}));
    }
  }
}

// A failed commit is the failing run's clean-up: a signal while it is
// undone (the shim holds the move of a placed page to a hidden name)
// changes nothing, and the run ends with its own code and lines.
TEST_F(PagesCommit, SignalWhileAFailedCommitIsUndone) {
  only_the_earlier_page();
  const std::vector<std::string> args = four_pages();
  const auto before = vt::snapshot(dir_);
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.what);
    const std::string calls = new_log();
    std::string log;
    auto child = start(args,
                       way.settings + std::vector<std::string>{
                                          "PAGES_SHIM_AT=name out.ps_002;name .out.ps_001.*",
                                          "PAGES_SHIM_DO=fail 5;hold 1000000",
                                          "PAGES_SHIM_LOG=" + calls},
                       &log);
    ASSERT_TRUE(noted(calls, "held name", *child));
    ASSERT_TRUE(child->send(SIGTERM));
    EXPECT_EQ(child->wait(), 3) << vt::read_file(log);
    EXPECT_TRUE(ends_with(vt::read_file(log),
                          refusal("out.ps_002: Input/output error\n", "out.ps_002")))
        << vt::read_file(log);
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
}

// A file of the run's own that cannot be removed (an append-only folder:
// the shim fails the rename and the removal with EPERM) stays, and the
// report names it after the failure's lines.
TEST_F(PagesCommit, FileOfTheRunThatCannotBeRemoved) {
  only_the_earlier_page();
  const auto before = vt::snapshot(dir_);
  std::string log;
  auto child = start(kRoadmap,
                     {"PAGES_SHIM_AT=name out.ps;unlink .out.ps.*",
                      "PAGES_SHIM_DO=fail " + std::to_string(EPERM) + ";fail " +
                          std::to_string(EPERM)},
                     &log);
  EXPECT_EQ(child->wait(), 3) << vt::read_file(log);
  const std::vector<std::string> hidden = hidden_pages(dir_, "out.ps");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_TRUE(ends_with(vt::read_file(log),
                        refusal("out.ps: Operation not permitted\n") + hidden[0] +
                            ": Operation not permitted\nThe file " + hidden[0] +
                            " of this failed run stays\n"))
      << vt::read_file(log);
  EXPECT_EQ(visible(vt::snapshot(dir_)), before);
  unlink((dir_ + "/" + hidden[0]).c_str());
}

// What the pages do not promise, each tried once: a fault while a handler
// runs the undo takes the kernel's default action at once (the pages
// placed and the earlier file aside stay, unreported); a fault between the
// create of a hidden file or of a reserved name and its listing leaves that
// file; after SIGKILL the name can be free with the earlier file at
// name.1; a failed folder sync is not reported.
TEST_F(PagesCommit, WhatIsNotPromised) {
  {
    SCOPED_TRACE("a fault while the fault's handler undoes the commit");
    only_the_earlier_page();
    std::string log;
    auto child = start(four_pages(), {"PAGES_SHIM_AT=name out.ps_002;name .out.ps_001.*",
                                      "PAGES_SHIM_DO=fault SEGV;fault SEGV"},
                       &log);
    EXPECT_EQ(child->wait(), 128 + SIGSEGV) << vt::read_file(log);
    EXPECT_EQ(vt::read_file(dir_ + "/out.ps.1"), "OLD\n");
    EXPECT_TRUE(vt::ps_renders(dir_ + "/out.ps_001"));
    EXPECT_EQ(vt::read_file(log).find("stays"), std::string::npos) << vt::read_file(log);
  }
  struct Case {
    const char* what;
    std::vector<std::string> way;
    std::string at;
    std::string left;  // the file it leaves: empty, or the first hidden page
  };
  const std::vector<Case> cases = {
      {"a fault before a hidden page is listed", {}, "fstat .out.ps.*", ""},
      {"a fault before a reserved name is listed", kHardLinks, "fstat out.ps.1", "out.ps.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    only_the_earlier_page();
    const auto before = vt::snapshot(dir_);
    std::string log;
    auto child = start(kRoadmap,
                       c.way + std::vector<std::string>{"PAGES_SHIM_AT=" + c.at,
                                                        "PAGES_SHIM_DO=fault SEGV"},
                       &log);
    expect_crash(child->wait(), log, "SEGV", SIGSEGV, true);
    const std::vector<std::string> hidden = hidden_pages(dir_, "out.ps");
    const std::string left = c.left.empty() && hidden.size() == 1 ? hidden[0] : c.left;
    auto expected = before;
    expected[left] = "file:";
    EXPECT_EQ(vt::snapshot(dir_), expected);
  }
  {
    SCOPED_TRACE("SIGKILL as the page takes its name");
    only_the_earlier_page();
    auto expected = vt::snapshot(dir_);
    expected.erase("out.ps");
    expected["out.ps.1"] = "file:OLD\n";
    const std::string calls = new_log();
    std::string log;
    auto child = start(kRoadmap,
                       {"PAGES_SHIM_AT=name out.ps 2", "PAGES_SHIM_DO=hold 30000000",
                        "PAGES_SHIM_LOG=" + calls},
                       &log);
    ASSERT_TRUE(noted(calls, "held name", *child));
    ASSERT_TRUE(child->send(SIGKILL));
    EXPECT_EQ(child->wait(), 128 + SIGKILL);
    EXPECT_EQ(visible(vt::snapshot(dir_)), expected);
    for (const std::string& h : hidden_pages(dir_, "out.ps")) unlink((dir_ + "/" + h).c_str());
  }
  {
    SCOPED_TRACE("a folder sync that fails");
    only_the_earlier_page();
    std::string log;
    auto child = start(kRoadmap, {"PAGES_SHIM_AT=fsync run", "PAGES_SHIM_DO=fail 5"}, &log);
    EXPECT_EQ(child->wait(), 1) << vt::read_file(log);
    EXPECT_TRUE(ends_with(vt::read_file(log), kEnd)) << vt::read_file(log);
    EXPECT_TRUE(vt::ps_renders(dir_ + "/out.ps"));
    EXPECT_EQ(vt::read_file(dir_ + "/out.ps.1"), "OLD\n");
  }
}

// ---------------------------------------------------------------------------
// Lack of memory. An address-space limit cannot be set under
// AddressSanitizer, whose shadow memory alone is larger.

using PagesMemory = PagesRun;

// A 0.3 degree grid with labels needs more than 64 MB: the run says so and
// ends with the lack-of-memory code, its hidden page gone.
TEST_F(PagesMemory, RunThatRunsOutOfMemory) {
#ifdef PAGES_UNDER_ASAN
  GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
#endif
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  const auto before = vt::snapshot(dir_);
  const vt::CommandResult r =
      sh("ulimit -v 65000 || exit 9\n"
         "OMP_NUM_THREADS=1 exec \"$1\" -v 0 -D 0.3 -m ico.def -Rbeg 80 -Rend 100 "
         "-C 0.6 1.4 0.2 5 16 -p ico.pdb -c 3 -l 0 16 -s 2 ico.xplor out.ps\n");
  EXPECT_EQ(r.status, 33) << r.out;
  EXPECT_TRUE(ends_with(r.out,
                        "Not enough memory to go on with the run,Aborting!!!\nerror code 33\n"))
      << r.out;
  EXPECT_EQ(vt::snapshot(dir_), before);
}

// Eight threads under a range of limits: wherever the memory runs out (the
// threads' stacks, the map, the page) the run fails cleanly with a code of
// its own, or completes with a whole page; never an abort, never a signal.
TEST_F(PagesMemory, EveryLimitEndsCleanly) {
#ifdef PAGES_UNDER_ASAN
  GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
#endif
  for (int limit = 50000; limit <= 100000; limit += 10000) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limit));
    unlink((dir_ + "/out.ps.1").c_str());
    vt::write_file(dir_ + "/out.ps", "OLD\n");
    const auto before = vt::snapshot(dir_);
    const vt::CommandResult r =
        sh("ulimit -v " + std::to_string(limit) + " || exit 9\n"
           "OMP_NUM_THREADS=8 exec \"$1\" " + joined(map_args("0", "3")) +
           " -p ico.pdb -c 3 -a 20000 ico.xplor out.ps\n");
    EXPECT_NE(r.status, 134) << r.out;
    EXPECT_TRUE(r.status >= 0 && r.status < 128) << r.status << "\n" << r.out;
    if (r.status == 1) {
      EXPECT_TRUE(ends_with(r.out, kEnd)) << r.out;
      EXPECT_TRUE(vt::ps_renders(dir_ + "/out.ps"));
      EXPECT_TRUE(ends_with(vt::read_file(dir_ + "/out.ps"), " showpage\n"));
      EXPECT_EQ(vt::read_file(dir_ + "/out.ps.1"), "OLD\n");
    } else {
      EXPECT_TRUE(ends_with(r.out, "error code " + std::to_string(r.status) + "\n")) << r.out;
      EXPECT_EQ(vt::snapshot(dir_), before);
    }
  }
}

// ---------------------------------------------------------------------------
// Runs side by side.

using PagesSideBySide = PagesRun;

// Runs at a time on one name, round after round: every page is kept, each
// under a name of its own, and the earlier file with them. Also where the
// file system has no no-replace rename (NFS; the shim makes renameat2 fail
// as there), and more runs at a time.
TEST_F(PagesSideBySide, EveryRunKeepsItsPage) {
  struct Case {
    const char* what;
    int rounds;
    int runs;
    std::vector<std::string> env;
  };
  const std::vector<Case> cases = {
      {"no-replace rename", 15, 6, {}},
      {"link and rename only", 8, 12, shim_env({"PAGES_SHIM_NO_RENAMEAT2=1"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    only_the_earlier_page();
    for (int round = 0; round < c.rounds; ++round) {
      std::vector<std::string> logs;
      std::vector<std::unique_ptr<Child>> children;
      for (int k = 0; k < c.runs; ++k) {
        logs.push_back(new_log());
        const int fd = open_log(logs.back());
        children.push_back(std::make_unique<Child>(
            dir_, std::vector<std::string>{VORNA_BIN} + kRoadmap, fd, fd, c.env));
        close(fd);
      }
      for (int k = 0; k < c.runs; ++k) {
        const int status = children[static_cast<size_t>(k)]->wait();
        const std::string log = vt::read_file(logs[static_cast<size_t>(k)]);
        EXPECT_EQ(status, 1) << "round " << round << ":\n" << log;
        EXPECT_TRUE(ends_with(log, kEnd)) << log;
      }
    }
    std::map<std::string, std::string> pages = vt::snapshot(dir_);
    for (const char* input : {"ico.xplor", "ico.pdb", "ico.def"}) pages.erase(input);
    const int made = c.rounds * c.runs;
    EXPECT_TRUE(hidden_pages(dir_, "out.ps").empty());
    ASSERT_EQ(pages.size(), static_cast<size_t>(1 + made));
    int old = 0;
    for (int n = 0; n <= made; ++n) {
      const std::string name = n == 0 ? "out.ps" : "out.ps." + std::to_string(n);
      SCOPED_TRACE(name);
      ASSERT_EQ(pages.count(name), 1u);
      const std::string page = vt::read_file(dir_ + "/" + name);
      if (page == "OLD\n") {
        ++old;
      } else {
        EXPECT_EQ(page.rfind("%!PS", 0), 0u);
        EXPECT_TRUE(ends_with(page, " showpage\n"));
      }
    }
    EXPECT_EQ(old, 1);
    EXPECT_TRUE(vt::ps_renders(dir_ + "/out.ps"));
    EXPECT_TRUE(vt::ps_renders(dir_ + "/out.ps." + std::to_string(made)));
  }
}

// Where the file system has no no-replace rename: with no hard links
// either, and with an earlier file of another user, which the kernel does
// not let the runner link to (fs.protected_hardlinks). Each time the
// earlier file goes to the first free "<name>.<n>" and the page takes the
// name; nothing the user had ends under a hidden name. The shim makes the
// calls fail as there.
TEST_F(PagesSideBySide, WithoutANoReplaceRename) {
  const std::vector<std::string> no_links =
      shim_env({"PAGES_SHIM_NO_RENAMEAT2=1", "PAGES_SHIM_NO_LINK=1"});
  vt::write_file(dir_ + "/out.ps", "OLD\n");
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("no hard links, run " + std::to_string(run));
    const std::string log = new_log();
    const int fd = open_log(log);
    Child child(dir_, std::vector<std::string>{VORNA_BIN} + kRoadmap, fd, fd, no_links);
    close(fd);
    EXPECT_EQ(child.wait(), 1) << vt::read_file(log);
  }
  std::map<std::string, std::string> left = vt::snapshot(dir_);
  for (const char* input : {"ico.xplor", "ico.pdb", "ico.def"}) left.erase(input);
  EXPECT_EQ(left.size(), 4u);
  EXPECT_EQ(vt::read_file(dir_ + "/out.ps.1"), "OLD\n");
  for (const char* page : {"out.ps", "out.ps.2", "out.ps.3"}) {
    EXPECT_TRUE(ends_with(vt::read_file(dir_ + "/" + page), " showpage\n")) << page;
  }
  EXPECT_TRUE(vt::ps_renders(dir_ + "/out.ps"));

  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
  const std::string shared = folder_for_another_user("shared", 0777, "ROOT'S\n");
  if (shared.empty()) GTEST_SKIP() << "the scratch folder cannot be reached as another user";
  std::string env;
  for (const std::string& e : shim_env({"PAGES_SHIM_NO_RENAMEAT2=1"})) env += "'" + e + "' ";
  const vt::CommandResult r = sh("cd \"$4\" && exec env " + env + kAsNobody + "\"$1\" " +
                                     joined(kRoadmap),
                                 {shared});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(vt::read_file(shared + "/out.ps.1"), "ROOT'S\n");
  struct stat page;
  ASSERT_EQ(stat((shared + "/out.ps").c_str(), &page), 0);
  EXPECT_EQ(page.st_uid, 65534u);
  EXPECT_TRUE(vt::ps_renders(shared + "/out.ps"));
  EXPECT_TRUE(hidden_pages(shared, "out.ps").empty());
}

// ---------------------------------------------------------------------------
// The run's standard output.

using PagesStandardOutput = PagesRun;

// Closed at the start: the report goes nowhere, and never into the page.
TEST_F(PagesStandardOutput, ClosedAtTheStart) {
  const vt::CommandResult r =
      sh("\"$1\" " + joined(map_args("2", "3")) + " ico.xplor out2.ps >&-; echo \"status=$?\"\n");
  EXPECT_EQ(r.out, "status=1\n");
  const std::string page = vt::read_file(dir_ + "/out2.ps");
  EXPECT_TRUE(vt::ps_renders(dir_ + "/out2.ps"));
  EXPECT_TRUE(ends_with(page, " showpage\n"));
  EXPECT_EQ(page.find("Limitation"), std::string::npos);
  EXPECT_TRUE(hidden_pages(dir_, "out2.ps").empty());
}

// The page named /dev/stdout down a pipe into Ghostscript; the report goes
// to standard error and no file is made.
TEST_F(PagesStandardOutput, PipeIntoGhostscript) {
  const auto before = vt::snapshot(dir_);
  const vt::CommandResult r =
      sh("{ \"$1\" " + joined(map_args("1", "3")) +
         " ico.xplor /dev/stdout 2> \"$3/report.txt\"; echo \"vorna=$?\" > \"$3/vorna.txt\"; } |"
         " /usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage - > \"$3/gs.txt\" 2>&1\n"
         "echo \"gs=$?\"; cat \"$3/vorna.txt\"\n");
  EXPECT_EQ(r.out, "gs=0\nvorna=1\n");
  const std::string gs = vt::read_file(root_ + "/gs.txt");
  EXPECT_EQ(gs.find("Error"), std::string::npos) << gs;
  const std::string report = vt::read_file(root_ + "/report.txt");
  EXPECT_NE(report.find(kEnd), std::string::npos) << report;
  EXPECT_EQ(vt::snapshot(dir_), before);
}

// The page named /dev/stdout when that is a file: written there as it is,
// after what the file held with >>, and nothing moved aside.
TEST_F(PagesStandardOutput, RedirectedIntoAFile) {
  struct Case {
    const char* file;
    const char* redirect;
    const char* held;  // before the run
  };
  const std::vector<Case> cases = {
      {"page.ps", ">", ""},
      {"run.log", ">>", "my log\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.redirect) + " " + c.file);
    if (*c.held != '\0') vt::write_file(dir_ + "/" + c.file, c.held);
    const vt::CommandResult r =
        sh("\"$1\" " + joined(map_args("1", "3")) + " ico.xplor /dev/stdout " + c.redirect + " " +
           c.file + " 2> \"$3/report.txt\"; echo \"status=$?\"\n");
    EXPECT_EQ(r.out, "status=1\n");
    const std::string got = vt::read_file(dir_ + "/" + c.file);
    EXPECT_EQ(got.rfind(std::string(c.held) + "%!PS", 0), 0u) << got.substr(0, 200);
    EXPECT_TRUE(ends_with(got, " showpage\n"));
    EXPECT_EQ(got.find("Limitation"), std::string::npos);
    EXPECT_FALSE(vt::file_exists(dir_ + "/" + c.file + ".1"));
    EXPECT_TRUE(hidden_pages(dir_, c.file).empty());
    EXPECT_NE(vt::read_file(root_ + "/report.txt").find(kEnd), std::string::npos);
    const std::string page = root_ + "/" + c.file + ".ps";
    vt::write_file(page, got.substr(std::string(c.held).size()));
    EXPECT_TRUE(vt::ps_renders(page));
  }
}

// The page named after standard output when standard output is one of the
// run's inputs, or when standard error is the same file or pipe (the report
// would fall inside the page): refused before anything is written, every
// input as it was.
TEST_F(PagesStandardOutput, RefusedWhenItIsAnInputOrSharedWithTheReport) {
  const std::string shared = " is standard output, and standard error is the same file: the "
                             "page and the report would share one file\n";
  struct Case {
    const char* command;  // after the options and the map
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"/dev/stdout >> ico.pdb", "The plot file /dev/stdout is the input file ico.pdb!!!\n"},
      {"/dev/stdout 1<> ico.xplor", "The plot file /dev/stdout is the input file ico.xplor!!!\n"},
      {"/proc/self/fd/1 >> ico.def",
       "The plot file /proc/self/fd/1 is the input file ico.def!!!\n"},
      {"/dev/stdout > \"$3/page.ps\" 2>&1", "/dev/stdout" + shared},
      {"/dev/stdout 2>&1 | cat > \"$3/page.ps\"", "/dev/stdout" + shared},
  };
  const auto before = vt::snapshot(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string page = root_ + "/page.ps";
    unlink(page.c_str());
    const vt::CommandResult r = sh("{ \"$1\" " + joined(map_args("1", "3")) +
                                   " -p ico.pdb ico.xplor " + c.command +
                                   "; } 2> \"$3/report.txt\"; echo \"status=$?\"\n");
    std::string report = vt::read_file(root_ + "/report.txt");
    if (vt::file_exists(page)) report += vt::read_file(page);
    EXPECT_NE(r.out.find("status="), std::string::npos) << r.out;
    EXPECT_EQ(report.find("%!PS"), std::string::npos) << report.substr(0, 300);
    EXPECT_TRUE(ends_with(report, c.cause + "Can not open the output file of " +
                                      std::string(c.command, std::strchr(c.command, ' ')) +
                                      "\nerror code 3\n"))
        << report;
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
  // The status itself, where no pipe stands between.
  EXPECT_EQ(sh("\"$1\" -v 0 -O -p ico.pdb -D 3 /dev/stdout >> ico.pdb; echo \"status=$?\"\n").out,
            "The plot file /dev/stdout is the input file ico.pdb!!!\n"
            "Can not open the output file of /dev/stdout\nerror code 3\nstatus=3\n");
  EXPECT_EQ(vt::snapshot(dir_), before);
}

// A socket as standard output, as socket-based service managers and
// runners connect a process: it takes the page; with standard error on
// the same socket the report would be inside the page, which is refused.
TEST_F(PagesStandardOutput, Socket) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "standard error on the same socket" : "standard error apart");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const std::string log = new_log();
    const int err = open_log(log);
    std::string got;
    int status = -1;
    {
      Child child(dir_,
                  std::vector<std::string>{VORNA_BIN} + map_args("1", "3") +
                      std::vector<std::string>{"ico.xplor", "/dev/stdout"},
                  pair[1], shared ? pair[1] : err);
      close(pair[1]);
      close(err);
      char chunk[65536];
      for (ssize_t n; (n = read(pair[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0) << std::strerror(errno);
        got.append(chunk, static_cast<size_t>(n));
      }
      status = child.wait();
    }
    close(pair[0]);
    if (shared) {
      EXPECT_EQ(status, 3) << got;
      EXPECT_EQ(got.find("%!PS"), std::string::npos) << got.substr(0, 300);
      EXPECT_TRUE(ends_with(got, "/dev/stdout is standard output, and standard error is the "
                                 "same file: the page and the report would share one file\n"
                                 "Can not open the output file of /dev/stdout\nerror code 3\n"))
          << got;
    } else {
      EXPECT_EQ(status, 1) << vt::read_file(log);
      EXPECT_EQ(got.rfind("%!PS", 0), 0u) << got.substr(0, 300);
      EXPECT_TRUE(ends_with(got, " showpage\n"));
      vt::write_file(root_ + "/socket.ps", got);
      EXPECT_TRUE(vt::ps_renders(root_ + "/socket.ps"));
      EXPECT_NE(vt::read_file(log).find(kEnd), std::string::npos);
    }
  }
}

// Standard output closed at the start, and the page named after it: it
// would go nowhere. Refused before anything is written, the refusal on
// standard error, where the report of such a page goes.
TEST_F(PagesStandardOutput, NamedAfterAClosedStandardOutput) {
  const auto before = vt::snapshot(dir_);
  for (const std::string name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    const vt::CommandResult r =
        sh("\"$1\" " + joined(map_args("1", "3")) + " ico.xplor " + name +
           " >&- 2> \"$3/report.txt\"; echo \"status=$?\"\n");
    EXPECT_EQ(r.out, "status=3\n");
    EXPECT_EQ(vt::read_file(root_ + "/report.txt"),
              name + ": Bad file descriptor\nCan not open the output file of " + name +
                  "\nerror code 3\n");
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
}

// ---------------------------------------------------------------------------
// Names that cannot take a page.

using PagesNames = PagesRun;

// Refused before anything is written: a FIFO or a device with -Q (the
// further pages are named after it), a socket at all.
TEST_F(PagesNames, RefusedBeforeAnythingIsWritten) {
  const std::string with_q =
      "With -Q the plot file page must be a file: the further pages are named after it\n";
  const std::string socket =
      "page is a socket: a page is written to a file, a FIFO or a device\n";
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> make;  // false: cannot be made here
    bool several;
    std::string cause;
  };
  auto make_socket = [this](const std::string&) {
    return vt::run(dir_, {"/usr/bin/python3", "-c",
                          "import socket; socket.socket(socket.AF_UNIX).bind('page')"},
                   true)
               .status == 0;
  };
  const std::vector<Case> cases = {
      {"FIFO with -Q", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, true,
       with_q},
      {"device with -Q",
       [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       true, with_q},
      {"socket", make_socket, false, socket},
      {"socket with -Q", make_socket, true, socket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = dir_ + "/page";
    if (!c.make(page)) {
      std::printf("%s cannot be made here (%s): case skipped\n", c.what, std::strerror(errno));
      continue;
    }
    const auto before = vt::snapshot(dir_);
    const vt::CommandResult r =
        vorna((c.several ? std::vector<std::string>{"-Q"} : std::vector<std::string>{}) +
              map_args("0", "3") + std::vector<std::string>{"ico.xplor", "page"});
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(ends_with(r.out, c.cause + "Can not open the output file of page\nerror code 3\n"))
        << r.out;
    EXPECT_EQ(vt::snapshot(dir_), before);
    ASSERT_EQ(unlink(page.c_str()), 0);
  }
}

// Names that could only fail when the pages take them are refused with
// the other name checks, before the grid is made: a directory (also where
// the name can only mean one), an earlier file whose first free
// "<name>.<n>" is too long, and a further page of -Q that is the file of
// an earlier page.
TEST_F(PagesNames, RefusedWithTheirCauseBeforeTheGrid) {
  const std::string long_name(253, 'a');
  struct Case {
    const char* what;
    std::function<void()> make;
    bool several;
    std::string page;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"directory", [this] { ASSERT_EQ(mkdir((dir_ + "/adir").c_str(), 0755), 0); }, false,
       "adir", "adir: Is a directory\nCan not open the output file of adir\n"},
      {"no free name to move the earlier file to",
       [&] {
         vt::write_file(dir_ + "/" + long_name, "OLD\n");
         for (int n = 1; n <= 9; ++n) {
           vt::write_file(dir_ + "/" + long_name + "." + std::to_string(n), "OLD\n");
         }
       },
       false, long_name,
       long_name + ".10: File name too long\nCan not open the output file of " + long_name + "\n"},
      {"the current folder", [] {}, false, ".",
       ".: Is a directory\nCan not open the output file of .\n"},
      {"the folder above", [] {}, false, "..",
       "..: Is a directory\nCan not open the output file of ..\n"},
      {"the root", [] {}, false, "/", "/: Is a directory\nCan not open the output file of /\n"},
      {"a name with a slash at its end", [] {}, false, "new.ps/",
       "new.ps/: Is a directory\nCan not open the output file of new.ps/\n"},
      {"a file's name with a slash at its end",
       [this] { vt::write_file(dir_ + "/file.ps", "OLD\n"); }, false, "file.ps/",
       "file.ps/: Not a directory\nCan not open the output file of file.ps/\n"},
      {"further page that is the first",
       [this] {
         vt::write_file(dir_ + "/out.ps", "OLD\n");
         ASSERT_EQ(symlink("out.ps", (dir_ + "/out.ps_001").c_str()), 0);
       },
       true, "out.ps",
       "The plot file out.ps_001 is the plot file out.ps!!!\n"
       "Can not open the output file of out.ps_001\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const auto before = vt::snapshot(dir_);
    const vt::CommandResult r =
        vorna((c.several ? std::vector<std::string>{"-Q"} : std::vector<std::string>{}) +
              map_args("1", "3") + std::vector<std::string>{"ico.xplor", c.page});
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(ends_with(r.out, c.cause + "error code 3\n")) << r.out;
    EXPECT_EQ(r.out.find("Limitation"), std::string::npos) << r.out;
    EXPECT_EQ(vt::snapshot(dir_), before);
  }
}

// In a sticky directory another user's earlier file cannot be moved aside:
// refused before the grid, with the reason. Needs root to act as two users.
TEST_F(PagesNames, OtherUsersFileInAStickyDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const std::string sticky = folder_for_another_user("sticky", 01777, "OLD\n");
  if (sticky.empty()) GTEST_SKIP() << "the scratch folder cannot be reached as another user";
  ASSERT_EQ(chown((sticky + "/out.ps").c_str(), 65533, 65533), 0);
  const auto before = vt::snapshot(sticky);
  const vt::CommandResult r = sh(
      "cd \"$4\" && " + std::string(kAsNobody) + "\"$1\" -v 1 -O -p ico.pdb -c 3 -D 3 out.ps",
      {sticky});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_TRUE(ends_with(r.out, "out.ps: Operation not permitted\n"
                               "Can not open the output file of out.ps\nerror code 3\n"))
      << r.out;
  EXPECT_EQ(r.out.find("Limitation"), std::string::npos) << r.out;
  EXPECT_EQ(vt::snapshot(sticky), before);
}

// A path just short of the system's limit takes its page: the hidden name
// beside it is cut to fit the path limit as well as the name limit. Where
// not even a cut hidden name fits beside the page, the name is refused
// before the grid, with the reason.
TEST_F(PagesNames, PathsNearTheLimit) {
  // Folders down to 4,090 bytes, the last slash included.
  std::string dirs;
  while (4090 - dirs.size() > 251) dirs += std::string(250, 'd') + "/";
  dirs += std::string(4090 - dirs.size() - 1, 'e') + "/";
  ASSERT_EQ(dirs.size(), 4090u);
  ASSERT_EQ(sh("mkdir -p \"$4\"", {dirs}).status, 0);
  const std::string short_of_limit = dirs.substr(0, dirs.rfind('/', dirs.size() - 2) + 1);
  const std::string page = short_of_limit + std::string(4090 - short_of_limit.size(), 'p');
  const vt::CommandResult r = vorna({"-v", "0", "-O", "-p", "ico.pdb", "-c", "3", "-D", "3", page});
  EXPECT_EQ(r.status, 1) << r.out;
  // Reached by its relative path only: from the root it would be too long.
  const vt::CommandResult listed = sh(
      "cd \"$4\" && ls -A | grep -v '^e' ; cat \"$5\" > \"$3/long.ps\"",
      {short_of_limit, page.substr(short_of_limit.size())});
  EXPECT_EQ(listed.out, page.substr(short_of_limit.size()) + "\n");
  EXPECT_TRUE(vt::ps_renders(root_ + "/long.ps"));

  const auto before = vt::snapshot(dir_);
  const std::string too_long = dirs + "ab";
  const vt::CommandResult refused =
      vorna({"-v", "1", "-O", "-p", "ico.pdb", "-c", "3", "-D", "3", too_long});
  EXPECT_EQ(refused.status, 3) << refused.out;
  EXPECT_TRUE(ends_with(refused.out, too_long + ": File name too long\nCan not open the output "
                                                "file of " +
                                         too_long + "\nerror code 3\n"))
      << refused.out.substr(refused.out.size() > 300 ? refused.out.size() - 300 : 0);
  EXPECT_EQ(refused.out.find("Limitation"), std::string::npos);
  EXPECT_EQ(vt::snapshot(dir_), before);
  // From halfway down: the shell's own idea of its folder must fit the limit too.
  const size_t half = dirs.find('/', 2000) + 1;
  EXPECT_EQ(sh("cd \"$4\" && ls -A \"$5\"", {dirs.substr(0, half), dirs.substr(half)}).out,
            "");
}

// ---------------------------------------------------------------------------
// Why a page could not be written.

using PagesCause = PagesRun;

// A page that cannot be written whole names the system's reason before the
// plot file line; the earlier page stays and no hidden page is left.
TEST_F(PagesCause, PageThatCannotBeWrittenWhole) {
  struct Case {
    const char* what;
    bool own_mounts;
    const char* setup;  // makes "$4" too small for the page
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"64k tmpfs", true, "mount -t tmpfs -o size=64k pages \"$4\" 2>/dev/null || exit 8\n",
       "No space left on device"},
      {"file-size limit", false, "ulimit -f 16 || exit 9\n", "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fs = root_ + "/fs-" + std::to_string(&c - cases.data());
    ASSERT_EQ(mkdir(fs.c_str(), 0755), 0);
    // A roadmap at a 1 degree step: a page of about a megabyte.
    const std::string script =
        std::string(c.setup) +
        "cd \"$4\" && printf 'OLD\\n' > out.ps || exit 9\n"
        "\"$1\" -v 0 -O -p \"$2/ico.pdb\" -c 3 -D 1 out.ps > \"$4.txt\" 2>&1\n"
        "echo \"status=$?\"; ls -A; echo --; cat out.ps; exit 0\n";
    const vt::CommandResult r = sh(script, {fs}, c.own_mounts);
    if (c.own_mounts && r.status != 0 && r.status != 9) {
      std::printf("no tmpfs in a mount namespace here: %s case skipped\n", c.what);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "status=3\nout.ps\n--\nOLD\n");
    const std::string out = vt::read_file(fs + ".txt");
    EXPECT_TRUE(ends_with(out, std::string("out.ps: ") + c.reason +
                                   "\nCan not open the output file of out.ps\nerror code 3\n"))
        << out;
  }
}

// ---------------------------------------------------------------------------
// The report while the run goes on.

using PagesReport = PagesRun;

// The slow run with its report: the start, the inputs and the limitation
// block come before many seconds of projection, and so does the line of the
// projection's axes (-I), which that step writes as it begins. page names
// the page.
std::vector<std::string> slow_with_report(const std::string& page) {
  std::vector<std::string> args = std::vector<std::string>{VORNA_BIN, "-I"} + kSlow;
  args[3] = "1";  // after "-v"
  args.back() = page;
  return args;
}

const std::vector<std::string> kStepLines = {
    "Started at", "*******************   Map Input    *******************\n",
    "******************  Matrix Input   *******************\n",
    "*******************   Limitation   *******************\n", "Number of Theta"};

// On a terminal each line shows as it is written: the lines of the start,
// the input steps and the start of the projection are there while the page
// is still being projected. The terminal is the report's: standard output,
// or standard error when the page goes down standard output.
TEST_F(PagesReport, LinesShowOnATerminalAsTheyAreWritten) {
  for (const bool page_to_stdout : {false, true}) {
    SCOPED_TRACE(page_to_stdout ? "page on standard output" : "page in a file");
    int master = -1, terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    const std::string log = new_log();
    const int other = open_log(log);
    std::string shown;
    // Whether the projection is over (its report shown) or the page whole:
    // the lines must come before.
    auto projected = [&] {
      return shown.find("*******************     Output     *******************") !=
                 std::string::npos ||
             (page_to_stdout ? ends_with(vt::read_file(log), " showpage\n")
                             : vt::file_exists(dir_ + "/out.ps"));
    };
    bool all = false, done = false;
    {
      Child child(dir_, slow_with_report(page_to_stdout ? "/dev/stdout" : "out.ps"),
                  page_to_stdout ? other : terminal, page_to_stdout ? terminal : other);
      close(terminal);
      close(other);
      eventually([&] {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 2) > 0) {
          char chunk[4096];
          const ssize_t got = read(master, chunk, sizeof chunk);
          if (got > 0) shown.append(chunk, static_cast<size_t>(got));
        }
        all = shown.find("axis_n: ") != std::string::npos;
        for (const std::string& line : kStepLines) {
          // The terminal shows a line's end as \r\n.
          all = all && shown.find(line.substr(0, line.size() - (line.back() == '\n'))) !=
                           std::string::npos;
        }
        done = projected();
        return all || done || !child.running();
      });
      child.send(SIGTERM);
      child.wait();
    }
    close(master);
    EXPECT_TRUE(all) << shown;
    EXPECT_FALSE(done) << "the lines came only after the projection:\n" << shown;
    EXPECT_EQ(shown.find("%!PS"), std::string::npos) << shown;
  }
}

// Into a file, each step's lines are written out when the step is done: a
// run that a signal ends during its projection leaves the lines of every
// step before it.
TEST_F(PagesReport, SignalLeavesTheLinesOfTheStepsDone) {
  const std::string log = new_log();
  const int fd = open_log(log);
  {
    Child child(dir_, slow_with_report("out.ps"), fd, fd);
    close(fd);
    ASSERT_TRUE(
        eventually([&] { return !hidden_pages(dir_, "out.ps").empty() || !child.running(); }));
    ASSERT_TRUE(child.send(SIGTERM)) << vt::read_file(log);
    EXPECT_EQ(child.wait(), 128 + SIGTERM) << vt::read_file(log);
  }
  const std::string report = vt::read_file(log);
  for (const std::string& line : kStepLines) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
  EXPECT_TRUE(ends_with(report, "\n")) << report;
  EXPECT_EQ(report.find(kEnd), std::string::npos) << report;
}

// A report that cannot be written (standard output on a full device, or
// a pipe whose reader went away from a run that ignores SIGPIPE): the run
// says so on standard error with the cause, and an exit that would have
// said success says 74 instead. The pages of a complete run keep their
// names; a failing run keeps its own code.
TEST_F(PagesReport, ReportThatCannotBeWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool pipe;  // a pipe whose reader went away, else /dev/full
    int status;
    const char* cause;
  };
  const std::vector<std::string> missing = {"-v", "0", "-O", "-p", "none.pdb", "out.ps"};
  const std::vector<Case> cases = {
      {"a complete run", kRoadmap, false, 74, "No space left on device"},
      {"a complete run, its reader gone", kRoadmap, true, 74, "Broken pipe"},
      {"a run that fails", missing, false, 2, "No space left on device"},
      {"the manual", {"-h"}, false, 74, "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    only_the_earlier_page();
    const auto before = vt::snapshot(dir_);
    int out = -1;
    if (c.pipe) {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      close(ends[0]);
      out = ends[1];
    } else {
      out = open("/dev/full", O_WRONLY | O_CLOEXEC);
    }
    ASSERT_GE(out, 0);
    const std::string log = new_log();
    const int err = open_log(log);
    {
      Child child(dir_, std::vector<std::string>{VORNA_BIN} + c.args, out, err, {}, {SIGPIPE});
      close(out);
      close(err);
      EXPECT_EQ(child.wait(), c.status) << vt::read_file(log);
    }
    EXPECT_EQ(vt::read_file(log),
              std::string("vorna: the report could not be written: ") + c.cause + "\n");
    if (c.args == kRoadmap) {
      EXPECT_TRUE(vt::ps_renders(dir_ + "/out.ps"));
      EXPECT_EQ(vt::read_file(dir_ + "/out.ps.1"), "OLD\n");
    } else {
      EXPECT_EQ(vt::snapshot(dir_), before);
    }
  }
}

}  // namespace
