// The screen stack (see screenstack.h).
#include "windows/screenstack.h"

#include <cstdio>
#include <memory>

#include "console/input.h"
#include "console/page.h"
#include "screen/display.h"
#include "screen/errorbox.h"
#include "windows/windowtable.h"

int32_t HeapBudget = MaxScreens * SnapshotSize;

namespace {

struct Snapshot {
  std::unique_ptr<Byte[]> Cells;
  Byte CursorX, CursorY;
};

struct ScreenStackState {
  int Depth = 0;
  Snapshot Slots[MaxScreens + 1];  // slot 0 unused
};

ScreenStackState Stack;

// After the report has been closed: start-up attribute, full screen cleared.
[[noreturn]] void FatalEnding() {
  ConsoleRestoreStartupAttribute();
  FullScreen();
  ConsoleClear();
  ConsoleExit(FatalToolkitStatus);
}

}  // namespace

void PushScreen() {
  if (Stack.Depth >= MaxScreens) {
    ShowErrorNoSnapshot("Mehr als " + FormatReal(MaxScreens, 3, 0) + " Bild(er) auf dem Heap. Programm wird abgebrochen!");
    FatalEnding();
  }
  RequireHeap(SnapshotSize);
  const int d = ++Stack.Depth;
  Snapshot& slot = Stack.Slots[d];
  slot.CursorX = static_cast<Byte>(ConsoleWhereX());
  slot.CursorY = static_cast<Byte>(ConsoleWhereY());
  slot.Cells = std::make_unique<Byte[]>(SnapshotSize);
  HeapBudget -= SnapshotSize;
  ScreenToBuffer(slot.Cells.get());
}

void PopScreen() {
  if (Stack.Depth < 1) return;
  Snapshot& slot = Stack.Slots[Stack.Depth];
  BufferToScreen(slot.Cells.get(), false);
  slot.Cells.reset();
  HeapBudget += SnapshotSize;
  ConsoleGotoXY(slot.CursorX, slot.CursorY);
  --Stack.Depth;
}

int ScreenDepth() { return Stack.Depth; }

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
