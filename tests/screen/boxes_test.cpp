// The error report and the yes/no question on the headless page: geometry,
// colours, the keys that close them, the typeahead they read, and what they put
// back (screen, window, cursor, its visibility, default colours).
#include <gtest/gtest.h>

#include "common/colours.h"
#include "console/page.h"
#include "screen/boxes.h"
#include "screen/display.h"
#include "screen/errorbox.h"
#include "support/headless_fixture.h"
#include "windows/screenstack.h"
#include "windows/windowtable.h"

namespace {

class Boxes : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadlessConsole();
    InitDisplayServices();
  }
};

// Columns of the leftmost and rightmost frame corner on row y.
std::pair<int, int> CornerColumns(int y, uint8_t left, uint8_t right) {
  int first = 0, last = 0;
  for (int x = 1; x <= 80; ++x) {
    if (ConsoleScreenChar(x, y) == left && first == 0) first = x;
    if (ConsoleScreenChar(x, y) == right) last = x;
  }
  return {first, last};
}

struct ErrorGeometry {
  std::string Message;
  int Left, Right;
};

TEST_F(Boxes, ErrorReportGeometryAndTitle) {
  const ErrorGeometry cases[] = {
      {"kurz!", 32, 48},
      {std::string(70, 'h'), 3, 77},
      {std::string(62, 's'), 7, 73},
      {std::string(11, 'e'), 32, 48},
      {std::string(12, 'f'), 32, 48},
  };
  for (const ErrorGeometry& c : cases) {
    StartHeadlessConsole();
    HeadlessPushKeys("\x1b");
    ShowErrorNoSnapshot(c.Message);
    const auto [left, right] = CornerColumns(23, 218, 191);
    EXPECT_EQ(left, c.Left) << c.Message.size();
    EXPECT_EQ(right, c.Right) << c.Message.size();
    EXPECT_EQ(ScreenText(23, 34, 45), ">> Fehler <<") << c.Message.size();
    EXPECT_EQ(ConsoleScreenChar(c.Left, 25), 192) << c.Message.size();
    EXPECT_EQ(ConsoleScreenAttr(c.Left, 24), 0x4F) << "white on red";
    const int length = static_cast<int>(c.Message.size());
    const int start = c.Left + 1 + (c.Right - c.Left - 2 - length) / 2;
    EXPECT_EQ(ScreenText(24, start, start + length - 1), c.Message) << length;
  }
}

TEST_F(Boxes, ErrorReportSoundsOnceAndClosesOnlyOnEsc) {
  ConsoleWriteText("under");
  HeadlessPushKeys(std::string("jn\r") + Extended(59) + "\x1b" + "rest");
  ShowError("Fehler");
  EXPECT_EQ(HeadlessSoundLog(), "sound 500;delay 200;nosound;");
  EXPECT_EQ(HeadlessPendingKeys(), 4) << "keys after Esc are not read";
  EXPECT_EQ(ScreenText(1, 1, 5), "under");
  EXPECT_EQ(ScreenText(23, 30, 50), std::string(21, ' ')) << "the screen under the box is back";
  EXPECT_EQ(ScreenDepth(), 0);
}

TEST_F(Boxes, ErrorReportAlsoClosesOnThePlainCharacter164) {
  HeadlessPushKeys("\xA4");
  ShowError("x");
  EXPECT_EQ(HeadlessPendingKeys(), 0);
}

TEST_F(Boxes, ErrorReportWithoutSnapshotLeavesTheBox) {
  HeadlessPushKeys("\x1b");
  ShowErrorNoSnapshot("bleibt");
  EXPECT_EQ(ScreenText(23, 34, 45), ">> Fehler <<");
  EXPECT_EQ(ScreenDepth(), 0);
}

