// Output files that are not regular files: a FIFO and a device node are
// written in place and keep their identity; regular files are replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "ferupIO.h"
#include "testsupport.h"

namespace {

std::vector<float> cube(int n) {
  std::vector<float> v(static_cast<size_t>(n) * n * n);
  for (size_t i = 0; i < v.size(); ++i) v[i] = std::sin(static_cast<float>(i) * 0.3f);
  return v;
}

int write_map(const std::string& path, char fmt, int n) {
  std::string name = path;
  std::vector<float> data = cube(n);
  int verbose = 0;
  float pixel = 1.5f;
  testing::internal::CaptureStdout();
  const int rc = write_map_(name.data(), &fmt, &n, &n, &n, data.data(),
                            &verbose, &pixel);
  testing::internal::GetCapturedStdout();
  return rc;
}

// Everything a reader of path receives until the writer closes it.
std::string drain(const std::string& path) {
  std::string got;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return "(no reader)";
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) got.append(buf, n);
  fclose(f);
  return got;
}

}  // namespace

TEST(OutputFiles, FifoIsWrittenInPlace) {
  const std::string dir = vt::scratch_dir("out_fifo");
  for (char fmt : {'M', 'X'}) {
    SCOPED_TRACE(fmt);
    const std::string plain = dir + "/plain";
    ASSERT_EQ(write_map(plain, fmt, 6), 0);
    const std::string fifo = dir + "/fifo";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A second name of the FIFO lets the test release a reader that no
    // writer reaches (a writer that replaced the FIFO by another file).
    const std::string keep = dir + "/fifo.keep";
    unlink(keep.c_str());
    ASSERT_EQ(link(fifo.c_str(), keep.c_str()), 0);
    std::future<std::string> reader =
        std::async(std::launch::async, drain, fifo);
    EXPECT_EQ(write_map(fifo, fmt, 6), 0);
    const int release = open(keep.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) close(release);
    EXPECT_EQ(reader.get(), vt::read_file(plain));
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

TEST(OutputFiles, DeviceNodeKeepsItsIdentity) {
  const std::string dir = vt::scratch_dir("out_node");
  const std::string node = dir + "/null";
  // A node like the system's null device.
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (errno " << errno << ")";
  }
  for (char fmt : {'M', 'X', 'R', 'C'}) {
    SCOPED_TRACE(fmt);
    EXPECT_EQ(write_map(node, fmt, 6), 0);
    struct stat st;
    ASSERT_EQ(lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
  }
  // Nothing else was left in the directory (no temporary file).
  const vt::CommandResult ls = vt::run(dir, {"/bin/ls", "-A"});
  EXPECT_EQ(ls.out, "null\n");
}

TEST(OutputFiles, RegularFileInAReadOnlyDirectoryIsWrittenInPlace) {
  const std::string dir = vt::scratch_dir("out_rodir");
  const std::string path = dir + "/map.mrc";
  ASSERT_EQ(write_map(path, 'M', 4), 0);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  // Directory permissions do not bind the superuser: the write is then made
  // by an ordinary user who owns the file but cannot write the directory.
  const bool root = geteuid() == 0;
  if (root) {
    // The ordinary user must be able to reach the directory.
    for (size_t at = dir.find('/', 1); at != std::string::npos;
         at = dir.find('/', at + 1)) {
      struct stat up;
      if (stat(dir.substr(0, at).c_str(), &up) != 0 || !(up.st_mode & S_IXOTH)) {
        chmod(dir.c_str(), 0755);
        GTEST_SKIP() << dir.substr(0, at) << " is closed to other users";
      }
    }
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  }
  auto attempt = [&path, &before, root]() {
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
    if (write_map(path, 'M', 6) != 0) return 1;
    struct stat after;
    if (stat(path.c_str(), &after) != 0 || after.st_ino != before.st_ino) return 2;
    return after.st_size == 1024 + 6 * 6 * 6 * 4 ? 0 : 4;
  };
  if (root) {
    EXPECT_EXIT(std::exit(attempt()), testing::ExitedWithCode(0), "");
  } else {
    EXPECT_EQ(attempt(), 0);
  }
  chmod(dir.c_str(), 0755);
}
