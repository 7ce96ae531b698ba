// The pass's fast way (see fastpass.h). The records converted since the
// windows were last up to date are kept in a ring of SeenRecords; bringing
// the windows up to date replays the ring's records through the same window
// and console calls as the exact way, with looks held so that nobody sees the
// states in between.
#include "conversion/fastpass.h"

#include <cstring>
#include <string_view>

#include "console/input.h"
#include "console/page.h"
#include "conversion/fields.h"
#include "conversion/layout.h"
#include "conversion/run.h"
#include "windows/windowtable.h"

namespace {

constexpr int MaxFastLength = static_cast<int>(LongStringMax);
// Records between two questions whether a look is due (each asks the clock).
constexpr int RecordsPerLookQuestion = 64;

struct KeptRecord {
  uint8_t Bytes[MaxFastLength];
  Int16 Values[3];
};

KeptRecord Kept[SeenRecords];

// Where a field lies in every record of the layout's length: the cut depends
// on the record's length only.
struct FieldCut {
  int From;
  int Length;
};

// The field's place in every record of n bytes, by the cutting rule itself.
FieldCut CutOf(const FieldPlace& field, int n) {
  static const char Record[MaxFastLength] = {};
  const std::string_view cut =
      CutFieldView(std::string_view(Record, static_cast<std::size_t>(n)), field.FieldStart, field.FieldLength);
  return {cut.empty() ? 0 : static_cast<int>(cut.data() - Record), static_cast<int>(cut.size())};
}

// One record's output, as the exact way writes it.
void ShowRecord(const KeptRecord& record, int n) {
  SelectWindow(1, false);
  for (int i = 1; i <= n; ++i) {
    ConsoleWriteNumber(i);
    ConsoleWriteText("  -  ");
    ConsoleWriteChar(record.Bytes[i - 1]);
    ConsoleWriteLineEnd();
  }
  LeaveWindow(1);
  SelectWindow(2, false);
  ConsoleWriteText(std::string_view(reinterpret_cast<const char*>(record.Bytes), static_cast<std::size_t>(n)));
  ConsoleWriteLineEnd();
  LeaveWindow(2);
  SelectWindow(3, false);
  ConsoleWriteNumber(record.Values[0]);
  ConsoleWriteText(" * ");
  ConsoleWriteNumber(record.Values[1]);
  ConsoleWriteText(" * ");
  ConsoleWriteNumber(record.Values[2]);
  ConsoleWriteLineEnd();
  LeaveWindow(3);
}

// Brings windows 1 to 3 up to date after converted records, the last of them
// in ring slot last: the last SeenRecords of them are enough (fastpass.h).
void ShowConverted(int converted, int last, int n) {
  const int replayed = converted < SeenRecords ? converted : SeenRecords;
  int slot = last - replayed + 1;
  if (slot < 0) slot += SeenRecords;
  ConsoleHoldLooks(true);
  for (int k = 0; k < replayed; ++k) {
    ShowRecord(Kept[slot], n);
    slot = slot + 1 == SeenRecords ? 0 : slot + 1;
  }
  ConsoleHoldLooks(false);
}

}  // namespace

int ConvertRecordsFast(RecordFile& input, Int16 (&values)[3]) {
  const int n = ColumnLayout.RecordLength;
  if (n < 1 || n > MaxFastLength) return 0;
  // The windows are up to date here, so a frame that is due is offered at
  // once; a look still due after it is a break, which the exact way lands.
  if (ConsoleLookDue()) {
    ShowConverted(0, 0, n);
    if (ConsoleLookDue()) return 0;
  }
  FieldCut cuts[3];
  for (int k = 0; k < 3; ++k) cuts[k] = CutOf(ColumnLayout.Fields[k], n);
  int converted = 0;
  int slot = SeenRecords - 1;
  int untilQuestion = RecordsPerLookQuestion;
  for (;;) {
    if (input.Length - input.Pos < n && FileReadAhead(input, n) < n) break;
    const uint8_t* const bytes = input.Buffer + input.Pos;
    if (std::memchr(bytes, 7, static_cast<std::size_t>(n)) != nullptr) break;
    input.Pos += n;
    slot = slot + 1 == SeenRecords ? 0 : slot + 1;
    KeptRecord& kept = Kept[slot];
    std::memcpy(kept.Bytes, bytes, static_cast<std::size_t>(n));
    const char* const text = reinterpret_cast<const char*>(kept.Bytes);
    for (int k = 0; k < 3; ++k)
      kept.Values[k] = ReadNumber(std::string_view(text + cuts[k].From, static_cast<std::size_t>(cuts[k].Length)));
    StoreValue(kept.Values[1], kept.Values[2]);
    ++converted;
    if (kept.Values[1] == 0) break;
    if (--untilQuestion == 0) {
      untilQuestion = RecordsPerLookQuestion;
      if (ConsoleLookDue()) break;
    }
  }
  if (converted == 0) return 0;
  ShowConverted(converted, slot, n);
  for (int k = 0; k < 3; ++k) values[k] = Kept[slot].Values[k];
  return converted;
}