TEST_F(Boxes, QuestionBoxIsDrawnAsItsStepsSay) {
  // The box is on the page while the question waits; the headless backend shows
  // the last frame it was asked for, forced right before the key read.
  ConsoleWriteText("unter der Box");
  HeadlessPushKeys("x");  // ignored
  HeadlessPushKeys("j");
  // Replace the backend's frame hook: copy the page whenever a frame is forced.
  static std::string lastFrame;
  static uint8_t attrInside = 0;
  ConsoleBackend spy = ConsoleGetBackend();
  spy.Present = [](bool force) {
    if (!force) return;
    lastFrame = ScreenDump();
    attrInside = ConsoleScreenAttr(20, 11);
    ConsoleMarkClean();
  };
  ConsoleSetBackend(&spy);
  EXPECT_TRUE(AskYesNo(10, 10, "", "Tabs \x84ndern"));
  ConsoleSetBackend(&HeadlessBackend);
  const std::vector<std::string> rows = [] {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (int i = 0; i < 25; ++i) {
      const std::size_t end = lastFrame.find('\n', start);
      out.push_back(lastFrame.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }();
  EXPECT_EQ(rows[9].substr(9, 25), "\xDA" + std::string(23, '\xC4') + "\xBF") << "(10,10) to (34,10), no title";
  EXPECT_EQ(rows[10].substr(9, 25), "\xB3  Tabs \x84ndern (J/N)?   \xB3");
  EXPECT_EQ(rows[11].substr(9, 25), "\xC0" + std::string(23, '\xC4') + "\xD9");
  EXPECT_EQ(attrInside, 0x2F) << "white on green";
  EXPECT_EQ(ScreenText(1, 1, 13), "unter der Box");
  EXPECT_EQ(ScreenText(11, 10, 34), std::string(25, ' ')) << "the screen under the box is back";
}

TEST_F(Boxes, QuestionAnswersAndIgnoredKeys) {
  struct Case {
    std::string Keys;
    bool Want;
    int Left;
  };
  const Case cases[] = {{"J", true, 0},  {"j", true, 0},   {"N", false, 0},         {"n", false, 0},
                        {"\x1bxj", true, 0}, {"\rn", false, 0}, {"jn", true, 1},         {Extended(75) + "n", false, 0}};
  for (const Case& c : cases) {
    StartHeadlessConsole();
    InitDisplayServices();
    HeadlessPushKeys(c.Keys);
    EXPECT_EQ(AskYesNo(10, 10, "Titel", "Frage"), c.Want) << c.Keys;
    EXPECT_EQ(HeadlessPendingKeys(), c.Left) << c.Keys;
    EXPECT_EQ(HeadlessSoundLog(), "") << "BeepTimes is silent while sound is off";
  }
}

TEST_F(Boxes, BothBoxesPutBackWindowCursorVisibilityAndDefaultColours) {
  for (int which = 0; which < 2; ++which) {
    for (bool hidden : {false, true}) {
      StartHeadlessConsole();
      InitDisplayServices();
      if (hidden) HideCursor();
      SetWindow(5, 5, 30, 12);
      ConsoleGotoXY(7, 3);
      ConsoleSetForeground(4);
      ConsoleSetBackground(6);
      HeadlessPushKeys(which == 0 ? "\x1b" : "n");
      if (which == 0)
        ShowError("Meldung");
      else
        AskYesNo(10, 10, "", "Frage");
      EXPECT_EQ(CurrentWindow.X1, 5) << which;
      EXPECT_EQ(CurrentWindow.Y2, 12) << which;
      EXPECT_EQ(ConsoleWhereX(), 7) << which;
      EXPECT_EQ(ConsoleWhereY(), 3) << which;
      EXPECT_EQ(ConsoleAttribute(), 0x0F) << which;
      EXPECT_EQ(CursorVisible, !hidden) << which;
      EXPECT_EQ(ConsoleCursorShown(), !hidden) << which;
      EXPECT_EQ(ScreenDepth(), 0) << which;
    }
  }
}

}  // namespace
