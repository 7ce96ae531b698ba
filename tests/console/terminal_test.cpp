// The terminal backend and the signal handlers on a real pseudo-terminal: a child
// process starts the backend on the pseudo-terminal's slave side and draws a
// small page; the test reads the master side through libvterm (the end-to-end
// harness, tests/e2e/harness.h), types keys, sends signals and changes the
// size, and checks the screen, the exit status and the terminal's modes after
// the end. Every wait is for a condition, with a deadline of 10 s, and every
// check of the screen comes after it has settled.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   The child                 lektab's console on the slave side
//   The parent                a terminal on the master side
//   Drawing, modes and the end
//   Signals
//   Size
//   The terminal going away
//   Start failures and tones
//   Locales that are not UTF-8
//   Keys typed ahead while the program draws
//   Keys read ahead and not yet taken: the discard, Ctrl+C at the notice
//   The end's wait for the start's answers
//   After the end's restore
#include "console/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <vterm.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "console/backend.h"
#include "console/ending.h"
#include "console/framedue.h"
#include "console/input.h"
#include "console/page.h"
#include "console/terminal/services.h"
#include "console/tones.h"
#include "harness.h"
#include "support/required.h"

namespace {

constexpr int DeadlineMs = 10000;

// ----- The child: lektab's console on the slave side -----

// Draws "Hallo Welt" (yellow on blue) at the top left and a line of bytes that
// would be controls, then leaves the cursor at (3, 2).
void DrawTestPage() {
  ConsoleResetPage();
  ConsoleSetAttribute(0x1E);
  ConsoleWriteText("Hallo Welt");
  ConsoleGotoXY(1, 3);
  ConsoleSetAttribute(0x07);
  const uint8_t controls[] = {1, 2, 3, 27, 127, 0x9B, 0xDB};
  uint8_t page[PageSize];
  ConsoleReadPage(page);
  for (int i = 0; i < static_cast<int>(sizeof controls); ++i) page[(2 * ScreenColumns + i) * 2] = controls[i];
  ConsoleWritePage(page);
  ConsoleGotoXY(3, 2);
}

// Starts the backend and draws the test page; a failed start exits with 90.
void StartChild() {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);  // crash tests leave no core files
  if (TerminalStart() != TerminalStarted) _exit(90);
  DrawTestPage();
}

// The first key read, as exit status (an extended key: 200 + scan code).
void ExitWithFirstKey() {
  const uint8_t key = ConsoleReadKey();
  ConsoleExit(key == 0 ? 200 + ConsoleReadKey() % 50 : key);
}

// ----- The parent: a terminal on the master side -----

// The child runs on the end-to-end harness's pseudo-terminal (harness.h), which
// reads the master side through libvterm. Every check of the screen comes after
// a settled wait (PageShown, Settle).
struct TerminalTest : ::testing::Test {
  std::unique_ptr<PtySession> Session = std::make_unique<PtySession>();
  termios StartModes{};

  PtySession& S() { return *Session; }

  // Ends the child if it still runs, and makes a fresh session for the next.
  void Restart() { Session = std::make_unique<PtySession>(); }

  // Runs child in a new session on a fresh pseudo-terminal of rows x cols, with
  // TERM set to term and the locale C.UTF-8 (child may change both before it
  // starts the backend), the terminal answering the start's questions as
  // replies says. The child never returns into the test.
  void Start(const std::function<void()>& child, const char* term = "xterm-256color", int rows = 25, int cols = 80,
             PtyReplies replies = PtyReplies::All) {
    PtyOptions options;
    options.rows = rows;
    options.cols = cols;
    options.replies = replies;
    options.env = {std::string("TERM=") + term, "LC_ALL=C.UTF-8"};
    ASSERT_TRUE(PtyStartFunction(S(), child, options)) << S().error;
    StartModes = S().startModes;
  }

  bool WaitFor(const std::function<bool()>& ready) {
    return PtyWaitFor(
        S(), [&ready](const PtySession&) { return ready(); }, DeadlineMs);
  }

  // Waits until the screen has settled (and ready holds, when given).
  bool Settle(const std::function<bool()>& ready = nullptr) {
    if (!ready) return PtyWaitSettled(S(), nullptr, DeadlineMs);
    return PtyWaitSettled(
        S(), [&ready](const PtySession&) { return ready(); }, DeadlineMs);
  }

  std::u32string Row(int y) { return PtyRowChars(S(), y); }

  bool ScreenHas(const std::u32string& text) { return PtyFindText(S(), Utf8Encode(text)); }

  bool WaitForText(const std::u32string& text) {
    return Settle([&] { return ScreenHas(text); });
  }

  // Waits for the child to end, pumping its output to the last byte.
  bool WaitForEnd() { return PtyWaitForExit(S(), nullptr, DeadlineMs); }

  void Type(const std::string& keys) { ASSERT_TRUE(PtyType(S(), keys)); }

  void Resize(int rows, int cols) { ASSERT_TRUE(PtyResize(S(), rows, cols)); }

  termios Modes() {
    termios modes{};
    PtyModes(S(), &modes);
    return modes;
  }

  static bool Raw(const termios& m) {
    return (m.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (m.c_iflag & (ICRNL | IXON)) == 0 &&
           (m.c_oflag & OPOST) == 0;
  }

  bool ModesAsFound(const termios& m) const {
    return m.c_lflag == StartModes.c_lflag && m.c_iflag == StartModes.c_iflag && m.c_oflag == StartModes.c_oflag &&
           m.c_cflag == StartModes.c_cflag;
  }

  // The test page, its cursor at (3, 2) where DrawTestPage leaves it, settled.
  bool PageShown() {
    return Settle([&] {
      const PtyCursorInfo c = PtyCursor(S());
      return ScreenHas(U"Hallo Welt") && c.x == 3 && c.y == 2;
    });
  }

  VTermScreenCell Cell(int x, int y) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(S().screen, VTermPos{y - 1, x - 1}, &cell);
    return cell;
  }

