// The break flag and the looks: the moments the page is seen between key reads
// (a frame, a repaint, a break's "^C"). Flags only; what a break does is in
// page.h (ConsoleCheckBreak), at the next key read or console output.
#pragma once

// Ctrl-Break: sets the flag. Async-signal-safe (a store to a sig_atomic_t).
void ConsoleRequestBreak();
// True when a break was requested and not yet taken.
bool ConsoleBreakPending();
// Takes a pending break unless looks are held: true when there was one, which
// is then no longer pending.
bool ConsoleTakeBreak();

// ConsoleLookDue is true when a look is due now: a break is pending or the
// backend would show a frame if offered one. It is for code that keeps the
// page behind and brings it up to date only then.
bool ConsoleLookDue();
// While looks are held, console output acts on no break and the page offers
// the backend no frame: for bringing the page through states nobody may see.
// The release offers a frame (the backend shows it if one is due); a pending
// break waits for the next output or key read.
void ConsoleHoldLooks(bool hold);
bool ConsoleLooksHeld();
