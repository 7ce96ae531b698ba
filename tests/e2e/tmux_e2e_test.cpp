// End-to-end runs of lektab in a real terminal multiplexer, tmux, instead of
// libvterm: a detached session of 80 x 25 (and one of 110 x 32 full of earlier
// text) on a socket of its own in a scratch directory, its terminal type
// tmux-256color as tmux sets it, keys typed with send-keys, the screen read
// back with capture-pane (with its colours, -e), the cursor and the pane's
// modes with display-message. lektab runs under a small shell script that
// records the terminal's modes before and after it (stty -g) and its exit
// status, then waits without touching the terminal, so that the pane shows
// what lektab left.
//
// Every wait polls the pane for a screen condition with a generous deadline,
// and a whole screen is inspected only once it has settled: the condition
// holds and two captures a while apart are the same.
//
// Skipped with the reason when tmux is not installed. The program comes from
// LEKTAB_BINARY (CTest sets it).
//
// The divisions of this file, in order; new code goes into the one it serves:
//   the deadlines of the waits
//   Running commands           a child with its environment and output
//   A pane as tmux shows it    cells, modes, the SGR reader
//   A tmux server of its own   reading a pane, settled waits
//   The fixture                TmuxRun, the frame checks, then the tests
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"
#include "support/required.h"

namespace {

using lektabtest::LayoutWindows;
using lektabtest::QuestionBox;
using lektabtest::SmallTable;
using lektabtest::WindowFrame;

constexpr int TmuxDeadlineMs = 30000;
// How long a pane must stay the same to count as settled, and how often it is
// looked at meanwhile.
constexpr int PaneQuietMs = 200;
constexpr int PanePollMs = 25;

// ----- Running commands -----

// Runs argv with the environment changes env ("NAME=value", or "NAME" to
// remove), its standard output into *out (when not null), standard error to
// /dev/null. Returns the exit status, or -1 when it could not run or did not
// end within the deadline. Reads until the command has ended, not until its
// output closes: the tmux server it starts may keep a copy open.
int Run(const std::vector<std::string>& argv, std::string* out = nullptr, const std::vector<std::string>& env = {}) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    for (const std::string& change : env) {
      const size_t eq = change.find('=');
      if (eq == std::string::npos) {
        unsetenv(change.c_str());
      } else {
        setenv(change.substr(0, eq).c_str(), change.substr(eq + 1).c_str(), 1);
      }
    }
    const int null = open("/dev/null", O_RDWR);
    dup2(out != nullptr ? pipeFds[1] : null, 1);
    dup2(null, 0);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string text;
  char buf[4096];
  int status = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TmuxDeadlineMs);
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    const bool readable = poll(&p, 1, ended ? 0 : 10) > 0 && (p.revents & POLLIN);
    const ssize_t n = readable ? read(pipeFds[0], buf, sizeof buf) : 0;
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (ended) break;
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended && std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      close(pipeFds[0]);
      return -1;
    }
  }
  close(pipeFds[0]);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ----- A pane as tmux shows it -----

struct PaneCell {
  char32_t glyph = U' ';
  int fg = PtyDefaultColour;  // PC colour numbers, as the harness gives them
  int bg = PtyDefaultColour;
};

struct Pane {
  int rows = 0;
  int cols = 0;
  std::string raw;  // capture-pane's output, escapes and all
  std::vector<std::vector<PaneCell>> cells;
  // From display-message.
  bool cursorShown = true;
  int cursorX = 0;  // 1-based, as the harness counts
  int cursorY = 0;
  std::string flags;  // the modes, as named below

