// End-to-end tests of lektab on a terminal that stops reading, as a stalled
// ssh link or a frozen terminal window does: the pseudo-terminal is left
// unread while lektab is made to write more than it holds (each resize asks
// for a whole repaint). The ending signals must still end lektab, a stop must
// still stop it and a continue go on, and once the terminal reads again the
// screen must be what it would have been.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"

namespace {

using lektabtest::SmallTable;
using Clock = std::chrono::steady_clock;

const std::string OldTable(2000, '\x55');

// Generous bounds for a loaded machine; lektab's own bound is 1 s.
constexpr int EndBoundMs = 3000;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Stops reading s's terminal and has the program in it fill it: resizes to the
// same size, 20 ms apart, each ask for a whole repaint. Returns once the
// program has written nothing for 300 ms: blocked in a write, or holding the
// rest of a frame. wakes counts the signals, whose handler writes a byte to the
// program's own wake-up pipe.
bool FillWhileUnread(PtySession& s, int* wakes = nullptr) {
  for (int i = 0; i < 30; ++i) {
    if (kill(s.pid, SIGWINCH) != 0) return false;
    if (wakes != nullptr) ++*wakes;
    PtyWaitUnread(
        s, [](const PtySession& t) { return t.ended; }, 20);
  }
  long long last = -1;
  Clock::time_point since = Clock::now();
  return PtyWaitUnread(
      s,
      [&](const PtySession& t) {
        lektabtest::ProcIo io;
        if (t.ended || !lektabtest::ReadProcIo(t.pid, &io)) return false;
        if (io.wchar != last) {
          last = io.wchar;
          since = Clock::now();
        }
        return MsSince(since) >= 300;
      },
      PtyDefaultDeadlineMs);
}

class Stalled : public lektabtest::LektabTest {
 protected:
  // lektab at the question on SmallTable with an earlier lektion.lis, the
  // terminal then left unread and full.
  void StartAndStall() {
    ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", OldTable));
    tableBefore = lektabtest::IdentityOf(ScratchPath(dir, "lektion.lis"));
    ASSERT_TRUE(Start(SmallTable));
    ASSERT_TRUE(WaitForQuestion());
    question = PtyCopyScreen(s);
    int wakes = 0;
    ASSERT_TRUE(FillWhileUnread(s, &wakes)) << "lektab went on writing to a terminal that reads nothing";
    for (int i = 0; i < wakes; ++i) NoteWakeSignal();
    ASSERT_FALSE(s.ended);
  }

  PtyScreenCopy question;
  lektabtest::TableIdentity tableBefore;
};

// ----- Ending signals -----

struct EndingCase {
  const char* name;
  int signal;
  int status;
  int unreadMs;  // how long the terminal stays unread before the signal
};

// The others come as soon as lektab has stopped writing; SIGTERM after the
// terminal has stayed unread for a further second: twice the longest wait that
// lektab bounds (the 500 ms for the start's answers) and five times its
// restore deadline, so that the signal finds it past every bounded wait, idle
// with a frame held back, not inside one of them.
const EndingCase EndingCases[] = {
    {"SIGTERM", SIGTERM, 128 + SIGTERM, 1000},
    {"SIGHUP", SIGHUP, 128 + SIGHUP, 0},
    {"SIGQUIT", SIGQUIT, 128 + SIGQUIT, 0},
    {"SIGINT", SIGINT, 255, 0},  // Ctrl-Break
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class StalledEndings : public Stalled, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(StalledEndings, EndWithinTheBoundAndRestoreTheTerminal) {
  const EndingCase& ending = GetParam();
  StartAndStall();
  if (ending.unreadMs > 0)
    PtyWaitUnread(
        s, [](const PtySession& t) { return t.ended; }, ending.unreadMs);
  ASSERT_FALSE(s.ended);
  ASSERT_EQ(kill(s.pid, ending.signal), 0);
  const Clock::time_point sent = Clock::now();
  const bool ended = PtyWaitUnread(
      s, [](const PtySession& t) { return t.ended; }, EndBoundMs);
  const long long ms = MsSince(sent);
  RecordProperty("end_ms", static_cast<int>(ms));
  ASSERT_TRUE(ended) << "still running " << EndBoundMs << " ms after " << ending.name << " with the terminal unread";
  // The terminal reads again: what lektab left there puts it back.
  ExpectExitStatus(ending.status);
  ExpectTerminalRestored();
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
  lektabtest::ExpectEmptiedTable(ScratchPath(dir, "lektion.lis"), tableBefore);
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledEndings, ::testing::ValuesIn(EndingCases),
                         [](const ::testing::TestParamInfo<EndingCase>& param) {
                           return std::string(param.param.name);
                         });

// ----- Stop and continue -----

TEST_F(Stalled, StopAndContinueWhileUnreadGoOnOnceTheTerminalReads) {
  StartAndStall();
  ASSERT_EQ(kill(s.pid, SIGTSTP), 0);
  const bool stopped = PtyWaitUnread(
      s, [](const PtySession& t) { return PtyProcessState(t.pid) == 'T'; }, EndBoundMs);
  ASSERT_TRUE(stopped) << "not stopped " << EndBoundMs << " ms after SIGTSTP with the terminal unread";
  termios modes;
  ASSERT_TRUE(PtyModes(s, &modes));
  std::string diff;
  EXPECT_TRUE(PtyModesEqual(s.startModes, modes, &diff)) << "modes while stopped: " << diff;

  ASSERT_EQ(kill(s.pid, SIGCONT), 0);
  NoteWakeSignal();
  // Running again, not stopped for good, though the terminal still reads nothing.
  const bool running = PtyWaitUnread(
      s,
      [](const PtySession& t) {
        const char state = PtyProcessState(t.pid);
        return state == 'S' || state == 'R';
      },
      EndBoundMs);
  ASSERT_TRUE(running) << "state " << PtyProcessState(s.pid) << " after SIGCONT";
  PtyWaitUnread(
      s, [](const PtySession& t) { return t.ended; }, 300);
  EXPECT_NE(PtyProcessState(s.pid), 'T') << "stopped again after SIGCONT";

  // Once the terminal reads, the question is shown again and still waits. (What
  // the stop dropped of the unread output never reaches the screen, so the
  // fixture's count of written bytes cannot tell when all has arrived: the
  // screen itself does.)
  ASSERT_TRUE(PtyWaitFor(s,
                         [this](const PtySession& t) {
                           return PtyScreenDifferences(t, question).empty() && lektabtest::BlockedInPollForever(t.pid);
                         }))
      << PtyScreenDifferences(s, question) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "n"));
  const std::string table = ScratchPath(dir, "lektion.lis");
  ASSERT_TRUE(PtyWaitFor(s,
                         [&table](const PtySession& t) {
                           std::error_code error;
                           const PtyCursorInfo c = PtyCursor(t);
                           return std::filesystem::file_size(table, error) == lektabtest::TableSize && !error &&
                                  c.visible && c.x == 1 && c.y == 1;
                         }))
      << "no first wait\n"
      << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(PtyWaitForText(s, "2000 * ")) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "\r"));
  ExpectExitStatus(0);
  ExpectTerminalRestored();
}

