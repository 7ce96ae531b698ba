// The terminal backend (see terminal.h): the only file that touches termios and
// /dev/tty. It keeps a shadow of what the terminal shows and sends each frame as
// one write of the differences (render.cpp builds it); frames asked for between
// key reads are coalesced to one per FrameIntervalNs. Keys are read with poll,
// decoded by the key decoder (keydecode.h) and queued here until taken. Terminfo
// is asked only for what it knows better than the ANSI defaults assumed here:
// whether the terminal can place its cursor, how many colours it has, whether
// it takes direct colour, and which line-drawing characters it has; a type
// terminfo does not know is refused. NO_COLOR (no colours) and COLORTERM
// (direct colour) choose the colours with it. The locale's character set is
// read once at start: anything but UTF-8 gets its own glyph table
// (charset.h), and its typed bytes are turned into UTF-8 before the key
// decoder sees them.
//
// State that signal handlers touch (the mode, the repaint flag, the prebuilt
// restore bytes, the file descriptors) is written before the handlers are
// installed or is a sig_atomic_t.
#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/charset.h"
#include "console/files.h"
#include "console/input.h"
#include "console/keydecode.h"
#include "console/page.h"
#include "console/render.h"
#include "console/signals.h"

#if defined(LEKTAB_HAVE_TINFO)
#include <term.h>
#endif

const char* const TerminalMissingMessage =
    "lektab: kein Terminal vorhanden (/dev/tty l\u00E4sst sich nicht \u00F6ffnen).";