  PaneCell Cell(int x, int y) const {
    if (y < 1 || y > rows || x < 1 || x > cols) return {};
    return cells[static_cast<size_t>(y - 1)][static_cast<size_t>(x - 1)];
  }
  std::string Cells(int x1, int x2, int y) const {
    std::u32string text;
    for (int x = x1; x <= x2; ++x) text += Cell(x, y).glyph;
    return Utf8Encode(text);
  }
  std::string Row(int y) const { return Cells(1, cols, y); }
  bool Find(const std::string& utf8) const {
    for (int y = 1; y <= rows; ++y)
      if (Row(y).find(utf8) != std::string::npos) return true;
    return false;
  }
  std::string Dump() const {
    std::string text;
    for (int y = 1; y <= rows; ++y) text += (y < 10 ? " " : "") + std::to_string(y) + "|" + Row(y) + "|\n";
    return text + "cursor (" + std::to_string(cursorX) + ", " + std::to_string(cursorY) + ") " +
           (cursorShown ? "shown" : "hidden") + ", modes " + flags + "\n";
  }
};

// ANSI colour index (0 to 15) as a PC colour number: bits 0 and 2 swapped.
int PcColour(int ansi) { return (ansi & 8) | (ansi & 2) | ((ansi & 1) << 2) | ((ansi & 4) >> 2); }

// Applies the parameters of one SGR sequence to fg and bg.
void ApplySgr(const std::string& params, int& fg, int& bg) {
  std::vector<int> p;
  std::stringstream list(params);
  std::string item;
  while (std::getline(list, item, ';')) p.push_back(item.empty() ? 0 : std::atoi(item.c_str()));
  if (p.empty()) p.push_back(0);
  for (size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0) {
      fg = bg = PtyDefaultColour;
    } else if (v >= 30 && v <= 37) {
      fg = PcColour(v - 30);
    } else if (v >= 90 && v <= 97) {
      fg = PcColour(v - 90 + 8);
    } else if (v >= 40 && v <= 47) {
      bg = PcColour(v - 40);
    } else if (v >= 100 && v <= 107) {
      bg = PcColour(v - 100 + 8);
    } else if (v == 39) {
      fg = PtyDefaultColour;
    } else if (v == 49) {
      bg = PtyDefaultColour;
    } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      const int colour = p[i + 2] < 16 ? PcColour(p[i + 2]) : PtyOtherColour;
      (v == 38 ? fg : bg) = colour;
      i += 2;
    } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
      (v == 38 ? fg : bg) = PtyOtherColour;
      i += 4;
    }
  }
}

// Reads capture-pane -e output into cells. tmux carries the attributes from
// one line to the next, so the colours are followed through the whole text.
void ParseCapture(Pane& pane) {
  pane.cells.assign(static_cast<size_t>(pane.rows), std::vector<PaneCell>(static_cast<size_t>(pane.cols)));
  int fg = PtyDefaultColour, bg = PtyDefaultColour;
  int x = 0, y = 0;
  const std::u32string text = Utf8Decode(pane.raw);
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'\x1b' && i + 1 < text.size() && text[i + 1] == U'[') {
      size_t j = i + 2;
      std::string params;
      while (j < text.size() && ((text[j] >= U'0' && text[j] <= U'9') || text[j] == U';')) params += char(text[j++]);
      if (j < text.size() && text[j] == U'm') ApplySgr(params, fg, bg);
      i = j;
      continue;
    }
    if (c == U'\n') {
      ++y;
      x = 0;
      continue;
    }
    if (y < pane.rows && x < pane.cols) pane.cells[static_cast<size_t>(y)][static_cast<size_t>(x)] = {c, fg, bg};
    ++x;
  }
}

// ----- A tmux server of its own -----

struct TmuxServer {
  std::string socket;
  std::string config;
  std::vector<std::string> env = {"TMUX", "TMUX_PANE", "LC_ALL=C.UTF-8", "LANG=C.UTF-8"};

  int Command(std::vector<std::string> args, std::string* out = nullptr) const {
    args.insert(args.begin(), {"tmux", "-f", config, "-S", socket});
    return Run(args, out, env);
  }
  ~TmuxServer() {
    if (!socket.empty()) Command({"kill-server"});
  }
};

// Why tmux cannot be used here; empty when it can.
std::string TmuxMissing() {
  std::string version;
  if (Run({"tmux", "-V"}, &version) != 0) return lektabtest::MissingPackage("tmux", "tmux is not installed");
  return "";
}

