// The pass's fast way (see fastpass.h). The records converted since the
// windows were last up to date are kept in a ring of SeenRecords; bringing
// the windows up to date replays the ring's records through the same window
// and console calls as the exact way, with frames held so that nobody sees the
// states in between.
#include "conversion/fastpass.h"

#include <cstring>
#include <string_view>

#include "console/framedue.h"
#include "console/page.h"
#include "conversion/fields.h"
#include "conversion/layout.h"
#include "conversion/record.h"
#include "windows/windowtable.h"

namespace {

constexpr int MaxFastLength = static_cast<int>(LongStringMax);
// Records between two questions whether a frame is due (each asks the clock).
constexpr int RecordsPerFrameQuestion = 64;

// A converted record: its bytes where they are (Text: in the input's buffer
// until the buffer moves on, then in Bytes) and its values.
struct KeptRecord {
  const uint8_t* Text;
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
    ConsoleWriteChar(record.Text[i - 1]);
    ConsoleWriteLineEnd();
  }
  LeaveWindow(1);
  SelectWindow(2, false);
  ConsoleWriteText(std::string_view(reinterpret_cast<const char*>(record.Text), static_cast<std::size_t>(n)));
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

// The ring slot of the first of the last SeenRecords of converted records, the
// last of them in slot last, and how many those are.
int FirstKept(int converted, int last, int& kept) {
  kept = converted < SeenRecords ? converted : SeenRecords;
  const int slot = last - kept + 1;
  return slot < 0 ? slot + SeenRecords : slot;
}

// Copies the bytes of the records that may still be replayed out of the
// input's buffer, before a read ahead moves or overwrites it.
void KeepBytes(int converted, int last, int n) {
  int kept = 0;
  int slot = FirstKept(converted, last, kept);
  for (int k = 0; k < kept; ++k) {
    KeptRecord& record = Kept[slot];
    if (record.Text != record.Bytes) {
      std::memcpy(record.Bytes, record.Text, static_cast<std::size_t>(n));
      record.Text = record.Bytes;
    }
    slot = slot + 1 == SeenRecords ? 0 : slot + 1;
  }
}

// Where the first byte 7 lies in the bytes the input has buffered ahead, or
// their end when none does.
const uint8_t* NextBell(const RecordFile& input) {
  const std::span<const uint8_t> ahead = FileBytesAhead(input);
  const void* const bell = std::memchr(ahead.data(), 7, ahead.size());
  return bell != nullptr ? static_cast<const uint8_t*>(bell) : ahead.data() + ahead.size();
}

// The three fields' places in every record of the layout's length, and the
// shapes of their texts.
struct Fields {
  FieldCut Cuts[3];
  NumberShape Shapes[3];
};

// Converts count records of n bytes from bytes on, none of them holding a
// byte 7, into the table; values[r] gets record r's V1 to V3. Returns how
// many were converted: count, or fewer when one's V2 was 0 (the last). The
// hottest loop of the program, kept out of line so that it has the registers
// to itself, and with the three fields written out.
[[gnu::noinline]] int ConvertWhole(const uint8_t* bytes, int count, int n, const Fields& fields, Int16 (*values)[3]) {
  const Fields f = fields;
  const bool quick = f.Shapes[0].Quick && f.Shapes[1].Quick && f.Shapes[2].Quick;
  const char* text = reinterpret_cast<const char*>(bytes);
  for (int r = 0; r < count; ++r, text += n) {
    Int16 v1, v2, v3;
    // Three fields of plain digits, the common record, are tested at once.
    uint64_t w1 = 0, w2 = 0, w3 = 0;
    if (quick) {
      w1 = ShapedWord(text + f.Cuts[0].From, f.Shapes[0]);
      w2 = ShapedWord(text + f.Cuts[1].From, f.Shapes[1]);
      w3 = ShapedWord(text + f.Cuts[2].From, f.Shapes[2]);
    }
    using FieldsQuick::EightDigitsMiss;
    if (quick && (EightDigitsMiss(w1) | EightDigitsMiss(w2) | EightDigitsMiss(w3)) == 0) {
      v1 = PlainValue(w1);
      v2 = PlainValue(w2);
      v3 = PlainValue(w3);
    } else {
      v1 = ReadNumberShaped(text + f.Cuts[0].From, f.Shapes[0]);
      v2 = ReadNumberShaped(text + f.Cuts[1].From, f.Shapes[1]);
      v3 = ReadNumberShaped(text + f.Cuts[2].From, f.Shapes[2]);
    }
    values[r][0] = v1;
    values[r][1] = v2;
    values[r][2] = v3;
    StoreValue(v2, v3);
    if (v2 == 0) return r + 1;
  }
  return count;
}

// Brings windows 1 to 3 up to date after converted records, the last of them
// in ring slot last: the last SeenRecords of them are enough (fastpass.h).
void ShowConverted(int converted, int last, int n) {
  int replayed = 0;
  int slot = FirstKept(converted, last, replayed);
  ConsoleHoldFrames(true);
  for (int k = 0; k < replayed; ++k) {
    ShowRecord(Kept[slot], n);
    slot = slot + 1 == SeenRecords ? 0 : slot + 1;
  }
  ConsoleHoldFrames(false);
}

}  // namespace

