// Self-tests of the end-to-end harness, with small shell programs instead of
// lektab: that colours come back as PC colour numbers, glyphs as Unicode, the
// cursor, title and modes as the program left them, that exit statuses and
// signals are told apart, that standard output can be captured apart from the
// screen, and that a program which never ends cannot hang a test.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   the shell a session runs
//   Colours and attributes
//   Cursor, title, alternate screen, replies
//   Keys
//   Exit
//   Terminal modes
//   Streams, environment, users
//   Scratch directories and text
//   Settled screens and split frames
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "harness.h"

namespace {

// Runs script with /bin/sh -c in a fresh session.
bool StartShell(PtySession& s, const std::string& script, const PtyOptions& options = {}) {
  return PtyStart(s, {"/bin/sh", "-c", script}, options);
}

// ----- Colours and attributes -----

struct ColourCase {
  const char* sgr;  // parameters of ESC [ ... m
  int fg;           // expected PC colour numbers
  int bg;
};

// ANSI and PC numbers differ by bits 0 and 2: ANSI 4 (blue) is PC 1, ANSI 3
// (yellow) is PC 6, ANSI 6 (cyan) is PC 3, ANSI 1 (red) is PC 4.
// clang-format off
constexpr ColourCase ColourCases[] = {
    {"37;44", 7, 1},       {"97;46", 15, 3},      {"33;40", 6, 0},         {"94;41", 9, 4},
    {"32;45", 2, 5},       {"30;47", 0, 7},       {"91;104", 12, 9},       {"93;106", 14, 11},
    {"38;5;12;48;5;3", 9, 6}, {"39;49", PtyDefaultColour, PtyDefaultColour}, {"34", 1, PtyDefaultColour},
    {"38;5;200", PtyOtherColour, PtyDefaultColour}, {"38;2;1;2;3", PtyOtherColour, PtyDefaultColour},
};
// clang-format on

TEST(HarnessScreen, ColoursReadBackAsPcNumbers) {
  std::string script = "printf '";
  for (const ColourCase& c : ColourCases) script += std::string("\\033[0;") + c.sgr + "mX";
  script += "\\033[0m'";
  PtySession s;
  ASSERT_TRUE(StartShell(s, script)) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  int x = 1;
  for (const ColourCase& c : ColourCases) {
    PtyCellInfo cell = PtyCell(s, x++, 1);
    EXPECT_EQ(cell.glyph, U'X') << "SGR " << c.sgr;
    EXPECT_EQ(cell.fg, c.fg) << "SGR " << c.sgr;
    EXPECT_EQ(cell.bg, c.bg) << "SGR " << c.sgr;
  }
}

TEST(HarnessScreen, AttributesAndPenAtTheEnd) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf 'a\\033[1mb\\033[0;5mc\\033[0;7md\\033[0;4me\\033[0;1;33;44m'")) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  PtyCellInfo a = PtyCell(s, 1, 1), b = PtyCell(s, 2, 1), c = PtyCell(s, 3, 1), d = PtyCell(s, 4, 1),
              e = PtyCell(s, 5, 1);
  EXPECT_FALSE(a.bold || a.blink || a.reverse || a.underline);
  EXPECT_TRUE(b.bold);
  EXPECT_EQ(b.fg, PtyDefaultColour) << "bold must not brighten the colour";
  EXPECT_TRUE(c.blink && !c.bold);
  EXPECT_TRUE(d.reverse && !d.blink);
  EXPECT_EQ(d.fg, PtyDefaultColour) << "reverse is a flag, the colours stay";
  EXPECT_TRUE(e.underline);
  PtyCellInfo pen = PtyPen(s);
  EXPECT_TRUE(pen.bold);
  EXPECT_EQ(pen.fg, 6);
  EXPECT_EQ(pen.bg, 1);
  EXPECT_FALSE(pen.reverse || pen.blink);
}