namespace {

constexpr long FrameIntervalNs = 16 * 1000 * 1000;
constexpr int LinuxToneMs = 200;

enum TerminalMode : int {
  ModeNone,       // not started
  ModeRaw,        // drawing and reading keys
  ModeSuspended,  // stopped by SIGTSTP: modes put back until SIGCONT
  ModeRestored,   // put back for good; nothing more is drawn
};

struct TerminalState {
  int Fd = -1;                  // /dev/tty, read and written
  int WakeRead = -1;            // self-pipe that signal handlers write to
  int WakeWrite = -1;
  termios Original{};           // modes found at start
  termios Raw{};                // modes while running
  bool LinuxConsole = false;    // TERM linux*: bell pitch sequences, no DECSCUSR
  bool Colour = true;           // terminfo colors >= 8 (or no terminfo in this build)
  bool BoldBright = false;      // colors < 16: bright foregrounds as bold
  bool DirectColour = false;    // the VGA palette as RGB (COLORTERM, terminfo RGB or Tc)
  bool Utf8 = true;             // the locale's character set is UTF-8
  Charset Glyphs{};             // otherwise: how each byte is shown in it
  char Acsc[256] = {};          // terminfo's line-drawing characters; empty: none
  char RestoreBytes[64] = {};   // written by TerminalRestore, built at start
  int RestoreLength = 0;
  bool TooSmall = false;        // under 80 x 25: the notice is shown instead
  int Columns = 0;              // the size last read; 0: unknown
  int Rows = 0;
  bool NoticeShown = false;
  bool ClearFirst = false;      // next frame clears the screen (after a resize or stop)
  timespec LastFrame{};
  RenderShadow Shadow{};
  KeyDecoder Decoder{};
  uint8_t Keys[1024] = {};      // decoded keys not yet taken, from index 0
  int KeyCount = 0;
  int KeyHead = 0;
  const char* Failure = "";
  char FailureText[200] = {};
};

TerminalState Terminal;
volatile std::sig_atomic_t Mode = ModeNone;
volatile std::sig_atomic_t RepaintRequested = 0;
char Frame[RenderFrameMax + 64];

// ----- Output -----

// Writes everything, ignoring failures: for the restore paths, where the
// terminal may already be gone. Async-signal-safe.
void WriteQuietly(const char* bytes, int n) {
  while (n > 0) {
    const ssize_t done = write(Terminal.Fd, bytes, static_cast<size_t>(n));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    bytes += done;
    n -= static_cast<int>(done);
  }
}

[[noreturn]] void TerminalLost();

// Writes everything, resuming after interruptions and partial writes. The
// terminal gone (any other failure) ends the process.
void WriteAll(const char* bytes, int n) {
  while (n > 0) {
    const ssize_t done = write(Terminal.Fd, bytes, static_cast<size_t>(n));
    if (done > 0) {
      bytes += done;
      n -= static_cast<int>(done);
    } else if (done < 0 && errno == EINTR) {
      continue;
    } else if (done < 0 && errno == EAGAIN) {
      pollfd wait{Terminal.Fd, POLLOUT, 0};
      poll(&wait, 1, 1000);
    } else {
      TerminalLost();
    }
  }
}

// ----- The screen's place on a larger terminal -----

// The page fills the terminal's top left 80 x 25 cells. The first frame clears
// the whole terminal first, so that no earlier text stays beside or below the
// page. At the end (and at a stop) on a terminal taller than the page, the
// cursor goes to the start of the row below it, so that what comes next (the
// shell's prompt, a report) appears under the screen; on a terminal of the
// page's height it stays where the program left it. The size is read at that
// moment: a resize just before the end still counts. Async-signal-safe.
void ClearWholeTerminalFirst() { Terminal.ClearFirst = true; }

void LeaveCursorBelowThePage() {
  winsize size{};
  if (ioctl(Terminal.Fd, TIOCGWINSZ, &size) != 0 || size.ws_row <= ScreenRows || size.ws_col < ScreenColumns) return;
  static constexpr char BelowThePage[] = "\x1b[26H";
  static_assert(ScreenRows == 25, "the row below the page");
  WriteQuietly(BelowThePage, static_cast<int>(sizeof BelowThePage - 1));
}

// ----- Restoring -----

void AppendRestore(const char* text) {
  const int n = static_cast<int>(std::strlen(text));
  std::memcpy(Terminal.RestoreBytes + Terminal.RestoreLength, text, n);
  Terminal.RestoreLength += n;
}

void BuildRestoreBytes() {
  Terminal.RestoreLength = 0;
  AppendRestore("\x1b[0m\x1b[?25h");
  if (!Terminal.Utf8) AppendRestore("\x1b(B");  // a frame cut short may have left line drawing on
  if (!Terminal.LinuxConsole) AppendRestore("\x1b[0 q");
  if (Terminal.LinuxConsole) AppendRestore("\x1b[10]\x1b[11]");
}

void RestoreWith(int when) {
  const std::sig_atomic_t mode = Mode;
  if (mode != ModeRaw && mode != ModeSuspended) return;
  Mode = ModeRestored;
  if (mode == ModeRaw) {
    LeaveCursorBelowThePage();
    WriteQuietly(Terminal.RestoreBytes, Terminal.RestoreLength);
    tcsetattr(Terminal.Fd, when, &Terminal.Original);
  }
}

// The terminal went away: put back what can be, and end with status 1.
[[noreturn]] void TerminalLost() {
  RestoreWith(TCSANOW);
  FileRemoveTemporaries();
  std::exit(1);
}

// ----- Frames -----

bool ElapsedSinceFrame(const timespec& now) {
  const long ns = (now.tv_sec - Terminal.LastFrame.tv_sec) * 1000000000L + (now.tv_nsec - Terminal.LastFrame.tv_nsec);
  return ns >= FrameIntervalNs;
}

// Size of the terminal now; an unknown size is taken as large enough.
void ReadSize() {
  winsize size{};
  if (ioctl(Terminal.Fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    Terminal.TooSmall = false;
    Terminal.Columns = Terminal.Rows = 0;
    return;
  }
  Terminal.Columns = size.ws_col;
  Terminal.Rows = size.ws_row;
  Terminal.TooSmall = size.ws_col < ScreenColumns || size.ws_row < ScreenRows;
}

void TakeRepaintRequest() {
  RepaintRequested = 0;
  ReadSize();
  RenderInvalidate(Terminal.Shadow);
  Terminal.ClearFirst = true;
  Terminal.NoticeShown = false;
}

// The glyph table of a terminal that is not UTF-8; null for UTF-8.
const Charset* TerminalGlyphs() { return Terminal.Utf8 ? nullptr : &Terminal.Glyphs; }

void ShowNotice() {
  if (!Terminal.NoticeShown) {
    const int n = RenderSmallNotice(Terminal.Shadow, Terminal.Columns, Terminal.Rows, Frame,
                                    static_cast<int>(sizeof Frame), TerminalGlyphs());
    WriteAll(Frame, n);
    Terminal.NoticeShown = true;
    Terminal.ClearFirst = true;
  }
  ConsoleMarkClean();
}

void DrawFrame() {
  static uint8_t page[PageSize];
  ConsoleReadPage(page);
  uint8_t start = 0;
  uint8_t end = 0;
  ConsoleGetCursorShape(start, end);
  const RenderCursor cursor{ConsoleScreenCursorX(), ConsoleScreenCursorY(), ConsoleCursorShown(), start, end};
  const RenderOptions options{Terminal.Colour, !Terminal.LinuxConsole, Terminal.BoldBright, TerminalGlyphs(),
                              Terminal.DirectColour};
  int n = 0;
  if (Terminal.ClearFirst) {
    static constexpr char Clear[] = "\x1b[0m\x1b[H\x1b[2J";
    std::memcpy(Frame, Clear, sizeof Clear - 1);
    n = static_cast<int>(sizeof Clear - 1);
    Terminal.ClearFirst = false;
  }
  n += RenderFrame(page, cursor, options, Terminal.Shadow, Frame + n, static_cast<int>(sizeof Frame) - n);
  ConsoleMarkClean();
  if (n > 0) WriteAll(Frame, n);
}

void TerminalPresent(bool force) {
  if (Mode != ModeRaw) return;
  const bool repaint = RepaintRequested != 0;
  if (!repaint && !ConsolePageDirty() && Terminal.Shadow.Valid) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (!force && !repaint && !ElapsedSinceFrame(now)) return;
  if (repaint) TakeRepaintRequest();
  if (Terminal.TooSmall) {
    ShowNotice();
  } else {
    DrawFrame();
  }
  Terminal.LastFrame = now;
}

// ----- Keys -----

void DrainWakePipe() {
  uint8_t bytes[64];
  while (read(Terminal.WakeRead, bytes, sizeof bytes) > 0) {
  }
}

// A signal arrived: act on a break, repaint when asked.
void AfterSignal() {
  ConsoleCheckBreak();
  TerminalPresent(true);
}

// Outside UTF-8 a typed byte becomes up to 3 bytes of UTF-8; reads are kept
// small enough that the decoder's keys still fit the queue (2 * n + 4).
constexpr int ReadChunk = 128;
static_assert(2 * 3 * ReadChunk + 4 <= static_cast<int>(sizeof TerminalState{}.Keys));

void ReadInput() {
  uint8_t bytes[ReadChunk];
  uint8_t utf8[3 * ReadChunk];
  const ssize_t n = read(Terminal.Fd, bytes, sizeof bytes);
  if (n > 0) {
    const uint8_t* in = bytes;
    int length = static_cast<int>(n);
    if (!Terminal.Utf8) {
      length = CharsetKeysToUtf8(Terminal.Glyphs, bytes, length, utf8);
      in = utf8;
    }
    Terminal.KeyCount = DecoderFeed(Terminal.Decoder, in, length, Terminal.Keys, static_cast<int>(sizeof Terminal.Keys));
    Terminal.KeyHead = 0;
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
    AfterSignal();
    return;
  }
  TerminalLost();
}

// Waits for the terminal to send bytes (or for the escape delay to pass while
// the decoder holds some) and decodes them into the key queue, which is empty.
void WaitForKeys() {
  pollfd fds[2] = {{Terminal.Fd, POLLIN, 0}, {Terminal.WakeRead, POLLIN, 0}};
  const int ready = poll(fds, 2, DecoderPending(Terminal.Decoder) ? DecoderDelayMs(Terminal.Decoder) : -1);
  if (ready < 0) {
    if (errno != EINTR && errno != EAGAIN) TerminalLost();
    AfterSignal();
    return;
  }
  if (ready == 0) {
    Terminal.KeyCount = DecoderTimeout(Terminal.Decoder, Terminal.Keys, static_cast<int>(sizeof Terminal.Keys));
    Terminal.KeyHead = 0;
    return;
  }
  if (fds[1].revents & POLLIN) {
    DrainWakePipe();
    AfterSignal();
  }
  if (fds[0].revents & POLLIN) {
    ReadInput();
  } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    TerminalLost();
  }
}

int TerminalReadKeys(uint8_t* out, int max) {
  TerminalPresent(true);
  while (Terminal.KeyCount == 0) {
    WaitForKeys();
    TerminalPresent(true);
  }
  const int n = Terminal.KeyCount < max ? Terminal.KeyCount : max;
  std::memcpy(out, Terminal.Keys + Terminal.KeyHead, n);
  Terminal.KeyHead += n;
  Terminal.KeyCount -= n;
  return n;
}

void TerminalDiscardTypeahead() {
  Terminal.KeyCount = 0;
  Terminal.KeyHead = 0;
  DecoderReset(Terminal.Decoder);
  tcflush(Terminal.Fd, TCIFLUSH);
}

// ----- Tones, waits, the end -----

void TerminalSound(int hz) {
  if (hz <= 0 || Mode != ModeRaw) return;
  if (!Terminal.LinuxConsole) {
    WriteAll("\a", 1);
    return;
  }
  char bytes[48];
  const int n = std::snprintf(bytes, sizeof bytes, "\x1b[10;%d]\x1b[11;%d]\a", hz, LinuxToneMs);
  WriteAll(bytes, n);
}

void TerminalDelay(int ms) {
  TerminalPresent(true);
  if (ms <= 0) return;
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += (ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) AfterSignal();
}

bool TerminalColourCapable() { return Terminal.Colour; }

[[noreturn]] void TerminalExit(int status) {
  TerminalPresent(true);
  TerminalRestore();
  std::exit(status);
}

// ----- Start -----

termios RawModes(const termios& original) {
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool Fail(const char* text) {
  Terminal.Failure = text;
  return false;
}

bool FailForType(const char* term) {
  std::snprintf(Terminal.FailureText, sizeof Terminal.FailureText,
                "lektab: das Terminal (TERM=%.40s) kann den Cursor nicht setzen; lektab braucht ein Vollbild-Terminal.",
                term);
  return Fail(Terminal.FailureText);
}

#if defined(LEKTAB_HAVE_TINFO)
bool FailForUnknownType(const char* term) {
  std::snprintf(Terminal.FailureText, sizeof Terminal.FailureText,
                "lektab: Terminaltyp \"%.40s\" unbekannt; bitte TERM setzen (z. B. xterm-256color).", term);
  return Fail(Terminal.FailureText);
}

// A terminfo string capability, or null when the terminal has none.
const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

// The terminal takes 24-bit colour, as terminfo says it: RGB (ncurses' -direct
// types; a flag, a number or a string) or tmux's Tc.
bool TerminfoDirectColour() {
  return tigetflag("RGB") > 0 || tigetnum("RGB") > 0 || Capability("RGB") != nullptr || tigetflag("Tc") > 0;
}
#endif

// How colours are sent, from what terminfo said (colours at all, direct
// colour) and the environment: NO_COLOR set and not empty draws as on a
// terminal without colours; on a colour terminal COLORTERM=truecolor or 24bit
// or terminfo's word gives the VGA palette as RGB, otherwise the ANSI colours.
void ChooseColourMode(bool terminfoDirect) {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && noColour[0] != '\0') {
    Terminal.Colour = false;
    Terminal.BoldBright = false;
  }
  const char* colourTerm = std::getenv("COLORTERM");
  const bool saysDirect =
      colourTerm != nullptr && (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0);
  Terminal.DirectColour = Terminal.Colour && (terminfoDirect || saysDirect);
  if (Terminal.DirectColour) Terminal.BoldBright = false;
}

// Decides from TERM and terminfo whether the terminal can be used and what it
// can show. Returns false, with the failure text set, when it cannot: TERM
// unset, dumb, a type terminfo does not know, or one that cannot place its
// cursor.
bool ProbeTerminalType() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == '\0') {
    return Fail("lektab: TERM ist nicht gesetzt; bitte TERM setzen (z. B. xterm-256color).");
  }
  if (std::strcmp(term, "dumb") == 0) return FailForType(term);
  Terminal.LinuxConsole = std::strncmp(term, "linux", 5) == 0;
  Terminal.Colour = true;
  Terminal.BoldBright = false;
  Terminal.Acsc[0] = '\0';