  int ExitCode() const { return Session->exit.exited ? Session->exit.code : -1; }
  int TermSignal() const { return Session->exit.signal; }
};

// ----- Drawing, modes and the end -----

TEST_F(TerminalTest, DrawsThePageInRawModeAndPutsTheModesBackAtTheEnd) {
  Start([] {
    StartChild();
    ExitWithFirstKey();
  });
  ASSERT_TRUE(PageShown()) << "no page on the terminal";
  EXPECT_TRUE(Raw(Modes()));
  EXPECT_EQ(Row(1).substr(0, 10), U"Hallo Welt");
  // Bytes that are controls elsewhere arrive as glyphs.
  EXPECT_EQ(Row(3).substr(0, 7), U"\u263A\u263B\u2665\u2190\u2302\u00A2\u2588");
  const VTermScreenCell cell = Cell(1, 1);
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
  EXPECT_EQ(cell.fg.indexed.idx, 11) << "PC yellow 14 is ANSI bright yellow 11";
  EXPECT_EQ(cell.bg.indexed.idx, 4) << "PC blue 1 is ANSI blue 4";
  Type("q");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 'q');
  EXPECT_TRUE(ModesAsFound(Modes()));
  EXPECT_TRUE(S().cursorVisible);
  // The last screen stays: no alternate screen, no clear at the end.
  EXPECT_EQ(S().transcript.find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(Row(1).substr(0, 10), U"Hallo Welt");
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(S().vt), &cursor);
  EXPECT_EQ(cursor.col, 2);
  EXPECT_EQ(cursor.row, 1);
}

// The cursor takes the page's shape once the terminal has told its own style:
// a block (scan lines 0 to 7) as a block, the usual two lines as an underline.
TEST_F(TerminalTest, TheCursorTakesThePagesShape) {
  constexpr int Block = 1, Underline = 2;  // libvterm's VTERM_PROP_CURSORSHAPE_*
  for (const bool block : {true, false}) {
    SCOPED_TRACE(block ? "a block" : "an underline");
    Restart();
    Start([block] {
      StartChild();
      if (block) ConsoleSetCursorShape(0, 7);
      ExitWithFirstKey();
    });
    ASSERT_TRUE(PageShown());
    EXPECT_TRUE(WaitFor([&] { return S().cursorShape == (block ? Block : Underline); })) << "shape " << S().cursorShape;
    Type("x");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(ExitCode(), 'x');
  }
}

TEST_F(TerminalTest, RedirectedStandardStreamsChangeNothingOnTheScreen) {
  Start([] {
    const int slave = dup(0);  // one open slave descriptor, or the master sees a hang-up
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    StartChild();
    close(slave);
    ExitWithFirstKey();
  });
  ASSERT_TRUE(PageShown());
  Type("x");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 'x');
}

TEST_F(TerminalTest, ControlKeysArriveAsBytes) {
  struct Case {
    const char* Keys;
    int Status;
  };
  // clang-format off
  const Case cases[] = {
      {"\x03", 3},    // Ctrl+C: a key, not a signal
      {"\x1a", 26},   // Ctrl+Z
      {"\x1c", 28},   // Ctrl+backslash
      {"\r", 13},     // Enter: no CR to LF translation
      {"\x1b", 27},   // a lone Esc, after the escape delay
      {"\x13", 19},   // Ctrl+S: no flow control
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("keys " + ::testing::PrintToString(std::string(c.Keys)));
    Restart();
    Start([] {
      StartChild();
      ExitWithFirstKey();
    });
    ASSERT_TRUE(PageShown());
    Type(c.Keys);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(ExitCode(), c.Status);
    EXPECT_TRUE(ModesAsFound(Modes()));
  }
}

// ----- Signals -----

TEST_F(TerminalTest, BreakSignalWritesCaretCAndEndsWith255) {
  Start([] {
    StartChild();
    ExitWithFirstKey();
  });
  ASSERT_TRUE(PageShown());
  kill(S().pid, SIGINT);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 255);
  EXPECT_EQ(Row(2).substr(2, 2), U"^C");
  EXPECT_TRUE(ModesAsFound(Modes()));
}

// Ctrl+Pause in the kitty keyboard protocol's form is Ctrl-Break, taken in
// while the program only draws and reads no key (as during the pass).
TEST_F(TerminalTest, CtrlPauseWhileOnlyDrawingWritesCaretCAndEndsWith255) {
  Start([] {
    StartChild();
    for (;;) {  // scrolling output, which offers frames
      ConsoleWriteText("tick");
      ConsoleWriteLineEnd();
    }
  });
  ASSERT_TRUE(WaitFor([&] { return ScreenHas(U"tick"); }));  // never settles: it draws on
  Type("\x1b[57362;5u");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 255);
  EXPECT_TRUE(ScreenHas(U"^C"));
  EXPECT_TRUE(ModesAsFound(Modes()));
}

TEST_F(TerminalTest, EndingSignalsRestoreAndExitWith128PlusSignal) {
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    Restart();
    Start([] {
      StartChild();
      // Hidden cursor, so that the restore has to show it again.
      ConsoleSetCursorShape(32, 0);
      ExitWithFirstKey();
    });
    ASSERT_TRUE(PageShown());
    ASSERT_TRUE(WaitFor([&] { return !S().cursorVisible; }));
    kill(S().pid, signal);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(ExitCode(), 128 + signal);
    EXPECT_TRUE(ModesAsFound(Modes()));
    EXPECT_TRUE(S().cursorVisible);
    EXPECT_EQ(Row(1).substr(0, 10), U"Hallo Welt") << "the screen stays";
  }
}

