// The lesson table's replace policy (see FileCreateReplacing in files.h): its
// one open at the create, by one name at a time with the link rule (paths.h),
// emptied there; and its whole write at the close, by a new file renamed over
// it where that is safe, in place otherwise. A named temporary table is
// registered with the one way out (console/ending.h), which removes it at any
// end before it has replaced the table; unnamed ones need no removal. The
// steps that give a temporary file a name or take it away again run with the
// signals held, so that no handler sees them half done. Apart from plain
// record and text files (files.cpp), whose buffered writes it shares.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "console/ending.h"
#include "console/files/files.h"
#include "console/files/paths.h"
#include "console/signalshold.h"

namespace {

// The one open of the table's target, from name to the folder it lies in and
// the file itself: the way walked by PathResolve (paths.h), every link on it
// judged by the link rule, the folder held (O_PATH, so that only search
// permission is needed), then the file opened for writing relative to it,
// without waiting and without following a link, or created there when
// missing. Stops at any failure.
struct TableTarget {
  int Folder = -1;
  int Fd = -1;
  std::string Leaf;
};

TableTarget OpenTable(const std::string& name) {
  if (name.empty()) RuntimeError(FileNotFound, SiteCreate);
  FoundPath found;
  const int walked = PathResolve(name, found);
  // A folder of the way that is not found (or is no folder) is a path not
  // found; more links than the kernel's limit too (ELOOP).
  if (walked != 0) RuntimeError(walked == ENOENT ? PathNotFound : FileCodeFromErrno(walked, false), SiteCreate);
  TableTarget target;
  target.Folder = found.Folder;
  target.Leaf = found.Name;
  constexpr int Flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0; attempt < 2 && target.Fd < 0; ++attempt) {
    target.Fd = openat(target.Folder, target.Leaf.c_str(), Flags);
    if (target.Fd >= 0 || errno != ENOENT) break;
    target.Fd = openat(target.Folder, target.Leaf.c_str(), Flags | O_CREAT | O_EXCL, 0666);
    if (target.Fd < 0 && errno != EEXIST) break;
  }
  if (target.Fd < 0) {
    const int error = errno;
    close(target.Folder);
    RuntimeError(error == ENOENT ? PathNotFound : FileCodeFromErrno(error, false), SiteCreate);
  }
  return target;
}

// A fresh name for a temporary table: ".lektion-" and six letters or digits.
std::string TemporaryName() {
  static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mixed = static_cast<uint64_t>(now.tv_nsec) * 2654435761u ^ static_cast<uint64_t>(getpid());
    for (uint8_t& b : bytes) {
      b = static_cast<uint8_t>(mixed);
      mixed = mixed >> 8 | mixed << 56;
    }
  }
  std::string name = ".lektion-";
  for (const uint8_t b : bytes) name += Letters[b % (sizeof Letters - 1)];
  return name;
}

// An unnamed file can be given a name: by linkat with AT_EMPTY_PATH (root, or
// a kernel that lets the opener do it) or through /proc/self/fd.
bool Linkable(int fd) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  struct stat info;
  return geteuid() == 0 || lstat(path, &info) == 0;
}

// The new table at the close: an unnamed file in folder, or a named one whose
// name (relative to folder) is in Name and registered for removal.
struct NewTable {
  int Fd = -1;
  std::string Name;
};

// A new named temporary file ".lektion-XXXXXX" in folder, registered for
// removal; -1 with errno at a failure.
int OpenNamedTemporary(int folder, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TemporaryName();
    int fd = -1;
    int error = 0;
    {
      const SignalsHeld held;
      fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      error = errno;
      if (fd >= 0) TemporaryRegister(folder, name.c_str());
    }
    if (fd >= 0) return fd;
    errno = error;
    if (error != EEXIST) break;
  }
  name.clear();
  return -1;
}

// Removes the new table (open), which has not replaced the emptied one.
void DropNewTable(int folder, NewTable& fresh) {
  close(fresh.Fd);
  fresh.Fd = -1;
  if (fresh.Name.empty()) return;
  {
    const SignalsHeld held;
    unlinkat(folder, fresh.Name.c_str(), 0);
    TemporaryClear();
  }
  fresh.Name.clear();
}

// Makes a new file in folder with the owner, group and mode of old. False,
// with nothing left behind, when no new file can be made there or it cannot
// get them.
bool MakeNewTable(int folder, const struct stat& old, NewTable& fresh) {
  fresh.Fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fresh.Fd >= 0 && !Linkable(fresh.Fd)) {
    close(fresh.Fd);
    fresh.Fd = -1;
    errno = EOPNOTSUPP;
  }
  // EISDIR: a kernel without unnamed files took the open for a folder's.
  if (fresh.Fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) fresh.Fd = OpenNamedTemporary(folder, fresh.Name);
  if (fresh.Fd < 0) return false;
  struct stat now {};
  bool kept = fstat(fresh.Fd, &now) == 0;
  // Owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  if (kept && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
    kept = fchown(fresh.Fd, old.st_uid, old.st_gid) == 0;
  }
  if (kept) kept = fchmod(fresh.Fd, old.st_mode & 07777) == 0;
  if (!kept) DropNewTable(folder, fresh);
  return kept;
}

