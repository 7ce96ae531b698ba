// The one fixture of the end-to-end tests of lektab: the tables they run on,
// the screen's layout (the five windows, the question box, the ruler), the
// checks of frames and of the terminal after an end, the settled waits for
// each of lektab's waits (the question, the first wait after the pass, the
// listing), and the fixture class that starts lektab on a table in a scratch
// directory, types keys, waits until it has taken every typed byte and sits in
// its key read again, runs it to its normal end and checks that no process of
// its session is left.
//
// Every wait here that stands before a check of the whole screen is settled
// (PtyWaitSettled, harness.h): its condition holds, the cursor is placed where
// lektab leaves it while it waits, and nothing more is on its way.
//
// Header only: each *_e2e_test.cpp is its own executable (see CMakeLists.txt).
//
// The divisions of this file, in order; new code goes into the one it serves:
//   Tables                          the tables the tests run on and their results
//   The screen's layout             the question, the markers, the five windows
//   Reading the screen              cells and interiors
//   Checks of the screen            frames, column 80, the question box, the end
//   Settled waits at lektab's waits the question, the first wait, the listing
//   A whole run driven to its end   N, Enter, Enter, and how far it got
//   The program as the kernel sees it   its I/O, its waits, its session
//   Runs under faults               the log of the faults met, one-rule cases
//   The fixture                     LektabProgramTest, LektabTest
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"

namespace lektabtest {

// ----- Tables -----

// Three records of the default layout, each 14 characters and CR LF. The table
// gets 66 at position 1, 65 at 123, and 300 mod 256 = 44 at 2000.
constexpr const char* SmallTable =
    "0001 0065 0123\r\n"
    "0002 0066 0001\r\n"
    "0003 0300 2000\r\n";

constexpr long long TableSize = 2000;

// The table a whole run on SmallTable writes.
inline std::string SmallTableResult() {
  std::string table(TableSize, '\0');
  table[0] = 66;
  table[122] = 65;
  table[1999] = 44;
  return table;
}

// What the pass shows in window 3 (rows 7 to 24, as Interior gives them) for
// SmallTable with the default layout.
inline std::string SmallTableAnalysis() {
  std::string rows = "[1 * 65 * 123]\n[2 * 66 * 1]\n[3 * 300 * 2000]\n";
  for (int row = 10; row <= 24; ++row) rows += "[]\n";
  return rows;
}

// A table from an earlier run, 2000 bytes unlike anything a run writes: a run
// that ends before it opens the table keeps it byte for byte; one that ends
// after it and before the table is written leaves it empty.
inline std::string EarlierTable() {
  std::string table(TableSize, '\0');
  for (int i = 0; i < TableSize; ++i) table[static_cast<size_t>(i)] = static_cast<char>((i * 37 + 11) & 0xFF);
  return table;
}

// The file a table's path names: which file it is, its owner, group and mode.
struct TableIdentity {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  uid_t Owner = 0;
  gid_t Group = 0;
  mode_t Mode = 0;
};

inline TableIdentity IdentityOf(const std::string& path) {
  struct stat info;
  TableIdentity id;
  if (lstat(path.c_str(), &info) != 0) return id;
  return {true, info.st_dev, info.st_ino, info.st_uid, info.st_gid, info.st_mode};
}

// A run that ended after it opened the table and before it wrote it leaves
// the table existing and empty: the same file as before, with its owner,
// group and mode.
inline void ExpectEmptiedTable(const std::string& path, const TableIdentity& before) {
  const TableIdentity after = IdentityOf(path);
  ASSERT_TRUE(after.Exists) << path << " is gone";
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0) << path << " is not empty";
  if (!before.Exists) return;
  EXPECT_TRUE(after.Device == before.Device && after.Inode == before.Inode) << path << " is another file";
  EXPECT_EQ(after.Owner, before.Owner) << path << ": owner";
  EXPECT_EQ(after.Group, before.Group) << path << ": group";
  EXPECT_EQ(after.Mode, before.Mode) << path << ": mode";
}

