// End-to-end tests of what lektab takes from the terminal besides plain keys, in
// an 80 x 25 pseudo-terminal: bytes that are no keys (mouse and focus reports,
// control strings, replies nobody asked for) change nothing where keys are
// read; a terminal with the kitty keyboard protocol gets its flag pushed and
// popped at every end and stop, and its Esc and Ctrl+Pause act at once; a
// terminal that answers nothing, or only the device attributes, gets no push and
// no cursor style; the cursor style the terminal told is put back at the end;
// CR LF is one Enter; a break condition raises Ctrl-Break.
//
// Every key is followed by a wait until lektab has read it and sits in its key
// read again (the fixture's WaitIdle), so that a key with no visible effect is
// checked as surely as one with an effect.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   the fixture (Keys)
//   Bytes that are no keys          mouse reports and replies
//   The kitty keyboard protocol     the flag pushed and popped, Esc, Ctrl+Pause
//   The cursor style                put back at the end; the replies' order
//   Return as CR, LF and CR LF
//   The terminal's break            a break condition on the line
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"

namespace {

using lektabtest::Cells;
using lektabtest::DefaultMarkers;
using lektabtest::SmallTable;
using lektabtest::TableSize;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// libvterm's cursor shapes (VTERM_PROP_CURSORSHAPE_*).
constexpr int ShapeBlock = 1;
constexpr int ShapeBarLeft = 3;

class Keys : public lektabtest::LektabTest {
 protected:
  // The question's box and the default markers, as after the start.
  void ExpectStillAtTheQuestion() {
    EXPECT_FALSE(s.ended) << "ended with " << s.exit.code;
    EXPECT_TRUE(QuestionShown()) << PtyDump(s);
    EXPECT_EQ(MarkerLine(), DefaultMarkers);
  }

  bool StartKitty(PtyReplies replies = PtyReplies::All) {
    PtyOptions options;
    options.kittyKeyboard = true;
    options.replies = replies;
    return Start(SmallTable, options);
  }

  // The last cursor style (CSI Ps SP q) lektab sent; empty when none. (Its
  // question for the style, DCS $ q SP q ST, is none.)
  std::string LastCursorStyle() const {
    std::string last;
    const std::string& t = s.transcript;
    for (size_t at = t.find("\x1b["); at != std::string::npos; at = t.find("\x1b[", at + 1)) {
      size_t end = at + 2;
      while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
      if (t.compare(end, 2, " q") == 0) last = t.substr(at, end + 2 - at);
    }
    return last;
  }
};

// ----- Bytes that are no keys -----

struct NotAKey {
  const char* what;
  const char* bytes;
};

// Each holds a J or an N, which a reader that took its bytes as keys would take
// as the answer.
// clang-format off
constexpr NotAKey NotKeys[] = {
    {"X10 mouse report", "\x1b[M Nn"},
    {"X10 mouse report, J in it", "\x1b[MJjJ"},
    {"urxvt mouse report", "\x1b[32;78;10M"},
    {"SGR mouse press and release", "\x1b[<0;78;10M\x1b[<0;78;10m"},
    {"OSC reply: the window title", "\x1b]lNein\x1b\\"},
    {"OSC reply: the background colour, BEL ended", "\x1b]11;rgb:0000/0000/0000\x07"},
    {"OSC, 8-bit", "\x9d" "2;Nn\x9c"},
    {"DCS reply nobody asked for", "\x1bP1$r0;1m\x1b\\"},
    {"APC reply", "\x1b_Gi=1;OK\x1b\\"},
    {"focus in and out", "\x1b[I\x1b[O"},
    {"bracketed paste marks", "\x1b[200~\x1b[201~"},
    {"device attributes", "\x1b[?62;22c\x1b[>1;4000;0c"},
    {"cursor position report", "\x1b[12;40R"},
};
// clang-format on

TEST_F(Keys, MouseReportsAndRepliesAtTheQuestionChangeNothing) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  for (const NotAKey& key : NotKeys) {
    SCOPED_TRACE(key.what);
    ASSERT_TRUE(Type(key.bytes));
    ASSERT_TRUE(WaitIdle());
    ExpectStillAtTheQuestion();
  }
  std::string analysis;
  AnswerNAndRunToTheEnd(&analysis);
  EXPECT_EQ(analysis.substr(0, 14), "[1 * 65 * 123]");
  ExpectTerminalRestored();
}

