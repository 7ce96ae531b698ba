// The error report and the yes/no question on the headless page: geometry,
// colours, the keys that close them, the typeahead they read, and what they put
// back (screen, window, cursor, its visibility, default colours).
#include <gtest/gtest.h>

#include <array>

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
  void SetUp() override { StartHeadlessConsole(); }
};

// Attributes of the boxes and the page around them.
constexpr std::initializer_list<ColourLetter> BoxColours = {{0x07, '.'}, {0x4F, 'r'}, {0x2F, 'g'}};

TEST_F(Boxes, ErrorReportOfAShortMessage) {
  HeadlessPushKeys("\x1b");
  ShowErrorNoSnapshot("kurz!");
  EXPECT_EQ(ScreenBlock(30, 22, 50, 25),
            "                     \n"
            "  ┌─>> Fehler <<──┐  \n"
            "  │    kurz!      │  \n"
            "  └───────────────┘  \n");
  EXPECT_EQ(ColourBlock(30, 22, 50, 25, BoxColours),
            ".....................\n"
            "..rrrrrrrrrrrrrrrrr..\n"
            "..rrrrrrrrrrrrrrrrr..\n"
            "..rrrrrrrrrrrrrrrrr..\n");
}

// A horizontal edge of n cells.
std::string Edge(int n) { return Repeated(n, "─"); }
std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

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
    // Rows 23 to 25 whole: the frame from Left to Right, the title in columns
    // 34 to 45 whatever the message, the message centred between the edges.
    const int length = static_cast<int>(c.Message.size());
    const int start = c.Left + 1 + (c.Right - c.Left - 2 - length) / 2;
    const std::string left = Blanks(c.Left - 1);
    const std::string right = Blanks(80 - c.Right) + "\n";
    const std::string top = "┌" + Edge(33 - c.Left) + ">> Fehler <<" + Edge(c.Right - 46) + "┐";
    const std::string middle = "│" + Blanks(start - c.Left - 1) + c.Message + Blanks(c.Right - start - length) + "│";
    const std::string bottom = "└" + Edge(c.Right - c.Left - 1) + "┘";
    EXPECT_EQ(ScreenBlock(1, 23, 80, 25), left + top + right + left + middle + right + left + bottom + right) << length;
    const std::string colours = std::string(static_cast<std::size_t>(c.Left - 1), '.') +
                                std::string(static_cast<std::size_t>(c.Right - c.Left + 1), 'r') +
                                std::string(static_cast<std::size_t>(80 - c.Right), '.') + "\n";
    EXPECT_EQ(ColourBlock(1, 23, 80, 25, BoxColours), Repeated(3, colours)) << "white on red, " << length;
  }
}

TEST_F(Boxes, ErrorReportSoundsOnceAndClosesOnlyOnEsc) {
  ConsoleWriteText("under");
  HeadlessPushKeys(std::string("jn\r") + Extended(59) + "\x1b" + "rest");
  ShowError("Fehler");
  EXPECT_EQ(HeadlessSoundLog(), "sound 500;delay 200;nosound;");
  EXPECT_EQ(HeadlessPendingKeys(), 4) << "keys after Esc are not read";
  EXPECT_EQ(ScreenText(1, 1, 5), "under");
  EXPECT_EQ(ScreenBlock(1, 23, 80, 25), Repeated(3, Blanks(80) + "\n")) << "the screen under the box is back";
  EXPECT_EQ(SnapshotStack().Depth, 0);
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
  EXPECT_EQ(SnapshotStack().Depth, 0);
}

