// The modal boxes (see boxes.h), each one push and one pop on the screen stack.
#include "screen/boxes.h"

#include "common/colours.h"
#include "console/page.h"
#include "keyboard/keys.h"
#include "screen/display.h"
#include "screen/errorbox.h"
#include "screen/frames.h"
#include "windows/screenstack.h"
#include "windows/windowtable.h"

void ShowError(std::string_view message) {
  // Visibility and window state are taken first, since DrawErrorAndWait selects the full screen
  // and hides the cursor.
  const bool wasVisible = CursorVisible();
  const WindowState state = SaveWindowState();
  PushScreen();
  DrawErrorAndWait(message, wasVisible);
  PopScreen();
  ApplyDefaultColours();
  RestoreWindowState(state);
}

bool AskYesNo(Byte x, Byte y, std::string_view title, std::string_view question) {
  const bool wasVisible = CursorVisible();
  const WindowState state = SaveWindowState();
  PushScreen();
  FullScreen();
  const std::string top = CutShort(title);
  const std::string q = CutShort(CutShort(question) + " (J/N)?");
  // The five spare columns let the title always fit the top edge: a 5-byte title and a 13-byte
  // question give w = 18, with two blanks left of the question and three right.
  const int w = static_cast<int>(top.size() > q.size() ? top.size() : q.size()) + 5;
  ConsoleSetForeground(White);
  ConsoleSetBackground(Green);
  DrawBox(x, y, x + w + 1, y + 2, StyleSingleLine, false, top, "");
  // DrawBox gets clear false, so this blanks the middle row; otherwise old text would show beside
  // the question.
  DrawHorizontal(x + 1, y + 1, w, ' ');
  WriteCentered(x + 1, x + w, y + 1, q, false, false);
  HideCursor();
  BeepTimes(1);
  Byte key = 0;
  do {
    key = GetKey();
    // Folding lets j and n answer too; other keys, Esc included, keep the loop waiting.
    if (key >= 'a' && key <= 'z') key = static_cast<Byte>(key - 'a' + 'A');
  } while (key != 'J' && key != 'N');
  if (wasVisible) ShowCursor();
  PopScreen();
  ApplyDefaultColours();
  RestoreWindowState(state);
  return key == 'J';
}
