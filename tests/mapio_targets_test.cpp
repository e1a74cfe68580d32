// Map and image-stack writers onto targets that are not plain new files:
// FIFOs, device nodes and symbolic links to them or to regular files. A
// target keeps its type, a link stays a link, a FIFO's reader receives what
// a streaming format writes, and the formats that seek (TIFF, PIF) are
// refused before they touch a FIFO or the null device.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ferupIO.h"
#include "testsupport.h"

namespace {

constexpr int kSide = 20;  // the X-PLOR text of the map outgrows a pipe

std::vector<float> cube() {
  std::vector<float> v(static_cast<size_t>(kSide) * kSide * kSide);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = 3.0f * std::sin(static_cast<float>(i) * 0.37f);
  }
  return v;
}

struct Written {
  int rc;
  std::string out;
};

Written write_map(const std::string& path, char fmt) {
  std::string name = path;
  std::vector<float> data = cube();
  int n = kSide;
  int verbose = 0;
  float pixel = 1.5f;
  testing::internal::CaptureStdout();
  const int rc =
      write_map_(name.data(), &fmt, &n, &n, &n, data.data(), &verbose, &pixel);
  return {rc, testing::internal::GetCapturedStdout()};
}

// The map read back from path, empty when read_map_ refuses it.
std::vector<float> read_map(const std::string& path, char fmt) {
  std::string name = path;
  std::vector<float> data(static_cast<size_t>(kSide) * kSide * kSide);
  int n = kSide;
  int verbose = 0;
  testing::internal::CaptureStdout();
  const int rc = read_map_(name.data(), &fmt, &n, &n, &n, data.data(), &verbose);
  testing::internal::GetCapturedStdout();
  if (rc != 0) data.clear();
  return data;
}

// Collects what writers put into a FIFO. The read side is opened without
// blocking before any writer comes, so a writer never waits for a reader
// and the test never waits for a writer that does not come.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
    if (fd_ >= 0) thread_ = std::thread([this] { collect(); });
  }
  ~FifoReader() { finish(); }
  bool ok() const { return fd_ >= 0; }
  // Everything read once the writer is done (it has closed its side).
  std::string finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return got_;
  }

 private:
  void collect() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[8192];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 20);
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        got_.append(buf, static_cast<size_t>(n));
      } else if (n == 0 && done_) {
        return;  // no writer is left and the pipe is empty
      }
    }
  }

  int fd_;
  std::atomic<bool> done_{false};
  std::string got_;
  std::thread thread_;
};

// A node of the null device in dir when the process may make one (so that a
// writer that replaced it could not harm the system's), else /dev/null.
std::string null_device(const std::string& dir) {
  const std::string node = dir + "/null";
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const int fd = open(node.c_str(), O_WRONLY);
    if (fd >= 0) {
      close(fd);
      return node;
    }
    unlink(node.c_str());
  }
  return "/dev/null";
}

// Names in dir and its subdirectory sub, sorted.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& d : {std::string(), std::string("sub/")}) {
    DIR* h = opendir((dir + "/" + d).c_str());
    if (h == nullptr) continue;
    while (dirent* e = readdir(h)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(d + n);
    }
    closedir(h);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string link_text(const std::string& path) {
  char buf[4096];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string("(not a link)") : std::string(buf, static_cast<size_t>(n));
}

mode_t type_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

enum class Kind {
  kFifo,
  kDevice,
  kLinkToFifo,
  kLinkToDevice,
  kStdoutLink,    // "stdout" in the scratch directory, to a regular file
  kDanglingLink,  // to a file yet to be made in a subdirectory
  kLinkChain,     // relative links through a subdirectory to a regular file
};

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::kFifo: return "Fifo";
    case Kind::kDevice: return "Device";
    case Kind::kLinkToFifo: return "LinkToFifo";
    case Kind::kLinkToDevice: return "LinkToDevice";
    case Kind::kStdoutLink: return "StdoutLink";
    case Kind::kDanglingLink: return "DanglingLink";
    case Kind::kLinkChain: return "LinkChain";
  }
  return "?";
}

