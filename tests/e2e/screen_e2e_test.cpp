// End-to-end tests of lektab itself in an 80 x 25 pseudo-terminal: the five
// framed windows and the ruler with the question after start, a whole run on a
// small table up to the listing and the end, the stops on a missing and on a
// truncated input table, the end without a terminal, and the terminal's modes
// after each end.
//
// The program comes from LEKTAB_BINARY (CTest sets it); each test runs it in a
// scratch directory of its own.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "lektab_expect.h"

namespace {

// Three records of the default layout, each 14 characters and CR LF. The table
// gets 66 at position 1, 65 at 123, and 300 mod 256 = 44 at 2000.
constexpr const char* SmallTable =
    "0001 0065 0123\r\n"
    "0002 0066 0001\r\n"
    "0003 0300 2000\r\n";

constexpr const char* Question = "Tabs ändern (J/N)?";

// ----- Expected screen -----


struct Rect {
  int x1, y1, x2, y2;
  bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

constexpr Rect NoRect = {0, 0, -1, -1};
// The question box of the column dialogue: AskYesNo(10, 10, "", "Tabs ändern").
constexpr Rect QuestionBox = {10, 10, 34, 12};

// The text of cells x1..x2 of row y.
std::string Cells(const PtySession& s, int x1, int x2, int y) {
  std::u32string row = PtyRowChars(s, y);
  return Utf8Encode(row.substr(static_cast<size_t>(x1 - 1), static_cast<size_t>(x2 - x1 + 1)));
}

// A horizontal edge from x1 to x2 with its corners and a text laid over it.
std::string Edge(const WindowFrame& w, char32_t left, char32_t right, const char* text, int textX) {
  std::u32string edge = left + std::u32string(static_cast<size_t>(w.x2 - w.x1 - 1), U'─') + right;
  std::u32string over = Utf8Decode(text);
  edge.replace(static_cast<size_t>(textX - w.x1), over.size(), over);
  return Utf8Encode(edge);
}

// Checks the frame, its titles and its colours; cells inside hidden are skipped
// (a box drawn over the window).
void ExpectFrame(const PtySession& s, const WindowFrame& w, Rect hidden) {
  SCOPED_TRACE(std::string("window \"") + w.title + "\"\n" + PtyDump(s));
  EXPECT_EQ(Cells(s, w.x1, w.x2, w.y1), Edge(w, U'┌', U'┐', w.title, w.titleX));
  EXPECT_EQ(Cells(s, w.x1, w.x2, w.y2), Edge(w, U'└', U'┘', w.footer, w.footerX));
  for (int y = w.y1 + 1; y < w.y2; ++y) {
    for (int x : {w.x1, w.x2}) {
      if (hidden.Contains(x, y)) continue;
      EXPECT_EQ(PtyCell(s, x, y).glyph, U'│') << "(" << x << ", " << y << ")";
    }
  }
  for (int y = w.y1; y <= w.y2; ++y) {
    for (int x = w.x1; x <= w.x2; ++x) {
      if (hidden.Contains(x, y)) continue;
      PtyCellInfo cell = PtyCell(s, x, y);
      bool edge = x == w.x1 || x == w.x2 || y == w.y1 || y == w.y2;
      EXPECT_EQ(cell.bg, w.bg) << "(" << x << ", " << y << ")";
      if (edge || cell.glyph != U' ') {
        EXPECT_EQ(cell.fg, 15) << "(" << x << ", " << y << ")";
      }
      EXPECT_FALSE(cell.blink) << "(" << x << ", " << y << ")";
    }
  }
}

void ExpectColumn80Untouched(const PtySession& s) {
  for (int y = 1; y <= 25; ++y) {
    PtyCellInfo cell = PtyCell(s, 80, y);
    EXPECT_EQ(cell.glyph, U' ') << "row " << y;
    EXPECT_TRUE(cell.bg == 0 || cell.bg == PtyDefaultColour) << "row " << y << " background " << cell.bg;
  }
}

// Rows y1..y2 of a window's interior (x1..x2), blanks at the right trimmed.
std::vector<std::string> Interior(const PtySession& s, int x1, int x2, int y1, int y2) {
  std::vector<std::string> rows;
  for (int y = y1; y <= y2; ++y) {
    std::string row = Cells(s, x1, x2, y);
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += "[" + row + "]\n";
  return text;
}

// ----- Running lektab -----

class LektabScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (LektabBinary().empty()) GTEST_SKIP() << "LEKTAB_BINARY is not set: run these tests through ctest";
    ASSERT_TRUE(ScratchDirMake(dir));
  }

