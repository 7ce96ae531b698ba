// The text page: writing, wrapping, scrolling, the four controls, colours,
// cursor moves, Ctrl-Break and line input on the headless console.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/framedue.h"
#include "console/input.h"
#include "console/page.h"
#include "console/tones.h"
#include "support/headless_fixture.h"

namespace {

struct WriteCase {
  const char* Name;
  int X1, Y1, X2, Y2;  // output window
  std::string Text;
  int CursorX, CursorY;           // expected, relative to the window
  std::vector<std::string> Rows;  // expected window rows from its top
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.Name; }

class PageWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(PageWrite, LeavesTheWindowAsExpected) {
  const WriteCase& c = GetParam();
  StartHeadlessConsole();
  ConsoleSetWindow(c.X1, c.Y1, c.X2, c.Y2);
  ConsoleWriteText(c.Text);
  EXPECT_EQ(ConsoleWhereX(), c.CursorX) << c.Name;
  EXPECT_EQ(ConsoleWhereY(), c.CursorY) << c.Name;
  for (std::size_t i = 0; i < c.Rows.size(); ++i)
    EXPECT_EQ(ScreenText(c.Y1 + static_cast<int>(i), c.X1, c.X2), c.Rows[i]) << c.Name << " row " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageWrite,
    ::testing::Values(
        WriteCase{"plain", 2, 2, 6, 4, "ab", 3, 1, {"ab   ", "     ", "     "}},
        WriteCase{"wrap at the right edge", 2, 2, 6, 4, "abcdefg", 3, 2, {"abcde", "fg   ", "     "}},
        WriteCase{"carriage return to the left edge", 2, 2, 6, 4, "abc\rX", 2, 1, {"Xbc  ", "     ", "     "}},
        WriteCase{"line feed keeps the column", 2, 2, 6, 4, "ab\ncd", 5, 2, {"ab   ", "  cd ", "     "}},
        WriteCase{"backspace stops at the left edge", 2, 2, 6, 4, "a\b\b\bZ", 2, 1, {"Z    ", "     ", "     "}},
        WriteCase{"bottom right cell scrolls", 2, 2, 4, 3, "abcdef", 1, 2, {"def", "   "}},
        WriteCase{"line feed at the bottom scrolls", 1, 1, 3, 2, "ab\r\ncd\r\n", 1, 2, {"cd ", "   "}},
        WriteCase{"single row window", 1, 1, 3, 1, "abcd", 2, 1, {"d  "}}),
    [](const auto& testInfo) {
      std::string name = testInfo.param.Name;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The page as the program finds it at its start, whatever ran before: every
// cell a blank in light grey on black (7), the whole screen the window, the
// cursor at the top left in the usual shape (scan lines 6 to 7), shown.
TEST(Page, StartsAsTheProgramFindsTheScreen) {
  StartHeadlessConsole();
  ConsoleSetWindow(3, 3, 9, 9);
  ConsoleSetAttribute(0x1F);
  ConsoleWriteText("earlier");
  ConsoleSetCursorShape(0, 7);
  ConsoleResetPage();
  int cells = 0;
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) cells += ConsoleScreenChar(x, y) == ' ' && ConsoleScreenAttr(x, y) == 7;
  EXPECT_EQ(cells, 80 * 25);
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ConsoleGetWindow(x1, y1, x2, y2);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({1, 1, 80, 25}));
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
  EXPECT_EQ(ConsoleAttribute(), 7);
  EXPECT_EQ(ConsoleStartupAttribute(), 7);
  uint8_t start = 0, end = 0;
  ConsoleGetCursorShape(start, end);
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 7);
  EXPECT_TRUE(ConsoleCursorShown());
}

TEST(Page, ScrollingFillsTheNewRowInTheCurrentAttributeAndLeavesTheRestAlone) {
  StartHeadlessConsole();
  ConsoleSetWindow(1, 1, 80, 25);
  ConsoleWriteText("outside");
  ConsoleSetWindow(3, 3, 5, 4);
  ConsoleSetForeground(14);
  ConsoleSetBackground(1);
  ConsoleWriteText("abc\r\n\n");
  EXPECT_EQ(ConsoleScreenAttr(3, 4), 0x1E);
  EXPECT_EQ(ScreenText(1, 1, 7), "outside");
  EXPECT_EQ(ScreenText(3, 3, 5), "   ");
  EXPECT_EQ(ConsoleScreenAttr(6, 4), 7) << "cells right of the window keep their attribute";
}