TEST_F(Keys, MouseReportsAndRepliesAtTheLineInputEchoNothingButPastedTextIsTyped) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(WaitForFirstWait());
  for (const NotAKey& key : NotKeys) {
    SCOPED_TRACE(key.what);
    ASSERT_TRUE(Type(key.bytes));
    ASSERT_TRUE(WaitIdle(TableSize));
    EXPECT_EQ(PtyCell(s, 1, 1).glyph, U'┌') << "something was echoed\n" << PtyDump(s);
    EXPECT_EQ(PtyCursor(s).x, 1);
  }
  ASSERT_TRUE(Type("\x1b[200~jn\x1b[201~"));
  ASSERT_TRUE(WaitIdle(TableSize));
  EXPECT_EQ(Cells(s, 1, 2, 1), "jn") << PtyDump(s);
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle(TableSize));
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
  ExpectTerminalRestored();
}

// ----- The kitty keyboard protocol -----

// The marker line with field 1 at (start, length), the rest at the defaults.
std::string Markers(int start, int length) {
  std::string line(69, '.');
  for (int position : {start, start + length - 1, 6, 9, 11, 14}) line[static_cast<size_t>(position - 1)] = '^';
  line[15] = '<';
  return line;
}

TEST_F(Keys, KittyTerminalGetsTheFlagPushedAtStartAndPoppedAtTheEnd) {
  ASSERT_TRUE(StartKitty());
  ASSERT_TRUE(WaitForQuestion());
  EXPECT_EQ(s.keyboardLog, "query;push 1;");
  EXPECT_EQ(s.kittyFlags, std::vector<int>{1});
  // Keys in the protocol's forms: J as text, the keypad's arrows and Enter by
  // the protocol's own numbers.
  ASSERT_TRUE(Type("j"));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(Type("\x1b[57418u"));  // keypad right
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(MarkerLine(), Markers(2, 4)) << PtyDump(s);
  ASSERT_TRUE(Type("\x1b[57417u"));  // keypad left
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(MarkerLine(), DefaultMarkers) << PtyDump(s);
  ASSERT_TRUE(Type("\r\r\r\r\r\x1b[57414u"));  // the sixth Enter from the keypad
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(QuestionShown()) << "not asked again after six Enters\n" << PtyDump(s);
  AnswerNAndRunToTheEnd();
  EXPECT_EQ(s.keyboardLog, "query;push 1;pop;");
  EXPECT_TRUE(s.kittyFlags.empty());
  ExpectTerminalRestored();
}

// Esc in the protocol's form acts at once: followed in the same write by a
// letter, it is still Esc and the letter (a lone ESC byte so followed would be
// Alt with the letter, which the line input ignores).
TEST_F(Keys, KittyEscAtTheLineInputClearsTheEchoAtOnce) {
  ASSERT_TRUE(StartKitty());
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(WaitForFirstWait());
  ASSERT_TRUE(Type("abc"));
  ASSERT_TRUE(WaitIdle(TableSize));
  ASSERT_EQ(Cells(s, 1, 3, 1), "abc") << PtyDump(s);
  ASSERT_TRUE(
      Type("\x1b[27u"
           "x"));
  ASSERT_TRUE(WaitIdle(TableSize));
  EXPECT_EQ(Cells(s, 1, 3, 1), "x  ") << PtyDump(s);
  EXPECT_EQ(PtyCursor(s).x, 2);
  // How long the echo takes to go, for the record.
  ASSERT_TRUE(Type("yz"));
  ASSERT_TRUE(WaitIdle(TableSize));
  ASSERT_EQ(Cells(s, 1, 3, 1), "xyz") << PtyDump(s);
  const Clock::time_point typed = Clock::now();
  ASSERT_TRUE(Type("\x1b[27u"));
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyCell(t, 1, 1).glyph == U' '; }));
  const double ms = MsSince(typed);
  RecordProperty("esc_to_cleared_echo_us", static_cast<int>(ms * 1000));
  std::printf("kitty Esc: echo cleared %.2f ms after the key\n", ms);
  ASSERT_TRUE(WaitIdle(TableSize));
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle(TableSize));
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
  EXPECT_EQ(s.keyboardLog, "query;push 1;pop;");
}

