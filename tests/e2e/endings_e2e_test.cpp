// End-to-end tests of every way lektab ends, and of the signals it lives
// through, in an 80 x 25 pseudo-terminal: Ctrl-Break (SIGINT) and a typed
// Ctrl+C at the question, the ending signals (SIGTERM, SIGHUP, SIGQUIT), crash
// signals, the terminal going away, a runtime error, the normal end, a stop and
// a continue, and a window made too small and large again.
//
// After each end: the terminal's modes as before the start, the cursor shown,
// the pen reset, the screen as lektab left it, lektion.lis existing and empty
// when the pass had not ended, no half-written table left, and no process of
// lektab's session left behind (the fixture's TearDown).
//
// The divisions of this file, in order; new code goes into the one it serves:
//   copies of the screen, the terminal's modes and the fixture (Endings)
//   Ctrl-Break and Ctrl+C
//   Signals that end the program
//   The terminal going away
//   A runtime error and the normal end
//   Stop and continue
//   A window too small, and large again
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"
#include "support/report.h"

namespace {

using lektabtest::Cells;
using lektabtest::SmallTable;

// A table from an earlier run, which an end before the table is written leaves empty.
const std::string OldTable = lektabtest::EarlierTable();

// The glyph and colours of every cell.
struct CellCopy {
  char32_t glyph;
  int fg;
  int bg;
};

struct ScreenCopy {
  int rows = 0;
  int cols = 0;
  std::vector<CellCopy> cells;
};

ScreenCopy CopyScreen(const PtySession& s) {
  ScreenCopy copy{s.rows, s.cols, {}};
  for (int y = 1; y <= s.rows; ++y) {
    for (int x = 1; x <= s.cols; ++x) {
      const PtyCellInfo cell = PtyCell(s, x, y);
      copy.cells.push_back({cell.glyph, cell.fg, cell.bg});
    }
  }
  return copy;
}

// The cells that differ from copy, except those for which skip(x, y) holds, as
// "(x, y) glyph/fg/bg -> glyph/fg/bg" lines (at most 20); empty when none.
std::string Differences(
    const PtySession& s, const ScreenCopy& copy,
    const std::function<bool(int, int)>& skip = [](int, int) { return false; }) {
  if (s.rows != copy.rows || s.cols != copy.cols) return "the size changed\n";
  std::string text;
  int shown = 0;
  for (int y = 1; y <= copy.rows; ++y) {
    for (int x = 1; x <= copy.cols; ++x) {
      if (skip(x, y)) continue;
      const CellCopy& was = copy.cells[static_cast<size_t>((y - 1) * copy.cols + (x - 1))];
      const PtyCellInfo now = PtyCell(s, x, y);
      if (now.glyph == was.glyph && now.fg == was.fg && now.bg == was.bg) continue;
      if (++shown > 20) return text + "...\n";
      text += "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + Utf8Encode(std::u32string(1, was.glyph)) +
              "/" + std::to_string(was.fg) + "/" + std::to_string(was.bg) + " -> " +
              Utf8Encode(std::u32string(1, now.glyph)) + "/" + std::to_string(now.fg) + "/" + std::to_string(now.bg) +
              "\n";
    }
  }
  return text;
}

// True when pid has stopped (and the stop is still to be reported).
bool Stopped(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid &&
         info.si_code == CLD_STOPPED;
}

bool Canonical(const PtySession& s) {
  termios modes;
  return PtyModes(s, &modes) && (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
}

bool Raw(const PtySession& s) {
  termios modes;
  return PtyModes(s, &modes) && !(modes.c_lflag & (ICANON | ECHO | ISIG));
}

class Endings : public lektabtest::LektabTest {
 protected:
  // lektab on SmallTable with an earlier lektion.lis, waiting at the question;
  // no core files from crash signals.
  void StartAtTheQuestion() {
    ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", OldTable));
    tableBefore = lektabtest::IdentityOf(ScratchPath(dir, "lektion.lis"));
    ASSERT_TRUE(Start(SmallTable));
    const rlimit none{0, 0};
    ASSERT_EQ(prlimit(s.pid, RLIMIT_CORE, &none, nullptr), 0) << strerror(errno);
    ASSERT_TRUE(WaitForQuestion());
  }

  // The table, emptied when the run opened it, is still there and empty, the
  // same file with its owner, group and mode, and no other file is left.
  void ExpectTableEmptied() {
    EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
    lektabtest::ExpectEmptiedTable(ScratchPath(dir, "lektion.lis"), tableBefore);
  }

  lektabtest::TableIdentity tableBefore;

  void Signal(int signal) { ASSERT_EQ(kill(s.pid, signal), 0) << strerror(errno); }

  // Sets the terminal's size as a terminal emulator does when its window
  // changes; lektab's handler of SIGWINCH wakes its key read.
  void Resize(int rows, int cols) {
    ASSERT_TRUE(PtyResize(s, rows, cols)) << strerror(errno);
    NoteWakeSignal();
  }
};

// ----- Ctrl-Break and Ctrl+C -----

TEST_F(Endings, CtrlBreakAtTheQuestionWritesCaretCAndEndsWith255) {
  StartAtTheQuestion();
  const ScreenCopy before = CopyScreen(s);
  const PtyCursorInfo at = PtyCursor(s);
  Signal(SIGINT);
  ExpectExitStatus(255);
  SCOPED_TRACE(PtyDump(s));
  EXPECT_EQ(Cells(s, at.x, at.x + 1, at.y), "^C") << "at the cursor (" << at.x << ", " << at.y << ")";
  EXPECT_EQ(Differences(s, before, [&at](int x, int y) { return y == at.y && (x == at.x || x == at.x + 1); }), "");
  // The line end after it puts the cursor at the start of the next row.
  const PtyCursorInfo after = PtyCursor(s);
  EXPECT_EQ(after.x, 1);
  EXPECT_EQ(after.y, at.y + 1);
  ExpectTerminalRestored();
  ExpectTableEmptied();
}

TEST_F(Endings, CtrlCTypedAtTheQuestionIsAnOrdinaryKey) {
  StartAtTheQuestion();
  const ScreenCopy before = CopyScreen(s);
  ASSERT_TRUE(Type("\x03"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_FALSE(s.ended) << "ended with " << s.exit.code;
  EXPECT_TRUE(QuestionShown());
  EXPECT_EQ(Differences(s, before), "");
  // The question still waits: N answers it and the run goes on to its end.
  AnswerNAndRunToTheEnd();
  EXPECT_FALSE(PtyFindText(s, "^C")) << PtyDump(s);
  ExpectTerminalRestored();
}

// ----- Signals that end the program -----

struct EndingSignal {
  const char* name;
  int signal;
  int status;  // the exit status; 0: the process dies by the signal itself
};

void PrintTo(const EndingSignal& c, std::ostream* os) { *os << c.name; }

// clang-format off
const EndingSignal EndingSignalCases[] = {
    {"SIGTERM", SIGTERM, 128 + SIGTERM}, {"SIGHUP", SIGHUP, 128 + SIGHUP},  {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
    {"SIGSEGV", SIGSEGV, 0},             {"SIGBUS", SIGBUS, 0},             {"SIGFPE", SIGFPE, 0},
    {"SIGILL", SIGILL, 0},               {"SIGABRT", SIGABRT, 0},
};
// clang-format on

class EndingSignals : public Endings, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(EndingSignals, AtTheQuestionRestoreTheTerminalAndLeaveTheTableEmpty) {
  const EndingSignal& ending = GetParam();
  StartAtTheQuestion();
  const ScreenCopy before = CopyScreen(s);
  Signal(ending.signal);
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e)) << "still running after " << ending.name;
  if (ending.status != 0) {
    EXPECT_TRUE(e.exited) << "died by signal " << e.signal;
    EXPECT_EQ(e.code, ending.status);
  } else {
    EXPECT_FALSE(e.exited) << "exited with " << e.code;
    EXPECT_EQ(e.signal, ending.signal);
  }
  // The screen stays as it was; only the terminal's modes, cursor and pen go back.
  EXPECT_EQ(Differences(s, before), "") << PtyDump(s);
  ExpectTerminalRestored();
  ExpectTableEmptied();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignals, ::testing::ValuesIn(EndingSignalCases),
                         [](const ::testing::TestParamInfo<EndingSignal>& param) {
                           return std::string(param.param.name);
                         });

// lektab as the first process of its own PID namespace, as a container runs
// it: the kernel lets no signal with its default action reach that process, so
// the crash signal raised again after the restore does not end it. It still
// ends there, with 128 + the signal, the terminal and the table put back as
// at every crash.
TEST_F(Endings, AsAContainersFirstProcessACrashSignalEndsWith128PlusIt) {
  if (geteuid() != 0) GTEST_SKIP() << "a PID namespace of its own needs root";
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", OldTable));
  tableBefore = lektabtest::IdentityOf(ScratchPath(dir, "lektion.lis"));
  PtyOptions options;
  options.workDir = dir.path;
  ASSERT_TRUE(PtyStart(s, {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", LektabBinary()}, options)) << s.error;
  ASSERT_TRUE(PtyWaitForText(s, lektabtest::Question)) << PtyDump(s);
  // unshare's one child: lektab, process 1 of the namespace.
  std::ifstream children("/proc/" + std::to_string(s.pid) + "/task/" + std::to_string(s.pid) + "/children");
  pid_t lektab = 0;
  ASSERT_TRUE(children >> lektab) << "unshare has no child";
  std::ifstream status("/proc/" + std::to_string(lektab) + "/status");
  std::string line;
  std::string inner;
  while (std::getline(status, line))
    if (line.rfind("NSpid:", 0) == 0) inner = line;
  ASSERT_EQ(inner.substr(inner.find_last_of(" \t") + 1), "1") << inner;
  const rlimit none{0, 0};
  ASSERT_EQ(prlimit(lektab, RLIMIT_CORE, &none, nullptr), 0) << strerror(errno);
  ASSERT_TRUE(PtyWaitSettled(s, [lektab](const PtySession&) { return lektabtest::BlockedInPollForever(lektab); }))
      << "lektab never came back to its key read";
  const ScreenCopy before = CopyScreen(s);
  ASSERT_EQ(kill(lektab, SIGSEGV), 0) << strerror(errno);
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e)) << "still running after SIGSEGV";
  EXPECT_TRUE(e.exited) << "died by signal " << e.signal;
  EXPECT_EQ(e.code, 128 + SIGSEGV);
  EXPECT_EQ(Differences(s, before), "") << PtyDump(s);
  ExpectTerminalRestored();
  ExpectTableEmptied();
}

// A stopped lektab that a signal ends before it goes on (a shell that ends
// sends its stopped jobs SIGHUP, then SIGCONT; SIGTERM pending meanwhile
// likewise) ends with 128 + the signal. The stop gave the terminal back, with
// its modes, to whatever uses it now: the end writes nothing more to it and
// takes no raw mode again.
class EndingSignalsWhileStopped : public Endings, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(EndingSignalsWhileStopped, EndWithoutAByteMoreAndTheModesAsFound) {
  const EndingSignal& ending = GetParam();
  StartAtTheQuestion();
  Signal(SIGTSTP);
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return Stopped(t.pid); })) << "not stopped";
  ASSERT_TRUE(PtyWaitSettled(s, [](const PtySession& t) { return PtyCursor(t).visible; }))
      << "cursor hidden while stopped";
  const std::size_t written = s.transcript.size();
  Signal(ending.signal);
  Signal(SIGCONT);
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e)) << "still running after " << ending.name;
  EXPECT_TRUE(e.exited) << "died by signal " << e.signal;
  EXPECT_EQ(e.code, ending.status);
  EXPECT_EQ(s.transcript.substr(written), "");
  ExpectTerminalRestored();
  ExpectTableEmptied();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalsWhileStopped,
                         ::testing::Values(EndingSignalCases[0], EndingSignalCases[1], EndingSignalCases[2]),
                         [](const ::testing::TestParamInfo<EndingSignal>& param) {
                           return std::string(param.param.name);
                         });

