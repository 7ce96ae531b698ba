// Record files and text files over POSIX descriptors, buffered in 8 KB blocks,
// with the stop on failure (see files.h). The temporary table of a replacing
// create is registered with the one way out (ending.h), which removes it at any
// end before it has replaced the table.
#include "console/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ending.h"

namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links (up to 40) to the file they name, which need not exist.
std::string ResolveLinks(const std::string& name) {
  std::string path = name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info;
    // A failing lstat ends the walk too, which lets a missing file's path come back for creation.
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return path;
    target[n] = '\0';
    // A relative target counts from the link's own folder: "/t/a" pointing to "b" gives "/t/b".
    path = target[0] == '/' ? std::string(target) : DirectoryOf(path) + "/" + target;
  }
  return path;
}

// A write may take fewer bytes than asked, so the loop goes on behind those taken. On false, errno
// still holds the failure for FlushBuffer.
bool WriteAll(int fd, const uint8_t* data, int n) {
  while (n > 0) {
    const ssize_t written = write(fd, data, static_cast<size_t>(n));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    n -= static_cast<int>(written);
  }
  return true;
}

// Writes what the buffer holds; returns 0 or the error code.
int FlushBuffer(RecordFile& file) {
  // While reading, Pos is the place in the bytes read ahead, so nothing may be written from it.
  if (!file.Writing || file.Pos == 0) return FileOk;
  const bool ok = WriteAll(file.Fd, file.Buffer, file.Pos);
  // The bytes are dropped even after a failure; both callers then stop the program with the code.
  file.Pos = 0;
  return ok ? FileOk : FileCodeFromErrno(errno, true);
}

// Reads the next block; returns the bytes now buffered, 0 at the end, or stops.
int Refill(RecordFile& file) {
  for (;;) {
    const ssize_t n = read(file.Fd, file.Buffer, sizeof file.Buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      RuntimeError(FileCodeFromErrno(errno, false), SiteReadByte);
    }
    file.Pos = 0;
    file.Length = static_cast<int>(n);
    return file.Length;
  }
}

// Takes over fd and clears the replacing state, so FileCreateReplacing sets its own three fields
// only after this call.
void StartFile(RecordFile& file, int fd, const std::string& name, int recordSize, bool writing) {
  file.Fd = fd;
  file.Name = name;
  file.RecordSize = recordSize;
  file.Pos = 0;
  file.Length = 0;
  file.Writing = writing;
  file.Replacing = false;
  file.Target.clear();
  file.Temporary.clear();
}

// Does not close Fd, which the caller must have done. With Fd -1 and Replacing false, a second
// FileClose or FileAbandon has no effect.
void Forget(RecordFile& file) {
  file.Fd = -1;
  file.Pos = 0;
  file.Length = 0;
  file.Writing = false;
  file.Replacing = false;
}

}  // namespace

// ENOENT gives code 2 whether the file or its folder is missing; the creating functions turn it
// into 3 themselves.
int FileCodeFromErrno(int error, bool writing) {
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
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return DriveNotReady;
    case EIO:
      return writing ? DeviceWriteFault : DeviceReadFault;
    default:
      return GeneralFailure;
  }
}

// Code 2 at SiteOpenRecord gives "Runtime error 002 at 0000:0A1C."
std::string RuntimeErrorText(int code, FileSite site) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at 0000:%04X.\r\n", code % 1000, static_cast<unsigned>(site));
  return text;
}

[[noreturn]] void RuntimeError(int code, FileSite site) {
  EndProgram(EndNormally, code, RuntimeErrorText(code, site).c_str());
}

// On failure file is left untouched. The open needs both read and write access, even if the caller
// only reads.
int FileTryOpenRecord(RecordFile& file, const std::string& name, int recordSize) {
  if (name.empty()) return FileNotFound;
  const int fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return FileCodeFromErrno(errno, false);
  StartFile(file, fd, name, recordSize, false);
  return FileOk;
}

void FileOpenRecord(RecordFile& file, const std::string& name, int recordSize) {
  const int code = FileTryOpenRecord(file, name, recordSize);
  if (code != FileOk) RuntimeError(code, SiteOpenRecord);
}

void FileCreate(RecordFile& file, const std::string& name) {
  const int fd = name.empty() ? -1 : open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // With O_CREAT, ENOENT means a missing folder, hence code 3 and not 2.
  if (fd < 0) RuntimeError(name.empty() ? FileNotFound : errno == ENOENT ? PathNotFound : FileCodeFromErrno(errno, false), SiteCreate);
  StartFile(file, fd, name, 1, true);
}

