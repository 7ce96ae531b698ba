// The terminal backend and the signal handlers on a real pseudo-terminal: a child
// process starts the backend on the pseudo-terminal's slave side and draws a
// small page; the test reads the master side through libvterm, types keys,
// sends signals and changes the size, and checks the screen, the exit status and
// the terminal's modes after the end. Every wait is for a condition, with a
// deadline of 10 s.
#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <vterm.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "console/input.h"
#include "console/page.h"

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
  if (!TerminalStart()) _exit(90);
  DrawTestPage();
}

// The first key read, as exit status (an extended key: 200 + scan code).
void ExitWithFirstKey() {
  const uint8_t key = ConsoleReadKey();
  ConsoleExit(key == 0 ? 200 + ConsoleReadKey() % 50 : key);
}

// ----- The parent: a terminal on the master side -----

struct Session {
  pid_t Pid = -1;
  int Master = -1;
  VTerm* Vt = nullptr;
  VTermScreen* Screen = nullptr;
  bool CursorVisible = true;
  int Bells = 0;
  std::string Transcript;  // every byte the child wrote to the terminal
  bool Ended = false;
  int Status = 0;
};

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Session*>(user)->CursorVisible = value->boolean != 0;
  return 1;
}

int OnBell(void* user) {
  ++static_cast<Session*>(user)->Bells;
  return 1;
}

const VTermScreenCallbacks Callbacks = {nullptr, nullptr, nullptr, OnTermProp, OnBell, nullptr, nullptr, nullptr};

// The terminal's answers to the child's questions (device attributes, cursor
// style) go back to it as a terminal sends them.
void OnTermOutput(const char* bytes, size_t length, void* user) {
  const int master = *static_cast<int*>(user);
  if (master >= 0 && write(master, bytes, length) < 0) {
    // The child is gone: nobody to answer.
  }
}

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct TerminalTest : ::testing::Test {
  Session S;
  termios StartModes{};

  void TearDown() override {
    if (S.Pid > 0 && !S.Ended) {
      kill(S.Pid, SIGKILL);
      waitpid(S.Pid, nullptr, 0);
    }
    if (S.Master >= 0) close(S.Master);
    if (S.Vt != nullptr) vterm_free(S.Vt);
  }

  // Runs child in a new session on a fresh pseudo-terminal of rows x cols, with
  // TERM set to term and the locale C.UTF-8 (child may change both before it
  // starts the backend). The child never returns into the test.
  void Start(const std::function<void()>& child, const char* term = "xterm-256color", int rows = 25,
             int cols = 80) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    int slave = -1;
    ASSERT_EQ(openpty(&S.Master, &slave, nullptr, nullptr, &size), 0) << "openpty: " << std::strerror(errno);
    tcgetattr(S.Master, &StartModes);  // before the child can change them
    S.Pid = fork();
    ASSERT_GE(S.Pid, 0) << "fork: " << std::strerror(errno);
    if (S.Pid == 0) {
      close(S.Master);
      if (login_tty(slave) != 0) _exit(98);
      setenv("TERM", term, 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      child();
      _exit(99);
    }
    close(slave);
    S.Vt = vterm_new(rows, cols);
    vterm_set_utf8(S.Vt, 1);
    S.Screen = vterm_obtain_screen(S.Vt);
    vterm_screen_set_callbacks(S.Screen, &Callbacks, &S);
    vterm_output_set_callback(S.Vt, OnTermOutput, &S.Master);
    vterm_screen_reset(S.Screen, 1);
  }

  // Moves what the child wrote into the screen, waiting up to ms for it.
  // Returns false once the slave side is closed and drained.
  bool Pump(int ms) {
    pollfd p{S.Master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char bytes[4096];
    const ssize_t n = read(S.Master, bytes, sizeof bytes);
    if (n <= 0) return false;
    S.Transcript.append(bytes, n);
    vterm_input_write(S.Vt, bytes, n);
    return true;
  }

  bool WaitFor(const std::function<bool()>& ready) {
    const long long end = NowMs() + DeadlineMs;
    while (NowMs() < end) {
      if (ready()) return true;
      if (!Pump(50) && !ready()) return false;
    }
    return ready();
  }

  std::u32string Row(int y) {
    std::u32string text;
    int cols = 0;
    int rows = 0;
    vterm_get_size(S.Vt, &rows, &cols);
    for (int x = 0; x < cols; ++x) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(S.Screen, VTermPos{y - 1, x}, &cell);
      text.push_back(cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]));
    }
    return text;
  }

  bool ScreenHas(const std::u32string& text) {
    int cols = 0;
    int rows = 0;
    vterm_get_size(S.Vt, &rows, &cols);
    for (int y = 1; y <= rows; ++y)
      if (Row(y).find(text) != std::u32string::npos) return true;
    return false;
  }

  bool WaitForText(const std::u32string& text) {
    return WaitFor([&] { return ScreenHas(text); });
  }

  // Waits for the child to end, pumping its output to the last byte.
  bool WaitForEnd() {
    const long long end = NowMs() + DeadlineMs;
    while (NowMs() < end) {
      const bool open = Pump(20);
      if (!S.Ended && waitpid(S.Pid, &S.Status, WNOHANG) == S.Pid) S.Ended = true;
      if (S.Ended && !open) return true;
      if (S.Ended && !Pump(20)) return true;
    }
    return S.Ended;
  }

  void Type(const std::string& keys) { ASSERT_EQ(write(S.Master, keys.data(), keys.size()), (ssize_t)keys.size()); }

  void Resize(int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ioctl(S.Master, TIOCSWINSZ, &size);
    vterm_set_size(S.Vt, rows, cols);
  }

  termios Modes() {
    termios modes{};
    tcgetattr(S.Master, &modes);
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

  bool PageShown() { return WaitForText(U"Hallo Welt"); }

  VTermScreenCell Cell(int x, int y) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(S.Screen, VTermPos{y - 1, x - 1}, &cell);
    return cell;
  }

  int ExitCode() const { return WIFEXITED(S.Status) ? WEXITSTATUS(S.Status) : -1; }
  int TermSignal() const { return WIFSIGNALED(S.Status) ? WTERMSIG(S.Status) : 0; }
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
  EXPECT_TRUE(S.CursorVisible);
  // The last screen stays: no alternate screen, no clear at the end.
  EXPECT_EQ(S.Transcript.find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(Row(1).substr(0, 10), U"Hallo Welt");
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(S.Vt), &cursor);
  EXPECT_EQ(cursor.col, 2);
  EXPECT_EQ(cursor.row, 1);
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
  const Case cases[] = {
      {"\x03", 3},    // Ctrl+C: a key, not a signal
      {"\x1a", 26},   // Ctrl+Z
      {"\x1c", 28},   // Ctrl+backslash
      {"\r", 13},     // Enter: no CR to LF translation
      {"\x1b", 27},   // a lone Esc, after the escape delay
      {"\x13", 19},   // Ctrl+S: no flow control
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("keys " + ::testing::PrintToString(std::string(c.Keys)));
    TearDown();
    S = Session{};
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
  kill(S.Pid, SIGINT);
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
  ASSERT_TRUE(WaitForText(U"tick"));
  Type("\x1b[57362;5u");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 255);
  EXPECT_TRUE(ScreenHas(U"^C"));
  EXPECT_TRUE(ModesAsFound(Modes()));
}

