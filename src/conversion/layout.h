// The column layout of one input record and the first input line, shared by
// the conversion run and the column dialogue.
#pragma once
#include <string>
#include <string_view>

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

// The column layout, module-level for the whole run: DefaultColumnLayout at
// start, the record length from the probe, the fields as the dialogue moved
// them.
const ColumnLayoutRecord& ColumnLayout();
void SetColumnLayout(const ColumnLayoutRecord& layout);
// The first input line as probed: blanks shown as tildes, ending with the
// carriage return when one was found; empty before the probe.
const std::string& FirstLine();
void SetFirstLine(std::string_view line);
// The layout and the first line as at program start, for tests.
void ResetColumnLayout();
