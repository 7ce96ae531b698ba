// Record files and text files over POSIX descriptors, buffered in blocks of
// FileBlockSize (files.h), with the stop on failure (see files.h), and the
// lesson table's life: opened and emptied at its create, written whole at its
// close, by a new file renamed over it where that is safe, in place otherwise.
// A named temporary table is registered with the one way out
// (console/ending.h), which removes it at any end before it has replaced the
// table; unnamed ones need no removal.
#include "console/files/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/backend.h"
#include "console/ending.h"
#include "console/files/paths.h"
#include "console/page.h"

namespace {

// Every catchable signal held, for the few calls that give a temporary file a
// name and take it away again, so that no handler sees it half done.
sigset_t HoldSignals() {
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  return before;
}

void ReleaseSignals(const sigset_t& before) { sigprocmask(SIG_SETMASK, &before, nullptr); }

// A write to a device or FIFO may wait for it to take the bytes; a break
// (SIGINT interrupts the write) ends the program there, as at a key read.
bool WriteAll(int fd, const uint8_t* data, int n) {
  while (n > 0) {
    const ssize_t written = write(fd, data, static_cast<size_t>(n));
    if (written < 0) {
      if (errno != EINTR) return false;
      ConsoleCheckBreak();
      continue;
    }
    data += written;
    n -= static_cast<int>(written);
  }
  return true;
}

// Writes what the buffer holds; returns FileOk or the error code.
FileCode FlushBuffer(RecordFile& file) {
  if (file.Way == WriteNone || file.Pos == 0) return FileOk;
  const bool ok = WriteAll(file.Fd, file.Buffer, file.Pos);
  if (ok) file.Written += file.Pos;
  file.Pos = 0;
  return ok ? FileOk : FileCodeFromErrno(errno, true);
}

// How long a read that would wait pauses before it asks a device again that
// said it had bytes.
constexpr int DeviceRetryMs = 10;

// True when a read of fd would not wait (bytes, its end, or a failure);
// result: poll's.
bool ReadableNow(int fd, int& result) {
  pollfd wanted{fd, POLLIN, 0};
  result = poll(&wanted, 1, 0);
  return result > 0 || (result < 0 && errno != EINTR);
}

// Waits until fd has bytes to read, has reached its end, or has failed (the
// read then reports it). Only a FIFO, a terminal or a socket keeps it waiting;
// the backend then shows the page meanwhile, and a break (SIGINT) ends the
// program as at a key read.
void WaitForBytes(int fd) {
  int now = 0;
  if (ReadableNow(fd, now)) return;
  ConsoleCheckBreak();
  ConsoleGetBackend().WaitReadable(fd);
  ConsoleCheckBreak();
}

// Counts n bytes just read from the file into at, and keeps those of its
// first bytes among them for FileRestart.
void KeepHead(RecordFile& file, const uint8_t* at, int n) {
  const int room = static_cast<int>(sizeof file.Head) - file.HeadLength;
  if (file.ReadTotal == file.HeadLength && room > 0) {
    const int kept = n < room ? n : room;
    std::memcpy(file.Head + file.HeadLength, at, static_cast<size_t>(kept));
    file.HeadLength += kept;
  }
  file.ReadTotal += n;
}

// The bytes a restart could not fit into the buffer, as the next block.
int TakeSpill(RecordFile& file) {
  std::memcpy(file.Buffer, file.Spill, static_cast<size_t>(file.SpillLength));
  file.Pos = 0;
  file.Length = file.SpillLength;
  file.SpillLength = 0;
  return file.Length;
}

// Reads the next block; returns the bytes now buffered, 0 at the end, or stops.
// Record files are opened without blocking, so the read itself never waits:
// one that would (another reader of the FIFO, or the terminal's own key read,
// took the bytes poll had seen) goes back to the wait, which takes the break.
int Refill(RecordFile& file) {
  if (file.SpillLength > 0) return TakeSpill(file);
  for (;;) {
    WaitForBytes(file.Fd);
    const ssize_t n = read(file.Fd, file.Buffer, sizeof file.Buffer);
    if (n < 0) {
      const int error = errno;
      if (error == EINTR || error == EAGAIN) {
        ConsoleCheckBreak();
        // A device that keeps saying it has bytes and has none is asked
        // again only after a pause, never in a spin.
        int now = 0;
        if (error == EAGAIN && ReadableNow(file.Fd, now) && now > 0) ConsoleGetBackend().Delay(DeviceRetryMs);
        continue;
      }
      errno = error;
      RuntimeError(FileCodeFromErrno(errno, false), SiteReadByte);
    }
    file.Pos = 0;
    file.Length = static_cast<int>(n);
    KeepHead(file, file.Buffer, file.Length);
    return file.Length;
  }
}

void StartFile(RecordFile& file, int fd, FileWriteWay way) {
  file.Fd = fd;
  file.Pos = 0;
  file.Length = 0;
  file.Way = way;
  file.Written = 0;
  file.Folder = -1;
  file.Leaf.clear();
  file.HeadLength = 0;
  file.ReadTotal = 0;
  file.SpillLength = 0;
}

// keepFolder: the table's folder and name stay, for FileOpenRecordAgain.
void Forget(RecordFile& file, bool keepFolder = false) {
  if (file.Folder >= 0 && !keepFolder) close(file.Folder);
  file.Fd = -1;
  file.Pos = 0;
  file.Length = 0;
  file.Way = WriteNone;
  if (keepFolder) return;
  file.Folder = -1;
  file.Leaf.clear();
}

// ----- The lesson table: opened and emptied at the create, written whole at the close -----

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
  const int walked = PathResolve(name.c_str(), found);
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

// Six letters or digits for a temporary file's name, fresh at each call.
void RandomLetters(char out[7]) {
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
  for (int i = 0; i < 6; ++i) out[i] = Letters[bytes[i] % (sizeof Letters - 1)];
  out[6] = '\0';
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
    char letters[7];
    RandomLetters(letters);
    name = std::string(".lektion-") + letters;
    const sigset_t held = HoldSignals();
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int error = errno;
    if (fd >= 0) TemporaryRegister(folder, name.c_str());
    ReleaseSignals(held);
    if (fd >= 0) return fd;
    errno = error;
    if (error != EEXIST) break;
  }
  name.clear();
  return -1;
}

