// End-to-end tests of every signal whose default action would end lektab: each
// one, the real-time signals included, ends it through its one way out, in an
// 80 x 25 pseudo-terminal of a terminal with the kitty keyboard protocol and a
// cursor style of the user's own: the modes as before the start, the cursor
// shown and in the user's style, the keyboard flag popped, the pen reset, the
// status 128 + the signal's number, lektion.lis left existing and empty, no
// temporary table left. A signal that was ignored when lektab started (as
// under nohup) stays ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"

namespace {

using lektabtest::SmallTable;

const std::string OldTable = lektabtest::EarlierTable();

// libvterm's shape of the bar cursor (DECSCUSR 5 and 6).
constexpr int ShapeBarLeft = 3;

struct EndingSignal {
  std::string name;
  int signal;
};

// Every signal whose default action ends the process or dumps its core, but
// those the program has a use of its own for (SIGINT, SIGPIPE, SIGXFSZ), the
// crashes (which die by their own signal, see endings_e2e_test.cpp) and the
// two no program can catch.
std::vector<EndingSignal> EndingSignals() {
  std::vector<EndingSignal> signals = {
      {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},       {"SIGQUIT", SIGQUIT},     {"SIGUSR1", SIGUSR1},
      {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},     {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
      {"SIGIO", SIGIO},     {"SIGPWR", SIGPWR},       {"SIGSYS", SIGSYS},       {"SIGTRAP", SIGTRAP},
      {"SIGXCPU", SIGXCPU}, {"SIGSTKFLT", SIGSTKFLT},
  };
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    signals.push_back({"SIGRTMIN_" + std::to_string(signal - SIGRTMIN), signal});
  return signals;
}

void PrintTo(const EndingSignal& ending, std::ostream* out) { *out << ending.name; }

class Signals : public lektabtest::LektabTest {
 protected:
  // A terminal with the kitty keyboard protocol whose user set a steady bar
  // cursor, an earlier lektion.lis, and lektab on SmallTable at the question.
  PtyOptions KittyWithABar() {
    PtyOptions options;
    options.kittyKeyboard = true;
    options.terminalSetup = "\x1b[6 q";
    return options;
  }

  // The terminal as the user had it, the table emptied (the same file, its
  // owner, group and mode kept), nothing else in the folder.
  void ExpectAllPutBack() {
    ExpectTerminalRestored();
    EXPECT_TRUE(s.kittyFlags.empty()) << "keyboard flags left pushed: " << s.keyboardLog;
    EXPECT_EQ(s.keyboardLog, "query;push 1;pop;");
    EXPECT_EQ(s.cursorShape, ShapeBarLeft) << "the user's cursor style is not back";
    EXPECT_FALSE(s.cursorBlink);
    EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n") << "a temporary table left behind";
    lektabtest::ExpectEmptiedTable(ScratchPath(dir, "lektion.lis"), tableBefore);
  }

  lektabtest::TableIdentity tableBefore;
};

class EverySignal : public Signals, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(EverySignal, EndsThroughTheOneWayOutWith128PlusItsNumber) {
  const EndingSignal& ending = GetParam();
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", OldTable));
  tableBefore = lektabtest::IdentityOf(ScratchPath(dir, "lektion.lis"));
  ASSERT_TRUE(Start(SmallTable, KittyWithABar()));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_EQ(s.keyboardLog, "query;push 1;");
  ASSERT_EQ(kill(s.pid, ending.signal), 0) << strerror(errno);
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e)) << "still running after " << ending.name;
  EXPECT_TRUE(e.exited) << "killed by signal " << e.signal << " (" << strsignal(e.signal) << ")";
  EXPECT_EQ(e.code, 128 + ending.signal);
  ExpectAllPutBack();
}

INSTANTIATE_TEST_SUITE_P(Signals, EverySignal, ::testing::ValuesIn(EndingSignals()),
                         [](const ::testing::TestParamInfo<EndingSignal>& param) { return param.param.name; });

// Started with SIGHUP, SIGUSR1 and one real-time signal ignored (nohup and
// trap '' do so), lektab lives through them and runs to its normal end.
TEST_F(Signals, SignalsIgnoredAtTheStartStayIgnored) {
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", OldTable));
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  const int realTime = SIGRTMIN + 3;
  PtyOptions options = KittyWithABar();
  options.workDir = dir.path;
  const std::string ignore = "trap '' HUP USR1 " + std::to_string(realTime) + "; exec \"$0\"";
  ASSERT_TRUE(PtyStart(s, {"/bin/sh", "-c", ignore, LektabBinary()}, options)) << s.error;
  ASSERT_TRUE(WaitForQuestion());
  for (int signal : {SIGHUP, SIGUSR1, realTime}) ASSERT_EQ(kill(s.pid, signal), 0) << strerror(errno);
  ASSERT_TRUE(WaitIdle());
  ASSERT_FALSE(s.ended) << "ended with " << s.exit.code;
  EXPECT_TRUE(QuestionShown());
  AnswerNAndRunToTheEnd();
  ExpectTerminalRestored();
  EXPECT_TRUE(s.kittyFlags.empty());
  EXPECT_EQ(s.cursorShape, ShapeBarLeft);
}

}  // namespace
