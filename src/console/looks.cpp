// The break flag and the looks-held flag (see looks.h). The break flag is a
// sig_atomic_t, set from the SIGINT handler.
#include "console/looks.h"

#include <csignal>

#include "console/backend.h"

namespace {

volatile std::sig_atomic_t BreakRequested = 0;
bool LooksHeld = false;

}  // namespace

void ConsoleRequestBreak() { BreakRequested = 1; }

bool ConsoleBreakPending() { return BreakRequested != 0; }

bool ConsoleTakeBreak() {
  if (!BreakRequested || LooksHeld) return false;
  BreakRequested = 0;
  return true;
}

bool ConsoleLookDue() { return BreakRequested != 0 || ConsoleGetBackend().FrameDue(); }

void ConsoleHoldLooks(bool hold) {
  LooksHeld = hold;
  if (!hold) ConsoleGetBackend().Present(false);
}

bool ConsoleLooksHeld() { return LooksHeld; }
