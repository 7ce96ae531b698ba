// The file layer: the report's text, errno to the system's codes, buffered
// reads and writes, and the table's create (emptied in place) and close
// (replaced whole, or written in place).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <thread>

#include "console/ending.h"
#include "console/files/files.h"
#include "console/framedue.h"
#include "console/page.h"
#include "support/headless_fixture.h"
#include "support/report.h"
#include "support/tablewrite.h"
#include "support/underfaults.h"

namespace {

TEST(RuntimeErrorText, ThreeDigitsAndTheLocationInUpperCaseHex) {
  EXPECT_EQ(RuntimeErrorText(FileNotFound, SiteOpenRecord), "Runtime error 002 at 0000:0A1C.\r\n");
  EXPECT_EQ(RuntimeErrorText(ReadPastEnd, SiteReadByte), "Runtime error 100 at 0000:0B02.\r\n");
  EXPECT_EQ(RuntimeErrorText(GeneralFailure, SiteClose), "Runtime error 162 at 0000:0BD5.\r\n");
}

// The tests' one matcher of a report takes every report the program writes and
// nothing that differs from one in a single place.
TEST(RuntimeErrorText, TheTestsMatcherTakesExactlyTheReports) {
  EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(RuntimeErrorText(FileNotFound, SiteOpenRecord), 2));
  EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(RuntimeErrorText(GeneralFailure, SiteClose), 162));
  EXPECT_EQ(lektabtest::RuntimeErrorLocation(RuntimeErrorText(ReadPastEnd, SiteReadByte)), "0000:0B02");
  EXPECT_FALSE(lektabtest::IsRuntimeErrorReport(RuntimeErrorText(FileNotFound, SiteOpenRecord), 5));
  const char* const nearMisses[] = {
      "Runtime error 002 at 0000:0A1C.\n",    "Runtime error 002 at 0000:0A1C.",
      "Runtime error 02 at 0000:0A1C.\r\n",   "Runtime error 002 at 0001:0A1C.\r\n",
      "Runtime error 002 at 0000:0a1c.\r\n",  "Runtime error 002 at 0000:0A1C\r\n",
      "runtime error 002 at 0000:0A1C.\r\n",  "Runtime error 002 at 0000:0A1C.\r\nx",
      "xRuntime error 002 at 0000:0A1C.\r\n", "Runtime error 0x2 at 0000:0A1C.\r\n",
      "Runtime error 002 at 0000:0A1G.\r\n",  "",
  };
  for (const char* text : nearMisses) {
    EXPECT_FALSE(lektabtest::IsRuntimeErrorReport(text, 2)) << text;
    EXPECT_EQ(lektabtest::RuntimeErrorLocation(text), "") << text;
  }
}

TEST(FileCodeFromErrno, MapsLinuxErrorsToTheSystemsCodes) {
  struct Case {
    int Error;
    bool Writing;
    int Code;
  };
  // clang-format off
  const Case cases[] = {
      {ENOENT, false, 2},   {ENOTDIR, false, 3}, {ENAMETOOLONG, false, 3}, {EMFILE, false, 4}, {ENFILE, false, 4},
      {EACCES, false, 5},   {EPERM, false, 5},   {EISDIR, false, 5},       {EROFS, false, 5},  {EROFS, true, 150},
      {ENOSPC, true, 101},  {EDQUOT, true, 101}, {EFBIG, true, 101},       {ENXIO, false, 152}, {ENOMEDIUM, false, 152},
      {EIO, true, 160},     {EIO, false, 161},   {EBADF, false, 162},      {EINVAL, true, 162}, {EPIPE, true, 160},
      // No failure, no code: what a test of the last operation without stopping gives after a success.
      {0, false, 0},        {0, true, 0},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(FileExitStatus(FileCodeFromErrno(c.Error, c.Writing)), c.Code) << c.Error << " " << c.Writing;
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterScratchFolder(Folder);
    StartHeadlessConsole();
  }
  void TearDown() override { LeaveScratchFolder(Folder); }

  // Runs body; returns the exit status and keeps the report.
  int Stops(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    const int status = ExitStatusOf(body);
    Report = testing::internal::GetCapturedStdout();
    return status;
  }

  ScratchFolder Folder;
  std::string Report;
};

TEST_F(Files, ReadsEveryByteThenStopsWith100PastTheEnd) {
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes.push_back(static_cast<char>(i * 7));
  WriteFileBytes("data", bytes);
  static RecordFile file;
  FileOpenRecord(file, "data", 1);
  std::string read;
  while (!FileEof(file)) read.push_back(static_cast<char>(FileReadByte(file)));
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(Stops([] { static_cast<void>(FileReadByte(file)); }), 100);
  EXPECT_EQ(Report, RuntimeErrorText(ReadPastEnd, SiteReadByte));
  FileClose(file);
}

TEST_F(Files, AFullDiskStopsWith101) {
  static RecordFile file;
  FileCreateReplacing(file, "/dev/full");
  EXPECT_EQ(Stops([] {
              for (int i = 0; i < 100000; ++i) FileWriteByte(file, 1);
              FileClose(file);
            }),
            101);
  FileAbandon(file);
}

