// The conversion run (see run.h). All of its data is module-level and lives for
// the whole run; its two files are closed after the pass, and the table, opened
// again for the listing, stays open until the end.
#include "conversion/run.h"

#include <cassert>
#include <string_view>

#include "common/colours.h"
#include "console/ending.h"
#include "console/files/files.h"
#include "console/input.h"
#include "console/page.h"
#include "conversion/fastpass.h"
#include "conversion/fields.h"
#include "conversion/layout.h"
#include "conversion/record.h"
#include "conversion/ruler.h"
#include "windows/windowtable.h"

namespace {

struct LayoutRow {
  Byte Number, X1, Y1, X2, Y2, FrameStyle, Foreground, Background;
  const char* Title;
  const char* Footer;  // nullptr: the name of the window's file
  bool OutputFooter;
};

// clang-format off
constexpr LayoutRow ScreenLayout[] = {
    {1, 1, 6, 20, 25, WindowFrameSingle, White, Blue, "Byteweise", nullptr, false},
    {2, 21, 6, 40, 25, WindowFrameSingle, White, Blue, "Zeilen", nullptr, false},
    {3, 41, 6, 60, 25, WindowFrameSingle, White, Blue, "Analyse", nullptr, false},
    {4, 61, 6, 79, 25, WindowFrameSingle, White, Blue, "Ergebnis", nullptr, true},
    {5, 1, 1, 79, 5, WindowFrameSingle, White, Cyan, "Tabulatoren",
     "Bewegung mit Cursortasten, Zum n\x84" "chsten Tab mit CR", false},
};
// clang-format on

// The module's state, for the whole run: the names and the three openings of
// the two files (the table is opened a second time for the listing).
struct RunState {
  std::string InputName;
  std::string OutputName;
  RecordFile Input;
  RecordFile Output;
  RecordFile Listing;
};
RunState Run;

// Reads the first line to learn the record length (at most 78 bytes).
void ProbeRecordLength() {
  std::string first;
  int counter = 1;
  Byte b = 0;
  do {
    b = FileReadByte(Run.Input);
    first.push_back(static_cast<char>(b == ' ' ? '~' : b));
    ++counter;
  } while (counter <= 78 && b != 13);
  SetFirstLine(first);
  if (b == 13) {
    ColumnLayoutRecord layout = ColumnLayout();
    layout.RecordLength = static_cast<Int16>(counter);
    SetColumnLayout(layout);
  }
}

// The input again from its start, the probed line first: a file is opened
// again; a FIFO or a terminal, which cannot be read again and whose writer
// may write only once, is kept open and read again from the bytes the probe
// took (the file keeps them).
void ReadInputFromItsStart() {
  if (FileReopenable(Run.Input)) {
    FileClose(Run.Input);
    FileOpenInput(Run.Input, Run.InputName, 1);
    return;
  }
  // The probe takes at most 78 bytes, fewer than the file keeps.
  [[maybe_unused]] const bool restarted = FileRestart(Run.Input);
  assert(restarted);
}

}  // namespace

void ConvertPass(RecordFile& input) {
  Int16 values[3] = {};
  // A record whose V2 is 0 ends the pass before the end of the input is
  // tested, which on a FIFO would wait for its writer.
  do {
    if (ConvertRecordsFast(input, values) == 0) ConvertRecord(input, values);
  } while (values[1] != 0 && !FileEof(input));
}

namespace {

void ListTable() {
  // The table where it was made, by the folder found then.
  FileOpenRecordAgain(Run.Listing, Run.Output, 1);
  SelectWindow(4, false);
  long counter = 1;
  do {
    const Byte b = FileReadByte(Run.Listing);
    ConsoleWriteNumber(counter);
    ConsoleWriteText(" * ");
    ConsoleWriteNumber(b);
    ConsoleWriteLineEnd();
    ++counter;
  } while (!FileEof(Run.Listing));
}

}  // namespace

const std::string& InputName() { return Run.InputName; }

void NameRunFiles() {
  Run.InputName = "zorvinta.txt";
  Run.OutputName = "lektion.lis";
}

void ResetConversionRun() {
  for (RecordFile* file : {&Run.Input, &Run.Output, &Run.Listing})
    if (file->Fd >= 0) FileAbandon(*file);
  Run.InputName.clear();
  Run.OutputName.clear();
}

void DefineScreenLayout() {
  for (const LayoutRow& row : ScreenLayout) {
    const std::string_view footer = row.Footer != nullptr ? std::string_view(row.Footer)
                                    : row.OutputFooter    ? std::string_view(Run.OutputName)
                                                          : std::string_view(Run.InputName);
    DefineWindow(row.Number, row.X1, row.Y1, row.X2, row.Y2, row.FrameStyle, row.Foreground, row.Background, row.Title,
                 footer);
  }
}

[[noreturn]] void RunConversion() {
  NameRunFiles();
  SetColumnLayout(DefaultColumnLayout);
  ClearLessonTable();
  DefineScreenLayout();

  FileOpenInput(Run.Input, Run.InputName, 1);
  FileCreateReplacing(Run.Output, Run.OutputName);
  ProbeRecordLength();
  EditColumns();
  ReadInputFromItsStart();

  ConvertPass(Run.Input);

  for (int position = 1; position <= LessonTableSize; ++position) FileWriteByte(Run.Output, LessonTable()[position]);
  FileClose(Run.Input);
  FileClose(Run.Output);

  ConsoleReadLine();
  ListTable();
  ConsoleReadLine();
  ConsoleExit(0);
}
