// The real terminal backend: shows the text page on the terminal at /dev/tty
// and reads keys from it, sounds tones and ends the process. The only file that
// touches termios and /dev/tty; standard input and output are never used, so
// redirecting them changes nothing on the screen. No alternate screen: the last
// frame stays visible after the end.
#pragma once
#include "console/backend.h"
#include "console/terminal/startresult.h"

extern const ConsoleBackend TerminalBackend;

// Opens /dev/tty, checks that the terminal can place its cursor, saves its
// modes, switches it to raw input, installs the signal handlers, makes this
// backend current and asks the terminal (without waiting for the answers)
// whether it has the kitty keyboard protocol and what its cursor style is. Any
// other result than TerminalStarted leaves the terminal untouched and nothing
// open.
TerminalStartResult TerminalStart();

// The German sentence for standard error that names the cause of result, in
// the locale's character set (UTF-8, Latin-1, or ASCII with the nearest
// letters), quoting TERM with its control bytes escaped. The text stays valid
// until the next call. The program then ends with status 1.
const char* TerminalStartMessage(TerminalStartResult result);

// The backend's services for the signal handlers (signals.cpp reaches them
// through ConsoleBackend). All are async-signal-safe.

// Puts the terminal back as it was found: pen reset, cursor shown in the style
// the terminal told at start (no style at all when it told none), the kitty
// keyboard flag popped when it was pushed, the Linux console's bell defaults,
// the saved modes (at once, without waiting for output to drain). Leaves the
// screen and the cursor's place alone. The bytes wait at most a fraction of a
// second for a terminal that reads nothing, which then loses what it had not
// taken of earlier output. Idempotent; nothing after it draws.
void TerminalRestore();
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