TEST_F(TerminalTest, CrashRestoresAndDiesByTheSameSignal) {
  for (int signal : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    Restart();
    Start([signal] {
      StartChild();
      ConsoleReadKey();
      raise(signal);
    });
    ASSERT_TRUE(PageShown());
    Type("k");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(TermSignal(), signal);
    EXPECT_TRUE(ModesAsFound(Modes()));
    EXPECT_TRUE(S().cursorVisible);
  }
}

TEST_F(TerminalTest, StopPutsModesBackAndContinueRepaints) {
  Start([] {
    StartChild();
    ExitWithFirstKey();
  });
  ASSERT_TRUE(PageShown());
  kill(S().pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(S().pid, &status, WUNTRACED), S().pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(ModesAsFound(Modes()));
  ASSERT_TRUE(Settle([&] { return S().cursorVisible; })) << "the restore bytes of the stop";
  // Something else writes on the terminal while lektab is stopped.
  const char scribble[] = "\x1b[H\x1b[2Jstopped";
  vterm_input_write(S().vt, scribble, sizeof scribble - 1);
  ASSERT_FALSE(ScreenHas(U"Hallo Welt"));
  kill(S().pid, SIGCONT);
  ASSERT_TRUE(PageShown()) << "no repaint after the continuation";
  EXPECT_TRUE(WaitFor([&] { return Raw(Modes()); }));
  Type("c");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 'c');
  EXPECT_TRUE(ModesAsFound(Modes()));
}

// Calls itself until the stack runs out: each call holds a page of its own.
volatile int NeverDeep = -1;
int Overflow(int depth) {
  volatile char page[4096];
  page[0] = static_cast<char>(depth);
  if (depth == NeverDeep) return 0;
  return Overflow(depth + 1) + page[0];
}

// A crash by a stack overflow, where the crashing stack has no room left for
// a handler: the handler runs on a stack of its own, puts the terminal back
// and the process dies by SIGSEGV, as by any crash.
TEST_F(TerminalTest, StackOverflowRestoresAndDiesBySegv) {
  Start([] {
    StartChild();
    ConsoleReadKey();
    const rlimit stack{1 << 20, 1 << 20};
    setrlimit(RLIMIT_STACK, &stack);  // a megabyte is soon used up
    Overflow(0);
  });
  ASSERT_TRUE(PageShown());
  Type("k");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(TermSignal(), SIGSEGV);
  EXPECT_TRUE(ModesAsFound(Modes()));
  EXPECT_TRUE(S().cursorVisible);
}

// ----- Size -----

TEST_F(TerminalTest, TooSmallTerminalShowsANoticeUntilItIsLargeEnough) {
  Start([] {
    StartChild();
    ExitWithFirstKey();
  });
  ASSERT_TRUE(PageShown());
  Resize(20, 60);
  ASSERT_TRUE(WaitForText(U"mindestens 80 \u00D7 25")) << "no notice at 60 x 20";
  EXPECT_FALSE(ScreenHas(U"Hallo Welt"));
  Resize(30, 100);
  ASSERT_TRUE(PageShown()) << "no page at 100 x 30";
  EXPECT_FALSE(ScreenHas(U"mindestens"));
  Type("r");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 'r');
}

TEST_F(TerminalTest, StartsOnATooSmallTerminalWithTheNotice) {
  Start(
      [] {
        StartChild();
        ExitWithFirstKey();
      },
      "xterm-256color", 24, 80);
  ASSERT_TRUE(WaitForText(U"mindestens 80 \u00D7 25"));
  Resize(25, 80);
  ASSERT_TRUE(PageShown());
  Type("s");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 's');
}

// ----- The terminal going away -----

TEST_F(TerminalTest, LostTerminalEndsWithStatus1InsteadOfSpinning) {
  Start([] {
    StartChild();
    signal(SIGHUP, SIG_IGN);  // so that the read finds the hang-up itself
    ExitWithFirstKey();
  });
  ASSERT_TRUE(PageShown());
  close(S().master);
  S().master = -1;
  ASSERT_TRUE(WaitForEnd()) << "still running after the hang-up";
  EXPECT_EQ(ExitCode(), 1);
}

// ----- Start failures and tones -----

TEST_F(TerminalTest, DumbTerminalIsRefused) {
  Start(
      [] {
        const TerminalStartResult started = TerminalStart();
        const char* why = TerminalStartMessage(started);
        _exit(started == TerminalTypeUnsuitable && std::strstr(why, "TERM=dumb") != nullptr ? 10 : 11);
      },
      "dumb");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 10);
  EXPECT_TRUE(ModesAsFound(Modes()));
  EXPECT_EQ(S().transcript, "");
}

TEST_F(TerminalTest, UnknownOrUnsetTerminalTypeIsRefusedNamingIt) {
  struct Case {
    const char* Term;  // null: unset
    const char* Words;
  };
  const Case cases[] = {
      {"nonexistent-term-xyz", "lektab: Terminaltyp \"nonexistent-term-xyz\" unbekannt; bitte TERM setzen"},
      {nullptr, "TERM ist nicht gesetzt; bitte TERM setzen"},
      {"", "TERM ist nicht gesetzt"},
      // Printable ASCII as it is, the blank and the tilde (its two ends)
      // included; a control, the backslash and bytes from 0x80 as \xHH.
      {"my term~", "lektab: Terminaltyp \"my term~\" unbekannt"},
      {"xterm\x1b[2J", "Terminaltyp \"xterm\\x1B[2J\" unbekannt"},
      {"back\\slash\x7f\xc3\xa4", "Terminaltyp \"back\\x5Cslash\\x7F\\xC3\\xA4\" unbekannt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Term != nullptr ? std::string("TERM=\"") + c.Term + "\"" : "TERM unset");
    Restart();
    Start(
        [c] {
          if (c.Term == nullptr) unsetenv("TERM");
          const TerminalStartResult started = TerminalStart();
          _exit(started != TerminalStarted && std::strstr(TerminalStartMessage(started), c.Words) != nullptr ? 10 : 11);
        },
        c.Term != nullptr ? c.Term : "xterm-256color");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(ExitCode(), 10);
    EXPECT_TRUE(ModesAsFound(Modes()));
    EXPECT_EQ(S().transcript, "") << "nothing written to the terminal";
  }
}

