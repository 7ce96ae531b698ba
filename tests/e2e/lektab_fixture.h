// A fixture for end-to-end tests that drive lektab through its column dialogue
// and its ends: starting it on a table in a scratch directory, typing keys,
// waiting until it has taken every typed byte and sits in its key read again,
// running it to its normal end, and the checks after an end (the terminal's
// modes, cursor and pen; no process of its session left).
//
// Header only: each *_e2e_test.cpp is its own executable (see CMakeLists.txt),
// and these helpers are shared by the dialogue and the endings tests.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "lektab_expect.h"

namespace lektabtest {

// Three records of the default layout, each 14 characters and CR LF. The table
// gets 66 at position 1, 65 at 123, and 300 mod 256 = 44 at 2000.
constexpr const char* SmallTable =
    "0001 0065 0123\r\n"
    "0002 0066 0001\r\n"
    "0003 0300 2000\r\n";

constexpr const char* Question = "Tabs ändern (J/N)?";

// The marker line of the default layout: carets at 1, 4, 6, 9, 11, 14 and the
// record length 16.
inline const std::string DefaultMarkers = "^..^.^..^.^..^.<" + std::string(53, '.');

// The text of cells x1..x2 of row y.
inline std::string Cells(const PtySession& s, int x1, int x2, int y) {
  std::u32string row = PtyRowChars(s, y);
  return Utf8Encode(row.substr(static_cast<size_t>(x1 - 1), static_cast<size_t>(x2 - x1 + 1)));
}

// Rows y1..y2 of cells x1..x2, blanks at the right trimmed, each in brackets on
// a line of its own (for comparing a window's interior).
inline std::string Interior(const PtySession& s, int x1, int x2, int y1, int y2) {
  std::string text;
  for (int y = y1; y <= y2; ++y) {
    std::string row = Cells(s, x1, x2, y);
    row.erase(row.find_last_not_of(' ') + 1);
    text += "[" + row + "]\n";
  }
  return text;
}

// ----- The program as the kernel sees it -----

// Bytes the process has read and written through system calls so far
// (/proc/<pid>/io). Returns false when the process is gone or the file unreadable.
struct ProcIo {
  long long rchar = -1;
  long long wchar = -1;
};

inline bool ReadProcIo(pid_t pid, ProcIo* io) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  long long value = 0;
  *io = ProcIo{};
  while (file >> name >> value) {
    if (name == "rchar:") io->rchar = value;
    if (name == "wchar:") io->wchar = value;
  }
  return io->rchar >= 0 && io->wchar >= 0;
}

// True when the process is blocked in poll or ppoll without a timeout
// (/proc/<pid>/syscall): lektab's key read with no partial key sequence held,
// which it waits out with a timeout.
inline bool BlockedInPollForever(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, fds, count, timeout;
  if (!(file >> number >> fds >> count >> timeout)) return false;
  const unsigned long long arg = std::strtoull(timeout.c_str(), nullptr, 16);
  if (number == "7") return (arg & 0xFFFFFFFFull) == 0xFFFFFFFFull;  // poll(..., -1)
  if (number == "271") return arg == 0;                              // ppoll(..., NULL, ...)
  return false;
}

// Processes (other than zombies already reaped) whose process group or session
// is sid, as "pid (name)" lines; empty when none is left.
inline std::string ProcessesOfSession(pid_t sid) {
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is being looked at: reading its stat then
    // fails (ESRCH), which the stream reports by throwing.
    std::string stat;
    try {
      std::ifstream file(entry.path() / "stat");
      stat.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    if (!(rest >> state >> ppid >> pgrp >> session)) continue;
    if (pgrp == sid || session == sid) found += name + " " + stat.substr(0, close + 1) + "\n";
  }
  return found;
}

// ----- The fixture -----

class LektabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (LektabBinary().empty()) GTEST_SKIP() << "LEKTAB_BINARY is not set: run these tests through ctest";
    ASSERT_TRUE(ScratchDirMake(dir));
  }

  // Ends the program if a test left it running, then checks that nothing of its
  // session survived (and ends what did, so that no test leaves a process).
  void TearDown() override {
    const pid_t pid = s.pid;
    PtyStop(s);
    if (pid <= 0) return;
    const std::string left = ProcessesOfSession(pid);
    EXPECT_EQ(left, "") << "processes left behind";
    if (!left.empty()) kill(-pid, SIGKILL);
  }

  // Writes table as zorvinta.txt (unless null) and starts lektab in the scratch
  // directory.
  bool Start(const char* table, PtyOptions options = {}) {
    if (table != nullptr && !ScratchWrite(dir, "zorvinta.txt", table)) {
      ADD_FAILURE() << "cannot write zorvinta.txt";
      return false;
    }
    options.workDir = dir.path;
    const bool started = PtyStart(s, {LektabBinary()}, options);
    EXPECT_TRUE(started) << s.error;
    return started;
  }

  // Types bytes as keys. Returns false (a failure added) when the terminal is gone.
  bool Type(std::string_view bytes) {
    const bool typed = PtyType(s, bytes);
    EXPECT_TRUE(typed) << "typing " << ::testing::PrintToString(std::string(bytes));
    typedSinceIdle += static_cast<long long>(bytes.size());
    return typed;
  }

  // Waits until lektab has read every byte typed so far, has acted on them and
  // sits in its key read with no sequence half read, and until everything it
  // wrote to the terminal is on the screen. toFiles: how many of the bytes it
  // wrote so far went to files (2000 once lektion.lis is written); besides them
  // and the wake-ups noted with NoteWakeSignal, it must have written nothing
  // but to the terminal.
  bool WaitIdle(long long toFiles = 0) {
    toFiles += wakeBytes;
    const bool idle = PtyWaitFor(s, [this, toFiles](const PtySession& t) {
      if (t.ended) return false;
      ProcIo before, after;
      if (!ReadProcIo(t.pid, &before)) return false;
      const bool waiting = BlockedInPollForever(t.pid);
      if (!ReadProcIo(t.pid, &after) || !waiting) return false;
      if (before.rchar != after.rchar || before.wchar != after.wchar) return false;
      if (after.rchar - rcharAtIdle < typedSinceIdle) return false;
      if (static_cast<long long>(t.transcript.size()) < after.wchar - toFiles) return false;
      lastIdle = after;
      return true;
    });
    EXPECT_TRUE(idle) << "lektab never came back to its key read\n" << PtyDump(s);
    if (idle) {
      rcharAtIdle = lastIdle.rchar;
      typedSinceIdle = 0;
    }
    return idle;
  }

  // A signal was sent whose handler wakes lektab's key read by writing one byte
  // to its own pipe (SIGINT, SIGCONT, SIGWINCH): a write not to the terminal.
  void NoteWakeSignal() { ++wakeBytes; }

  // Waits for the question of the column dialogue and for the key read under it.
  bool WaitForQuestion() {
    const bool shown = PtyWaitForText(s, Question);
    EXPECT_TRUE(shown) << "no question\n" << PtyDump(s) << "stdout: " << s.out;
    return shown && WaitIdle();
  }

  bool QuestionShown() const { return PtyFindText(s, Question); }

  // The marker line of the ruler: positions 1 to 69 in row 4.
  std::string MarkerLine() const { return Cells(s, 2, 70, 4); }

  // From the question to the end: N, the pass, Enter at the first wait, the
  // listing, Enter at the second wait; the program ends with status 0. At the
  // first wait, window 3's interior goes to analysis and lektion.lis to table
  // (each when not null).
  void AnswerNAndRunToTheEnd(std::string* analysis = nullptr, std::string* table = nullptr) {
    ASSERT_TRUE(Type("n"));
    ASSERT_TRUE(WaitForFirstWait());
    if (analysis) *analysis = Interior(s, 42, 59, 7, 24);
    if (table) {
      EXPECT_TRUE(ScratchRead(dir, "lektion.lis", table)) << "no lektion.lis at the first wait";
    }
    ASSERT_TRUE(Type("\r"));
    ASSERT_TRUE(WaitIdle(TableSize));
    const PtyCursorInfo c = PtyCursor(s);
    EXPECT_TRUE(PtyFindText(s, "2000 * ") && c.visible && c.x == 62 && c.y == 24) << "no listing\n" << PtyDump(s);
    ASSERT_TRUE(Type("\r"));
    ExpectExitStatus(0);
  }

  // The first wait after the pass: lektion.lis written whole, lektab in its key
  // read with the cursor shown at the top left of the screen.
  bool WaitForFirstWait() {
    const std::string table = ScratchPath(dir, "lektion.lis");
    const bool written = PtyWaitFor(s, [&table](const PtySession&) {
      std::error_code error;
      return std::filesystem::file_size(table, error) == TableSize && !error;
    });
    EXPECT_TRUE(written) << "lektion.lis never had 2000 bytes\n" << PtyDump(s);
    if (!written || !WaitIdle(TableSize)) return false;
    const PtyCursorInfo c = PtyCursor(s);
    EXPECT_TRUE(c.visible && c.x == 1 && c.y == 1) << "the first wait is not at the top left\n" << PtyDump(s);
    return c.visible && c.x == 1 && c.y == 1;
  }

  static constexpr long long TableSize = 2000;

  void ExpectExitStatus(int code) {
    PtyExit e;
    ASSERT_TRUE(PtyWaitForExit(s, &e)) << "still running\n" << PtyDump(s);
    EXPECT_TRUE(e.exited) << "ended by signal " << e.signal;
    EXPECT_EQ(e.code, code);
  }

  // The terminal after the end: modes as before the start, cursor shown, pen
  // reset, title untouched.
  void ExpectTerminalRestored() { ::ExpectTerminalRestored(s); }

  // The names in the scratch directory, sorted, one a line.
  std::string DirectoryListing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
  }

  ScratchDir dir;
  PtySession s;

 private:
  long long rcharAtIdle = 0;     // bytes read by lektab at the last idle point
  long long typedSinceIdle = 0;  // bytes typed since then
  long long wakeBytes = 0;       // bytes written to the wake pipe by signal handlers
  ProcIo lastIdle;
};

}  // namespace lektabtest
