// The screen stack: a push, changes and a pop give the page back cell for cell
// with the cursor; the 26th push and an exhausted heap end the program after
// their report, with the start-up attribute on a cleared screen.
#include <gtest/gtest.h>

#include <array>

#include "console/page.h"
#include "screen/display.h"
#include "support/headless_fixture.h"
#include "windows/screenstack.h"
#include "windows/windowtable.h"

namespace {

// Pushes a screen that cannot be taken; report gets row 24 as the first frame
// shown while the report waits for its key. Returns the exit status.
int PushAndReadTheReport(std::string& report) {
  static std::string* seen = nullptr;
  seen = &report;
  ConsoleBackend spy = ConsoleGetBackend();
  spy.Present = [](bool force) {
    if (force && seen->empty()) *seen = ScreenText(24);
  };
  ConsoleSetBackend(&spy);
  const int status = ExitStatusOf([] { PushScreen(); });
  ConsoleSetBackend(&HeadlessBackend);
  return status;
}

// Every test starts on an empty stack with the whole heap budget.
class ScreenStack : public ::testing::Test {
 protected:
  void SetUp() override { StartHeadlessConsole(); }
};

TEST_F(ScreenStack, PopGivesBackThePageCellForCellAndTheCursor) {
  for (int i = 0; i < 300; ++i) {
    ConsoleSetForeground(i % 16);
    ConsoleSetBackground(i % 7);
    ConsoleWriteChar(static_cast<uint8_t>('A' + i % 26));
  }
  SetWindow(10, 10, 40, 20);
  ConsoleGotoXY(5, 4);
  uint8_t before[PageSize];
  ConsoleReadPage(before);
  PushScreen();
  ConsoleClear();
  ConsoleWriteText("changed");
  SetWindow(20, 5, 70, 22);
  PopScreen();
  uint8_t after[PageSize];
  ConsoleReadPage(after);
  EXPECT_EQ(0, memcmp(before, after, PageSize));
  EXPECT_EQ(ConsoleWhereX(), 5) << "the saved column and row, in the window current at the pop";
  EXPECT_EQ(ConsoleWhereY(), 4);
  EXPECT_EQ(ConsoleScreenCursorX(), 24);
  EXPECT_EQ(CurrentWindow().X1, 20) << "the output window is not changed";
}

TEST_F(ScreenStack, ACursorOutsideTheWindowAtThePopIsIgnored) {
  ConsoleGotoXY(60, 20);
  PushScreen();
  SetWindow(1, 1, 10, 5);
  ConsoleGotoXY(2, 2);
  PopScreen();
  EXPECT_EQ(ConsoleWhereX(), 2);
  EXPECT_EQ(ConsoleWhereY(), 2);
}

TEST_F(ScreenStack, PopOnAnEmptyStackDoesNothing) {
  ConsoleWriteText("keep");
  PopScreen();
  EXPECT_EQ(ScreenText(1, 1, 4), "keep");
  EXPECT_EQ(SnapshotStack().Depth, 0);
}

TEST_F(ScreenStack, TheTwentySixthPushReportsAndEnds) {
  for (int i = 0; i < MaxScreens; ++i) PushScreen();
  EXPECT_EQ(SnapshotStack().Depth, 25);
  ConsoleSetAttribute(0x1E);
  HeadlessPushKeys("x\x1b");
  std::string report;
  EXPECT_EQ(PushAndReadTheReport(report), 203) << "the status the README documents for a fatal toolkit report";
  EXPECT_NE(report.find("Mehr als  25 Bild(er) auf dem Heap. Programm wird abgebrochen!"), std::string::npos) << report;
  EXPECT_EQ(SnapshotStack().Depth, 25) << "no snapshot taken";
  EXPECT_EQ(ScreenText(24), std::string(80, ' ')) << "the full screen cleared";
  EXPECT_EQ(ConsoleScreenAttr(40, 24), ConsoleStartupAttribute());
  EXPECT_EQ(ConsoleAttribute(), 7) << "the start-up attribute";
}

TEST_F(ScreenStack, TooLittleHeapReportsAndEnds) {
  SetHeapBudget(3999);
  HeadlessPushKeys("\x1b");
  std::string report;
  EXPECT_EQ(PushAndReadTheReport(report), 203) << "the status the README documents for a fatal toolkit report";
  EXPECT_NE(report.find(" Nicht gen\x81gend Speicherplatz auf dem Heap. Programm wird abgebrochen!"), std::string::npos)
      << report;
  EXPECT_EQ(SnapshotStack().Depth, 0);
}

TEST_F(ScreenStack, EachSnapshotTakesItsShareOfTheHeap) {
  SetHeapBudget(2 * SnapshotSize);
  PushScreen();
  PushScreen();
  EXPECT_EQ(SnapshotStack().HeapBudget, 0);
  PopScreen();
  EXPECT_EQ(SnapshotStack().HeapBudget, SnapshotSize);
  RequireHeap(SnapshotSize);  // returns: there is room
}

TEST(FormatReal, FixedPointRightAligned) {
  EXPECT_EQ(FormatReal(25, 3, 0), " 25");
  EXPECT_EQ(FormatReal(25, 1, 0), "25");
  EXPECT_EQ(FormatReal(-2.5, 6, 2), " -2.50");
  EXPECT_EQ(FormatReal(1, 0, 20), "1.00000000000");
}

// A fatal report met while a small window is current: the report stands on
// the screen's bottom rows all the same, and the ending clears the whole
// screen, not only that window, and leaves the full screen set.
TEST_F(ScreenStack, TheFatalEndingClearsTheWholeScreenFromInsideAWindow) {
  for (int y = 1; y <= ScreenRows; ++y) {
    ConsoleGotoXY(1, y);
    ConsoleWriteText("vorher");
  }
  for (int i = 0; i < MaxScreens; ++i) PushScreen();
  SetWindow(10, 5, 30, 10);
  ConsoleGotoXY(3, 2);
  HeadlessPushKeys("\x1b");
  std::string report;
  EXPECT_EQ(PushAndReadTheReport(report), 203);
  EXPECT_NE(report.find("Mehr als  25 Bild(er)"), std::string::npos) << report;
  for (int y = 1; y <= ScreenRows; ++y) EXPECT_EQ(ScreenText(y), std::string(80, ' ')) << "row " << y;
  int x1, y1, x2, y2;
  ConsoleGetWindow(x1, y1, x2, y2);
  EXPECT_EQ((std::array<int, 4>{x1, y1, x2, y2}), (std::array<int, 4>{1, 1, 80, 25}));
}

// More than 11 decimals are 11.
TEST(FormatReal, AtMostElevenDecimals) {
  EXPECT_EQ(FormatReal(0.5, 1, 11), "0.50000000000");
  EXPECT_EQ(FormatReal(0.5, 1, 12), "0.50000000000");
  EXPECT_EQ(FormatReal(-0.5, 16, 13), "  -0.50000000000");
  EXPECT_EQ(FormatReal(0.5, 1, 255), "0.50000000000");
}

// A full stack is popped back to the bottom: each pop gives back the screen
// and the cursor of its own push, the last one too; a pop more does nothing.
TEST_F(ScreenStack, AFullStackIsPoppedBackScreenByScreen) {
  for (int i = 1; i <= MaxScreens; ++i) {
    ConsoleClear();
    ConsoleGotoXY(i, i);
    ConsoleWriteText("Bild " + std::to_string(i));
    ConsoleGotoXY(i + 1, 1);
    PushScreen();
  }
  EXPECT_EQ(SnapshotStack().Depth, MaxScreens);
  ConsoleClear();
  for (int i = MaxScreens; i >= 1; --i) {
    PopScreen();
    EXPECT_EQ(ScreenText(i, i, i + 6), ("Bild " + std::to_string(i) + " ").substr(0, 7)) << i;
    EXPECT_EQ(ConsoleWhereX(), i + 1) << i;
    EXPECT_EQ(ConsoleWhereY(), 1) << i;
    EXPECT_EQ(SnapshotStack().Depth, i - 1);
  }
  EXPECT_EQ(SnapshotStack().HeapBudget, MaxScreens * SnapshotSize);
  PopScreen();
  EXPECT_EQ(ScreenText(1, 1, 6), "Bild 1");
  EXPECT_EQ(SnapshotStack().Depth, 0);
}

}  // namespace
