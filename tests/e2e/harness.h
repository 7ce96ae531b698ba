// The end-to-end harness: runs a program in a pseudo-terminal of 25 x 80 cells,
// feeds everything the program writes to the terminal into libvterm, types keys
// into it, and reads the screen back cell by cell, with colours as PC colour
// numbers. It also captures the program's standard output apart from the screen,
// reads the terminal's modes after the program has ended, and makes scratch
// directories for fixture files.
//
// Every wait is for a condition with a deadline (10 s unless told); nothing here
// sleeps for a fixed time, and nothing hangs: a program still running at the
// end of a session is killed with its whole process group.
//
// Every inspection of a whole screen comes after PtyWaitSettled (or after
// PtyWaitForExit, which drains the program's output to its last byte): a frame
// may reach the terminal in pieces, and a screen read as soon as some text
// appears may hold half of one. PtyWaitFor and PtyWaitForText only say that a
// condition holds; they never stand before a check of more than that condition.
// The split-frame delivery (PtyOptions::splitFramesMs, or PTY_SPLIT_FRAMES_MS in
// the environment for a whole run of the tests) shows every test keeps to this:
// it holds part of what the program wrote back from the screen for a while.
//
// Screen coordinates are 1-based, as lektab's own: column x 1 to 80, row y 1 to 25.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

constexpr int PtyDefaultDeadlineMs = 10000;
// How long no byte may have reached the screen before it counts as settled.
constexpr int PtySettleQuietMs = 100;
// The pause of the split-frame delivery when asked for without a length.
constexpr int PtySplitFramesDefaultMs = 200;

// Where one standard stream of the program goes. Terminal: the pseudo-terminal
// (the default). Pipe: captured by the harness (PtySession::out and ::err; for
// standard input, Pipe means /dev/null). File: the path in PtyOptions. Null:
// /dev/null.
enum class PtyStream { Terminal, Pipe, File, Null };

// How the terminal reads the program's bytes. Utf8: as UTF-8 (the default).
// Ascii: as single bytes (libvterm's UTF-8 off); a byte of 0x80 or more shows
// as something else, so tests of it look at the transcript. Latin1: as single
// bytes, those from 0xA0 as the characters of ISO-8859-1 (libvterm has no such
// set of its own, so the harness turns them into UTF-8 on their way in). In
// all three the line-drawing set (ESC ( 0 ... ESC ( B) draws boxes.
enum class PtyCharset { Utf8, Ascii, Latin1 };

// What the terminal answers when the program asks it something. All: libvterm's
// answers (device attributes, cursor style, cursor position) and, with
// kittyKeyboard, the keyboard protocol's flags. DeviceAttributesOnly: only the
// primary device attributes (CSI c), as a terminal that knows nothing newer.
// None: nothing at all.
enum class PtyReplies { All, DeviceAttributesOnly, None };

struct PtyOptions {
  std::string workDir;  // empty: the test's own working directory
  // Environment changes applied after the defaults (TERM=xterm-256color,
  // LANG=C.UTF-8, LC_ALL=C.UTF-8; COLUMNS, LINES, COLORTERM and NO_COLOR
  // removed): "NAME=value" sets,
  // a bare "NAME" removes.
  std::vector<std::string> env;
  int rows = 25;
  int cols = 80;
  // A new session with no controlling terminal and no pseudo-terminal at all:
  // /dev/tty cannot be opened. Standard input is /dev/null, and streams left at
  // Terminal are captured as with Pipe.
  bool noTerminal = false;
  // When the harness runs as root: the program runs with no supplementary groups
  // as gid and uid 65534 (nobody), so permission checks apply. The working
  // directory must then be open to that user. Ignored when not root.
  bool unprivileged = false;
  PtyStream stdinFrom = PtyStream::Terminal;
  std::string stdinPath;
  PtyStream stdoutTo = PtyStream::Terminal;
  std::string stdoutPath;  // created or truncated
  PtyStream stderrTo = PtyStream::Terminal;
  std::string stderrPath;
  // Modes of the terminal before the program starts; null: the kernel's
  // defaults for a new pseudo-terminal (canonical input with echo).
  const termios* modes = nullptr;
  PtyCharset charset = PtyCharset::Utf8;
  // Bold with a colour of 30-37 shows the bright colour (PC 8-15), as on the
  // Linux console; otherwise bold leaves the colour as it is.
  bool boldIsBright = false;
  // Split-frame delivery, as a slow or loaded link delivers: the first read of
  // the program's output after a pause reaches the screen only in part, the
  // rest (and all read meanwhile) that many milliseconds later. 0: off; -1: as
  // PTY_SPLIT_FRAMES_MS in the harness's environment says (a number of
  // milliseconds, or off when unset).
  int splitFramesMs = -1;
  PtyReplies replies = PtyReplies::All;
  // The terminal has the kitty keyboard protocol: it keeps the stack of flags
  // (CSI > n u pushes, CSI < n u pops, CSI = n u sets) and answers CSI ? u with
  // the flags in force, in order with its other answers. Keys are still typed
  // as bytes by the test.
  bool kittyKeyboard = false;
  // Bytes the terminal takes in before the program starts (a cursor style set
  // by the user, say).
  std::string terminalSetup;
};

