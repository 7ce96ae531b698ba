// Display services: the cursor's shape and visibility, tones, waiting for one
// key, and the copy of the whole 4000-byte text page into a buffer and back.
#pragma once
#include "common/types.h"
#include "console/page.h"

// The whole page: 80 x 25 cells of a character and an attribute.
constexpr int ScreenBufferSize = PageSize;

// The tone of Beep: 500 Hz for 200 ms.
constexpr Int16 BeepFrequency = 500;
constexpr Int16 BeepDuration = 200;

// True at start; false after HideCursor, true after ShowCursor.
bool CursorVisible();
// Switches BeepTimes; off at start, and nothing in the system sets it (tests
// do).
void SetSoundEnabled(bool enabled);
// The services' state as at program start (cursor shown, shape 6/7, sound
// off), for tests; the console is not touched.
void ResetDisplayServices();

// Remembers the cursor's start and end scan lines as they are now.
void SaveCursorShape();
// Scan lines 32/0 (bit 5: cursor off); CursorVisible false.
void HideCursor();
// The remembered scan lines again; CursorVisible true.
void ShowCursor();

// One tone of BeepFrequency Hz for BeepDuration ms, always.
void Beep();
// Count tones without pause; nothing unless SoundEnabled and count >= 1.
void BeepTimes(Int16 count);

// Reads keys until one equals code; the others are dropped.
void WaitForKey(Byte code);

void ScreenToBuffer(std::span<Byte, ScreenBufferSize> buffer);
// Copies the buffer onto the page; then the full screen when resetWindow is set.
void BufferToScreen(std::span<const Byte, ScreenBufferSize> buffer, bool resetWindow);

// At start-up: SaveCursorShape, then ShowCursor.
void InitDisplayServices();