  // Starts lektab in the scratch directory.
  bool Start(PtyOptions options = {}) {
    options.workDir = dir.path;
    bool started = PtyStart(s, {LektabBinary()}, options);
    EXPECT_TRUE(started) << s.error;
    return started;
  }

  bool WaitForQuestion() {
    bool shown = PtyWaitForText(s, Question);
    EXPECT_TRUE(shown) << "no question\n" << PtyDump(s) << "stdout: " << s.out;
    return shown;
  }

  void ExpectTerminalRestored() { ::ExpectTerminalRestored(s); }

  ScratchDir dir;
  PtySession s;
};

TEST_F(LektabScreen, ScreenAfterStartShowsFiveFramesRulerAndQuestion) {
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForQuestion());
  for (const WindowFrame& w : LayoutWindows) ExpectFrame(s, w, QuestionBox);
  ExpectColumn80Untouched(s);

  // The ruler: scale, first line with its blanks as tildes, markers of the
  // default layout (carets at 1, 4, 6, 9, 11, 14, the record length 16).
  EXPECT_EQ(Cells(s, 2, 70, 2), "123456789012345678901234567890123456789012345678901234567890123456789");
  EXPECT_EQ(Cells(s, 2, 78, 3), "0001~0065~0123" + std::string(63, ' '));
  EXPECT_EQ(Cells(s, 2, 78, 4), "^..^.^..^.^..^.<" + std::string(53, '.') + std::string(8, ' '));

  // The question box, white on green, with the cursor hidden while it waits.
  EXPECT_EQ(Cells(s, 10, 34, 10), "┌───────────────────────┐");
  EXPECT_EQ(Cells(s, 10, 34, 11), "│  Tabs ändern (J/N)?   │");
  EXPECT_EQ(Cells(s, 10, 34, 12), "└───────────────────────┘");
  for (int y = 10; y <= 12; ++y) {
    for (int x = 10; x <= 34; ++x) {
      EXPECT_EQ(PtyCell(s, x, y).bg, 2) << "(" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(PtyCell(s, 13, 11).fg, 15);
  EXPECT_FALSE(PtyCursor(s).visible);
  EXPECT_EQ(s.titleSets, 0);
}

TEST_F(LektabScreen, WholeRunOnASmallTableEndsInTheListing) {
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(PtyType(s, "n"));

  // The pass has run; the program waits for Enter with the cursor at the top
  // left of the screen.
  ASSERT_TRUE(PtyWaitForText(s, "3 * 300 * 2000")) << PtyDump(s);
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) {
    PtyCursorInfo c = PtyCursor(t);
    return c.visible && c.x == 1 && c.y == 1;
  })) << PtyDump(s);
  for (const WindowFrame& w : LayoutWindows) ExpectFrame(s, w, NoRect);
  ExpectColumn80Untouched(s);

  // Window 1: the bytes of the last record, one per row; the carriage return
  // shows only its number, the line feed adds an empty row.
  // (Rows are trimmed at the right, so the blank bytes 5 and 10 do not show.)
  std::vector<std::string> bytes = {"1  -  0",  "2  -  0",  "3  -  0",  "4  -  3",  "5  -",  "6  -  0",
                                    "7  -  3",  "8  -  0",  "9  -  0",  "10  -",   "11  -  2", "12  -  0",
                                    "13  -  0", "14  -  0", "15  -",    "16  -",   "",         ""};
  EXPECT_EQ(Joined(Interior(s, 2, 19, 7, 24)), Joined(bytes));
  // Window 2: every record followed by an empty row.
  std::vector<std::string> lines = {"0001 0065 0123", "", "0002 0066 0001", "", "0003 0300 2000", ""};
  EXPECT_EQ(Joined(Interior(s, 22, 39, 7, 12)), Joined(lines));
  // Window 3: the three values of every record.
  std::vector<std::string> values = {"1 * 65 * 123", "2 * 66 * 1", "3 * 300 * 2000", ""};
  EXPECT_EQ(Joined(Interior(s, 42, 59, 7, 10)), Joined(values));

  // The table is written and closed before the wait.
  std::string table;
  ASSERT_TRUE(ScratchRead(dir, "lektion.lis", &table));
  ASSERT_EQ(table.size(), 2000u);
  std::string expected(2000, '\0');
  expected[0] = 66;
  expected[122] = 65;
  expected[1999] = 44;
  EXPECT_EQ(table, expected);

  // Enter: the listing of 2000 lines in window 4, its last 17 above the row
  // where the second wait echoes.
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) {
    PtyCursorInfo c = PtyCursor(t);
    return PtyFindText(t, "2000 * 44") && c.visible && c.x == 62 && c.y == 24;
  })) << PtyDump(s);
  std::vector<std::string> listing;
  for (int n = 1984; n <= 1999; ++n) listing.push_back(std::to_string(n) + " * 0");
  listing.push_back("2000 * 44");
  listing.push_back("");
  EXPECT_EQ(Joined(Interior(s, 62, 78, 7, 24)), Joined(listing));
  ExpectFrame(s, LayoutWindows[3], NoRect);

  // Enter again ends the program; its line end scrolls window 4 once, and the
  // screen stays as it was left.
  ASSERT_TRUE(PtyType(s, "\r"));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 0);
  listing.erase(listing.begin());
  listing.push_back("");
  EXPECT_EQ(Joined(Interior(s, 62, 78, 7, 24)), Joined(listing)) << PtyDump(s);
  for (const WindowFrame& w : LayoutWindows) ExpectFrame(s, w, NoRect);
  ExpectTerminalRestored();
}

