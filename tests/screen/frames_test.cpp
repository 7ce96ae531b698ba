// Frames, titles, centred text and colour correction, drawn on the headless page.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "common/colours.h"
#include "console/page.h"
#include "screen/frames.h"
#include "support/headless_fixture.h"

namespace {

// Draws frames, centred texts and coloured texts on the headless page and compares the cells with
// expected pictures and attributes. Each test starts a fresh console, sets window, cursor or
// colours as needed, makes the call and reads glyphs and colours back from the page. The
// arithmetic of column positions, the 79 character limit and the correction of colours are checked
// at their boundaries, where truncation or a value one too high would show.
TEST(DrawBox, SingleLineFrameWithTitleAndFooter) {
  StartHeadlessConsole();
  DrawBox(1, 6, 20, 25, StyleSingleLine, false, "Byteweise", "zorvinta.txt");
  EXPECT_EQ(ScreenBlock(1, 5, 21, 25),
            "                     \n"
            "┌────Byteweise─────┐ \n" +
                Repeated(18, "│                  │ \n") + "└──zorvinta.txt────┘ \n");
  // The frame in the current colours, title and footer in TitleColour and
  // FooterColour (white).
  EXPECT_EQ(ColourBlock(1, 6, 20, 6, {{0x07, '.'}, {0x0F, 'w'}}), ".....wwwwwwwww......\n");
  // The 12 characters of the footer fill columns 4 to 15, and the edge on both sides keeps the
  // current colours.
  EXPECT_EQ(ColourBlock(1, 25, 20, 25, {{0x07, '.'}, {0x0F, 'w'}}), "...wwwwwwwwwwww.....\n");
}

struct StyleCase {
  const char* Name;
  Byte Style;
  const char* Golden;  // rows 1 to 6, columns 1 to 7, around the frame from (2, 2) to (6, 5)
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of StyleCase. Without it a failing case would be described by its raw bytes.
void PrintTo(const StyleCase& c, std::ostream* out) { *out << c.Name; }

// Empty because each test starts its own console; the class serves to carry the parameter.
class FrameStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(FrameStyles, UseTheirCharacterSet) {
  const StyleCase& c = GetParam();
  StartHeadlessConsole();
  // Title and footer are empty so that both horizontal edges show the style's characters unbroken.
  // The frame leaves a blank ring inside the block that is compared, which would reveal a cell
  // drawn outside it.
  DrawBox(2, 2, 6, 5, c.Style, false, "", "");
  EXPECT_EQ(ScreenBlock(1, 1, 7, 6), c.Golden) << "style " << int(c.Style);
}

// The interior is three columns by two rows, so corners, edges and sides can be told apart. Block
// uses different glyphs for top and bottom and for left and right, which would expose swapped
// edges.
INSTANTIATE_TEST_SUITE_P(Styles, FrameStyles,
                         ::testing::Values(StyleCase{"DoubleLine", StyleDoubleLine,
                                                     "       \n"
                                                     " ╔═══╗ \n"
                                                     " ║   ║ \n"
                                                     " ║   ║ \n"
                                                     " ╚═══╝ \n"
                                                     "       \n"},
                                           StyleCase{"Block", StyleBlock,
                                                     "       \n"
                                                     " ▄▄▄▄▄ \n"
                                                     " ▌   ▐ \n"
                                                     " ▌   ▐ \n"
                                                     " ▀▀▀▀▀ \n"
                                                     "       \n"},
                                           StyleCase{"Square", StyleSquare,
                                                     "       \n"
                                                     " ■■■■■ \n"
                                                     " ■   ■ \n"
                                                     " ■   ■ \n"
                                                     " ■■■■■ \n"
                                                     "       \n"},
                                           StyleCase{"SingleLine", StyleSingleLine,
                                                     "       \n"
                                                     " ┌───┐ \n"
                                                     " │   │ \n"
                                                     " │   │ \n"
                                                     " └───┘ \n"
                                                     "       \n"},
                                           StyleCase{"OtherByte", '*',  // any other byte: a single line
                                                     "       \n"
                                                     " ┌───┐ \n"
                                                     " │   │ \n"
                                                     " │   │ \n"
                                                     " └───┘ \n"
                                                     "       \n"}),
                         [](const ::testing::TestParamInfo<StyleCase>& style) {
                           // GoogleTest accepts letters, digits and underscores in a parameter
                           // name and needs each name to be unique within the suite, so Name holds
                           // no spaces.
                           return std::string(style.param.Name);
                         });

// With Clear the current window is cleared in the current colours before the
// frame is drawn into it (its coordinates relative to the window); without it
// what the window held stays around the frame. Cells outside the window stay
// either way.
TEST(DrawBox, ClearEmptiesTheCurrentWindowFirst) {
  struct Case {
    bool Clear;
    const char* Glyphs;   // columns 1 to 11, rows 1 to 6; the window is columns 3 to 10, rows 2 to 5
    const char* Colours;  // '.' light grey on black, 'b' light grey on blue
  };
  for (const Case& c : {Case{true,
                             "xxxxxxxxxxx\n"
                             "xx ┌───┐  x\n"
                             "xx │   │  x\n"
                             "xx └───┘  x\n"
                             "xx        x\n"
                             "xxxxxxxxxxx\n",
                             "...........\n"
                             "..bbbbbbbb.\n"
                             "..bbbbbbbb.\n"
                             "..bbbbbbbb.\n"
                             "..bbbbbbbb.\n"
                             "...........\n"},
                        Case{false,
                             "xxxxxxxxxxx\n"
                             "xxx┌───┐xxx\n"
                             "xxx│xxx│xxx\n"
                             "xxx└───┘xxx\n"
                             "xxxxxxxxxxx\n"
                             "xxxxxxxxxxx\n",
                             "...........\n"
                             "...bbbbb...\n"
                             "...b...b...\n"
                             "...bbbbb...\n"
                             "...........\n"
                             "...........\n"}}) {
    StartHeadlessConsole();
    // 80 * 6 characters fill rows 1 to 6 completely, so a cell that was cleared or drawn over
    // stands out against the x's.
    ConsoleWriteText(std::string(80 * 6, 'x'));
    ConsoleSetWindow(3, 2, 10, 5);
    // Set after the x's are written: they stay light grey on black (0x07), while what DrawBox
    // clears or draws becomes light grey on blue (0x17).
    ConsoleSetBackground(Blue);
    // Relative to the window at (3, 2), columns 2 to 6 and rows 1 to 3 land on screen columns 4 to
    // 8 and rows 2 to 4. That leaves window cells around the frame to show whether they were
    // cleared.
    DrawBox(2, 1, 6, 3, StyleSingleLine, c.Clear, "", "");
    EXPECT_EQ(ScreenBlock(1, 1, 11, 6), c.Glyphs) << (c.Clear ? "with" : "without") << " Clear";
    EXPECT_EQ(ColourBlock(1, 1, 11, 6, {{0x07, '.'}, {0x17, 'b'}}), c.Colours)
        << (c.Clear ? "with" : "without") << " Clear";
  }
}

TEST(DrawBox, TitleThatDoesNotFitLeavesTheEdgeWhole) {
  StartHeadlessConsole();
  DrawBox(1, 1, 10, 3, StyleSingleLine, false, "123456789", "12345678");  // room is 10 - 1 - 2 = 7
  EXPECT_EQ(ScreenBlock(1, 1, 10, 3),
            "┌────────┐\n"
            "│        │\n"
            "└────────┘\n");
  // Seven characters just fit: the title starts in column 2 and ends in column 8, leaving one edge
  // character before the corner.
  DrawBox(1, 1, 10, 3, StyleSingleLine, false, "1234567", "");
  EXPECT_EQ(ScreenBlock(1, 1, 10, 3),
            "┌1234567─┐\n"
            "│        │\n"
            "└────────┘\n");
}

// The room's rule holds at its boundary for the footer as for the title: a
// text of exactly the room (7 here) is written, one more leaves the edge whole.
TEST(DrawBox, FooterOfExactlyTheRoomIsWrittenAndOneMoreIsNot) {
  StartHeadlessConsole();
  DrawBox(1, 1, 10, 3, StyleSingleLine, false, "", "1234567");
  EXPECT_EQ(ScreenBlock(1, 1, 10, 3),
            "┌────────┐\n"
            "│        │\n"
            "└1234567─┘\n");
  // Drawn over the previous frame without a restart, so the edge must also replace the footer that
  // stood there.
  DrawBox(1, 1, 10, 3, StyleSingleLine, false, "", "12345678");
  EXPECT_EQ(ScreenBlock(1, 1, 10, 3),
            "┌────────┐\n"
            "│        │\n"
            "└────────┘\n");
}

// The columns fit halving span and length separately for a title, 18 / 2 - 9 / 2 = 5 and so column
// 6, but halving their difference for WriteCentered, (18 - 9) / 2 = 4 and so column 5. The span
// meant is X2 - X1, which is 18 here. Using one formula for both would move one of the texts by a
// column.
TEST(DrawBox, TitleColumnDiffersFromWriteCenteredOnlyForEvenWidthAndOddLength) {
  StartHeadlessConsole();
  DrawBox(1, 1, 19, 3, StyleSingleLine, false, "ABCDEFGHI", "");
  WriteCentered(1, 19, 5, "ABCDEFGHI", false, false);
  EXPECT_EQ(ScreenBlock(1, 1, 19, 5),
            "┌────ABCDEFGHI────┐\n"  // from column 6
            "│                 │\n"
            "└─────────────────┘\n"
            "                   \n"
            "    ABCDEFGHI      \n");  // from column 5
}

// Start is the expected screen column of the first character when a text of Length characters is
// centred between X1 and X2.
struct CenterCase {
  int X1, X2, Length, Start;
};

void PrintTo(const CenterCase& c, std::ostream* out) {
  *out << c.Length << " in " << c.X1 << ".." << c.X2 << " from " << c.Start;
}

class Centering : public ::testing::TestWithParam<CenterCase> {};

TEST_P(Centering, StartsAtTheTruncatedHalfDifference) {
  const CenterCase& c = GetParam();
  StartHeadlessConsole();
  WriteCentered(static_cast<Byte>(c.X1), static_cast<Byte>(c.X2), 3,
                std::string(static_cast<std::size_t>(c.Length), 'x'), false, false);
  int first = 0;
  // Scanning from right to left leaves the leftmost x in first; 0 remains if the row holds none.
  for (int x = 80; x >= 1; --x)
    if (ConsoleScreenChar(x, 3) == 'x') first = x;
  EXPECT_EQ(first, c.Start) << c.X1 << ".." << c.X2 << " length " << c.Length;
}

// The start is X1 + (X2 - X1 - Length) / 2, truncated towards zero. Length 9 in 2..19 gives 2 + 8
// / 2 = 6. Length 18 gives 2 + (-1) / 2 = 2, and length 20 gives 2 + (-3) / 2 = 1, one column left
// of X1. Rounding down instead would shift both of the longer texts by one more column.
INSTANTIATE_TEST_SUITE_P(Cases, Centering,
                         ::testing::Values(CenterCase{2, 19, 9, 6}, CenterCase{2, 19, 18, 2}, CenterCase{2, 19, 20, 1},
                                           CenterCase{1, 19, 9, 5}, CenterCase{13, 30, 18, 13}),
                         [](const ::testing::TestParamInfo<CenterCase>& param) {
                           const CenterCase& c = param.param;
                           // X1 has to be part of the name: length 9 up to column 19 occurs with
                           // X1 of 2 and of 1, and equal names would clash.
                           return "Length" + std::to_string(c.Length) + "In" + std::to_string(c.X1) + "To" +
                                  std::to_string(c.X2);
                         });

TEST(WriteCentered, AStartColumnBelowOneIsIgnoredAndTheTextGoesAtTheCursor) {
  StartHeadlessConsole();
  // Parks the cursor far from row 2, so text written at the cursor cannot be mistaken for text at
  // the requested position.
  ConsoleGotoXY(40, 10);
  WriteCentered(1, 3, 2, std::string(25, 'y'), false, false);  // 1 + (2 - 25) / 2 = -10: byte 246
  EXPECT_EQ(ConsoleScreenChar(40, 10), 'y');
  EXPECT_EQ(ConsoleScreenChar(1, 2), ' ');
}

TEST(WriteCentered, InverseAndBlinkLeaveTheDefaultColours) {
  StartHeadlessConsole();
  ConsoleSetForeground(4);
  ConsoleSetBackground(2);
  WriteCentered(1, 10, 1, "ab", true, false);
  // "ab" starts at 1 + (9 - 2) / 2 = column 4, so column 5 holds the "b". The attribute 0x70 shows
  // that the red on green set before plays no part.
  EXPECT_EQ(ConsoleScreenAttr(5, 1), 0x70) << "black on light grey";
  EXPECT_EQ(ConsoleAttribute(), 0x0F);
  WriteCentered(1, 10, 2, "ab", false, true);
  // White on black is 0x0F, and the blink bit 0x80 on top makes 0x8F.
  EXPECT_EQ(ConsoleScreenAttr(5, 2), 0x8F);
  EXPECT_EQ(ConsoleAttribute(), 0x0F);
}

TEST(WriteInColour, UsesTheColourThenTheDefaultForeground) {
  StartHeadlessConsole();
  ConsoleSetForeground(3);
  ConsoleSetBackground(1);
  WriteInColour(1, 1, 14, "c");
  EXPECT_EQ(ConsoleScreenAttr(1, 1), 0x1E);
  // The foreground goes to the default white, not back to the 3 set before, while the background
  // stays 1. A caller that wants its own foreground again has to set it anew, as the next line
  // does.
  EXPECT_EQ(ConsoleAttribute(), 0x1F);
  ConsoleSetForeground(3);
  WriteInColour(2, 1, 0, "d");  // the default background: current colours
  EXPECT_EQ(ConsoleScreenAttr(2, 1), 0x13);
  StartHeadlessConsole(false);
  ConsoleSetForeground(3);
  WriteInColour(1, 1, 14, "e");
  // The mask compares the foreground alone; the requested 14 must not appear on a monochrome
  // console.
  EXPECT_EQ(ConsoleScreenAttr(1, 1) & 0x0F, 3) << "monochrome: current colours";
}

// Other default colours than white on black: both are kept and applied, and
// WriteInColour compares with the background kept.
TEST(DefaultColours, OtherThanWhiteOnBlackAreKeptAndApplied) {
  StartHeadlessConsole();
  SetDefaultColours(Yellow, Blue);
  EXPECT_EQ(DefaultForeground(), Yellow);
  EXPECT_EQ(DefaultBackground(), Blue);
  ApplyDefaultColours();
  EXPECT_EQ(ConsoleAttribute(), 0x1E);
  ConsoleSetForeground(3);
  // The requested colour equals the default background, blue, and would be unreadable as blue on
  // blue. The text therefore keeps foreground 3 on background 1, which is 0x13.
  WriteInColour(1, 1, Blue, "x");  // the default background: current colours
  EXPECT_EQ(ConsoleScreenAttr(1, 1), 0x13);
  // Puts white on black back, the pair that the tests expecting attribute 0x0F rely on.
  SetDefaultColours(White, Black);
}

TEST(DrawHorizontal, CountZeroOnlyMovesTheCursor) {
  StartHeadlessConsole();
  DrawHorizontal(5, 3, 0, 'z');
  EXPECT_EQ(ScreenText(3), std::string(80, ' '));
  EXPECT_EQ(ConsoleWhereX(), 5);
  EXPECT_EQ(ConsoleWhereY(), 3);
}

// Fg and Bg go into CheckColours, WantFg and WantBg are expected back, and Colour selects a colour
// or a monochrome console.
struct ColourCase {
  int Fg, Bg;
  bool Colour;
  int WantFg, WantBg;
};

void PrintTo(const ColourCase& c, std::ostream* out) {
  *out << c.Fg << " on " << c.Bg << (c.Colour ? " colour" : " monochrome") << " as " << c.WantFg << " on " << c.WantBg;
}

class ColourCheck : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourCheck, Corrects) {
  const ColourCase& c = GetParam();
  StartHeadlessConsole(c.Colour);
  Byte fg = static_cast<Byte>(c.Fg);
  Byte bg = static_cast<Byte>(c.Bg);
  // Both arguments are passed by reference and corrected in place, so the copies are what is
  // compared with the wanted values.
  CheckColours(fg, bg);
  EXPECT_EQ(fg, c.WantFg) << c.Fg << "," << c.Bg;
  EXPECT_EQ(bg, c.WantBg) << c.Fg << "," << c.Bg;
}

// Too high a foreground becomes 15 (16 on 1 gives 15 on 1) and too high a background becomes 0 (3
// on 9 gives 3 on 0). Equal colours become 15 on 0, as for 4 on 4. The monochrome cases end as 15
// on 0 although both pairs would be valid in colour.
INSTANTIATE_TEST_SUITE_P(Cases, ColourCheck,
                         ::testing::Values(ColourCase{16, 1, true, 15, 1}, ColourCase{3, 9, true, 3, 0},
                                           ColourCase{4, 4, true, 15, 0}, ColourCase{7, 7, true, 15, 0},
                                           ColourCase{14, 1, true, 14, 1}, ColourCase{14, 1, false, 15, 0},
                                           ColourCase{0, 7, false, 15, 0}),
                         [](const ::testing::TestParamInfo<ColourCase>& param) {
                           const ColourCase& c = param.param;
                           // The suffix keeps the names unique, since 14 on 1 is tested in colour
                           // and in monochrome.
                           return std::to_string(c.Fg) + "On" + std::to_string(c.Bg) +
                                  (c.Colour ? "InColour" : "InMonochrome");
                         });

// The limits of the colours a window may have: White and LightGrey are the
// highest foreground and background that stay, one above each is corrected.
INSTANTIATE_TEST_SUITE_P(Limits, ColourCheck,
                         ::testing::Values(ColourCase{15, 7, true, 15, 7}, ColourCase{0, 7, true, 0, 7},
                                           ColourCase{16, 7, true, 15, 7}, ColourCase{3, 8, true, 3, 0},
                                           ColourCase{0, 8, true, 15, 0}, ColourCase{255, 255, true, 15, 0}),
                         [](const ::testing::TestParamInfo<ColourCase>& param) {
                           const ColourCase& c = param.param;
                           return std::to_string(c.Fg) + "On" + std::to_string(c.Bg);
                         });

// Texts handed to the toolkit are cut at 79 characters: on row 5 of the full
// screen WriteAt and WriteCentered show at most 79, column 80 stays blank and
// nothing wraps onto the next row; a shorter text is shown whole.
TEST(WriteAt, AndWriteCenteredShowAtMostSeventyNineCharacters) {
  // One below the limit, the limit itself, one above it, and a length that would run over several
  // rows if it were not cut.
  for (const std::size_t length : {std::size_t{78}, std::size_t{79}, std::size_t{80}, std::size_t{200}}) {
    const std::size_t shown = length < 79 ? length : 79;
    StartHeadlessConsole();
    WriteAt(1, 5, std::string(length, 'a'));
    WriteCentered(1, 80, 7, std::string(length, 'c'), false, false);
    EXPECT_EQ(ScreenText(5), std::string(shown, 'a') + std::string(80 - shown, ' ')) << length;
    EXPECT_EQ(ScreenText(6), std::string(80, ' ')) << length;
    // Centred by (79 - shown) div 2: from column 1 for 79 characters.
    const std::size_t from = (79 - shown) / 2;
    EXPECT_EQ(ScreenText(7), std::string(from, ' ') + std::string(shown, 'c') + std::string(80 - from - shown, ' '))
        << length;
    EXPECT_EQ(ScreenText(8), std::string(80, ' ')) << length;
  }
}

// A frame needs two columns and two rows: a rectangle one column or one row
// wide, or inverted, leaves the screen as it was (nothing cleared, no title);
// two by two is the smallest frame, its four corners.
TEST(DrawBox, NothingWithoutRoomForAFrameAndFourCornersAtTwoByTwo) {
  // In turn: one column wide, one row high, a single cell, left and right swapped, top and bottom
  // swapped.
  for (auto [x1, y1, x2, y2] :
       {std::array<int, 4>{5, 5, 5, 10}, std::array<int, 4>{5, 5, 12, 5}, std::array<int, 4>{5, 5, 5, 5},
        std::array<int, 4>{12, 5, 5, 10}, std::array<int, 4>{5, 10, 12, 5}}) {
    for (const Byte style : {StyleSingleLine, StyleDoubleLine, StyleBlock}) {
      StartHeadlessConsole();
      for (int y = 1; y <= ScreenRows; ++y) {
        ConsoleGotoXY(1, y);
        // Writes 79 characters instead of 80, because filling the last cell of the bottom row
        // would scroll the screen.
        ConsoleWriteText(std::string(79, 'o'));
      }
      const std::string before = ScreenDump();
      // Clear is on and both texts are given, so a call that cleared or wrote anything before
      // rejecting the rectangle would change the dump.
      DrawBox(static_cast<Byte>(x1), static_cast<Byte>(y1), static_cast<Byte>(x2), static_cast<Byte>(y2), style, true,
              "T", "F");
      EXPECT_EQ(ScreenDump(), before) << x1 << "," << y1 << "," << x2 << "," << y2 << " style " << int{style};
    }
  }
  StartHeadlessConsole();
  DrawBox(5, 5, 6, 6, StyleSingleLine, false, "", "");
  EXPECT_EQ(ScreenBlock(4, 4, 7, 7),
            "    \n"
            " ┌┐ \n"
            " └┘ \n"
            "    \n");
}

}  // namespace
