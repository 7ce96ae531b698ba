// The pass's fast way: records are read, cut, read as numbers and stored into
// the table, and only the last few are kept, with their values. Windows 1 to
// 3 are brought up to date only when someone could see them: when a frame is
// due (ConsoleFrameDue) and whenever this way hands back to the exact one, by
// replaying through the ordinary window and console calls the records whose
// output can still be seen.
//
// Why the last SeenRecords records are enough: windows 1 to 3 are 18 rows
// high, and in each of them every record writes at least one line feed (its
// line end; window 1 one per byte), their cursors never move up, and rows are
// written only at the cursor. So at every record's end each window's cursor
// is in column 1 on a blank row, every row below it is blank, and the rows
// above it hold the lines of the last line feeds. Seventeen line feeds from
// such a state scroll every earlier line out of sight and put the cursor on
// the bottom row; the exact way, from the same earlier state with more
// records between, ends on the bottom row too, with the same 17 lines above
// it. The blanks are the same either way: the window's clearing and its
// scrolling both use the window's own attribute.
#pragma once
#include "common/types.h"
#include "console/files/files.h"

// Records replayed when more were converted since the windows were last up to date.
constexpr int SeenRecords = 17;

// Converts records from input, which stands at a record's start, the fast way
// (with the layout's record length from 1 to 255; any other goes the exact
// way). Stops after a record whose V2 is 0, after a frame fell due, and before
// a record that must go the exact way from its first byte: one holding a
// byte 7 (its tones pause with the screen shown), one the file does not hold
// whole (the report of the failed read shows the part read), and any when a
// frame is still due at the start after one was offered (a break lands
// where it would). Returns the number
// of records converted, 0 when the next must go the exact way; values gets
// the last one's V1 to V3. On return windows 1 to 3 with their remembered
// cursors, the output window, the cursor and the attribute are exactly as the
// exact way leaves them after the same records; after records converted a
// frame has been offered.
int ConvertRecordsFast(RecordFile& input, Int16 (&values)[3]);