TEST_F(Boxes, QuestionBoxIsDrawnAsItsStepsSay) {
  // The box is on the page while the question waits; the headless backend shows
  // the last frame it was asked for, forced right before the key read.
  ConsoleWriteText("unter der Box");
  HeadlessPushKeys("x");  // ignored
  HeadlessPushKeys("j");
  // Replace the backend's frame hook: copy the page whenever a frame is forced.
  static std::string shownRows;
  static std::string shownColours;
  ConsoleBackend spy = ConsoleGetBackend();
  spy.Present = [](bool force) {
    if (!force) return;
    shownRows = ScreenBlock(9, 9, 35, 13);
    shownColours = ColourBlock(9, 9, 35, 13, BoxColours);
    ConsoleMarkClean();
  };
  ConsoleSetBackend(&spy);
  EXPECT_TRUE(AskYesNo(10, 10, "", "Tabs \x84ndern"));
  ConsoleSetBackend(&HeadlessBackend);
  // (10, 10) to (34, 12), no title; the question from column 13.
  EXPECT_EQ(shownRows,
            "                           \n"
            " ┌───────────────────────┐ \n"
            " │  Tabs ändern (J/N)?   │ \n"
            " └───────────────────────┘ \n"
            "                           \n");
  EXPECT_EQ(shownColours,
            "...........................\n"
            ".ggggggggggggggggggggggggg.\n"
            ".ggggggggggggggggggggggggg.\n"
            ".ggggggggggggggggggggggggg.\n"
            "...........................\n")
      << "white on green";
  EXPECT_EQ(ScreenText(1, 1, 13), "unter der Box");
  EXPECT_EQ(ScreenBlock(9, 9, 35, 13), Repeated(5, Blanks(27) + "\n")) << "the screen under the box is back";
}

// A title wider than the question makes the box: the question is centred in
// its interior, from column 17 here (10 + 1 + (23 - 1 - 9) / 2, truncated).
TEST_F(Boxes, QuestionUnderAWiderTitleIsCentredInTheBox) {
  HeadlessPushKeys("n");
  static std::string shownRow;
  ConsoleBackend spy = ConsoleGetBackend();
  spy.Present = [](bool force) {
    if (!force) return;
    shownRow = ScreenText(11, 10, 34);
    ConsoleMarkClean();
  };
  ConsoleSetBackend(&spy);
  EXPECT_FALSE(AskYesNo(10, 10, "Lange Ueberschrift", "Ja"));
  ConsoleSetBackend(&HeadlessBackend);
  EXPECT_EQ(shownRow, "\xB3      Ja (J/N)?        \xB3");
}

TEST_F(Boxes, QuestionAnswersAndIgnoredKeys) {
  struct Case {
    std::string Keys;
    bool Want;
    int Left;
  };
  const Case cases[] = {{"J", true, 0},      {"j", true, 0},    {"N", false, 0}, {"n", false, 0},
                        {"\x1bxj", true, 0}, {"\rn", false, 0}, {"jn", true, 1}, {Extended(75) + "n", false, 0}};
  for (const Case& c : cases) {
    StartHeadlessConsole();
    HeadlessPushKeys(c.Keys);
    EXPECT_EQ(AskYesNo(10, 10, "Titel", "Frage"), c.Want) << c.Keys;
    EXPECT_EQ(HeadlessPendingKeys(), c.Left) << c.Keys;
    EXPECT_EQ(HeadlessSoundLog(), "") << "BeepTimes is silent while sound is off";
  }
}

// With sound switched on, the question sounds one beep, the report one tone.
TEST_F(Boxes, WithSoundOnTheQuestionBeepsOnce) {
  SetSoundEnabled(true);
  HeadlessPushKeys("j");
  EXPECT_TRUE(AskYesNo(10, 10, "Titel", "Frage"));
  const std::string once = HeadlessSoundLog();
  EXPECT_NE(once, "");
  HeadlessClearSoundLog();
  SetSoundEnabled(true);
  HeadlessPushKeys("\x1b");
  ShowError("x");
  EXPECT_EQ(HeadlessSoundLog(), "sound 500;delay 200;nosound;");
  EXPECT_EQ(once, HeadlessSoundLog()) << "one beep, as the report's";
  SetSoundEnabled(false);
}