int ConvertRecordsFast(RecordFile& input, Int16 (&values)[3]) {
  const ColumnLayoutRecord& layout = ColumnLayout();
  const int n = layout.RecordLength;
  if (n < 1 || n > MaxFastLength) return 0;
  // The windows are up to date here, so a frame that is due is offered at
  // once; a frame still due after it is a break, which the exact way lands.
  if (ConsoleFrameDue()) {
    ShowConverted(0, 0, n);
    if (ConsoleFrameDue()) return 0;
  }
  Fields fields;
  for (int k = 0; k < 3; ++k) {
    fields.Cuts[k] = CutOf(layout.Fields[k], n);
    fields.Shapes[k] = ShapeOf(static_cast<std::size_t>(fields.Cuts[k].Length));
  }
  int converted = 0;
  int slot = SeenRecords - 1;
  int untilQuestion = RecordsPerFrameQuestion;
  // The buffer is searched for a byte 7 once each time it is filled, not
  // once a record: records before bell hold none.
  const uint8_t* bell = NextBell(input);
  Int16 batch[RecordsPerFrameQuestion][3];
  for (;;) {
    if (FileBytesAhead(input).size() < static_cast<std::size_t>(n)) {
      KeepBytes(converted, slot, n);
      if (FileReadAhead(input, n) < n) break;
      bell = NextBell(input);
    }
    const uint8_t* const from = FileBytesAhead(input).data();
    // The whole records before the bell (or the buffer's end), up to the next question.
    int whole = static_cast<int>((bell - from) / n);
    if (whole == 0) break;
    if (whole > untilQuestion) whole = untilQuestion;
    const int taken = ConvertWhole(from, whole, n, fields, batch);
    FileSkip(input, taken * n);
    converted += taken;
    // The ring gets the last SeenRecords of them, in the slots they would
    // have had one by one.
    const int ringed = taken < SeenRecords ? taken : SeenRecords;
    slot = (slot + taken - ringed) % SeenRecords;
    for (int r = taken - ringed; r < taken; ++r) {
      slot = slot + 1 == SeenRecords ? 0 : slot + 1;
      Kept[slot].Text = from + r * n;
      for (int k = 0; k < 3; ++k) Kept[slot].Values[k] = batch[r][k];
    }
    if (Kept[slot].Values[1] == 0) break;
    untilQuestion -= taken;
    if (untilQuestion == 0) {
      untilQuestion = RecordsPerFrameQuestion;
      if (ConsoleFrameDue()) break;
    }
  }
  if (converted == 0) return 0;
  ShowConverted(converted, slot, n);
  for (int k = 0; k < 3; ++k) values[k] = Kept[slot].Values[k];
  return converted;
}