#if defined(LEKTAB_HAVE_TINFO)
  // Error 1 is a hard-copy terminal; 0 and -1 a type (or a database) not found.
  int error = 0;
  if (setupterm(term, Terminal.Fd, &error) != 0) return error == 1 ? FailForType(term) : FailForUnknownType(term);
  const bool cup = Capability("cup") != nullptr;
  const int colours = tigetnum("colors");
  const bool direct = TerminfoDirectColour();
  // Line drawing only where the terminal has an alternate set to select.
  const char* acsc = Capability("smacs") != nullptr ? Capability("acsc") : nullptr;
  if (acsc != nullptr) std::snprintf(Terminal.Acsc, sizeof Terminal.Acsc, "%s", acsc);
  del_curterm(cur_term);
  if (!cup) return FailForType(term);
  Terminal.Colour = colours >= 8;
  Terminal.BoldBright = Terminal.Colour && colours < 16;
  ChooseColourMode(direct);
#else
  // Without terminfo: the VT100's own line-drawing characters.
  std::snprintf(Terminal.Acsc, sizeof Terminal.Acsc, "%s", "jjkkllmmnnqqttuuvvwwxx``aaffggyyzz{{||}}~~");
  ChooseColourMode(false);
#endif
  return true;
}

void ChooseCharset() {
  // The process itself stays in the C locale, so that nothing else in it
  // changes with the user's locale.
  char codeset[64];
  CharsetLocaleCodeset(codeset, sizeof codeset);
  Terminal.Utf8 = CharsetCodesetIsUtf8(codeset);
  if (!Terminal.Utf8) CharsetBuild(Terminal.Glyphs, codeset, Terminal.Acsc[0] != '\0' ? Terminal.Acsc : nullptr);
}

