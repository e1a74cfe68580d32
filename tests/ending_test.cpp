// What ends a run, in a process of its own that guards itself as the
// program does: every ending leaves none of its listed files, ends by its
// signal within moments whatever else arrives, and undoes a held step that
// cannot wait; a signal sent while a step is held waits for it; a complete
// run keeps its status. The test shim is linked in to slow the removals.
#include "ending.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport.h"

namespace {

// The files a child lists and the mark its undo leaves, as plain strings
// that outlive the fork.
std::string g_listed;
std::string g_undone;

// A store to an address no process maps.
void make_fault() {
  volatile std::uintptr_t address = 8;
  *reinterpret_cast<volatile int*>(address) = 1;
}

// Writes the child's file and lists it, as a run lists its pages.
void list_the_page() {
  vt::write_file(g_listed, "PAGE");
  struct stat st;
  if (lstat(g_listed.c_str(), &st) != 0) _exit(125);
  const int folder = open(g_listed.substr(0, g_listed.rfind('/')).c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  list_file(folder, g_listed.c_str(), FileId{st.st_dev, st.st_ino});
}

void mark_undone() {
  const int fd = open(g_undone.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

// The exit status, or 128 + the signal that ended it; -1 when it did not
// end within the limit (it is killed then).
int wait_for(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    const pid_t r = waitpid(pid, &raw, WNOHANG);
    if (r == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

using vt::eventually;

class Ending : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vt::scratch_dir("ending");
    g_listed = dir_ + "/.page.ABCDEF";
    g_undone = dir_ + "/undone";
  }

  // A child that guards itself (after ignoring the signals given), lists a
  // file of its own, says it is ready and runs body; it exits with 0 when
  // body returns.
  pid_t child(const std::function<void()>& body, std::initializer_list<int> ignored = {}) {
    unlink(ready_mark().c_str());
    const pid_t pid = fork();
    if (pid == 0) {
      for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
      for (int sig : ignored) signal(sig, SIG_IGN);
      guard_run();
      make_room_for_files(2);
      list_the_page();
      vt::write_file(ready_mark(), "");
      body();
      _exit(0);
    }
    return pid;
  }

  std::string ready_mark() const { return dir_ + "/ready"; }
  // The child has listed its file.
  bool ready() const { return vt::file_exists(ready_mark()); }
  bool listed_file_left() const { return vt::file_exists(g_listed); }
  bool undone() const { return vt::file_exists(g_undone); }
  bool alive_mark() const { return vt::file_exists(dir_ + "/alive"); }
  void mark_alive() const { vt::write_file(dir_ + "/alive", ""); }

  std::string dir_;
};

// A signal sent to a running child ends it by that signal, its file gone.
TEST_F(Ending, SignalEndsTheRunByItself) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGRTMIN + 3, SIGSEGV}) {
    SCOPED_TRACE(strsignal(sig));
    const pid_t pid = child([] {
      for (;;) pause();
    });
    ASSERT_TRUE(eventually([&] { return ready(); }));
    kill(pid, sig);
    EXPECT_EQ(wait_for(pid), 128 + sig);
    EXPECT_FALSE(listed_file_left());
  }
}

// While a step is held a sent signal waits: the step goes on, sees it, and
// the run ends by it when the step is released. A second signal meanwhile
// changes nothing, also while the files are being removed (the shim makes
// that removal slow).
TEST_F(Ending, SentSignalWaitsForTheHeldStep) {
  const std::string log = dir_ + "/calls.log";
  setenv("PAGES_SHIM_SLOW_UNLINK", "1000000", 1);
  setenv("PAGES_SHIM_LOG", log.c_str(), 1);
  const std::string waited = dir_ + "/waited";
  const std::string held = dir_ + "/held";
  const pid_t pid = child([&] {
    hold_endings(mark_undone);
    vt::write_file(held, "");
    while (waiting_signal() == 0) usleep(1000);
    vt::write_file(waited, std::to_string(waiting_signal()));
    release_endings();
    mark_alive();
  });
  unsetenv("PAGES_SHIM_SLOW_UNLINK");
  unsetenv("PAGES_SHIM_LOG");
  ASSERT_TRUE(eventually([&] { return vt::file_exists(held); }));
  kill(pid, SIGTERM);
  ASSERT_TRUE(eventually([&] { return vt::read_file(log).find("unlink") != std::string::npos; }));
  kill(pid, SIGHUP);
  kill(pid, SIGINT);
  EXPECT_EQ(wait_for(pid, std::chrono::seconds(10)), 128 + SIGTERM);
  EXPECT_EQ(vt::read_file(waited), std::to_string(SIGTERM));
  EXPECT_FALSE(listed_file_left());
  EXPECT_FALSE(alive_mark());
  EXPECT_FALSE(undone()) << "a signal that waits leaves the undo to the step";
}

// An abort of the run's own and a fault cannot wait: the held step is
// undone first. Under a sanitizer the fault is its to report.
TEST_F(Ending, SuddenEndUndoesTheHeldStep) {
  struct Case {
    const char* what;
    void (*end)();
    int sig;
  };
  const Case cases[] = {
      {"abort", [] { std::abort(); }, SIGABRT},
      {"fault", make_fault, SIGSEGV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(g_undone.c_str());
    const pid_t pid = child([&] {
      hold_endings(mark_undone);
      c.end();
    });
    const int status = wait_for(pid);
#if defined(__SANITIZE_ADDRESS__)
    if (c.sig == SIGSEGV) {
      EXPECT_NE(status, 0);
    } else {
      EXPECT_EQ(status, 128 + c.sig);
    }
#else
    EXPECT_EQ(status, 128 + c.sig);
#endif
    EXPECT_TRUE(undone());
    EXPECT_FALSE(listed_file_left());
  }
}

// A real fault ends the run at its own instruction: the handler clears up
// and returns, and the fault comes again there, so that a core dump keeps
// its address. Traced, the child is seen to meet the fault twice, each time
// from the kernel at the faulting address, never raised by the handler.
TEST_F(Ending, FaultEndsAtItsInstruction) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's handler reports the fault and ends the run";
#endif
  const pid_t pid = fork();
  if (pid == 0) {
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    raise(SIGSTOP);
    guard_run();
    make_room_for_files(1);
    list_the_page();
    make_fault();
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  std::vector<siginfo_t> faults;
  int raw = 0;
  for (;;) {
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    if (!WIFSTOPPED(raw)) break;
    int sig = WSTOPSIG(raw);
    if (sig == SIGSEGV) {
      siginfo_t info{};
      ASSERT_EQ(ptrace(PTRACE_GETSIGINFO, pid, nullptr, &info), 0);
      faults.push_back(info);
    } else if (sig == SIGSTOP) {
      sig = 0;
    }
    ASSERT_EQ(ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(sig)), 0);
  }
  ASSERT_TRUE(WIFSIGNALED(raw)) << raw;
  EXPECT_EQ(WTERMSIG(raw), SIGSEGV);
  ASSERT_EQ(faults.size(), 2u);
  for (const siginfo_t& info : faults) {
    EXPECT_EQ(info.si_code, SEGV_MAPERR);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.si_addr), std::uintptr_t{8});
  }
  EXPECT_FALSE(listed_file_left());
}