// Removes the new table, which has not replaced the emptied one.
void DropNewTable(int folder, NewTable& fresh) {
  if (fresh.Fd >= 0) close(fresh.Fd);
  fresh.Fd = -1;
  if (fresh.Name.empty()) return;
  const sigset_t held = HoldSignals();
  unlinkat(folder, fresh.Name.c_str(), 0);
  TemporaryClear();
  ReleaseSignals(held);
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
  struct stat now;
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
  const sigset_t held = HoldSignals();
  FileCode code = GeneralFailure;
  if (fresh.Name.empty()) {
    char procPath[40];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fresh.Fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
      char letters[7];
      RandomLetters(letters);
      const std::string name = std::string(".lektion-") + letters;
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
  ReleaseSignals(held);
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
  FileCode code = WriteAll(fresh.Fd, file.Buffer, file.Pos) ? FileOk : FileCodeFromErrno(errno, true);
  FileSite site = SiteClose;
  if (code == FileOk && fsync(fresh.Fd) != 0) code = FileCodeFromErrno(errno, true);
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
  FileCode code = FlushBuffer(file);
  if (code == FileOk && ftruncate(file.Fd, static_cast<off_t>(file.Written)) != 0)
    code = FileCodeFromErrno(errno, true);
  if (code == FileOk && fsync(file.Fd) != 0) code = FileCodeFromErrno(errno, true);
  return code;
}

// Writes the whole table at the close, by replacing where that is safe and
// in place otherwise; returns the in-place way's result.
FileCode WriteWholeTable(RecordFile& file) {
  struct stat table;
  if (fstat(file.Fd, &table) != 0) return FileCodeFromErrno(errno, true);
  if (WriteByReplacing(file, table)) return FileOk;
  return WriteInPlace(file);
}

// A device's or FIFO's bytes, and a flush where there is one (other devices
// and FIFOs have nothing to flush).
FileCode WriteDeviceBytes(RecordFile& file) {
  FileCode code = FlushBuffer(file);
  if (code == FileOk && fsync(file.Fd) != 0 && errno != EINVAL && errno != EROFS) code = FileCodeFromErrno(errno, true);
  return code;
}

// Writes the open target, fd, from now on blocking as files do.
void StartWriting(RecordFile& file, int fd, FileWriteWay way) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  StartFile(file, fd, way);
}

}  // namespace

