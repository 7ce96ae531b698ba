// The conversion pass run both ways over one table and layout on the headless
// console, the fast way against the exact one: at every point where the fast
// way hands back (each frame due it meets, each record it leaves to the exact way),
// and at the end, the whole page, the cursor, the output window, the
// attribute and the remembered cursors of windows 1 to 3 must be those the
// exact way has after the same records; the table, the tones and how the pass
// ended (its status) must be the same too. Used by the unit test and the fuzz
// target; needs nothing of GoogleTest. Works in the current folder.
#pragma once
#include <string>

#include "conversion/layout.h"

struct PassCase {
  std::string Table;          // the bytes of zorvinta.txt
  ColumnLayoutRecord Layout;  // as the column dialogue left it
  bool Colour = true;
  unsigned FrameSeed = 0;  // when frames fall due (HeadlessScheduleFrames)
  unsigned FrameOneIn = 0;
};

struct PassComparison {
  bool Same = false;
  std::string Difference;  // the first difference found, for a failure message
  int Records = 0;         // records the exact way converted
  int HandBacks = 0;       // points where the fast way handed back
  int ExactRecords = 0;    // records the fast way left to the exact way
  int Status = -1;         // how the pass ended: -1 at its end, else the exit status
};

// Runs both ways (and ConvertPass itself, fast) from fresh screens. Reports of
// failed reads go to standard output, as in the program.
PassComparison ComparePassWays(const PassCase& pass);
