// Display services over the console's page (see display.h). The page stands for
// the video memory of either adapter, so both copies use it alike.
#include "screen/display.h"

#include "console/page.h"
#include "console/tones.h"
#include "keyboard/keys.h"
#include "windows/windowtable.h"

namespace {

// A cursor start line with bit 5 set shows no cursor.
constexpr Byte CursorOffStart = 0x20;

// The module's state, for the whole run.
struct DisplayState {
  bool CursorVisible = true;
  bool SoundEnabled = false;
  Byte SavedCursorStart = 6;  // the scan lines SaveCursorShape remembered
  Byte SavedCursorEnd = 7;
};
DisplayState Display;

}  // namespace

bool CursorVisible() { return Display.CursorVisible; }
void SetSoundEnabled(bool enabled) { Display.SoundEnabled = enabled; }
void ResetDisplayServices() { Display = {}; }

void SaveCursorShape() { ConsoleGetCursorShape(Display.SavedCursorStart, Display.SavedCursorEnd); }

void HideCursor() {
  ConsoleSetCursorShape(CursorOffStart, 0);
  Display.CursorVisible = false;
}

void ShowCursor() {
  ConsoleSetCursorShape(Display.SavedCursorStart, Display.SavedCursorEnd);
  Display.CursorVisible = true;
}

void Beep() {
  ConsoleSound(BeepFrequency);
  ConsoleDelay(BeepDuration);
  ConsoleNoSound();
}

void BeepTimes(Int16 count) {
  if (!Display.SoundEnabled || count < 1) return;
  for (int i = 0; i < count; ++i) Beep();
}

void WaitForKey(Byte code) {
  while (GetKey() != code) {}
}

void ScreenToBuffer(std::span<Byte, ScreenBufferSize> buffer) { ConsoleReadPage(buffer); }

void BufferToScreen(std::span<const Byte, ScreenBufferSize> buffer, bool resetWindow) {
  ConsoleWritePage(buffer);
  if (resetWindow) FullScreen();
}

void InitDisplayServices() {
  SaveCursorShape();
  ShowCursor();
}