void PrintTo(Kind k, std::ostream* os) { *os << kind_name(k); }

constexpr char kOld[] = "old content\n";

// One target made in a fresh directory.
struct Target {
  std::string dir;
  std::string name;     // what the writer is given
  std::string fifo;     // a FIFO reached, or ""
  std::string device;   // a device node reached, or ""
  dev_t rdev = 0;
  std::string regular;  // the regular file finally named, or ""
  bool existed = false;
  std::vector<std::pair<std::string, std::string>> links;  // path, text
  std::vector<std::string> names;  // the directory's entries

  void link(const std::string& text, const std::string& at) {
    ASSERT_EQ(symlink(text.c_str(), (dir + "/" + at).c_str()), 0) << at;
    links.emplace_back(dir + "/" + at, text);
  }
};

void make_target(Kind kind, const std::string& tag, Target* t) {
  t->dir = vt::scratch_dir(tag);
  const std::string& dir = t->dir;
  if (kind == Kind::kFifo || kind == Kind::kLinkToFifo) {
    t->fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(t->fifo.c_str(), 0600), 0);
    t->name = t->fifo;
    if (kind == Kind::kLinkToFifo) {
      t->link(t->fifo, "out");
      t->name = dir + "/out";
    }
  } else if (kind == Kind::kDevice || kind == Kind::kLinkToDevice) {
    t->device = null_device(dir);
    struct stat st;
    ASSERT_EQ(stat(t->device.c_str(), &st), 0);
    ASSERT_TRUE(S_ISCHR(st.st_mode));
    t->rdev = st.st_rdev;
    t->name = t->device;
    if (kind == Kind::kLinkToDevice) {
      t->link(t->device, "out");
      t->name = dir + "/out";
    }
  } else if (kind == Kind::kStdoutLink) {
    t->regular = dir + "/map.old";
    t->existed = true;
    t->link("map.old", "stdout");
    t->name = dir + "/stdout";
  } else if (kind == Kind::kDanglingLink) {
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    t->regular = dir + "/sub/new.map";
    t->link("sub/new.map", "dangle");
    t->name = dir + "/dangle";
  } else {
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    t->regular = dir + "/final.map";
    t->existed = true;
    t->link("b", "a");
    t->link("sub/c", "b");
    t->link("../final.map", "sub/c");
    t->name = dir + "/a";
  }
  if (t->existed) {
    vt::write_file(t->regular, kOld);
    ASSERT_EQ(chmod(t->regular.c_str(), 0640), 0);
  }
  t->names = listing(dir);
}

// The file bytes that may differ between two writes of the same map: the
// date and time in an MRC/CCP4 label.
std::string comparable(char fmt, std::string bytes) {
  if (fmt == 'M' && bytes.size() >= 1024) {
    std::fill(bytes.begin() + 224, bytes.begin() + 1024, '\0');
  }
  return bytes;
}

// Each format letter of write_map_, with its open-failure code when it must
// seek in its output (0 for a streaming format); D is no map output.
struct Letter {
  char fmt;
  int seek_code;
  const char* open_message;
};
const Letter kLetters[] = {
    {'X', 0, nullptr},
    {'M', 0, nullptr},
    {'R', 0, nullptr},
    {'C', 0, nullptr},
    {'E', 0, nullptr},
    {'S', 0, nullptr},
    {'T', 30, "Unable to open compressed TIF file %s for writing!!!Aborting!!!\n"},
    {'P', 40, "Unable to open PIF file %s for writing!!!Aborting!!!\n"},
    {'D', 0, nullptr},
};

bool readable(char fmt) { return std::string("XMRCTP").find(fmt) != std::string::npos; }

std::string printed(const char* format, const std::string& name) {
  char buf[512];
  snprintf(buf, sizeof buf, format, name.c_str());
  return buf;
}

class MapTargets : public testing::TestWithParam<Kind> {};

