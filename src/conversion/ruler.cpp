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

// The value the dialogue edits at step (0..5): start and length of fields 1..3.
Int16& EditedValue(int step) {
  FieldPlace& field = ColumnLayout.Fields[step / 2];
  return step % 2 == 0 ? field.FieldStart : field.FieldLength;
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
  ConsoleWriteText(std::string_view(FirstLine).substr(0, FirstLine.empty() ? 0 : FirstLine.size() - 1));
  ConsoleWriteLineEnd();
  ConsoleWriteText(BuildMarkerLine(ColumnLayout));
}

void EditColumns() {
  for (;;) {
    DrawRuler();
    if (!AskYesNo(10, 10, "", "Tabs \x84ndern")) return;
    for (int step = 0; step < 6; ++step) {
      Byte key = 0;
      do {
        key = GetKey();
        if (key == KeyRight) ++EditedValue(step);
        if (key == KeyLeft) --EditedValue(step);
        DrawRuler();
      } while (key != KeyEnter);
    }
  }
}