TEST(HarnessScreen, ErasedCellsAreBlanksWithTheColoursOfTheErase) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf '\\033[44m\\033[2J\\033[0m\\033[3;1Hab cd'")) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  PtyCellInfo erased = PtyCell(s, 40, 10);
  EXPECT_TRUE(erased.erased);
  EXPECT_EQ(erased.glyph, U' ');
  EXPECT_EQ(erased.bg, 1);
  PtyCellInfo written = PtyCell(s, 3, 3);
  EXPECT_FALSE(written.erased) << "a blank that was written is not an erased cell";
  EXPECT_EQ(written.glyph, U' ');
  EXPECT_EQ(PtyRowText(s, 3), "ab cd" + std::string(75, ' '));
  EXPECT_EQ(PtyRowText(s, 25), std::string(80, ' '));
  int x = 0, y = 0;
  EXPECT_TRUE(PtyFindText(s, "b c", &x, &y));
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 3);
}

struct GlyphCase {
  const char* octal;  // the UTF-8 bytes as printf octal escapes
  char32_t glyph;
};

constexpr GlyphCase GlyphCases[] = {
    {"\\342\\224\\214", U'\u250C'},  // box drawings light down and right
    {"\\342\\225\\224", U'\u2554'},  // double down and right
    {"\\342\\226\\223", U'\u2593'},  // dark shade
    {"\\303\\244", U'\u00E4'},       // a with diaeresis
    {"\\342\\230\\272", U'\u263A'},  // white smiling face
    {"\\342\\214\\202", U'\u2302'},  // house
};

TEST(HarnessScreen, Utf8GlyphsReadBackAsUnicode) {
  std::string script = "printf '";
  for (const GlyphCase& g : GlyphCases) script += g.octal;
  script += "'";
  PtySession s;
  ASSERT_TRUE(StartShell(s, script)) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  int x = 1;
  std::u32string expected;
  for (const GlyphCase& g : GlyphCases) {
    EXPECT_EQ(PtyCell(s, x++, 1).glyph, g.glyph) << "bytes " << g.octal;
    expected += g.glyph;
  }
  EXPECT_EQ(PtyRowChars(s, 1).substr(0, expected.size()), expected);
  EXPECT_TRUE(PtyFindText(s, "\u2554\u2593\u00E4"));
}

TEST(HarnessScreen, BottomRightCellDoesNotScrollUntilTheNextGlyph) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf 'top\\033[25;80HZ'")) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  EXPECT_EQ(PtyCell(s, 80, 25).glyph, U'Z');
  EXPECT_EQ(PtyRowText(s, 1).substr(0, 3), "top");
}

TEST(HarnessScreen, LongOutputScrollsThroughToTheEnd) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "i=1; while [ $i -le 3000 ]; do echo \"line $i\"; i=$((i+1)); done")) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  EXPECT_EQ(PtyRowText(s, 24).substr(0, 9), "line 3000") << PtyDump(s);
  EXPECT_EQ(PtyRowText(s, 1).substr(0, 9), "line 2977") << PtyDump(s);
}

// ----- Cursor, title, alternate screen, replies -----

TEST(HarnessTerminal, CursorPositionAndVisibility) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf '\\033[5;10H\\033[?25l'; read x; printf '\\033[?25h\\033[12;3H'")) << s.error;
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return !PtyCursor(t).visible; })) << PtyDump(s);
  PtyCursorInfo hidden = PtyCursor(s);
  EXPECT_EQ(hidden.x, 10);
  EXPECT_EQ(hidden.y, 5);
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  PtyCursorInfo shown = PtyCursor(s);
  EXPECT_TRUE(shown.visible);
  EXPECT_EQ(shown.x, 3);
  EXPECT_EQ(shown.y, 12);
}

TEST(HarnessTerminal, TitleAndAlternateScreenAreTracked) {
  PtySession plain;
  ASSERT_TRUE(StartShell(plain, "printf 'hello'")) << plain.error;
  ASSERT_TRUE(PtyWaitForExit(plain, nullptr));
  EXPECT_EQ(plain.titleSets, 0);
  EXPECT_FALSE(plain.altScreenEver);

  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf '\\033]2;Fenster\\007\\033[?1049hon alt'; read x; printf '\\033[?1049l'"))
      << s.error;
  ASSERT_TRUE(PtyWaitForText(s, "on alt")) << PtyDump(s);
  EXPECT_EQ(s.title, "Fenster");
  EXPECT_EQ(s.titleSets, 1);
  EXPECT_TRUE(s.altScreen);
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  EXPECT_FALSE(s.altScreen);
  EXPECT_TRUE(s.altScreenEver);
  EXPECT_FALSE(PtyFindText(s, "on alt")) << "leaving the alternate screen shows the main one again";
}

