// The screen stack (see screenstack.h). A slot is free exactly when it holds no
// cells, which PushScreen and PopScreen assert.
#include "windows/screenstack.h"

#include <cassert>
#include <cstdio>

#include "console/ending.h"
#include "console/page.h"
#include "screen/display.h"
#include "screen/errorbox.h"
#include "windows/windowtable.h"

namespace {

ScreenStackState Stack;

// After the report has been closed: start-up attribute, full screen cleared.
[[noreturn]] void FatalEnding() {
  // The order matters: the clear works in the current output window and colours, so the attribute
  // and the full screen have to be set before it.
  ConsoleRestoreStartupAttribute();
  FullScreen();
  ConsoleClear();
  ConsoleExit(FatalToolkitStatus);
}

}  // namespace

const ScreenStackState& SnapshotStack() { return Stack; }
void SetHeapBudget(int32_t bytes) { Stack.HeapBudget = bytes; }

void ResetScreenStack() { Stack = {}; }

void PushScreen() {
  // Tested before Depth grows, so the index below never passes 25, the last slot of the array of
  // 26.
  if (Stack.Depth >= MaxScreens) {
    // FormatReal(25, 3, 0) gives " 25", so the sentence shows two blanks before the number.
    ShowErrorNoSnapshot("Mehr als " + FormatReal(MaxScreens, 3, 0) +
                        " Bild(er) auf dem Heap. Programm wird abgebrochen!");
    FatalEnding();
  }
  // Does not return when the budget is short, so Depth and the slots are still unchanged at the
  // report. With the starting budget the full stack is met first: 25 pushes use up exactly 25
  // snapshots' worth.
  RequireHeap(SnapshotSize);
  const int d = ++Stack.Depth;
  Snapshot& slot = Stack.Slots[d];
  assert(!slot.Cells);
  slot.CursorX = static_cast<Byte>(ConsoleWhereX());
  slot.CursorY = static_cast<Byte>(ConsoleWhereY());
  slot.Cells = std::make_unique<Byte[]>(SnapshotSize);
  Stack.HeapBudget -= SnapshotSize;
  ScreenToBuffer(std::span<Byte, SnapshotSize>(slot.Cells.get(), SnapshotSize));
}

void PopScreen() {
  if (Stack.Depth < 1) return;
  assert(Stack.Depth <= MaxScreens);
  Snapshot& slot = Stack.Slots[Stack.Depth];
  assert(slot.Cells);
  BufferToScreen(std::span<const Byte, SnapshotSize>(slot.Cells.get(), SnapshotSize), false);
  // An empty Cells is what marks the slot free, and the next push to this depth asserts it. The
  // cursor bytes stay in the slot and are still read below.
  slot.Cells.reset();
  Stack.HeapBudget += SnapshotSize;
  ConsoleGotoXY(slot.CursorX, slot.CursorY);
  --Stack.Depth;
}

void RequireHeap(int32_t size) {
  // Only compares: PushScreen takes the bytes off the budget itself. A size equal to the budget
  // still passes.
  if (Stack.HeapBudget >= size) return;
  ShowErrorNoSnapshot(" Nicht gen\x81gend Speicherplatz auf dem Heap. Programm wird abgebrochen!");
  FatalEnding();
}

std::string FormatReal(double value, Byte width, Byte decimals) {
  const int places = decimals > 11 ? 11 : decimals;
  char text[512];
  // The width is a minimum: 3.14159 with width 8 and 2 decimals gives "    3.14", while 1234 with
  // width 3 and none stays "1234". The largest double has 309 digits before the point, so with 11
  // decimals and a sign it still fits into text.
  std::snprintf(text, sizeof text, "%*.*f", static_cast<int>(width), places, value);
  return CutShort(text);
}
