// Display services: cursor shape, tones, waiting for one key, screen copies.
#include <gtest/gtest.h>

#include "console/page.h"
#include "screen/display.h"
#include "support/headless_fixture.h"

namespace {

// Exercises the display services against the headless console, reading results back from the
// cursor shape, the sound log, the pending keys and the page itself. The cursor test depends on
// order: the shape has to be set before the services start, since that is the shape ShowCursor
// later brings back.
TEST(Display, HideThenShowGivesBackTheShapeFoundAtStart) {
  for (auto [start, end] : {std::pair<uint8_t, uint8_t>{6, 7}, {0, 7}, {12, 13}}) {
    StartHeadlessConsole();
    ConsoleSetCursorShape(start, end);
    InitDisplayServices();
    HideCursor();
    uint8_t s, e;
    ConsoleGetCursorShape(s, e);
    EXPECT_EQ(s, 32);
    EXPECT_EQ(e, 0);
    EXPECT_FALSE(CursorVisible());
    EXPECT_FALSE(ConsoleCursorShown());
    ShowCursor();
    ConsoleGetCursorShape(s, e);
    EXPECT_EQ(s, start);
    EXPECT_EQ(e, end);
    EXPECT_TRUE(CursorVisible());
  }
}

TEST(Display, BeepAlwaysSoundsAndBeepTimesOnlyWhenEnabled) {
  StartHeadlessConsole();
  BeepTimes(1);
  EXPECT_EQ(HeadlessSoundLog(), "");
  Beep();
  EXPECT_EQ(HeadlessSoundLog(), "sound 500;delay 200;nosound;");
  HeadlessClearSoundLog();
  SetSoundEnabled(true);
  BeepTimes(2);
  BeepTimes(0);
  SetSoundEnabled(false);
  // Two tones in all: BeepTimes(2) gives both and BeepTimes(0) adds none.
  EXPECT_EQ(HeadlessSoundLog(), "sound 500;delay 200;nosound;sound 500;delay 200;nosound;");
}

TEST(Display, WaitForKeyDropsOtherKeys) {
  StartHeadlessConsole();
  // clang-format off
  HeadlessPushKeys(std::string("ab") + Extended(59) + "\x1b" "c");
  // clang-format on
  WaitForKey(164);
  // "a", "b" and F1 are dropped, Esc reads as 164 and ends the wait, and "c" stays queued.
  EXPECT_EQ(HeadlessPendingKeys(), 1);
}

TEST(Display, ScreenCopiesRestoreEveryCellAndOptionallyTheFullScreen) {
  StartHeadlessConsole();
  ConsoleSetBackground(3);
  ConsoleWriteText("cells");
  Byte buffer[ScreenBufferSize];
  ScreenToBuffer(buffer);
  EXPECT_EQ(buffer[0], 'c');
  // Each cell is a character byte followed by its attribute: background 3 and light grey 7 make
  // 0x37.
  EXPECT_EQ(buffer[1], 0x37);
  ConsoleSetWindow(5, 5, 10, 10);
  ConsoleClear();
  ConsoleWriteText("zz");
  BufferToScreen(buffer, false);
  EXPECT_EQ(ScreenText(1, 1, 5), "cells");
  int x1, y1, x2, y2;
  ConsoleGetWindow(x1, y1, x2, y2);
  EXPECT_EQ(x1, 5);
  BufferToScreen(buffer, true);
  ConsoleGetWindow(x1, y1, x2, y2);
  EXPECT_EQ(x2, 80);
}

}  // namespace