TEST_F(LektabScreen, MissingInputTableStopsWithError002) {
  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  ASSERT_TRUE(Start(options));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 2);
  EXPECT_TRUE(std::regex_match(s.out, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << "stdout: [" << s.out << "]";
  EXPECT_FALSE(ScratchExists(dir, "lektion.lis")) << "the output is created only after the input opened";
  // The windows were drawn before the input was opened; the report is not on
  // the screen.
  for (const WindowFrame& w : LayoutWindows) ExpectFrame(s, w, NoRect);
  EXPECT_FALSE(PtyFindText(s, "Runtime")) << PtyDump(s);
  ExpectTerminalRestored();
}

TEST_F(LektabScreen, MissingInputTableReportsOnTheTerminalWhenStdoutIsIt) {
  ASSERT_TRUE(Start());
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_EQ(e.code, 2);
  EXPECT_TRUE(PtyFindText(s, "Runtime error 002 at ")) << PtyDump(s);
  ExpectTerminalRestored();
}

TEST_F(LektabScreen, TruncatedTableStopsWithError100AndKeepsTheOldOutput) {
  // Two whole records and a third cut short, none with a second value of 0:
  // the pass reads past the end in its third record.
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", "0001 0065 0123\r\n0002 0066 0001\r\n0003 03"));
  std::string old(2000, '\x55');
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", old));
  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  ASSERT_TRUE(Start(options));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(PtyType(s, "n"));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 100);
  EXPECT_TRUE(std::regex_match(s.out, std::regex("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << "stdout: [" << s.out << "]";
  std::string after;
  ASSERT_TRUE(ScratchRead(dir, "lektion.lis", &after));
  EXPECT_EQ(after, old);
  // The records before the failure were shown.
  EXPECT_TRUE(PtyFindText(s, "2 * 66 * 1")) << PtyDump(s);
  ExpectTerminalRestored();
}

TEST_F(LektabScreen, WithoutATerminalEndsAtOnceAndTouchesNoFile) {
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  PtyOptions options;
  options.noTerminal = true;
  ASSERT_TRUE(Start(options));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 1);
  EXPECT_FALSE(s.err.empty()) << "a reason on standard error";
  EXPECT_EQ(s.out, "");
  EXPECT_FALSE(ScratchExists(dir, "lektion.lis"));
}

}  // namespace
