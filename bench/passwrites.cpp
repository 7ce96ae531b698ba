// The pass's screen writes for the benchmarks (see passwrites.h).
#include "passwrites.h"

#include <cstdint>

#include "console/headless/headless.h"
#include "console/page.h"
#include "conversion/run.h"
#include "windows/windowtable.h"

void BenchStartScreen() {
  HeadlessStart(true);
  InitWindowTable();
  NameRunFiles();
  DefineScreenLayout();
}

void BenchWriteRecord(std::string_view record, long v1, long v2, long v3) {
  SelectWindow(1, false);
  // Positions count from 1 and include the CR and LF, so a 16-byte record writes 16 lines.
  for (std::size_t i = 1; i <= record.size(); ++i) {
    ConsoleWriteNumber(static_cast<long>(i));
    ConsoleWriteText("  -  ");
    ConsoleWriteChar(static_cast<uint8_t>(record[i - 1]));
    ConsoleWriteLineEnd();
  }
  LeaveWindow(1);
  SelectWindow(2, false);
  // The text still carries the record's own CR and LF; the line end below comes on top of them.
  ConsoleWriteText(record);
  ConsoleWriteLineEnd();
  LeaveWindow(2);
  SelectWindow(3, false);
  // The numbers come from the caller and are not read from record, so both must be kept in step.
  ConsoleWriteNumber(v1);
  ConsoleWriteText(" * ");
  ConsoleWriteNumber(v2);
  ConsoleWriteText(" * ");
  ConsoleWriteNumber(v3);
  ConsoleWriteLineEnd();
  LeaveWindow(3);
}
