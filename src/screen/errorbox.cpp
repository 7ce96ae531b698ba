// The error report's box (see errorbox.h).
#include "screen/errorbox.h"

#include "common/colours.h"
#include "console/page.h"
#include "keyboard/keys.h"
#include "screen/display.h"
#include "screen/frames.h"
#include "windows/windowtable.h"

void DrawErrorAndWait(std::string_view message, bool wasVisible) {
  const std::string text = CutShort(message);
  FullScreen();
  const int length = static_cast<int>(text.size());
  const int half = length < 12 ? 17 / 2 : (length + 5) / 2;
  // A message too long for the screen is clipped to it rather than drawn
  // across the screen's edge.
  const int left = 40 - half < 1 ? 1 : 40 - half;
  const int right = 40 + half > 79 ? 79 : 40 + half;
  ConsoleSetForeground(15);
  ConsoleSetBackground(4);
  DrawBox(left, 23, right, 25, 196, false, ">> Fehler <<", "");
  DrawHorizontal(left + 1, 24, right - left - 1, 32);
  WriteCentered(left + 1, right - 1, 24, text.substr(0, right - left - 1), false, false);
  HideCursor();
  Beep();
  WaitForKey(KeyEsc);
  if (wasVisible) ShowCursor();
}

void ShowErrorNoSnapshot(std::string_view message) {
  const bool wasVisible = CursorVisible;
  const WindowState state = SaveWindowState();
  DrawErrorAndWait(message, wasVisible);
  ApplyDefaultColours();
  RestoreWindowState(state);
}