FileCode FileCodeFromErrno(int error, bool writing) {
  switch (error) {
    case 0:
      return FileOk;
    case ENOENT:
      return FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return PathNotFound;
    case EMFILE:
    case ENFILE:
      return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return AccessDenied;
    case EROFS:
      return writing ? WriteProtected : AccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DiskWriteError;
    // ENXIO also for a FIFO that no one reads and for a socket.
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return DriveNotReady;
    case EIO:
      return writing ? DeviceWriteFault : DeviceReadFault;
    // The reader of a FIFO went away while the table was written to it.
    case EPIPE:
      return DeviceWriteFault;
    default:
      return GeneralFailure;
  }
}

std::string RuntimeErrorText(FileCode code, FileSite site) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at 0000:%04X.\r\n", static_cast<int>(code) % 1000,
                static_cast<unsigned>(site));
  return text;
}

[[noreturn]] void RuntimeError(FileCode code, FileSite site) {
  EndProgram(EndNormally, code, RuntimeErrorText(code, site).c_str());
}

FileCode FileTryOpenRecord(RecordFile& file, const std::string& name, int) {
  if (name.empty()) return FileNotFound;
  // Without blocking: a read never waits in the kernel (see Refill), and a
  // terminal or line device opened here never becomes the controlling one.
  // Links on the way are followed by the link rule (paths.h).
  const int fd = PathOpen(name.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY, 0, nullptr);
  if (fd < 0) return FileCodeFromErrno(errno, false);
  StartFile(file, fd, WriteNone);
  return FileOk;
}

void FileOpenRecord(RecordFile& file, const std::string& name, int recordSize) {
  const FileCode code = FileTryOpenRecord(file, name, recordSize);
  if (code != FileOk) RuntimeError(code, SiteOpenRecord);
}

namespace {

// Opens the FIFO found for reading only, without waiting, after the access
// check a record file's open would make: read and write. Returns FileOk, an
// error code, or FileNotFound with fd -1 when it is no longer a FIFO.
FileCode OpenFifoToRead(const FoundPath& found, int& fd) {
  fd = openat(found.Folder, found.Name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FileCodeFromErrno(errno, false);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
    close(fd);
    fd = -1;
    return FileNotFound;
  }
  // The check of the file opened, through its descriptor's link; its name in
  // the folder found where there is no /proc.
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int checked = faccessat(AT_FDCWD, path, R_OK | W_OK, AT_EACCESS);
  if (checked != 0 && errno == ENOENT) checked = faccessat(found.Folder, found.Name, R_OK | W_OK, AT_EACCESS);
  if (checked == 0) return FileOk;
  const FileCode code = FileCodeFromErrno(errno, false);
  close(fd);
  fd = -1;
  return code;
}

}  // namespace