// A step held as the run's last completes it only when no signal came
// meanwhile: one that did ends the run by it, its files gone.
TEST_F(Ending, CompleteOnlyWithoutAWaitingSignal) {
  const pid_t pid = child([] {
    hold_endings(mark_undone);
    kill(getpid(), SIGTERM);
    if (complete_run()) _exit(5);
    release_endings();
    _exit(6);
  });
  EXPECT_EQ(wait_for(pid), 128 + SIGTERM);
  EXPECT_FALSE(listed_file_left());
  EXPECT_FALSE(undone()) << "a signal that waits leaves the undo to the step";
}

// A fault's signal ignored from the start: a real fault still ends the run
// (the kernel will have it so), its file gone first; the same signal sent
// stays ignored.
TEST_F(Ending, IgnoredFaultSignal) {
  pid_t pid = child(make_fault, {SIGSEGV});
  EXPECT_EQ(wait_for(pid), 128 + SIGSEGV);
  EXPECT_FALSE(listed_file_left());

  pid = child(
      [this] {
        while (!vt::file_exists(dir_ + "/go")) usleep(1000);
        mark_alive();
      },
      {SIGSEGV});
  ASSERT_TRUE(eventually([&] { return ready(); }));
  kill(pid, SIGSEGV);
  usleep(50000);
  vt::write_file(dir_ + "/go", "");
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_TRUE(alive_mark());
}