// How the program ended.
struct PtyExit {
  bool exited = false;  // by exit(); code holds the status
  int code = -1;
  int signal = 0;                 // the signal that ended it, 0 if none
  bool killedAtDeadline = false;  // the harness ended it
  // CPU seconds (user and system) the program used in all, with those of the
  // children it waited for; -1 until it has ended.
  double cpuSeconds = -1;
};

// One running (or ended) program and the terminal it draws on. Not copyable:
// libvterm keeps a pointer to it.
struct PtySession {
  pid_t pid = -1;
  int master = -1;   // pseudo-terminal master, kept open after the end
  int outPipe = -1;  // read ends of captured stdout and stderr
  int errPipe = -1;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int rows = 0;
  int cols = 0;
  PtyCharset charset = PtyCharset::Utf8;

  // Terminal properties as the program last set them.
  bool cursorVisible = true;
  bool cursorBlink = true;
  int cursorShape = 0;
  bool altScreen = false;
  bool altScreenEver = false;  // the alternate screen was entered at some time
  std::string title;
  int titleSets = 0;  // how many times the title was set
  std::string iconName;
  int bells = 0;

  std::string out;         // captured standard output
  std::string err;         // captured standard error
  std::string transcript;  // every byte the program wrote to the terminal
  termios startModes{};    // the terminal's modes before the program ran

  // The split-frame delivery: bytes read from the master and not yet on the
  // screen, and when they go there.
  int splitFramesMs = 0;
  std::string held;
  std::chrono::steady_clock::time_point heldUntil{};
  std::chrono::steady_clock::time_point lastShown{};  // when a byte last reached the screen
  int splits = 0;                                     // how many reads were split
  // The start of a UTF-8 sequence whose rest has not arrived: libvterm would
  // show a cut sequence as U+FFFD, where a terminal waits for the rest.
  std::string partialUtf8;
  // The kitty keyboard protocol (PtyOptions::kittyKeyboard).
  PtyReplies replies = PtyReplies::All;
  bool kittyKeyboard = false;
  std::vector<int> kittyFlags;  // the stack of flags, last pushed last
  std::string keyboardLog;      // what the program did with it, in order: "query;push 1;pop;"
  std::string kittyScan;        // a CSI ... u of it not yet complete
  std::string partialString;    // a DCS string whose end has not arrived (see harness.cpp)

  bool masterHungUp = false;  // the last read of the master found no slave open
  bool ended = false;         // the program has ended and been reaped
  PtyExit exit;               // valid once ended
  std::string error;          // why PtyStart failed

  PtySession() = default;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession();
};

// Starts argv (argv[0] is a path, or a name looked up in PATH) in a new session.
// Returns false, with s.error saying why, when the terminal, a redirection, the
// working directory, the change of user or the exec fails; nothing is then left
// running. A session is started once.
bool PtyStart(PtySession& s, const std::vector<std::string>& argv, const PtyOptions& options = {});