// The same with a lone ESC byte: it waits out the escape delay (40 ms) first.
TEST_F(Keys, LegacyEscAtTheLineInputWaitsTheEscapeDelay) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(WaitForFirstWait());
  ASSERT_TRUE(Type("yz"));
  ASSERT_TRUE(WaitIdle(TableSize));
  const Clock::time_point typed = Clock::now();
  ASSERT_TRUE(Type("\x1b"));
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyCell(t, 1, 1).glyph == U' '; }));
  const double ms = MsSince(typed);
  RecordProperty("esc_to_cleared_echo_us", static_cast<int>(ms * 1000));
  std::printf("lone ESC: echo cleared %.2f ms after the key\n", ms);
  EXPECT_GE(ms, 40.0) << "a lone ESC cannot be told from a sequence's start sooner";
  ASSERT_TRUE(WaitIdle(TableSize));
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle(TableSize));
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
  EXPECT_EQ(s.keyboardLog, "");
}

// True when pid waits in poll with a timeout (/proc/<pid>/syscall): lektab's
// key read while a lone ESC waits out the escape delay.
bool WaitsWithATimeout(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, fds, count, timeout;
  if (!(file >> number >> fds >> count >> timeout)) return false;
  return number == "7" && (std::strtoull(timeout.c_str(), nullptr, 16) & 0xFFFFFFFFull) != 0xFFFFFFFFull;
}

// A signal while a lone ESC waits out the escape delay (a resize of the
// window, whose repaint wakes the key read) does not cut the delay short: the
// ESC still clears the echo no sooner than 40 ms after it came, so that a key
// sequence whose rest comes within the delay stays one key. The wait is caught
// with the test's own reads of lektab's state, so it is tried a few times.
TEST_F(Keys, ARepaintDuringTheEscapeDelayDoesNotCutItShort) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(WaitForFirstWait());
  const auto cleared = [](const PtySession& t) { return PtyCell(t, 1, 1).glyph == U' '; };
  int caught = 0;
  for (int attempt = 0; attempt < 20 && caught == 0; ++attempt) {
    ASSERT_TRUE(Type("yz"));
    ASSERT_TRUE(WaitIdle(TableSize));
    ASSERT_FALSE(cleared(s));
    const Clock::time_point typed = Clock::now();
    ASSERT_TRUE(Type("\x1b"));
    ASSERT_TRUE(PtyWaitFor(s, [&cleared](const PtySession& t) { return WaitsWithATimeout(t.pid) || cleared(t); }));
    if (!cleared(s) && WaitsWithATimeout(s.pid)) {
      ASSERT_EQ(kill(s.pid, SIGWINCH), 0);
      NoteWakeSignal();
      ++caught;
    }
    ASSERT_TRUE(PtyWaitFor(s, cleared)) << PtyDump(s);
    if (caught != 0) {
      EXPECT_GE(MsSince(typed), 40.0) << "the escape delay was cut short";
    }
    ASSERT_TRUE(WaitIdle(TableSize));
  }
  ASSERT_NE(caught, 0) << "the escape delay's wait was never seen";
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle(TableSize));
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
}

TEST_F(Keys, KittyCtrlPauseIsCtrlBreak) {
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", "old"));
  ASSERT_TRUE(StartKitty());
  ASSERT_TRUE(WaitForQuestion());
  // Pause alone, Shift+Pause and the release of Ctrl+Pause are nothing.
  ASSERT_TRUE(Type("\x1b[57362u\x1b[57362;2u\x1b[57362;5:3u"));
  ASSERT_TRUE(WaitIdle());
  ExpectStillAtTheQuestion();
  const PtyCursorInfo at = PtyCursor(s);
  ASSERT_TRUE(Type("\x1b[57362;5u"));
  ExpectExitStatus(255);
  EXPECT_EQ(Cells(s, at.x, at.x + 1, at.y), "^C") << PtyDump(s);
  EXPECT_EQ(PtyCursor(s).x, 1);
  EXPECT_EQ(PtyCursor(s).y, at.y + 1);
  EXPECT_EQ(s.keyboardLog, "query;push 1;pop;");
  EXPECT_TRUE(s.kittyFlags.empty());
  ExpectTerminalRestored();
  std::string table;
  ASSERT_TRUE(ScratchRead(dir, "lektion.lis", &table));
  EXPECT_EQ(table, "") << "the table, emptied at the start, stays empty";
}