TEST(TerminalStartTest, NoTerminalIsRefusedWithTheGermanMessage) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();  // a new session has no controlling terminal
    setenv("LC_ALL", "C.UTF-8", 1);
    const TerminalStartResult started = TerminalStart();
    _exit(started == TerminalNoTerminal && std::strstr(TerminalStartMessage(started),
                                                       "kein Terminal vorhanden (/dev/tty l\u00E4sst sich") != nullptr
              ? 10
              : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 10);
}

// ----- Locales that are not UTF-8 -----

TEST_F(TerminalTest, AsciiLocaleGetsOnlyAsciiAndTypedBytesBeyondItAreDropped) {
  Start([] {
    setenv("LC_ALL", "C", 1);
    StartChild();
    ExitWithFirstKey();
  });
  ASSERT_TRUE(PageShown());
  // Smileys, heart, arrow, house, cent and block in their nearest ASCII.
  EXPECT_EQ(Row(3).substr(0, 7), U"oo*<^c#");
  Type("\xE4x");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 'x');
  for (std::size_t i = 0; i < S().transcript.size(); ++i) {
    const auto b = static_cast<unsigned char>(S().transcript[i]);
    ASSERT_TRUE(b < 0x80 && (b >= 0x20 || b == 0x1B || b == '\a')) << "byte " << int{b} << " at " << i;
  }
  EXPECT_NE(S().transcript.rfind("\x1b(B"), std::string::npos) << "the restore leaves line drawing";
}

// Builds the locale language.charset (de_DE.ISO-8859-1, say) under dir with
// localedef (Debian's locales package); returns false when it cannot.
bool MakeLocale(const std::string& dir, const std::string& language, const std::string& charset) {
  const std::string command =
      "localedef -i " + language + " -f " + charset + " '" + dir + "/" + language + "." + charset + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST_F(TerminalTest, Latin1KeysArriveAsTheirCodePage437Bytes) {
  char dir[] = "/tmp/lektab-locale-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string locales = dir;
  const bool made = MakeLocale(locales, "de_DE", "ISO-8859-1");
  struct Case {
    const char* Typed;
    int Status;
  };
  // Letters arrive as their bytes; the set's C1 controls as 8-bit controls:
  // the strings swallowed (the first key is the k after them), the 8-bit CSI
  // read as the keys and replies it brings.
  const Case cases[] = {
      {"\xE4", 0x84},
      {"\xDF", 0xE1},
      {"\xD6", 0x99},
      {"\xE9", 0x82},
      {"\xB0", 0xF8},
      {"\x9B"
       "C",
       200 + 77 % 50},  // Right
      {"\x9B"
       "1;5D",
       200 + 115 % 50},  // Ctrl+Left
      {"\x9D"
       "0;title\x9C"
       "k",
       'k'},
      {"\x9D"
       "0;title\x07"
       "k",
       'k'},
      {"\x90"
       "1$r2 q\x9C"
       "k",
       'k'},
      {"\x9F"
       "Gi=1;OK\x9C"
       "k",
       'k'},
      {"\x9B"
       "?62;22c"
       "k",
       'k'},
      {"\x9B"
       "-97u"
       "k",
       'k'},
  };
  for (const Case& c : cases) {
    if (!made) break;
    SCOPED_TRACE("typed " + ::testing::PrintToString(std::string(c.Typed)));
    Restart();
    Start([locales] {
      setenv("LOCPATH", locales.c_str(), 1);
      setenv("LC_ALL", "de_DE.ISO-8859-1", 1);
      StartChild();
      ExitWithFirstKey();
    });
    ASSERT_TRUE(PageShown());
    Type(c.Typed);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(ExitCode(), c.Status);
  }
  std::filesystem::remove_all(locales);
  if (!made) GTEST_SKIP() << lektabtest::MissingPackage("locales", "localedef cannot build de_DE.ISO-8859-1 here");
}

// In KOI8-R every byte from 0x80 to 0xBF is a line-drawing glyph, three bytes
// each in UTF-8: a read of the most bytes one read takes (128 of them) all
// arrive, as the 128 keys of code page 437's horizontal line (0xC4).
TEST_F(TerminalTest, AFullReadOfKeysWhoseUtf8IsThreeBytesEachAllArrive) {
  char dir[] = "/tmp/lektab-locale-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string locales = dir;
  const bool made = MakeLocale(locales, "ru_RU", "KOI8-R");
  if (made) {
    Start([locales] {
      setenv("LOCPATH", locales.c_str(), 1);
      setenv("LC_ALL", "ru_RU.KOI8-R", 1);
      StartChild();
      int lines = 0;
      for (uint8_t key = ConsoleReadKey(); key != 'k'; key = ConsoleReadKey()) {
        if (key == 0xC4) ++lines;
        if (key == 0) ConsoleReadKey();
      }
      ConsoleExit(lines);
    });
    ASSERT_TRUE(PageShown());
    Type(std::string(128, '\x80') + "k");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(ExitCode(), 128);
  }
  std::filesystem::remove_all(locales);
  if (!made) GTEST_SKIP() << lektabtest::MissingPackage("locales", "localedef cannot build ru_RU.KOI8-R here");
}

TEST_F(TerminalTest, ToneIsTheBellOnAnEmulator) {
  Start([] {
    StartChild();
    ConsoleSound(500);
    ConsoleDelay(1);
    ConsoleNoSound();
    ExitWithFirstKey();
  });
  ASSERT_TRUE(WaitFor([&] { return S().bells > 0; }));
  Type("b");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(S().bells, 1);
  EXPECT_EQ(S().transcript.find("\x1b[10;"), std::string::npos);
}

TEST_F(TerminalTest, LinuxConsoleGetsPitchAndLengthAndItsDefaultsBack) {
  Start(
      [] {
        StartChild();
        ConsoleSound(500);
        ConsoleDelay(30);
        ConsoleNoSound();
        ExitWithFirstKey();
      },
      "linux");
  ASSERT_TRUE(WaitFor([&] { return S().bells > 0; }));
  Type("l");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 'l');
  // The bell lasts as long as the tone's wait.
  EXPECT_NE(S().transcript.find("\x1b[10;500]\x1b[11;30]\a"), std::string::npos);
  const std::size_t defaults = S().transcript.rfind("\x1b[10]\x1b[11]");
  EXPECT_NE(defaults, std::string::npos);
  EXPECT_EQ(S().transcript.find(" q"), std::string::npos) << "no DECSCUSR on the Linux console";
}

