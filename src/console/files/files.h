// Record files and text files, buffered, with the system's failure rule: every
// failing operation stops the program with "Runtime error NNN at SSSS:OOOO." on
// standard output and the code as exit status. The only file that maps errno
// to the system's codes.
#pragma once
#include <cassert>
#include <cstdint>
#include <span>
#include <string>

// The system's file error codes. Scoped, so that a code never becomes a number
// unnoticed: FileExitStatus makes it the exit status, in one place; its names
// stay usable as they are (using enum).
enum class FileCode : int {
  FileOk = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  ReadPastEnd = 100,
  DiskWriteError = 101,
  WriteProtected = 150,
  DriveNotReady = 152,
  DeviceWriteFault = 160,
  DeviceReadFault = 161,
  GeneralFailure = 162,
};
using enum FileCode;

// The exit status of a file failure: the code itself.
[[nodiscard]] constexpr int FileExitStatus(FileCode code) { return static_cast<int>(code); }

// Each failing operation has its own place, reported as the location digits.
enum FileSite : uint16_t {
  SiteOpenRecord = 0x0A1C,
  SiteCreate = 0x0A6B,
  SiteReadByte = 0x0B02,
  SiteWriteByte = 0x0B47,
  SiteEof = 0x0B90,
  SiteClose = 0x0BD5,
  SiteOpenText = 0x0C1E,
  SiteCloseText = 0x0C63,
  SiteReplace = 0x0CA8,
};

// How a record file's bytes reach the file system.
enum FileWriteWay : uint8_t {
  WriteNone,    // opened for reading (FileOpenRecord)
  WriteTable,   // FileCreateReplacing on a regular file: emptied at the create, written whole at FileClose
  WriteDevice,  // a device or FIFO, written at FileClose
};

// The bytes a record file reads ahead at once, and keeps back when writing:
// 128 KB, chosen by measurement (bench/pass_bench.cpp, lektab_runbench). The
// pass over 1,000,000 default records takes a tenth longer with 8 KB reads
// (a read and a poll every 512 records), no less with 1 MB; the buffer, in
// the cache while the pass goes through it, adds its size to the resident
// memory.
constexpr int FileBlockSize = 131072;

struct RecordFile {
  int Fd = -1;
  // Reading: Buffer[Pos..Length) are bytes read ahead from the file. Writing:
  // Buffer holds Pos bytes not yet written.
  uint8_t Buffer[FileBlockSize];
  int Pos = 0;
  int Length = 0;
  FileWriteWay Way = WriteNone;
  long long Written = 0;  // bytes written to Fd so far
  int Folder = -1;        // WriteTable: the table's folder, opened at the create (O_PATH)
  std::string Leaf;       // WriteTable: the table's name in Folder
  // Reading: the first bytes ever read from Fd, for FileRestart, and how many
  // bytes were read from Fd in all.
  uint8_t Head[128];
  int HeadLength = 0;
  long long ReadTotal = 0;
  // Reading after FileRestart: bytes that did not fit into Buffer, taken
  // before the next read of Fd.
  uint8_t Spill[128];
  int SpillLength = 0;
  // Reading a terminal: every read waits through the backend first, which
  // keeps the terminal the keys come from to the key decoder (files.cpp).
  bool Terminal = false;
};

struct TextFile {
  int Fd = -1;
};

// Error code of an operation, without stopping, from errno at its failure.
[[nodiscard]] FileCode FileCodeFromErrno(int error, bool writing);

// The failure report and exit. Never returns.
[[noreturn]] void RuntimeError(FileCode code, FileSite site);
// The report's text for a code and site, line end included.
[[nodiscard]] std::string RuntimeErrorText(FileCode code, FileSite site);

// Opens an existing file with read and write access, to be read byte by byte;
// recordSize (1 or 128) is the record size the caller states, which changes
// nothing here. FileTryOpenRecord returns the error code instead of stopping.
void FileOpenRecord(RecordFile& file, const std::string& name, int recordSize);
[[nodiscard]] FileCode FileTryOpenRecord(RecordFile& file, const std::string& name, int recordSize);

// Opens the file the run reads its records from: as FileOpenRecord, except a
// FIFO. A FIFO is checked for read and write access (one that may only be
// read stops with code 5, as a regular file does) but read through a
// descriptor that is not a writer, opened without waiting, so that its end
// is seen once its last writer has closed it. Before its first writer has
// come, a read waits for one (a break ends the wait).
void FileOpenInput(RecordFile& file, const std::string& name, int recordSize);

// True when file (opened for reading) can be read again from its start by
// opening it again: a regular file or a block device. A FIFO, a terminal or
// another character device cannot.
[[nodiscard]] bool FileReopenable(const RecordFile& file);

// Starts reading file again from its first byte without opening it again, for
// a file that is not FileReopenable: the bytes taken so far (at most the 128
// that the file keeps of its start) come again, followed by those not yet
// taken. Returns false, with nothing changed, when more were taken.
[[nodiscard]] bool FileRestart(RecordFile& file);

// Opens the table that closed was made as (FileCreateReplacing, then
// FileClose) again, as FileOpenRecord does, relative to the folder found at
// its create and by its name there, never by the path again; closed's folder
// is let go. Stops at a failure (code 2 when closed was never such a table).
void FileOpenRecordAgain(RecordFile& file, RecordFile& closed, int recordSize);