// The pane now: its screen and its modes.
bool ReadPane(const TmuxServer& tmux, Pane* pane) {
  std::string state;
  if (tmux.Command({"display-message", "-p", "-t", "lektab",
                    "#{pane_width} #{pane_height} #{cursor_flag} #{cursor_x} #{cursor_y} "
                    "cursor_flag=#{cursor_flag} keypad_flag=#{keypad_flag} keypad_cursor_flag=#{keypad_cursor_flag} "
                    "mouse_any_flag=#{mouse_any_flag} alternate_on=#{alternate_on} insert_flag=#{insert_flag} "
                    "origin_flag=#{origin_flag} wrap_flag=#{wrap_flag}"},
                   &state) != 0)
    return false;
  std::istringstream fields(state);
  int shown = 0;
  if (!(fields >> pane->cols >> pane->rows >> shown >> pane->cursorX >> pane->cursorY)) return false;
  pane->cursorShown = shown != 0;
  ++pane->cursorX;
  ++pane->cursorY;
  std::getline(fields >> std::ws, pane->flags);
  if (tmux.Command({"capture-pane", "-p", "-e", "-N", "-t", "lektab"}, &pane->raw) != 0) return false;
  ParseCapture(*pane);
  return true;
}

// Waits until ready holds on a pane that has stayed the same (screen, cursor
// and modes) for PaneQuietMs. Returns false at the deadline.
bool WaitSettled(const TmuxServer& tmux, const std::function<bool(const Pane&)>& ready, Pane* pane,
                 int deadlineMs = TmuxDeadlineMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
  Pane last;
  auto since = Clock::now();
  bool haveLast = false;
  while (Clock::now() < deadline) {
    Pane now;
    if (ReadPane(tmux, &now)) {
      const bool same = haveLast && now.raw == last.raw && now.cursorX == last.cursorX && now.cursorY == last.cursorY &&
                        now.flags == last.flags;
      if (!same) since = Clock::now();
      last = now;
      haveLast = true;
      if (ready(now) && Clock::now() - since >= std::chrono::milliseconds(PaneQuietMs)) {
        *pane = now;
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(PanePollMs));
  }
  *pane = last;
  return false;
}

// ----- The fixture -----

// lektab under a script that records the terminal's modes before and after it
// and its status (in "status", written last), then waits without a byte to the
// terminal. $1 is lektab, $2 a file of earlier text to show first (or empty).
constexpr const char* Wrapper =
    "stty -g > before.stty\n"
    "[ -n \"$2\" ] && cat \"$2\"\n"
    "\"$1\"\n"
    "echo $? > status.part\n"
    "stty -g > after.stty\n"
    "mv status.part status\n"
    "exec sleep 300\n";

class TmuxRun : public lektabtest::LektabTest {
 protected:
  void SetUp() override {
    lektabtest::LektabTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string missing = TmuxMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
    ASSERT_TRUE(ScratchWrite(dir, "run.sh", Wrapper, 0755));
    // No status line (it would take a row of the pane), no configuration of
    // the user's, the terminal type tmux gives its panes.
    ASSERT_TRUE(ScratchWrite(dir, "tmux.conf", "set -g status off\nset -g default-terminal tmux-256color\n"));
    tmux.config = ScratchPath(dir, "tmux.conf");
    tmux.socket = ScratchPath(dir, "tmux.socket");
  }

  // Starts the detached session of cols x rows running lektab under the
  // wrapper; earlier: text to show before it.
  void StartSession(int cols, int rows, const std::string& earlier = "") {
    std::string earlierFile;
    if (!earlier.empty()) {
      ASSERT_TRUE(ScratchWrite(dir, "earlier.txt", earlier));
      earlierFile = ScratchPath(dir, "earlier.txt");
    }
    const std::string command = "sh ./run.sh '" + LektabBinary() + "' '" + earlierFile + "'";
    ASSERT_EQ(tmux.Command({"new-session", "-d", "-s", "lektab", "-x", std::to_string(cols), "-y", std::to_string(rows),
                            "-c", dir.path, command}),
              0);
  }

  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "lektab"};
    args.insert(args.end(), keys.begin(), keys.end());
    ASSERT_EQ(tmux.Command(args), 0);
  }

  // The wrapper's record: lektab's status, or -1 while it has not ended.
  int Status() const {
    std::string text;
    if (!ScratchRead(dir, "status", &text)) return -1;
    return std::atoi(text.c_str());
  }

  bool WaitForStatus() {
    Pane ignored;
    return WaitSettled(
        tmux, [this](const Pane&) { return Status() >= 0; }, &ignored);
  }

  // The modes after lektab as before it, and the pane's own modes as a shell
  // expects them.
  void ExpectTerminalAsFound(const Pane& pane) {
    std::string before, after;
    ASSERT_TRUE(ScratchRead(dir, "before.stty", &before));
    ASSERT_TRUE(ScratchRead(dir, "after.stty", &after));
    EXPECT_EQ(after, before) << "stty -g after lektab";
    EXPECT_EQ(pane.flags,
              "cursor_flag=1 keypad_flag=0 keypad_cursor_flag=0 mouse_any_flag=0 alternate_on=0 insert_flag=0 "
              "origin_flag=0 wrap_flag=1");
  }

  TmuxServer tmux;
};