TEST(HarnessTerminal, BellIsCounted) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf 'a\\007b\\007'")) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  EXPECT_EQ(s.bells, 2);
  EXPECT_EQ(PtyRowText(s, 1).substr(0, 3), "ab ");
}

TEST(HarnessTerminal, CursorReportReachesTheProgram) {
  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  PtySession s;
  ASSERT_TRUE(StartShell(s, "stty raw -echo; printf '\\033[3;7H\\033[6n' >/dev/tty; head -c 6 | od -An -c", options))
      << s.error;
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_EQ(e.code, 0);
  EXPECT_NE(s.out.find("033   [   3   ;   7   R"), std::string::npos) << s.out;
}

// ----- Keys -----

TEST(HarnessKeys, TypedLineReachesTheProgram) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf 'ready'; read line; printf 'got:%s.' \"$line\"")) << s.error;
  ASSERT_TRUE(PtyWaitForText(s, "ready"));
  ASSERT_TRUE(PtyType(s, "abc\r"));
  ASSERT_TRUE(PtyWaitForText(s, "got:abc.")) << PtyDump(s);
  EXPECT_EQ(PtyRowText(s, 1).substr(0, 8), "readyabc") << "cooked mode echoes";
}

TEST(HarnessKeys, LargeTypeAheadDoesNotDeadlock) {
  // The program echoes everything back; the harness must keep reading while it
  // writes, or both sides block on full buffers.
  PtySession s;
  ASSERT_TRUE(StartShell(s, "stty raw -echo; head -c 200000 | tr -d '\\n' >/dev/null; printf done")) << s.error;
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) {
    termios m;
    return PtyModes(t, &m) && !(m.c_lflag & ICANON);
  }));
  ASSERT_TRUE(PtyType(s, std::string(200000, 'k')));
  ASSERT_TRUE(PtyWaitForText(s, "done")) << PtyDump(s);
}

// ----- Exit -----

struct ExitCase {
  const char* script;
  bool exited;
  int code;
  int signal;
};

constexpr ExitCase ExitCases[] = {
    {"exit 0", true, 0, 0},
    {"exit 2", true, 2, 0},
    {"exit 100", true, 100, 0},
    {"exit 255", true, 255, 0},
    {"kill -TERM $$", false, -1, SIGTERM},
    {"kill -SEGV $$", false, -1, SIGSEGV},
};

TEST(HarnessExit, StatusAndSignalAreToldApart) {
  for (const ExitCase& c : ExitCases) {
    PtySession s;
    ASSERT_TRUE(StartShell(s, c.script)) << s.error;
    PtyExit e;
    ASSERT_TRUE(PtyWaitForExit(s, &e)) << c.script;
    EXPECT_EQ(e.exited, c.exited) << c.script;
    EXPECT_EQ(e.code, c.code) << c.script;
    EXPECT_EQ(e.signal, c.signal) << c.script;
    EXPECT_FALSE(e.killedAtDeadline) << c.script;
  }
}

TEST(HarnessExit, OutputWrittenJustBeforeTheEndIsShown) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf '\\033[25;1Hlast words'; exit 3")) << s.error;
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_EQ(e.code, 3);
  EXPECT_EQ(PtyRowText(s, 25).substr(0, 10), "last words");
}

TEST(HarnessExit, ProgramThatNeverEndsIsKilledAtTheDeadline) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "trap '' TERM HUP; while :; do sleep 1; done")) << s.error;
  PtyExit e;
  EXPECT_FALSE(PtyWaitForExit(s, &e, 300));
  EXPECT_TRUE(e.killedAtDeadline);
  EXPECT_EQ(e.signal, SIGKILL);
  EXPECT_TRUE(s.ended);
}

TEST(HarnessExit, WaitForTextGivesUpWhenTheProgramHasEnded) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf 'something else'")) << s.error;
  // Ends well before the deadline once the output is drained.
  EXPECT_FALSE(PtyWaitForText(s, "never shown", 60000));
  EXPECT_TRUE(s.ended);
  EXPECT_TRUE(PtyFindText(s, "something else"));
}

bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidField, name, state;
  if (!(stat >> pidField >> name >> state)) return true;
  return state == "Z" || state == "X";
}

// A SIGKILL takes effect when the process is next scheduled; a process that is
// not the harness's child can only be watched until it is gone.
bool WaitUntilGone(pid_t pid, int deadlineMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  while (!ProcessGone(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(HarnessExit, StopKillsTheWholeProcessGroup) {
  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  PtySession s;
  ASSERT_TRUE(StartShell(s, "trap '' TERM; sleep 1000 & echo $!; wait", options)) << s.error;
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return t.out.find('\n') != std::string::npos; }));
  pid_t sleeper = std::stoi(s.out);
  pid_t shell = s.pid;
  PtyStop(s, 200);
  EXPECT_TRUE(s.ended);
  EXPECT_TRUE(ProcessGone(shell));
  EXPECT_TRUE(WaitUntilGone(sleeper, PtyDefaultDeadlineMs)) << "pid " << sleeper;
}

TEST(HarnessExit, ProcessesLeftBehindAreKilledAtTheEnd) {
  PtySession s;
  // The hang-up at the end of the session would not stop a child that ignores it.
  ASSERT_TRUE(StartShell(s, "trap '' HUP; sleep 1000 & echo \"left:$!\"; exit 7")) << s.error;
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_EQ(e.code, 7);
  int x = 0, y = 0;
  ASSERT_TRUE(PtyFindText(s, "left:", &x, &y)) << PtyDump(s);
  pid_t sleeper = std::stoi(PtyRowText(s, y).substr(static_cast<size_t>(x) + 4));
  EXPECT_TRUE(WaitUntilGone(sleeper, PtyDefaultDeadlineMs)) << "pid " << sleeper;
  EXPECT_TRUE(s.masterHungUp) << "with the group gone the terminal hangs up";
}

TEST(HarnessExit, MissingProgramFailsToStart) {
  PtySession s;
  EXPECT_FALSE(PtyStart(s, {"/nonexistent/program"}));
  EXPECT_NE(s.error.find("execve"), std::string::npos) << s.error;
  PtySession t;
  EXPECT_FALSE(PtyStart(t, {"no-such-program-anywhere"}));
  EXPECT_NE(t.error.find("not found"), std::string::npos) << t.error;
}

// ----- Terminal modes -----

TEST(HarnessModes, ModesAreReadBackAfterTheEnd) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "stty raw -echo; printf ready; head -c 1 >/dev/null")) << s.error;
  EXPECT_TRUE(s.startModes.c_lflag & ICANON);
  EXPECT_TRUE(s.startModes.c_lflag & ECHO);
  ASSERT_TRUE(PtyWaitForText(s, "ready"));
  termios during;
  ASSERT_TRUE(PtyModes(s, &during));
  EXPECT_FALSE(during.c_lflag & ICANON);
  EXPECT_FALSE(during.c_lflag & ECHO);
  ASSERT_TRUE(PtyType(s, "x"));
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  termios after;
  ASSERT_TRUE(PtyModes(s, &after)) << "the master stays readable after the end";
  std::string diff;
  EXPECT_FALSE(PtyModesEqual(s.startModes, after, &diff));
  EXPECT_NE(diff.find("ICANON"), std::string::npos) << diff;
  EXPECT_NE(diff.find("ECHO "), std::string::npos) << diff;
}

TEST(HarnessModes, RestoredModesCompareEqual) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "saved=$(stty -g); stty raw -echo -isig; stty \"$saved\"")) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  termios after;
  ASSERT_TRUE(PtyModes(s, &after));
  std::string diff;
  EXPECT_TRUE(PtyModesEqual(s.startModes, after, &diff)) << diff;
}

TEST(HarnessModes, GivenStartModesAndSize) {
  PtySession probe;
  ASSERT_TRUE(StartShell(probe, "exit 0")) << probe.error;
  termios modes = probe.startModes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  PtyOptions options;
  options.modes = &modes;
  options.rows = 30;
  options.cols = 100;
  options.stdoutTo = PtyStream::Pipe;
  PtySession s;
  ASSERT_TRUE(StartShell(s, "stty size; stty -a | grep -o -- '-echo '", options)) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  EXPECT_EQ(s.out, "30 100\n-echo \n");
}

