// The window table: guarded window switching, definitions with their frames,
// titles and colour correction, selecting and leaving windows.
#include <gtest/gtest.h>

#include <array>

#include "common/colours.h"
#include "console/page.h"
#include "support/headless_fixture.h"
#include "windows/windowtable.h"

namespace {

TEST(SetWindow, RefusesRectanglesOffTheScreenOrInverted) {
  StartHeadlessConsole();
  SetWindow(5, 5, 20, 10);
  for (auto [x1, y1, x2, y2] :
       {std::array<int, 4>{1, 1, 81, 25}, std::array<int, 4>{0, 1, 10, 10}, std::array<int, 4>{10, 5, 9, 20},
        std::array<int, 4>{1, 26, 10, 26}, std::array<int, 4>{3, 9, 4, 8}, std::array<int, 4>{1, 0, 10, 10},
        std::array<int, 4>{1, 1, 0, 10}, std::array<int, 4>{1, 1, 10, 0}}) {
    SetWindow(static_cast<Byte>(x1), static_cast<Byte>(y1), static_cast<Byte>(x2), static_cast<Byte>(y2));
    int cx1, cy1, cx2, cy2;
    ConsoleGetWindow(cx1, cy1, cx2, cy2);
    EXPECT_EQ((std::array<int, 4>{cx1, cy1, cx2, cy2}), (std::array<int, 4>{5, 5, 20, 10}))
        << x1 << "," << y1 << "," << x2 << "," << y2;
    EXPECT_EQ(CurrentWindow().X1, 5);
    EXPECT_EQ(CurrentWindow().Y2, 10);
  }
  EXPECT_EQ(CurrentWindow().Width, 16);
  EXPECT_EQ(CurrentWindow().Height, 6);
}

// Attributes of the windows and the page around them.
constexpr std::initializer_list<ColourLetter> WindowColours = {
    {0x07, '.'}, {0x0F, 'w'}, {0x1F, 'b'}, {0x2F, 'g'}, {0x3F, 'c'}};

TEST(DefineWindow, DrawsFrameTitleFooterInItsColoursAndEntersTheInterior) {
  StartHeadlessConsole();
  DefineWindow(1, 1, 6, 20, 25, WindowFrameSingle, White, Blue, "Byteweise", "zorvinta.txt");
  EXPECT_EQ(ScreenBlock(1, 5, 21, 25),
            "                     \n"
            "┌────Byteweise─────┐ \n" +
                Repeated(18, "│                  │ \n") + "└──zorvinta.txt────┘ \n");
  // Frame, titles and the cleared interior in the window's colours; nothing
  // outside the rectangle.
  EXPECT_EQ(ColourBlock(1, 5, 21, 25, WindowColours),
            ".....................\n" + Repeated(20, "bbbbbbbbbbbbbbbbbbbb.\n"));
  int x1, y1, x2, y2;
  ConsoleGetWindow(x1, y1, x2, y2);
  EXPECT_EQ((std::array<int, 4>{x1, y1, x2, y2}), (std::array<int, 4>{2, 7, 19, 24}));
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
}

TEST(DefineWindow, TitleLimitIsWidthMinusThree) {
  StartHeadlessConsole();
  DefineWindow(2, 1, 1, 20, 5, WindowFrameSingle, White, Blue, std::string(16, 'T'), std::string(17, 'F'));
  EXPECT_EQ(WindowTable().Records[2].Title, std::string(16, 'T'));
  EXPECT_EQ(WindowTable().Records[2].Footer, "");
  EXPECT_EQ(ScreenBlock(1, 1, 20, 5),
            "┌TTTTTTTTTTTTTTTT──┐\n" + Repeated(3, "│                  │\n") + "└──────────────────┘\n");
}

// One more than the limit: the title is dropped by the window table, though
// the frame would still have room for it.
TEST(DefineWindow, TitleOfOneMoreThanTheLimitIsDropped) {
  StartHeadlessConsole();
  DefineWindow(2, 1, 1, 20, 5, WindowFrameSingle, White, Blue, std::string(17, 'T'), std::string(16, 'F'));
  EXPECT_EQ(WindowTable().Records[2].Title, "");
  EXPECT_EQ(WindowTable().Records[2].Footer, std::string(16, 'F'));
  EXPECT_EQ(ScreenBlock(1, 1, 20, 5),
            "┌──────────────────┐\n" + Repeated(3, "│                  │\n") + "└FFFFFFFFFFFFFFFF──┘\n");
}

TEST(DefineWindow, CorrectsColoursAndFrameStyle) {
  StartHeadlessConsole();
  DefineWindow(3, 10, 10, 30, 15, 5, LightGrey, LightGrey, "Titel", "Fuss");
  EXPECT_EQ(WindowTable().Records[3].Foreground, White);
  EXPECT_EQ(WindowTable().Records[3].Background, Black);
  EXPECT_EQ(WindowTable().Records[3].FrameStyle, WindowFrameNone);
  // No frame, but the title and footer centred on the top and bottom rows.
  EXPECT_EQ(ScreenBlock(10, 10, 30, 15),
            "       Titel         \n" + Repeated(4, "                     \n") + "        Fuss         \n");
  EXPECT_EQ(ColourBlock(9, 10, 31, 15, WindowColours), Repeated(6, ".wwwwwwwwwwwwwwwwwwwww.\n"));
}

// Each frame style draws its own frame around the same titles: none (the
// titles centred on the edge rows, 12 + trunc(3.5 - 2)), single line, double
// line (both at 11 + (4 - 2)); the style is stored as given.
TEST(DefineWindow, EachFrameStyleDrawsItsFrame) {
  struct Case {
    Byte Style;
    const char* Block;
  };
  for (const Case& c : {Case{WindowFrameNone,
                             "  Kopf    \n"
                             "          \n"
                             "  Fuss    \n"},
                        Case{WindowFrameSingle,
                             "┌─Kopf───┐\n"
                             "│        │\n"
                             "└─Fuss───┘\n"},
                        Case{WindowFrameDouble,
                             "╔═Kopf═══╗\n"
                             "║        ║\n"
                             "╚═Fuss═══╝\n"}}) {
    StartHeadlessConsole();
    DefineWindow(4, 11, 3, 20, 5, c.Style, White, Blue, "Kopf", "Fuss");
    EXPECT_EQ(ScreenBlock(11, 3, 20, 5), c.Block) << "style " << int{c.Style};
    EXPECT_EQ(WindowTable().Records[4].FrameStyle, c.Style);
    EXPECT_EQ(ColourBlock(10, 2, 21, 6, WindowColours),
              "............\n" + Repeated(3, ".bbbbbbbbbb.\n") + "............\n")
        << "style " << int{c.Style};
  }
}

// The numbers at both ends of 1 to 25 are windows like any other: defined,
// selected with their own colours and cursor, each kept apart from the other.
TEST(DefineWindow, WindowsOneAndTwentyFiveAreKeptApart) {
  StartHeadlessConsole();
  DefineWindow(1, 1, 1, 10, 5, WindowFrameSingle, White, Blue, "", "");
  DefineWindow(25, 11, 1, 20, 5, WindowFrameDouble, White, Green, "", "");
  EXPECT_TRUE(WindowDefined(1));
  EXPECT_TRUE(WindowDefined(25));
  EXPECT_FALSE(WindowDefined(24));
  SelectWindow(25, false);
  ConsoleWriteText("zz");
  LeaveWindow(25);
  SelectWindow(1, false);
  ConsoleWriteText("a");
  LeaveWindow(1);
  SelectWindow(25, false);
  ConsoleWriteText("y");
  EXPECT_EQ(ScreenBlock(1, 1, 20, 2),
            "┌────────┐╔════════╗\n"
            "│a       │║zzy     ║\n");
  EXPECT_EQ(ColourBlock(1, 1, 21, 2, WindowColours), Repeated(2, "bbbbbbbbbbgggggggggg.\n"));
  EXPECT_EQ(WindowTable().Records[25].CursorX, 3);
  EXPECT_EQ(WindowTable().Records[1].CursorX, 2);
}

TEST(DefineWindow, MonochromeMakesEveryWindowWhiteOnBlack) {
  StartHeadlessConsole(false);
  DefineWindow(5, 1, 1, 79, 5, WindowFrameSingle, White, Cyan, "Tabulatoren", "");
  EXPECT_EQ(ColourBlock(1, 1, 80, 5, WindowColours), Repeated(5, std::string(79, 'w') + ".\n"));
}

TEST(DefineWindow, NumbersOutsideOneToTwentyFiveChangeNothing) {
  StartHeadlessConsole();
  const std::string before = ScreenDump();
  DefineWindow(0, 1, 1, 10, 10, WindowFrameSingle, White, Blue, "x", "y");
  DefineWindow(26, 1, 1, 10, 10, WindowFrameSingle, White, Blue, "x", "y");
  EXPECT_EQ(ScreenDump(), before);
  EXPECT_FALSE(WindowDefined(0));
  EXPECT_FALSE(WindowDefined(26));
}

TEST(SelectWindow, ClearsOnlyTheInteriorAndKeepsEachWindowsCursor) {
  StartHeadlessConsole();
  DefineWindow(1, 1, 1, 10, 5, WindowFrameSingle, White, Blue, "Eins", "");
  DefineWindow(2, 11, 1, 20, 5, WindowFrameSingle, White, Green, "Zwei", "");
  SelectWindow(1, false);
  ConsoleWriteText("abc");
  LeaveWindow(1);
  SelectWindow(2, false);
  EXPECT_EQ(ConsoleWhereX(), 1);
  ConsoleWriteText("zz");
  LeaveWindow(2);
  SelectWindow(1, false);
  ConsoleWriteText("d");
  EXPECT_EQ(ScreenBlock(1, 1, 20, 5),
            "┌─Eins───┐┌─Zwei───┐\n"
            "│abcd    ││zz      │\n"
            "│        ││        │\n"
            "│        ││        │\n"
            "└────────┘└────────┘\n");
  LeaveWindow(1);
  SelectWindow(1, true);
  // Only window 1's interior cleared; the frames and titles stay.
  EXPECT_EQ(ScreenBlock(1, 1, 20, 5),
            "┌─Eins───┐┌─Zwei───┐\n"
            "│        ││zz      │\n"
            "│        ││        │\n"
            "│        ││        │\n"
            "└────────┘└────────┘\n");
  EXPECT_EQ(ConsoleWhereX(), 5) << "the remembered cursor, also after a clear";
  EXPECT_EQ(ColourBlock(1, 1, 21, 5, WindowColours), Repeated(5, "bbbbbbbbbbgggggggggg.\n"));
}

// Selecting a window takes its colours, whatever window was selected before.
TEST(SelectWindow, TakesTheWindowsColoursFromAnyOtherWindow) {
  StartHeadlessConsole();
  DefineWindow(1, 1, 1, 10, 5, WindowFrameSingle, Yellow, Blue, "Eins", "");
  DefineWindow(2, 11, 1, 20, 5, WindowFrameSingle, White, Green, "Zwei", "");
  SelectWindow(2, false);
  ConsoleWriteText("zz");
  SelectWindow(1, false);
  ConsoleWriteText("a");
  SelectWindow(2, false);
  ConsoleWriteText("y");
  EXPECT_EQ(ColourBlock(2, 2, 4, 2, {{0x1E, 'b'}, {0x2F, 'g'}}), "bbb\n");
  EXPECT_EQ(ColourBlock(12, 2, 14, 2, {{0x1E, 'b'}, {0x2F, 'g'}}), "ggg\n");
}

TEST(SelectWindow, UndefinedWindowsChangeNothing) {
  StartHeadlessConsole();
  SetWindow(3, 3, 9, 9);
  SelectWindow(7, true);
  SelectWindow(0, true);
  LeaveWindow(7);
  EXPECT_EQ(CurrentWindow().X1, 3);
  EXPECT_EQ(CurrentWindow().X2, 9);
}

// The table's initialisation undefines every window, the last number too:
// afterwards selecting and leaving them change nothing, and it sets the full
// screen.
TEST(InitWindowTable, UndefinesEveryWindowAndSetsTheFullScreen) {
  StartHeadlessConsole();
  for (const Byte number : {1, 13, 25}) DefineWindow(number, 2, 2, 20, 10, WindowFrameSingle, White, Blue, "", "");
  SetWindow(3, 3, 9, 9);
  InitWindowTable();
  EXPECT_EQ(CurrentWindow().X1, 1);
  EXPECT_EQ(CurrentWindow().Y2, 25);
  for (int number = 0; number <= 26; ++number) EXPECT_FALSE(WindowDefined(static_cast<Byte>(number))) << number;
  SetWindow(3, 3, 9, 9);
  for (const Byte number : {1, 13, 25}) {
    SelectWindow(number, true);
    LeaveWindow(number);
    EXPECT_EQ(CurrentWindow().X1, 3) << int{number};
    EXPECT_EQ(CurrentWindow().X2, 9) << int{number};
  }
}

TEST(WindowState, SaveAndRestorePutWindowAndCursorBack) {
  StartHeadlessConsole();
  SetWindow(10, 10, 40, 20);
  ConsoleGotoXY(4, 3);
  const WindowState state = SaveWindowState();
  FullScreen();
  ConsoleGotoXY(70, 20);
  RestoreWindowState(state);
  EXPECT_EQ(CurrentWindow().X1, 10);
  EXPECT_EQ(ConsoleWhereX(), 4);
  EXPECT_EQ(ConsoleWhereY(), 3);
}

// ----- The edges of the screen, the table's copy of the window, frameless titles -----

// Every rectangle on the screen is taken, up to its edges, one column or one
// row wide too: the console's window, the table's copy and the cursor at its
// top left.
TEST(SetWindow, TakesRectanglesUpToTheScreensEdges) {
  for (auto [x1, y1, x2, y2] :
       {std::array<int, 4>{1, 1, 1, 1}, std::array<int, 4>{1, 1, 1, 25}, std::array<int, 4>{80, 25, 80, 25},
        std::array<int, 4>{80, 1, 80, 25}, std::array<int, 4>{1, 25, 80, 25}, std::array<int, 4>{1, 1, 80, 1},
        std::array<int, 4>{1, 1, 80, 25}, std::array<int, 4>{40, 12, 40, 12}}) {
    StartHeadlessConsole();
    SetWindow(30, 10, 50, 20);
    ConsoleGotoXY(3, 3);
    SetWindow(static_cast<Byte>(x1), static_cast<Byte>(y1), static_cast<Byte>(x2), static_cast<Byte>(y2));
    int cx1, cy1, cx2, cy2;
    ConsoleGetWindow(cx1, cy1, cx2, cy2);
    const std::array<int, 4> want{x1, y1, x2, y2};
    EXPECT_EQ((std::array<int, 4>{cx1, cy1, cx2, cy2}), want);
    const WindowRect& current = CurrentWindow();
    EXPECT_EQ((std::array<int, 4>{current.X1, current.Y1, current.X2, current.Y2}), want);
    EXPECT_EQ(current.Width, x2 - x1 + 1) << x1 << "," << y1 << "," << x2 << "," << y2;
    EXPECT_EQ(current.Height, y2 - y1 + 1) << x1 << "," << y1 << "," << x2 << "," << y2;
    EXPECT_EQ(ConsoleScreenCursorX(), x1) << x1 << "," << y1 << "," << x2 << "," << y2;
    EXPECT_EQ(ConsoleScreenCursorY(), y1) << x1 << "," << y1 << "," << x2 << "," << y2;
  }
}

// What SaveWindowState reports is the console's own window and cursor at every
// step: at start, after a window taken or refused, a window defined, selected
// and left; so a box that puts the state back puts back the window it found.
TEST(WindowState, IsTheConsolesWindowAndCursorAtEveryStep) {
  StartHeadlessConsole();
  const auto expectSame = [](const char* step) {
    const WindowState state = SaveWindowState();
    int x1, y1, x2, y2;
    ConsoleGetWindow(x1, y1, x2, y2);
    EXPECT_EQ((std::array<int, 6>{state.X1, state.Y1, state.X2, state.Y2, state.CursorX, state.CursorY}),
              (std::array<int, 6>{x1, y1, x2, y2, ConsoleWhereX(), ConsoleWhereY()}))
        << step;
  };
  expectSame("at start");
  ConsoleGotoXY(12, 7);
  expectSame("at start, the cursor moved");
  SetWindow(5, 5, 20, 10);
  expectSame("a window taken");
  SetWindow(5, 5, 81, 10);
  expectSame("a window refused");
  DefineWindow(3, 2, 2, 30, 12, WindowFrameDouble, Yellow, Blue, "Titel", "");
  expectSame("a window defined");
  LeaveWindow(3);
  expectSame("a window left");
  SelectWindow(3, false);
  ConsoleWriteText("abc");
  expectSame("a window selected and written");
  InitWindowTable();
  expectSame("the table initialised");
}

// Without a frame the title and footer are centred between the inner columns
// X1 + 1 and X2 - 1, by (X2 - X1 - 2 - L) div 2: texts of odd and even
// length in a window from column 1 to 10.
TEST(DefineWindow, FramelessTitlesAreCentredBetweenTheInnerColumns) {
  struct Case {
    const char* Text;
    const char* Row;
  };
  for (const Case& c : {Case{"a", "    a     "}, Case{"ab", "   ab     "}, Case{"abc", "   abc    "},
                        Case{"abcd", "  abcd    "}, Case{"abcdef", " abcdef   "}}) {
    StartHeadlessConsole();
    DefineWindow(6, 1, 1, 10, 3, WindowFrameNone, White, Blue, c.Text, c.Text);
    EXPECT_EQ(ScreenBlock(1, 1, 10, 3), std::string(c.Row) + "\n" + std::string(10, ' ') + "\n" + c.Row + "\n")
        << c.Text;
  }
}

// A window one column or one row wide has no room for a frame: it is defined
// and cleared in its colours, and nothing is drawn outside its rectangle in
// any frame style (only a frameless window's titles may stand on its row).
TEST(DefineWindow, AWindowWithNoRoomForAFrameIsClearedAndNothingDrawnBesideIt) {
  for (auto [x1, y1, x2, y2] :
       {std::array<int, 4>{5, 5, 5, 10}, std::array<int, 4>{5, 5, 12, 5}, std::array<int, 4>{5, 5, 5, 5}}) {
    for (const Byte style : {WindowFrameNone, WindowFrameSingle, WindowFrameDouble}) {
      StartHeadlessConsole();
      for (int y = 1; y <= ScreenRows; ++y) {
        ConsoleGotoXY(1, y);
        ConsoleWriteText(std::string(79, 'o'));
      }
      DefineWindow(8, static_cast<Byte>(x1), static_cast<Byte>(y1), static_cast<Byte>(x2), static_cast<Byte>(y2), style,
                   White, Blue, "T", "F");
      EXPECT_TRUE(WindowDefined(8));
      for (int y = 1; y <= ScreenRows; ++y) {
        std::string want = std::string(79, 'o') + " ";
        std::string colours = std::string(80, '.');
        std::string shown = ScreenText(y);
        if (y >= y1 && y <= y2) {
          // Inside: blanks, or a frameless window's title on its row.
          for (int x = x1; x <= x2; ++x) {
            if (shown[x - 1] == ' ' || (style == WindowFrameNone && y1 == y2)) shown[x - 1] = '_';
          }
          want.replace(x1 - 1, x2 - x1 + 1, std::string(x2 - x1 + 1, '_'));
          colours.replace(x1 - 1, x2 - x1 + 1, std::string(x2 - x1 + 1, 'b'));
        }
        ASSERT_EQ(shown, want) << x1 << "," << y1 << "," << x2 << "," << y2 << " style " << int{style};
        ASSERT_EQ(ColourBlock(1, y, 80, y, WindowColours), colours + "\n")
            << x1 << "," << y1 << "," << x2 << "," << y2 << " style " << int{style};
      }
    }
  }
}

// The frame styles by their numbers: 0 none, 1 a single line, 2 a double
// line, every other number none (and stored as 0).
TEST(DefineWindow, FrameStylesByTheirNumbers) {
  struct Case {
    int Style;
    int Stored;
    const char* Top;
  };
  for (const Case& c : {Case{0, 0, "  Kopf    "}, Case{1, 1, "┌─Kopf───┐"}, Case{2, 2, "╔═Kopf═══╗"},
                        Case{3, 0, "  Kopf    "}, Case{4, 0, "  Kopf    "}, Case{255, 0, "  Kopf    "}}) {
    StartHeadlessConsole();
    DefineWindow(9, 11, 3, 20, 5, static_cast<Byte>(c.Style), White, Blue, "Kopf", "");
    EXPECT_EQ(ScreenBlock(11, 3, 20, 3), std::string(c.Top) + "\n") << "style " << c.Style;
    EXPECT_EQ(WindowTable().Records[9].FrameStyle, c.Stored) << "style " << c.Style;
  }
}

}  // namespace