// Exits: the files go; a status of 1, that of a complete run, is a failure
// (33) before the run completed. Once complete, a signal no longer ends it.
TEST_F(Ending, ExitsAndTheCompleteRun) {
  struct Case {
    const char* what;
    std::function<void()> body;
    int status;
    bool file_left;
  };
  const std::vector<Case> cases = {
      {"exit 7", [] { std::exit(7); }, 7, false},
      {"exit 1 before completing", [] { std::exit(1); }, 33, false},
      {"complete",
       [] {
         unlist_file(0);
         hold_endings(nullptr);
         if (!complete_run()) std::exit(9);
         raise(SIGTERM);
         kill(getpid(), SIGHUP);
         std::exit(1);
       },
       1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = child(c.body);
    EXPECT_EQ(wait_for(pid), c.status);
    EXPECT_EQ(listed_file_left(), c.file_left);
    unlink(g_listed.c_str());
  }
}

// A report that could not be written in full, its stream's lines or the
// lines said straight to the descriptor: the exit tells so on standard
// error, and the exit of a complete run ends with 74; another status stays.
TEST_F(Ending, ReportThatCannotBeWritten) {
  struct Case {
    const char* what;
    const char* report;  // where standard output goes
    bool said;           // the line is said, else printed by the stream
    bool complete;       // the run completes and exits with 1, else exits with 7
    int status;
  };
  const std::vector<Case> cases = {
      {"printed, complete", "/dev/full", false, true, kReportUnwritten},
      {"said, complete", "/dev/full", true, true, kReportUnwritten},
      {"said, failing", "/dev/full", true, false, 7},
      {"written", "/dev/null", true, true, 1},
  };
  const std::string told = dir_ + "/stderr";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = child([&] {
      const int out = open(c.report, O_WRONLY);
      const int err = open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
      if (c.said) {
        say({"a line", " said\n"});
      } else {
        std::printf("a line printed\n");
        flush_report();
      }
      if (!c.complete) std::exit(7);
      unlist_file(0);
      hold_endings(nullptr);
      if (!complete_run()) _exit(9);
      std::exit(1);
    });
    EXPECT_EQ(wait_for(pid), c.status);
    EXPECT_EQ(vt::read_file(told),
              c.status == 1
                  ? ""
                  : "vorna: the report could not be written: No space left on device\n");
  }
}

// A standard descriptor closed at the start is opened on /dev/null, and the
// run knows it was closed.
TEST_F(Ending, ClosedStandardOutput) {
  const pid_t pid = fork();
  if (pid == 0) {
    close(1);
    guard_run();
    struct stat out, null;
    const bool on_null = fstat(1, &out) == 0 && stat("/dev/null", &null) == 0 &&
                         out.st_rdev == null.st_rdev;
    _exit(on_null && was_closed_at_start(1) && !was_closed_at_start(2) ? 0 : 1);
  }
  EXPECT_EQ(wait_for(pid), 0);
}

}  // namespace
