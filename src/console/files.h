// Record files and text files, buffered, with the system's failure rule: every
// failing operation stops the program with "Runtime error NNN at SSSS:OOOO." on
// standard output and the code as exit status. The only file that maps errno
// to the system's codes.
#pragma once
#include <cstdint>
#include <string>

// The system's file error codes.
enum FileCode : int {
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

struct RecordFile {
  int Fd = -1;
  int RecordSize = 1;
  std::string Name;
  // Reading: Buffer[Pos..Length) are bytes read ahead from the file.
  uint8_t Buffer[8192];
  int Pos = 0;
  int Length = 0;
  bool Writing = false;  // Buffer holds Pos bytes not yet written
  bool Replacing = false;  // a new table is being written to a temporary file
  std::string Target;  // the file the temporary one replaces at close
  std::string Temporary;  // the temporary file's name while it is written
};

struct TextFile {
  int Fd = -1;
  std::string Name;
};

// Error code of an operation, without stopping, from errno at its failure.
int FileCodeFromErrno(int error, bool writing);

// The failure report and exit. Never returns.
[[noreturn]] void RuntimeError(int code, FileSite site);
// The report's text for a code and site, line end included.
std::string RuntimeErrorText(int code, FileSite site);

// Opens an existing file with read and write access in records of recordSize
// bytes. FileTryOpenRecord returns the error code instead of stopping.
void FileOpenRecord(RecordFile& file, const std::string& name, int recordSize);
int FileTryOpenRecord(RecordFile& file, const std::string& name, int recordSize);

// Creates (or empties) a file for writing in 1-byte records.
void FileCreate(RecordFile& file, const std::string& name);

// Like FileCreate, but the old file stays as it was until the new one is
// complete: the bytes go to a temporary file beside the target (a symbolic
// link's target), which replaces it, flushed to disk, at FileClose. Stops with
// code 5 at once when the target could not be written or replaced.
void FileCreateReplacing(RecordFile& file, const std::string& name);

// Reads one byte; past the end of the file stops with code 100. Bytes already
// buffered are taken here, without a call; FileReadByteRefilling reads the
// next block first.
uint8_t FileReadByteRefilling(RecordFile& file);
inline uint8_t FileReadByte(RecordFile& file) {
  if (file.Pos < file.Length) return file.Buffer[file.Pos++];
  return FileReadByteRefilling(file);
}
// Reads one record of RecordSize bytes into out.
void FileReadRecord(RecordFile& file, uint8_t* out);
void FileWriteByte(RecordFile& file, uint8_t value);
bool FileEof(RecordFile& file);
void FileClose(RecordFile& file);
// Closes without reporting (at a failure elsewhere); a pending replacement is
// dropped and its temporary file removed.
void FileAbandon(RecordFile& file);

void FileOpenText(TextFile& file, const std::string& name);
void FileCloseText(TextFile& file);

// Removes a temporary table left by an interrupted run (TemporariesRemove in
// ending.h, where the temporary file is registered). Signal-safe.
void FileRemoveTemporaries();