int FilesIn(const char* folder) {
  return static_cast<int>(
      std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// More bytes than the buffer holds reach the file as the buffer fills (then
// written in place, as a table already partly written cannot be replaced
// whole), in order, also exactly a buffer's worth; fewer replace it whole,
// also when the same file was a longer table before. The file is at its end
// all the while it is written.
TEST_F(Files, MoreBytesThanTheBufferHoldsReachTheTableWholeAndInOrder) {
  for (const int size : {FileBlockSize, FileBlockSize - 1, 2 * FileBlockSize + 7, FileBlockSize + 1, 7}) {
    SCOPED_TRACE(size);
    const lektabtest::TableReplaced table = lektabtest::ReplaceAnEarlierTable("table", size);
    EXPECT_EQ(table.NotAtEnd, 0) << "writes after which the table was not at its end";
    EXPECT_EQ(table.Read.size(), table.Written.size());
    EXPECT_TRUE(table.Read == table.Written);
    EXPECT_EQ(FilesIn("."), 1);
    ASSERT_TRUE(table.Looked);
    EXPECT_EQ(!table.SameFile, size < FileBlockSize) << "replaced by a new file";
  }
}

// A full disk met when the buffer fills stops with 101 at the byte's write.
TEST_F(Files, AFullDiskMetWhenTheBufferFillsStopsWith101AtTheWrite) {
  static RecordFile file;
  FileCreateReplacing(file, "/dev/full");
  EXPECT_EQ(Stops([] {
              for (int i = 0; i < FileBlockSize; ++i) FileWriteByte(file, 1);
            }),
            101);
  EXPECT_EQ(Report, RuntimeErrorText(DiskWriteError, SiteWriteByte));
  FileAbandon(file);
}

// A read-ahead of a table being written reads nothing and keeps its bytes.
TEST_F(Files, AReadAheadOfATableBeingWrittenKeepsItsBytes) {
  static RecordFile file;
  FileCreateReplacing(file, "table");
  for (const char c : std::string("abc")) FileWriteByte(file, static_cast<uint8_t>(c));
  static_cast<void>(FileReadAhead(file, 16));
  FileWriteByte(file, 'd');
  FileClose(file);
  EXPECT_EQ(ReadFileBytes("table"), "abcd");
}

// A table closed with nothing written is empty, on a device as on a file.
TEST_F(Files, ATableClosedWithNothingWrittenIsEmpty) {
  WriteFileBytes("table", "earlier");
  static RecordFile file;
  for (const char* name : {"table", "/dev/null"}) {
    FileCreateReplacing(file, name);
    EXPECT_EQ(Stops([] { FileClose(file); }), -1) << name;
    EXPECT_EQ(Report, "");
  }
  EXPECT_EQ(ReadFileBytes("table"), "");
}

// A file closed twice: the second close does nothing, also when another
// file has its descriptor's number by then.
TEST_F(Files, ASecondCloseLeavesTheFileThatHasTheNumberNowAlone) {
  WriteFileBytes("first", "1");
  WriteFileBytes("second", "2");
  static RecordFile first;
  static RecordFile second;
  FileOpenRecord(first, "first", 1);
  const int number = first.Fd;
  FileClose(first);
  FileOpenRecord(second, "second", 1);
  ASSERT_EQ(second.Fd, number);
  EXPECT_EQ(Stops([] { FileClose(first); }), -1);
  EXPECT_EQ(Report, "");
  EXPECT_EQ(FileReadByte(second), '2');
  FileClose(second);
  static TextFile text;
  FileOpenText(text, "first");
  const int textNumber = text.Fd;
  FileCloseText(text);
  FileOpenRecord(second, "second", 1);
  ASSERT_EQ(second.Fd, textNumber);
  EXPECT_EQ(Stops([] { FileCloseText(text); }), -1);
  EXPECT_EQ(Report, "");
  EXPECT_EQ(FileReadByte(second), '2');
  FileClose(second);
  FileOpenRecord(first, "first", 1);
  FileAbandon(first);
  FileOpenRecord(second, "second", 1);
  ASSERT_EQ(second.Fd, number);
  EXPECT_EQ(Stops([] { FileClose(first); }), -1) << "after an abandon";
  EXPECT_EQ(Report, "");
  EXPECT_EQ(FileReadByte(second), '2');
  FileClose(second);
}

// A record file opened again, on another file, reads that file from its start
// and nothing left of the one before; closing an input changes nothing in it.
TEST_F(Files, ARecordFileOpenedAgainReadsOnlyTheNewFile) {
  std::string longer;
  for (int i = 0; i < 3000; ++i) longer.push_back(static_cast<char>('a' + i % 26));
  WriteFileBytes("first", longer);
  WriteFileBytes("second", "0123456789");
  static RecordFile file;
  FileOpenInput(file, "first", 1);
  for (int i = 0; i < 10; ++i) static_cast<void>(FileReadByte(file));
  FileClose(file);
  EXPECT_TRUE(ReadFileBytes("first") == longer) << "the input changed at its close";
  FileOpenInput(file, "second", 1);
  std::string read;
  while (!FileEof(file)) read.push_back(static_cast<char>(FileReadByte(file)));
  EXPECT_EQ(read, "0123456789");
  FileClose(file);
}

// The descriptors the process holds (/proc/self/fd).
int OpenDescriptors() { return FilesIn("/proc/self/fd"); }

// The table made, closed, opened again and read to its end, and closed: no
// descriptor is left, of the table or of its folder.
TEST_F(Files, ATableOpenedAgainAndClosedLeavesNoDescriptor) {
  const int before = OpenDescriptors();
  static RecordFile table;
  static RecordFile listing;
  FileCreateReplacing(table, "table");
  FileWriteByte(table, 'n');
  FileClose(table);
  FileOpenRecordAgain(listing, table, 1);
  EXPECT_EQ(FileReadByte(listing), 'n');
  EXPECT_TRUE(FileEof(listing));
  FileClose(listing);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(Stops([] { FileOpenRecordAgain(listing, table, 1); }), 2) << "its folder was let go";
}

// The opens that stop: a name that names nothing, a missing file, a table
// never made opened again; each with its code and its own place.
TEST_F(Files, OpensThatFindNothingStopWith2AtTheirPlace) {
  struct Case {
    const char* name;
    std::function<void()> open;
    FileSite site;
  };
  static RecordFile file;
  static RecordFile never;
  static TextFile text;
  const Case cases[] = {
      {"an input without a name", [] { FileOpenInput(file, "", 1); }, SiteOpenRecord},
      {"a missing input", [] { FileOpenInput(file, "missing", 1); }, SiteOpenRecord},
      {"a text file without a name", [] { FileOpenText(text, ""); }, SiteOpenText},
      {"a missing text file", [] { FileOpenText(text, "missing"); }, SiteOpenText},
      {"a table never made, opened again", [] { FileOpenRecordAgain(file, never, 1); }, SiteOpenRecord},
  };
  for (const Case& c : cases) {
    errno = EACCES;  // left by an earlier call: never the code of this one
    EXPECT_EQ(Stops(c.open), 2) << c.name;
    EXPECT_EQ(Report, RuntimeErrorText(FileNotFound, c.site)) << c.name;
  }
}

// A record file never opened holds no descriptor: abandoning it, or opening
// again the table it never was, closes nothing of the process (its standard
// input, descriptor 0, stays open).
TEST_F(Files, AFileNeverOpenedClosesNothingOfTheProcess) {
  const bool hadInput = fcntl(0, F_GETFD) >= 0;
  if (!hadInput) {
    ASSERT_EQ(open("/dev/null", O_RDONLY), 0);
  }
  struct stat before;
  ASSERT_EQ(fstat(0, &before), 0);
  static RecordFile never;
  static RecordFile listing;
  static RecordFile neverAgain;
  FileAbandon(never);
  const bool afterAbandon = fcntl(0, F_GETFD) >= 0;
  EXPECT_EQ(Stops([] { FileOpenRecordAgain(listing, neverAgain, 1); }), 2);
  struct stat after;
  const bool afterReopen = fstat(0, &after) == 0 && after.st_dev == before.st_dev && after.st_ino == before.st_ino;
  if (!hadInput) close(0);
  EXPECT_TRUE(afterAbandon) << "descriptor 0 closed by the abandon";
  EXPECT_TRUE(afterReopen) << "descriptor 0 closed by the open again";
}

// The create empties the table in place (the same file, its mode kept); the
// close puts the whole new table there in one step, as a new file with the
// old one's mode, and leaves nothing else.
TEST_F(Files, TheCreateEmptiesTheTableInPlaceAndTheCloseReplacesItWhole) {
  WriteFileBytes("table", "earlier");
  chmod("table", 0640);
  struct stat before;
  ASSERT_EQ(stat("table", &before), 0);
  RecordFile file;
  FileCreateReplacing(file, "table");
  struct stat emptied;
  ASSERT_EQ(stat("table", &emptied), 0);
  EXPECT_EQ(emptied.st_ino, before.st_ino);
  EXPECT_EQ(emptied.st_size, 0);
  EXPECT_EQ(emptied.st_mode & 0777, 0640u);
  FileWriteByte(file, 'n');
  EXPECT_EQ(ReadFileBytes("table"), "");
  FileClose(file);
  EXPECT_EQ(ReadFileBytes("table"), "n");
  struct stat after;
  ASSERT_EQ(stat("table", &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0640u) << "the table keeps its permissions";
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the table's name";
  EXPECT_EQ(FilesIn("."), 1);
}

TEST_F(Files, AMissingTableIsCreatedEmptyAtTheCreate) {
  RecordFile file;
  FileCreateReplacing(file, "table");
  EXPECT_TRUE(std::filesystem::exists("table"));
  EXPECT_EQ(ReadFileBytes("table"), "");
  FileWriteByte(file, 'n');
  FileClose(file);
  EXPECT_EQ(ReadFileBytes("table"), "n");
  EXPECT_EQ(FilesIn("."), 1);
}

TEST_F(Files, AnAbandonedTableStaysEmptyAndNothingIsLeft) {
  WriteFileBytes("table", "earlier");
  RecordFile file;
  FileCreateReplacing(file, "table");
  FileWriteByte(file, 'n');
  FileAbandon(file);
  EXPECT_TRUE(std::filesystem::exists("table"));
  EXPECT_EQ(ReadFileBytes("table"), "");
  EXPECT_EQ(FilesIn("."), 1);
}

// Two links: the file itself is emptied at the create and written at the
// close, cut to what was written; both links see it, no other file appears.
TEST_F(Files, AHardLinkedTableIsEmptiedAndWrittenInPlace) {
  WriteFileBytes("table", "earlier and longer");
  ASSERT_EQ(link("table", "other"), 0);
  struct stat before;
  ASSERT_EQ(stat("table", &before), 0);
  RecordFile file;
  FileCreateReplacing(file, "table");
  EXPECT_EQ(ReadFileBytes("other"), "");
  for (char c : std::string("new")) FileWriteByte(file, static_cast<uint8_t>(c));
  EXPECT_EQ(ReadFileBytes("other"), "");
  FileClose(file);
  EXPECT_EQ(ReadFileBytes("table"), "new");
  EXPECT_EQ(ReadFileBytes("other"), "new");
  struct stat after;
  ASSERT_EQ(stat("table", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(FilesIn("."), 2);
}

TEST_F(Files, AnAbandonedHardLinkedTableStaysEmpty) {
  WriteFileBytes("table", "earlier");
  ASSERT_EQ(link("table", "other"), 0);
  RecordFile file;
  FileCreateReplacing(file, "table");
  FileWriteByte(file, 'n');
  FileAbandon(file);
  EXPECT_EQ(ReadFileBytes("table"), "");
  EXPECT_EQ(ReadFileBytes("other"), "");
}

// The table's name was taken by another file between the create and the
// close: the emptied table itself is written, the other file left alone.
TEST_F(Files, ATableWhoseNameWasTakenMeanwhileIsWrittenInPlace) {
  WriteFileBytes("table", "earlier");
  RecordFile file;
  FileCreateReplacing(file, "table");
  ASSERT_EQ(rename("table", "moved"), 0);
  WriteFileBytes("table", "another");
  FileWriteByte(file, 'n');
  FileClose(file);
  EXPECT_EQ(ReadFileBytes("moved"), "n");
  EXPECT_EQ(ReadFileBytes("table"), "another");
  EXPECT_EQ(FilesIn("."), 2);
}

TEST_F(Files, AFifoThatNoOneReadsStopsWith152AtTheCreate) {
  ASSERT_EQ(mkfifo("table", 0600), 0);
  static RecordFile file;
  EXPECT_EQ(Stops([] { FileCreateReplacing(file, "table"); }), FileExitStatus(DriveNotReady));
  EXPECT_EQ(Report, RuntimeErrorText(DriveNotReady, SiteCreate));
  struct stat info;
  ASSERT_EQ(lstat("table", &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A temporary table left by an interrupted run is removed, once: a file of
// the same name made after it stays.
TEST_F(Files, ATemporaryTableLeftIsRemovedOnce) {
  const int folder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0) << strerror(errno);
  WriteFileBytes(".lektion-abcdef", "left");
  ASSERT_TRUE(TemporaryRegister(folder, ".lektion-abcdef"));
  FileRemoveTemporaries();
  EXPECT_FALSE(FileIsThere(".lektion-abcdef"));
  WriteFileBytes(".lektion-abcdef", "another's");
  FileRemoveTemporaries();
  EXPECT_EQ(ReadFileBytes(".lektion-abcdef"), "another's");
  close(folder);
}

// ----- The input as a FIFO -----

// Opens the FIFO "input" for writing without waiting; its reader is open.
int FifoWriter() { return open("input", O_WRONLY | O_NONBLOCK | O_CLOEXEC); }

// The FIFO's capacity, raised so that a test's writes never wait: more than
// twice the file's buffer.
constexpr int FifoRoom = 4 * FileBlockSize;

// Makes the FIFO "input", opens it as file's input (records of one byte) and
// returns its writer (FifoWriter), the FIFO's room raised to room bytes when
// room is given; -1 with errno set when a step fails.
int FifoInputAndWriter(RecordFile& file, int room = 0) {
  if (mkfifo("input", 0600) != 0) return -1;
  FileOpenInput(file, "input", 1);
  const int writer = FifoWriter();
  if (writer >= 0 && room > 0 && fcntl(writer, F_SETPIPE_SZ, room) < room) {
    const int error = errno;
    close(writer);
    errno = error;
    return -1;
  }
  return writer;
}

std::string ReadToTheEnd(RecordFile& file) {
  std::string read;
  while (!FileEof(file)) read.push_back(static_cast<char>(FileReadByte(file)));
  return read;
}

// Read through a descriptor that is no writer: before a writer came, a read
// would wait (no end is seen); once the last writer has gone, the end is.
TEST_F(Files, AFifoInputEndsWhenItsLastWriterCloses) {
  ASSERT_EQ(mkfifo("input", 0600), 0);
  static RecordFile file;
  FileOpenInput(file, "input", 1);
  EXPECT_FALSE(FileReopenable(file));
  pollfd before{file.Fd, POLLIN, 0};
  EXPECT_EQ(poll(&before, 1, 0), 0) << "an end seen before any writer came";
  const int writer = FifoWriter();
  ASSERT_GE(writer, 0) << strerror(errno);
  ASSERT_EQ(write(writer, "0001 0065 0123\r\n", 16), 16);
  ASSERT_EQ(close(writer), 0);
  EXPECT_EQ(ReadToTheEnd(file), "0001 0065 0123\r\n");
  FileClose(file);
}

// The system call thread tid is blocked in, from /proc (-1 when it runs).
long BlockedIn(pid_t tid) {
  std::FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/syscall").c_str(), "r");
  if (f == nullptr) return -1;
  long call = -1;
  if (std::fscanf(f, "%ld", &call) != 1) call = -1;
  std::fclose(f);
  return call;
}

bool IsPoll(long call) {
#ifdef SYS_poll
  if (call == SYS_poll) return true;
#endif
  return call == SYS_ppoll;
}

std::atomic<int> BreaksRequested{0};
void RequestBreak(int) {
  ConsoleRequestBreak();
  ++BreaksRequested;
}

// Ctrl-Break (SIGINT, whose handler requests the break) while a file read
// waits for bytes that have not come (a FIFO whose writer has written
// nothing) is acted on as at a key read: the wait ends, "^C" and a line end
// are written, the run ends with 255. The writer's bytes are never needed.
TEST_F(Files, ABreakWhileAReadWaitsForBytesEndsTheRunWith255) {
  static RecordFile file;
  const int writer = FifoInputAndWriter(file);
  ASSERT_GE(writer, 0) << strerror(errno);
  struct sigaction action = {}, before = {};
  action.sa_handler = RequestBreak;
  sigemptyset(&action.sa_mask);
  BreaksRequested = 0;
  ASSERT_EQ(sigaction(SIGINT, &action, &before), 0);
  std::atomic<pid_t> tid{0};
  std::atomic<int> status{-2};
  std::thread reader([&] {
    tid = gettid();
    status = ExitStatusOf([] { static_cast<void>(FileReadByte(file)); });
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto waitFor = [&](const std::function<bool()>& condition) {
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return condition();
  };
  const auto waiting = [&] { return tid != 0 && IsPoll(BlockedIn(tid)); };
  EXPECT_TRUE(waitFor(waiting)) << "the read never waited";
  syscall(SYS_tgkill, getpid(), tid.load(), SIGINT);
  const bool ended = waitFor([&] { return status != -2; });
  EXPECT_TRUE(ended) << "the break was not acted on while the read waited";
  if (!ended) {
    ASSERT_EQ(write(writer, "x", 1), 1);  // lets the reader go, so that the test ends
  }
  reader.join();
  sigaction(SIGINT, &before, nullptr);
  EXPECT_EQ(BreaksRequested, 1);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(ScreenText(1, 1, 3), "^C ");
  EXPECT_EQ(ConsoleScreenCursorY(), 2);
  close(writer);
  FileAbandon(file);
}

// A break requested before a read has to wait (no signal comes while it
// waits) ends the run there, before the wait, with 255.
TEST_F(Files, ABreakRequestedBeforeAReadWaitsEndsTheRunBeforeTheWait) {
  static RecordFile file;
  const int writer = FifoInputAndWriter(file);
  ASSERT_GE(writer, 0) << strerror(errno);
  ConsoleRequestBreak();
  std::atomic<int> status{-2};
  std::thread reader([&] { status = ExitStatusOf([] { static_cast<void>(FileReadByte(file)); }); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (status == -2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const bool ended = status != -2;
  EXPECT_TRUE(ended) << "the read waited with a break requested";
  if (!ended) {
    ASSERT_EQ(write(writer, "x", 1), 1);  // lets the reader go, so that the test ends
  }
  reader.join();
  EXPECT_EQ(status, 255);
  EXPECT_EQ(ScreenText(1, 1, 3), "^C ");
  close(writer);
  FileAbandon(file);
}

// Reads file to its end as the fast pass does: n bytes at a time out of the
// bytes read ahead, and the rest, fewer than n, one by one.
std::string ReadAheadToTheEnd(RecordFile& file, int n) {
  std::string read;
  for (;;) {
    if (static_cast<int>(FileBytesAhead(file).size()) < n && FileReadAhead(file, n) < n) {
      if (FileEof(file)) return read;
      read.push_back(static_cast<char>(FileReadByte(file)));
      continue;
    }
    const std::span<const uint8_t> ahead = FileBytesAhead(file);
    read.append(reinterpret_cast<const char*>(ahead.data()), static_cast<size_t>(n));
    FileSkip(file, n);
  }
}

// The bytes taken come again, then the rest, however the reads fell, read
// byte by byte or in records out of the read-ahead: also when the restart
// cannot fit them all into the buffer at once (the bytes behind wait, and
// come before any read of the FIFO, also before a read-ahead), and when
// exactly the kept start was taken.
TEST_F(Files, ARestartReadsAFifoAgainFromItsFirstByte) {
  struct Case {
    int FirstWrite, FirstTaken, SecondWrite, SecondTaken;
  };
  const Case cases[] = {
      {10, 0, 0, 0},
      {10, 5, 0, 0},
      {16, 16, 20, 3},
      {3, 3, 9000, 2},
      {78, 40, 8192, 38},
      {128, 128, 20, 0},
      {3, 3, FileBlockSize + 6000, 2},
      {100, 100, FileBlockSize + 50, 28},
      {1, 1, 2 * FileBlockSize + 3, 127},
  };
  for (const Case& c : cases) {
    for (const bool ahead : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.FirstWrite << " written, " << c.FirstTaken << " taken, " << c.SecondWrite
                                      << " written, " << c.SecondTaken << " taken, "
                                      << (ahead ? "read in records" : "read byte by byte"));
      unlink("input");
      static RecordFile file;
      const int writer = FifoInputAndWriter(file, FifoRoom);
      ASSERT_GE(writer, 0) << strerror(errno);
      std::string bytes;
      for (int i = 0; i < c.FirstWrite + c.SecondWrite; ++i) bytes.push_back(static_cast<char>('a' + i % 23));
      std::string taken;
      ASSERT_EQ(write(writer, bytes.data(), static_cast<size_t>(c.FirstWrite)), c.FirstWrite);
      for (int i = 0; i < c.FirstTaken; ++i) taken.push_back(static_cast<char>(FileReadByte(file)));
      if (c.SecondWrite > 0) {
        ASSERT_EQ(write(writer, bytes.data() + c.FirstWrite, static_cast<size_t>(c.SecondWrite)), c.SecondWrite);
        for (int i = 0; i < c.SecondTaken; ++i) taken.push_back(static_cast<char>(FileReadByte(file)));
      }
      EXPECT_EQ(taken, bytes.substr(0, taken.size()));
      ASSERT_TRUE(FileRestart(file));
      ASSERT_EQ(close(writer), 0);
      const std::string read = ahead ? ReadAheadToTheEnd(file, 16) : ReadToTheEnd(file);
      EXPECT_EQ(read.size(), bytes.size());
      EXPECT_TRUE(read == bytes) << "differ from byte "
                                 << std::mismatch(read.begin(), read.end(), bytes.begin()).first - read.begin();
      FileClose(file);
    }
  }
}

// A restart whose bytes behind the buffer still wait is refused, with nothing
// changed: those bytes are the only copy of the file's.
TEST_F(Files, ASecondRestartWhileTheFirstsBytesWaitIsRefused) {
  static RecordFile file;
  const int writer = FifoInputAndWriter(file, FifoRoom);
  ASSERT_GE(writer, 0) << strerror(errno);
  std::string bytes;
  for (int i = 0; i < FileBlockSize + 10; ++i) bytes.push_back(static_cast<char>('a' + i % 19));
  ASSERT_EQ(write(writer, bytes.data(), 3), 3);
  for (int i = 0; i < 3; ++i) static_cast<void>(FileReadByte(file));
  ASSERT_EQ(write(writer, bytes.data() + 3, bytes.size() - 3), static_cast<ssize_t>(bytes.size() - 3));
  static_cast<void>(FileReadByte(file));
  ASSERT_TRUE(FileRestart(file));
  EXPECT_FALSE(FileRestart(file));
  ASSERT_EQ(close(writer), 0);
  EXPECT_TRUE(ReadToTheEnd(file) == bytes);
  FileClose(file);
}

// A record file opened again on another FIFO restarts from that one's
// start: nothing of the start the first one kept, nor of the bytes its
// restart still had waiting.
TEST_F(Files, ARestartAfterTheFileWasOpenedAgainGivesTheNewFilesStart) {
  ASSERT_EQ(mkfifo("other", 0600), 0);
  static RecordFile file;
  const int writer = FifoInputAndWriter(file, FifoRoom);
  ASSERT_GE(writer, 0) << strerror(errno);
  const std::string first(FileBlockSize + 10, 'x');
  ASSERT_EQ(write(writer, first.data(), 3), 3);
  for (int i = 0; i < 3; ++i) static_cast<void>(FileReadByte(file));
  ASSERT_EQ(write(writer, first.data(), first.size() - 3), static_cast<ssize_t>(first.size() - 3));
  static_cast<void>(FileReadByte(file));
  ASSERT_TRUE(FileRestart(file)) << "the first file's bytes behind wait now";
  close(writer);
  FileClose(file);
  FileOpenInput(file, "other", 1);
  const int other = open("other", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0) << strerror(errno);
  ASSERT_EQ(write(other, "abcdef", 6), 6);
  ASSERT_EQ(close(other), 0);
  std::string taken;
  for (int i = 0; i < 3; ++i) taken.push_back(static_cast<char>(FileReadByte(file)));
  EXPECT_EQ(taken, "abc");
  ASSERT_TRUE(FileRestart(file));
  EXPECT_EQ(ReadToTheEnd(file), "abcdef");
  FileClose(file);
}

TEST_F(Files, ARestartAfterMoreThanTheKeptStartIsRefused) {
  static RecordFile file;
  const int writer = FifoInputAndWriter(file);
  ASSERT_GE(writer, 0) << strerror(errno);
  const std::string bytes(300, 'x');
  ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  for (int i = 0; i < 200; ++i) static_cast<void>(FileReadByte(file));
  EXPECT_FALSE(FileRestart(file));
  close(writer);
  EXPECT_EQ(ReadToTheEnd(file), std::string(100, 'x')) << "the refused restart changed nothing";
  FileClose(file);
}

// One byte past the kept start is one too many.
TEST_F(Files, ARestartIsRefusedFromTheFirstByteBeyondTheKeptStart) {
  static RecordFile file;
  const int writer = FifoInputAndWriter(file);
  ASSERT_GE(writer, 0) << strerror(errno);
  const std::string bytes(sizeof file.Head + 1, 'x');
  ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) static_cast<void>(FileReadByte(file));
  EXPECT_FALSE(FileRestart(file));
  close(writer);
  EXPECT_EQ(ReadToTheEnd(file), "") << "the refused restart changed nothing";
  FileClose(file);
}

// A read-ahead reads only when fewer than the bytes asked for are buffered,
// and then once: what the writer sends later stays in the FIFO until then.
TEST_F(Files, AReadAheadReadsOnlyWhenTooFewBytesAreBuffered) {
  static RecordFile file;
  const int writer = FifoInputAndWriter(file);
  ASSERT_GE(writer, 0) << strerror(errno);
  ASSERT_EQ(write(writer, "abcdef", 6), 6);
  EXPECT_EQ(FileReadByte(file), 'a');
  ASSERT_EQ(write(writer, "ghij", 4), 4);
  EXPECT_EQ(FileReadAhead(file, 3), 5) << "five bytes were buffered";
  EXPECT_EQ(FileReadAhead(file, 5), 5);
  EXPECT_EQ(FileReadAhead(file, 6), 9);
  ASSERT_EQ(write(writer, "k", 1), 1);
  EXPECT_EQ(FileReadAhead(file, 12), 10) << "a single byte read ahead";
  const std::span<const uint8_t> ahead = FileBytesAhead(file);
  EXPECT_EQ(std::string(ahead.begin(), ahead.end()), "bcdefghijk");
  close(writer);
  FileClose(file);
}

// A terminal is read only through the wait, whose backend keeps the keys of
// the terminal they come from: never by a read-ahead, even with bytes there.
TEST_F(Files, ATerminalIsNeverReadAhead) {
  int master = -1;
  int slave = -1;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0) << strerror(errno);
  termios raw;
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  static RecordFile file;
  FileOpenInput(file, name, 1);
  ASSERT_EQ(write(master, "0001", 4), 4);
  pollfd there{slave, POLLIN, 0};
  ASSERT_EQ(poll(&there, 1, 10000), 1) << "the bytes never reached the terminal";
  EXPECT_EQ(FileReadAhead(file, 16), 0);
  int unread = 0;
  ASSERT_EQ(ioctl(slave, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 4) << "the read-ahead took the terminal's bytes";
  EXPECT_EQ(FileReadByte(file), '0');
  FileAbandon(file);
  close(slave);
  close(master);
}

TEST_F(Files, ARegularInputIsReopenable) {
  WriteFileBytes("input", "x");
  RecordFile file;
  FileOpenInput(file, "input", 1);
  EXPECT_TRUE(FileReopenable(file));
  FileClose(file);
}

TEST_F(Files, ARecordFileOpensOnlyWithReadAndWriteAccess) {
  std::filesystem::create_directory("dir");
  RecordFile file;
  EXPECT_EQ(FileExitStatus(FileTryOpenRecord(file, "missing", 1)), 2);
  EXPECT_EQ(FileExitStatus(FileTryOpenRecord(file, "dir", 1)), 5);
  EXPECT_EQ(FileExitStatus(FileTryOpenRecord(file, "nodir/x", 1)), 2);
  WriteFileBytes("plain", "x");
  EXPECT_EQ(FileExitStatus(FileTryOpenRecord(file, "plain/x", 1)), 3);
  EXPECT_EQ(FileExitStatus(FileTryOpenRecord(file, "", 1)), 2);
  EXPECT_EQ(FileExitStatus(FileTryOpenRecord(file, "plain", 128)), 0);
  FileClose(file);
}

// In a process without standard input a file's descriptor may be 0 (a way
// through a folder lets the walk's own 0 go before the file's open), and so
// may a table's folder, a table's new file and the folder's flush after it:
// each kind of file opens there like anywhere else, reads and is written, and
// its close (or its abandon) lets 0 go again.
TEST_F(Files, InAProcessWithoutStandardInputDescriptorZeroServesEveryFile) {
  std::filesystem::create_directory("sub");
  WriteFileBytes("sub/records", "AB");
  WriteFileBytes("sub/help", "H");
  WriteFileBytes("sub/table", "earlier");
  ASSERT_EQ(mkfifo("sub/fifo", 0600), 0);
  struct Seen {
    int status = 0;  // -1: no stop
    int fd = -1;     // the file's descriptor once open
    int byte = -1;   // its first byte read
    bool zeroFree = false;
  };
  static RecordFile record;
  static TextFile text;
  static RecordFile table;
  static RecordFile listing;
  static RecordFile fifo;
  static RecordFile abandoned;
  static RecordFile here;
  static RecordFile hereAgain;
  static RecordFile late;
  Seen seen[8];
  // Nothing between the close of 0 and its dup2 back may open a file but the
  // files tried (a capture of the output would take 0).
  const auto zeroFree = [] { return fcntl(0, F_GETFD) < 0 && errno == EBADF; };
  const int input = dup(0);
  ASSERT_GE(input, 0);
  ASSERT_EQ(close(0), 0);
  seen[0].status = ExitStatusOf([&] {
    if (FileTryOpenRecord(record, "sub/records", 1) != FileOk) return;
    seen[0].fd = record.Fd;
    if (record.Fd < 0) return;  // a read of no file would wait for ever
    seen[0].byte = FileReadByte(record);
    FileClose(record);
    seen[0].zeroFree = zeroFree();
  });
  seen[1].status = ExitStatusOf([&] {
    FileOpenText(text, "sub/help");
    seen[1].fd = text.Fd;
    FileCloseText(text);
    seen[1].zeroFree = zeroFree();
  });
  seen[2].status = ExitStatusOf([&] {
    errno = ENOENT;  // left by an earlier failure, which changes nothing
    FileCreateReplacing(table, "sub/table");
    seen[2].fd = table.Fd;
    FileWriteByte(table, 'N');
    FileClose(table);
    seen[2].zeroFree = zeroFree();
  });
  seen[3].status = ExitStatusOf([&] {
    FileOpenRecordAgain(listing, table, 1);
    seen[3].fd = listing.Fd;
    if (listing.Fd < 0) return;
    seen[3].byte = FileReadByte(listing);
    FileClose(listing);
    seen[3].zeroFree = zeroFree();
  });
  seen[4].status = ExitStatusOf([&] {
    errno = ENOENT;  // as at the table
    FileOpenInput(fifo, "sub/fifo", 1);
    seen[4].fd = fifo.Fd;
    const int writer = open("sub/fifo", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const bool fed = writer >= 0 && write(writer, "F", 1) == 1;
    if (writer >= 0) close(writer);
    if (fifo.Fd < 0 || !fed) return;
    seen[4].byte = FileReadByte(fifo);
    FileClose(fifo);
    seen[4].zeroFree = zeroFree();
  });
  seen[5].status = ExitStatusOf([&] {
    if (FileTryOpenRecord(abandoned, "sub/records", 1) != FileOk) return;
    seen[5].fd = abandoned.Fd;
    if (abandoned.Fd < 0) return;
    seen[5].byte = FileReadByte(abandoned);
    FileAbandon(abandoned);
    seen[5].zeroFree = zeroFree();
  });
  // A table named without a folder: the folder found is the walk's start, 0.
  seen[6].status = ExitStatusOf([&] {
    FileCreateReplacing(here, "here");
    seen[6].fd = here.Folder;
    FileWriteByte(here, 'H');
    FileClose(here);
    FileOpenRecordAgain(hereAgain, here, 1);
    if (hereAgain.Fd < 0) return;
    seen[6].byte = FileReadByte(hereAgain);
    FileClose(hereAgain);
    seen[6].zeroFree = zeroFree();
  });
  // A table created while 0 was taken, and 0 free at its close: the new file
  // written in its place takes 0, and after it the folder's flush.
  seen[7].status = ExitStatusOf([&] {
    seen[7].fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    FileCreateReplacing(late, "sub/late");
    close(seen[7].fd);
    FileWriteByte(late, 'L');
    FileClose(late);
    seen[7].zeroFree = zeroFree();
  });
  ASSERT_EQ(dup2(input, 0), 0);
  close(input);
  const char* const kinds[] = {"record file",
                               "text file",
                               "table",
                               "table opened again",
                               "FIFO input",
                               "abandoned",
                               "a table's folder",
                               "a new table and its folder's flush"};
  const int bytes[] = {'A', -1, -1, 'N', 'F', 'A', 'H', -1};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(kinds[i]);
    EXPECT_EQ(seen[i].status, -1);
    EXPECT_EQ(seen[i].fd, 0);
    EXPECT_EQ(seen[i].byte, bytes[i]);
    EXPECT_TRUE(seen[i].zeroFree) << "descriptor 0 after the close";
  }
  EXPECT_EQ(ReadFileBytes("sub/table"), "N");
  EXPECT_EQ(ReadFileBytes("sub/late"), "L");
}

}  // namespace

// ----- Interrupted and failing calls, each case run again under them -----

namespace {

using lektabtest::RunsUnderFaults;

// The files of these cases have names of their own, which the rules pick
// out (each case runs in a scratch folder of its own process).
constexpr const char* FaultedInput = "faulted.input";
constexpr const char* FaultedTable = "faulted.table";
constexpr const char* FaultedText = "faulted.text";

std::string Rule(const char* call, const char* error, const char* file, const char* more = "") {
  return std::string(call) + "=" + error + ",fd~" + file + more;
}

// A FIFO input with bytes written and its writer gone.
bool FaultedFifoInput(RecordFile& file, const std::string& bytes) {
  if (mkfifo(FaultedInput, 0600) != 0) return false;
  FileOpenInput(file, FaultedInput, 1);
  const int writer = open(FaultedInput, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer < 0) return false;
  const bool written = write(writer, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(writer);
  return written;
}

struct RetryCase {
  const char* name;
  std::vector<std::string> rules;
  bool paused;  // a pause before the read is made again
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const RetryCase RetryCases[] = {
    {"ReadInterrupted", {Rule("read", "EINTR", FaultedInput, ",call=1")}, false},
    // poll said the FIFO had bytes and the read would wait: asked again after
    // a pause while it still says so, never in a spin.
    {"ReadWouldWait", {Rule("read", "EAGAIN", FaultedInput, ",call=1")}, true},
    {"ReadWouldWaitAndTheCheckIsInterrupted", {Rule("read", "EAGAIN", FaultedInput, ",call=1"), "poll=EINTR,call=2"},
     false},
    // ... or fails: the read is made again at once, and tells.
    {"ReadWouldWaitAndTheCheckFails", {Rule("read", "EAGAIN", FaultedInput, ",call=1"), "poll=ENOMEM,call=2"}, false},
    // The check whether the read would wait is interrupted: the wait follows.
    {"CheckInterrupted", {"poll=EINTR,call=1"}, false},
};
// clang-format on

class ReadRetried : public Files, public ::testing::WithParamInterface<RetryCase> {};

// The read is made again and every byte comes, once, in order.
TEST_P(ReadRetried, EveryByteComesOnce) {
  const RetryCase& c = GetParam();
  if (!RunsUnderFaults(c.rules)) return;
  static RecordFile file;
  const std::string bytes = "0001 0065 0123\r\n";
  ASSERT_TRUE(FaultedFifoInput(file, bytes)) << strerror(errno);
  HeadlessClearSoundLog();
  EXPECT_EQ(ReadToTheEnd(file), bytes);
  EXPECT_EQ(HeadlessSoundLog(), c.paused ? "delay 10;" : "");
  FileClose(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadRetried, ::testing::ValuesIn(RetryCases),
                         [](const ::testing::TestParamInfo<RetryCase>& p) { return p.param.name; });

enum class Interrupted {
  Write,  // the table's write
  Read,   // the input's read
  Check,  // the check whether the input's read would wait
};

struct InterruptCase {
  const char* name;
  Interrupted call;
  bool breakPending;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

const InterruptCase InterruptCases[] = {
    {"ReadAtABreak", Interrupted::Read, true},
    {"CheckAtABreak", Interrupted::Check, true},
    {"WriteAtABreak", Interrupted::Write, true},
    {"WriteWithoutABreak", Interrupted::Write, false},
};

class CallInterrupted : public Files, public ::testing::WithParamInterface<InterruptCase> {};

// A call that a signal interrupts takes a pending Ctrl-Break at once: the
// program ends with 255, "^C" on the page. Without one the call is made again.
TEST_P(CallInterrupted, TakesAPendingBreak) {
  const InterruptCase& c = GetParam();
  const std::string rule = c.call == Interrupted::Write  ? Rule("write", "EINTR", FaultedTable, ",call=1")
                           : c.call == Interrupted::Read ? Rule("read", "EINTR", FaultedInput, ",call=1")
                                                         : std::string("poll=EINTR,call=1");
  if (!RunsUnderFaults({rule})) return;
  static RecordFile file;
  int reader = -1;
  const bool write = c.call == Interrupted::Write;
  if (write) {
    ASSERT_EQ(mkfifo(FaultedTable, 0600), 0);
    reader = open(FaultedTable, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << strerror(errno);
    FileCreateReplacing(file, FaultedTable);
    for (const char b : std::string("table")) FileWriteByte(file, static_cast<uint8_t>(b));
  } else {
    ASSERT_TRUE(FaultedFifoInput(file, "input")) << strerror(errno);
  }
  if (c.breakPending) ConsoleRequestBreak();
  const int status = Stops([write] {
    if (write) {
      FileClose(file);
    } else {
      static_cast<void>(FileReadByte(file));
    }
  });
  EXPECT_EQ(Report, "");
  if (c.breakPending) {
    EXPECT_EQ(status, 255);
    EXPECT_NE(ScreenDump().find("^C"), std::string::npos) << ScreenDump();
    FileAbandon(file);
  } else {
    EXPECT_EQ(status, -1);
    char got[16] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 5);
    EXPECT_STREQ(got, "table");
  }
  if (reader >= 0) close(reader);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallInterrupted, ::testing::ValuesIn(InterruptCases),
                         [](const ::testing::TestParamInfo<InterruptCase>& p) { return p.param.name; });

struct CloseCase {
  const char* name;
  const char* error;
  bool text;   // the text file, else a device table written
  int status;  // -1: no stop
  FileSite site;
  const char* writeError = nullptr;  // the table's write fails first so
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

// A close that a signal interrupts has closed the descriptor all the same (on
// Linux): no failure. A close that fails stops with the file's code, at the
// close of its kind.
const CloseCase CloseCases[] = {
    {"TextFileCloseFails", "EIO", true, 161, SiteCloseText},
    {"TextFileCloseInterrupted", "EINTR", true, -1, SiteCloseText},
    {"TableCloseFails", "EIO", false, 160, SiteClose},
    {"TableCloseInterrupted", "EINTR", false, -1, SiteClose},
    // The first failure is the one reported.
    {"TableWriteAndCloseFail", "EIO", false, 101, SiteClose, "ENOSPC"},
};

class CloseFaulted : public Files, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseFaulted, StopsOnlyAtAFailure) {
  const CloseCase& c = GetParam();
  // Every close of the file fails so; only the file layer's own close reports it.
  std::vector<std::string> rules = {Rule("close", c.error, c.text ? FaultedText : FaultedTable)};
  if (c.writeError != nullptr) rules.push_back(Rule("write", c.writeError, FaultedTable));
  if (!RunsUnderFaults(rules)) return;
  static RecordFile file;
  static TextFile text;
  int reader = -1;
  if (c.text) {
    WriteFileBytes(FaultedText, "help");
    FileOpenText(text, FaultedText);
  } else {
    ASSERT_EQ(mkfifo(FaultedTable, 0600), 0);
    reader = open(FaultedTable, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << strerror(errno);
    FileCreateReplacing(file, FaultedTable);
    FileWriteByte(file, 'x');
  }
  EXPECT_EQ(Stops([&c] {
              if (c.text) {
                FileCloseText(text);
              } else {
                FileClose(file);
              }
            }),
            c.status);
  EXPECT_EQ(Report, c.status < 0 ? "" : RuntimeErrorText(static_cast<FileCode>(c.status), c.site));
  if (reader >= 0) close(reader);
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseFaulted, ::testing::ValuesIn(CloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& p) { return p.param.name; });

}  // namespace
