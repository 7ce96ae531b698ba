// The file layer: the report's text, errno to the system's codes, buffered
// reads and writes, and the table's create (emptied in place) and close
// (replaced whole, or written in place).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "console/files/files.h"
#include "console/framedue.h"
#include "console/page.h"
#include "support/headless_fixture.h"
#include "support/report.h"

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

// ----- The input as a FIFO -----

// Opens the FIFO "input" for writing without waiting; its reader is open.
int FifoWriter() { return open("input", O_WRONLY | O_NONBLOCK | O_CLOEXEC); }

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
  ASSERT_EQ(mkfifo("input", 0600), 0);
  static RecordFile file;
  FileOpenInput(file, "input", 1);
  const int writer = FifoWriter();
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

// The bytes taken come again, then the rest, however the reads fell: also
// when the restart cannot fit them all into the buffer at once.
TEST_F(Files, ARestartReadsAFifoAgainFromItsFirstByte) {
  struct Case {
    int FirstWrite, FirstTaken, SecondWrite, SecondTaken;
  };
  const Case cases[] = {{10, 5, 0, 0}, {16, 16, 20, 3}, {3, 3, 9000, 2}, {78, 40, 8192, 38}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.FirstWrite << " written, " << c.FirstTaken << " taken, " << c.SecondWrite
                                    << " written, " << c.SecondTaken << " taken");
    unlink("input");
    ASSERT_EQ(mkfifo("input", 0600), 0);
    static RecordFile file;
    FileOpenInput(file, "input", 1);
    const int writer = FifoWriter();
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
    EXPECT_TRUE(ReadToTheEnd(file) == bytes);
    FileClose(file);
  }
}

TEST_F(Files, ARestartAfterMoreThanTheKeptStartIsRefused) {
  ASSERT_EQ(mkfifo("input", 0600), 0);
  static RecordFile file;
  FileOpenInput(file, "input", 1);
  const int writer = FifoWriter();
  ASSERT_GE(writer, 0) << strerror(errno);
  const std::string bytes(300, 'x');
  ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  for (int i = 0; i < 200; ++i) static_cast<void>(FileReadByte(file));
  EXPECT_FALSE(FileRestart(file));
  close(writer);
  EXPECT_EQ(ReadToTheEnd(file), std::string(100, 'x')) << "the refused restart changed nothing";
  FileClose(file);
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

}  // namespace