TEST_F(Keys, KittyFlagIsPoppedAfterAnEndingSignal) {
  ASSERT_TRUE(StartKitty());
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_EQ(s.keyboardLog, "query;push 1;");
  ASSERT_EQ(kill(s.pid, SIGTERM), 0);
  ExpectExitStatus(128 + SIGTERM);
  EXPECT_EQ(s.keyboardLog, "query;push 1;pop;");
  EXPECT_TRUE(s.kittyFlags.empty());
  ExpectTerminalRestored();
}

TEST_F(Keys, KittyFlagIsPoppedForAStopAndPushedAgainAfterTheContinuation) {
  ASSERT_TRUE(StartKitty());
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_EQ(kill(s.pid, SIGTSTP), 0);
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return t.keyboardLog == "query;push 1;pop;"; })) << s.keyboardLog;
  EXPECT_TRUE(s.kittyFlags.empty());
  // As a shell does, the continuation comes once the stop is complete: sent
  // while the stop is still on its way, it would be taken before the stop and
  // leave the program stopped.
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return lektabtest::StoppedBySignal(t.pid); })) << "not stopped";
  ASSERT_EQ(kill(s.pid, SIGCONT), 0);
  NoteWakeSignal();
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return t.keyboardLog == "query;push 1;pop;push 1;"; }))
      << s.keyboardLog;
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(s.kittyFlags, std::vector<int>{1});
  // Still the question, and the protocol's Esc is read there as before.
  ASSERT_TRUE(Type("\x1b[27u"));
  ASSERT_TRUE(WaitIdle());
  ExpectStillAtTheQuestion();
  AnswerNAndRunToTheEnd();
  EXPECT_EQ(s.keyboardLog, "query;push 1;pop;push 1;pop;");
  ExpectTerminalRestored();
}

// A terminal that answers nothing, and one that answers only the device
// attributes: no push, no cursor style, and the first screen at once.
class KeysWithoutAnswers : public Keys, public ::testing::WithParamInterface<PtyReplies> {};