// ----- The terminal going away -----

TEST_F(Endings, TerminalGoingAwayEndsTheProgramWithoutSpinning) {
  using Clock = std::chrono::steady_clock;
  StartAtTheQuestion();
  // Closing the only master hangs the terminal up under the waiting key read.
  close(s.master);
  s.master = -1;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  siginfo_t info{};
  bool gone = false;
  while (!gone && Clock::now() < deadline) {
    info.si_pid = 0;
    gone = waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == s.pid;
    if (!gone) poll(nullptr, 0, 10);
  }
  if (!gone) {
    ADD_FAILURE() << "still running 5 s after the hang-up";
    kill(-s.pid, SIGKILL);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(s.pid, &status, 0, &usage), s.pid);
  s.ended = true;
  s.exit.exited = WIFEXITED(status);
  s.exit.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  s.exit.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (!gone) return;

  // Whichever lektab notices first, the hang-up signal (129) or the key read
  // that finds no terminal (1), it ends by itself.
  EXPECT_TRUE(s.exit.exited) << "died by signal " << s.exit.signal;
  EXPECT_TRUE(s.exit.code == 128 + SIGHUP || s.exit.code == 1) << "status " << s.exit.code;
  // A key read that took the hang-up for "no key yet" would have spun until
  // the end of the deadline.
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  EXPECT_LT(cpu, 0.5) << "CPU seconds used in all";
  RecordProperty("exit_status", s.exit.code);
  RecordProperty("cpu_microseconds", static_cast<int>(cpu * 1e6));
  ExpectTableEmptied();
}

