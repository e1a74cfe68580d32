// Moving files without replacing any, on each kind of file system: with a
// no-replace rename, with hard links only (NFS), and with neither (CIFS,
// many FUSE file systems). The test shim is linked in and makes renameat2
// and link fail as those file systems do.
#include "moves.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ending.h"
#include "testsupport.h"

namespace {

struct Kind {
  const char* what;
  bool no_renameat2;
  bool no_link;
};

const Kind kKinds[] = {
    {"no-replace rename", false, false},
    {"hard links only", true, false},
    {"rename only", true, true},
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.what; }

// The shim's settings for a kind, while it lives.
class FileSystemAs {
 public:
  explicit FileSystemAs(const Kind& kind) {
    if (kind.no_renameat2) setenv("PAGES_SHIM_NO_RENAMEAT2", "1", 1);
    if (kind.no_link) setenv("PAGES_SHIM_NO_LINK", "1", 1);
  }
  ~FileSystemAs() {
    unsetenv("PAGES_SHIM_NO_RENAMEAT2");
    unsetenv("PAGES_SHIM_NO_LINK");
  }
};

class Moves : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    dir_ = vt::scratch_dir("moves");
    folder_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder_, 0);
    make_room_for_files(4);
  }
  void TearDown() override { close(folder_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& text) { vt::write_file(at(name), text); }
  std::map<std::string, std::string> files() const { return vt::snapshot(dir_); }
  static std::string file(const std::string& text) { return "file:" + text; }

  std::string dir_;
  int folder_ = -1;  // dir_, held open as a run holds its pages' folders
};

TEST_P(Moves, PlaceTakesOnlyAFreeName) {
  FileSystemAs fs(GetParam());
  put("page", "PAGE");
  put("taken", "TAKEN");
  int left = -1;
  EXPECT_EQ(place(folder_, at("page").c_str(), at("taken").c_str(), &left), EEXIST);
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"page", file("PAGE")},
                                                         {"taken", file("TAKEN")}}));
  EXPECT_EQ(place(folder_, at("page").c_str(), at("free").c_str(), &left), 0);
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"free", file("PAGE")},
                                                         {"taken", file("TAKEN")}}));
  EXPECT_EQ(place(folder_, at("gone").c_str(), at("other").c_str(), &left), ENOENT);
}

TEST_P(Moves, MoveToNumberedTakesTheFirstFreeNumber) {
  FileSystemAs fs(GetParam());
  put("out.ps", "OLD");
  put("out.ps.1", "ONE");
  put("out.ps.2", "TWO");
  put("out.ps.4", "FOUR");
  MovePath where;
  EXPECT_EQ(move_to_numbered(folder_, at("out.ps").c_str(), at("out.ps").c_str(), &where), 0);
  EXPECT_EQ(std::string(where.text), at("out.ps.3"));
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"out.ps.1", file("ONE")},
                                                         {"out.ps.2", file("TWO")},
                                                         {"out.ps.3", file("OLD")},
                                                         {"out.ps.4", file("FOUR")}}));
  // Nothing under the name: nothing moved, no name left reserved.
  const auto before = files();
  EXPECT_EQ(move_to_numbered(folder_, at("out.ps").c_str(), at("out.ps").c_str(), &where), ENOENT);
  EXPECT_EQ(files(), before);
  // A file of another name goes beside the base.
  put("held", "HELD");
  EXPECT_EQ(move_to_numbered(folder_, at("held").c_str(), at("out.ps").c_str(), &where), 0);
  EXPECT_EQ(std::string(where.text), at("out.ps.5"));
  EXPECT_EQ(vt::read_file(at("out.ps.5")), "HELD");
}

TEST_P(Moves, HiddenNamesBesideAFile) {
  FileSystemAs fs(GetParam());
  put("out.ps", "OLD");
  const std::string page = at("out.ps");
  const HiddenNames names = hidden_names_beside(page.c_str());
  ASSERT_TRUE(names.fits);
  const std::regex hidden(R"(\.out\.ps\.[A-Za-z0-9]{6})");
  MovePath made;
  FileId id;
  int ticket = -1;
  const int fd = create_hidden(folder_, names, 0644, &made, &id, &ticket);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_GE(ticket, 0);
  ASSERT_EQ(write(fd, "NEW", 3), 3);
  close(fd);
  unlist_file(ticket);
  const std::string made_name = std::string(made.text).substr(dir_.size() + 1);
  EXPECT_TRUE(std::regex_match(made_name, hidden)) << made_name;
  MovePath held;
  ASSERT_EQ(move_to_hidden(folder_, page.c_str(), names, &held), 0);
  const std::string held_name = std::string(held.text).substr(dir_.size() + 1);
  EXPECT_TRUE(std::regex_match(held_name, hidden)) << held_name;
  EXPECT_NE(held_name, made_name);
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{made_name, file("NEW")},
                                                         {held_name, file("OLD")}}));
}