// A message as long as the screen is wide: the box ends at column 79, so its
// bottom right corner never writes the screen's last cell (which would scroll
// the whole screen up by a row).
TEST_F(Boxes, ErrorReportOfAScreenWideMessageEndsAtColumn79) {
  ConsoleWriteText("top row");
  HeadlessPushKeys("\x1b");
  ShowErrorNoSnapshot(std::string(79, 'M'));
  EXPECT_EQ(ScreenText(1, 1, 7), "top row") << "the screen scrolled";
  EXPECT_EQ(ScreenText(25, 79, 79), "\xD9") << "the bottom right corner in column 79";
  EXPECT_EQ(ScreenText(23, 80, 80) + ScreenText(24, 80, 80) + ScreenText(25, 80, 80), "   ");
}

TEST_F(Boxes, BothBoxesPutBackWindowCursorVisibilityAndDefaultColours) {
  for (int which = 0; which < 2; ++which) {
    for (bool hidden : {false, true}) {
      StartHeadlessConsole();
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
      EXPECT_EQ(CurrentWindow().X1, 5) << which;
      EXPECT_EQ(CurrentWindow().Y2, 12) << which;
      EXPECT_EQ(ConsoleWhereX(), 7) << which;
      EXPECT_EQ(ConsoleWhereY(), 3) << which;
      EXPECT_EQ(ConsoleAttribute(), 0x0F) << which;
      EXPECT_EQ(CursorVisible(), !hidden) << which;
      EXPECT_EQ(ConsoleCursorShown(), !hidden) << which;
      EXPECT_EQ(SnapshotStack().Depth, 0) << which;
    }
  }
}

// The report without a snapshot leaves its box on the screen, but the output
// window, the cursor and its visibility are the caller's again afterwards, in
// the default colours, like the report with one.
TEST_F(Boxes, ErrorReportWithoutSnapshotPutsBackWindowCursorAndVisibility) {
  for (bool hidden : {false, true}) {
    StartHeadlessConsole();
    if (hidden) HideCursor();
    SetWindow(5, 5, 30, 12);
    ConsoleGotoXY(7, 3);
    ConsoleSetForeground(Yellow);
    ConsoleSetBackground(Cyan);
    HeadlessPushKeys("\x1b");
    ShowErrorNoSnapshot("Meldung");
    int x1, y1, x2, y2;
    ConsoleGetWindow(x1, y1, x2, y2);
    EXPECT_EQ((std::array<int, 4>{x1, y1, x2, y2}), (std::array<int, 4>{5, 5, 30, 12})) << hidden;
    EXPECT_EQ(CurrentWindow().X1, 5) << hidden;
    EXPECT_EQ(CurrentWindow().Y2, 12) << hidden;
    EXPECT_EQ(ConsoleWhereX(), 7) << hidden;
    EXPECT_EQ(ConsoleWhereY(), 3) << hidden;
    EXPECT_EQ(ConsoleAttribute(), 0x0F) << hidden;
    EXPECT_EQ(CursorVisible(), !hidden) << hidden;
    EXPECT_EQ(ConsoleCursorShown(), !hidden) << hidden;
    EXPECT_EQ(ScreenText(24, 33, 47), "   Meldung     ") << "the box stays";
  }
}

// Asked while a small window is current, the question box still stands at its
// screen position, and the caller's window is back afterwards.
TEST_F(Boxes, QuestionAskedInsideAWindowStandsAtItsScreenPosition) {
  SetWindow(20, 15, 60, 22);
  HeadlessPushKeys("n");
  static std::string shownRows;
  ConsoleBackend spy = ConsoleGetBackend();
  spy.Present = [](bool force) {
    if (!force) return;
    shownRows = ScreenBlock(10, 10, 34, 12);
    ConsoleMarkClean();
  };
  ConsoleSetBackend(&spy);
  EXPECT_FALSE(AskYesNo(10, 10, "", "Tabs \x84ndern"));
  ConsoleSetBackend(&HeadlessBackend);
  EXPECT_EQ(shownRows,
            "┌───────────────────────┐\n"
            "│  Tabs ändern (J/N)?   │\n"
            "└───────────────────────┘\n");
  EXPECT_EQ(CurrentWindow().X1, 20);
  EXPECT_EQ(CurrentWindow().Y1, 15);
}

