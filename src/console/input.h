// Keyboard and line input through the console. All keys come from the backend;
// nothing is ever read from standard input. The break flag and the frame due
// are in framedue.h, the break's action in page.h; tones are in tones.h, the colour
// capability in page.h, the end of the process in ending.h.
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