TEST(Page, ColoursFollowTheForegroundAndBackgroundRules) {
  StartHeadlessConsole();
  ConsoleSetAttribute(0x00);
  ConsoleSetForeground(20);  // above 15: low four bits and blink
  EXPECT_EQ(ConsoleAttribute(), 0x84);
  ConsoleSetBackground(13);  // low three bits
  EXPECT_EQ(ConsoleAttribute(), 0xD4);
  ConsoleSetForeground(9);  // 15 or less: blink off
  EXPECT_EQ(ConsoleAttribute(), 0x59);
}

TEST(Page, CursorMovesOutsideTheWindowAreIgnored) {
  StartHeadlessConsole();
  ConsoleSetWindow(10, 10, 20, 12);
  ConsoleGotoXY(3, 2);
  ConsoleGotoXY(12, 1);
  ConsoleGotoXY(0, 1);
  ConsoleGotoXY(1, 4);
  EXPECT_EQ(ConsoleWhereX(), 3);
  EXPECT_EQ(ConsoleWhereY(), 2);
  EXPECT_EQ(ConsoleScreenCursorX(), 12);
  EXPECT_EQ(ConsoleScreenCursorY(), 11);
}

TEST(Page, ClearTouchesOnlyTheWindowAndHomesTheCursor) {
  StartHeadlessConsole();
  ConsoleWriteText("xxxxxxxx");
  ConsoleSetWindow(3, 1, 5, 2);
  ConsoleSetBackground(4);
  ConsoleClear();
  EXPECT_EQ(ScreenText(1, 1, 8), "xx   xxx");
  EXPECT_EQ(ConsoleScreenAttr(4, 2), 0x47);
  EXPECT_EQ(ConsoleScreenCursorX(), 3);
}

TEST(Page, NumbersAreWrittenInDecimal) {
  StartHeadlessConsole();
  ConsoleWriteNumber(0);
  ConsoleWriteChar(' ');
  ConsoleWriteNumber(-32768);
  ConsoleWriteChar(' ');
  ConsoleWriteNumber(2000);
  EXPECT_EQ(ScreenText(1, 1, 13), "0 -32768 2000");
}

TEST(Page, EveryByteButTheFourControlsIsDrawn) {
  StartHeadlessConsole();
  for (int b = 0; b < 256; ++b)
    if (b != 7 && b != 8 && b != 10 && b != 13) ConsoleWriteChar(static_cast<uint8_t>(b));
  EXPECT_EQ(ConsoleScreenChar(1, 1), 0);
  EXPECT_EQ(ConsoleScreenChar(8, 1), 9) << "0..6, then 9";
  EXPECT_EQ(ConsoleScreenChar(12, 4), 255) << "252 glyphs fill three rows and 12 cells";
  EXPECT_EQ(HeadlessSoundLog(), "");
}

// A control that only moves the cursor (a line end's parts, a backspace, a
// bell that moves nothing) still changes what the screen must show: after a
// frame, the page is to be shown again, with the cursor where it is now.
TEST(Page, EveryControlWrittenAloneAfterAFrameWantsTheNextFrame) {
  for (const uint8_t control : {13, 8, 10, 7}) {
    for (const bool asText : {true, false}) {
      SCOPED_TRACE(std::to_string(control) + (asText ? " as text" : " as a character"));
      StartHeadlessConsole();
      ConsoleWriteText("ab");
      ConsoleMarkClean();  // the frame that shows "ab"
      if (asText) {
        ConsoleWriteText(std::string(1, static_cast<char>(control)));
      } else {
        ConsoleWriteChar(control);
      }
      EXPECT_TRUE(ConsolePageDirty());
    }
  }
}

TEST(Page, TheBellByteSoundsAToneAndDrawsNothing) {
  StartHeadlessConsole();
  ConsoleWriteText("a\ab");
  EXPECT_EQ(ScreenText(1, 1, 3), "ab ");
  EXPECT_NE(HeadlessSoundLog().find("sound"), std::string::npos);
}

