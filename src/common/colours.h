// The default colours and the question whether the display shows colours.
#pragma once
#include "common/types.h"

// White on black, set at start-up.
extern Byte DefaultForeground;
extern Byte DefaultBackground;

// Console foreground to DefaultForeground, then background to DefaultBackground.
void ApplyDefaultColours();

// True on every display that can show colours; false on a monochrome one, where
// every window is white on black.
bool IsColourDisplay();
