// Record files and text files over POSIX descriptors, buffered in 8 KB blocks,
// with the stop on failure (see files.h), and the replacing create that never
// harms what the table's name leads to. A named temporary table is registered
// with the one way out (console/ending.h), which removes it at any end before it has
// replaced the table; unnamed ones need no removal.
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

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A link the kernel's protected-symlinks rule does not follow: in a sticky,
// world-writable folder, owned by neither the caller nor the folder's owner.
bool ProtectedLink(const std::string& path, const struct stat& link) {
  struct stat folder;
  if (stat(DirectoryOf(path).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return shared && link.st_uid != geteuid() && link.st_uid != folder.st_uid;
}

// Follows symbolic links (up to 40) from name to the file they lead to, which
// need not exist, into path. Returns AccessDenied at a protected link.
FileCode ResolveLinks(const std::string& name, std::string& path) {
  path = name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return FileOk;
    if (ProtectedLink(path, info)) return AccessDenied;
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return FileOk;
    target[n] = '\0';
    path = target[0] == '/' ? std::string(target) : DirectoryOf(path) + "/" + target;
  }
  return FileOk;
}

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

// Reads the next block; returns the bytes now buffered, 0 at the end, or stops.
// Record files are opened without blocking, so the read itself never waits:
// one that would (another reader of the FIFO, or the terminal's own key read,
// took the bytes poll had seen) goes back to the wait, which takes the break.
int Refill(RecordFile& file) {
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
    return file.Length;
  }
}

void StartFile(RecordFile& file, int fd, FileWriteWay way) {
  file.Fd = fd;
  file.Pos = 0;
  file.Length = 0;
  file.Way = way;
  file.Written = 0;
  file.Target.clear();
  file.Temporary.clear();
}

void Forget(RecordFile& file) {
  file.Fd = -1;
  file.Pos = 0;
  file.Length = 0;
  file.Way = WriteNone;
  file.Temporary.clear();
}

// ----- The replacing create -----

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

// A new named temporary file ".lektion-XXXXXX" in folder, its path in path,
// registered for removal; -1 with errno at a failure.
int OpenNamedTemporary(const std::string& folder, std::string& path) {
  path = folder + "/.lektion-XXXXXX";
  const sigset_t held = HoldSignals();
  int fd = -1;
  if (path.size() >= 4096) {
    errno = ENAMETOOLONG;
  } else {
    fd = mkostemp(path.data(), O_CLOEXEC);
  }
  const int error = errno;
  if (fd >= 0) TemporaryRegister(path.c_str());
  ReleaseSignals(held);
  errno = error;
  return fd;
}

// Starts a replacement of target by a new file in its folder. old: the file it
// replaces, whose owner, group and mode the new one takes, or null for a new
// table (0666 less the umask). Returns false, with nothing left behind, when
// the owner, group or mode cannot be given; stops at any other failure.
bool StartReplacing(RecordFile& file, const std::string& target, const struct stat* old) {
  mode_t mode = 0;
  if (old != nullptr) {
    mode = old->st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  const std::string folder = DirectoryOf(target);
  std::string temporary;
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0 && !Linkable(fd)) {
    close(fd);
    fd = -1;
    errno = EOPNOTSUPP;
  }
  // EISDIR: a kernel without unnamed files took the open for a folder's.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    fd = OpenNamedTemporary(folder, temporary);
  }
  // A file to be created that is not found means its folder is missing.
  if (fd < 0) RuntimeError(errno == ENOENT ? PathNotFound : FileCodeFromErrno(errno, false), SiteCreate);
  StartFile(file, fd, WriteReplace);
  file.Target = target;
  file.Temporary = temporary;
  struct stat now;
  bool kept = fstat(fd, &now) == 0;
  // Owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  if (kept && old != nullptr && (now.st_uid != old->st_uid || now.st_gid != old->st_gid)) {
    kept = fchown(fd, old->st_uid, old->st_gid) == 0;
  }
  if (kept) kept = fchmod(fd, mode) == 0 || old == nullptr;
  if (!kept) FileAbandon(file);
  return kept;
}

// The file has an access control list beyond its mode bits, which a new file
// would not get.
bool HasAccessList(int fd) { return fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0; }

// Writes the table in place: fd, opened for writing without waiting, from now
// on blocks as files do.
void StartInPlace(RecordFile& file, int fd, FileWriteWay way) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  StartFile(file, fd, way);
}

// Makes what was written lasting: a table in place is cut to its length, and
// files and block devices are flushed to disk (other devices and FIFOs have
// nothing to flush).
FileCode SettleWritten(RecordFile& file) {
  if (file.Way == WriteInPlace && ftruncate(file.Fd, static_cast<off_t>(file.Written)) != 0) {
    return FileCodeFromErrno(errno, true);
  }
  if (file.Way == WriteNone || file.Way == WriteDirect) return FileOk;
  if (fsync(file.Fd) == 0) return FileOk;
  if (file.Way == WriteDevice && (errno == EINVAL || errno == EROFS)) return FileOk;
  return FileCodeFromErrno(errno, true);
}