void FileCreateReplacing(RecordFile& file, const std::string& name) {
  if (name.empty()) RuntimeError(FileNotFound, SiteCreate);
  const std::string target = ResolveLinks(name);
  mode_t mode = 0;
  struct stat info;
  // A link still unresolved here loops (or nests too deep): the path cannot be
  // followed, and no file the user never named may be replaced.
  if (lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) RuntimeError(PathNotFound, SiteCreate);
  const bool exists = stat(target.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) RuntimeError(FileCodeFromErrno(errno, false), SiteCreate);
  if (exists) {
    if (S_ISDIR(info.st_mode)) RuntimeError(AccessDenied, SiteCreate);
    // An existing table that may not be written stops the run here.
    const int probe = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0) RuntimeError(FileCodeFromErrno(errno, false), SiteCreate);
    close(probe);
    // Keeps the old file's permission bits for fchmod, as mkostemp creates its file with 0600.
    mode = info.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // In the target's own folder, so that the rename at close stays within one file system and
  // replaces the target in one step.
  std::string temporary = DirectoryOf(target) + "/.lektion-XXXXXX";
  if (temporary.size() >= 4096) RuntimeError(PathNotFound, SiteCreate);
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  // A file to be created that is not found means its folder is missing.
  if (fd < 0) RuntimeError(errno == ENOENT ? PathNotFound : FileCodeFromErrno(errno, false), SiteCreate);
  TemporaryRegister(temporary.c_str());
  fchmod(fd, mode);
  StartFile(file, fd, name, 1, true);
  file.Replacing = true;
  file.Target = target;
  file.Temporary = temporary;
}

uint8_t FileReadByteRefilling(RecordFile& file) {
  if (Refill(file) == 0) RuntimeError(ReadPastEnd, SiteReadByte);
  return file.Buffer[file.Pos++];
}

void FileReadRecord(RecordFile& file, uint8_t* out) {
  for (int i = 0; i < file.RecordSize; ++i) out[i] = FileReadByte(file);
}

void FileWriteByte(RecordFile& file, uint8_t value) {
  file.Buffer[file.Pos++] = value;
  // Flushing as soon as the buffer is full leaves room for the next byte. A failed write is thus
  // noticed only when a block is full, or at FileClose.
  if (file.Pos == static_cast<int>(sizeof file.Buffer)) {
    const int code = FlushBuffer(file);
    if (code != FileOk) RuntimeError(code, SiteWriteByte);
  }
}

bool FileEof(RecordFile& file) {
  if (file.Writing) return true;
  if (file.Pos < file.Length) return false;
  return Refill(file) == 0;
}

void FileClose(RecordFile& file) {
  if (file.Fd < 0) return;
  int code = FlushBuffer(file);
  // The data must be on disk before the rename, else a power loss could leave the target's name on
  // incomplete data. From here on, code keeps the first failure.
  if (code == FileOk && file.Replacing && fsync(file.Fd) != 0) code = FileCodeFromErrno(errno, true);
  if (close(file.Fd) != 0 && code == FileOk && errno != EINTR) code = FileCodeFromErrno(errno, file.Writing);
  const bool replacing = file.Replacing;
  const std::string target = file.Target;
  const std::string temporary = file.Temporary;
  // Forget clears Replacing, hence the copy above. It comes before any stop, so an end that throws
  // leaves no closed descriptor in the record.
  Forget(file);
  if (code != FileOk) RuntimeError(code, SiteClose);
  if (!replacing) return;
  if (rename(temporary.c_str(), target.c_str()) != 0) RuntimeError(FileCodeFromErrno(errno, true), SiteReplace);
  // Comes only after the rename, since an end before it still has a temporary file to remove.
  TemporaryClear();
  // Flushing the folder makes the rename itself last through a power loss. A failure is ignored,
  // as the new table is already in place.
  const int dir = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

void FileAbandon(RecordFile& file) {
  if (file.Fd >= 0) close(file.Fd);
  // Must come before Forget, which clears Replacing. Bytes still in the buffer are not written.
  if (file.Replacing) FileRemoveTemporaries();
  Forget(file);
}

void FileOpenText(TextFile& file, const std::string& name) {
  const int fd = name.empty() ? -1 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RuntimeError(name.empty() ? FileNotFound : FileCodeFromErrno(errno, false), SiteOpenText);
  file.Fd = fd;
  file.Name = name;
}

void FileCloseText(TextFile& file) {
  if (file.Fd < 0) return;
  const int result = close(file.Fd);
  // Set before the stop, so that the descriptor is not closed a second time.
  file.Fd = -1;
  if (result != 0 && errno != EINTR) RuntimeError(FileCodeFromErrno(errno, false), SiteCloseText);
}

void FileRemoveTemporaries() { TemporariesRemove(); }
