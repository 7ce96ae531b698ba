// Record files and text files over POSIX descriptors, buffered in blocks of
// FileBlockSize (files.h), with the stop on failure (see files.h). The lesson
// table's replace policy (its create, and its whole write at the close) is in
// table.cpp; this file writes its bytes and closes it like any file.
//
// The divisions of this file, in order:
//   Writing        the buffered writes, shared with table.cpp
//   Reading        the refills, the wait for a device, the head kept for a restart
//   the start and the end of a record file's state, and a device's last write
//   The operations of files.h: the error codes and the report, the opens, the
//   reads and writes, the close, the text files
#include "console/files/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/backend.h"
#include "console/ending.h"
#include "console/files/paths.h"
#include "console/page.h"

// ----- Writing, shared with the lesson table's ways (table.cpp) -----

// A write to a device or FIFO may wait for it to take the bytes; a break
// (SIGINT interrupts the write) ends the program there, as at a key read.
bool FileWriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno != EINTR) return false;
      ConsoleCheckBreak();
      continue;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

FileCode FileFlushBuffer(RecordFile& file) {
  if (file.Way == WriteNone || file.Pos == 0) return FileOk;
  const bool ok = FileWriteAll(file.Fd, std::span(file.Buffer, static_cast<std::size_t>(file.Pos)));
  if (ok) file.Written += file.Pos;
  file.Pos = 0;
  return ok ? FileOk : FileCodeFromErrno(errno, true);
}

int FileSync(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

namespace {

// ----- Reading -----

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
// program as at a key read. A terminal goes through the backend's wait even
// when it has bytes: it may be the very terminal the keys come from, whose
// bytes are keys, never the file's (that wait ends only at a break).
void WaitForBytes(int fd, bool terminal) {
  int now = 0;
  if (!terminal && ReadableNow(fd, now)) return;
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
    WaitForBytes(file.Fd, file.Terminal);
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
  file.Terminal = isatty(fd) != 0;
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

// A device's or FIFO's bytes, and a flush where there is one (other devices
// and FIFOs have nothing to flush).
FileCode WriteDeviceBytes(RecordFile& file) {
  FileCode code = FileFlushBuffer(file);
  if (code == FileOk && FileSync(file.Fd) != 0 && errno != EINVAL && errno != EROFS)
    code = FileCodeFromErrno(errno, true);
  return code;
}

}  // namespace

void FileStartWriting(RecordFile& file, int fd, FileWriteWay way) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  StartFile(file, fd, way);
}

// ----- The operations of files.h -----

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
  EndProgram(EndNormally, FileExitStatus(code), RuntimeErrorText(code, site).c_str());
}

FileCode FileTryOpenRecord(RecordFile& file, const std::string& name, int) {
  if (name.empty()) return FileNotFound;
  // Without blocking: a read never waits in the kernel (see Refill), and a
  // terminal or line device opened here never becomes the controlling one.
  // Links on the way are followed by the link rule (paths.h).
  const int fd = PathOpen(name, O_RDWR | O_NONBLOCK | O_NOCTTY, 0, nullptr);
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
// error code (fd -1), or FileNotFound with fd -1 when it is no longer a FIFO.
FileCode OpenFifoToRead(const FoundPath& found, int& fd) {
  fd = openat(found.Folder, found.Name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FileCodeFromErrno(errno, false);
  struct stat info;
  // A FIFO whose kind cannot be told is not opened as another file (which
  // would make the program a writer of it, and its end never come).
  const FileCode told = fstat(fd, &info) == 0 ? FileOk : FileCodeFromErrno(errno, false);
  if (told != FileOk || !S_ISFIFO(info.st_mode)) {
    close(fd);
    fd = -1;
    return told != FileOk ? told : FileNotFound;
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
  if (!name.empty() && PathResolve(name, found) == 0 &&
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

uint8_t FileReadByteRefilling(RecordFile& file) {
  if (Refill(file) == 0) RuntimeError(ReadPastEnd, SiteReadByte);
  return file.Buffer[file.Pos++];
}

int FileReadAhead(RecordFile& file, int n) {
  int buffered = file.Length - file.Pos;
  // Bytes spilled at a restart come first, through the byte read's refill.
  if (file.Way != WriteNone || buffered >= n || file.SpillLength > 0) return buffered;
  // A read that would wait is left to FileReadByte, which shows the page
  // first, and so is every read of a terminal (see WaitForBytes).
  if (file.Terminal) return buffered;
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
    const FileCode code = FileFlushBuffer(file);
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
    code = FileWriteWholeTable(file);
  } else if (file.Way == WriteDevice) {
    code = WriteDeviceBytes(file);
  } else {
    code = FileFlushBuffer(file);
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
  const int fd = name.empty() ? -1 : PathOpen(name, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0, nullptr);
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