// A copy of program that user 65534 may run, for a program that an
// unprivileged start runs through another (PtyStart copies argv[0] itself):
// the build tree may lie below a folder only root can enter. "" when the copy
// fails.
std::string PtyCopyForNobody(const std::string& program);

// Starts child(), a function of the test program itself, in a forked process
// set up as PtyStart sets up a program (session, terminal, streams, directory,
// environment, user), for tests of code linked into the test. child should
// end the process; when it returns, the process exits with 99.
bool PtyStartFunction(PtySession& s, const std::function<void()>& child, const PtyOptions& options = {});

// Writes bytes to the terminal as typed keys, pumping the program's output
// meanwhile. Returns false when the terminal is gone or the deadline passed.
bool PtyType(PtySession& s, std::string_view bytes, int deadlineMs = PtyDefaultDeadlineMs);

// Pumps the program's output into the screen until ready(s) holds. Returns true
// as soon as it holds; false at the deadline, or earlier once the program has
// ended and its output is drained, so that nothing more can change.
bool PtyWaitFor(PtySession& s, const std::function<bool(const PtySession&)>& ready,
                int deadlineMs = PtyDefaultDeadlineMs);

// PtyWaitFor with "utf8 appears within one row of the screen".
bool PtyWaitForText(PtySession& s, std::string_view utf8, int deadlineMs = PtyDefaultDeadlineMs);

// Waits until the screen has settled: ready(s) holds (the caller's condition,
// as a rule the cursor placed where the program leaves it when it waits, and
// the text it waits under), nothing the program wrote is still on its way (none
// unread in the master, none held by the split-frame delivery), and no byte has
// reached the screen for quietMs. Returns true once all of this holds at the
// same time; false at the deadline, or once the program has ended, its output
// drained and ready still false. ready may be null (no condition of its own).
bool PtyWaitSettled(PtySession& s, const std::function<bool(const PtySession&)>& ready,
                    int deadlineMs = PtyDefaultDeadlineMs, int quietMs = PtySettleQuietMs);

// True when the cursor is at (x, y) and shown (visible) or hidden (!visible).
bool PtyCursorAt(const PtySession& s, int x, int y, bool visible);

// Sets the terminal's size as a terminal emulator does when its window
// changes: its own screen first, then the size the program reads (which sends
// it SIGWINCH). Returns false when there is no terminal.
bool PtyResize(PtySession& s, int rows, int cols);

// Waits for the program to end, pumping its output to the last byte, and reaps
// it; any process left in its group is killed. Returns true when it ended by
// itself within the deadline; otherwise kills its group with SIGKILL and returns
// false (exit->killedAtDeadline set). exit may be null.
bool PtyWaitForExit(PtySession& s, PtyExit* exit, int deadlineMs = PtyDefaultDeadlineMs);

// Ends the program if it still runs: SIGTERM to its group, up to graceMs for it
// to end, then SIGKILL. Closes the terminal and frees the screen. Idempotent;
// the destructor calls it.
void PtyStop(PtySession& s, int graceMs = 1000);

// ----- A terminal that stops reading -----

// Waits up to deadlineMs for ready(s) as a terminal that has stopped reading:
// nothing the program writes to the terminal is read meanwhile (it stays in
// the pseudo-terminal's buffer, which fills), while captured pipes are still
// read and the program's end is noticed. Returns true as soon as ready holds;
// false at the deadline, or once the program has ended and ready still does not
// hold. The next wait that pumps (PtyWaitFor and the like) reads on.
bool PtyWaitUnread(PtySession& s, const std::function<bool(const PtySession&)>& ready, int deadlineMs);

// ----- Reading the screen -----

constexpr int PtyDefaultColour = -1;  // the terminal's default colour, no SGR colour set
constexpr int PtyOtherColour = -2;    // an RGB colour or a palette index above 15

