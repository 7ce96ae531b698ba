// Helpers for tests on the headless console: the state of every module linked
// into the test reset at once, the page read back as text (raw bytes, or golden
// rows in UTF-8 with a block of colour letters), a script of keys, running code
// that ends the program, and scratch folders. Linked with the console and the
// headless backend only.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/headless/headless.h"

// Puts every module linked into the test into its state at program start, as
// the test's first step, through each module's own reset: the headless
// backend current with an empty key script and sound log, a fresh page
// (colour or monochrome), no Ctrl-Break pending; and of the modules above the
// console those the test links: the default colours; the display services
// (cursor shape saved, shown; sound off); an empty screen stack with its whole
// heap budget; an empty window table and the full screen; the conversion's
// names, layout and table; the help file closed and its name as at start.
void StartHeadlessConsole(bool colour = true);

// Characters of row y from column x1 to x2 (screen coordinates), as bytes.
std::string ScreenText(int y, int x1 = 1, int x2 = 80);
// The whole page as 25 lines of text.
std::string ScreenDump();

// The rectangle from (x1, y1) to (x2, y2), screen coordinates, as a golden
// screen reads: every cell's glyph through code page 437 in UTF-8, one line per
// row, each ended by a line feed ("┌──Titel──┐\n│         │\n").
std::string ScreenBlock(int x1, int y1, int x2, int y2);

// text count times: for the rows of a golden block that repeat.
std::string Repeated(int count, std::string_view text);

// One letter for one attribute, for ColourBlock.
struct ColourLetter {
  uint8_t Attribute;
  char Letter;
};
// The same rectangle's attributes, one letter per cell by legend, one line per
// row as ScreenBlock has them; '?' for an attribute the legend does not name.
std::string ColourBlock(int x1, int y1, int x2, int y2, std::initializer_list<ColourLetter> legend);

// Runs body; returns the exit status it ended the program with, or -1 when it
// returned normally.
int ExitStatusOf(const std::function<void()>& body);

// Platform-form bytes of an extended key: 0 followed by its scan code.
std::string Extended(int scan);

// A scratch folder under /tmp: EnterScratchFolder makes it and makes it the
// current folder, or throws std::system_error when it cannot be made (the
// test then fails in its set-up); LeaveScratchFolder goes back to the previous
// one and removes it with everything in it, and does nothing for a folder
// never made.
struct ScratchFolder {
  std::string Path;
  std::string Previous;
};
void EnterScratchFolder(ScratchFolder& folder);
void LeaveScratchFolder(ScratchFolder& folder);
void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);
bool FileIsThere(const std::string& path);
