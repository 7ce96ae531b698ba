// Display services over the console's page (see display.h). The page stands for
// the video memory of either adapter, so both copies use it alike.
#include "screen/display.h"

#include "console/input.h"
#include "console/page.h"
#include "keyboard/keys.h"
#include "windows/windowtable.h"

bool CursorVisible = true;
bool SoundEnabled = false;
Int16 BeepFrequency = 500;
Int16 BeepDuration = 200;

namespace {
// A cursor start line with bit 5 set shows no cursor.
constexpr Byte CursorOffStart = 0x20;
Byte SavedCursorStart = 6;
Byte SavedCursorEnd = 7;
}  // namespace

void SaveCursorShape() { ConsoleGetCursorShape(SavedCursorStart, SavedCursorEnd); }

void HideCursor() {
  ConsoleSetCursorShape(CursorOffStart, 0);
  CursorVisible = false;
}

void ShowCursor() {
  ConsoleSetCursorShape(SavedCursorStart, SavedCursorEnd);
  CursorVisible = true;
}

void Beep() {
  ConsoleSound(BeepFrequency);
  ConsoleDelay(BeepDuration);
  ConsoleNoSound();
}

void BeepTimes(Int16 count) {
  if (!SoundEnabled || count < 1) return;
  for (int i = 0; i < count; ++i) Beep();
}

void WaitForKey(Byte code) {
  while (GetKey() != code) {}
}

void ScreenToBuffer(Byte* buffer) { ConsoleReadPage(buffer); }

void BufferToScreen(const Byte* buffer, bool resetWindow) {
  ConsoleWritePage(buffer);
  if (resetWindow) FullScreen();
}

void InitDisplayServices() {
  SaveCursorShape();
  ShowCursor();
}
