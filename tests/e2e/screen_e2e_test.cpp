// End-to-end tests of lektab itself in an 80 x 25 pseudo-terminal: the five
// framed windows and the ruler with the question after start, a whole run on a
// small table up to the listing and the end, the stops on a missing and on a
// truncated input table, the end without a terminal, and the terminal's modes
// after each end.
//
// The program comes from LEKTAB_BINARY (CTest sets it); each test runs it in a
// scratch directory of its own.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"
#include "support/report.h"

namespace {

using lektabtest::Bracketed;
using lektabtest::Cells;
using lektabtest::ExpectColumn80Untouched;
using lektabtest::ExpectFrame;
using lektabtest::ExpectFrames;
using lektabtest::Interior;
using lektabtest::LayoutWindows;
using lektabtest::QuestionBox;
using lektabtest::SmallTable;

class LektabScreen : public lektabtest::LektabTest {};

// The screen at the question on SmallTable: five frames, the ruler, the box.
void ExpectScreenAtTheQuestion(const PtySession& s) {
  ExpectFrames(s, {QuestionBox});
  ExpectColumn80Untouched(s);

  // The ruler: scale, first line with its blanks as tildes, markers of the
  // default layout (carets at 1, 4, 6, 9, 11, 14, the record length 16).
  EXPECT_EQ(Cells(s, 2, 70, 2), lektabtest::RulerScale);
  EXPECT_EQ(Cells(s, 2, 78, 3), "0001~0065~0123" + std::string(63, ' '));
  EXPECT_EQ(Cells(s, 2, 78, 4), "^..^.^..^.^..^.<" + std::string(53, '.') + std::string(8, ' '));

  // The question box, white on green, with the cursor hidden while it waits.
  lektabtest::ExpectQuestionBox(s);
  EXPECT_EQ(s.titleSets, 0);
}

TEST_F(LektabScreen, ScreenAfterStartShowsFiveFramesRulerAndQuestion) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  ExpectScreenAtTheQuestion(s);
}

// Every frame reaching the terminal in two pieces 200 ms apart, as over a slow
// link or on a loaded machine: the settled waits see the same screens.
TEST_F(LektabScreen, FramesInTwoPiecesGiveTheSameScreens) {
  PtyOptions options;
  options.splitFramesMs = 200;
  ASSERT_TRUE(Start(SmallTable, options));
  ASSERT_TRUE(WaitForQuestion());
  EXPECT_GE(s.splits, 1) << "no frame was split";
  ExpectScreenAtTheQuestion(s);
  std::string analysis, table;
  AnswerNAndRunToTheEnd(&analysis, &table);
  EXPECT_EQ(analysis, lektabtest::SmallTableAnalysis());
  EXPECT_EQ(table, lektabtest::SmallTableResult());
  ExpectFrames(s);
  EXPECT_GE(s.splits, 3) << "the frames of the pass and the listing were not split";
  ExpectTerminalRestored();
}

