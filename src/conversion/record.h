// The lesson table and the exact way of one record: what the pass (run.h) and
// its fast way (fastpass.h) both build on.
#pragma once
#include "common/types.h"
#include "console/files/files.h"

constexpr int LessonTableSize = 2000;

// The lesson table, module-level for the whole run: positions 1 to 2000 (0 is
// unused), every one 0 at start.
const Byte (&LessonTable())[LessonTableSize + 1];
// Every position 0 again, as at program start (the run's start, and tests).
void ClearLessonTable();

// Stores V2's low byte at position V3 when V3 lies within 1..2000; a position
// outside the table stores nothing.
void StoreValue(Int16 v2, Int16 v3);

// One record the exact way: byte by byte from input through windows 1 to 3 and
// into the table, every console call at the moment the pass reaches it; values
// gets its V1 to V3. The reference that the fast way (fastpass.h) is held to.
void ConvertRecord(RecordFile& input, Int16 (&values)[3]);
