// The PC's text colours by name, the default colours and the question whether
// the display shows colours.
#pragma once
#include "common/types.h"

// The sixteen colours of an attribute's foreground; 0 to 7 (Black to
// LightGrey) are also the eight backgrounds.
constexpr Byte Black = 0;
constexpr Byte Blue = 1;
constexpr Byte Green = 2;
constexpr Byte Cyan = 3;
constexpr Byte Red = 4;
constexpr Byte Magenta = 5;
constexpr Byte Brown = 6;
constexpr Byte LightGrey = 7;
constexpr Byte DarkGrey = 8;
constexpr Byte LightBlue = 9;
constexpr Byte LightGreen = 10;
constexpr Byte LightCyan = 11;
constexpr Byte LightRed = 12;
constexpr Byte LightMagenta = 13;
constexpr Byte Yellow = 14;
constexpr Byte White = 15;
// The highest background colour.
constexpr Byte LastBackground = LightGrey;
// Added to a foreground colour: the same colour, blinking.
constexpr Byte Blink = 128;

// The default colours: white on black until start-up sets them (to white on
// black again). InverseOn, BlinkOn, the frames' titles and the boxes' endings
// fall back to them.
Byte DefaultForeground();
Byte DefaultBackground();
void SetDefaultColours(Byte foreground, Byte background);
// The colours as at program start, for tests.
void ResetDefaultColours();

// Console foreground to DefaultForeground, then background to DefaultBackground.
void ApplyDefaultColours();

// True on every display that can show colours; false on a monochrome one, where
// every window is white on black.
bool IsColourDisplay();