TEST_P(MapTargets, TargetKeepsItsTypeUnderEveryWriter) {
  const Kind kind = GetParam();
  const std::string ref_dir = vt::scratch_dir("targets_ref");
  for (const Letter& l : kLetters) {
    SCOPED_TRACE(std::string("format ") + l.fmt);
    const std::string ref = ref_dir + "/map." + l.fmt;
    const bool map_output = l.fmt != 'D';
    if (map_output) {
      ASSERT_EQ(write_map(ref, l.fmt).rc, 0);
    }

    Target t;
    make_target(kind, std::string("targets_") + kind_name(kind) + "_" + l.fmt, &t);
    if (HasFatalFailure()) return;
    const bool fifo = !t.fifo.empty();
    // The null device takes every seek and stays where it is.
    const bool refused = l.seek_code != 0 && (fifo || !t.device.empty());
    std::unique_ptr<FifoReader> reader;
    if (fifo) {
      reader = std::make_unique<FifoReader>(t.fifo);
      ASSERT_TRUE(reader->ok());
    }
    const Written w = write_map(t.name, l.fmt);
    const std::string got = fifo ? reader->finish() : std::string();

    // The code, and what a FIFO's reader received.
    if (!map_output) {
      EXPECT_EQ(w.rc, 10);
      EXPECT_EQ(got, "");
    } else if (refused) {
      EXPECT_EQ(w.rc, l.seek_code);
      EXPECT_EQ(got, "") << "the FIFO received bytes";
      const std::string cause = fifo ? " is a FIFO that cannot seek"
                                     : " is a device that cannot seek";
      EXPECT_NE(w.out.find(t.name + cause), std::string::npos) << w.out;
      EXPECT_NE(w.out.find(printed(l.open_message, t.name)), std::string::npos)
          << w.out;
    } else {
      EXPECT_EQ(w.rc, 0) << w.out;
      if (fifo) {
        EXPECT_EQ(comparable(l.fmt, got), comparable(l.fmt, vt::read_file(ref)));
      }
    }

    // Every node keeps its type; links keep their text.
    if (fifo) {
      EXPECT_EQ(type_of(t.fifo), S_IFIFO);
    }
    if (!t.device.empty()) {
      struct stat st;
      ASSERT_EQ(lstat(t.device.c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode));
      EXPECT_EQ(st.st_rdev, t.rdev);
    }
    for (const auto& [path, text] : t.links) {
      EXPECT_EQ(type_of(path), S_IFLNK) << path;
      EXPECT_EQ(link_text(path), text) << path;
    }

    // The regular file finally named holds the new map (or what it held).
    if (!t.regular.empty()) {
      if (!map_output) {
        EXPECT_EQ(vt::file_exists(t.regular) ? vt::read_file(t.regular) : "",
                  t.existed ? kOld : "");
      } else {
        EXPECT_EQ(type_of(t.regular), S_IFREG);
        EXPECT_EQ(comparable(l.fmt, vt::read_file(t.regular)),
                  comparable(l.fmt, vt::read_file(ref)));
        struct stat st;
        ASSERT_EQ(stat(t.regular.c_str(), &st), 0);
        if (t.existed) {
          EXPECT_EQ(st.st_mode & 07777, 0640u);
        }
        if (readable(l.fmt)) {
          // Read through the link the writer was given.
          const std::vector<float> back = read_map(t.name, l.fmt);
          EXPECT_FALSE(back.empty());
          EXPECT_EQ(back, read_map(ref, l.fmt));
        }
      }
    }
    // Nothing was added beside the target (no temporary file left, no link
    // replaced by a file of its own), and the dangling link's file is made.
    std::vector<std::string> want = t.names;
    if (map_output && !t.regular.empty() && !t.existed) {
      want.push_back(t.regular.substr(t.dir.size() + 1));
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(listing(t.dir), want);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MapTargets,
                         testing::Values(Kind::kFifo, Kind::kDevice,
                                         Kind::kLinkToFifo, Kind::kLinkToDevice,
                                         Kind::kStdoutLink, Kind::kDanglingLink,
                                         Kind::kLinkChain),
                         [](const testing::TestParamInfo<Kind>& i) {
                           return std::string(kind_name(i.param));
                         });

// The stack writers: the streaming formats reach a FIFO's reader whole, as
// a regular file receives them; TIFF and PIF are refused with their open
// codes before the FIFO is opened.
TEST(StackTargets, FifoGetsStreamsAndRefusesSeekingFormats) {
  const int nx = 7;
  const int ny = 5;
  const int n = 3;
  std::vector<float> fdata(static_cast<size_t>(nx) * ny * n);
  std::vector<short> sdata(fdata.size());
  for (size_t i = 0; i < fdata.size(); ++i) {
    fdata[i] = static_cast<float>(i) * 0.25f - 3.0f;
    sdata[i] = static_cast<short>(i * 7 - 50);
  }
  std::vector<float> extra = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
  auto write = [&](bool shorts, const std::string& path, char fmt) {
    std::string name = path;
    int wmode = 1;
    int w = nx;
    int h = ny;
    int count = n;
    int verbose = 0;
    testing::internal::CaptureStdout();
    const int rc =
        shorts ? write_Simg_(&wmode, name.data(), &fmt, &h, &w, &count,
                             sdata.data(), extra.data(), &verbose)
               : write_img_(&wmode, name.data(), &fmt, &h, &w, &count,
                            fdata.data(), extra.data(), &verbose);
    return Written{rc, testing::internal::GetCapturedStdout()};
  };
  struct Case {
    bool shorts;
    char fmt;
    int code;  // 0: streamed
  };
  const Case cases[] = {
      {false, 'R', 0},  {false, 'C', 0},  {false, 'M', 0},  {false, 'T', 30},
      {false, 'P', 40}, {true, 'R', 0},   {true, 'C', 0},   {true, 'T', 30},
      {true, 'P', 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shorts ? "write_Simg_ " : "write_img_ ") + c.fmt);
    const std::string dir = vt::scratch_dir("targets_stack");
    const std::string ref = dir + "/ref";
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    if (c.code == 0) {
      ASSERT_EQ(write(c.shorts, ref, c.fmt).rc, 0);
    }
    FifoReader reader(fifo);
    ASSERT_TRUE(reader.ok());
    const Written w = write(c.shorts, fifo, c.fmt);
    const std::string got = reader.finish();
    EXPECT_EQ(w.rc, c.code) << w.out;
    if (c.code == 0) {
      EXPECT_EQ(comparable(c.fmt, got), comparable(c.fmt, vt::read_file(ref)));
    } else {
      EXPECT_EQ(got, "");
      EXPECT_NE(w.out.find("is a FIFO that cannot seek"), std::string::npos) << w.out;
    }
    EXPECT_EQ(type_of(fifo), S_IFIFO);
  }
}

// A chain of links is followed as far as the kernel follows one (40 links);
// a longer chain, a loop and a link to a directory fail as an open failure,
// and nothing is made or changed.
TEST(LinkTargets, ChainsAreBoundedLikeTheKernels) {
  struct Case {
    const char* what;
    int links;  // a chain of this many links to map.mrc; 0: the special ones
    int rc;
  };
  const Case cases[] = {
      {"40 links", 40, 0}, {"41 links", 41, 50}, {"loop", 0, 50}, {"directory", -1, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = vt::scratch_dir("targets_chain");
    if (c.links > 0) {
      vt::write_file(dir + "/map.mrc", kOld);
      for (int i = 1; i <= c.links; ++i) {
        const std::string to = i == c.links ? "map.mrc" : "l" + std::to_string(i + 1);
        ASSERT_EQ(symlink(to.c_str(), (dir + "/l" + std::to_string(i)).c_str()), 0);
      }
    } else if (c.links == 0) {
      ASSERT_EQ(symlink("l2", (dir + "/l1").c_str()), 0);
      ASSERT_EQ(symlink("l1", (dir + "/l2").c_str()), 0);
    } else {
      ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
      ASSERT_EQ(symlink("sub", (dir + "/l1").c_str()), 0);
    }
    const std::vector<std::string> before = listing(dir);
    const Written w = write_map(dir + "/l1", 'M');
    EXPECT_EQ(w.rc, c.rc) << w.out;
    EXPECT_EQ(listing(dir), before);
    if (c.rc != 0) {
      EXPECT_NE(w.out.find(printed("Unable to open MRC file %s for writing",
                                   dir + "/l1")),
                std::string::npos)
          << w.out;
      if (c.links != -1) {
        EXPECT_NE(w.out.find("too many levels of symbolic links"), std::string::npos);
      }
    }
    for (int i = 1; i <= std::max(c.links, 1); ++i) {
      EXPECT_EQ(type_of(dir + "/l" + std::to_string(i)), S_IFLNK) << i;
    }
    if (c.links > 0) {
      EXPECT_EQ(type_of(dir + "/map.mrc"), S_IFREG);
      EXPECT_EQ(vt::read_file(dir + "/map.mrc") == kOld, c.rc != 0);
    }
  }
}

// The section writers read a map before they update it: TIFF and PIF refuse
// a FIFO before their library opens it (which would wait for ever, or end
// the process), and PIF a missing file likewise. Each runs in a child that
// an alarm ends, so a writer that waits fails the test instead of hanging.
TEST(SectionTargets, SeekingFormatsRefuseAFifoBeforeTheirLibrary) {
  const std::string dir = vt::scratch_dir("targets_section");
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string name;
    char fmt;
    int rc;
    const char* message;
  };
  const Case cases[] = {
      {fifo, 'T', 30, "Unable to open compressed TIF file %s for updating!!!Aborting!!!\n"},
      {fifo, 'P', 40, "Unable to open PIF file %s for updating!!!Aborting!!!\n"},
      {dir + "/missing", 'P', 40, "Unable to open PIF file %s for updating!!!Aborting!!!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.fmt);
    const auto update = [&c]() {
      alarm(20);
      std::string name = c.name;
      char fmt = c.fmt;
      int n = 4;
      int sec = 2;
      std::vector<float> data(16, 1.0f);
      const int rc = write_map_sec_(name.data(), &fmt, &n, &n, &n, &sec, data.data());
      fflush(stdout);
      std::_Exit(rc == c.rc ? 0 : 100 + rc);
    };
    testing::internal::CaptureStdout();
    EXPECT_EXIT(update(), testing::ExitedWithCode(0), "");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(printed(c.message, c.name)), std::string::npos) << out;
    EXPECT_EQ(type_of(fifo), S_IFIFO);
  }
  EXPECT_FALSE(vt::file_exists(dir + "/missing"));
}

// A link named like /dev/stdout, in a scratch directory, to a regular file:
// peers read the MRC/CCP4 and TIFF maps written through it.
TEST(LinkTargets, PeersReadMapsWrittenThroughALinkNamedStdout) {
  const std::string dir = vt::scratch_dir("targets_peers");
  ASSERT_EQ(mkdir((dir + "/m").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/t").c_str(), 0755), 0);
  ASSERT_EQ(symlink("map.mrc", (dir + "/m/stdout").c_str()), 0);
  ASSERT_EQ(symlink("map.tif", (dir + "/t/stdout").c_str()), 0);
  ASSERT_EQ(write_map(dir + "/m/stdout", 'M').rc, 0);
  ASSERT_EQ(write_map(dir + "/t/stdout", 'T').rc, 0);
  const std::vector<float> data = cube();
  FILE* f = fopen((dir + "/want.f32").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(data.data(), sizeof(float), data.size(), f), data.size());
  ASSERT_EQ(fclose(f), 0);
  const vt::CommandResult r = vt::run_python(dir, R"(
import os, mrcfile, tifffile, numpy as np
want = np.fromfile('want.f32', dtype='<f4').reshape(20, 20, 20)
print(os.path.islink('m/stdout'), os.path.islink('t/stdout'))
with mrcfile.open('m/stdout') as m:
    print('mrc', m.data.shape, np.array_equal(m.data, want))
with tifffile.TiffFile('t/stdout') as t:
    print('tif', len(t.pages), all(np.array_equal(p.asarray(), want[z])
                                   for z, p in enumerate(t.pages)))
)");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "True True\nmrc (20, 20, 20) True\ntif 20 True\n");
}

}  // namespace