// A wait lasts at least as long as asked, the shortest too: each of these
// is timed in the child, which exits with 0 when none ended early, with 10
// and the wait's place in the list at the first that did.
TEST_F(TerminalTest, AWaitLastsAtLeastItsMilliseconds) {
  Start([] {
    StartChild();
    const int waits[] = {1, 2, 1, 5, 30};
    for (int i = 0; i < static_cast<int>(std::size(waits)); ++i) {
      timespec start{};
      timespec end{};
      clock_gettime(CLOCK_MONOTONIC, &start);
      ConsoleDelay(waits[i]);
      clock_gettime(CLOCK_MONOTONIC, &end);
      const long long ns = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
      if (ns < waits[i] * 1000000LL) ConsoleExit(10 + i);
    }
    ConsoleExit(0);
  });
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 0);
}

// A signal that wakes a wait (a resize, whose repaint is made at once) does
// not end it: the wait goes on to its end. The child has a resize sent to
// itself 20 ms into a 150 ms wait and exits with 0 when the wait lasted at
// least its 150 ms (a lower bound only: load makes it longer, never shorter).
TEST_F(TerminalTest, AWaitWokenByASignalStillLastsItsMilliseconds) {
  Start([] {
    StartChild();
    timer_t timer{};
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGWINCH;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) ConsoleExit(20);
    itimerspec when{};
    when.it_value.tv_nsec = 20 * 1000 * 1000;
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    if (timer_settime(timer, 0, &when, nullptr) != 0) ConsoleExit(21);
    ConsoleDelay(150);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const long long ns = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
    ConsoleExit(ns < 150 * 1000000LL ? 10 : 0);
  });
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 0);
}

// A key typed during a wait (a tone's) waits for the next key read: the wait
// sleeps on to its end, as if nothing had come, and the key is read after
// it. The child shows that it waits (a second), then reads a key and exits
// with it; its CPU time from the key to its end is next to none.
TEST_F(TerminalTest, AKeyTypedDuringAWaitIsReadAfterItAndTheWaitSleepsOn) {
  Start([] {
    StartChild();
    ConsoleGotoXY(1, 10);
    ConsoleWriteText("warte");
    ConsoleDelay(1000);
    ConsoleExit(ConsoleReadKey());
  });
  ASSERT_TRUE(WaitForText(U"warte"));
  const double before = PtyCpuSeconds(S().pid);
  ASSERT_GE(before, 0);
  Type("k");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 'k');
  const double used = S().exit.cpuSeconds - before;
  RecordProperty("cpu_ms_in_the_wait", static_cast<int>(used * 1000));
  EXPECT_LT(used, 0.25) << "CPU seconds used in the wait after the key";
}

// A tone is heard only with a pitch and a wait to give its length: on the
// Linux console as its bell's pitch and length, a length beyond the longest it
// takes (1999 ms; a longer one would silence the bell) as the longest; on an
// emulator as its bell. Every pitch from 1 Hz up is a tone; one of 0 Hz, or
// one with no wait after it, is no sound at all.
struct ToneCase {
  const char* name;
  const char* term;
  int hz;
  int ms;
  const char* sent;  // the bell's bytes; null: no bell
};

