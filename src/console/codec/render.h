// The drawing of the text page onto an ANSI terminal, without any I/O: the page
// (4000 bytes), the cursor and a shadow of what the terminal already shows go in,
// the bytes that bring the terminal up to date come out. Every cell's byte is
// sent as its code page 437 glyph in the terminal's character set (UTF-8, or
// the locale's own with line drawing; see charset.h), so no byte of the page
// ever reaches the terminal as a control character; colours are the PC's,
// mapped to ANSI, or sent as the VGA palette's RGB values to a terminal with
// direct colour. The terminal backend (terminal/terminal.cpp) writes what this produces.
#pragma once
#include <cstdint>
#include <span>

#include "console/codec/cells.h"
#include "console/codec/charset.h"

// What the terminal shows, as far as the frames sent so far tell.
struct RenderShadow {
  uint8_t Cells[PageSize];  // the page as last drawn (valid only when Valid)
  bool Valid;               // false: the screen is unknown, the next frame draws every cell
  bool PenKnown;            // Pen holds the terminal's SGR state
  uint8_t Pen;              // attribute the next glyph gets (canonical form, see render.cpp)
  int CursorX, CursorY;     // where the terminal's cursor is, 1-based; 0: unknown
  int CursorVisible;        // 1 shown, 0 hidden, -1 unknown
  int CursorStyle;          // DECSCUSR value in force: 2 block, 4 underline, 0 unknown
};

// The page's cursor: screen position, visibility and shape as scan lines.
struct RenderCursor {
  int X, Y;
  bool Shown;
  uint8_t Start, End;
};

struct RenderOptions {
  bool Colour;                      // false: bold, reverse and blink only, never a colour
  bool CursorStyle;                 // the terminal takes DECSCUSR (not the Linux console)
  bool BoldBright = false;          // bright foregrounds as bold with 30-37 (8 colours), not 90-97
  const Charset* Glyphs = nullptr;  // the terminal's character set; null: UTF-8
  bool DirectColour = false;        // colours as RGB (38;2;r;g;b) of the VGA palette, not ANSI numbers
};

// The PC's 16 text colours as the VGA palette shows them, by PC colour number.
struct RenderRgb {
  uint8_t R, G, B;
};
inline constexpr RenderRgb VgaPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},  // black blue green cyan
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},  // red magenta brown light grey
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},  // dark grey, light blue green cyan
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},  // light red magenta, yellow, white
};

// The largest frame RenderFrame can produce: per cell at most a cursor
// position (8 bytes), a pen with both colours as RGB and blink (41), a change
// of character set (3) and a glyph (3).
constexpr int RenderFrameMax = ScreenColumns * ScreenRows * 56 + 128;

// Forgets what the terminal shows: the next frame draws every cell, sets the
// pen, places the cursor and sets its visibility and style.
void RenderInvalidate(RenderShadow& shadow);

// Writes to out the bytes that make the terminal show page (80 x 25 cells at its
// top left) and the cursor, given what shadow says it shows, and updates shadow.
// Only cells that differ are sent, with the pen and cursor changed only where
// needed. Glyphs from the line-drawing set are sent between ESC ( 0 and ESC ( B;
// a frame always ends in the normal set. Returns the number of bytes (0 when
// nothing differs), or -1 when out is shorter than RenderFrameMax (nothing is
// written then).
int RenderFrame(std::span<const uint8_t, PageSize> page, const RenderCursor& cursor, const RenderOptions& options,
                RenderShadow& shadow, std::span<char> out);

// The DECSCUSR style for a cursor shape: 4 (underline) when the start line is
// at most one above the end line, 2 (block) otherwise.
int RenderCursorStyle(uint8_t start, uint8_t end);

// The ANSI colour number of a PC colour (bits 0 and 2 swapped; bit 3 kept).
constexpr int RenderAnsiColour(int pc) { return (pc & 8) | (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

// The notice shown instead of the page while the terminal, columns x rows
// cells, is smaller than 80 x 25: clears the screen in the terminal's default
// colours, hides the cursor and writes the German notice that the terminal is
// too small, with the size needed beside its present size, the request to
// enlarge it, and how to end lektab there (Ctrl+C). Its lines are wrapped to
// the width (at most 60 columns, a blank column kept at each side where there
// is room) and centred on the screen; on too few rows the blank lines go
// first, then the title, then the request, then the way to end, and at last
// the size's lines are cut at the bottom.
// Text in glyphs' set (null: UTF-8; the multiplication sign as the set has
// it, else "x"). Returns its length, at most RenderNoticeMax; 0 (nothing
// written) when out is shorter. The shadow is invalidated, so the page is
// drawn whole when it fits again.
constexpr int RenderNoticeMax = 4096;
int RenderSmallNotice(RenderShadow& shadow, int columns, int rows, std::span<char> out,
                      const Charset* glyphs = nullptr);