// ----- A runtime error and the normal end -----

TEST_F(Endings, MissingTableEndsWithStatus2) {
  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  ASSERT_TRUE(Start(nullptr, options));
  ExpectExitStatus(2);
  EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(s.out, 2)) << "stdout: " << s.out;
  ExpectTerminalRestored();
  EXPECT_EQ(DirectoryListing(), "") << "the table is created only after the input opened";
}

TEST_F(Endings, NormalEndWithStatus0) {
  StartAtTheQuestion();
  AnswerNAndRunToTheEnd();
  ExpectTerminalRestored();
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
  std::string table;
  ASSERT_TRUE(ScratchRead(dir, "lektion.lis", &table));
  EXPECT_EQ(table.size(), 2000u);
  EXPECT_NE(table, OldTable);
}

// ----- Stop and continue -----

TEST_F(Endings, StopPutsTheModesBackAndContinueTakesRawModeAndRepaints) {
  StartAtTheQuestion();
  const ScreenCopy before = CopyScreen(s);
  Signal(SIGTSTP);
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return Stopped(t.pid); })) << "not stopped";
  // While stopped: the modes found at the start (canonical input with echo),
  // and, once the bytes written before the stop are on the screen, the cursor
  // shown and the pen reset.
  termios modes;
  ASSERT_TRUE(PtyModes(s, &modes));
  std::string diff;
  EXPECT_TRUE(PtyModesEqual(s.startModes, modes, &diff)) << diff;
  EXPECT_TRUE(Canonical(s));
  EXPECT_TRUE(PtyWaitSettled(s, [](const PtySession& t) {
    const PtyCellInfo pen = PtyPen(t);
    return PtyCursor(t).visible && pen.fg == PtyDefaultColour && pen.bg == PtyDefaultColour;
  })) << "cursor hidden or pen set while stopped";
  EXPECT_TRUE(Stopped(s.pid)) << "no longer stopped";

  // Something else uses the terminal meanwhile and clears it.
  const char clear[] = "\x1b[0m\x1b[H\x1b[2J";
  vterm_input_write(s.vt, clear, sizeof clear - 1);
  ASSERT_FALSE(PtyFindText(s, "Tabulatoren"));

  Signal(SIGCONT);
  NoteWakeSignal();
  ASSERT_TRUE(PtyWaitFor(s, [&before](const PtySession& t) { return Raw(t) && Differences(t, before).empty(); }))
      << "not raw and repainted after SIGCONT\n"
      << Differences(s, before) << PtyDump(s);
  ASSERT_TRUE(WaitIdle());
  EXPECT_FALSE(PtyCursor(s).visible) << "the question hides the cursor again";
  // The question still waits.
  AnswerNAndRunToTheEnd();
  ExpectTerminalRestored();
}