// The marker line (positions 1 to 69 in row 4) with field 1 at (start, length).
std::string Markers(int start, int length) {
  std::string line(69, '.');
  for (int p : {start, start + length - 1, 6, 9, 11, 14}) line[static_cast<size_t>(p - 1)] = '^';
  line[15] = '<';
  return line;
}

std::string PaneMarkers(const Pane& pane) { return pane.Cells(2, 70, 4); }

// The frame of w: edges with title and footer, sides, and the colours of every
// cell (white on the window's background); cells in hidden are left out.
void ExpectFrame(const Pane& pane, const WindowFrame& w, lektabtest::Rect hidden = lektabtest::NoRect) {
  SCOPED_TRACE(std::string("window \"") + w.title + "\"\n" + pane.Dump());
  auto edge = [&w](char32_t left, char32_t right, const char* text, int textX) {
    std::u32string line = left + std::u32string(static_cast<size_t>(w.x2 - w.x1 - 1), U'─') + right;
    const std::u32string over = Utf8Decode(text);
    line.replace(static_cast<size_t>(textX - w.x1), over.size(), over);
    return Utf8Encode(line);
  };
  if (!hidden.Contains(w.x1, w.y1) && !hidden.Contains(w.x2, w.y1)) {
    EXPECT_EQ(pane.Cells(w.x1, w.x2, w.y1), edge(U'┌', U'┐', w.title, w.titleX));
  }
  EXPECT_EQ(pane.Cells(w.x1, w.x2, w.y2), edge(U'└', U'┘', w.footer, w.footerX));
  for (int y = w.y1; y <= w.y2; ++y) {
    for (int x = w.x1; x <= w.x2; ++x) {
      if (hidden.Contains(x, y)) continue;
      const PaneCell cell = pane.Cell(x, y);
      if ((x == w.x1 || x == w.x2) && y > w.y1 && y < w.y2) {
        EXPECT_EQ(cell.glyph, U'│') << "(" << x << ", " << y << ")";
      }
      EXPECT_EQ(cell.bg, w.bg) << "(" << x << ", " << y << ")";
      if (cell.glyph != U' ') {
        EXPECT_EQ(cell.fg, 15) << "(" << x << ", " << y << ")";
      }
    }
  }
}

void ExpectFrames(const Pane& pane, lektabtest::Rect hidden = lektabtest::NoRect) {
  for (const WindowFrame& w : LayoutWindows) ExpectFrame(pane, w, hidden);
}

