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
// At start the terminal is asked (without waiting: the key reader takes the
// answers whenever they come) whether it has the kitty keyboard protocol and
// what its cursor style is, and then for its device attributes, whose answer
// comes last. With the protocol, its "disambiguate" flag is pushed (Esc and
// Ctrl+Pause then arrive unmistakably) and popped again at every end and stop.
// The cursor's shape is set only once the terminal has told its own style, which
// every end puts back; a terminal that does not tell never gets a cursor style.
//
// State that signal handlers touch (the mode, the repaint flag, the prebuilt
// restore bytes, the file descriptors, whether the keyboard flag is pushed) is
// written before the handlers are installed, with the signals blocked, or is a
// sig_atomic_t.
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
// The Linux console's bell lasts as long as the tone's wait, up to this (a
// longer length would silence it).
constexpr int LinuxToneMaxMs = 1999;
// At the end, how long after the start's questions their answers are still
// waited for, so that none arrives after the end as typed input of the shell.
constexpr long ReplyWaitNs = 500L * 1000 * 1000;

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
  // The start's questions (see SendQueries) and what their answers told.
  bool Asked = false;           // questions sent; the device attributes not yet answered
  timespec AskedAt{};
  int CursorStyle = -1;         // the terminal's own cursor style (DECSCUSR 0 to 6); -1: not told
  bool StyleToSend = false;     // just told: the next frame sets the page's cursor shape
  int ToneHz = 0;               // Linux console: a tone started, sounded at the wait that gives its length
};

TerminalState Terminal;
volatile std::sig_atomic_t Mode = ModeNone;
volatile std::sig_atomic_t RepaintRequested = 0;
volatile std::sig_atomic_t KeyboardPushed = 0;  // the kitty keyboard flag is pushed: restores pop it
volatile std::sig_atomic_t PushAgain = 0;       // popped for a stop: push it again at the next frame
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

void AppendKeyboardAndCursorRestore();

// The bytes every end and stop sends. Async-signal-safe.
void BuildRestoreBytes() {
  Terminal.RestoreLength = 0;
  AppendRestore("\x1b[0m\x1b[?25h");
  if (!Terminal.Utf8) AppendRestore("\x1b(B");  // a frame cut short may have left line drawing on
  AppendKeyboardAndCursorRestore();
  if (Terminal.LinuxConsole) AppendRestore("\x1b[10]\x1b[11]");
}

// What the answers to the start's questions add to the restore: the pop of the
// keyboard flag while it is pushed, and the cursor style the terminal told
// (none when it told none). Async-signal-safe.
void AppendKeyboardAndCursorRestore() {
  if (KeyboardPushed) AppendRestore("\x1b[<u");
  if (Terminal.CursorStyle >= 0) {
    const char style[] = {'\x1b', '[', static_cast<char>('0' + Terminal.CursorStyle), ' ', 'q', '\0'};
    AppendRestore(style);
  }
}

// BuildRestoreBytes outside the signal handlers: with the signals blocked, so
// that none finds the bytes half built.
void RebuildRestoreBytes() {
  sigset_t all, saved;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &saved);
  BuildRestoreBytes();
  sigprocmask(SIG_SETMASK, &saved, nullptr);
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
  const RenderOptions options{Terminal.Colour, !Terminal.LinuxConsole && Terminal.CursorStyle >= 0, Terminal.BoldBright,
                              TerminalGlyphs(), Terminal.DirectColour};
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

void PushKeyboardFlag();
void TakeInputDuringOutput();

