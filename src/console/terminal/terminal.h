// The real terminal backend: shows the text page on the terminal at /dev/tty
// and reads keys from it, sounds tones and ends the process. The only file that
// touches termios and /dev/tty; standard input and output are never used, so
// redirecting them changes nothing on the screen. No alternate screen: the last
// frame stays visible after the end.
#pragma once
#include "console/backend.h"
#include "console/terminal/startresult.h"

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
