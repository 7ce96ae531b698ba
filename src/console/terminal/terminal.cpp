// The terminal backend (see terminal.h): the only file that touches termios and
// /dev/tty (the sentences that name why it could not start are in
// startmessage.cpp). It keeps a shadow of what the terminal shows and sends each frame as
// the differences (codec/render.cpp builds them); frames asked for between key reads
// are coalesced to one per FrameIntervalNs, and so are repaints, however many
// resizes ask for them.
//
// Writes never block. A frame the terminal cannot take whole waits in the
// output queue and is sent on as the terminal takes more (poll for writing),
// while the program goes on; after a short write none is tried until poll
// has said the terminal took bytes, so a terminal that reads nothing costs
// the pass nothing. Until it is sent no other frame is made: the page
// changes meanwhile go into the next frame, made once the terminal has caught
// up, against a shadow that then holds exactly what the terminal was sent. At
// the end the rest is sent while the terminal takes bytes; the restore bytes
// get a short deadline, after which what the terminal has not taken is dropped
// (tcflush) to make room for them. Keys are read with poll,
// decoded by the key decoder (codec/keydecode.h) and queued here until taken. What
// the terminal can show (terminfo, NO_COLOR, COLORTERM, the locale's character
// set) is probed once at start (capabilities.h): a set other than UTF-8 gets
// its own glyph table (codec/charset.h), and its typed bytes are turned into
// UTF-8 before the key decoder sees them.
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
//
// The divisions of this file, in order; new code goes into the one it serves:
//   the state record (TerminalState) and the flags the signal handlers touch
//   Output            the output queue, sent without blocking
//   The screen's place on a larger terminal
//   Restoring         the restore bytes, built ahead and written within a deadline
//   Frames            the size, repaints, the small-screen notice, each frame
//   Keys              reads, decoding, the waits for the terminal
//   The start's questions and their answers
//   Tones, waits, the end
//   Start             raw modes, the capability probe, the wake pipe, the backend
//   the exported functions: TerminalStart, then the services of the signal
//   handlers (services.h)
#include "console/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/codec/charset.h"
#include "console/codec/keydecode.h"
#include "console/codec/render.h"
#include "console/ending.h"
#include "console/framedue.h"
#include "console/page.h"
#include "console/signalshold.h"
#include "console/terminal/capabilities.h"
#include "console/terminal/services.h"
#include "console/terminal/signals.h"