const ToneCase ToneCases[] = {
    {"LinuxConsoleLongestLength", "linux", 440, 2000, "\x1b[10;440]\x1b[11;1999]\a"},
    {"LinuxConsoleNoPitch", "linux", 0, 30, nullptr},
    {"LinuxConsoleLowestPitch", "linux", 1, 30, "\x1b[10;1]\x1b[11;30]\a"},
    {"EmulatorLowestPitch", "xterm-256color", 1, 30, "\a"},
    {"LinuxConsoleNoWait", "linux", 440, 0, nullptr},
    {"LinuxConsoleShortestLength", "linux", 440, 1, "\x1b[10;440]\x1b[11;1]\a"},
    {"EmulatorNoPitch", "xterm-256color", 0, 30, nullptr},
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class Tones : public TerminalTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(Tones, SoundAsTheTerminalCanWithTheirPitchAndLength) {
  const ToneCase& c = GetParam();
  Start(
      [&c] {
        StartChild();
        ConsoleSound(c.hz);
        ConsoleDelay(c.ms);
        ConsoleNoSound();
        ExitWithFirstKey();
      },
      c.term);
  ASSERT_TRUE(PageShown());
  Type("t");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 't');
  if (c.sent != nullptr) {
    EXPECT_NE(S().transcript.find(c.sent), std::string::npos) << ::testing::PrintToString(S().transcript);
    EXPECT_EQ(S().bells, 1);
  } else {
    EXPECT_EQ(S().bells, 0);
    EXPECT_EQ(S().transcript.find("\x1b[10;"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Tones, ::testing::ValuesIn(ToneCases),
                         [](const ::testing::TestParamInfo<ToneCase>& param) { return param.param.name; });

// ----- Keys typed ahead while the program draws -----

// Draws frame after frame, reading no key (as the pass does), until a byte
// comes on told, and a few frames more (the keys were typed before the byte:
// after each frame what the terminal sent is read, so that the frames after
// it find them all); then reads count keys and exits with 0 when they are the
// letters a to z over and over, with 1 at the first that is not. A key that
// does not come keeps it waiting.
[[noreturn]] void DrawUntilToldThenReadKeys(int told, int count) {
  StartChild();
  pollfd done{told, POLLIN, 0};
  int frame = 0;
  for (; poll(&done, 1, 0) == 0; ++frame) {
    ConsoleGotoXY(1, 5);
    ConsoleWriteText(frame % 2 == 0 ? "Zeichen" : "Bild");
    ConsoleDelay(1);
  }
  for (int more = 0; more < 3; ++more, ++frame) {
    ConsoleGotoXY(1, 5);
    ConsoleWriteText(frame % 2 == 0 ? "Zeichen" : "Bild");
    ConsoleDelay(20);  // longer than a frame interval
  }
  for (int i = 0; i < count; ++i) {
    if (ConsoleReadKey() != 'a' + i % 26) ConsoleExit(1);
  }
  ConsoleExit(0);
}

// Keys typed while the program draws and reads none wait for it: in its queue
// while that has room, beyond it in the terminal, which holds them until the
// program reads on. None is lost and the bell does not sound: more than the
// queue holds, fewer than the queue and the terminal together.
TEST_F(TerminalTest, KeysTypedAheadWhileDrawingBeyondTheQueueWaitInTheTerminal) {
  constexpr int Keys = 9000;
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  Start([&told] {
    close(told[1]);
    DrawUntilToldThenReadKeys(told[0], Keys);
  });
  close(told[0]);
  ASSERT_TRUE(WaitFor([&] { return ScreenHas(U"Zeichen") || ScreenHas(U"Bild"); })) << "no frame drawn";
  std::string keys;
  for (int i = 0; i < Keys; ++i) keys += static_cast<char>('a' + i % 26);
  Type(keys);
  ASSERT_EQ(write(told[1], "!", 1), 1);
  close(told[1]);
  ASSERT_TRUE(WaitForEnd()) << "keys typed ahead were lost; bells " << S().bells;
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(S().bells, 0);
}

// While a file read waits, the terminal is read however full the queue is
// (a Ctrl+Pause behind many keys still ends the wait): keys beyond the queue
// are dropped there, with one bell, and the queue keeps exactly as many as it
// holds, whole keys only (an extended key, a 0 and its scan code, is never
// kept without its scan code). Typed: letters up to the queue's size or one
// more, then what the case adds (an arrow key with one place left, many
// digits); the child waits for a pipe the test writes once the bell has
// sounded (the queue is full), then reads keys up to a '!' typed last and
// exits with 0 when as many letters (a to z over and over) as the queue kept
// come first, and after them a digit or the '!', never a lone 0.
struct BeyondTheQueueCase {
  const char* Name;
  int Letters;      // typed beyond the queue's size (negative: fewer), going on with them
  const char* Key;  // typed after the letters
  int Digits;       // typed after those
};

void PrintTo(const BeyondTheQueueCase& c, std::ostream* out) { *out << c.Name; }

class KeysBeyondTheQueue : public TerminalTest, public ::testing::WithParamInterface<BeyondTheQueueCase> {};

TEST_P(KeysBeyondTheQueue, DuringAFileWaitAreDroppedOnceTheQueueIsFullToItsLastPlace) {
  const BeyondTheQueueCase& c = GetParam();
  constexpr int QueueKeys = 8192;
  const int kept = c.Letters < 0 ? QueueKeys + c.Letters : QueueKeys;
  int file[2];
  ASSERT_EQ(pipe(file), 0);
  Start([&file, kept] {
    close(file[1]);
    StartChild();
    ConsoleGetBackend().WaitReadable(file[0]);
    ConsoleGotoXY(1, 10);
    ConsoleWriteText("gewartet");
    int letters = 0;
    uint8_t key = ConsoleReadKey();
    for (; key == 'a' + letters % 26; key = ConsoleReadKey()) ++letters;
    const bool next = key == '!' || (key >= '0' && key <= '9');
    while (key != '!') key = ConsoleReadKey();
    ConsoleExit(letters == kept && next ? 0 : 1);
  });
  close(file[0]);
  ASSERT_TRUE(PageShown());
  std::string keys;
  for (int i = 0; i < QueueKeys + c.Letters; ++i) keys += static_cast<char>('a' + i % 26);
  keys += c.Key;
  for (int i = 0; i < c.Digits; ++i) keys += static_cast<char>('0' + i % 10);
  Type(keys);
  ASSERT_TRUE(WaitFor([&] { return S().bells > 0; })) << "no key dropped";
  ASSERT_EQ(write(file[1], "!", 1), 1);
  close(file[1]);
  ASSERT_TRUE(WaitForText(U"gewartet"));
  Type("!");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 0) << "not as many letters as the queue kept came first, or a part of a key after them";
  EXPECT_EQ(S().bells, 1);
}

INSTANTIATE_TEST_SUITE_P(Typed, KeysBeyondTheQueue,
                         ::testing::Values(BeyondTheQueueCase{"OneLetterMore", 1, "", 0},
                                           BeyondTheQueueCase{"ManyDigitsMore", 0, "", 1500},
                                           BeyondTheQueueCase{"ArrowAtTheEdge", -1, "\x1b[A", 1500}),
                         [](const ::testing::TestParamInfo<BeyondTheQueueCase>& param) { return param.param.Name; });

// A count of /proc/<pid>/io ("rchar:", "wchar:"), -1 when unknown.
long long IoCount(pid_t pid, const std::string& field) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string name; io >> name;) {
    long long value = 0;
    if (!(io >> value)) return -1;
    if (name == field) return value;
  }
  return -1;
}