// A message wider than the screen allows: the box is clipped to columns 1 and
// 79, and the message shows its first 77 characters inside it.
TEST_F(Boxes, ErrorReportOfAScreenWideMessageRunsFromColumnOne) {
  std::string message;
  for (int i = 0; i < 79; ++i) message += static_cast<char>('a' + i % 26);
  HeadlessPushKeys("\x1b");
  ShowErrorNoSnapshot(message);
  EXPECT_EQ(ScreenText(23, 1, 1) + ScreenText(24, 1, 1) + ScreenText(25, 1, 1), "\xDA\xB3\xC0");
  EXPECT_EQ(ScreenText(24, 2, 78), message.substr(0, 77));
  EXPECT_EQ(ScreenText(24, 79, 79), "\xB3");
}

// While either box waits for its key the cursor is hidden; afterwards it is
// shown again.
TEST_F(Boxes, BothBoxesHideTheCursorWhileTheyWait) {
  for (int which = 0; which < 3; ++which) {
    StartHeadlessConsole();
    static int framesWithCursor = 0;
    static int framesShown = 0;
    framesWithCursor = 0;
    framesShown = 0;
    ConsoleBackend spy = ConsoleGetBackend();
    spy.Present = [](bool force) {
      if (!force) return;
      ++framesShown;
      if (ConsoleCursorShown() || CursorVisible()) ++framesWithCursor;
      ConsoleMarkClean();
    };
    ConsoleSetBackend(&spy);
    HeadlessPushKeys(which == 2 ? "xn" : "x\x1b");
    if (which == 0) ShowError("Meldung");
    if (which == 1) ShowErrorNoSnapshot("Meldung");
    if (which == 2) AskYesNo(10, 10, "", "Frage");
    ConsoleSetBackend(&HeadlessBackend);
    EXPECT_GT(framesShown, 0) << which;
    EXPECT_EQ(framesWithCursor, 0) << which;
    EXPECT_TRUE(CursorVisible()) << which;
    EXPECT_TRUE(ConsoleCursorShown()) << which;
  }
}

// From 12 characters on the box is half the length plus 5, rounded down, each
// side of column 40: odd lengths as well as even ones.
TEST_F(Boxes, ErrorReportOfOddAndEvenLengthsFromTwelveOn) {
  const ErrorGeometry cases[] = {
      {std::string(13, 'a'), 31, 49}, {std::string(14, 'b'), 31, 49}, {std::string(21, 'c'), 27, 53},
      {std::string(69, 'd'), 3, 77},  {std::string(73, 'e'), 1, 79},
  };
  for (const ErrorGeometry& c : cases) {
    StartHeadlessConsole();
    HeadlessPushKeys("\x1b");
    ShowErrorNoSnapshot(c.Message);
    const std::size_t width = static_cast<std::size_t>(c.Right - c.Left + 1);
    const std::string outside = std::string(static_cast<std::size_t>(c.Left - 1), ' ');
    const std::string after = std::string(80 - static_cast<std::size_t>(c.Right), ' ');
    EXPECT_EQ(ScreenText(25), outside + "\xC0" + std::string(width - 2, '\xC4') + "\xD9" + after) << c.Message.size();
    EXPECT_EQ(ScreenText(24, c.Left, c.Left) + ScreenText(24, c.Right, c.Right), "\xB3\xB3") << c.Message.size();
  }
}

}  // namespace