TEST_F(TerminalTest, EndingSignalsRestoreAndExitWith128PlusSignal) {
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    TearDown();
    S = Session{};
    Start([] {
      StartChild();
      // Hidden cursor, so that the restore has to show it again.
      ConsoleSetCursorShape(32, 0);
      ExitWithFirstKey();
    });
    ASSERT_TRUE(PageShown());
    ASSERT_TRUE(WaitFor([&] { return !S.CursorVisible; }));
    kill(S.Pid, signal);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(ExitCode(), 128 + signal);
    EXPECT_TRUE(ModesAsFound(Modes()));
    EXPECT_TRUE(S.CursorVisible);
    EXPECT_EQ(Row(1).substr(0, 10), U"Hallo Welt") << "the screen stays";
  }
}

TEST_F(TerminalTest, CrashRestoresAndDiesByTheSameSignal) {
  for (int signal : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    TearDown();
    S = Session{};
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
    EXPECT_TRUE(S.CursorVisible);
  }
}

TEST_F(TerminalTest, StopPutsModesBackAndContinueRepaints) {
  Start([] {
    StartChild();
    ExitWithFirstKey();
  });
  ASSERT_TRUE(PageShown());
  kill(S.Pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(S.Pid, &status, WUNTRACED), S.Pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(ModesAsFound(Modes()));
  // Something else writes on the terminal while lektab is stopped.
  const char scribble[] = "\x1b[H\x1b[2Jstopped";
  vterm_input_write(S.Vt, scribble, sizeof scribble - 1);
  ASSERT_FALSE(ScreenHas(U"Hallo Welt"));
  kill(S.Pid, SIGCONT);
  ASSERT_TRUE(PageShown()) << "no repaint after the continuation";
  EXPECT_TRUE(WaitFor([&] { return Raw(Modes()); }));
  Type("c");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 'c');
  EXPECT_TRUE(ModesAsFound(Modes()));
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
  close(S.Master);
  S.Master = -1;
  const long long end = NowMs() + DeadlineMs;
  while (NowMs() < end && !S.Ended) {
    if (waitpid(S.Pid, &S.Status, WNOHANG) == S.Pid) S.Ended = true;
    poll(nullptr, 0, 20);
  }
  ASSERT_TRUE(S.Ended) << "still running after the hang-up";
  EXPECT_EQ(ExitCode(), 1);
}