namespace {

constexpr long FrameIntervalNs = 16 * 1000 * 1000;
// The Linux console's bell lasts as long as the tone's wait, up to this (a
// longer length would silence it).
constexpr int LinuxToneMaxMs = 1999;
// At the end, how long after the start's questions their answers are still
// waited for, so that none arrives after the end as typed input of the shell.
constexpr long ReplyWaitMs = 500;
// The last frame is given up once the terminal has taken nothing for this long,
// and in any case after FinishMaxMs.
constexpr int FinishStallMs = 400;
constexpr int FinishMaxMs = 3000;
// How long the restore bytes may wait for room before what the terminal has not
// taken is dropped for them.
constexpr int RestoreDeadlineMs = 200;

enum TerminalMode : int {
  ModeNone,       // not started
  ModeRaw,        // drawing and reading keys
  ModeSuspended,  // stopped by SIGTSTP: modes put back until SIGCONT
  ModeRestored,   // put back for good; nothing more is drawn
};

struct TerminalState {
  int Fd = -1;        // /dev/tty, read and written
  int WakeRead = -1;  // self-pipe that signal handlers write to
  int WakeWrite = -1;
  termios Original{};           // modes found at start
  termios Raw{};                // modes while running
  TerminalCapabilities Caps{};  // what the terminal can show (capabilities.h)
  char RestoreBytes[64] = {};   // written by TerminalRestore, built at start
  int RestoreLength = 0;
  bool TooSmall = false;  // under 80 x 25: the notice is shown instead
  int Columns = 0;        // the size last read; 0: unknown
  int Rows = 0;
  bool NoticeShown = false;
  bool ClearFirst = false;  // next frame clears the screen (after a resize or stop)
  timespec LastFrame{};
  RenderShadow Shadow{};                // the terminal once it has taken the whole queue
  char Out[RenderFrameMax + 256] = {};  // the output queue: one frame, a tone
  int OutLength = 0;
  int OutSent = 0;  // Out[OutSent..OutLength) is still to be written
  // The last write was short: no write is tried until the terminal has taken
  // bytes since (a wait's poll says so, or RoomAgain's).
  bool Blocked = false;
  timespec BlockedAsked{};  // when RoomAgain last asked poll
  KeyDecoder Decoder{};
  uint8_t Keys[8192] = {};  // decoded keys not yet taken, from KeyHead on
  int KeyCount = 0;
  int KeyHead = 0;
  long long Reads = 0;    // reads that brought bytes, so far
  bool Dropping = false;  // the last read's keys did not all fit the queue
  // The start's questions (see SendQueries) and what their answers told.
  bool Asked = false;  // questions sent; the device attributes not yet answered
  timespec AskedAt{};
  int CursorStyle = -1;      // the terminal's own cursor style (DECSCUSR 0 to 6); -1: not told
  bool StyleToSend = false;  // just told: the next frame sets the page's cursor shape
  int ToneHz = 0;            // Linux console: a tone started, sounded at the wait that gives its length
};

TerminalState Terminal;
volatile std::sig_atomic_t Mode = ModeNone;
volatile std::sig_atomic_t RepaintRequested = 0;
// Set by the stop handler, whose restore bytes cut into the frame being sent:
// the rest of it is dropped, and the repaint after the continue redraws all.
volatile std::sig_atomic_t OutputCut = 0;
volatile std::sig_atomic_t KeyboardPushed = 0;  // the kitty keyboard flag is pushed: restores pop it
volatile std::sig_atomic_t PushAgain = 0;       // to be pushed (again, after a stop) once the queue is empty
// A break ends the program while the too-small notice may be shown: the end's
// restore shows its "^C" below the notice (see PlaceAtTheEnd).
volatile std::sig_atomic_t BreakToShow = 0;

// ----- Output -----

// Whole milliseconds from from to to, rounded down (across a second too, so
// that no wait ends early).
long MsBetween(const timespec& from, const timespec& to) {
  const long long ns = (to.tv_sec - from.tv_sec) * 1000000000LL + (to.tv_nsec - from.tv_nsec);
  return static_cast<long>(ns / 1000000LL);
}

long MsSince(const timespec& from) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return MsBetween(from, now);
}

// Waits up to ms for the terminal to take bytes. Async-signal-safe.
bool WaitWritable(int ms) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  long left = ms;
  for (;;) {
    pollfd wait{Terminal.Fd, POLLOUT, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left));
    if (ready > 0) return (wait.revents & POLLOUT) != 0;
    // A signal taken meanwhile (a resize, say) does not end the wait: it goes
    // on for what is left of ms.
    if (ready == 0 || errno != EINTR) return false;
    left = ms - MsSince(start);
    if (left <= 0) return false;
  }
}

// Writes what the terminal takes of bytes within deadlineMs, never blocking
// beyond it. Returns true when all went. Async-signal-safe.
bool WriteWithin(const char* bytes, int n, int deadlineMs) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (n > 0) {
    const ssize_t done = write(Terminal.Fd, bytes, static_cast<size_t>(n));
    if (done > 0) {
      bytes += done;
      n -= static_cast<int>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done == 0 || errno != EAGAIN) return false;
    const long left = deadlineMs - MsSince(start);
    if (left <= 0 || !WaitWritable(static_cast<int>(left))) return false;
  }
  return true;
}

[[noreturn]] void TerminalLost();

bool OutputIdle() { return Terminal.OutSent == Terminal.OutLength; }

void NoteBlocked() {
  Terminal.Blocked = true;
  clock_gettime(CLOCK_MONOTONIC, &Terminal.BlockedAsked);
}

// While blocked, outside the waits (the pass asks whether a frame is due
// thousands of times a second): whether the terminal has taken bytes since,
// asked of poll at most once a frame interval, so that a terminal that reads
// nothing costs the pass neither a failed write nor a system call between.
bool RoomAgain() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long ns =
      (now.tv_sec - Terminal.BlockedAsked.tv_sec) * 1000000000L + (now.tv_nsec - Terminal.BlockedAsked.tv_nsec);
  if (ns < FrameIntervalNs) return false;
  Terminal.BlockedAsked = now;
  return WaitWritable(0);
}

// A wait's poll found room in the terminal.
void RoomFound() { Terminal.Blocked = false; }