TEST_F(LektabScreen, WholeRunOnASmallTableEndsInTheListing) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(PtyType(s, "n"));

  // The pass has run; the program waits for Enter with the cursor at the top
  // left of the screen.
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000")) << PtyDump(s);
  ExpectFrames(s);
  ExpectColumn80Untouched(s);

  // Window 1: the bytes of the last record, one per row; the carriage return
  // shows only its number, the line feed adds an empty row.
  // (Rows are trimmed at the right, so the blank bytes 5 and 10 do not show.)
  std::vector<std::string> bytes = {"1  -  0",  "2  -  0",  "3  -  0", "4  -  3", "5  -",     "6  -  0",
                                    "7  -  3",  "8  -  0",  "9  -  0", "10  -",   "11  -  2", "12  -  0",
                                    "13  -  0", "14  -  0", "15  -",   "16  -",   "",         ""};
  EXPECT_EQ(Interior(s, 2, 19, 7, 24), Bracketed(bytes));
  // Window 2: every record followed by an empty row.
  std::vector<std::string> lines = {"0001 0065 0123", "", "0002 0066 0001", "", "0003 0300 2000", ""};
  EXPECT_EQ(Interior(s, 22, 39, 7, 12), Bracketed(lines));
  // Window 3: the three values of every record.
  std::vector<std::string> values = {"1 * 65 * 123", "2 * 66 * 1", "3 * 300 * 2000", ""};
  EXPECT_EQ(Interior(s, 42, 59, 7, 10), Bracketed(values));

  // The table is written and closed before the wait.
  std::string table;
  ASSERT_TRUE(ScratchRead(dir, "lektion.lis", &table));
  ASSERT_EQ(table.size(), 2000u);
  EXPECT_EQ(table, lektabtest::SmallTableResult());

  // Enter: the listing of 2000 lines in window 4, its last 17 above the row
  // where the second wait echoes.
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(lektabtest::SettledAtListing(s, "2000 * 44")) << PtyDump(s);
  std::vector<std::string> listing;
  for (int n = 1984; n <= 1999; ++n) listing.push_back(std::to_string(n) + " * 0");
  listing.push_back("2000 * 44");
  listing.push_back("");
  EXPECT_EQ(Interior(s, 62, 78, 7, 24), Bracketed(listing));
  ExpectFrame(s, LayoutWindows[3]);

  // Enter again ends the program; its line end scrolls window 4 once, and the
  // screen stays as it was left.
  ASSERT_TRUE(PtyType(s, "\r"));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 0);
  listing.erase(listing.begin());
  listing.push_back("");
  EXPECT_EQ(Interior(s, 62, 78, 7, 24), Bracketed(listing)) << PtyDump(s);
  ExpectFrames(s);
  ExpectTerminalRestored();
}

TEST_F(LektabScreen, MissingInputTableStopsWithError002) {
  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  ASSERT_TRUE(StartWithoutTable(options));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 2);
  EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(s.out, 2)) << "stdout: [" << s.out << "]";
  EXPECT_FALSE(ScratchExists(dir, "lektion.lis")) << "the output is created only after the input opened";
  // The windows were drawn before the input was opened; the report is not on
  // the screen.
  ExpectFrames(s);
  EXPECT_FALSE(PtyFindText(s, "Runtime")) << PtyDump(s);
  ExpectTerminalRestored();
}

TEST_F(LektabScreen, MissingInputTableReportsOnTheTerminalWhenStdoutIsIt) {
  ASSERT_TRUE(StartWithoutTable());
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_EQ(e.code, 2);
  EXPECT_TRUE(PtyFindText(s, "Runtime error 002 at ")) << PtyDump(s);
  ExpectTerminalRestored();
}

TEST_F(LektabScreen, TruncatedTableStopsWithError100AndLeavesTheOutputEmpty) {
  // Two whole records and a third cut short, none with a second value of 0:
  // the pass reads past the end in its third record.
  const std::string old = lektabtest::EarlierTable();
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", old));
  const lektabtest::TableIdentity before = lektabtest::IdentityOf(ScratchPath(dir, "lektion.lis"));
  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  ASSERT_TRUE(Start("0001 0065 0123\r\n0002 0066 0001\r\n0003 03", options));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(PtyType(s, "n"));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 100);
  EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(s.out, 100)) << "stdout: [" << s.out << "]";
  lektabtest::ExpectEmptiedTable(ScratchPath(dir, "lektion.lis"), before);
  // The records before the failure were shown.
  EXPECT_TRUE(PtyFindText(s, "2 * 66 * 1")) << PtyDump(s);
  ExpectTerminalRestored();
}

TEST_F(LektabScreen, WithoutATerminalEndsAtOnceAndTouchesNoFile) {
  PtyOptions options;
  options.noTerminal = true;
  ASSERT_TRUE(Start(SmallTable, options));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 1);
  EXPECT_FALSE(s.err.empty()) << "a reason on standard error";
  EXPECT_EQ(s.out, "");
  EXPECT_FALSE(ScratchExists(dir, "lektion.lis"));
}

