// The exact way of one record and the lesson table (see record.h).
#include "conversion/record.h"

#include <string>

#include "console/page.h"
#include "conversion/fields.h"
#include "conversion/layout.h"
#include "windows/windowtable.h"

namespace {

// The module's state, for the whole run.
struct RecordState {
  // One element more than the size, so that V3 indexes it directly without subtracting 1.
  Byte LessonTable[LessonTableSize + 1] = {};
  std::string RecordText;  // the record being converted, cut at 255
};
RecordState Record;

}  // namespace

const Byte (&LessonTable())[LessonTableSize + 1] { return Record.LessonTable; }
// Empties RecordText as well, since the whole state is replaced.
void ClearLessonTable() { Record = {}; }

void ConvertRecord(RecordFile& input, Int16 (&values)[3]) {
  std::string& text = Record.RecordText;
  text.clear();
  SelectWindow(1, false);
  const ColumnLayoutRecord& layout = ColumnLayout();
  const int n = layout.RecordLength;
  // With a record length of 0 or less nothing is read, the three fields read as 0 and StoreValue
  // stores nothing.
  for (int i = 1; i <= n; ++i) {
    const Byte b = FileReadByte(input);
    ConsoleWriteNumber(i);
    ConsoleWriteText("  -  ");
    ConsoleWriteChar(b);
    ConsoleWriteLineEnd();
    // Bytes past the limit are still read and shown in window 1, which keeps the input at a record
    // boundary, but they reach neither window 2 nor the fields.
    if (text.size() < LongStringMax) text.push_back(static_cast<char>(b));
  }
  LeaveWindow(1);
  SelectWindow(2, false);
  ConsoleWriteText(text);
  ConsoleWriteLineEnd();
  for (int k = 0; k < 3; ++k) {
    const FieldPlace& field = layout.Fields[k];
    values[k] = ReadNumber(CutField(text, field.FieldStart, field.FieldLength));
  }
  LeaveWindow(2);
  SelectWindow(3, false);
  ConsoleWriteNumber(values[0]);
  ConsoleWriteText(" * ");
  ConsoleWriteNumber(values[1]);
  ConsoleWriteText(" * ");
  ConsoleWriteNumber(values[2]);
  ConsoleWriteLineEnd();
  StoreValue(values[1], values[2]);
  LeaveWindow(3);
}

void StoreValue(Int16 v2, Int16 v3) {
  // V3 can be negative after its cut to 16 bits, hence both bounds. A V2 of 300 is stored as 44,
  // and a later record with the same V3 overwrites it.
  if (v3 >= 1 && v3 <= LessonTableSize) Record.LessonTable[v3] = static_cast<Byte>(v2 & 0xFF);
}