// Gives the unnamed file fd a fresh temporary name in target's folder and
// renames it over target, signals held meanwhile; the name is gone either way.
FileCode ReplaceByUnnamed(int fd, const std::string& target) {
  char procPath[40];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
  const std::string folder = DirectoryOf(target) + "/.lektion-";
  const sigset_t held = HoldSignals();
  FileCode code = GeneralFailure;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char letters[7];
    RandomLetters(letters);
    const std::string name = folder + letters;
    const bool linked = linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                        (errno != EEXIST && linkat(AT_FDCWD, procPath, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0);
    if (!linked && errno == EEXIST) continue;
    if (!linked) {
      code = FileCodeFromErrno(errno, true);
      break;
    }
    code = rename(name.c_str(), target.c_str()) == 0 ? FileOk : FileCodeFromErrno(errno, true);
    if (code != FileOk) unlink(name.c_str());
    break;
  }
  ReleaseSignals(held);
  return code;
}

// Renames the named temporary file over target.
FileCode ReplaceByNamed(const std::string& temporary, const std::string& target) {
  const sigset_t held = HoldSignals();
  const FileCode code = rename(temporary.c_str(), target.c_str()) == 0 ? FileOk : FileCodeFromErrno(errno, true);
  if (code == FileOk) TemporaryClear();
  ReleaseSignals(held);
  return code;
}

void SyncFolder(const std::string& path) {
  const int dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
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
  const int fd = open(name.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return FileCodeFromErrno(errno, false);
  StartFile(file, fd, WriteNone);
  return FileOk;
}

void FileOpenRecord(RecordFile& file, const std::string& name, int recordSize) {
  const FileCode code = FileTryOpenRecord(file, name, recordSize);
  if (code != FileOk) RuntimeError(code, SiteOpenRecord);
}

void FileCreate(RecordFile& file, const std::string& name) {
  const int fd = name.empty() ? -1 : open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0)
    RuntimeError(name.empty()      ? FileNotFound
                 : errno == ENOENT ? PathNotFound
                                   : FileCodeFromErrno(errno, false),
                 SiteCreate);
  StartFile(file, fd, WriteDirect);
}

void FileCreateReplacing(RecordFile& file, const std::string& name) {
  if (name.empty()) RuntimeError(FileNotFound, SiteCreate);
  std::string target;
  const FileCode followed = ResolveLinks(name, target);
  if (followed != FileOk) RuntimeError(followed, SiteCreate);
  struct stat info;
  // A link still unresolved here loops (or nests too deep): the path cannot be
  // followed, and no file the user never named may be replaced.
  if (lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) RuntimeError(PathNotFound, SiteCreate);
  // The target as it is, neither created nor emptied, and without waiting: a
  // FIFO that no one reads fails at once. An existing table that may not be
  // written stops the run here.
  const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) RuntimeError(FileCodeFromErrno(errno, false), SiteCreate);
  if (fd < 0) {
    StartReplacing(file, target, nullptr);
    return;
  }
  if (fstat(fd, &info) != 0) {
    const FileCode code = FileCodeFromErrno(errno, false);
    close(fd);
    RuntimeError(code, SiteCreate);
  }
  if (!S_ISREG(info.st_mode)) {
    StartInPlace(file, fd, WriteDevice);
  } else if (info.st_nlink > 1 || HasAccessList(fd) || !StartReplacing(file, target, &info)) {
    StartInPlace(file, fd, WriteInPlace);
  } else {
    close(fd);
  }
}

uint8_t FileReadByteRefilling(RecordFile& file) {
  if (Refill(file) == 0) RuntimeError(ReadPastEnd, SiteReadByte);
  return file.Buffer[file.Pos++];
}

int FileReadAhead(RecordFile& file, int n) {
  int buffered = file.Length - file.Pos;
  if (file.Way != WriteNone || buffered >= n) return buffered;
  // A read that would wait is left to FileReadByte, which shows the page first.
  pollfd wanted{file.Fd, POLLIN, 0};
  if (poll(&wanted, 1, 0) <= 0) return buffered;
  std::memmove(file.Buffer, file.Buffer + file.Pos, static_cast<size_t>(buffered));
  file.Pos = 0;
  file.Length = buffered;
  const ssize_t got = read(file.Fd, file.Buffer + buffered, sizeof file.Buffer - static_cast<size_t>(buffered));
  if (got > 0) file.Length += static_cast<int>(got);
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
  FileCode code = FlushBuffer(file);
  if (code == FileOk) code = SettleWritten(file);
  const bool replacing = file.Way == WriteReplace;
  const std::string temporary = file.Temporary;
  const bool named = !temporary.empty();
  const std::string target = file.Target;
  if (code == FileOk && replacing && !named) {
    const FileCode replaced = ReplaceByUnnamed(file.Fd, target);
    if (replaced != FileOk) {
      FileAbandon(file);
      RuntimeError(replaced, SiteReplace);
    }
  }
  if (close(file.Fd) != 0 && code == FileOk && errno != EINTR) code = FileCodeFromErrno(errno, file.Way != WriteNone);
  file.Fd = -1;
  if (code != FileOk) {
    FileAbandon(file);
    RuntimeError(code, SiteClose);
  }
  Forget(file);
  if (!replacing) return;
  if (named) {
    const FileCode replaced = ReplaceByNamed(temporary, target);
    if (replaced != FileOk) RuntimeError(replaced, SiteReplace);
  }
  SyncFolder(target);
}

void FileAbandon(RecordFile& file) {
  if (file.Fd >= 0) close(file.Fd);
  if (file.Way == WriteReplace && !file.Temporary.empty()) FileRemoveTemporaries();
  Forget(file);
}

void FileOpenText(TextFile& file, const std::string& name) {
  // Without blocking: a FIFO with no writer would hold the open forever.
  const int fd = name.empty() ? -1 : open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