// A parent as a job-control shell is to lektab: lektab in a process group of
// its own in the terminal's session (so that the group is not orphaned and a
// stop by SIGTSTP is not dropped), in the terminal's foreground. The parent
// waits with WUNTRACED, writes "stopped by N" on standard error for each stop,
// and ends with lektab's status.
[[noreturn]] void JobControlParent() {
  signal(SIGTTOU, SIG_IGN);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0 || tcsetpgrp(tty, getpid()) != 0) _exit(97);
    signal(SIGTTOU, SIG_DFL);
    const std::string binary = LektabBinary();
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(child, &status, WUNTRACED);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) _exit(96);
    if (WIFSTOPPED(status)) {
      char line[32];
      const int n = std::snprintf(line, sizeof line, "stopped by %d\n", WSTOPSIG(status));
      if (write(2, line, static_cast<size_t>(n)) != n) _exit(95);
      continue;
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
}

// The first child of pid (/proc/<pid>/task/<pid>/children), or 0.
pid_t ChildOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  long child = 0;
  return file >> child ? static_cast<pid_t>(child) : 0;
}

// The stop is by SIGTSTP itself, as the parent sees it (waitpid with
// WUNTRACED: WSTOPSIG 20, which a shell shows as 148); after the
// continuation the handler is back, so a second stop puts the modes back
// again and is by SIGTSTP too; then the run goes on to its normal end.
TEST_F(Endings, AStopIsBySigtstpItselfEachTime) {
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  PtyOptions options;
  options.workDir = dir.path;
  options.stderrTo = PtyStream::Pipe;
  ASSERT_TRUE(PtyStartFunction(s, JobControlParent, options)) << s.error;
  ASSERT_TRUE(PtyWaitForText(s, lektabtest::QuestionEnd)) << PtyDump(s);
  pid_t lektab = 0;
  ASSERT_TRUE(PtyWaitFor(s, [&lektab](const PtySession& t) { return (lektab = ChildOf(t.pid)) > 0; }));
  ASSERT_TRUE(PtyWaitFor(s, [&lektab](const PtySession&) { return lektabtest::BlockedInPollForever(lektab); }));
  for (int stop = 1; stop <= 2; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    ASSERT_EQ(kill(lektab, SIGTSTP), 0) << strerror(errno);
    const std::string reported = "stopped by " + std::to_string(SIGTSTP) + "\n";
    ASSERT_TRUE(PtyWaitFor(s,
                           [&reported, stop](const PtySession& t) {
                             std::size_t count = 0;
                             for (std::size_t at = t.err.find(reported); at != std::string::npos;
                                  at = t.err.find(reported, at + 1))
                               ++count;
                             return static_cast<int>(count) >= stop;
                           }))
        << "not stopped; stderr [" << s.err << "]";
    EXPECT_EQ(s.err.substr(s.err.size() - reported.size()), reported) << "stderr [" << s.err << "]";
    EXPECT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return Canonical(t); })) << "modes not put back";
    ASSERT_EQ(kill(lektab, SIGCONT), 0);
    ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return Raw(t); })) << "not raw after SIGCONT";
    ASSERT_TRUE(PtyWaitFor(s, [&lektab](const PtySession&) { return lektabtest::BlockedInPollForever(lektab); }));
  }
  ASSERT_TRUE(PtyType(s, "n"));
  ASSERT_TRUE(PtyWaitForText(s, "3 * 300 * 2000")) << PtyDump(s);
  ASSERT_TRUE(PtyWaitFor(s, [&lektab](const PtySession&) { return lektabtest::BlockedInPollForever(lektab); }));
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(PtyWaitForText(s, "2000 * 44")) << PtyDump(s);
  ASSERT_TRUE(PtyWaitFor(s, [&lektab](const PtySession&) { return lektabtest::BlockedInPollForever(lektab); }));
  ASSERT_TRUE(PtyType(s, "\r"));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 0);
}