// A new file can stand for the emptied table: one link, no extended
// attributes (an access control list among them) that a new file would lose,
// and its name in the folder still leads to it.
bool Replaceable(const RecordFile& file, const struct stat& table) {
  if (table.st_nlink != 1 || file.Written != 0) return false;
  const ssize_t names = flistxattr(file.Fd, nullptr, 0);
  if (names > 0 || (names < 0 && errno != ENOTSUP)) return false;
  struct stat named;
  if (fstatat(file.Folder, file.Leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return named.st_dev == table.st_dev && named.st_ino == table.st_ino;
}

// Gives the new table its place: an unnamed one gets a fresh temporary name
// in the folder first; then the name is renamed over the emptied table,
// signals held meanwhile. On a failure the temporary name is gone again.
FileCode PutInPlace(const RecordFile& file, NewTable& fresh) {
  const SignalsHeld held;
  FileCode code = GeneralFailure;
  if (fresh.Name.empty()) {
    char procPath[40];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fresh.Fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = TemporaryName();
      const bool linked =
          linkat(fresh.Fd, "", file.Folder, name.c_str(), AT_EMPTY_PATH) == 0 ||
          (errno != EEXIST && linkat(AT_FDCWD, procPath, file.Folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0);
      if (!linked && errno == EEXIST) continue;
      if (!linked) {
        code = FileCodeFromErrno(errno, true);
        break;
      }
      code = renameat(file.Folder, name.c_str(), file.Folder, file.Leaf.c_str()) == 0 ? FileOk
                                                                                      : FileCodeFromErrno(errno, true);
      if (code != FileOk) unlinkat(file.Folder, name.c_str(), 0);
      break;
    }
  } else {
    code = renameat(file.Folder, fresh.Name.c_str(), file.Folder, file.Leaf.c_str()) == 0
               ? FileOk
               : FileCodeFromErrno(errno, true);
    if (code == FileOk) {
      TemporaryClear();
      fresh.Name.clear();
    }
  }
  return code;
}

void SyncFolder(int folder) {
  const int dir = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

// The replace way: the bytes into a new file, flushed, renamed over the
// emptied table, the folder flushed. Returns false (nothing done) when no new
// file can stand for the table; stops at a failure, with the new file
// removed and the table empty.
bool WriteByReplacing(RecordFile& file, const struct stat& table) {
  NewTable fresh;
  if (!Replaceable(file, table) || !MakeNewTable(file.Folder, table, fresh)) return false;
  FileCode code = FileWriteAll(fresh.Fd, std::span(file.Buffer, static_cast<std::size_t>(file.Pos)))
                      ? FileOk
                      : FileCodeFromErrno(errno, true);
  FileSite site = SiteClose;
  if (code == FileOk && FileSync(fresh.Fd) != 0) code = FileCodeFromErrno(errno, true);
  if (code == FileOk) {
    code = PutInPlace(file, fresh);
    site = SiteReplace;
  }
  if (code != FileOk) {
    DropNewTable(file.Folder, fresh);
    FileAbandon(file);
    RuntimeError(code, site);
  }
  close(fresh.Fd);
  file.Written = file.Pos;
  file.Pos = 0;
  SyncFolder(file.Folder);
  return true;
}

// The in-place way: the bytes into the emptied table in one write, cut to
// them, flushed.
FileCode WriteInPlace(RecordFile& file) {
  FileCode code = FileFlushBuffer(file);
  if (code == FileOk && ftruncate(file.Fd, static_cast<off_t>(file.Written)) != 0)
    code = FileCodeFromErrno(errno, true);
  if (code == FileOk && FileSync(file.Fd) != 0) code = FileCodeFromErrno(errno, true);
  return code;
}

}  // namespace

FileCode FileWriteWholeTable(RecordFile& file) {
  struct stat table;
  if (fstat(file.Fd, &table) != 0) return FileCodeFromErrno(errno, true);
  if (WriteByReplacing(file, table)) return FileOk;
  return WriteInPlace(file);
}

void FileCreateReplacing(RecordFile& file, const std::string& name) {
  const TableTarget target = OpenTable(name);
  struct stat info;
  FileCode code = fstat(target.Fd, &info) == 0 ? FileOk : FileCodeFromErrno(errno, false);
  // Only a regular file is emptied; a device or FIFO is written as it is.
  if (code == FileOk && S_ISREG(info.st_mode) && ftruncate(target.Fd, 0) != 0) code = FileCodeFromErrno(errno, true);
  if (code != FileOk) {
    close(target.Fd);
    close(target.Folder);
    RuntimeError(code, SiteCreate);
  }
  // Only a regular file is written whole at the close; a device or FIFO as it is.
  FileStartWriting(file, target.Fd, S_ISREG(info.st_mode) ? WriteTable : WriteDevice);
  file.Folder = target.Folder;
  file.Leaf = target.Leaf;
}