// ----- Streams, environment, users -----

TEST(HarnessStreams, StandardOutputApartFromTheScreen) {
  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf 'on the screen' >/dev/tty; printf 'Runtime error\\r\\n'; exit 2", options))
      << s.error;
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_EQ(e.code, 2);
  EXPECT_EQ(s.out, "Runtime error\r\n");
  EXPECT_TRUE(PtyFindText(s, "on the screen"));
  EXPECT_FALSE(PtyFindText(s, "Runtime"));
}

TEST(HarnessStreams, StandardOutputToAFileAndInputFromAFile) {
  ScratchDir dir;
  ASSERT_TRUE(ScratchDirMake(dir));
  ASSERT_TRUE(ScratchWrite(dir, "in.txt", "from the file\n"));
  PtyOptions options;
  options.stdinFrom = PtyStream::File;
  options.stdinPath = ScratchPath(dir, "in.txt");
  options.stdoutTo = PtyStream::File;
  options.stdoutPath = ScratchPath(dir, "out.txt");
  options.stderrTo = PtyStream::Pipe;
  PtySession s;
  ASSERT_TRUE(StartShell(s, "read line; echo \"[$line]\"; echo oops >&2", options)) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  std::string out;
  ASSERT_TRUE(ScratchRead(dir, "out.txt", &out));
  EXPECT_EQ(out, "[from the file]\n");
  EXPECT_EQ(s.err, "oops\n");
}

TEST(HarnessStreams, NoTerminalMeansNoDevTty) {
  PtyOptions options;
  options.noTerminal = true;
  PtySession s;
  ASSERT_TRUE(
      StartShell(s, "if (true </dev/tty) 2>/dev/null; then echo has-tty; else echo no-tty; fi; exit 4", options))
      << s.error;
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_EQ(e.code, 4);
  EXPECT_EQ(s.out, "no-tty\n");
  termios m;
  EXPECT_FALSE(PtyModes(s, &m));
}

TEST(HarnessStreams, WorkingDirectoryAndEnvironment) {
  ScratchDir dir;
  ASSERT_TRUE(ScratchDirMake(dir));
  PtyOptions options;
  options.workDir = dir.path;
  options.env = {"EXTRA=yes", "HOME"};
  options.stdoutTo = PtyStream::Pipe;
  PtySession s;
  ASSERT_TRUE(StartShell(s, "pwd; echo \"$TERM $LANG $LC_ALL $EXTRA ${HOME-unset}\"; stty size", options)) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  EXPECT_EQ(s.out, dir.path + "\nxterm-256color C.UTF-8 C.UTF-8 yes unset\n25 80\n");
}

TEST(HarnessStreams, UnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change user; as another user permissions apply already";
  PtyOptions options;
  options.unprivileged = true;
  options.stdoutTo = PtyStream::Pipe;
  PtySession s;
  ASSERT_TRUE(StartShell(s, "id -u; id -g; id -G", options)) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  EXPECT_EQ(s.out, "65534\n65534\n65534\n");
}

TEST(HarnessStreams, UnprivilegedUserIsRefusedAClosedDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change user";
  ScratchDir dir;
  ASSERT_TRUE(ScratchDirMake(dir));  // mode 0700, owned by root
  PtyOptions options;
  options.unprivileged = true;
  options.workDir = dir.path;
  PtySession s;
  EXPECT_FALSE(StartShell(s, "exit 0", options));
  EXPECT_NE(s.error.find("chdir"), std::string::npos) << s.error;
}

// ----- Scratch directories and text -----