// ----- No writes into a full terminal -----

using lektabtest::WriteCalls;

// Once a write was short, none is tried until the terminal has taken bytes:
// each resize wakes lektab (one write, to its own wake-up pipe) and asks for a
// repaint, which waits; nothing is written to the terminal meanwhile.
TEST_F(Stalled, NoWriteIsTriedWhileTheTerminalTakesNothing) {
  StartAndStall();
  const long long before = WriteCalls(s.pid);
  ASSERT_GE(before, 0);
  constexpr int Resizes = 20;
  for (int i = 0; i < Resizes; ++i) {
    ASSERT_EQ(kill(s.pid, SIGWINCH), 0);
    NoteWakeSignal();
    PtyWaitUnread(
        s, [](const PtySession& t) { return t.ended; }, 20);
  }
  PtyWaitUnread(
      s, [](const PtySession& t) { return t.ended; }, 300);
  ASSERT_FALSE(s.ended);
  const long long calls = WriteCalls(s.pid) - before;
  RecordProperty("write_calls", static_cast<int>(calls));
  EXPECT_LE(calls, Resizes) << "write calls beyond the " << Resizes << " wake-ups";
  EXPECT_GT(calls, 0) << "the resizes never woke lektab";
}

// ----- The screen once the terminal catches up -----

TEST_F(Stalled, ThePassGoesOnWhileUnreadAndTheScreenIsRightOnceTheTerminalReads) {
  // The first wait as a terminal that always reads sees it.
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(WaitForFirstWait());
  const PtyScreenCopy expected = PtyCopyScreen(s);
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle(lektabtest::TableSize));
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
  std::filesystem::remove(ScratchPath(dir, "lektion.lis"));

  // The same run with the terminal full and unread from the question on.
  PtySession t;
  PtyOptions options;
  options.workDir = dir.path;
  ASSERT_TRUE(PtyStart(t, {LektabBinary()}, options)) << t.error;
  ASSERT_TRUE(PtyWaitForText(t, lektabtest::Question)) << PtyDump(t);
  ASSERT_TRUE(FillWhileUnread(t));
  ASSERT_TRUE(PtyType(t, "n"));
  const std::string table = ScratchPath(dir, "lektion.lis");
  const bool written = PtyWaitUnread(
      t,
      [&table](const PtySession&) {
        std::error_code error;
        return std::filesystem::file_size(table, error) == lektabtest::TableSize && !error;
      },
      PtyDefaultDeadlineMs);
  EXPECT_TRUE(written) << "the pass did not go on while the terminal read nothing";
  // Reading again, the terminal comes to show exactly the first wait.
  EXPECT_TRUE(PtyWaitFor(t, [&expected](const PtySession& u) { return PtyScreenDifferences(u, expected).empty(); }))
      << PtyScreenDifferences(t, expected) << PtyDump(t);
  ASSERT_TRUE(PtyType(t, "\r\r"));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(t, &e)) << PtyDump(t);
  EXPECT_TRUE(e.exited && e.code == 0) << "status " << e.code << ", signal " << e.signal;
  lektabtest::ExpectTerminalRestored(t);
}

}  // namespace
