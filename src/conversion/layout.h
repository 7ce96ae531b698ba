// The column layout of one input record and the first input line, shared by
// the conversion run and the column dialogue.
#pragma once
#include <string>

#include "common/types.h"

struct FieldPlace {
  Int16 FieldStart;   // 1-based position of the field's first byte
  Int16 FieldLength;  // number of bytes
};

struct ColumnLayoutRecord {
  Int16 RecordLength;  // bytes of one record, line end included
  FieldPlace Fields[3];
};

constexpr ColumnLayoutRecord DefaultColumnLayout = {16, {{1, 4}, {6, 4}, {11, 4}}};

extern ColumnLayoutRecord ColumnLayout;
// The first input line as probed: blanks shown as tildes, ending with the
// carriage return when one was found.
extern std::string FirstLine;
