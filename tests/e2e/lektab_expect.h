// Expectations shared by the end-to-end tests of lektab: the terminal as lektab
// must leave it, and the five windows of its screen layout.
#pragma once
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "harness.h"

// The terminal after the end: modes as before the start, cursor shown, pen
// reset, title untouched.
inline void ExpectTerminalRestored(const PtySession& s) {
  termios after;
  ASSERT_TRUE(PtyModes(s, &after));
  std::string diff;
  EXPECT_TRUE(PtyModesEqual(s.startModes, after, &diff)) << diff;
  EXPECT_TRUE(PtyCursor(s).visible);
  const PtyCellInfo pen = PtyPen(s);
  EXPECT_EQ(pen.fg, PtyDefaultColour);
  EXPECT_EQ(pen.bg, PtyDefaultColour);
  EXPECT_FALSE(pen.bold || pen.blink || pen.reverse || pen.underline);
  EXPECT_EQ(s.titleSets, 0) << "title set to \"" << s.title << "\"";
}

struct WindowFrame {
  int x1, y1, x2, y2;
  int bg;  // PC colour; the foreground is white (15) for all five
  const char* title;
  int titleX;
  const char* footer;
  int footerX;
};

// The five windows; titles and footers centred on their edge as x1 + ((x2 - x1)
// div 2 - length div 2).
constexpr WindowFrame LayoutWindows[] = {
    {1, 6, 20, 25, 1, "Byteweise", 6, "zorvinta.txt", 4},
    {21, 6, 40, 25, 1, "Zeilen", 27, "zorvinta.txt", 24},
    {41, 6, 60, 25, 1, "Analyse", 47, "zorvinta.txt", 44},
    {61, 6, 79, 25, 1, "Ergebnis", 66, "lektion.lis", 65},
    {1, 1, 79, 5, 3, "Tabulatoren", 35, "Bewegung mit Cursortasten, Zum nächsten Tab mit CR", 15},
};
