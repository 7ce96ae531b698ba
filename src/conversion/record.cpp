// The exact way of one record and the lesson table (see record.h).
#include "conversion/record.h"

#include <string>

#include "console/page.h"
#include "conversion/fields.h"
#include "conversion/layout.h"
#include "windows/windowtable.h"

Byte LessonTable[LessonTableSize + 1];

namespace {

std::string RecordText;

}  // namespace

void ConvertRecord(RecordFile& input, Int16 (&values)[3]) {
  RecordText.clear();
  SelectWindow(1, false);
  const int n = ColumnLayout.RecordLength;
  for (int i = 1; i <= n; ++i) {
    const Byte b = FileReadByte(input);
    ConsoleWriteNumber(i);
    ConsoleWriteText("  -  ");
    ConsoleWriteChar(b);
    ConsoleWriteLineEnd();
    if (RecordText.size() < LongStringMax) RecordText.push_back(static_cast<char>(b));
  }
  LeaveWindow(1);
  SelectWindow(2, false);
  ConsoleWriteText(RecordText);
  ConsoleWriteLineEnd();
  for (int k = 0; k < 3; ++k) {
    const FieldPlace& field = ColumnLayout.Fields[k];
    values[k] = ReadNumber(CutField(RecordText, field.FieldStart, field.FieldLength));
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
  if (v3 >= 1 && v3 <= LessonTableSize) LessonTable[v3] = static_cast<Byte>(v2 & 0xFF);
}
