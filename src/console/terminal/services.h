// The terminal's services for its signal handlers (signals.cpp), defined in
// terminal.cpp and called by the handlers directly; nothing else of the program
// calls them (TerminalRestore is also the backend's Restore, the one every end
// goes through). All are async-signal-safe.
#pragma once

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
