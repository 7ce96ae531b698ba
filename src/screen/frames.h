// Borders and text placement: runs of one character, frames in four styles with
// a title and a footer, text at a position, centred or in a colour, and the
// correction of a colour pair. All coordinates are relative to the console's
// current window; callers that mean screen positions set the full screen first.
#pragma once
#include <string_view>

#include "common/colours.h"
#include "common/types.h"

// The code page 437 line-drawing and block bytes the frames are drawn with.
constexpr Byte SingleHorizontal = 196;   // ─
constexpr Byte SingleVertical = 179;     // │
constexpr Byte SingleTopLeft = 218;      // ┌
constexpr Byte SingleTopRight = 191;     // ┐
constexpr Byte SingleBottomLeft = 192;   // └
constexpr Byte SingleBottomRight = 217;  // ┘
constexpr Byte DoubleHorizontal = 205;   // ═
constexpr Byte DoubleVertical = 186;     // ║
constexpr Byte DoubleTopLeft = 201;      // ╔
constexpr Byte DoubleTopRight = 187;     // ╗
constexpr Byte DoubleBottomLeft = 200;   // ╚
constexpr Byte DoubleBottomRight = 188;  // ╝
constexpr Byte BlockLowerHalf = 220;     // ▄
constexpr Byte BlockUpperHalf = 223;     // ▀
constexpr Byte BlockLeftHalf = 221;      // ▌
constexpr Byte BlockRightHalf = 222;     // ▐
constexpr Byte BlockSquare = 254;        // ■

// The style characters that choose DrawBox's frame: each is the frame's top
// edge. Any other byte draws a single line too.
constexpr Byte StyleSingleLine = SingleHorizontal;
constexpr Byte StyleDoubleLine = DoubleHorizontal;
constexpr Byte StyleBlock = BlockLowerHalf;
constexpr Byte StyleSquare = BlockSquare;

// Foreground colours of a frame's top title and bottom title (White; the
// system never changes them).
constexpr Byte TitleColour = White;
constexpr Byte FooterColour = White;

// Moves to (x, y) and writes ch count times (count is a byte; 0 writes nothing).
void DrawHorizontal(Byte x, Byte y, Byte count, Byte ch);
// Writes ch at (x, row) for every row from y to y + count - 1.
void DrawVertical(Byte x, Byte y, Byte count, Byte ch);

// A frame chosen by its style character (StyleDoubleLine, StyleBlock,
// StyleSquare, anything else a single line), cleared inside first when clear is set, with the
// title and footer centred in its top and bottom edges when they fit; nothing
// at all unless x1 < x2 and y1 < y2. Afterwards the foreground is
// DefaultForeground whenever a title or footer was written in colour.
void DrawBox(Byte x1, Byte y1, Byte x2, Byte y2, Byte styleChar, bool clear, std::string_view title,
             std::string_view footer);

// Moves to (x, y) and writes text (cut to 79). A position outside the current
// window is ignored and the text written at the cursor.
void WriteAt(Byte x, Byte y, std::string_view text);
// Text centred between columns x1 and x2 on row y, optionally inverse or blinking.
void WriteCentered(Byte x1, Byte x2, Byte y, std::string_view text, bool inverse, bool blink);
// Text at (x, y) in the foreground colour when that colour can show; the
// foreground is DefaultForeground afterwards.
void WriteInColour(Byte x, Byte y, Byte colour, std::string_view text);

// Corrects a colour pair: a foreground above White becomes White, a background
// above LastBackground Black; equal colours and every pair on a monochrome
// display become White on Black.
void CheckColours(Byte& foreground, Byte& background);

void InverseOn();
void InverseOff();
void BlinkOn();
void BlinkOff();