// Under a real job-control shell (bash, interactive, in the terminal):
// SIGTSTP sent to the terminal's foreground group, as the terminal sends it
// for the suspend key (lektab reads Ctrl+Z itself as an ordinary key, in raw
// mode), stops lektab; the shell reports it and `echo $?` shows 148; `fg`
// brings it back with its screen repainted as it was, and the run goes on to
// its normal end (status 0, the table written).
TEST_F(Endings, UnderBashAStopShows148AndFgBringsTheScreenBack) {
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  PtyOptions options;
  options.workDir = dir.path;
  options.env = {"PS1=$ ", "HOME=" + dir.path, "HISTFILE=/dev/null", "INPUTRC=/dev/null", "PROMPT_COMMAND", "BASH_ENV",
                 "ENV"};
  ASSERT_TRUE(PtyStart(s, {"bash", "--norc", "--noprofile", "-i"}, options)) << s.error;
  ASSERT_TRUE(PtyWaitForText(s, "$ ")) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, LektabBinary() + "\r"));
  pid_t lektab = 0;
  ASSERT_TRUE(PtyWaitFor(s, [&lektab](const PtySession& t) {
    lektab = ChildOf(t.pid);
    return lektab > 0 && PtyFindText(t, lektabtest::Question) && lektabtest::BlockedInPollForever(lektab);
  })) << PtyDump(s);
  ASSERT_TRUE(lektabtest::SettledAtQuestion(s, lektabtest::Question)) << PtyDump(s);
  const ScreenCopy before = CopyScreen(s);

  const pid_t foreground = tcgetpgrp(s.master);
  ASSERT_EQ(foreground, getpgid(lektab)) << "lektab is not the terminal's foreground job";
  ASSERT_NE(foreground, getpgid(s.pid));
  ASSERT_EQ(kill(-foreground, SIGTSTP), 0) << strerror(errno);
  ASSERT_TRUE(PtyWaitForText(s, "Stopped")) << "the shell reports no stop\n" << PtyDump(s);
  ASSERT_TRUE(PtyWaitSettled(s, nullptr));
  ASSERT_TRUE(PtyType(s, "echo status=$?\r"));
  EXPECT_TRUE(PtyWaitForText(s, "status=148")) << PtyDump(s);

  ASSERT_TRUE(PtyType(s, "fg\r"));
  EXPECT_TRUE(PtyWaitSettled(s,
                             [&before, lektab](const PtySession& t) {
                               return Raw(t) && Differences(t, before).empty() &&
                                      lektabtest::BlockedInPollForever(lektab);
                             }))
      << "not brought back with its screen\n"
      << Differences(s, before) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "n"));
  ASSERT_TRUE(PtyWaitForText(s, "3 * 300 * 2000")) << PtyDump(s);
  ASSERT_TRUE(PtyWaitFor(s, [lektab](const PtySession&) { return lektabtest::BlockedInPollForever(lektab); }));
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(PtyWaitForText(s, "2000 * 44")) << PtyDump(s);
  ASSERT_TRUE(PtyWaitFor(s, [lektab](const PtySession&) { return lektabtest::BlockedInPollForever(lektab); }));
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(PtyWaitFor(s, [lektab](const PtySession&) { return kill(lektab, 0) != 0; })) << "lektab did not end";
  ASSERT_TRUE(PtyWaitSettled(s, nullptr));
  ASSERT_TRUE(PtyType(s, "echo status=$?\r"));
  EXPECT_TRUE(PtyWaitForText(s, "status=0")) << PtyDump(s);
  std::string table;
  EXPECT_TRUE(ScratchRead(dir, "lektion.lis", &table));
  EXPECT_EQ(table, lektabtest::SmallTableResult());
  ASSERT_TRUE(PtyType(s, "exit\r"));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e)) << PtyDump(s);
  EXPECT_TRUE(e.exited && e.code == 0) << "bash ended with " << e.code << ", signal " << e.signal;
}