// Rows y1..y2 of cells x1..x2, trimmed at the right, as lektabtest::Interior.
std::string Interior(const Pane& pane, int x1, int x2, int y1, int y2) {
  std::string text;
  for (int y = y1; y <= y2; ++y) {
    std::string row = pane.Cells(x1, x2, y);
    row.erase(row.find_last_not_of(' ') + 1);
    text += "[" + row + "]\n";
  }
  return text;
}

bool AtQuestion(const Pane& p) { return p.Find(lektabtest::Question) && !p.cursorShown; }

TEST_F(TmuxRun, WholeDialogueAndRunIn80x25) {
  StartSession(80, 25);
  Pane pane;
  ASSERT_TRUE(WaitSettled(tmux, AtQuestion, &pane)) << "no question\n" << pane.Dump();
  EXPECT_EQ(pane.cols, 80);
  EXPECT_EQ(pane.rows, 25);

  // The five frames in their colours, the ruler and the question box.
  ExpectFrames(pane, QuestionBox);
  EXPECT_EQ(pane.Cells(2, 70, 2), lektabtest::RulerScale);
  EXPECT_EQ(pane.Cells(2, 15, 3), "0001~0065~0123");
  EXPECT_EQ(PaneMarkers(pane), lektabtest::DefaultMarkers);
  EXPECT_EQ(pane.Cells(10, 34, 11), "│  Tabs ändern (J/N)?   │");
  for (int x = 10; x <= 34; ++x) EXPECT_EQ(pane.Cell(x, 11).bg, 2) << "question box at " << x;
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(pane.Cell(80, y).glyph, U' ') << "column 80, row " << y;

  // J: the box goes, field 1's start is edited; the arrows move its carets.
  ASSERT_NO_FATAL_FAILURE(Keys({"j"}));
  ASSERT_TRUE(WaitSettled(
      tmux, [](const Pane& p) { return !p.Find("(J/N)?"); }, &pane))
      << pane.Dump();
  EXPECT_EQ(PaneMarkers(pane), lektabtest::DefaultMarkers);
  ASSERT_NO_FATAL_FAILURE(Keys({"Right"}));
  ASSERT_TRUE(WaitSettled(
      tmux, [](const Pane& p) { return PaneMarkers(p) == Markers(2, 4); }, &pane))
      << "the right arrow moved no caret\n"
      << pane.Dump();
  ASSERT_NO_FATAL_FAILURE(Keys({"Left"}));
  ASSERT_TRUE(WaitSettled(
      tmux, [](const Pane& p) { return PaneMarkers(p) == Markers(1, 4); }, &pane))
      << "the left arrow moved no caret\n"
      << pane.Dump();
  // Six Enters go through the six values and ask again.
  ASSERT_NO_FATAL_FAILURE(Keys({"Enter", "Enter", "Enter", "Enter", "Enter", "Enter"}));
  ASSERT_TRUE(WaitSettled(tmux, AtQuestion, &pane)) << "not asked again\n" << pane.Dump();
  EXPECT_EQ(PaneMarkers(pane), lektabtest::DefaultMarkers);
  ExpectFrames(pane, QuestionBox);

  // N: the pass, then the first wait at the top left.
  ASSERT_NO_FATAL_FAILURE(Keys({"n"}));
  ASSERT_TRUE(WaitSettled(
      tmux, [](const Pane& p) { return p.Find("3 * 300 * 2000") && p.cursorShown && p.cursorX == 1 && p.cursorY == 1; },
      &pane))
      << "no first wait\n"
      << pane.Dump();
  ExpectFrames(pane);
  EXPECT_EQ(Interior(pane, 42, 59, 7, 24), lektabtest::SmallTableAnalysis());
  EXPECT_EQ(Interior(pane, 22, 39, 7, 12), "[0001 0065 0123]\n[]\n[0002 0066 0001]\n[]\n[0003 0300 2000]\n[]\n");
  std::string table;
  ASSERT_TRUE(ScratchRead(dir, "lektion.lis", &table));
  EXPECT_TRUE(table == lektabtest::SmallTableResult());

  // Enter: the listing in window 4, the second wait under it.
  ASSERT_NO_FATAL_FAILURE(Keys({"Enter"}));
  ASSERT_TRUE(WaitSettled(
      tmux, [](const Pane& p) { return p.Find("2000 * 44") && p.cursorShown && p.cursorX == 62 && p.cursorY == 24; },
      &pane))
      << "no listing\n"
      << pane.Dump();
  std::string listing;
  for (int n = 1984; n <= 1999; ++n) listing += "[" + std::to_string(n) + " * 0]\n";
  listing += "[2000 * 44]\n[]\n";
  EXPECT_EQ(Interior(pane, 62, 78, 7, 24), listing);
  ExpectFrames(pane);

  // Enter ends lektab with status 0; the screen stays, the cursor where its
  // last wait left it (the line end after it), the terminal as found.
  ASSERT_NO_FATAL_FAILURE(Keys({"Enter"}));
  ASSERT_TRUE(WaitForStatus()) << "lektab did not end";
  EXPECT_EQ(Status(), 0);
  ASSERT_TRUE(WaitSettled(
      tmux, [](const Pane&) { return true; }, &pane));
  ExpectFrames(pane);
  EXPECT_TRUE(pane.Find("2000 * 44")) << pane.Dump();
  EXPECT_EQ(pane.cursorX, 62);
  EXPECT_EQ(pane.cursorY, 24);
  ExpectTerminalAsFound(pane);
}