// ----- Start failures and tones -----

TEST_F(TerminalTest, DumbTerminalIsRefused) {
  Start(
      [] {
        const bool started = TerminalStart();
        const char* why = TerminalStartFailure();
        _exit(!started && std::strstr(why, "TERM=dumb") != nullptr ? 10 : 11);
      },
      "dumb");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 10);
  EXPECT_TRUE(ModesAsFound(Modes()));
  EXPECT_EQ(S.Transcript, "");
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Term != nullptr ? std::string("TERM=\"") + c.Term + "\"" : "TERM unset");
    TearDown();
    S = Session{};
    Start(
        [c] {
          if (c.Term == nullptr) unsetenv("TERM");
          const bool started = TerminalStart();
          _exit(!started && std::strstr(TerminalStartFailure(), c.Words) != nullptr ? 10 : 11);
        },
        c.Term != nullptr ? c.Term : "xterm-256color");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(ExitCode(), 10);
    EXPECT_TRUE(ModesAsFound(Modes()));
    EXPECT_EQ(S.Transcript, "") << "nothing written to the terminal";
  }
}

TEST(TerminalStartTest, NoTerminalIsRefusedWithTheGermanMessage) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();  // a new session has no controlling terminal
    const bool started = TerminalStart();
    _exit(!started && std::strcmp(TerminalStartFailure(), TerminalMissingMessage) == 0 ? 10 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 10);
  EXPECT_NE(std::string(TerminalMissingMessage).find("kein Terminal"), std::string::npos);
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
  for (std::size_t i = 0; i < S.Transcript.size(); ++i) {
    const auto b = static_cast<unsigned char>(S.Transcript[i]);
    ASSERT_TRUE(b < 0x80 && (b >= 0x20 || b == 0x1B || b == '\a')) << "byte " << int{b} << " at " << i;
  }
  EXPECT_NE(S.Transcript.rfind("\x1b(B"), std::string::npos) << "the restore leaves line drawing";
}

// Builds the locale de_DE.ISO-8859-1 under dir with localedef (Debian's
// locales package); returns false when it cannot.
bool MakeLatin1Locale(const std::string& dir) {
  const std::string command = "localedef -i de_DE -f ISO-8859-1 '" + dir + "/de_DE.ISO-8859-1' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST_F(TerminalTest, Latin1KeysArriveAsTheirCodePage437Bytes) {
  char dir[] = "/tmp/lektab-locale-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string locales = dir;
  const bool made = MakeLatin1Locale(locales);
  struct Case {
    const char* Typed;
    int Status;
  };
  const Case cases[] = {{"\xE4", 0x84}, {"\xDF", 0xE1}, {"\xD6", 0x99}, {"\xE9", 0x82}, {"\xB0", 0xF8}};
  for (const Case& c : cases) {
    if (!made) break;
    SCOPED_TRACE("typed byte " + std::to_string(static_cast<unsigned char>(c.Typed[0])));
    TearDown();
    S = Session{};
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
  std::system(("rm -rf '" + locales + "'").c_str());
  if (!made) GTEST_SKIP() << "localedef cannot build de_DE.ISO-8859-1 here (Debian package locales)";
}

TEST_F(TerminalTest, ToneIsTheBellOnAnEmulator) {
  Start([] {
    StartChild();
    ConsoleSound(500);
    ConsoleDelay(1);
    ConsoleNoSound();
    ExitWithFirstKey();
  });
  ASSERT_TRUE(WaitFor([&] { return S.Bells > 0; }));
  Type("b");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(S.Bells, 1);
  EXPECT_EQ(S.Transcript.find("\x1b[10;"), std::string::npos);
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
  ASSERT_TRUE(WaitFor([&] { return S.Bells > 0; }));
  Type("l");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ExitCode(), 'l');
  // The bell lasts as long as the tone's wait.
  EXPECT_NE(S.Transcript.find("\x1b[10;500]\x1b[11;30]\a"), std::string::npos);
  const std::size_t defaults = S.Transcript.rfind("\x1b[10]\x1b[11]");
  EXPECT_NE(defaults, std::string::npos);
  EXPECT_EQ(S.Transcript.find(" q"), std::string::npos) << "no DECSCUSR on the Linux console";
}

}  // namespace
