// The error report's box (see errorbox.h).
#include "screen/errorbox.h"

#include "common/colours.h"
#include "console/page.h"
#include "keyboard/keys.h"
#include "screen/display.h"
#include "screen/frames.h"
#include "windows/windowtable.h"

namespace {

// The box: rows 23 to 25, centred on column 40, never narrower than 17 columns
// and never beyond columns 1 and 79.
constexpr int BoxTop = 23;
constexpr int BoxMessageRow = 24;
constexpr int BoxBottom = 25;
constexpr int BoxCentre = 40;
constexpr int BoxNarrowestWidth = 17;
constexpr int BoxLeftmost = 1;
constexpr int BoxRightmost = 79;

}  // namespace

void DrawErrorAndWait(std::string_view message, bool wasVisible) {
  const std::string text = CutShort(message);
  FullScreen();
  const int length = static_cast<int>(text.size());
  const int half = length < 12 ? BoxNarrowestWidth / 2 : (length + 5) / 2;
  // A message too long for the screen is clipped to it rather than drawn
  // across the screen's edge.
  const int left = BoxCentre - half < BoxLeftmost ? BoxLeftmost : BoxCentre - half;
  const int right = BoxCentre + half > BoxRightmost ? BoxRightmost : BoxCentre + half;
  ConsoleSetForeground(White);
  ConsoleSetBackground(Red);
  DrawBox(left, BoxTop, right, BoxBottom, StyleSingleLine, false, ">> Fehler <<", "");
  DrawHorizontal(left + 1, BoxMessageRow, right - left - 1, ' ');
  WriteCentered(left + 1, right - 1, BoxMessageRow, text.substr(0, right - left - 1), false, false);
  HideCursor();
  Beep();
  WaitForKey(KeyEsc);
  if (wasVisible) ShowCursor();
}

void ShowErrorNoSnapshot(std::string_view message) {
  const bool wasVisible = CursorVisible();
  const WindowState state = SaveWindowState();
  DrawErrorAndWait(message, wasVisible);
  ApplyDefaultColours();
  RestoreWindowState(state);
}