// The bytes pid has read so far, -1 when unknown.
long long BytesRead(pid_t pid) { return IoCount(pid, "rchar:"); }

// While the program draws, keys are read into the queue as long as it has room
// for a read's keys, to its very last room: a Ctrl+Pause typed once the
// program has read as many keys as leave just that room is still taken in, and
// ends the program as a break. The child draws and never reads a key; the
// terminal answers no question, so that the child reads only the keys.
TEST_F(TerminalTest, CtrlPauseBehindAsManyKeysAsLeaveRoomForAReadStillEndsTheDrawing) {
  constexpr int QueueKeys = 8192;
  constexpr int KeysOfARead = 2 * 3 * 128 + 4;  // a read of 128 bytes, each up to 3 of UTF-8, each 2 keys
  Start(
      [] {
        StartChild();
        for (int frame = 0;; ++frame) {
          ConsoleGotoXY(1, 5);
          ConsoleWriteText(frame % 2 == 0 ? "Zeichen" : "Bild");
          ConsoleDelay(1);
        }
      },
      "xterm-256color", 25, 80, PtyReplies::None);
  ASSERT_TRUE(WaitFor([&] { return ScreenHas(U"Zeichen") || ScreenHas(U"Bild"); })) << "no frame drawn";
  const long long before = BytesRead(S().pid);
  ASSERT_GE(before, 0);
  Type(std::string(QueueKeys - KeysOfARead, 'x'));
  ASSERT_TRUE(WaitFor([&] { return BytesRead(S().pid) - before >= QueueKeys - KeysOfARead; }))
      << "the keys were not read while drawing";
  Type("\x1b[57362;5u");
  ASSERT_TRUE(WaitForEnd()) << "the Ctrl+Pause was not taken in";
  EXPECT_EQ(ExitCode(), 255);
}

// ----- Keys read ahead and not yet taken: the discard, Ctrl+C at the notice -----

