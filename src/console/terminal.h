// The real terminal backend: shows the text page on the terminal at /dev/tty
// and reads keys from it, sounds tones and ends the process. The only file that
// touches termios and /dev/tty; standard input and output are never used, so
// redirecting them changes nothing on the screen. No alternate screen: the last
// frame stays visible after the end.
#pragma once
#include "console/backend.h"

extern const ConsoleBackend TerminalBackend;

// Opens /dev/tty, checks that the terminal can place its cursor, saves its
// modes, switches it to raw input, installs the signal handlers, makes this
// backend current and asks the terminal (without waiting for the answers)
// whether it has the kitty keyboard protocol and what its cursor style is. Returns false (the terminal untouched) when there is no
// terminal or it cannot be used; TerminalStartFailure then says why.
bool TerminalStart();

// A German sentence for standard error, naming why TerminalStart failed; empty
// before any failure. The program then ends with status 1.
const char* TerminalStartFailure();
extern const char* const TerminalMissingMessage;

// Services for the signal handlers (signals.cpp). All are async-signal-safe.

// Puts the terminal back as it was found: pen reset, cursor shown in the style
// the terminal told at start (no style at all when it told none), the kitty
// keyboard flag popped when it was pushed, the Linux console's bell defaults,
// the saved modes. Leaves the screen and the cursor's place alone. Idempotent;
// nothing after it draws. (TerminalRestore, from the program's own end, first
// takes in answers to the start's questions still on their way, for at most
// half a second after they were asked.)
void TerminalRestore();
// The same, with the modes set at once instead of after the output drains.
void TerminalRestoreNow();
// Puts the modes back for a stop of the process (the screen stays; the
// keyboard flag is popped), and takes raw mode again when it continues; the
// continuation also repaints everything and pushes the flag again.
void TerminalSuspend();
void TerminalResume();
// The terminal changed size: re-read it and repaint everything at the next frame.
void TerminalRequestRepaint();
// Wakes a key read blocked in the backend so that it looks at the break and
// repaint flags.
void TerminalWake();
