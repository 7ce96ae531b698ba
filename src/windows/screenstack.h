// The screen stack: up to 25 snapshots of the whole page, each with the cursor
// relative to the window current at the push. Snapshots come from a fixed heap
// budget; a full stack or an exhausted budget ends the program in order.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/types.h"
#include "screen/display.h"

constexpr int MaxScreens = 25;
constexpr int SnapshotSize = ScreenBufferSize;

// The module's state, module-level for the whole run: slots 1 to Depth hold a
// snapshot each (the page and the cursor within the window current at the
// push), the slots above are free; HeapBudget is the snapshot memory still
// free, in bytes, the largest block the heap can give, from room for 25
// snapshots at start. Changed only by PushScreen and PopScreen; read through
// SnapshotStack().
struct Snapshot {
  std::unique_ptr<Byte[]> Cells;
  Byte CursorX, CursorY;
};
struct ScreenStackState {
  int Depth = 0;
  Snapshot Slots[MaxScreens + 1];  // slot 0 unused
  int32_t HeapBudget = MaxScreens * SnapshotSize;
};
const ScreenStackState& SnapshotStack();

// Sets the heap budget: for tests that reach the heap report.
void SetHeapBudget(int32_t bytes);
// The stack empty (every snapshot released) and the whole budget free, as at
// program start, for tests; the page is not touched.
void ResetScreenStack();

// Exit status after either fatal report (the runtime's heap overflow code).
constexpr int FatalToolkitStatus = 203;

void PushScreen();
// Puts the top snapshot back and the cursor at its saved place within the
// current window; nothing on an empty stack.
void PopScreen();

// Returns when size bytes can be had; otherwise the heap report and the end.
void RequireHeap(int32_t size);

// value in fixed point with decimals digits (at most 11), right-aligned in width.
std::string FormatReal(double value, Byte width, Byte decimals);
