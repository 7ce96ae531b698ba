// Keyboard and line input through the console, and the process's end. All keys
// come from the backend; nothing is ever read from standard input.
#pragma once
#include <cstdint>
#include <string>

// Reads one byte of a key, blocking: a plain byte, or 0 and then (at the next
// call) the PC scan code of an extended key. A complete frame is shown first.
uint8_t ConsoleReadKey();

// Reads a typed line: echoes each stored character at the cursor, keeps at most
// 126, Backspace removes the last and Esc all of them, other controls and
// extended keys are ignored; Enter writes a line end and ends the line.
std::string ConsoleReadLine();

// Tone services: start a tone, stop it, wait (a complete frame is shown first).
void ConsoleSound(int hz);
void ConsoleNoSound();
void ConsoleDelay(int ms);

// True when the display can show colours.
bool ConsoleColourCapable();

// Ctrl-Break: set from a signal handler; acted on at the next key read or
// console output (typeahead dropped, "^C" and a line end written, status 255).
void ConsoleRequestBreak();
void ConsoleCheckBreak();

// Looks: the moments the page is seen between key reads (a frame, a repaint,
// a break's "^C"). ConsoleLookDue is true when one is due now: a break is
// pending or the backend would show a frame if offered one. It is for code
// that keeps the page behind and brings it up to date only then.
bool ConsoleLookDue();
// While looks are held, console output acts on no break and the page offers
// the backend no frame: for bringing the page through states nobody may see.
// The release offers a frame (the backend shows it if one is due); a pending
// break waits for the next output or key read.
void ConsoleHoldLooks(bool hold);
bool ConsoleLooksHeld();

// Ends the program: a complete frame, the terminal restored, exit with status
// (EndProgram in ending.h, which every end goes through).
[[noreturn]] void ConsoleExit(int status);