// ----- The screen's layout -----

constexpr const char* Question = "Tabs ändern (J/N)?";
// The end of the question, the same on every terminal (the ä of "ändern" is an
// a on an ASCII one).
constexpr const char* QuestionEnd = "(J/N)?";

// The marker line of the default layout: carets at 1, 4, 6, 9, 11, 14 and the
// record length 16.
inline const std::string DefaultMarkers = "^..^.^..^.^..^.<" + std::string(53, '.');

// The scale of the ruler, positions 1 to 69.
constexpr const char* RulerScale = "123456789012345678901234567890123456789012345678901234567890123456789";

struct Rect {
  int x1, y1, x2, y2;
  bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

constexpr Rect NoRect = {0, 0, -1, -1};
// The question box of the column dialogue: AskYesNo(10, 10, "", "Tabs ändern").
constexpr Rect QuestionBox = {10, 10, 34, 12};

struct WindowFrame {
  int x1, y1, x2, y2;
  int bg;  // PC colour; the foreground is white (15) for all five
  const char* title;
  int titleX;
  const char* footer;
  int footerX;
};

// The five windows; titles and footers centred on their edge as x1 + ((x2 - x1)
// div 2 - length div 2).
constexpr WindowFrame LayoutWindows[] = {
    {1, 6, 20, 25, 1, "Byteweise", 6, "zorvinta.txt", 4},
    {21, 6, 40, 25, 1, "Zeilen", 27, "zorvinta.txt", 24},
    {41, 6, 60, 25, 1, "Analyse", 47, "zorvinta.txt", 44},
    {61, 6, 79, 25, 1, "Ergebnis", 66, "lektion.lis", 65},
    {1, 1, 79, 5, 3, "Tabulatoren", 35, "Bewegung mit Cursortasten, Zum nächsten Tab mit CR", 15},
};

// Where lektab leaves the cursor at its two waits for Enter.
constexpr int FirstWaitX = 1, FirstWaitY = 1;
constexpr int ListingWaitX = 62, ListingWaitY = 24;

// ----- Reading the screen -----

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

// Rows as Interior shows them.
inline std::string Bracketed(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += "[" + row + "]\n";
  return text;
}

// ----- Checks of the screen -----

// A horizontal edge of w in row y with its corners and a text laid over it. On
// a single-byte terminal a letter beyond ASCII in the text (the ä of the
// ruler's footer) is drawn as a near one and takes what the screen shows.
inline std::string Edge(const PtySession& s, const WindowFrame& w, int y, char32_t left, char32_t right,
                        const char* text, int textX) {
  std::u32string edge = left + std::u32string(static_cast<size_t>(w.x2 - w.x1 - 1), U'─') + right;
  std::u32string over = Utf8Decode(text);
  for (size_t i = 0; s.charset != PtyCharset::Utf8 && i < over.size(); ++i) {
    if (over[i] >= 0x80) over[i] = PtyCell(s, textX + static_cast<int>(i), y).glyph;
  }
  edge.replace(static_cast<size_t>(textX - w.x1), over.size(), over);
  return Utf8Encode(edge);
}

// What a check of a frame leaves out: the cells of a box drawn over the window,
// and the colours (on a terminal without colours).
struct FrameCheck {
  Rect hidden = NoRect;
  bool colours = true;
};

// Checks the frame of w: both edges with their title and footer, the sides,
// and (unless told) the colours of every cell of the window: its background,
// white for the frame and every glyph, no blink, underline or reverse.
inline void ExpectFrame(const PtySession& s, const WindowFrame& w, FrameCheck check = {}) {
  SCOPED_TRACE(std::string("window \"") + w.title + "\"\n" + PtyDump(s));
  const Rect& hidden = check.hidden;
  if (!hidden.Contains(w.x1, w.y1) && !hidden.Contains(w.x2, w.y1)) {
    EXPECT_EQ(Cells(s, w.x1, w.x2, w.y1), Edge(s, w, w.y1, U'┌', U'┐', w.title, w.titleX));
  }
  EXPECT_EQ(Cells(s, w.x1, w.x2, w.y2), Edge(s, w, w.y2, U'└', U'┘', w.footer, w.footerX));
  for (int y = w.y1 + 1; y < w.y2; ++y) {
    for (int x : {w.x1, w.x2}) {
      if (hidden.Contains(x, y)) continue;
      EXPECT_EQ(PtyCell(s, x, y).glyph, U'│') << "(" << x << ", " << y << ")";
    }
  }
  if (!check.colours) return;
  for (int y = w.y1; y <= w.y2; ++y) {
    for (int x = w.x1; x <= w.x2; ++x) {
      if (hidden.Contains(x, y)) continue;
      const PtyCellInfo cell = PtyCell(s, x, y);
      const bool edge = x == w.x1 || x == w.x2 || y == w.y1 || y == w.y2;
      EXPECT_EQ(cell.bg, w.bg) << "(" << x << ", " << y << ")";
      if (edge || cell.glyph != U' ') {
        EXPECT_EQ(cell.fg, 15) << "(" << x << ", " << y << ")";
      }
      EXPECT_FALSE(cell.blink || cell.underline || cell.reverse) << "(" << x << ", " << y << ")";
    }
  }
}

// All five frames.
inline void ExpectFrames(const PtySession& s, FrameCheck check = {}) {
  for (const WindowFrame& w : LayoutWindows) ExpectFrame(s, w, check);
}

// Column 80 is never drawn on: blank in the terminal's own or black background.
inline void ExpectColumn80Untouched(const PtySession& s) {
  for (int y = 1; y <= 25; ++y) {
    const PtyCellInfo cell = PtyCell(s, 80, y);
    EXPECT_EQ(cell.glyph, U' ') << "row " << y;
    EXPECT_TRUE(cell.bg == 0 || cell.bg == PtyDefaultColour) << "row " << y << " background " << cell.bg;
  }
}

// The question box over rows 10 to 12, white on green, with the cursor hidden
// while it waits. question: the text as the terminal shows it.
inline void ExpectQuestionBox(const PtySession& s, const char* question = Question, bool colours = true) {
  SCOPED_TRACE(PtyDump(s));
  EXPECT_EQ(Cells(s, 10, 34, 10), "┌───────────────────────┐");
  EXPECT_EQ(Cells(s, 10, 34, 11), std::string("│  ") + question + "   │");
  EXPECT_EQ(Cells(s, 10, 34, 12), "└───────────────────────┘");
  if (colours) {
    for (int y = 10; y <= 12; ++y) {
      for (int x = 10; x <= 34; ++x) EXPECT_EQ(PtyCell(s, x, y).bg, 2) << "(" << x << ", " << y << ")";
    }
    EXPECT_EQ(PtyCell(s, 13, 11).fg, 15);
  }
  EXPECT_FALSE(PtyCursor(s).visible) << "the cursor is hidden while the question waits";
}

// The terminal after the end: modes as before the start, cursor shown, pen
// reset, title untouched.
inline void ExpectTerminalRestored(const PtySession& s) {
  termios after;
  ASSERT_TRUE(PtyModes(s, &after));
  std::string diff;
  EXPECT_TRUE(PtyModesEqual(s.startModes, after, &diff)) << diff;
  EXPECT_TRUE(PtyCursor(s).visible);
  const PtyCellInfo pen = PtyPen(s);
  EXPECT_EQ(pen.fg, PtyDefaultColour);
  EXPECT_EQ(pen.bg, PtyDefaultColour);
  EXPECT_FALSE(pen.bold || pen.blink || pen.reverse || pen.underline);
  EXPECT_EQ(s.titleSets, 0) << "title set to \"" << s.title << "\"";
}

// ----- Settled waits at lektab's waits -----

// The question, the cursor hidden under it, the screen settled. text: the
// question as the terminal shows it (QuestionEnd fits every terminal). Also
// true when lektab ended first and the question is on its last screen.
inline bool SettledAtQuestion(PtySession& s, const char* text = QuestionEnd, int deadlineMs = PtyDefaultDeadlineMs) {
  const std::string wanted = text;
  return PtyWaitSettled(
      s, [&wanted](const PtySession& t) { return PtyFindText(t, wanted) && !PtyCursor(t).visible; }, deadlineMs);
}

// The first wait after the pass: text shown (null: anything), the cursor shown
// at the top left, the screen settled.
inline bool SettledAtFirstWait(PtySession& s, const char* text = nullptr, int deadlineMs = PtyDefaultDeadlineMs) {
  const std::string wanted = text != nullptr ? text : "";
  return PtyWaitSettled(
      s,
      [&wanted](const PtySession& t) {
        return PtyCursorAt(t, FirstWaitX, FirstWaitY, true) && (wanted.empty() || PtyFindText(t, wanted));
      },
      deadlineMs);
}

// The listing's wait: text shown ("2000 * " unless told), the cursor shown
// where the second wait echoes, the screen settled.
inline bool SettledAtListing(PtySession& s, const char* text = "2000 * ", int deadlineMs = PtyDefaultDeadlineMs) {
  const std::string wanted = text;
  return PtyWaitSettled(
      s,
      [&wanted](const PtySession& t) {
        return PtyCursorAt(t, ListingWaitX, ListingWaitY, true) && PtyFindText(t, wanted);
      },
      deadlineMs);
}

// ----- A whole run driven to its end -----

// How far a run driven by DriveWholeRun got.
struct RunResult {
  bool asked = false;      // the question of the column dialogue was shown
  bool converted = false;  // the pass ended and the program waited for Enter
  bool listed = false;     // the listing was shown and the program waited again
  bool endedInTime = false;
  PtyExit exit;
};

// Answers the question with N and confirms both waits, each once it shows and
// the screen has settled, until the program ends. Runs on SmallTable.
// atQuestion (if any) runs while the question waits; question: the question as
// the terminal shows it.
inline RunResult DriveWholeRun(PtySession& s, const std::function<void()>& atQuestion = nullptr,
                               const char* question = QuestionEnd) {
  RunResult r;
  r.asked = SettledAtQuestion(s, question) && !s.ended;
  if (r.asked && atQuestion) atQuestion();
  if (r.asked && PtyType(s, "n")) {
    r.converted = SettledAtFirstWait(s, "3 * 300 * 2000") && !s.ended;
    if (r.converted && PtyType(s, "\r")) {
      r.listed = SettledAtListing(s, "2000 * 44") && !s.ended;
      if (r.listed) PtyType(s, "\r");
    }
  }
  r.endedInTime = PtyWaitForExit(s, &r.exit);
  return r;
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

// Write calls pid has made so far, failed ones included (syscw of
// /proc/<pid>/io); -1 when unknown.
inline long long WriteCalls(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  long long value = 0;
  while (file >> name >> value)
    if (name == "syscw:") return value;
  return -1;
}

// True when pid has stopped (by SIGTSTP and the like) and the stop is still to
// be reported: as a shell sees it before it sends SIGCONT.
inline bool StoppedBySignal(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid &&
         info.si_code == CLD_STOPPED;
}

// ----- Runs under faults -----

// How often line stands in text: a fault's line in the log of the faults met
// (FaultRunArgv, harness.h).
inline std::size_t Count(const std::string& text, const std::string& line) {
  std::size_t n = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

// The faults met so far, one a line ("read EAGAIN"), as the fault injector
// logs them to faults.log in logDir; empty when none was met.
inline std::string FaultsMet(const ScratchDir& logDir) {
  std::string log;
  ScratchRead(logDir, "faults.log", &log);
  return log;
}

// A case of a table of fault tests that differ in one rule alone: its name
// (the last part of the test's name), the rule as the fault injector takes it,
// and the line the injector logs when the fault is met.
struct RuleCase {
  const char* name;
  const char* rule;
  const char* met;
};

inline void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// The test name of a case, for INSTANTIATE_TEST_SUITE_P.
inline std::string RuleCaseName(const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; }

// ----- The fixture -----

// Tests of lektab that make their folders and sessions themselves, as many
// as a case needs: skipped where the program is not known.
class LektabProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (LektabBinary().empty()) GTEST_SKIP() << "LEKTAB_BINARY is not set: run these tests through ctest";
  }
};

// Tests of one run of lektab in a scratch directory of its own.
class LektabTest : public LektabProgramTest {
 protected:
  void SetUp() override {
    LektabProgramTest::SetUp();
    if (IsSkipped()) return;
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
    return table != nullptr ? Start(std::string_view(table), options) : StartWithoutTable(options);
  }

