// Moving a file to another name without ever replacing a file there: the
// only code of the program that renames, links or makes names.
//
// Every name here is an entry of one folder that the caller holds open
// (ending.h): paths name the files as the run knows them, and the calls act
// on their last parts in that folder.
//
// A file takes a given name with the file system's no-replace rename; where
// there is none (NFS) with a hard link, its old name then removed; where
// there are no hard links either (CIFS, many FUSE file systems) with a
// plain rename once the name is seen free: two runs that take one name
// within the time between that look and the rename can replace each
// other's file there, and that file is lost. A file goes to the first free
// name of a series ("<name>.1", "<name>.2", ..., or new hidden names beside
// a file) with the no-replace rename, or else by reserving that name with an
// exclusive create and renaming onto it, which replaces nothing but the
// empty file the run made there and needs no hard link. A reserved name is
// listed with the run's files, by its identity, until the file stands on
// it: a run that ends before removes it, one that ends after finds another
// file there and leaves it. A fault between its create and its listing (an
// fstat) leaves it, empty. So does an exclusive create that a file server
// made but answered with failure (a lost reply: ENOENT, EIO, ESTALE): no
// identity tells that empty file from another program's, and it is left.
//
// Every call that gives a name is made in one place, and a call that
// answers failure is judged by what the two names then hold: an NFS server
// may answer a retried call whose first try was made with ENOENT, EEXIST
// or, after a time-out, EIO, and a call that was made counts as made. A
// name that may hold a file the run did not make is removed only while it
// holds the file meant.
//
// Everything but hidden_names_beside is async-signal-safe and allocates
// nothing: paths are built in fixed buffers. Results are 0 or an errno
// value; EEXIST when the name, or every name of the series, is taken.
#ifndef VORNA_MOVES_H
#define VORNA_MOVES_H

#include <limits.h>
#include <sys/types.h>

#include <cstddef>

#include "ending.h"

// A path built here: up to PATH_MAX bytes and a suffix.
struct MovePath {
  char text[PATH_MAX + 32];
};

// New hidden names beside a file: ".<name>.XXXXXX" in its directory, the
// name cut so that the whole fits the file system's name and path limits.
struct HiddenNames {
  const char* beside = nullptr;  // kept alive by the caller
  size_t keep = 0;               // bytes of the file's name kept
  bool fits = false;             // false: no hidden name fits beside it
};
HiddenNames hidden_names_beside(const char* path);

// path into *out (empty when it does not fit).
void copy_path(MovePath* out, const char* path);

// The folder of path held open for the calls below (read access where it
// is granted, as a folder is read and synced through it), or -1 with errno
// set.
int hold_folder(const char* path);

// from takes the name to, which must be free. When it took it by a hard
// link and from could not be removed after it (tried twice), from is a
// second name of the file: *left_behind is the reason then, else 0.
int place(int folder, const char* from, const char* to, int* left_behind);

// from goes to the first free "<base>.<n>" (n = 1, 2, ...), named in
// *where. ENOENT when nothing stood under from.
int move_to_numbered(int folder, const char* from, const char* base, MovePath* where);

// from goes to a new hidden name (*where: each name is written there before
// it is tried). ENOENT when nothing stood under from.
int move_to_hidden(int folder, const char* from, const HiddenNames& names, MovePath* where);

// A new empty file under a new hidden name (*where), open for writing with
// mode (less the umask), its identity in *id, listed with the run's files
// under *ticket. Returns its descriptor, or -1 with errno set.
int create_hidden(int folder, const HiddenNames& names, unsigned mode, MovePath* where,
                  FileId* id, int* ticket);

// The first "<base>.<n>" that nothing stands under now.
int first_free_numbered(int folder, const char* base, MovePath* where);

// The "<base>.<n>" that holds the file id, wherever it stands in the series
// (gaps included): where a file moved aside from base stands. ENOENT when
// none does; the reason when the folder's entries cannot be read.
int find_numbered(int folder, const char* base, FileId id, MovePath* where);

#endif  // VORNA_MOVES_H