// ----- A window too small, and large again -----

TEST_F(Endings, TooSmallWindowShowsTheNoticeAndTheFullSizeThePageAgain) {
  StartAtTheQuestion();
  const ScreenCopy before = CopyScreen(s);
  // The notice, centred on the screen, with the terminal's present size.
  auto noticeShown = [](int columns, int rows, std::vector<std::string> lines) {
    return [columns, rows, lines](const PtySession& t) {
      const int top = (rows - static_cast<int>(lines.size())) / 2 + 1;
      for (int y = 1; y <= rows; ++y) {
        const int i = y - top;
        const std::string line = i >= 0 && i < static_cast<int>(lines.size()) ? lines[i] : "";
        const int left = (columns - static_cast<int>(Utf8Decode(line).size())) / 2;
        std::string row = std::string(line.empty() ? 0 : left, ' ') + line;
        row += std::string(columns - Utf8Decode(row).size(), ' ');
        if (PtyRowText(t, y) != row) return false;
      }
      return true;
    };
  };

  Resize(20, 60);
  const auto at60x20 =
      noticeShown(60, 20,
                  {"Das Terminal ist zu klein.", "", "lektab braucht mindestens 80 × 25 Zeichen (jetzt 60 × 20).", "",
                   "Bitte das Terminal vergrößern oder die Schrift",
                   "verkleinern; lektab macht dann von selbst weiter.", "", "Beenden mit Strg+C."});
  ASSERT_TRUE(PtyWaitFor(s, at60x20)) << PtyDump(s);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(at60x20(s)) << PtyDump(s);
  EXPECT_FALSE(PtyCursor(s).visible);

  // Smaller still: the notice follows with the new size, without its title
  // and blank lines on so few rows, and then without the request.
  Resize(10, 24);
  const auto at24x10 = noticeShown(24, 10,
                                   {"lektab braucht", "mindestens 80 × 25", "Zeichen", "(jetzt 24 × 10).",
                                    "Bitte das Terminal", "vergrößern oder die", "Schrift verkleinern;",
                                    "lektab macht dann von", "selbst weiter.", "Beenden mit Strg+C."});
  ASSERT_TRUE(PtyWaitFor(s, at24x10)) << PtyDump(s);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(at24x10(s)) << PtyDump(s);
  Resize(9, 24);
  const auto at24x9 =
      noticeShown(24, 9, {"lektab braucht", "mindestens 80 × 25", "Zeichen", "(jetzt 24 × 9).", "Beenden mit Strg+C."});
  ASSERT_TRUE(PtyWaitFor(s, at24x9)) << PtyDump(s);
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(at24x9(s)) << PtyDump(s);

  Resize(25, 80);
  ASSERT_TRUE(PtyWaitFor(s, [&before](const PtySession& t) { return Differences(t, before).empty(); }))
      << Differences(s, before) << PtyDump(s);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Differences(s, before), "");
  AnswerNAndRunToTheEnd();
  ExpectTerminalRestored();
}