  bool Start(std::string_view table, PtyOptions options = {}) {
    if (!ScratchWrite(dir, "zorvinta.txt", table)) {
      ADD_FAILURE() << "cannot write zorvinta.txt";
      return false;
    }
    return StartWithoutTable(options);
  }

  // Starts lektab in the scratch directory as it is.
  bool StartWithoutTable(PtyOptions options = {}) {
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
  // wrote to the terminal is on the screen and the screen has settled.
  // toFiles: how many of the bytes it wrote so far went to files (2000 once
  // lektion.lis is written); besides them and the wake-ups noted with
  // NoteWakeSignal, it must have written nothing but to the terminal.
  bool WaitIdle(long long toFiles = 0) {
    toFiles += wakeBytes;
    const bool idle = PtyWaitSettled(s, [this, toFiles](const PtySession& t) {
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

  // Waits until everything lektab wrote to the terminal so far is on the screen
  // and the screen has settled, lektab running or stopped; toFiles as for
  // WaitIdle. A byte just written may still be with the kernel, on its way to
  // the reader and counted nowhere the test can see: a screen quiet for a
  // while alone does not tell that it has come.
  bool WaitAllShown(long long toFiles = 0) {
    toFiles += wakeBytes;
    const bool shown = PtyWaitSettled(s, [toFiles](const PtySession& t) {
      ProcIo io;
      return ReadProcIo(t.pid, &io) && static_cast<long long>(t.transcript.size()) >= io.wchar - toFiles;
    });
    EXPECT_TRUE(shown) << "what lektab wrote never reached the screen\n" << PtyDump(s);
    return shown;
  }

  // A signal was sent whose handler wakes lektab's key read by writing one byte
  // to its own pipe (SIGINT, SIGCONT, SIGWINCH): a write not to the terminal.
  void NoteWakeSignal() { ++wakeBytes; }

  // Waits for the question of the column dialogue and for the key read under it.
  bool WaitForQuestion() {
    const bool shown = SettledAtQuestion(s, Question);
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
    EXPECT_TRUE(PtyFindText(s, "2000 * ") && PtyCursorAt(s, ListingWaitX, ListingWaitY, true)) << "no listing\n"
                                                                                               << PtyDump(s);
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
    const bool atTopLeft = PtyCursorAt(s, FirstWaitX, FirstWaitY, true);
    EXPECT_TRUE(atTopLeft) << "the first wait is not at the top left\n" << PtyDump(s);
    return atTopLeft;
  }

  void ExpectExitStatus(int code) {
    PtyExit e;
    ASSERT_TRUE(PtyWaitForExit(s, &e)) << "still running\n" << PtyDump(s);
    EXPECT_TRUE(e.exited) << "ended by signal " << e.signal;
    EXPECT_EQ(e.code, code);
  }

  // The terminal after the end: modes as before the start, cursor shown, pen
  // reset, title untouched.
  void ExpectTerminalRestored() { lektabtest::ExpectTerminalRestored(s); }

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
