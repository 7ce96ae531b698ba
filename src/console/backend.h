// The one seam of the console: what shows the page, supplies keys, sounds tones
// and ends the process. Two backends fill it: the real terminal
// (terminal/terminal.h) and the headless page for tests (headless/headless.h).
// Chosen at start (ConsoleSetBackend). Until then the null backend is current: nothing is shown or sounded, and a key
// read or the end of the process ends it at once (_exit) with status 1 or the given status, so that a program that
// chose no backend cannot fall back to one.
#pragma once
#include <cstdint>

struct ConsoleBackend {
  // Shows the page if it changed. Force: a complete frame now (before a
  // blocking read, a wait, or the end); otherwise the backend may skip frames
  // to coalesce them.
  void (*Present)(bool force);
  // Blocks until at least one key is available; appends keys in the platform's
  // form (a byte, or 0 followed by the PC scan code) to out. Returns the number
  // of bytes written (at least 1).
  int (*ReadKeys)(uint8_t* out, int max);
  // Drops every key typed ahead and not yet read.
  void (*DiscardTypeahead)();
  // Starts a tone of hz (0 stops it).
  void (*Sound)(int hz);
  // Waits ms milliseconds.
  void (*Delay)(int ms);
  // Blocks until fd has bytes to read, has reached its end or has failed (the
  // read then tells which), for a file read that would wait: the page is shown
  // and output sent on meanwhile, and signals are acted on (a break ends the
  // program as at a key read). A terminal's file read waits here first even
  // when it has bytes: when fd is the very terminal the keys come from, its
  // bytes are keys, and the wait never returns (a break ends the program).
  void (*WaitReadable)(int fd);
  // True when the display can show colours.
  bool (*ColourCapable)();
  // The last frame, at the end of the program (never from a signal handler):
  // what is still to be sent and the page as it is now, waiting for the
  // terminal only while it takes bytes.
  void (*Finish)();
  // A break ends the program: its "^C" and line end, written into the page,
  // are shown where the page is not seen at the end (the terminal's too-small
  // notice), below what is shown instead; elsewhere the page shows them.
  void (*ShowBreak)();
  // Puts the terminal back as it was found, within a short deadline however
  // little the terminal reads. Idempotent and async-signal-safe.
  void (*Restore)();
  // Ends the process with status (after Restore). Never returns; callers
  // still end with std::abort() since a pointer cannot carry the attribute.
  void (*Exit)(int status);
  // True when Present(false) would make a frame now if the page had changed
  // (whether or not it did): the terminal keeps up, and the interval frames
  // are coalesced to has passed since the last one. For callers that keep the
  // page behind and bring it up to date only when someone would see it.
  bool (*FrameDue)();
};

// The current backend. The pointer is atomic (and lock-free), so that the
// signal handlers' ends (console/ending.h) may read it while it is set: the
// terminal sets it before it installs the handlers, and sets the earlier one
// again when the switch to raw mode fails just after.
void ConsoleSetBackend(const ConsoleBackend* backend);
const ConsoleBackend& ConsoleGetBackend();