// A terminal that tells no size (0 × 0, as a serial line may) is taken as
// large enough: the page stays, no notice, and the run goes on to its end.
TEST_F(Endings, ATerminalThatTellsNoSizeKeepsThePage) {
  StartAtTheQuestion();
  const ScreenCopy before = CopyScreen(s);
  const winsize none{0, 0, 0, 0};
  ASSERT_EQ(ioctl(s.master, TIOCSWINSZ, &none), 0) << strerror(errno);
  NoteWakeSignal();
  ASSERT_TRUE(WaitIdle());
  EXPECT_FALSE(PtyFindText(s, "Strg+C")) << PtyDump(s);
  EXPECT_EQ(Differences(s, before), "");
  AnswerNAndRunToTheEnd();
  ExpectTerminalRestored();
}

// Ctrl+C typed while the notice is shown ends lektab as Ctrl-Break does
// there: status 255, and its "^C" and line end (in the page, which the
// notice hides) shown on the terminal as a typed Ctrl+C is echoed, on the row
// below the notice, which stays; the terminal put back with the cursor at the
// start of the row below them, the table left empty. On a notice that fills
// every row the line ends scroll it up.
struct NoticeBreak {
  const char* name;
  bool typed;  // Ctrl+C typed; otherwise SIGINT, Ctrl-Break
  int rows;
  int cols;
};

constexpr NoticeBreak NoticeBreaks[] = {
    {"CtrlBreak", false, 20, 60},
    {"CtrlCTyped", true, 20, 60},
    {"CtrlCTypedAtANoticeOfEveryRow", true, 5, 24},
};

void PrintTo(const NoticeBreak& c, std::ostream* os) { *os << c.name; }

// The row of the screen that shows text, or 0.
int RowOf(const PtySession& s, const std::string& text) {
  for (int y = 1; y <= s.rows; ++y) {
    if (PtyRowText(s, y).find(text) != std::string::npos) return y;
  }
  return 0;
}

class BreakAtTheNotice : public Endings, public ::testing::WithParamInterface<NoticeBreak> {};

TEST_P(BreakAtTheNotice, EndsWithCaretCBelowItAnd255) {
  const NoticeBreak& c = GetParam();
  StartAtTheQuestion();
  Resize(c.rows, c.cols);
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyFindText(t, "Beenden mit Strg+C."); })) << PtyDump(s);
  ASSERT_TRUE(WaitIdle());
  const int quitRow = RowOf(s, "Beenden mit Strg+C.");
  const std::string need = PtyRowText(s, quitRow - 1);
  if (c.typed) {
    ASSERT_TRUE(PtyType(s, "\x03"));
  } else {
    Signal(SIGINT);
  }
  ExpectExitStatus(255);
  SCOPED_TRACE(PtyDump(s));
  // The notice stays (scrolled up by the line ends where it had the last row).
  const int after = RowOf(s, "Beenden mit Strg+C.");
  ASSERT_GT(after, 1);
  EXPECT_EQ(PtyRowText(s, after - 1), need);
  EXPECT_EQ(after, quitRow < c.rows ? quitRow : c.rows - 2);
  EXPECT_EQ(PtyRowText(s, after + 1), "^C" + std::string(static_cast<size_t>(c.cols - 2), ' '));
  const PtyCursorInfo at = PtyCursor(s);
  EXPECT_TRUE(at.x == 1 && at.y == after + 2) << "cursor at (" << at.x << ", " << at.y << ")";
  ExpectTerminalRestored();
  ExpectTableEmptied();
}

INSTANTIATE_TEST_SUITE_P(Cases, BreakAtTheNotice, ::testing::ValuesIn(NoticeBreaks),
                         [](const ::testing::TestParamInfo<NoticeBreak>& param) { return param.param.name; });

// Keys typed while the notice is shown wait for the program, and a Ctrl+C
// typed behind them ends it all the same, however many they are: behind
// more than lektab's queue holds too (those beyond it are dropped, with the
// bell). lektab reads no key meanwhile: it waits in the probe's read of a
// FIFO whose writer sends nothing.
struct KeysAhead {
  const char* name;
  int keys;
  bool dropped;  // more than the queue holds
};

constexpr KeysAhead KeysAheadCases[] = {{"AThousand", 1000, false}, {"MoreThanTheQueueHolds", 12000, true}};

void PrintTo(const KeysAhead& c, std::ostream* os) { *os << c.name; }

class CtrlCBehindKeysAtTheNotice : public Endings, public ::testing::WithParamInterface<KeysAhead> {};