// Creates or empties the lesson table, to be written whole at FileClose. The
// name is followed and the table opened here, in one place (OpenTable in
// table.cpp): one name at a time (paths.h), symbolic links followed (up to
// 40, code 3 beyond) except one that the kernel's protected-symlinks rule
// would not follow, at the path's end or in a folder of it: in a sticky,
// world-writable folder, owned by neither the caller nor the folder's owner
// (code 5, whatever the system's setting). Then, by what the final target is:
// - missing: created, empty (0666 less the umask); a folder that may not be
//   written stops here (5), as does a missing folder (3);
// - a regular file: opened for writing and emptied in place, so that it keeps
//   its inode, owner, group, mode, links, access control list and extended
//   attributes; one that may not be written stops here (5). From here on,
//   every end before FileClose leaves it existing and empty;
// - a device or FIFO: opened for writing without waiting (a FIFO with no
//   reader, or a socket, stops with code 152), never emptied, written at
//   FileClose.
// The table's folder is opened too, and FileClose works relative to it, as
// FileOpenRecordAgain does after it.
// Bytes are kept back until FileClose up to the buffer's size (a table of
// 2000 bytes always is). At FileClose a regular table with one link, no
// extended attributes (an access control list among them) and still under
// its name is replaced: a new file in its folder (unnamed, O_TMPFILE, or,
// where the file system has no unnamed files, a named ".lektion-XXXXXX")
// gets its owner, group and mode, the bytes, a flush, and is renamed over the
// emptied table; then the folder is flushed. A reader sees the empty table or
// the complete one. Where any of that cannot be (more links, attributes a new
// file would lose, an owner or group a new file cannot get, a folder where no
// new file can be made) the bytes go into the emptied table itself in one
// write, then a flush. A failure there stops with its code: on the replace
// way the table stays empty and the new file is removed, in place the table
// holds what was written.
void FileCreateReplacing(RecordFile& file, const std::string& name);

// Reads one byte; past the end of the file stops with code 100. Bytes already
// buffered are taken here, without a call; FileReadByteRefilling reads the
// next block first. A read that would wait (a FIFO, a terminal) shows the
// page first and ends the program at a break (SIGINT) as a key read does.
[[nodiscard]] uint8_t FileReadByteRefilling(RecordFile& file);
[[nodiscard]] inline uint8_t FileReadByte(RecordFile& file) {
  if (file.Pos < file.Length) return file.Buffer[file.Pos++];
  return FileReadByteRefilling(file);
}
// Reads ahead, without taking: when fewer than n bytes (n at most the
// buffer's size) are buffered, those move to the buffer's front and one read
// fills it up behind them. Returns how many bytes are buffered now (the
// bytes of FileBytesAhead); fewer than n at the end of the file, after a short read, when
// the read would wait (a FIFO, a terminal), or when it failed or was
// interrupted, none of which is reported here: a read that takes the bytes
// one by one meets it again.
[[nodiscard]] int FileReadAhead(RecordFile& file, int n);
// The bytes buffered ahead of the read position (what FileReadAhead counted),
// for a reader that takes whole records at once: valid until the next read,
// refill or read-ahead of file.
[[nodiscard]] inline std::span<const uint8_t> FileBytesAhead(const RecordFile& file) {
  return {file.Buffer + file.Pos, static_cast<std::size_t>(file.Length - file.Pos)};
}
// Takes n of the bytes ahead as read (n at most FileBytesAhead's size).
inline void FileSkip(RecordFile& file, int n) {
  assert(n >= 0 && n <= file.Length - file.Pos);
  file.Pos += n;
}
void FileWriteByte(RecordFile& file, uint8_t value);
[[nodiscard]] bool FileEof(RecordFile& file);
void FileClose(RecordFile& file);
// Closes without reporting (at a failure elsewhere); bytes kept back for a
// table are dropped, and an emptied table stays empty.
void FileAbandon(RecordFile& file);

void FileOpenText(TextFile& file, const std::string& name);
void FileCloseText(TextFile& file);

// Removes a temporary table left by an interrupted run (TemporariesRemove in
// console/ending.h, where the temporary file is registered). Signal-safe.
void FileRemoveTemporaries();

// ----- Between files.cpp and table.cpp (the lesson table's replace policy); for
// no other caller -----

// Writes all of bytes to fd; false with errno at a failure. A break while a
// device waits ends the program (files.cpp).
[[nodiscard]] bool FileWriteAll(int fd, std::span<const uint8_t> bytes);
// Writes what the buffer holds; FileOk or the error code (files.cpp).
[[nodiscard]] FileCode FileFlushBuffer(RecordFile& file);
// fsync, made again when a signal broke in (a break is then taken at the next
// key read or output, as everywhere else): 0, or -1 with errno (files.cpp).
[[nodiscard]] int FileSync(int fd);
// Writes the open target fd from now on, blocking as files do (files.cpp).
void FileStartWriting(RecordFile& file, int fd, FileWriteWay way);
// The whole table at FileClose, by replacing where that is safe and in place
// otherwise; stops at a failure of the replacing, returns the in-place way's
// code (table.cpp).
[[nodiscard]] FileCode FileWriteWholeTable(RecordFile& file);