// Writes what the terminal takes now of the output queue, without waiting;
// after a short write, nothing until the terminal has taken bytes since. The
// terminal gone (any failure but a full terminal) ends the process.
void SendOutput() {
  if (OutputCut != 0) {
    OutputCut = 0;
    Terminal.OutSent = Terminal.OutLength;
  }
  if (Terminal.OutSent < Terminal.OutLength && Terminal.Blocked && !RoomAgain()) return;
  Terminal.Blocked = false;
  while (Terminal.OutSent < Terminal.OutLength) {
    const int want = Terminal.OutLength - Terminal.OutSent;
    const ssize_t done = write(Terminal.Fd, Terminal.Out + Terminal.OutSent, static_cast<size_t>(want));
    if (done > 0) {
      Terminal.OutSent += static_cast<int>(done);
      if (done < want) return NoteBlocked();
    } else if (done < 0 && errno == EINTR) {
      continue;
    } else if (done < 0 && errno == EAGAIN) {
      return NoteBlocked();
    } else {
      TerminalLost();
    }
  }
  Terminal.OutSent = 0;
  Terminal.OutLength = 0;
}

// Adds bytes behind what the queue holds (a tone after a frame) and sends what
// the terminal takes. Dropped when the queue has no room.
void QueueBytes(const char* bytes, int n) {
  if (Terminal.OutLength + n > static_cast<int>(sizeof Terminal.Out)) return;
  std::memcpy(Terminal.Out + Terminal.OutLength, bytes, n);
  Terminal.OutLength += n;
  SendOutput();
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

// Puts the cursor move to the row below the page into out when the terminal
// is taller than the page; returns the bytes put. While the too-small notice
// is shown, the move is to the start of the terminal's last row instead, so
// that what comes next does not stand inside the notice. Async-signal-safe.
int LeaveCursorBelowThePage(char* out) {
  winsize size{};
  if (ioctl(Terminal.Fd, TIOCGWINSZ, &size) != 0) return 0;
  if (Terminal.TooSmall && Terminal.NoticeShown && size.ws_row > 0) {
    char digits[8];  // a row number (16 bits) has 5 digits at most
    int n = 0;
    for (unsigned row = size.ws_row; row > 0; row /= 10) digits[n++] = static_cast<char>('0' + row % 10);
    int length = 0;
    out[length++] = '\x1b';
    out[length++] = '[';
    while (n > 0) out[length++] = digits[--n];
    out[length++] = 'H';
    return length;
  }
  if (size.ws_row <= ScreenRows || size.ws_col < ScreenColumns) return 0;
  static constexpr char BelowThePage[] = "\x1b[26H";
  static_assert(ScreenRows == 25, "the row below the page");
  std::memcpy(out, BelowThePage, sizeof BelowThePage - 1);
  return static_cast<int>(sizeof BelowThePage - 1);
}

// Where the end leaves the cursor, into out (returns the bytes put): as at a
// stop (LeaveCursorBelowThePage), except when a break ends the program while
// the notice is shown. Its "^C" and line end are in the page, which the notice
// hides, so they are written here, where the terminal echoes a typed Ctrl+C:
// on the row below the notice (a line end from the notice's cursor, after its
// last line, first), and the cursor is left on the row below them, where the
// shell's prompt then comes. Async-signal-safe.
int PlaceAtTheEnd(char* out) {
  if (BreakToShow == 0 || !Terminal.TooSmall || !Terminal.NoticeShown) return LeaveCursorBelowThePage(out);
  static constexpr char BreakBelowTheNotice[] = "\r\n^C\r\n";
  std::memcpy(out, BreakBelowTheNotice, sizeof BreakBelowTheNotice - 1);
  return static_cast<int>(sizeof BreakBelowTheNotice - 1);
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
  if (!Terminal.Caps.Glyphs.Utf8) AppendRestore("\x1b(B");  // a frame cut short may have left line drawing on
  AppendKeyboardAndCursorRestore();
  if (Terminal.Caps.LinuxConsole) AppendRestore("\x1b[10]\x1b[11]");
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
  const SignalsHeld held;
  BuildRestoreBytes();
}

// The restore bytes (after the cursor's move below the page, or at the end
// what PlaceAtTheEnd puts), within their deadline; a terminal that takes none
// of them has what it holds of earlier output dropped, and gets them then.
// Async-signal-safe.
void WriteRestoreBytes(bool end) {
  char bytes[sizeof Terminal.RestoreBytes + 16];
  int n = end ? PlaceAtTheEnd(bytes) : LeaveCursorBelowThePage(bytes);
  std::memcpy(bytes + n, Terminal.RestoreBytes, Terminal.RestoreLength);
  n += Terminal.RestoreLength;
  if (WriteWithin(bytes, n, RestoreDeadlineMs)) return;
  tcflush(Terminal.Fd, TCOFLUSH);
  WriteWithin(bytes, n, RestoreDeadlineMs / 4);
}

// The terminal went away: put back what can be, and end with status 1.
[[noreturn]] void TerminalLost() { EndProgram(EndTerminalLost, 1); }

// ----- Frames -----

long NsSinceFrame(const timespec& now) {
  return (now.tv_sec - Terminal.LastFrame.tv_sec) * 1000000000L + (now.tv_nsec - Terminal.LastFrame.tv_nsec);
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
const Charset* TerminalGlyphs() { return Terminal.Caps.Glyphs.Utf8 ? nullptr : &Terminal.Caps.Glyphs; }

// The notice and the frames are made only into an empty queue.
void ShowNotice() {
  if (!Terminal.NoticeShown) {
    Terminal.OutLength =
        RenderSmallNotice(Terminal.Shadow, Terminal.Columns, Terminal.Rows, Terminal.Out, TerminalGlyphs());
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
  const RenderOptions options{Terminal.Caps.Colour, !Terminal.Caps.LinuxConsole && Terminal.CursorStyle >= 0,
                              Terminal.Caps.BoldBright, TerminalGlyphs(), Terminal.Caps.DirectColour};
  char* frame = Terminal.Out;
  int n = 0;
  if (Terminal.ClearFirst) {
    static constexpr char Clear[] = "\x1b[0m\x1b[H\x1b[2J";
    std::memcpy(frame, Clear, sizeof Clear - 1);
    n = static_cast<int>(sizeof Clear - 1);
    Terminal.ClearFirst = false;
  }
  n +=
      RenderFrame(page, cursor, options, Terminal.Shadow, std::span(Terminal.Out).subspan(static_cast<std::size_t>(n)));
  ConsoleMarkClean();
  Terminal.OutLength = n;
}

// True when the terminal is to be brought up to date: a repaint asked for, the
// page changed, the screen unknown (and not showing the notice), or the
// cursor's shape to be set now that the terminal told its style.
bool FrameWanted() {
  const bool unknown = !Terminal.Shadow.Valid && !(Terminal.TooSmall && Terminal.NoticeShown);
  return RepaintRequested != 0 || ConsolePageDirty() || unknown || Terminal.StyleToSend;
}

// Milliseconds until the frame that is wanted may be made (0: now); -1 when
// none is wanted or the queue must empty first (the terminal is behind).
int FrameDueMs(bool force) {
  if (Mode != ModeRaw || !OutputIdle() || !FrameWanted()) return -1;
  if (force && RepaintRequested == 0) return 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long left = FrameIntervalNs - NsSinceFrame(now);
  return left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
}

void PushKeyboardFlag();
void TakeInputDuringOutput();

// Sends on what the queue holds, and makes the next frame once the terminal
// has taken it. Force: the page now, without waiting for the frame interval;
// repaints wait for it all the same, so that a flood of resizes repaints at
// most once an interval.
void TerminalPresent(bool force) {
  if (Mode != ModeRaw) return;
  SendOutput();
  if (PushAgain && OutputIdle()) PushKeyboardFlag();
  if (FrameDueMs(force) != 0) return;
  if (RepaintRequested != 0) TakeRepaintRequest();
  Terminal.StyleToSend = false;
  if (Terminal.TooSmall) {
    ShowNotice();
  } else {
    DrawFrame();
  }
  clock_gettime(CLOCK_MONOTONIC, &Terminal.LastFrame);
  SendOutput();
  TakeInputDuringOutput();
}

// A frame would be made now if the page had changed: the terminal has taken
// what was sent (what is queued is sent on first), and the interval since the
// last frame has passed.
bool TerminalFrameDue() {
  if (Mode != ModeRaw) return false;
  SendOutput();
  if (!OutputIdle()) return false;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return NsSinceFrame(now) >= FrameIntervalNs;
}

// ----- Keys -----

void DrainWakePipe() {
  uint8_t bytes[64];
  while (read(Terminal.WakeRead, bytes, sizeof bytes) > 0) {}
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

bool NoticeUp() { return Terminal.TooSmall && Terminal.NoticeShown; }

// Whether the terminal is read now: while the queue has room for the keys of
// a read, and while the notice is shown however full it is, so that a Ctrl+C
// typed there is seen behind every key typed before it. A file's wait reads
// it however full the queue is (TerminalWaitReadable).
bool MayRead() { return QueueHasRoomForARead() || NoticeUp(); }

void TakeReplies();

// While the too-small notice is shown (lektab's own screen, not the
// program's, which cannot be seen), Ctrl+C typed then ends the program as
// Ctrl-Break does, as the notice says; it is taken out of the keys of the
// read. Every other key stays for the program, and Ctrl+C typed at any other
// time is an ordinary key. keys: the first n bytes are the keys of one read
// (an extended key is 0 and its scan code). Returns how many are left.
int TakeCtrlCAtTheNotice(uint8_t* keys, int n) {
  if (!NoticeUp()) return n;
  for (int i = 0; i < n; ++i) {
    if (keys[i] == 0) {
      ++i;
    } else if (keys[i] == 3) {
      std::memmove(keys + i, keys + i + 1, static_cast<size_t>(n - i - 1));
      ConsoleRequestBreak();
      TerminalWake();
      return n - 1;
    }
  }
  return n;
}

// Appends keys to the queue, whole keys only, as many as it has room for.
// Returns false when some did not fit (they are dropped).
bool QueueKeys(const uint8_t* keys, int n) {
  std::memmove(Terminal.Keys, Terminal.Keys + Terminal.KeyHead, static_cast<size_t>(Terminal.KeyCount));
  Terminal.KeyHead = 0;
  const int room = static_cast<int>(sizeof Terminal.Keys) - Terminal.KeyCount;
  int fits = 0;
  while (fits < n) {
    const int length = keys[fits] == 0 ? 2 : 1;
    if (fits + length > room || fits + length > n) break;
    fits += length;
  }
  std::memcpy(Terminal.Keys + Terminal.KeyCount, keys, static_cast<size_t>(fits));
  Terminal.KeyCount += fits;
  return fits == n;
}

// Reads what the terminal sent and appends its keys to the queue, which has
// room for them except at the notice and in a file's wait (see MayRead): keys
// that no longer fit are dropped there, as a full keyboard buffer drops them,
// with the bell at the first read that drops some.
// Returns false when the read was interrupted or found nothing; the terminal
// gone ends the process.
bool ReadAndDecode() {
  uint8_t bytes[ReadChunk];
  uint8_t utf8[3 * ReadChunk];
  uint8_t keys[KeysOfOneRead];
  const ssize_t n = read(Terminal.Fd, bytes, sizeof bytes);
  if (n > 0) {
    ++Terminal.Reads;
    const uint8_t* in = bytes;
    int length = static_cast<int>(n);
    if (!Terminal.Caps.Glyphs.Utf8) {
      length = CharsetKeysToUtf8(Terminal.Caps.Glyphs, std::span(bytes, static_cast<std::size_t>(n)), utf8);
      in = utf8;
    }
    int count = DecoderFeed(Terminal.Decoder, std::span<const uint8_t>(in, static_cast<std::size_t>(length)), keys);
    count = TakeCtrlCAtTheNotice(keys, count);
    const bool dropped = !QueueKeys(keys, count);
    if (dropped && !Terminal.Dropping) QueueBytes("\a", 1);
    Terminal.Dropping = dropped;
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
  while (MayRead() && poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
    if (!ReadAndDecode()) return;
  }
}

// The shorter of two poll timeouts, -1 being none.
int Sooner(int a, int b) { return a < 0 ? b : b < 0 ? a : a < b ? a : b; }

// Waits up to timeoutMs (-1: no limit) for keys (when keys is set), a signal's
// wake-up, room in a terminal that is behind, or the next frame's time; sends
// output, reads keys and acts on signals meanwhile. Returns true when
// timeoutMs passed with nothing else ready.
bool WaitForTerminal(bool keys, int timeoutMs) {
  const short output = OutputIdle() ? 0 : POLLOUT;
  pollfd fds[2] = {{Terminal.Fd, static_cast<short>((keys ? POLLIN : 0) | output), 0}, {Terminal.WakeRead, POLLIN, 0}};
  const int frameMs = FrameDueMs(true);
  const int ready = poll(fds, 2, Sooner(timeoutMs, frameMs));
  if (ready < 0) {
    if (errno != EINTR && errno != EAGAIN) TerminalLost();
    AfterSignal();
    return false;
  }
  if (fds[1].revents & POLLIN) {
    DrainWakePipe();
    AfterSignal();
  }
  if (fds[0].revents & POLLOUT) {
    RoomFound();
    SendOutput();
  }
  if (keys && (fds[0].revents & POLLIN)) {
    ReadInput();
  } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    TerminalLost();
  }
  TerminalPresent(true);
  return ready == 0 && timeoutMs >= 0 && (frameMs < 0 || timeoutMs <= frameMs);
}

// Waits for the terminal to send bytes (or for the escape delay to pass while
// the decoder holds some) and decodes them into the key queue, which is empty.
// The delay has passed only when no byte came meanwhile (a frame made at the
// end of the wait may have read some).
void WaitForKeys() {
  const int delay = DecoderPending(Terminal.Decoder) ? DecoderDelayMs(Terminal.Decoder) : -1;
  const long long reads = Terminal.Reads;
  if (WaitForTerminal(true, delay) && Terminal.Reads == reads) {
    std::memmove(Terminal.Keys, Terminal.Keys + Terminal.KeyHead, static_cast<size_t>(Terminal.KeyCount));
    Terminal.KeyHead = 0;
    Terminal.KeyCount +=
        DecoderTimeout(Terminal.Decoder, std::span(Terminal.Keys).subspan(static_cast<std::size_t>(Terminal.KeyCount)));
  }
}

// ----- The start's questions and their answers -----

// Asks the terminal, without waiting for answers: the kitty keyboard
// protocol's flags (CSI ? u), the cursor style (DECRQSS for DECSCUSR), and the
// primary device attributes (CSI c), which every terminal answers and answers
// last. The Linux console is asked nothing: it has neither, and would show the
// string as text.
void SendQueries() {
  if (Terminal.Caps.LinuxConsole) return;
  static constexpr char Queries[] = "\x1b[?u\x1bP$q q\x1b\\\x1b[c";
  Terminal.Asked = true;
  clock_gettime(CLOCK_MONOTONIC, &Terminal.AskedAt);
  QueueBytes(Queries, static_cast<int>(sizeof Queries - 1));
}

// Pushes the "disambiguate escape codes" flag, with the signals blocked, so
// that the push and the pop in the restore bytes go together: no end or stop
// can come between them. Only into an empty output queue (never into a frame
// half sent); a terminal that takes nothing now gets the push later.
void PushKeyboardFlag() {
  static constexpr char Push[] = "\x1b[>1u";
  constexpr int length = static_cast<int>(sizeof Push - 1);
  const SignalsHeld held;
  ssize_t done = 0;
  do {
    done = write(Terminal.Fd, Push, length);
  } while (done < 0 && errno == EINTR);
  if (done > 0 && done < length) WriteWithin(Push + done, length - static_cast<int>(done), RestoreDeadlineMs);
  if (done > 0) {
    PushAgain = 0;
    KeyboardPushed = 1;
    BuildRestoreBytes();
  }
}

// Acts on what the decoder noted in the bytes just read. Answers count only
// while the start's questions are open (before the device attributes came):
// the same replies later are someone else's (within one read the decoder
// notes none that came after the device attributes). Ctrl+Pause is a break, as
// SIGINT.
void TakeReplies() {
  const DecoderReport report = DecoderTakeReport(Terminal.Decoder);
  if (Terminal.Asked && report.KeyboardFlags && !KeyboardPushed) PushAgain = 1;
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

// At the program's own end: while the start's questions are open and their
// answers may still come (up to ReplyWaitMs after asking), takes them in, so
// that none reaches the shell after the end as if typed. Keys read meanwhile
// are dropped.
void AwaitReplies() {
  while (Terminal.Asked && Mode == ModeRaw) {
    const long left = ReplyWaitMs - MsSince(Terminal.AskedAt);
    if (left <= 0) return;
    pollfd ready{Terminal.Fd, POLLIN, 0};
    const int found = poll(&ready, 1, static_cast<int>(left));
    if (found < 0 && errno == EINTR) continue;  // a signal taken (a resize) does not end it
    if (found <= 0 || (ready.revents & POLLIN) == 0) return;
    uint8_t bytes[ReadChunk];
    uint8_t keys[2 * ReadChunk + 4];
    const ssize_t n = read(Terminal.Fd, bytes, sizeof bytes);
    if (n <= 0) return;
    DecoderFeed(Terminal.Decoder, std::span<const uint8_t>(bytes, static_cast<std::size_t>(n)), keys);
    if (DecoderTakeReport(Terminal.Decoder).DeviceAttributes) Terminal.Asked = false;
  }
}

// True when fd is this terminal itself, opened again: the same device, or the
// session's controlling terminal under another name (/dev/pts/N, /dev/stdin;
// only the controlling terminal answers TIOCGSID, with this process's
// session). A file whose device cannot be looked up (fstat failing) is still
// asked for its session: taken for another terminal, its bytes would be read
// as the file's, and keys typed would go into the table.
bool IsThisTerminal(int fd) {
  struct stat file {};
  struct stat terminal {};
  const bool known = fstat(fd, &file) == 0;
  if (known && !S_ISCHR(file.st_mode)) return false;
  if (known && fstat(Terminal.Fd, &terminal) == 0 && file.st_rdev == terminal.st_rdev) return true;
  pid_t session = 0;
  return ioctl(fd, TIOCGSID, &session) == 0 && session == getsid(0);
}

// Waits for fd as WaitForTerminal waits for keys. What the terminal sends
// meanwhile is taken in as during output: its answers, and keys into the
// queue, dropped once it is full, with the bell (see ReadAndDecode): Ctrl+Pause
// among them ends the wait as a break however many keys came before it, and
// so does Ctrl+C at the notice. A file that is this terminal itself has no
// bytes of its own: what is typed there is keys, read here and never by the
// file's read, so its wait lasts until a break (or another signal) ends the
// program.
void TerminalWaitReadable(int fd) {
  const bool keysOnly = IsThisTerminal(fd);
  TerminalPresent(true);
  for (;;) {
    const short events = static_cast<short>((OutputIdle() ? 0 : POLLOUT) | POLLIN);
    pollfd fds[3] = {{Terminal.Fd, events, 0}, {Terminal.WakeRead, POLLIN, 0}, {keysOnly ? -1 : fd, POLLIN, 0}};
    const int ready = poll(fds, 3, FrameDueMs(true));
    if (ready < 0 && errno != EINTR && errno != EAGAIN) return;
    if (ready < 0 || (fds[1].revents & POLLIN)) {
      DrainWakePipe();
      AfterSignal();
    }
    if (fds[0].revents & POLLOUT) {
      RoomFound();
      SendOutput();
    }
    if (fds[0].revents & POLLIN) {
      ReadInput();
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      TerminalLost();
    }
    TerminalPresent(true);
    if (ready > 0 && fds[2].revents != 0) return;
  }
}

int TerminalReadKeys(uint8_t* out, int max) {
  TerminalPresent(true);
  while (Terminal.KeyCount == 0) WaitForKeys();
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
  if (!Terminal.Caps.LinuxConsole) {
    QueueBytes("\a", 1);
    return;
  }
  Terminal.ToneHz = hz;
}

void SoundLinuxTone(int ms) {
  const int hz = Terminal.ToneHz;
  Terminal.ToneHz = 0;
  if (hz <= 0 || ms <= 0 || Mode != ModeRaw) return;
  char bytes[48];
  const int n =
      std::snprintf(bytes, sizeof bytes, "\x1b[10;%d]\x1b[11;%d]\a", hz, ms < LinuxToneMaxMs ? ms : LinuxToneMaxMs);
  QueueBytes(bytes, n);
}

// Waits ms, sending output and acting on signals meanwhile.
void TerminalDelay(int ms) {
  TerminalPresent(true);
  SoundLinuxTone(ms);
  if (ms <= 0) return;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long left = ms; left > 0; left = ms - MsSince(start)) WaitForTerminal(false, static_cast<int>(left));
}

bool TerminalColourCapable() { return Terminal.Caps.Colour; }

// Sends the rest of the queue and the page's last frame, waiting only while
// the terminal takes bytes.
void SendLastFrame() {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (Mode == ModeRaw && MsSince(start) < FinishMaxMs) {
    TerminalPresent(true);
    if (!OutputIdle()) {
      if (!WaitWritable(FinishStallMs)) return;
      RoomFound();
    } else if (!FrameWanted()) {
      return;
    } else {
      const int due = FrameDueMs(true);
      if (due > 0) poll(nullptr, 0, due);
    }
  }
}

void TerminalShowBreak() { BreakToShow = 1; }

// The last frame, then the answers still on their way.
void TerminalFinish() {
  SendLastFrame();
  AwaitReplies();
}

[[noreturn]] void TerminalExit(int status) { std::exit(status); }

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

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// Takes what the terminal's type and the environment say it can show; returns
// why the terminal cannot be used, or TerminalStarted.
TerminalStartResult ProbeTerminalType() {
  Terminal.Caps = ProbeCapabilities(TerminalEnvironmentNow(), Terminal.Fd);
  return Terminal.Caps.Result;
}

TerminalStartResult OpenWakePipe() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    return OutOfDescriptors(errno) ? TerminalTooFewDescriptors : TerminalNoTerminal;
  }
  Terminal.WakeRead = fds[0];
  Terminal.WakeWrite = fds[1];
  return TerminalStarted;
}

const ConsoleBackend TerminalBackend = {
    .Present = TerminalPresent,
    .ReadKeys = TerminalReadKeys,
    .DiscardTypeahead = TerminalDiscardTypeahead,
    .Sound = TerminalSound,
    .Delay = TerminalDelay,
    .WaitReadable = TerminalWaitReadable,
    .ColourCapable = TerminalColourCapable,
    .Finish = TerminalFinish,
    .ShowBreak = TerminalShowBreak,
    .Restore = TerminalRestore,
    .Exit = TerminalExit,
    .FrameDue = TerminalFrameDue,
};

// Undoes the start's steps so far; returns why it failed.
TerminalStartResult StartFailed(TerminalStartResult why) {
  for (int* fd : {&Terminal.Fd, &Terminal.WakeRead, &Terminal.WakeWrite}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  return why;
}

}  // namespace

// ----- Exported: the start, and the services of the signal handlers -----

TerminalStartResult TerminalStart() {
  if (Mode != ModeNone) return Mode == ModeRaw ? TerminalStarted : TerminalNoTerminal;
  // Non-blocking: the description is this process's own, opened here.
  Terminal.Fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (Terminal.Fd < 0) return StartFailed(OutOfDescriptors(errno) ? TerminalTooFewDescriptors : TerminalNoTerminal);
  if (tcgetattr(Terminal.Fd, &Terminal.Original) != 0) return StartFailed(TerminalNoTerminal);
  TerminalStartResult result = ProbeTerminalType();
  if (result == TerminalStarted) result = OpenWakePipe();
  if (result != TerminalStarted) return StartFailed(result);
  Terminal.Raw = RawModes(Terminal.Original);
  BuildRestoreBytes();
  ReadSize();
  RenderInvalidate(Terminal.Shadow);
  ClearWholeTerminalFirst();
  DecoderReset(Terminal.Decoder);
  // This backend and the handlers first, so that a signal after the switch to
  // raw mode finds its way back (the handlers' ends restore through the
  // backend); a restore before the switch only repeats the found modes.
  const ConsoleBackend& before = ConsoleGetBackend();
  ConsoleSetBackend(&TerminalBackend);
  SignalsInstall();
  Mode = ModeRaw;
  if (tcsetattr(Terminal.Fd, TCSANOW, &Terminal.Raw) != 0) {
    Mode = ModeNone;
    ConsoleSetBackend(&before);
    return StartFailed(TerminalNoTerminal);
  }
  SendQueries();
  return TerminalStarted;
}

void TerminalRestore() {
  const std::sig_atomic_t mode = Mode;
  if (mode != ModeRaw && mode != ModeSuspended) return;
  Mode = ModeRestored;
  if (mode == ModeRaw) {
    WriteRestoreBytes(true);
    tcsetattr(Terminal.Fd, TCSANOW, &Terminal.Original);
  }
}

void TerminalSuspend() {
  if (Mode != ModeRaw) return;
  WriteRestoreBytes(false);
  OutputCut = 1;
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
