// The column layout dialogue (see ruler.h).
#include "conversion/ruler.h"

#include "console/page.h"
#include "keyboard/keys.h"
#include "screen/boxes.h"
#include "windows/windowtable.h"

namespace {

constexpr char ScaleLine[] = "123456789012345678901234567890123456789012345678901234567890123456789";
constexpr int MarkerLineLength = 69;

void PutMark(std::string& line, int position, char mark) {
  if (position >= 1 && position <= static_cast<int>(line.size())) line[static_cast<std::size_t>(position - 1)] = mark;
}

// Moves the value the dialogue edits at step (0..5), the start or the length
// of fields 1 to 3, by one.
void MoveEditedValue(int step, int by) {
  ColumnLayoutRecord layout = ColumnLayout();
  FieldPlace& field = layout.Fields[step / 2];
  Int16& value = step % 2 == 0 ? field.FieldStart : field.FieldLength;
  value = static_cast<Int16>(value + by);
  SetColumnLayout(layout);
}

}  // namespace

std::string BuildMarkerLine(const ColumnLayoutRecord& layout) {
  std::string line(MarkerLineLength, '.');
  for (const FieldPlace& field : layout.Fields) {
    PutMark(line, field.FieldStart, '^');
    PutMark(line, field.FieldStart + field.FieldLength - 1, '^');
  }
  PutMark(line, layout.RecordLength, '<');
  return line;
}

void DrawRuler() {
  SelectWindow(5, true);
  ConsoleWriteText(ScaleLine);
  ConsoleWriteLineEnd();
  // Without its last byte: for an empty line (never after the probe, which
  // reads at least one byte) the count wraps to npos, the whole empty line.
  const std::string_view first = FirstLine();
  ConsoleWriteText(first.substr(0, first.size() - 1));
  ConsoleWriteLineEnd();
  ConsoleWriteText(BuildMarkerLine(ColumnLayout()));
}

void EditColumns() {
  for (;;) {
    DrawRuler();
    if (!AskYesNo(10, 10, "", "Tabs \x84ndern")) return;
    for (int step = 0; step < 6; ++step) {
      Byte key = 0;
      do {
        key = GetKey();
        if (key == KeyRight) MoveEditedValue(step, +1);
        if (key == KeyLeft) MoveEditedValue(step, -1);
        DrawRuler();
      } while (key != KeyEnter);
    }
  }
}
