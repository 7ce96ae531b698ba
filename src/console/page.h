// The text page: the 80 x 25 screen of 4000 bytes (character, attribute, row by
// row) that is the only truth of what lektab shows, with the output window, the
// cursor and the current attribute. Every console operation of the system works
// on this page; a backend (backend.h) only shows it and supplies keys.
//
// Coordinates given to and read from these operations are relative to the output
// window ((1, 1) is its top left cell) unless the name says "Screen".
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "console/codec/cells.h"  // ScreenColumns, ScreenRows, PageSize

// The attribute the page starts with: light grey on black.
constexpr uint8_t StartupAttributeDefault = 7;

// Puts the page into its start-up state: blank cells in attribute 7, window the
// full screen, cursor at the top left, cursor shape 6/7 (visible underline).
void ConsoleResetPage();

// Output window, in screen coordinates. A rectangle off the screen or inverted
// is ignored. Moves the cursor to the window's top left.
void ConsoleSetWindow(int x1, int y1, int x2, int y2);
void ConsoleGetWindow(int& x1, int& y1, int& x2, int& y2);

// Clears the output window in the current attribute; cursor to its top left.
void ConsoleClear();

// Cursor within the output window; a position outside it is ignored.
void ConsoleGotoXY(int x, int y);
int ConsoleWhereX();
int ConsoleWhereY();

// Colours. A foreground above 15 keeps its low four bits and sets blink; 15 or
// less switches blink off. The background keeps the value's low three bits.
void ConsoleSetForeground(int colour);
void ConsoleSetBackground(int colour);
uint8_t ConsoleAttribute();
void ConsoleSetAttribute(uint8_t attribute);
// The start-up attribute: read from the cell under the cursor at start, blink
// cleared. ConsoleRestoreStartupAttribute makes it the current attribute again.
void ConsoleTakeStartupAttribute();
void ConsoleRestoreStartupAttribute();
uint8_t ConsoleStartupAttribute();

// Writing at the cursor. 13, 10, 8 and 7 are controls (left edge, line feed with
// scrolling, one column left, tone); every other byte is drawn in the current
// attribute, moving right and wrapping at the window's right edge.
void ConsoleWriteChar(uint8_t c);
void ConsoleWriteText(std::string_view text);
void ConsoleWriteNumber(long value);
void ConsoleWriteLineEnd();

// The whole page as one block of 4000 bytes, regardless of the window; the
// cursor does not move.
void ConsoleReadPage(std::span<uint8_t, PageSize> buffer);
void ConsoleWritePage(std::span<const uint8_t, PageSize> buffer);

// One cell of the page, in screen coordinates (1-based).
uint8_t ConsoleScreenChar(int x, int y);
uint8_t ConsoleScreenAttr(int x, int y);
// The cursor in screen coordinates.
int ConsoleScreenCursorX();
int ConsoleScreenCursorY();

// Cursor shape as scan lines; a start line with bit 5 set hides the cursor.
void ConsoleGetCursorShape(uint8_t& start, uint8_t& end);
void ConsoleSetCursorShape(uint8_t start, uint8_t end);
bool ConsoleCursorShown();

// True when the display can show the attributes' colours (the backend says).
bool ConsoleColourCapable();

// Ctrl-Break (requested through framedue.h): acted on at the next key read or
// console output, here: unless frames are held, a pending break drops the
// typeahead, writes "^C" and a line end and ends the program with status 255.
void ConsoleCheckBreak();

// Changes since the last frame: the backend's presenter reads and clears this.
bool ConsolePageDirty();
void ConsoleMarkClean();
