// The conversion run: the five windows, the probe of the record length, the
// column dialogue, the pass over every record, the lesson table written to
// lektion.lis and listed. The program proper; it ends the process.
#pragma once
#include <string>

#include "common/types.h"

constexpr int LessonTableSize = 2000;

extern std::string InputName;
extern std::string OutputName;
extern Byte LessonTable[LessonTableSize + 1];  // positions 1..2000

// Defines and draws windows 1 to 5 of the screen layout.
void DefineScreenLayout();

// Stores V2's low byte at position V3 when V3 lies within 1..2000; a position
// outside the table stores nothing.
void StoreValue(Int16 v2, Int16 v3);

// The whole run; never returns (status 0 at its end).
[[noreturn]] void RunConversion();