TEST_P(CtrlCBehindKeysAtTheNotice, EndsWithCaretCAnd255) {
  const KeysAhead& c = GetParam();
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", OldTable));
  tableBefore = lektabtest::IdentityOf(ScratchPath(dir, "lektion.lis"));
  const std::string input = ScratchPath(dir, "zorvinta.txt");
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0) << strerror(errno);
  const int writer = open(input.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0) << strerror(errno);
  ASSERT_TRUE(StartWithoutTable());
  auto inTheRead = [](const PtySession& t) { return !t.ended && lektabtest::BlockedInPollForever(t.pid); };
  ASSERT_TRUE(
      PtyWaitFor(s, [&inTheRead](const PtySession& t) { return PtyFindText(t, "Tabulatoren") && inTheRead(t); }))
      << "never in the probe's wait\n"
      << PtyDump(s);
  Resize(20, 60);
  ASSERT_TRUE(PtyWaitFor(s, [&inTheRead](const PtySession& t) {
    return PtyFindText(t, "Beenden mit Strg+C.") && inTheRead(t);
  })) << PtyDump(s);
  const int quitRow = RowOf(s, "Beenden mit Strg+C.");
  ASSERT_TRUE(PtyType(s, std::string(static_cast<size_t>(c.keys), 'x'))) << "the keys were not taken";
  ASSERT_TRUE(PtyType(s, "\x03"));
  ExpectExitStatus(255);
  close(writer);
  SCOPED_TRACE(PtyDump(s));
  EXPECT_EQ(RowOf(s, "Beenden mit Strg+C."), quitRow);
  EXPECT_EQ(PtyRowText(s, quitRow + 1), "^C" + std::string(58, ' '));
  EXPECT_TRUE(PtyCursorAt(s, 1, quitRow + 2, true));
  EXPECT_EQ(s.bells > 0, c.dropped) << s.bells << " bells";
  ExpectTerminalRestored();
  ExpectTableEmptied();
}

INSTANTIATE_TEST_SUITE_P(Cases, CtrlCBehindKeysAtTheNotice, ::testing::ValuesIn(KeysAheadCases),
                         [](const ::testing::TestParamInfo<KeysAhead>& param) { return param.param.name; });

// Every other key typed while the notice is shown is the program's, as
// always: an N answers the question under it, and once the terminal is large
// enough again the pass is over.
TEST_F(Endings, KeysTypedAtTheNoticeOtherThanCtrlCReachTheProgram) {
  StartAtTheQuestion();
  Resize(20, 60);
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyFindText(t, "Beenden mit Strg+C."); })) << PtyDump(s);
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(PtyWaitFor(s, [this](const PtySession&) {
    std::string table;
    return ScratchRead(dir, "lektion.lis", &table) && table.size() == 2000;
  })) << "the N was not taken";
  Resize(25, 80);
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000")) << PtyDump(s);
  EXPECT_FALSE(s.ended);
}

// So are the extended keys (a 0 and a scan code), typed at the notice ahead
// of the N: their scan code is no key of its own, also where it is Ctrl+C's
// code 3 (Ctrl+Space, the PC's Ctrl+2, is 0 and 3).
struct ExtendedAtTheNotice {
  const char* name;
  std::string_view typed;
};

const ExtendedAtTheNotice ExtendedAtTheNoticeCases[] = {
    {"CtrlSpace", std::string_view("\0", 1)},
    {"CtrlSpaceTwice", std::string_view("\0\0", 2)},
    {"AnArrowKeyThenCtrlSpace", std::string_view("\x1b[A\0", 4)},
};

void PrintTo(const ExtendedAtTheNotice& c, std::ostream* os) { *os << c.name; }

class ExtendedKeysAtTheNotice : public Endings, public ::testing::WithParamInterface<ExtendedAtTheNotice> {};

TEST_P(ExtendedKeysAtTheNotice, AreNoBreakAndTheNStillAnswers) {
  const ExtendedAtTheNotice& c = GetParam();
  StartAtTheQuestion();
  Resize(20, 60);
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyFindText(t, "Beenden mit Strg+C."); })) << PtyDump(s);
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(Type(c.typed));
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(PtyWaitFor(s,
                         [this](const PtySession&) {
                           std::string table;
                           return ScratchRead(dir, "lektion.lis", &table) && table.size() == 2000;
                         }))
      << "the N was not taken\n"
      << PtyDump(s);
  Resize(25, 80);
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000")) << PtyDump(s);
  EXPECT_FALSE(s.ended);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtendedKeysAtTheNotice, ::testing::ValuesIn(ExtendedAtTheNoticeCases),
                         [](const ::testing::TestParamInfo<ExtendedAtTheNotice>& param) { return param.param.name; });

}  // namespace
