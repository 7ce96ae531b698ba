// The window table: guarded window switching, definitions with their frames,
// titles and colour correction, selecting and leaving windows.
#include <gtest/gtest.h>

#include <array>

#include "console/page.h"
#include "support/headless_fixture.h"
#include "windows/windowtable.h"

namespace {

TEST(SetWindow, RefusesRectanglesOffTheScreenOrInverted) {
  StartHeadlessConsole();
  SetWindow(5, 5, 20, 10);
  for (auto [x1, y1, x2, y2] : {std::array<int, 4>{1, 1, 81, 25}, std::array<int, 4>{0, 1, 10, 10}, std::array<int, 4>{10, 5, 9, 20},
                                std::array<int, 4>{1, 26, 10, 26}, std::array<int, 4>{3, 9, 4, 8}}) {
    SetWindow(static_cast<Byte>(x1), static_cast<Byte>(y1), static_cast<Byte>(x2), static_cast<Byte>(y2));
    int cx1, cy1, cx2, cy2;
    ConsoleGetWindow(cx1, cy1, cx2, cy2);
    EXPECT_EQ((std::array<int, 4>{cx1, cy1, cx2, cy2}), (std::array<int, 4>{5, 5, 20, 10})) << x1 << "," << y1 << "," << x2 << "," << y2;
    EXPECT_EQ(CurrentWindow.X1, 5);
    EXPECT_EQ(CurrentWindow.Y2, 10);
  }
  EXPECT_EQ(CurrentWindow.Width, 16);
  EXPECT_EQ(CurrentWindow.Height, 6);
}

TEST(DefineWindow, DrawsFrameTitleFooterInItsColoursAndEntersTheInterior) {
  StartHeadlessConsole();
  DefineWindow(1, 1, 6, 20, 25, 1, 15, 1, "Byteweise", "zorvinta.txt");
  EXPECT_EQ(ScreenText(6, 6, 14), "Byteweise");
  EXPECT_EQ(ConsoleScreenAttr(1, 6), 0x1F);
  EXPECT_EQ(ConsoleScreenAttr(10, 15), 0x1F) << "the interior is cleared in the window's colours";
  EXPECT_EQ(ConsoleScreenAttr(21, 15), 0x07) << "nothing outside the rectangle";
  int x1, y1, x2, y2;
  ConsoleGetWindow(x1, y1, x2, y2);
  EXPECT_EQ((std::array<int, 4>{x1, y1, x2, y2}), (std::array<int, 4>{2, 7, 19, 24}));
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
}

TEST(DefineWindow, TitleLimitIsWidthMinusThree) {
  StartHeadlessConsole();
  DefineWindow(2, 1, 1, 20, 5, 1, 15, 1, std::string(16, 'T'), std::string(17, 'F'));
  EXPECT_EQ(WindowAt(2).Title, std::string(16, 'T'));
  EXPECT_EQ(WindowAt(2).Footer, "");
  EXPECT_EQ(ScreenText(5, 2, 19), std::string(18, '\xC4'));
}

TEST(DefineWindow, CorrectsColoursAndFrameStyle) {
  StartHeadlessConsole();
  DefineWindow(3, 10, 10, 30, 15, 5, 7, 7, "Titel", "Fuss");
  EXPECT_EQ(WindowAt(3).Foreground, 15);
  EXPECT_EQ(WindowAt(3).Background, 0);
  EXPECT_EQ(WindowAt(3).FrameStyle, 0);
  EXPECT_EQ(ConsoleScreenChar(10, 10), ' ') << "style 0 draws no frame";
  EXPECT_EQ(ScreenText(10, 17, 21), "Titel") << "but centres the title on the top row";
  EXPECT_EQ(ScreenText(15, 18, 21), "Fuss");
}

TEST(DefineWindow, MonochromeMakesEveryWindowWhiteOnBlack) {
  StartHeadlessConsole(false);
  DefineWindow(5, 1, 1, 79, 5, 1, 15, 3, "Tabulatoren", "");
  EXPECT_EQ(ConsoleScreenAttr(1, 1), 0x0F);
  EXPECT_EQ(ConsoleScreenAttr(40, 3), 0x0F);
}

TEST(DefineWindow, NumbersOutsideOneToTwentyFiveChangeNothing) {
  StartHeadlessConsole();
  const std::string before = ScreenDump();
  DefineWindow(0, 1, 1, 10, 10, 1, 15, 1, "x", "y");
  DefineWindow(26, 1, 1, 10, 10, 1, 15, 1, "x", "y");
  EXPECT_EQ(ScreenDump(), before);
  EXPECT_FALSE(WindowDefined(0));
  EXPECT_FALSE(WindowDefined(26));
}

TEST(SelectWindow, ClearsOnlyTheInteriorAndKeepsEachWindowsCursor) {
  StartHeadlessConsole();
  DefineWindow(1, 1, 1, 10, 5, 1, 15, 1, "Eins", "");
  DefineWindow(2, 11, 1, 20, 5, 1, 15, 2, "Zwei", "");
  SelectWindow(1, false);
  ConsoleWriteText("abc");
  LeaveWindow(1);
  SelectWindow(2, false);
  EXPECT_EQ(ConsoleWhereX(), 1);
  ConsoleWriteText("zz");
  LeaveWindow(2);
  SelectWindow(1, false);
  ConsoleWriteText("d");
  EXPECT_EQ(ScreenText(2, 2, 5), "abcd");
  LeaveWindow(1);
  SelectWindow(1, true);
  EXPECT_EQ(ScreenText(2, 2, 9), std::string(8, ' '));
  EXPECT_EQ(ScreenText(1, 3, 6), "Eins") << "the frame and title stay";
  EXPECT_EQ(ConsoleWhereX(), 5) << "the remembered cursor, also after a clear";
  EXPECT_EQ(ConsoleScreenAttr(15, 3), 0x2F);
}

TEST(SelectWindow, UndefinedWindowsChangeNothing) {
  StartHeadlessConsole();
  SetWindow(3, 3, 9, 9);
  SelectWindow(7, true);
  SelectWindow(0, true);
  LeaveWindow(7);
  EXPECT_EQ(CurrentWindow.X1, 3);
  EXPECT_EQ(CurrentWindow.X2, 9);
}

TEST(WindowState, SaveAndRestorePutWindowAndCursorBack) {
  StartHeadlessConsole();
  SetWindow(10, 10, 40, 20);
  ConsoleGotoXY(4, 3);
  const WindowState state = SaveWindowState();
  FullScreen();
  ConsoleGotoXY(70, 20);
  RestoreWindowState(state);
  EXPECT_EQ(CurrentWindow.X1, 10);
  EXPECT_EQ(ConsoleWhereX(), 4);
  EXPECT_EQ(ConsoleWhereY(), 3);
}

}  // namespace
