// The conversion run: the five windows, the probe of the record length, the
// column dialogue, the pass over every record, the lesson table written to
// lektion.lis and listed. The program proper; it ends the process.
#pragma once
#include <string>

#include "common/types.h"
#include "console/files/files.h"
#include "conversion/record.h"  // the lesson table and the exact way of one record

// The name of the run's input, "zorvinta.txt" once the run has named its two
// files (NameRunFiles), empty before.
const std::string& InputName();
// Gives the two files their names, as the run does at its start.
void NameRunFiles();
// The run as at program start, for tests: its names empty, its files closed
// (abandoned, as at a failure: a pending table is never written).
void ResetConversionRun();

// Defines and draws windows 1 to 5 of the screen layout.
void DefineScreenLayout();

// The pass over input from where it stands, until its end or a record whose V2
// is 0. Records go the fast way wherever no frame falls due inside one; every
// other record goes the exact way. The screen and the table end as the exact
// way alone would leave them.
void ConvertPass(RecordFile& input);

// The whole run; never returns (status 0 at its end).
[[noreturn]] void RunConversion();