void FileOpenInput(RecordFile& file, const std::string& name, int recordSize) {
  // The way walked by the link rule (paths.h), as every open walks it.
  FoundPath found;
  struct stat info;
  if (!name.empty() && PathResolve(name.c_str(), found) == 0 &&
      fstatat(found.Folder, found.Name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISFIFO(info.st_mode)) {
    int fd = -1;
    const FileCode code = OpenFifoToRead(found, fd);
    PathRelease(found);
    if (code == FileOk) {
      StartFile(file, fd, WriteNone);
      return;
    }
    // FileNotFound: gone, or no FIFO any more; the ordinary open says which.
    if (code != FileNotFound) RuntimeError(code, SiteOpenRecord);
  }
  PathRelease(found);
  FileOpenRecord(file, name, recordSize);
}

bool FileReopenable(const RecordFile& file) {
  struct stat info;
  return fstat(file.Fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
}

bool FileRestart(RecordFile& file) {
  const int rest = file.Length - file.Pos;
  const long long taken = file.ReadTotal - rest - file.SpillLength;
  if (taken < 0 || taken > file.HeadLength || file.SpillLength > 0) return false;
  const int head = static_cast<int>(taken);
  // What does not fit behind the head waits in Spill (at most head bytes).
  const int room = static_cast<int>(sizeof file.Buffer) - head;
  const int kept = rest < room ? rest : room;
  file.SpillLength = rest - kept;
  std::memcpy(file.Spill, file.Buffer + file.Pos + kept, static_cast<size_t>(file.SpillLength));
  std::memmove(file.Buffer + head, file.Buffer + file.Pos, static_cast<size_t>(kept));
  std::memcpy(file.Buffer, file.Head, static_cast<size_t>(head));
  file.Pos = 0;
  file.Length = head + kept;
  return true;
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
  StartWriting(file, target.Fd, S_ISREG(info.st_mode) ? WriteTable : WriteDevice);
  file.Folder = target.Folder;
  file.Leaf = target.Leaf;
}

uint8_t FileReadByteRefilling(RecordFile& file) {
  if (Refill(file) == 0) RuntimeError(ReadPastEnd, SiteReadByte);
  return file.Buffer[file.Pos++];
}

int FileReadAhead(RecordFile& file, int n) {
  int buffered = file.Length - file.Pos;
  // Bytes spilled at a restart come first, through the byte read's refill.
  if (file.Way != WriteNone || buffered >= n || file.SpillLength > 0) return buffered;
  // A read that would wait is left to FileReadByte, which shows the page first.
  pollfd wanted{file.Fd, POLLIN, 0};
  if (poll(&wanted, 1, 0) <= 0) return buffered;
  std::memmove(file.Buffer, file.Buffer + file.Pos, static_cast<size_t>(buffered));
  file.Pos = 0;
  file.Length = buffered;
  const ssize_t got = read(file.Fd, file.Buffer + buffered, sizeof file.Buffer - static_cast<size_t>(buffered));
  if (got > 0) {
    KeepHead(file, file.Buffer + buffered, static_cast<int>(got));
    file.Length += static_cast<int>(got);
  }
  return file.Length;
}

void FileWriteByte(RecordFile& file, uint8_t value) {
  file.Buffer[file.Pos++] = value;
  if (file.Pos == static_cast<int>(sizeof file.Buffer)) {
    const FileCode code = FlushBuffer(file);
    if (code != FileOk) RuntimeError(code, SiteWriteByte);
  }
}

bool FileEof(RecordFile& file) {
  if (file.Way != WriteNone) return true;
  if (file.Pos < file.Length) return false;
  return Refill(file) == 0;
}

void FileClose(RecordFile& file) {
  if (file.Fd < 0) return;
  FileCode code = FileOk;
  if (file.Way == WriteTable) {
    code = WriteWholeTable(file);
  } else if (file.Way == WriteDevice) {
    code = WriteDeviceBytes(file);
  } else {
    code = FlushBuffer(file);
  }
  if (close(file.Fd) != 0 && code == FileOk && errno != EINTR) code = FileCodeFromErrno(errno, file.Way != WriteNone);
  file.Fd = -1;
  if (code != FileOk) {
    FileAbandon(file);
    RuntimeError(code, SiteClose);
  }
  Forget(file, true);
}

void FileOpenRecordAgain(RecordFile& file, RecordFile& closed, int) {
  if (closed.Folder < 0) RuntimeError(FileNotFound, SiteOpenRecord);
  const int fd = openat(closed.Folder, closed.Leaf.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  const int error = errno;
  Forget(closed);
  if (fd < 0) RuntimeError(FileCodeFromErrno(error, false), SiteOpenRecord);
  StartFile(file, fd, WriteNone);
}

void FileAbandon(RecordFile& file) {
  if (file.Fd >= 0) close(file.Fd);
  Forget(file);
}

void FileOpenText(TextFile& file, const std::string& name) {
  // Without blocking: a FIFO with no writer would hold the open forever.
  const int fd = name.empty() ? -1 : PathOpen(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, nullptr);
  if (fd < 0) RuntimeError(name.empty() ? FileNotFound : FileCodeFromErrno(errno, false), SiteOpenText);
  file.Fd = fd;
}

void FileCloseText(TextFile& file) {
  if (file.Fd < 0) return;
  const int result = close(file.Fd);
  file.Fd = -1;
  if (result != 0 && errno != EINTR) RuntimeError(FileCodeFromErrno(errno, false), SiteCloseText);
}

void FileRemoveTemporaries() { TemporariesRemove(); }