TEST_P(Moves, FindAFileMovedAside) {
  FileSystemAs fs(GetParam());
  put("out.ps", "MINE");
  put("out.ps.1", "ONE");
  struct stat st;
  ASSERT_EQ(stat(at("out.ps").c_str(), &st), 0);
  const FileId mine{st.st_dev, st.st_ino};
  MovePath where;
  EXPECT_EQ(find_numbered(folder_, at("out.ps").c_str(), mine, &where), ENOENT);
  ASSERT_EQ(move_to_numbered(folder_, at("out.ps").c_str(), at("out.ps").c_str(), &where), 0);
  MovePath found;
  EXPECT_EQ(find_numbered(folder_, at("out.ps").c_str(), mine, &found), 0);
  EXPECT_EQ(std::string(found.text), at("out.ps.2"));
  MovePath free;
  EXPECT_EQ(first_free_numbered(folder_, at("out.ps").c_str(), &free), 0);
  EXPECT_EQ(std::string(free.text), at("out.ps.3"));
  // Past a gap: moved further along by another run, free names before it.
  ASSERT_EQ(rename(at("out.ps.2").c_str(), at("out.ps.7").c_str()), 0);
  EXPECT_EQ(find_numbered(folder_, at("out.ps").c_str(), mine, &found), 0);
  EXPECT_EQ(std::string(found.text), at("out.ps.7"));
  // Only the names of the series count: a link under another name is not
  // where the file went. (The links are made past the shim.)
  for (const char* other : {"out.ps.07", "out.ps.7.bak", "out.ps.", "xout.ps.7"}) {
    ASSERT_EQ(syscall(SYS_link, at("out.ps.7").c_str(), at(other).c_str()), 0) << other;
  }
  ASSERT_EQ(unlink(at("out.ps.7").c_str()), 0);
  EXPECT_EQ(find_numbered(folder_, at("out.ps").c_str(), mine, &found), ENOENT);
  // A bare name is an entry of the folder held, wherever the process is.
  ASSERT_EQ(rename(at("out.ps.07").c_str(), at("out.ps.12").c_str()), 0);
  EXPECT_EQ(find_numbered(folder_, "out.ps", mine, &found), 0);
  EXPECT_EQ(std::string(found.text), "out.ps.12");
}

// Processes at a time, each with a file of its own to give one name and
// moving aside whatever stands there first, as runs that end together do:
// every file is kept. Where hard links exist; with neither a no-replace
// rename nor links, two that take the name at one instant may replace each
// other's file, which the program says it does not promise.
TEST_P(Moves, SideBySideEveryFileIsKept) {
  if (GetParam().no_link) GTEST_SKIP() << "not promised without hard links";
  FileSystemAs fs(GetParam());
  constexpr int kProcesses = 12;
  constexpr int kRounds = 20;
  put("out.ps", "OLD");
  std::vector<pid_t> children;
  for (int k = 0; k < kProcesses; ++k) {
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string name = at("out.ps");
      for (int round = 0; round < kRounds; ++round) {
        const std::string mine = at("mine." + std::to_string(k) + "." + std::to_string(round));
        vt::write_file(mine, "P" + std::to_string(k) + "." + std::to_string(round));
        int placed = EEXIST;
        for (int tries = 0; placed == EEXIST && tries < 100000; ++tries) {
          int left = 0;
          placed = place(folder_, mine.c_str(), name.c_str(), &left);
          if (left != 0) _exit(4);
          if (placed != EEXIST) break;
          MovePath aside;
          const int moved = move_to_numbered(folder_, name.c_str(), name.c_str(), &aside);
          if (moved != 0 && moved != ENOENT) _exit(3);
        }
        if (placed != 0) _exit(2);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::map<std::string, int> seen;
  for (const auto& entry : files()) {
    EXPECT_TRUE(entry.first == "out.ps" || entry.first.rfind("out.ps.", 0) == 0) << entry.first;
    ++seen[entry.second];
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kRounds + 1));
  for (const auto& s : seen) EXPECT_EQ(s.second, 1) << s.first;
  EXPECT_EQ(seen.count(file("OLD")), 1u);
}

// Another user's file in a folder the mover may write: moved aside, which
// needs no hard link (the kernel refuses a link to a file the mover neither
// owns nor may write). Needs root to act as two users.
TEST_P(Moves, AnotherUsersFileIsMovedAside) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  FileSystemAs fs(GetParam());
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  put("out.ps", "ROOT'S");
  ASSERT_EQ(chmod(at("out.ps").c_str(), 0644), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
    // Not reachable as that user (a private scratch folder above): nothing
    // to test here.
    if (access(dir_.c_str(), W_OK | X_OK) != 0) _exit(8);
    vt::write_file(at("page"), "PAGE");
    MovePath aside;
    const std::string name = at("out.ps");
    if (move_to_numbered(folder_, name.c_str(), name.c_str(), &aside) != 0) _exit(2);
    int left = 0;
    _exit(place(folder_, at("page").c_str(), name.c_str(), &left) == 0 && left == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 8) GTEST_SKIP() << "the scratch folder is not reachable as nobody";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(files(), (std::map<std::string, std::string>{{"out.ps", file("PAGE")},
                                                         {"out.ps.1", file("ROOT'S")}}));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Moves, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// No hidden name fits beside a page whose folder takes the whole path
// limit; a long name is cut to fit.
TEST(HiddenNames, FitTheLimits) {
  const std::string folder = "/" + std::string(PATH_MAX - 7, 'd') + "/";
  EXPECT_FALSE(hidden_names_beside((folder + "ab").c_str()).fits);
  const std::string long_name(250, 'n');
  const HiddenNames cut = hidden_names_beside(("/tmp/" + long_name).c_str());
  EXPECT_TRUE(cut.fits);
  EXPECT_EQ(cut.keep, static_cast<size_t>(NAME_MAX - 8));
  EXPECT_EQ(hidden_names_beside("out.ps").keep, 6u);
}

}  // namespace