bool OpenWakePipe() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  Terminal.WakeRead = fds[0];
  Terminal.WakeWrite = fds[1];
  return true;
}

}  // namespace

const ConsoleBackend TerminalBackend = {
    TerminalPresent,       TerminalReadKeys, TerminalDiscardTypeahead, TerminalSound,
    TerminalDelay,         TerminalColourCapable, TerminalRestore,    TerminalExit,
};

bool TerminalStart() {
  if (Mode != ModeNone) return Mode == ModeRaw;
  Terminal.Fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Terminal.Fd < 0 || tcgetattr(Terminal.Fd, &Terminal.Original) != 0) {
    if (Terminal.Fd >= 0) close(Terminal.Fd);
    Terminal.Fd = -1;
    Terminal.Failure = TerminalMissingMessage;
    return false;
  }
  if (!ProbeTerminalType() || !OpenWakePipe()) {
    if (Terminal.Failure[0] == '\0') Terminal.Failure = TerminalMissingMessage;
    close(Terminal.Fd);
    Terminal.Fd = -1;
    return false;
  }
  ChooseCharset();
  Terminal.Raw = RawModes(Terminal.Original);
  BuildRestoreBytes();
  ReadSize();
  RenderInvalidate(Terminal.Shadow);
  ClearWholeTerminalFirst();
  DecoderReset(Terminal.Decoder);
  // Handlers first, so that a signal after the switch to raw mode finds its
  // way back; a restore before the switch only repeats the found modes.
  SignalsInstall();
  Mode = ModeRaw;
  if (tcsetattr(Terminal.Fd, TCSADRAIN, &Terminal.Raw) != 0) {
    Mode = ModeNone;
    close(Terminal.Fd);
    Terminal.Fd = -1;
    Terminal.Failure = TerminalMissingMessage;
    return false;
  }
  ConsoleSetBackend(&TerminalBackend);
  return true;
}

const char* TerminalStartFailure() { return Terminal.Failure; }

void TerminalRestore() { RestoreWith(TCSADRAIN); }
void TerminalRestoreNow() { RestoreWith(TCSANOW); }

void TerminalSuspend() {
  if (Mode != ModeRaw) return;
  LeaveCursorBelowThePage();
  WriteQuietly(Terminal.RestoreBytes, Terminal.RestoreLength);
  tcsetattr(Terminal.Fd, TCSANOW, &Terminal.Original);
  Mode = ModeSuspended;
}

void TerminalResume() {
  if (Mode != ModeRaw && Mode != ModeSuspended) return;
  tcsetattr(Terminal.Fd, TCSANOW, &Terminal.Raw);
  Mode = ModeRaw;
  TerminalRequestRepaint();
}

void TerminalRequestRepaint() {
  RepaintRequested = 1;
  TerminalWake();
}

void TerminalWake() {
  if (Terminal.WakeWrite < 0) return;
  const int saved = errno;
  const char byte = 1;
  if (write(Terminal.WakeWrite, &byte, 1) < 0) {
    // A full pipe already wakes the reader.
  }
  errno = saved;
}