TEST(HarnessScratch, FilesRoundTripAndTheDirectoryGoes) {
  std::string path;
  {
    ScratchDir dir;
    ASSERT_TRUE(ScratchDirMake(dir));
    path = dir.path;
    std::string bytes("a\0b\r\n\x1a", 6);
    ASSERT_TRUE(ScratchWrite(dir, "f.bin", bytes, 0444));
    std::string back;
    ASSERT_TRUE(ScratchRead(dir, "f.bin", &back));
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(ScratchExists(dir, "f.bin"));
    EXPECT_FALSE(ScratchExists(dir, "g.bin"));
    EXPECT_FALSE(ScratchRead(dir, "g.bin", &back));
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(HarnessText, Utf8RoundTrip) {
  const std::u32string cases[] = {U"", U"abc", U"\u00E4\u00FC\u00DF", U"\u2554\u2550\u2557", U"\U0001F600x"};
  for (const std::u32string& text : cases) {
    EXPECT_EQ(Utf8Decode(Utf8Encode(text)), text) << Utf8Encode(text);
  }
  EXPECT_EQ(Utf8Decode("\xC3"), U"\uFFFD");
  EXPECT_EQ(Utf8Decode("a\xFF"
                       "b"),
            U"a\uFFFDb");
}

// ----- Settled screens and split frames -----

// With the split-frame delivery a read reaches the screen only up to its middle
// at first; the settled wait returns only once all of it is there.
TEST(HarnessSettle, SplitFramesReachTheScreenInTwoPiecesAndTheSettledWaitSeesBoth) {
  PtyOptions options;
  options.splitFramesMs = 200;
  PtySession s;
  const std::string front(30, 'a');
  const std::string back(30, 'z');
  ASSERT_TRUE(StartShell(s, "printf '" + front + back + "'; read x", options)) << s.error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(PtyWaitForText(s, "aaaa")) << PtyDump(s);
  EXPECT_FALSE(PtyFindText(s, back)) << "the whole read at once\n" << PtyDump(s);
  ASSERT_TRUE(PtyWaitSettled(s, nullptr));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(PtyRowText(s, 1).substr(0, 60), front + back) << PtyDump(s);
  EXPECT_GE(s.splits, 1);
  EXPECT_GE(waited, std::chrono::milliseconds(150)) << "the rest was not held";
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
}

// The rest of a split read also reaches the screen when the program ends
// while it is held.
TEST(HarnessSettle, SplitFramesAreDeliveredWholeByTheEnd) {
  PtyOptions options;
  options.splitFramesMs = 200;
  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf 'first half, second half'", options)) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  EXPECT_EQ(PtyRowText(s, 1).substr(0, 23), "first half, second half");
}

// The condition is part of the settled state: the wait goes on through a
// pause of the program until the cursor is placed.
TEST(HarnessSettle, SettledWaitWaitsForTheCursorThroughAPause) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf 'drawn'; sleep 0.3; printf '\\033[5;7H'; read x")) << s.error;
  ASSERT_TRUE(PtyWaitSettled(s, [](const PtySession& t) {
    return PtyFindText(t, "drawn") && PtyCursorAt(t, 7, 5, true);
  })) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
}

// A condition that never comes true gives up once the program has ended, long
// before the deadline.
TEST(HarnessSettle, SettledWaitGivesUpWhenTheProgramHasEnded) {
  PtySession s;
  ASSERT_TRUE(StartShell(s, "printf 'something else'")) << s.error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PtyWaitSettled(
      s, [](const PtySession& t) { return PtyFindText(t, "never shown"); }, 60000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(s.ended);
}

// A UTF-8 sequence cut between two reads (here by the split delivery) shows as
// its glyph, as on a terminal, not as two replacement characters.
TEST(HarnessSettle, Utf8SequenceCutBetweenReadsShowsWhole) {
  PtyOptions options;
  options.splitFramesMs = 50;
  PtySession s;
  // A letter and eleven box corners: the middle of the 34 bytes falls inside
  // the sixth corner (libvterm loses a cut sequence after a letter).
  std::string script = "printf 'a";
  for (int i = 0; i < 11; ++i) script += "\\342\\224\\214";
  ASSERT_TRUE(StartShell(s, script + "'", options)) << s.error;
  ASSERT_TRUE(PtyWaitForExit(s, nullptr));
  EXPECT_EQ(Utf8Decode(PtyRowText(s, 1)).substr(0, 13), U"a┌┌┌┌┌┌┌┌┌┌┌ ") << PtyDump(s);
  EXPECT_GE(s.splits, 1);
}

}  // namespace
