// When the page is next seen between key reads: the break flag, and whether a
// frame (a frame, a repaint, a break's "^C") is due or held back. Flags only;
// what a break does is in page.h (ConsoleCheckBreak), at the next key read or
// console output.
#pragma once

// Ctrl-Break: sets the flag. Async-signal-safe (a store to a sig_atomic_t).
void ConsoleRequestBreak();
// True when a break was requested and not yet taken.
bool ConsoleBreakPending();
// Takes a pending break unless frames are held: true when there was one, which
// is then no longer pending.
bool ConsoleTakeBreak();

// True when a frame is due now: a break is pending or the backend would show
// a frame if offered one. For code that keeps the page behind and brings it
// up to date only then.
bool ConsoleFrameDue();
// While frames are held, console output acts on no break and the page offers
// the backend no frame: for bringing the page through states nobody may see.
// The release offers a frame (the backend shows it if one is due); a pending
// break waits for the next output or key read.
void ConsoleHoldFrames(bool hold);
bool ConsoleFramesHeld();