// One cell. Colours are PC colour numbers 0 to 15 converted from libvterm's ANSI
// palette indices, or the two constants above.
struct PtyCellInfo {
  char32_t glyph = U' ';   // a blank for an erased cell
  bool erased = true;      // never written since it was cleared
  bool wideRight = false;  // the right half of a wide glyph
  int width = 1;
  int fg = PtyDefaultColour;
  int bg = PtyDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

// The cell at (x, y); a position off the screen gives a default cell.
PtyCellInfo PtyCell(const PtySession& s, int x, int y);

// Row y, one character per cell, erased cells as blanks (and the right half of a
// wide glyph as U+0000).
std::u32string PtyRowChars(const PtySession& s, int y);

// Row y in UTF-8, erased cells as blanks, the right halves of wide glyphs left out.
std::string PtyRowText(const PtySession& s, int y);

// All rows, each ended by '\n'.
std::string PtyScreenText(const PtySession& s);

// The screen with row numbers, for failure messages.
std::string PtyDump(const PtySession& s);

// Finds utf8 within one row. Returns true and its first cell (1-based), or false.
bool PtyFindText(const PtySession& s, std::string_view utf8, int* x = nullptr, int* y = nullptr);

struct PtyCursorInfo {
  int x = 1;
  int y = 1;
  bool visible = true;
};

PtyCursorInfo PtyCursor(const PtySession& s);

// A copy of every cell (glyph and colours) and of the cursor, to tell later
// whether anything on the screen changed.
struct PtyScreenCopy {
  std::vector<PtyCellInfo> cells;
  PtyCursorInfo cursor;
};
PtyScreenCopy PtyCopyScreen(const PtySession& s);
// The cells (at most 10) and the cursor that differ from copy; empty when none.
std::string PtyScreenDifferences(const PtySession& s, const PtyScreenCopy& copy);

// The process's state letter from /proc/<pid>/stat ('T' stopped); 0 when gone.
char PtyProcessState(pid_t pid);

// The CPU seconds (user and system) pid has used so far, from /proc/<pid>/stat;
// -1 when it cannot be read.
double PtyCpuSeconds(pid_t pid);

// The SGR state in force (what the next glyph would get); glyph and erased unused.
PtyCellInfo PtyPen(const PtySession& s);

// The terminal's modes now, read through the master; also after the program has
// ended. Returns false when there is no terminal.
bool PtyModes(const PtySession& s, termios* modes);

// Compares the modes that matter to a full-screen program (input, output,
// control and local flags, VMIN, VTIME, VINTR, VEOF). Returns true when equal;
// otherwise describes the differences in diff (may be null).
bool PtyModesEqual(const termios& a, const termios& b, std::string* diff = nullptr);

// ----- Text conversion -----

std::string Utf8Encode(std::u32string_view text);
std::u32string Utf8Decode(std::string_view utf8);

// ----- Scratch directories and fixtures -----

// A fresh directory under /tmp, removed with everything in it on destruction.
struct ScratchDir {
  std::string path;
  ScratchDir() = default;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();
};

// Creates the directory (mode 0700). Returns false when mkdtemp fails.
bool ScratchDirMake(ScratchDir& dir);

// dir.path + "/" + name.
std::string ScratchPath(const ScratchDir& dir, std::string_view name);

// Writes bytes to dir/name (created or truncated) and gives it mode. Returns
// false when any step fails.
bool ScratchWrite(const ScratchDir& dir, std::string_view name, std::string_view bytes, mode_t mode = 0644);

// Reads dir/name whole. Returns false when it cannot be opened or read.
bool ScratchRead(const ScratchDir& dir, std::string_view name, std::string* bytes);

bool ScratchExists(const ScratchDir& dir, std::string_view name);

// The program under test, from LEKTAB_BINARY (set by CTest); empty when unset.
std::string LektabBinary();

// The fault injector (faultrun.cpp): a program run under it with rules meets
// the chosen system calls failing. Put before the program in PtyStart's argv:
// {FaultRunBinary(), "--log=" + log, rule..., "--", LektabBinary()}.
std::string FaultRunBinary();

// That argv: program run under the fault injector with rules, the faults met
// logged to log.
std::vector<std::string> FaultRunArgv(const std::string& log, const std::vector<std::string>& rules,
                                      const std::string& program);