// While a tone sounds (the bell byte's, or one a caller starts before
// ConsoleDelay), the page with what came before the wait is on the screen: a
// complete frame is shown before the wait.
struct ShownCase {
  const char* Name;
  void (*Body)();
  const char* Steps;  // the tones, the complete frames and the waits, in order
  const char* Shown;  // row 1, first 2 columns, in the frame
};

void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.Name; }

std::string BellSteps;
std::string BellShown;

class ToneWait : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ToneWait, SoundsWithThePageShown) {
  const ShownCase& c = GetParam();
  StartHeadlessConsole();
  BellSteps.clear();
  BellShown.clear();
  ConsoleBackend spy = ConsoleGetBackend();
  spy.Sound = [](int hz) { BellSteps += "sound " + std::to_string(hz) + ";"; };
  spy.Present = [](bool force) {
    if (!force) return;
    BellSteps += "frame;";
    BellShown = ScreenText(1, 1, 2);
  };
  spy.Delay = [](int ms) { BellSteps += "wait " + std::to_string(ms) + ";"; };
  ConsoleSetBackend(&spy);
  c.Body();
  ConsoleSetBackend(&HeadlessBackend);
  EXPECT_EQ(BellSteps, c.Steps) << c.Name;
  EXPECT_EQ(BellShown, c.Shown) << c.Name << ": the frame shows what came before the wait";
}

INSTANTIATE_TEST_SUITE_P(Cases, ToneWait,
                         ::testing::Values(ShownCase{"TheBellByte", [] { ConsoleWriteText("a\ab"); },
                                                     "sound 800;frame;wait 50;sound 0;", "a "},
                                           ShownCase{"ConsoleDelay",
                                                     [] {
                                                       ConsoleWriteText("ab");
                                                       ConsoleSound(500);
                                                       ConsoleDelay(200);
                                                       ConsoleNoSound();
                                                     },
                                                     "sound 500;frame;wait 200;sound 0;", "ab"}),
                         [](const ::testing::TestParamInfo<ShownCase>& param) { return param.param.Name; });

// A break pending when output comes is acted on before any of it: "^C" at
// the cursor, a line end, the keys typed ahead dropped, the end with 255.
struct OutputCase {
  const char* Name;
  void (*Output)();
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.Name; }

class BreakAtAnOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(BreakAtAnOutput, WritesCaretCAtTheCursorDropsTypeaheadAndEndsWith255) {
  const OutputCase& c = GetParam();
  StartHeadlessConsole();
  ConsoleSetWindow(5, 5, 30, 10);
  ConsoleWriteText("abc");
  HeadlessPushKeys("xyz");
  ConsoleRequestBreak();
  EXPECT_EQ(ExitStatusOf(c.Output), 255) << c.Name;
  EXPECT_EQ(ScreenText(5, 5, 12), "abc^C   ") << c.Name;
  EXPECT_EQ(ScreenText(6, 5, 12), "        ") << c.Name;
  EXPECT_EQ(ConsoleWhereX(), 1) << c.Name;
  EXPECT_EQ(ConsoleWhereY(), 2) << c.Name;
  EXPECT_EQ(HeadlessPendingKeys(), 0) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BreakAtAnOutput,
                         ::testing::Values(OutputCase{"Text", [] { ConsoleWriteText("never"); }},
                                           OutputCase{"Char", [] { ConsoleWriteChar('x'); }},
                                           OutputCase{"Number", [] { ConsoleWriteNumber(42); }},
                                           OutputCase{"LineEnd", [] { ConsoleWriteLineEnd(); }},
                                           OutputCase{"Clear", [] { ConsoleClear(); }}),
                         [](const ::testing::TestParamInfo<OutputCase>& param) { return param.param.Name; });

TEST(Page, BreakIsAlsoTakenAtTheNextKeyRead) {
  StartHeadlessConsole();
  HeadlessPushKeys("a");
  ConsoleRequestBreak();
  EXPECT_EQ(ExitStatusOf([] { ConsoleReadKey(); }), 255);
  EXPECT_EQ(ScreenText(1, 1, 2), "^C");
}

// A break requested while a tone's wait runs (the backend's wait comes back
// with it pending) is acted on as the wait ends, before the wait's caller goes
// on: the bell byte's tone in text, and ConsoleDelay.
struct WaitBreakCase {
  const char* Name;
  void (*Body)();
  const char* Shown;  // row 1, first 4 columns, after the end
  const char* Steps;  // the tones and waits: nothing after the wait
};

