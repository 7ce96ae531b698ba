// The break flag and the frames-held flag (see framedue.h). The break flag is
// a sig_atomic_t, set from the SIGINT handler.
#include "console/framedue.h"

#include <csignal>

#include "console/backend.h"

namespace {

// The module's state, for the whole run.
struct FrameDueState {
  volatile std::sig_atomic_t BreakRequested = 0;  // set by the SIGINT handler
  bool FramesHeld = false;
};
FrameDueState State;

}  // namespace

void ConsoleRequestBreak() { State.BreakRequested = 1; }

bool ConsoleBreakPending() { return State.BreakRequested != 0; }

bool ConsoleTakeBreak() {
  if (!State.BreakRequested || State.FramesHeld) return false;
  State.BreakRequested = 0;
  return true;
}

bool ConsoleFrameDue() { return State.BreakRequested != 0 || ConsoleGetBackend().FrameDue(); }

void ConsoleHoldFrames(bool hold) {
  State.FramesHeld = hold;
  if (!hold) ConsoleGetBackend().Present(false);
}

bool ConsoleFramesHeld() { return State.FramesHeld; }
