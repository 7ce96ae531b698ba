// The column dialogue: the marker line for a table of layouts, the ruler's three
// rows in window 5, and editing with the arrow keys and Enter.
#include <gtest/gtest.h>

#include "console/page.h"
#include "conversion/layout.h"
#include "conversion/ruler.h"
#include "conversion/run.h"
#include "screen/display.h"
#include "support/headless_fixture.h"
#include "windows/screenstack.h"

namespace {

// Layout holds the record length, then three pairs of field start and field length. A field's
// carets stand at its start and at start + length - 1, so {6, 4} marks 6 and 9.
struct MarkerCase {
  const char* Name;
  ColumnLayoutRecord Layout;
  std::vector<std::pair<int, char>> Marks;  // every position that is not a full stop
};

// Length 0 puts the second caret before the first (10 and 9). Positions outside 1 to 69 are
// dropped, not clamped: {0, 4} loses its start but keeps 0 + 4 - 1 = 3, and {68, 4} keeps 68 but
// loses 71.
TEST(MarkerLine, PutsCaretsAndTheLessThanSign) {
  // clang-format off
  const MarkerCase cases[] = {
      {"defaults", DefaultColumnLayout, {{1, '^'}, {4, '^'}, {6, '^'}, {9, '^'}, {11, '^'}, {14, '^'}, {16, '<'}}},
      {"length 1 and 0", {20, {{3, 1}, {10, 0}, {30, 2}}}, {{3, '^'}, {9, '^'}, {10, '^'}, {20, '<'}, {30, '^'}, {31, '^'}}},
      {"less-than wins", {4, {{1, 4}, {6, 4}, {11, 4}}}, {{1, '^'}, {4, '<'}, {6, '^'}, {9, '^'}, {11, '^'}, {14, '^'}}},
      {"starts below 1", {16, {{0, 4}, {-5, 3}, {-300, 1}}}, {{3, '^'}, {16, '<'}}},
      {"beyond 69", {79, {{68, 4}, {70, 4}, {300, -400}}}, {{68, '^'}}},
      {"far outside both ways", {-32768, {{32767, 1}, {-32768, -1}, {255, 1}}}, {}},
  };
  // clang-format on
  for (const MarkerCase& c : cases) {
    // Marks count from 1 and the string from 0, so a mark outside 1 to 69 in the table above would
    // write outside the string.
    std::string want(69, '.');
    for (auto [position, mark] : c.Marks) want[static_cast<std::size_t>(position - 1)] = mark;
    EXPECT_EQ(BuildMarkerLine(c.Layout), want) << c.Name;
  }
}

class Dialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadlessConsole();
    InitDisplayServices();
    while (SnapshotStack().Depth > 0) PopScreen();
    NameRunFiles();
    DefineScreenLayout();
    // The layout outlives a test and the dialogue edits it, so the defaults are put back each
    // time.
    SetColumnLayout(DefaultColumnLayout);
    SetFirstLine("0001~0065~0123\r");
  }
};

TEST_F(Dialogue, RulerFillsWindowFiveWithScaleFirstLineAndMarkers) {
  DrawRuler();
  EXPECT_EQ(ScreenText(2, 2, 78), "123456789012345678901234567890123456789012345678901234567890123456789        ");
  EXPECT_EQ(ScreenText(3, 2, 16), "0001~0065~0123 ");
  // Column 2 is position 1, so the record length 16 puts its sign in column 17.
  EXPECT_EQ(ScreenText(4, 2, 17), "^..^.^..^.^..^.<");
  // Column first, then row, the reverse of ScreenText.
  EXPECT_EQ(ConsoleScreenAttr(40, 3), 0x3F) << "white on cyan";
}

// The window is 77 cells wide (columns 2 to 78). The full row costs one line more, so row 3 stays
// blank and the scale leaves at the top.
TEST_F(Dialogue, AFirstLineOf78BytesScrollsTheScaleOutOfView) {
  SetFirstLine(std::string(78, 'x'));
  DrawRuler();
  EXPECT_EQ(ScreenText(2, 2, 78), std::string(77, 'x'));
  EXPECT_EQ(ScreenText(3, 2, 78), std::string(77, ' '));
  EXPECT_EQ(ScreenText(4, 2, 4), "^..");
}

TEST_F(Dialogue, EnterSixTimesKeepsTheLayoutAndAsksAgain) {
  // Six values, a start and a length for three fields, take one Enter each; n then answers the
  // repeated question.
  HeadlessPushKeys("j\r\r\r\r\r\rn");
  EditColumns();
  EXPECT_EQ(ColumnLayout().Fields[0].FieldStart, 1);
  EXPECT_EQ(ColumnLayout().Fields[2].FieldLength, 4);
  EXPECT_EQ(HeadlessPendingKeys(), 0);
}

TEST_F(Dialogue, ArrowsMoveOneValueAtATimeInOrder) {
  const std::string right = Extended(77), left = Extended(75);
  // Field 2's start one right; an F1 only redraws; field 3's length two left,
  // the plain byte 160 only redraws, the plain byte 159 acts as the right arrow.
  // clang-format off
  HeadlessPushKeys("J" "\r" "\r" + right + "\r" + Extended(59) + "\r" + "\r" + left + left + "\xA0\x9F\r" + "n");
  // clang-format on
  EditColumns();
  EXPECT_EQ(ColumnLayout().Fields[1].FieldStart, 7);
  EXPECT_EQ(ColumnLayout().Fields[1].FieldLength, 4);
  EXPECT_EQ(ColumnLayout().Fields[2].FieldStart, 11);
  // 4 - 2 + 1 = 3.
  EXPECT_EQ(ColumnLayout().Fields[2].FieldLength, 3);
  EXPECT_EQ(ScreenText(4, 2, 17), "^..^..^..^^.^..<");
}

// Start 1 becomes 2 and length 4 becomes 6, so the end caret goes from 4 to 5 and then to 2 + 6 -
// 1 = 7.
TEST_F(Dialogue, FieldStartMovesBothCaretsAndLengthOnlyTheSecond) {
  HeadlessPushKeys("j" + Extended(77) + "\r" + Extended(77) + Extended(77) + "\r\r\r\r\rn");
  EditColumns();
  EXPECT_EQ(ScreenText(4, 2, 17), ".^...^^.^.^..^.<");
}

TEST_F(Dialogue, MovingFieldTwoRightMakesTheFirstRecordStoreZeroAndEndThePass) {
  ScratchFolder folder;
  EnterScratchFolder(folder);
  WriteFileBytes("zorvinta.txt", std::string("0001 0065 0123\r\n") + "0002 0066 0124\r\n");
  // Field 2 now covers positions 7 to 10, "065 " in the first record. The last two Enters serve
  // the waits after the pass and after the listing.
  HeadlessPushKeys("j\r\r" + Extended(77) + "\r\r\r\rn\r\r");
  const int status = ExitStatusOf([] { RunConversion(); });
  EXPECT_EQ(status, 0);
  const std::string table = ReadFileBytes("lektion.lis");
  EXPECT_EQ(table.size(), 2000u);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\0'), 2000) << "065 followed by a blank reads as 0";
  EXPECT_EQ(ScreenText(7, 42, 53), "1 * 0 * 123 ");
  EXPECT_EQ(ScreenText(8, 42, 53), std::string(12, ' ')) << "the pass ended after the first record";
  LeaveScratchFolder(folder);
}

}  // namespace