// A burst of keys read with room for one: the first is taken, the rest wait
// in the backend (its queue, a sequence begun in the decoder, bytes still in
// the terminal). The discard (as a break does before the end) drops them all:
// the next key read is the one typed after it, shown once the discard is done.
TEST_F(TerminalTest, DiscardedKeysReadAheadAreNeverReadAndTheNextKeyIsTheOneTypedAfter) {
  struct Case {
    const char* Name;
    std::string Burst;
  };
  const Case cases[] = {
      {"the rest of the read in the queue", "abcde"},
      {"a sequence begun", "ab\x1b["},
      {"more than a read takes", std::string(600, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Restart();
    Start([] {
      StartChild();
      const ConsoleBackend& backend = ConsoleGetBackend();
      uint8_t key = 0;
      backend.ReadKeys(&key, 1);
      backend.DiscardTypeahead();
      ConsoleGotoXY(1, 10);
      ConsoleWriteText("verworfen");
      backend.ReadKeys(&key, 1);
      ConsoleExit(key);
    });
    ASSERT_TRUE(PageShown());
    Type(c.Burst);
    ASSERT_TRUE(WaitForText(U"verworfen")) << "the first key of the burst was not read";
    Type("z");
    ASSERT_TRUE(WaitForEnd()) << "no key read after the discard";
    EXPECT_EQ(ExitCode(), 'z');
  }
}

// While the too-small notice is shown, a Ctrl+C is taken out of the keys of
// its read as a break: the keys typed before and after it in that read reach
// the program, each once, and no byte of the Ctrl+C does. The child reports
// the keys it read (as many as are expected) and whether a break is pending.
TEST_F(TerminalTest, CtrlCAtTheNoticeIsTakenOutOfItsReadAndTheOtherKeysStay) {
  struct Case {
    const char* Name;
    std::string Typed;  // in one write
    std::string Keys;   // what the program reads
  };
  // clang-format off
  const Case cases[] = {
      {"keys before and after it", "a\x03" "bc", "abc"},
      {"keys before it only", "ab\x03", "ab"},
      {"an arrow key after it", "x\x03\x1b[A", std::string("x\0H", 3)},
      {"Ctrl+Space (0 and 3) after it", std::string("\x03\0", 2), std::string("\0\x03", 2)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Restart();
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const int expected = static_cast<int>(c.Keys.size());
    Start(
        [&report, expected] {
          close(report[0]);
          StartChild();
          const ConsoleBackend& backend = ConsoleGetBackend();
          uint8_t keys[256];
          int n = 0;
          while (n < expected) n += backend.ReadKeys(keys + n, static_cast<int>(sizeof keys) - n);
          const char broken = ConsoleBreakPending() ? 'B' : '-';
          if (write(report[1], keys, static_cast<size_t>(n)) != n || write(report[1], &broken, 1) != 1) _exit(91);
          ConsoleTakeBreak();
          ConsoleExit(0);
        },
        "xterm-256color", 24, 80);
    close(report[1]);
    ASSERT_TRUE(WaitForText(U"mindestens 80 \u00D7 25"));
    Type(c.Typed);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(ExitCode(), 0);
    std::string got;
    char bytes[512];
    for (ssize_t n; (n = read(report[0], bytes, sizeof bytes)) > 0;) got.append(bytes, static_cast<size_t>(n));
    close(report[0]);
    EXPECT_EQ(got, c.Keys + "B");
  }
}

// ----- The end's wait for the start's answers -----

// True when pid sleeps in a wait for one descriptor with a time limit (poll
// or ppoll, /proc/<pid>/syscall), as the end's wait for the answers does.
bool SleepsInATimedWaitForOne(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, fds, count, timeout;
  if (!(file >> number >> fds >> count >> timeout) || PtyProcessState(pid) != 'S') return false;
  if (std::strtoull(count.c_str(), nullptr, 16) != 1) return false;
  const unsigned long long limit = std::strtoull(timeout.c_str(), nullptr, 16);
  if (number == "7") return (limit & 0xFFFFFFFFull) != 0 && (limit & 0xFFFFFFFFull) <= 500;
  return number == "271" && limit != 0;
}

// A terminal that has not yet answered the start's questions when the program
// ends is given up to half a second from the start to answer, so that its
// answers do not reach the shell as typed: what comes then is read and
// dropped, keys too (the most keys a read gives: NUL, Ctrl+Space, is two
// keys; a key alone does not end the wait), and the answers end the wait at
// once. The child ends as soon as it has started, on a terminal that answers
// nothing by itself; the test types in that wait (a start slower than the half
// second misses it and is tried again): first a key, if the case has one, or
// a resize (SIGWINCH, whose handler writes a byte to the wake-up pipe), after
// either of which the child must wait on, then the rest, once all of which is
// read the child must not wait again.
TEST_F(TerminalTest, AtTheEndTheAnswersEndTheWaitForThemAndWhatCameWithThemIsDropped) {
  struct Case {
    const char* Name;
    std::string First;  // typed first, read in a read of its own
    std::string Typed;
    bool Resize = false;  // a resize first
  };
  const Case cases[] = {
      {"the answers", "", "\x1b[?62;22c"},
      {"a read of NULs, then the answers", "", std::string(128, '\0') + "\x1b[?62;22c"},
      {"a key, then the answers", "x", "\x1b[?62;22c"},
      {"a resize, then the answers", "", "\x1b[?62;22c", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    bool typed = false;
    for (int attempt = 1; attempt <= 10 && !typed; ++attempt) {
      Restart();
      timespec started{};
      clock_gettime(CLOCK_MONOTONIC, &started);
      const auto msSinceStarted = [&started] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return (now.tv_sec - started.tv_sec) * 1000LL + (now.tv_nsec - started.tv_nsec) / 1000000;
      };
      Start(
          [] {
            StartChild();
            ConsoleExit(0);
          },
          "xterm-256color", 25, 80, PtyReplies::None);
      long long before = -1;
      ASSERT_TRUE(WaitFor([&] {
        if (S().ended || !SleepsInATimedWaitForOne(S().pid)) return S().ended;
        before = BytesRead(S().pid);
        return true;
      }));
      if (S().ended || before < 0) continue;
      if (!c.First.empty()) {
        Type(c.First);
        const long long first = before + static_cast<long long>(c.First.size());
        ASSERT_TRUE(WaitFor([&] {
          if (S().ended) return true;
          const long long read = BytesRead(S().pid);
          return read >= first && SleepsInATimedWaitForOne(S().pid) && BytesRead(S().pid) == read;
        }));
        if (S().ended) {
          ASSERT_GE(msSinceStarted(), 450) << "the wait ended at the key";
          continue;  // the half second passed meanwhile
        }
        before = BytesRead(S().pid);
      }
      if (c.Resize) {
        const long long wrote = IoCount(S().pid, "wchar:");
        ASSERT_EQ(kill(S().pid, SIGWINCH), 0);
        ASSERT_TRUE(WaitFor(
            [&] { return S().ended || (IoCount(S().pid, "wchar:") > wrote && SleepsInATimedWaitForOne(S().pid)); }));
        if (S().ended) {
          ASSERT_GE(msSinceStarted(), 450) << "the wait ended at the resize";
          continue;  // the half second passed meanwhile
        }
        before = BytesRead(S().pid);
      }
      typed = true;
      Type(c.Typed);
      bool waitedAgain = false;
      const long long all = before + static_cast<long long>(c.Typed.size());
      ASSERT_TRUE(WaitFor([&] {
        if (S().ended) return true;
        waitedAgain = waitedAgain || (BytesRead(S().pid) >= all && SleepsInATimedWaitForOne(S().pid));
        return false;
      }));
      ASSERT_TRUE(WaitForEnd());
      EXPECT_FALSE(waitedAgain) << "waited on after the answers";
      EXPECT_EQ(ExitCode(), 0);
      EXPECT_TRUE(ModesAsFound(Modes()));
    }
    EXPECT_TRUE(typed) << "never in the end's wait for the answers";
  }
}

// ----- After the end's restore -----

// True when pid has stopped and the stop is still to be reported, as a shell
// sees it.
bool StoppedBySignal(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid &&
         info.si_code == CLD_STOPPED;
}

// Once the end has put the terminal back, nothing takes it again: a stop and
// its continuation (a job-control shell may send them while the program
// ends), a second start, a tone. The modes stay as found and nothing more is
// written; the start answers that there is no terminal.
TEST_F(TerminalTest, AfterTheRestoreAStopAContinuationAStartAndAToneTakeNothing) {
  Start([] {
    StartChild();
    ConsoleDelay(1);
    TerminalRestore();
    raise(SIGTSTP);
    const TerminalStartResult again = TerminalStart();
    ConsoleSound(440);
    ConsoleDelay(1);
    ConsoleNoSound();
    ConsoleExit(again == TerminalNoTerminal ? 0 : 10 + again);
  });
  ASSERT_TRUE(WaitFor([&] { return StoppedBySignal(S().pid) || S().ended; })) << "never stopped";
  ASSERT_FALSE(S().ended) << "ended before the stop";
  ASSERT_TRUE(Settle());
  const termios stopped = Modes();
  EXPECT_TRUE(ModesAsFound(stopped)) << "the restore put the modes back";
  const std::size_t written = S().transcript.size();
  ASSERT_EQ(kill(S().pid, SIGCONT), 0);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_TRUE(ModesAsFound(Modes())) << "raw mode taken again after the end";
  EXPECT_EQ(S().transcript.substr(written), "") << "written after the end";
  EXPECT_EQ(S().bells, 0);
}

}  // namespace