void TerminalPresent(bool force) {
  if (Mode != ModeRaw) return;
  if (PushAgain) PushKeyboardFlag();
  const bool repaint = RepaintRequested != 0;
  if (!repaint && !ConsolePageDirty() && Terminal.Shadow.Valid && !Terminal.StyleToSend) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (!force && !repaint && !Terminal.StyleToSend && !ElapsedSinceFrame(now)) return;
  if (repaint) TakeRepaintRequest();
  Terminal.StyleToSend = false;
  if (Terminal.TooSmall) {
    ShowNotice();
  } else {
    DrawFrame();
  }
  Terminal.LastFrame = now;
  TakeInputDuringOutput();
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
constexpr int KeysOfOneRead = 2 * 3 * ReadChunk + 4;
static_assert(KeysOfOneRead <= static_cast<int>(sizeof TerminalState{}.Keys));

bool QueueHasRoomForARead() { return static_cast<int>(sizeof Terminal.Keys) - Terminal.KeyCount >= KeysOfOneRead; }

void TakeReplies();

// Reads what the terminal sent and appends its keys to the queue, which has room
// for them. Returns false when the read was interrupted or found nothing; the
// terminal gone ends the process.
bool ReadAndDecode() {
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
    std::memmove(Terminal.Keys, Terminal.Keys + Terminal.KeyHead, static_cast<size_t>(Terminal.KeyCount));
    Terminal.KeyHead = 0;
    Terminal.KeyCount += DecoderFeed(Terminal.Decoder, in, length, Terminal.Keys + Terminal.KeyCount,
                                     static_cast<int>(sizeof Terminal.Keys) - Terminal.KeyCount);
    TakeReplies();
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  TerminalLost();
}

void ReadInput() {
  if (!ReadAndDecode()) AfterSignal();
}

// While the program draws (during the pass no key is read), what the terminal
// sends is still taken in: its answers, and Ctrl+Pause, which then ends the
// program at the next output as a break signal would. Keys wait in the queue.
void TakeInputDuringOutput() {
  pollfd ready{Terminal.Fd, POLLIN, 0};
  while (QueueHasRoomForARead() && poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
    if (!ReadAndDecode()) return;
  }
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

// ----- The start's questions and their answers -----

// Asks the terminal, without waiting for answers: the kitty keyboard
// protocol's flags (CSI ? u), the cursor style (DECRQSS for DECSCUSR), and the
// primary device attributes (CSI c), which every terminal answers and answers
// last. The Linux console is asked nothing: it has neither, and would show the
// string as text.
void SendQueries() {
  if (Terminal.LinuxConsole) return;
  static constexpr char Queries[] = "\x1b[?u\x1bP$q q\x1b\\\x1b[c";
  Terminal.Asked = true;
  clock_gettime(CLOCK_MONOTONIC, &Terminal.AskedAt);
  WriteAll(Queries, static_cast<int>(sizeof Queries - 1));
}

// Pushes the "disambiguate escape codes" flag, with the signals blocked, so
// that the push and the pop in the restore bytes go together: no end or stop
// can come between them. The write does not wait: a terminal that takes
// nothing now gets the push at the next frame.
void PushKeyboardFlag() {
  static constexpr char Push[] = "\x1b[>1u";
  sigset_t all, saved;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &saved);
  const int flags = fcntl(Terminal.Fd, F_GETFL);
  fcntl(Terminal.Fd, F_SETFL, flags | O_NONBLOCK);
  ssize_t done = 0;
  do {
    done = write(Terminal.Fd, Push, sizeof Push - 1);
  } while (done < 0 && errno == EINTR);
  fcntl(Terminal.Fd, F_SETFL, flags);
  if (done > 0 && done < static_cast<ssize_t>(sizeof Push - 1)) {
    WriteQuietly(Push + done, static_cast<int>(sizeof Push - 1 - done));  // the rest of a few bytes
  }
  PushAgain = done > 0 ? 0 : 1;
  if (done > 0) {
    KeyboardPushed = 1;
    BuildRestoreBytes();
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// Acts on what the decoder noted in the bytes just read. Answers count only
// while the start's questions are open (before the device attributes came):
// the same replies later are someone else's. Ctrl+Pause is a break, as SIGINT.
void TakeReplies() {
  const DecoderReport report = DecoderTakeReport(Terminal.Decoder);
  if (Terminal.Asked && report.KeyboardFlags && !KeyboardPushed && Mode == ModeRaw) PushKeyboardFlag();
  if (Terminal.Asked && report.CursorStyle >= 0 && Terminal.CursorStyle < 0) {
    Terminal.CursorStyle = report.CursorStyle;
    Terminal.StyleToSend = true;
    RebuildRestoreBytes();
  }
  if (report.DeviceAttributes) Terminal.Asked = false;
  if (report.Break) {
    ConsoleRequestBreak();
    TerminalWake();
  }
}

// At the end: while the start's questions are open and their answers may still
// come (up to ReplyWaitNs after asking), takes them in, so that none reaches
// the shell after the end as if typed. Keys read meanwhile are dropped.
void AwaitReplies() {
  while (Terminal.Asked && Mode == ModeRaw) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long waited = (now.tv_sec - Terminal.AskedAt.tv_sec) * 1000000000L + (now.tv_nsec - Terminal.AskedAt.tv_nsec);
    if (waited >= ReplyWaitNs) return;
    pollfd ready{Terminal.Fd, POLLIN, 0};
    const int ms = static_cast<int>((ReplyWaitNs - waited) / 1000000L) + 1;
    if (poll(&ready, 1, ms) <= 0 || (ready.revents & POLLIN) == 0) return;
    uint8_t bytes[ReadChunk];
    uint8_t keys[2 * ReadChunk + 4];
    const ssize_t n = read(Terminal.Fd, bytes, sizeof bytes);
    if (n <= 0) return;
    DecoderFeed(Terminal.Decoder, bytes, static_cast<int>(n), keys, static_cast<int>(sizeof keys));
    if (DecoderTakeReport(Terminal.Decoder).DeviceAttributes) Terminal.Asked = false;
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

// A tone on an emulator is its bell, at once. The Linux console's bell has a
// pitch and a length: the tone is sounded at the wait that follows it, which
// gives its length (a tone stopped without a wait is not heard).
void TerminalSound(int hz) {
  Terminal.ToneHz = 0;
  if (hz <= 0 || Mode != ModeRaw) return;
  if (!Terminal.LinuxConsole) {
    WriteAll("\a", 1);
    return;
  }
  Terminal.ToneHz = hz;
}

void SoundLinuxTone(int ms) {
  const int hz = Terminal.ToneHz;
  Terminal.ToneHz = 0;
  if (hz <= 0 || ms <= 0 || Mode != ModeRaw) return;
  char bytes[48];
  const int n = std::snprintf(bytes, sizeof bytes, "\x1b[10;%d]\x1b[11;%d]\a", hz,
                              ms < LinuxToneMaxMs ? ms : LinuxToneMaxMs);
  WriteAll(bytes, n);
}

void TerminalDelay(int ms) {
  TerminalPresent(true);
  SoundLinuxTone(ms);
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
  // A break condition (Ctrl+Break on the Linux console, BREAK on a serial line)
  // raises SIGINT, which is Ctrl-Break.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_iflag |= BRKINT;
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
  SendQueries();
  return true;
}

const char* TerminalStartFailure() { return Terminal.Failure; }

void TerminalRestore() {
  AwaitReplies();
  RestoreWith(TCSADRAIN);
}
void TerminalRestoreNow() { RestoreWith(TCSANOW); }

void TerminalSuspend() {
  if (Mode != ModeRaw) return;
  LeaveCursorBelowThePage();
  WriteQuietly(Terminal.RestoreBytes, Terminal.RestoreLength);
  tcsetattr(Terminal.Fd, TCSANOW, &Terminal.Original);
  Mode = ModeSuspended;
  if (KeyboardPushed) {  // popped with the restore bytes: pushed again after the continuation
    KeyboardPushed = 0;
    PushAgain = 1;
    BuildRestoreBytes();
  }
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