TEST_P(KeysWithoutAnswers, NoPushNoCursorStyleAndTheFirstScreenAtOnce) {
  const PtyReplies replies = GetParam();
  {
    const Clock::time_point started = Clock::now();
    ASSERT_TRUE(StartKitty(replies));
    ASSERT_TRUE(PtyWaitForText(s, lektabtest::Question));
    const double ms = MsSince(started);
    std::printf("first screen after %.1f ms\n", ms);
    RecordProperty(replies == PtyReplies::None ? "first_screen_no_answers_us" : "first_screen_da1_only_us",
                   static_cast<int>(ms * 1000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(s.keyboardLog, "query;");
    AnswerNAndRunToTheEnd();
    EXPECT_EQ(s.keyboardLog, "query;") << "pushed or popped";
    EXPECT_EQ(LastCursorStyle(), "") << "a cursor style sent";
    ExpectTerminalRestored();
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeysWithoutAnswers,
                         ::testing::Values(PtyReplies::None, PtyReplies::DeviceAttributesOnly),
                         [](const ::testing::TestParamInfo<PtyReplies>& param) {
                           return std::string(param.param == PtyReplies::None ? "NoAnswers" : "DeviceAttributesOnly");
                         });

// ----- The cursor style -----

struct StyleCase {
  const char* name;
  const char* setup;  // the user's style, set before lektab starts
  int shape;
  bool blink;
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }

class KeysCursorStyle : public Keys, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(KeysCursorStyle, TheStyleTheTerminalToldIsPutBackAtTheEnd) {
  const StyleCase& c = GetParam();
  {
    PtyOptions options;
    options.terminalSetup = c.setup;
    ASSERT_TRUE(Start(SmallTable, options));
    ASSERT_TRUE(WaitForQuestion());
    ASSERT_TRUE(Type("n"));
    ASSERT_TRUE(WaitForFirstWait());
    EXPECT_NE(LastCursorStyle(), "") << "the run sets the cursor's shape once the style is known";
    ASSERT_TRUE(Type("\r"));
    ASSERT_TRUE(WaitIdle(TableSize));
    ASSERT_TRUE(Type("\r"));
    ExpectExitStatus(0);
    EXPECT_EQ(LastCursorStyle(), std::string("\x1b[") + c.setup[2] + " q");
    EXPECT_EQ(s.cursorShape, c.shape);
    EXPECT_EQ(s.cursorBlink, c.blink);
    ExpectTerminalRestored();
  }
}

constexpr StyleCase StyleCases[] = {
    {"SteadyBar", "\x1b[6 q", ShapeBarLeft, false},
    {"SteadyBlock", "\x1b[2 q", ShapeBlock, false},
    {"BlinkingBlock", "\x1b[1 q", ShapeBlock, true},
};

INSTANTIATE_TEST_SUITE_P(Styles, KeysCursorStyle, ::testing::ValuesIn(StyleCases),
                         [](const ::testing::TestParamInfo<StyleCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(Keys, TheCursorStyleIsPutBackAfterAnEndingSignalToo) {
  PtyOptions options;
  options.terminalSetup = "\x1b[6 q";
  ASSERT_TRUE(Start(SmallTable, options));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(WaitForFirstWait());
  ASSERT_EQ(kill(s.pid, SIGHUP), 0);
  ExpectExitStatus(128 + SIGHUP);
  EXPECT_EQ(LastCursorStyle(), "\x1b[6 q");
  EXPECT_EQ(s.cursorShape, ShapeBarLeft);
  EXPECT_FALSE(s.cursorBlink);
}

// The device attributes close the start's questions: a style told after them,
// in the same read or a later one, is not the terminal's own and is never put
// back; one told before them is. Told twice before them (a multiplexer and
// the terminal behind it both answering), the first answer is the one put
// back, in one read as in two; the terminal's default style (0) too.
struct ReplyOrderCase {
  const char* name;
  std::vector<const char*> replies;  // each typed in one write, as the terminal's answers
  const char* restored;              // the cursor style sent last; empty: none
};

void PrintTo(const ReplyOrderCase& c, std::ostream* out) { *out << c.name; }

class KeysReplyOrder : public Keys, public ::testing::WithParamInterface<ReplyOrderCase> {};

TEST_P(KeysReplyOrder, OnlyAStyleToldBeforeTheDeviceAttributesCounts) {
  const ReplyOrderCase& c = GetParam();
  PtyOptions options;
  options.replies = PtyReplies::None;
  ASSERT_TRUE(Start(SmallTable, options));
  ASSERT_TRUE(WaitForQuestion());
  for (const char* reply : c.replies) {
    ASSERT_TRUE(Type(reply));
    ASSERT_TRUE(WaitIdle());
  }
  ASSERT_NO_FATAL_FAILURE(AnswerNAndRunToTheEnd());
  EXPECT_EQ(LastCursorStyle(), c.restored);
  ExpectTerminalRestored();
}

const ReplyOrderCase ReplyOrderCases[] = {
    {"StyleAfterTheAttributes", {"\x1b[?62;22c\x1bP1$r6 q\x1b\\"}, ""},
    {"StyleInALaterRead", {"\x1b[?62;22c", "\x1bP1$r6 q\x1b\\"}, ""},
    {"StyleBeforeTheAttributes", {"\x1bP1$r6 q\x1b\\\x1b[?62;22c"}, "\x1b[6 q"},
    {"StyleTwiceInOneRead", {"\x1bP1$r6 q\x1b\\\x1bP1$r3 q\x1b\\\x1b[?62;22c"}, "\x1b[6 q"},
    {"StyleTwiceInTwoReads", {"\x1bP1$r6 q\x1b\\", "\x1bP1$r3 q\x1b\\\x1b[?62;22c"}, "\x1b[6 q"},
    {"TheDefaultStyle", {"\x1bP1$r0 q\x1b\\\x1b[?62;22c"}, "\x1b[0 q"},
    {"TheDefaultStyleThenAnother", {"\x1bP1$r0 q\x1b\\", "\x1bP1$r3 q\x1b\\\x1b[?62;22c"}, "\x1b[0 q"},
};

INSTANTIATE_TEST_SUITE_P(Orders, KeysReplyOrder, ::testing::ValuesIn(ReplyOrderCases),
                         [](const ::testing::TestParamInfo<ReplyOrderCase>& param) {
                           return std::string(param.param.name);
                         });

// So do the keyboard protocol's flags: told before the device attributes, in
// one read or two, they have the flag pushed once (and popped at the end);
// told after them, never.
struct FlagsOrderCase {
  const char* name;
  std::vector<const char*> replies;  // each typed in one write, as the terminal's answers
  bool pushed;
};

void PrintTo(const FlagsOrderCase& c, std::ostream* out) { *out << c.name; }

class KeysFlagsOrder : public Keys, public ::testing::WithParamInterface<FlagsOrderCase> {};

TEST_P(KeysFlagsOrder, OnlyFlagsToldBeforeTheAttributesArePushed) {
  const FlagsOrderCase& c = GetParam();
  ASSERT_TRUE(StartKitty(PtyReplies::None));
  ASSERT_TRUE(WaitForQuestion());
  for (const char* reply : c.replies) {
    ASSERT_TRUE(Type(reply));
    ASSERT_TRUE(WaitIdle());
  }
  ASSERT_NO_FATAL_FAILURE(AnswerNAndRunToTheEnd());
  EXPECT_EQ(s.keyboardLog, c.pushed ? "query;push 1;pop;" : "query;");
  ExpectTerminalRestored();
}

const FlagsOrderCase FlagsOrderCases[] = {
    {"FlagsBeforeTheAttributes", {"\x1b[?0u\x1b[?62;22c"}, true},
    {"FlagsTwiceBeforeTheAttributes", {"\x1b[?0u", "\x1b[?0u\x1b[?62;22c"}, true},
    {"FlagsAfterTheAttributes", {"\x1b[?62;22c\x1b[?0u"}, false},
    {"FlagsInALaterRead", {"\x1b[?62;22c", "\x1b[?0u"}, false},
};

INSTANTIATE_TEST_SUITE_P(Orders, KeysFlagsOrder, ::testing::ValuesIn(FlagsOrderCases),
                         [](const ::testing::TestParamInfo<FlagsOrderCase>& param) {
                           return std::string(param.param.name);
                         });

// ----- Return as CR, LF and CR LF -----

TEST_F(Keys, CrLfIsOneEnterAndALoneLfIsEnterToo) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("j"));
  ASSERT_TRUE(WaitIdle());
  // Five Returns as CR LF leave the sixth value in editing.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(Type("\r\n"));
    ASSERT_TRUE(WaitIdle());
  }
  EXPECT_FALSE(QuestionShown()) << "CR LF taken as two Enters\n" << PtyDump(s);
  ASSERT_TRUE(Type("\x1b[C"));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(Type("\x1b[D\n"));  // the sixth value back, and a lone LF as Enter
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(QuestionShown()) << PtyDump(s);
  EXPECT_EQ(MarkerLine(), DefaultMarkers);
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(WaitForFirstWait());
  // At the line input: CR LF ends one wait, not two.
  ASSERT_TRUE(Type("\r\n"));
  ASSERT_TRUE(WaitIdle(TableSize));
  EXPECT_FALSE(s.ended) << "CR LF ended both waits";
  EXPECT_TRUE(PtyFindText(s, "2000 * 44")) << PtyDump(s);
  ASSERT_TRUE(Type("\n"));
  ExpectExitStatus(0);
  ExpectTerminalRestored();
}

// ----- The terminal's break -----

// Whether this kernel turns tcsendbreak on a pseudo-terminal's master into a
// break condition on its slave (read as \377 \0 \0 with PARMRK).
bool PtyDeliversBreaks() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  termios modes{};
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT);
  modes.c_iflag |= PARMRK;
  tcsetattr(slave, TCSANOW, &modes);
  tcsendbreak(master, 0);
  pollfd ready{slave, POLLIN, 0};
  const bool delivered = poll(&ready, 1, 200) == 1;
  close(master);
  close(slave);
  return delivered;
}

TEST_F(Keys, ABreakConditionEndsTheProgramAsCtrlBreak) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  termios modes{};
  ASSERT_TRUE(PtyModes(s, &modes));
  EXPECT_NE(modes.c_iflag & BRKINT, 0u) << "BRKINT clear in raw mode";
  EXPECT_EQ(modes.c_iflag & IGNBRK, 0u) << "IGNBRK set in raw mode";
  if (!PtyDeliversBreaks()) {
    RecordProperty("break", "the kernel sends no break over a pseudo-terminal: checked by the modes");
    AnswerNAndRunToTheEnd();
    return;
  }
  ASSERT_EQ(tcsendbreak(s.master, 0), 0);
  ExpectExitStatus(255);
  ExpectTerminalRestored();
}

}  // namespace
