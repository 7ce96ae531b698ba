// The screen stack (see screenstack.h). A slot is free exactly when it holds no
// cells, which PushScreen and PopScreen assert.
#include "windows/screenstack.h"

#include <cassert>
#include <cstdio>

#include "console/input.h"
#include "console/page.h"
#include "screen/display.h"
#include "screen/errorbox.h"
#include "windows/windowtable.h"

int32_t HeapBudget = MaxScreens * SnapshotSize;
ScreenStackState SnapshotStack;

namespace {

// After the report has been closed: start-up attribute, full screen cleared.
[[noreturn]] void FatalEnding() {
  ConsoleRestoreStartupAttribute();
  FullScreen();
  ConsoleClear();
  ConsoleExit(FatalToolkitStatus);
}

}  // namespace

void PushScreen() {
  if (SnapshotStack.Depth >= MaxScreens) {
    ShowErrorNoSnapshot("Mehr als " + FormatReal(MaxScreens, 3, 0) +
                        " Bild(er) auf dem Heap. Programm wird abgebrochen!");
    FatalEnding();
  }
  RequireHeap(SnapshotSize);
  const int d = ++SnapshotStack.Depth;
  Snapshot& slot = SnapshotStack.Slots[d];
  assert(!slot.Cells);
  slot.CursorX = static_cast<Byte>(ConsoleWhereX());
  slot.CursorY = static_cast<Byte>(ConsoleWhereY());
  slot.Cells = std::make_unique<Byte[]>(SnapshotSize);
  HeapBudget -= SnapshotSize;
  ScreenToBuffer(slot.Cells.get());
}

void PopScreen() {
  if (SnapshotStack.Depth < 1) return;
  assert(SnapshotStack.Depth <= MaxScreens);
  Snapshot& slot = SnapshotStack.Slots[SnapshotStack.Depth];
  assert(slot.Cells);
  BufferToScreen(slot.Cells.get(), false);
  slot.Cells.reset();
  HeapBudget += SnapshotSize;
  ConsoleGotoXY(slot.CursorX, slot.CursorY);
  --SnapshotStack.Depth;
}

void RequireHeap(int32_t size) {
  if (HeapBudget >= size) return;
  ShowErrorNoSnapshot(" Nicht gen\x81gend Speicherplatz auf dem Heap. Programm wird abgebrochen!");
  FatalEnding();
}

std::string FormatReal(double value, Byte width, Byte decimals) {
  const int places = decimals > 11 ? 11 : decimals;
  char text[512];
  std::snprintf(text, sizeof text, "%*.*f", static_cast<int>(width), places, value);
  return CutShort(text);
}
