// The conversion run: the five windows, the probe of the record length, the
// column dialogue, the pass over every record, the lesson table written to
// lektion.lis and listed. The program proper; it ends the process.
#pragma once
#include <string>

#include "common/types.h"
#include "console/files.h"

constexpr int LessonTableSize = 2000;

extern std::string InputName;
extern std::string OutputName;
extern Byte LessonTable[LessonTableSize + 1];  // positions 1..2000

// Defines and draws windows 1 to 5 of the screen layout.
void DefineScreenLayout();

// Stores V2's low byte at position V3 when V3 lies within 1..2000; a position
// outside the table stores nothing.
void StoreValue(Int16 v2, Int16 v3);

// One record the exact way: byte by byte from input through windows 1 to 3 and
// into the table, every console call at the moment the pass reaches it; values
// gets its V1 to V3. The reference that the fast way (fastpass.h) is held to.
void ConvertRecord(RecordFile& input, Int16 (&values)[3]);

// The pass over input from where it stands, until its end or a record whose V2
// is 0. With fast, records go the fast way wherever no look falls inside one;
// every other record, and every record without fast, goes the exact way. The
// screen and the table end the same either way.
void ConvertPass(RecordFile& input, bool fast);

// The whole run; never returns (status 0 at its end).
[[noreturn]] void RunConversion();
