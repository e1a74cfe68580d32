#include "pages.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ending.h"
#include "moves.h"

namespace {

void print_cause(const char* what, int err) {
  std::printf("%s: %s\n", what, std::strerror(err != 0 ? err : EIO));
}
void print_cause(const std::string& what, int err) { print_cause(what.c_str(), err); }

bool special_mode(mode_t m) { return S_ISFIFO(m) || S_ISCHR(m) || S_ISBLK(m); }

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether st is the file of descriptor 1, the run's standard output.
bool is_standard_output(const struct stat& st) {
  struct stat out;
  return fstat(1, &out) == 0 && same_file(out, st);
}

// The directory part of path, with its slash ("" for a bare name), and the
// last component.
std::string dir_part(const std::string& path) {
  return path.substr(0, folder_length(path.c_str()));
}
std::string last_part(const std::string& path) {
  return path.substr(folder_length(path.c_str()));
}

// Whether name leads, through links, to descriptor fd of this process
// (/proc/self/fd/<fd>, /dev/fd/<fd>, /dev/stdout for 1 and the like). Only
// the path is followed, never the descriptor itself.
bool leads_to_descriptor(const std::string& name, int fd) {
  const std::string pid = std::to_string(getpid());
  const std::string process = "/proc/" + pid + "/fd";
  const std::string thread = "/proc/" + pid + "/task/" + std::to_string(gettid()) + "/fd";
  std::string path = name;
  for (int hop = 0; hop < 40; ++hop) {
    const std::string dir = dir_part(path);
    char* real = realpath(dir.empty() ? "." : dir.c_str(), nullptr);
    if (real == nullptr) return false;
    const std::string folder = real;
    std::free(real);
    const std::string base = last_part(path);
    if (base == std::to_string(fd) && (folder == process || folder == thread)) return true;
    const std::string full = (folder == "/" ? "" : folder) + "/" + base;
    char target[PATH_MAX];
    const ssize_t n = readlink(full.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    path = target[0] == '/' ? std::string(target) : folder + "/" + target;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The pages.

enum class Kind { kFile, kInPlace, kStandardOutput };

// The page's bytes go straight to its descriptor; the first failure's
// reason is kept for the report (the stream only knows that one failed).
struct Sink {
  int fd = -1;
  int error = 0;
  bool discard = false;  // an unfinished page of a failed run: nothing more goes out
};

ssize_t sink_write(void* cookie, const char* buf, size_t size) {
  Sink* s = static_cast<Sink*>(cookie);
  if (s->discard) return static_cast<ssize_t>(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(s->fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (s->error == 0) s->error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// How far a page has come in taking its name, and what became of the file
// that stood under it. The undo reads them, also in a handler that
// interrupted the commit or the undo itself, so each step is recorded
// before it is taken and its record cleared only once it is done.
enum : int { kWritten = 0, kPlacing = 1, kPlaced = 2 };
enum : int { kStayed = 0, kMoving = 1, kMoved = 2 };

struct Page {
  std::string given;        // the name as the run was given it
  Kind kind = Kind::kFile;
  std::string destination;  // kFile: the path the page takes (links followed)
  int folder = -1;          // kFile: the destination's folder, held open
  HiddenNames hidden;       // kFile: new hidden names beside the destination
  MovePath written_at;      // kFile: the hidden file it is written to
  FileId id;                // the page file's identity
  int ticket = -1;          // its listing with the run's files
  std::atomic<int> step{kWritten};
  int left_behind = 0;      // a second, hidden name of the placed page stayed: why
  // The file that stood under the name: its identity, taken before it is
  // moved, and where it went.
  std::atomic<int> earlier{kStayed};
  FileId earlier_id;
  MovePath earlier_at;
  // The placed page on its way out in an undo: the hidden name it is moved
  // to (listed while it may stand there) and the name it was taken from.
  std::atomic<bool> leaving{false};
  MovePath leaving_to;
  MovePath leaving_from;
  int leaving_ticket = -1;
  Sink sink;                        // the stream's descriptor, while written
  FILE* stream = nullptr;           // open from begin_page to end_page
  std::unique_ptr<char[]> buffer;   // the stream's, while the page is written
};

// Large writes: a page runs to tens of megabytes.
constexpr size_t kPageBuffer = size_t{1} << 20;

// Made once by prepare_pages; the run's file list and the streams point
// into the pages, which never move.
std::vector<std::unique_ptr<Page>> g_pages;
std::vector<int> g_folders;          // the pages' destinations' folders, each once
int g_standard_output_page = -1;     // descriptor of the page on standard output
std::string g_standard_output_name;  // and the name the run gave it

// What the commit and its undo have to say goes straight to the report's
// descriptor (say, say_cause), a line at a time, as it happens: the undo
// may run in a signal handler, and a run that a fault ends must still say
// where the earlier files stand. The report's stream is flushed before the
// commit, so that the lines keep their order.

// The file that stood under name could not get it back: it stays at where.
void say_earlier_stays(const char* name, const char* where) {
  say({"The file that stood under ", name, " stays as ", where, "\n"});
}

// The run's own page of name could not be removed from where (err why).
void say_page_stays(const char* name, const char* where, int err) {
  say_cause(where, err);
  say({"The page ", name, " of this failed run stays as ", where, "\n"});
}

// The file that stood under name was moved aside to where.
void say_moved_aside(const char* name, const char* where) {
  say({"The file that stood under ", name, " is now ", where, "\n"});
}

// The "<name>.<n>" series could not be searched (err why: its folder's
// entries could not be read), so what is said of ("<head><name><tail>":
// the run's own page, or the file that stood under name) may stand in it.
void say_series_unsearched(const char* head, const char* name, const char* tail, int err) {
  MovePath folder;
  copy_path(&folder, name);
  const size_t length = folder_length(name);
  // "d/out.ps": d; "/out.ps": /; "out.ps": the working folder.
  if (length == 0) {
    copy_path(&folder, ".");
  } else {
    folder.text[length > 1 ? length - 1 : length] = '\0';
  }
  say_cause(folder.text, err);
  say({head, name, tail, " may stay in the series ", name, ".N, which could not be searched\n"});
}

// A run that ends with a page still open (a step failed while drawing it):
// the C library would flush that stream after exit had freed the pages, so
// it is closed here first, and what it still holds is dropped, not written.
void drop_open_pages() {
  for (const auto& p : g_pages) {
    if (p->stream == nullptr) continue;
    p->sink.discard = true;
    std::fclose(p->stream);
    p->stream = nullptr;
    if (p->sink.fd >= 0) close(p->sink.fd);
    p->sink.fd = -1;
  }
}

// ---------------------------------------------------------------------------
// Checking the names, before anything is written.

// Whether this process holds CAP_FOWNER, which lets it rename another
// user's file in a sticky directory.
bool has_fowner_capability() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return geteuid() == 0;
  char line[256];
  unsigned long long effective = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, status) != nullptr) {
    found = std::sscanf(line, "CapEff: %llx", &effective) == 1;
  }
  std::fclose(status);
  if (!found) return geteuid() == 0;
  constexpr int kCapFowner = 3;
  return ((effective >> kCapFowner) & 1) != 0;
}

// In a sticky directory (/tmp, a shared scratch space) only the file's
// owner, the directory's owner or a process with CAP_FOWNER may rename a
// file: anyone else's earlier file could not be moved aside.
bool may_rename_in(const struct stat& dir, const struct stat& file) {
  if ((dir.st_mode & S_ISVTX) == 0) return true;
  const uid_t me = geteuid();
  return file.st_uid == me || dir.st_uid == me || has_fowner_capability();
}

// What name finally stands for, links followed, when that is not a file to
// replace: a directory, a socket, a FIFO or a device. False (cause printed)
// when it cannot take the page.
bool check_special(Page& p, const struct stat& st, bool several) {
  const std::string& name = p.given;
  if (S_ISDIR(st.st_mode)) {
    print_cause(name, EISDIR);
    return false;
  }
  if (S_ISSOCK(st.st_mode)) {
    std::printf("%s is a socket: a page is written to a file, a FIFO or a device\n",
                name.c_str());
    return false;
  }
  if (several && (special_mode(st.st_mode) || is_standard_output(st))) {
    std::printf("With -Q the plot file %s must be a file: the further pages are named "
                "after it\n",
                name.c_str());
    return false;
  }
  if (special_mode(st.st_mode)) p.kind = Kind::kInPlace;
  return true;
}

// The folder that destination takes its name in, held open from now on so
// that the run's files there go with it wherever it is moved; one
// descriptor a folder. -1 with errno set when it cannot be opened.
int folder_of(const std::string& destination) {
  const int fd = hold_folder(destination.c_str());
  if (fd < 0) return -1;
  struct stat st, held;
  const bool known = fstat(fd, &st) == 0;
  for (const int folder : g_folders) {
    if (known && fstat(folder, &held) == 0 && same_file(held, st)) {
      close(fd);
      return folder;
    }
  }
  g_folders.push_back(fd);
  return fd;
}

// How page p will be written; false (cause printed) when the name cannot
// take a page.
bool prepare_page(Page& p, bool several) {
  const std::string& name = p.given;
  const std::string base = last_part(name);
  // "out.ps/", ".", "..", "/": a directory is meant, and only a directory
  // could stand there.
  if (base.empty() || base == "." || base == "..") {
    struct stat st;
    print_cause(name, stat(name.c_str(), &st) != 0 && errno == ENOTDIR ? ENOTDIR : EISDIR);
    return false;
  }
  p.destination = name;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      print_cause(name, errno);
      return false;
    }
  } else {
    const bool link = S_ISLNK(st.st_mode);
    // A dangling link (stat fails) is moved aside itself at the commit, so
    // that nothing is created where it happens to point.
    if (stat(name.c_str(), &st) == 0) {
      if (!check_special(p, st, several)) return false;
      if (p.kind == Kind::kInPlace) return true;
      if (link) {
        // A link to a file: the page is made beside the file it names, so
        // the link stays a link.
        char* real = realpath(name.c_str(), nullptr);
        if (real == nullptr) {
          print_cause(name, errno);
          return false;
        }
        p.destination = real;
        std::free(real);
      }
    }
  }
  p.hidden = hidden_names_beside(p.destination.c_str());
  if (!p.hidden.fits) {
    print_cause(name, ENAMETOOLONG);
    return false;
  }
  const std::string dir = dir_part(p.destination);
  const char* const dir_path = dir.empty() ? "." : dir.c_str();
  if (faccessat(AT_FDCWD, dir_path, W_OK | X_OK, AT_EACCESS) != 0 ||
      (p.folder = folder_of(p.destination)) < 0) {
    print_cause(dir_path, errno);
    return false;
  }
  if (lstat(p.destination.c_str(), &st) != 0) return true;
  // Whatever stands under the name now is moved aside at the end: to the
  // first free longer name, which must fit too, and by a run that may move
  // it there.
  MovePath first_free;
  const int free = first_free_numbered(p.folder, p.destination.c_str(), &first_free);
  if (free != 0) {
    print_cause(free == EEXIST ? p.destination + ".1" : std::string(first_free.text), free);
    return false;
  }
  struct stat dir_st;
  if (stat(dir_path, &dir_st) == 0 && !may_rename_in(dir_st, st)) {
    print_cause(p.destination, EPERM);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Taking the names, and giving them back.

// A commit cut short by a signal that came before a page took its name.
constexpr int kSignalCame = -1;

// Rounds of a page against other runs that fill its name as fast as it
// empties it; far more than any real directory sees.
constexpr int kRounds = 1000;

// Page p takes its name; whatever stands there (another run's page
// included, when runs end together) is moved aside first, never replaced.
// Returns 0, kSignalCame, or the reason it could not, *cause naming the
// path it concerns. Nothing is allocated while the pages move: a lack of
// memory must not cut the commit short.
int commit_page(Page& p, MovePath* cause) {
  const char* const name = p.destination.c_str();
  copy_path(cause, name);
  for (int round = 0; round < kRounds; ++round) {
    if (waiting_signal() != 0) return kSignalCame;
    p.step.store(kPlacing);
    const int placed = place(p.folder, p.written_at.text, name, &p.left_behind);
    if (placed == 0) {
      p.step.store(kPlaced);
      return 0;
    }
    p.step.store(kWritten);
    if (placed != EEXIST) return placed;
    struct stat st;
    const int seen = stat_entry(p.folder, name, &st);
    if (seen == ENOENT) continue;
    if (seen != 0) return seen;
    // A directory is the user's own: never renamed to make room.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // The first file moved is the one the undo puts back; later ones are
    // other runs' pages, which stay aside as if moved by their own commits.
    const bool first = p.earlier.load() == kStayed;
    if (first) {
      p.earlier_id = FileId{st.st_dev, st.st_ino};
      p.earlier.store(kMoving);
    }
    MovePath moved_to;
    const int moved = move_to_numbered(p.folder, name, name, &moved_to);
    if (first && moved == 0) {
      // What was moved, read where it went: another run may have put its
      // page under the name since it was seen, and that page, not the file
      // it moved aside itself, is the one to give the name back.
      struct stat went;
      if (stat_entry(p.folder, moved_to.text, &went) == 0 && !same_file(went, st)) {
        p.earlier_id = FileId{went.st_dev, went.st_ino};
        say({"The file moved from ", name, " to ", moved_to.text,
             " is not the one found there: another run took the name meanwhile\n"});
      }
      p.earlier_at = moved_to;
    }
    if (first) p.earlier.store(moved == 0 ? kMoved : kStayed);
    // Another run's page stays aside whatever becomes of this run: said
    // now. The earlier file is said once the run has completed, as an undo
    // gives it its name back.
    if (!first && moved == 0) say_moved_aside(name, moved_to.text);
    if (moved == ENOENT) continue;
    if (moved != 0) {
      if (moved != EEXIST) *cause = moved_to;
      return moved;
    }
  }
  return EEXIST;
}

// Takes page p, which took its name, away again: from its name, or from the
// "<name>.<n>" where another run's commit moved it meanwhile. It goes to a
// hidden name of the run's own first and is removed there once seen to be
// the page: under its name another run may have put a page of its own after
// it was seen, which goes back. Where it cannot be moved, it is removed
// where it stands, known by its identity. Picks up where a sudden end left
// an earlier call.
void remove_placed_page(Page& p) {
  const char* const name = p.destination.c_str();
  for (int round = 0; round < kRounds; ++round) {
    if (p.leaving.load()) {
      const char* const to = p.leaving_to.text;
      if (holds(p.folder, to, p.id)) {
        const int err = remove_file(p.folder, to, p.id);
        if (err != 0) say_page_stays(name, to, err);
        p.leaving.store(false);
        unlist_file(p.leaving_ticket);
        return;
      }
      // Another run's file, taken for the page, goes back; an empty name
      // the run reserved there is its own, and goes with its files.
      struct stat st;
      if (stat_entry(p.folder, to, &st) == 0 && !is_listed_file(p.folder, to)) {
        MovePath moved_to;
        int left = 0;
        if (place(p.folder, to, p.leaving_from.text, &left) != 0 &&
            move_to_numbered(p.folder, to, name, &moved_to) != 0) {
          say_earlier_stays(p.leaving_from.text, to);
        }
      }
      p.leaving.store(false);
      unlist_file(p.leaving_ticket);
      continue;
    }
    MovePath at;
    if (holds(p.folder, name, p.id)) {
      copy_path(&at, name);
    } else if (const int err = find_numbered(p.folder, name, p.id, &at); err != 0) {
      if (err != ENOENT) {
        say_series_unsearched("The page ", name, " of this failed run", err);
      }
      return;
    }
    p.leaving_from = at;
    p.leaving_to.text[0] = '\0';
    p.leaving_ticket = list_file(p.folder, p.leaving_to.text, p.id);
    p.leaving.store(true);
    // Gone from at, it is at the hidden name: the next round removes it
    // there, or looks for it again.
    const int err = move_to_hidden(p.folder, at.text, p.hidden, &p.leaving_to);
    if (err == 0 || err == ENOENT) continue;
    p.leaving.store(false);
    unlist_file(p.leaving_ticket);
    // Removed where it stands, known by its identity; gone from there
    // meanwhile, it is looked for again.
    if (!holds(p.folder, at.text, p.id)) continue;
    const int stays = remove_file(p.folder, at.text, p.id);
    if (stays != 0) say_page_stays(name, at.text, stays);
    return;
  }
}

// The file that stood under page p's name gets it back, unless another
// run's page took it meanwhile: the file then stays where it went, and the
// report says where. Picks up where a sudden end left an earlier call, the
// move aside itself included: the file is found by its identity.
void restore_earlier(Page& p) {
  const int earlier = p.earlier.load();
  if (earlier == kStayed) return;
  const char* const name = p.destination.c_str();
  if (holds(p.folder, name, p.earlier_id)) {
    // Back already, or never gone; a hard link cut short leaves the name
    // it had aside as well.
    if (earlier == kMoved) remove_file(p.folder, p.earlier_at.text, p.earlier_id);
    p.earlier.store(kStayed);
    return;
  }
  if (earlier == kMoving || !holds(p.folder, p.earlier_at.text, p.earlier_id)) {
    const int err = find_numbered(p.folder, name, p.earlier_id, &p.earlier_at);
    if (err != 0) {
      p.earlier.store(kStayed);
      if (err != ENOENT) say_series_unsearched("The file that stood under ", name, "", err);
      return;
    }
  }
  int left = 0;
  const int err = place(p.folder, p.earlier_at.text, name, &left);
  p.earlier.store(kStayed);
  if (err != 0) {
    if (err != EEXIST) say_cause(p.earlier_at.text, err);
    say_earlier_stays(name, p.earlier_at.text);
  } else if (left != 0) {
    say_cause(p.earlier_at.text, left);
    say({"The file that stood under ", name, " also stays as ", p.earlier_at.text, "\n"});
  }
}

// Undoes a commit so far: the pages placed are removed, wherever another
// run's commit moved them meanwhile, and the earlier files get their names
// back. Async-signal-safe, and each call takes up what an earlier one cut
// short left: it also runs when the run must end at once during the commit
// or during this undo.
void undo_commit() {
  for (size_t k = g_pages.size(); k-- > 0;) {
    Page& p = *g_pages[k];
    if (p.kind != Kind::kFile) continue;
    if (p.step.load() != kWritten) {
      remove_placed_page(p);
      p.step.store(kWritten);
    }
    restore_earlier(p);
  }
}

}  // namespace

std::string plot_file_name(const std::string& base, int k) {
  if (k == 0) return base;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%03d", k);
  return base + suffix;
}

StandardOutputPage page_to_standard_output(const std::string& name, bool several) {
  // Standard output closed at the start is /dev/null now: the page would
  // go nowhere. The report goes where that of a page on standard output
  // goes, so that the refusal is seen.
  if (was_closed_at_start(1) && leads_to_descriptor(name, 1)) {
    dup2(2, 1);
    print_cause(name, EBADF);
    return StandardOutputPage::kRefused;
  }
  struct stat st;
  if (several || stat(name.c_str(), &st) != 0 || !is_standard_output(st)) {
    return StandardOutputPage::kNo;
  }
  // Standard error on the same open file (a file, a pipe, a socket) would
  // put the report inside the page. A terminal or a device shared by both
  // is left alone.
  struct stat err;
  if (!S_ISCHR(st.st_mode) && fstat(2, &err) == 0 && same_file(err, st)) {
    std::printf("%s is standard output, and standard error is the same file: the page and "
                "the report would share one file\n",
                name.c_str());
    return StandardOutputPage::kRefused;
  }
  const int fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return StandardOutputPage::kNo;
  // The report follows standard error from here on; whatever the stream
  // still holds goes there too.
  if (dup2(2, 1) < 0) {
    close(fd);
    return StandardOutputPage::kNo;
  }
  g_standard_output_page = fd;
  g_standard_output_name = name;
  return StandardOutputPage::kYes;
}

bool page_is_file(const std::string& page, const std::string& other) {
  struct stat sp, so;
  if (stat(other.c_str(), &so) != 0) return false;
  // The page on standard output is the file descriptor 1 was when the run
  // started, whatever a name through descriptor 1 resolves to now.
  const bool ok = g_standard_output_page >= 0 && page == g_standard_output_name
                      ? fstat(g_standard_output_page, &sp) == 0
                      : stat(page.c_str(), &sp) == 0;
  return ok && same_file(sp, so);
}

int prepare_pages(const std::vector<std::string>& names, bool several) {
  g_pages.clear();
  for (size_t k = 0; k < names.size(); ++k) {
    g_pages.push_back(std::make_unique<Page>());
    Page& p = *g_pages.back();
    p.given = names[k];
    if (k == 0 && g_standard_output_page >= 0) {
      p.kind = Kind::kStandardOutput;
      continue;
    }
    if (!prepare_page(p, several)) return static_cast<int>(k);
  }
  // A hidden file a page; at a time, the name a move reserves and, in an
  // undo, the hidden name a placed page leaves by with its own reservation.
  make_room_for_files(names.size() + 3);
  at_every_exit(drop_open_pages);
  return -1;
}

FILE* begin_page(int k) {
  Page& p = *g_pages[static_cast<size_t>(k)];
  int fd = -1;
  switch (p.kind) {
    case Kind::kStandardOutput:
      fd = g_standard_output_page;
      g_standard_output_page = -1;
      if (fd < 0) {
        print_cause(p.given, EBADF);
        return nullptr;
      }
      break;
    case Kind::kInPlace: {
      // A FIFO's reader, a device or a terminal takes the page as it is
      // written; it is opened where it is, never created or truncated.
      fd = open(p.given.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        print_cause(p.given, errno);
        return nullptr;
      }
      struct stat st;
      // Checked again on what was opened: a file swapped in meanwhile
      // would be written over.
      if (fstat(fd, &st) != 0) {
        print_cause(p.given, errno);
        close(fd);
        return nullptr;
      }
      if (!special_mode(st.st_mode)) {
        std::printf("%s is no longer a FIFO or a device: the page is not written over it\n",
                    p.given.c_str());
        close(fd);
        return nullptr;
      }
      break;
    }
    case Kind::kFile: {
      // Between the file's creation and its listing a signal waits, so
      // that a file of the run is never left unknown.
      hold_endings(nullptr);
      fd = create_hidden(p.folder, p.hidden, 0666, &p.written_at, &p.id, &p.ticket);
      const int err = errno;
      release_endings();
      if (fd < 0) {
        print_cause(p.destination, err);
        return nullptr;
      }
      break;
    }
  }
  p.sink.fd = fd;
  p.sink.error = 0;
  cookie_io_functions_t io{};
  io.write = sink_write;
  FILE* f = fopencookie(&p.sink, "w", io);
  if (f == nullptr) end_for_lack_of_memory();
  // glibc takes the size only with a buffer of the caller's.
  p.buffer.reset(new char[kPageBuffer]);
  std::setvbuf(f, p.buffer.get(), _IOFBF, kPageBuffer);
  p.stream = f;
  return f;
}

bool end_page(int k, FILE* file) {
  Page& p = *g_pages[static_cast<size_t>(k)];
  Sink& s = p.sink;
  bool ok = std::fflush(file) == 0 && std::ferror(file) == 0;
  int err = s.error;
  std::fclose(file);
  p.stream = nullptr;
  p.buffer.reset();
  // On the disk before it takes its name: a crash after the rename must
  // not leave an empty page there.
  if (ok && p.kind == Kind::kFile && fsync(s.fd) != 0) {
    ok = false;
    err = errno;
  }
  if (close(s.fd) != 0 && ok && errno != EINTR) {
    ok = false;
    err = errno;
  }
  s.fd = -1;
  if (!ok) print_cause(p.given, err);
  return ok;
}

int commit_pages() {
  // What was printed before goes out first: the commit's own lines are
  // written straight to the report's descriptor.
  flush_report();
  hold_endings(undo_commit);
  int failed = -1;
  bool signal_came = false;
  for (size_t k = 0; k < g_pages.size() && failed < 0; ++k) {
    Page& p = *g_pages[k];
    if (p.kind != Kind::kFile) continue;
    MovePath cause;
    const int result = commit_page(p, &cause);
    if (result == 0) continue;
    signal_came = result == kSignalCame;
    if (!signal_came) say_cause(cause.text, result);
    failed = static_cast<int>(k);
  }
  // The run has completed only if no signal has come by the time the last
  // page's move returned; from then on a signal changes nothing.
  if (failed < 0 && complete_run()) {
    for (const auto& p : g_pages) {
      if (p->kind != Kind::kFile) continue;
      unlist_file(p->ticket);
      if (p->earlier.load() == kMoved) say_moved_aside(p->destination.c_str(), p->earlier_at.text);
      if (p->left_behind == 0) continue;
      say_cause(p->written_at.text, p->left_behind);
      say({"The page ", p->destination.c_str(), " also stays as ", p->written_at.text, "\n"});
    }
    // The names just taken are on the disk too: a power loss after the run
    // completed keeps them. Best effort: some file systems cannot sync a
    // folder, and the pages stand by then.
    for (const int folder : g_folders) fsync(folder);
    return -1;
  }
  undo_commit();
  // A failed commit is the failing run's clean-up: the endings stay held to
  // the run's exit, so that a signal that came meanwhile, or comes while
  // the failure is reported, changes nothing and the run ends with its own
  // code.
  if (failed >= 0 && !signal_came) return failed;
  // A signal that came during the commit ends the run now, on a directory
  // as the run found it.
  release_endings();
  return 0;
}