// ----- Terminals of other sizes -----

// lektab on a terminal filled with earlier text, started from a shell that
// prints its status after it, as a prompt would come: the whole terminal is
// cleared at start, and after the end the status comes where lektab left the
// cursor: on a terminal of 25 rows where its last wait left it, on a taller one
// at the start of row 26, below the screen.
struct SizeCase {
  const char* name;
  int rows, cols;
  int statusX, statusY;  // where the text after lektab begins
};

constexpr SizeCase SizeCases[] = {
    {"Exactly80x25", 25, 80, lektabtest::ListingWaitX, lektabtest::ListingWaitY},
    {"OneRowMore", 26, 80, 1, 26},
    {"Larger110x32", 32, 110, 1, 26},
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class LektabSizes : public lektabtest::LektabTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LektabSizes, EarlierTextIsClearedAndWhatComesAfterStandsBelowTheScreen) {
  const SizeCase& c = GetParam();
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  // Every row of the terminal full of earlier text.
  std::string earlier;
  for (int y = 1; y <= c.rows; ++y) {
    std::string row;
    while (static_cast<int>(row.size()) < c.cols) row += "earlier" + std::to_string(y) + " ";
    earlier += "\x1b[" + std::to_string(y) + ";1H" + row.substr(0, static_cast<size_t>(c.cols));
  }
  PtyOptions options;
  options.workDir = dir.path;
  options.rows = c.rows;
  options.cols = c.cols;
  // The shell starts lektab only once the earlier text has been seen (a line
  // typed), so that the earlier text has reached the terminal before lektab
  // can draw, however the machine schedules the two.
  ASSERT_TRUE(PtyStart(
      s,
      {"/bin/sh", "-c", "printf '%s' \"$1\"; read -r go; \"$0\"; printf 'status:%s' \"$?\"", LektabBinary(), earlier},
      options))
      << s.error;
  ASSERT_TRUE(PtyWaitForText(s, "earlier2 ")) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "\r"));

  // At the question: the page, and nothing else anywhere on the terminal.
  ASSERT_TRUE(lektabtest::SettledAtQuestion(s, lektabtest::Question)) << PtyDump(s);
  EXPECT_FALSE(PtyFindText(s, "earlier")) << PtyDump(s);
  ExpectFrames(s, {QuestionBox});
  for (int y = 1; y <= c.rows; ++y) {
    for (int x = y <= 25 ? 81 : 1; x <= c.cols; ++x) {
      const PtyCellInfo cell = PtyCell(s, x, y);
      ASSERT_TRUE(cell.glyph == U' ' && cell.bg == PtyDefaultColour) << "(" << x << ", " << y << ")\n" << PtyDump(s);
    }
  }

  ASSERT_TRUE(PtyType(s, "n"));
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000")) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(lektabtest::SettledAtListing(s, "2000 * 44")) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "\r"));
  ExpectExitStatus(0);

  // The shell's text after lektab.
  EXPECT_EQ(Cells(s, c.statusX, c.statusX + 7, c.statusY), "status:0") << PtyDump(s);
  const PtyCursorInfo cursor = PtyCursor(s);
  EXPECT_TRUE(cursor.x == c.statusX + 8 && cursor.y == c.statusY) << PtyDump(s);
  ExpectFrames(
      s, {c.statusY <= 25 ? lektabtest::Rect{c.statusX, c.statusY, c.statusX + 7, c.statusY} : lektabtest::NoRect});
  for (int y = 27; y <= c.rows; ++y) EXPECT_EQ(PtyRowText(s, y), std::string(static_cast<size_t>(c.cols), ' '));
  ExpectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(Sizes, LektabSizes, ::testing::ValuesIn(SizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& param) { return std::string(param.param.name); });

}  // namespace