void PrintTo(const WaitBreakCase& c, std::ostream* out) { *out << c.Name; }

std::string WaitSteps;

class BreakDuringAWait : public ::testing::TestWithParam<WaitBreakCase> {};

TEST_P(BreakDuringAWait, EndsWith255AsTheWaitEnds) {
  const WaitBreakCase& c = GetParam();
  StartHeadlessConsole();
  WaitSteps.clear();
  ConsoleBackend spy = ConsoleGetBackend();
  spy.Sound = [](int hz) { WaitSteps += "sound " + std::to_string(hz) + ";"; };
  spy.Delay = [](int ms) {
    WaitSteps += "wait " + std::to_string(ms) + ";";
    ConsoleRequestBreak();
  };
  ConsoleSetBackend(&spy);
  const int status = ExitStatusOf(c.Body);
  ConsoleSetBackend(&HeadlessBackend);
  EXPECT_EQ(status, 255) << c.Name;
  EXPECT_EQ(ScreenText(1, 1, 4), c.Shown) << c.Name;
  EXPECT_EQ(WaitSteps, c.Steps) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BreakDuringAWait,
                         ::testing::Values(WaitBreakCase{"TheBellsTone", [] { ConsoleWriteText("a\ab"); }, "a^C ",
                                                         "sound 800;wait 50;"},
                                           WaitBreakCase{"ConsoleDelay",
                                                         [] {
                                                           ConsoleDelay(200);
                                                           WaitSteps += "returned;";
                                                         },
                                                         "^C  ", "wait 200;"}),
                         [](const ::testing::TestParamInfo<WaitBreakCase>& param) { return param.param.Name; });

struct LineCase {
  const char* Name;
  std::string Keys;
  std::string Stored;
  std::string Shown;  // row 1 afterwards, first 10 columns
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.Name; }

class LineInput : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineInput, StoresAndEchoes) {
  const LineCase& c = GetParam();
  StartHeadlessConsole();
  HeadlessPushKeys(c.Keys);
  EXPECT_EQ(ConsoleReadLine(), c.Stored) << c.Name;
  EXPECT_EQ(ScreenText(1, 1, 10), c.Shown) << c.Name;
  EXPECT_EQ(ConsoleWhereY(), 2) << c.Name << ": Enter writes a line end";
  EXPECT_EQ(ConsoleWhereX(), 1) << c.Name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, LineInput,
    ::testing::Values(LineCase{"plain", "abc\r", "abc", "abc       "},
                      LineCase{"backspace", "abc\bd\r", "abd", "abd       "},
                      LineCase{"escape clears", "abc\x1b" "de\r", "de", "de        "},
                      LineCase{"controls ignored", "a\x01\tb\r", "ab", "ab        "},
                      LineCase{"extended keys never stored", std::string("a") + std::string(1, '\0') + "Kb\r", "ab",
                               "ab        "},
                      LineCase{"backspace on empty line", "\b\bx\r", "x", "x         "},
                      LineCase{"blanks and bytes from 127 on stored", "a b\x7f\x84\r", "a b\x7f\x84",
                               "a b\x7f\x84     "}),
    [](const auto& testInfo) {
      // clang-format on
      std::string name = testInfo.param.Name;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(LineInputLimit, KeepsAtMost126Characters) {
  StartHeadlessConsole();
  HeadlessPushKeys(std::string(130, 'q') + "\r");
  EXPECT_EQ(ConsoleReadLine().size(), 126u);
}

TEST(Page, ReadPageAndWritePageCopyTheWholeScreen) {
  StartHeadlessConsole();
  ConsoleSetForeground(12);
  ConsoleWriteText("snapshot");
  uint8_t saved[PageSize];
  ConsoleReadPage(saved);
  ConsoleClear();
  ConsoleWritePage(saved);
  EXPECT_EQ(ScreenText(1, 1, 8), "snapshot");
  EXPECT_EQ(ConsoleScreenAttr(1, 1), 12);
  EXPECT_EQ(ConsoleScreenCursorX(), 1) << "the copy does not move the cursor";
}

}  // namespace