TEST_F(TmuxRun, LargerPaneWithEarlierTextIsClearedAndLeftBelowTheScreen) {
  std::string earlier;
  for (int y = 1; y <= 32; ++y) {
    std::string row;
    while (row.size() < 110) row += "earlier" + std::to_string(y) + " ";
    earlier += row.substr(0, 110) + (y < 32 ? "\n" : "");
  }
  StartSession(110, 32, earlier);
  Pane pane;
  ASSERT_TRUE(WaitSettled(tmux, AtQuestion, &pane)) << "no question\n" << pane.Dump();
  EXPECT_EQ(pane.cols, 110);
  EXPECT_EQ(pane.rows, 32);
  EXPECT_FALSE(pane.Find("earlier")) << pane.Dump();
  ExpectFrames(pane, QuestionBox);
  for (int y = 1; y <= 32; ++y) {
    for (int x = y <= 25 ? 81 : 1; x <= 110; ++x) {
      const PaneCell cell = pane.Cell(x, y);
      ASSERT_TRUE(cell.glyph == U' ' && cell.bg == PtyDefaultColour) << "(" << x << ", " << y << ")\n" << pane.Dump();
    }
  }

  ASSERT_NO_FATAL_FAILURE(Keys({"n"}));
  ASSERT_TRUE(WaitSettled(
      tmux, [](const Pane& p) { return p.Find("3 * 300 * 2000") && p.cursorShown && p.cursorX == 1 && p.cursorY == 1; },
      &pane))
      << pane.Dump();
  ASSERT_NO_FATAL_FAILURE(Keys({"Enter"}));
  ASSERT_TRUE(WaitSettled(
      tmux, [](const Pane& p) { return p.Find("2000 * 44") && p.cursorShown && p.cursorX == 62 && p.cursorY == 24; },
      &pane))
      << pane.Dump();
  ASSERT_NO_FATAL_FAILURE(Keys({"Enter"}));
  ASSERT_TRUE(WaitForStatus()) << "lektab did not end";
  EXPECT_EQ(Status(), 0);

  // The cursor at the start of row 26, below the screen; rows 26 to 32 blank.
  ASSERT_TRUE(WaitSettled(
      tmux, [](const Pane&) { return true; }, &pane));
  EXPECT_EQ(pane.cursorX, 1) << pane.Dump();
  EXPECT_EQ(pane.cursorY, 26) << pane.Dump();
  ExpectFrames(pane);
  for (int y = 26; y <= 32; ++y) EXPECT_EQ(pane.Row(y), std::string(110, ' ')) << "row " << y;
  ExpectTerminalAsFound(pane);
}

}  // namespace
