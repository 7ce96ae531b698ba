// The window table (see windowtable.h). Of a stored record only the rectangle,
// the colours and the cursor are read back; nothing is redrawn from it.
#include "windows/windowtable.h"

#include "common/colours.h"
#include "console/page.h"
#include "screen/frames.h"

namespace {

WindowTableState Table;

// A Byte can reach 255 but the arrays end at 25, so numbers go through this test before they index
// Records or Defined.
bool IsWindowNumber(Byte number) { return number >= 1 && number <= MaxWindows; }

}  // namespace

const WindowTableState& WindowTable() { return Table; }
const WindowRect& CurrentWindow() { return Table.CurrentWindow; }
bool WindowDefined(Byte number) { return IsWindowNumber(number) && Table.Defined[number]; }
void ResetWindowTable() { Table = {}; }

void SetWindow(Byte x1, Byte y1, Byte x2, Byte y2) {
  // A refused rectangle leaves the console and CurrentWindow both as they were, so the two stay in
  // step. Callers get no sign of it.
  if (!InRange(1, ScreenColumns, x1) || !InRange(1, ScreenRows, y1) || !InRange(1, ScreenColumns, x2) ||
      !InRange(1, ScreenRows, y2))
    return;
  if (x1 > x2 || y1 > y2) return;
  ConsoleSetWindow(x1, y1, x2, y2);
  // Both edges belong to the window: columns 2 to 79 give a width of 78, and x1 equal to x2 a
  // width of 1.
  Table.CurrentWindow = {x1, y1, x2, y2, static_cast<Byte>(x2 - x1 + 1), static_cast<Byte>(y2 - y1 + 1)};
}

void FullScreen() { SetWindow(1, 1, ScreenColumns, ScreenRows); }

// Colours are not part of the saved state; a caller that changes them has to put them back itself.
WindowState SaveWindowState() {
  const WindowRect& window = Table.CurrentWindow;
  return {window.X1,
          window.Y1,
          window.X2,
          window.Y2,
          static_cast<Byte>(ConsoleWhereX()),
          static_cast<Byte>(ConsoleWhereY())};
}

void RestoreWindowState(const WindowState& state) {
  // The window comes first: setting it moves the cursor to its top left, and the saved cursor
  // counts from that window's corner.
  SetWindow(state.X1, state.Y1, state.X2, state.Y2);
  ConsoleGotoXY(state.CursorX, state.CursorY);
}

void DefineWindow(Byte number, Byte x1, Byte y1, Byte x2, Byte y2, Byte frameStyle, Byte foreground, Byte background,
                  std::string_view title, std::string_view footer) {
  std::string top = CutShort(title);
  std::string bottom = CutShort(footer);
  if (!IsWindowNumber(number)) return;
  Table.Defined[number] = true;
  // Has to run before the colours are used and stored, as SelectWindow later sets the stored ones
  // without another check.
  CheckColours(foreground, background);
  ConsoleSetForeground(foreground);
  ConsoleSetBackground(background);
  SetWindow(x1, y1, x2, y2);
  ConsoleClear();
  // The frame and titles are placed in screen coordinates, so the output window must be the whole
  // page while they are drawn.
  FullScreen();
  if (frameStyle > WindowFrameDouble) frameStyle = WindowFrameNone;
  // Leaves a blank on either side of the text: columns 1 to 40 have 38 inside the frame and a
  // limit of 36. A longer text is dropped whole, not cut. The limit is negative for very narrow
  // windows, hence the signed comparison.
  const int limit = x2 - x1 - 3;
  if (static_cast<int>(top.size()) > limit) top.clear();
  if (static_cast<int>(bottom.size()) > limit) bottom.clear();
  WindowRecord& record = Table.Records[number];
  record = {x1, y1, x2, y2, frameStyle, foreground, background, 1, 1, top, bottom};
  switch (frameStyle) {
    case WindowFrameNone:
      WriteCentered(x1 + 1, x2 - 1, y1, top, false, false);
      WriteCentered(x1 + 1, x2 - 1, y2, bottom, false, false);
      break;
    case WindowFrameSingle:
      DrawBox(x1, y1, x2, y2, StyleSingleLine, false, top, bottom);
      break;
    default:
      DrawBox(x1, y1, x2, y2, StyleDoubleLine, false, top, bottom);
      break;
  }
  // A rectangle under three columns or rows has no interior: columns 10 to 11 would give 11 to 10,
  // which SetWindow refuses, and the full screen stays.
  SetWindow(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
}

void SelectWindow(Byte number, bool clear) {
  if (!WindowDefined(number)) return;
  const WindowRecord& record = Table.Records[number];
  SetWindow(record.X1 + 1, record.Y1 + 1, record.X2 - 1, record.Y2 - 1);
  ConsoleSetForeground(record.Foreground);
  ConsoleSetBackground(record.Background);
  if (clear) ConsoleClear();
  // Also after a clear the cursor goes to its remembered place, not to the top left.
  ConsoleGotoXY(record.CursorX, record.CursorY);
}

void LeaveWindow(Byte number) {
  if (!WindowDefined(number)) return;
  WindowRecord& record = Table.Records[number];
  // Read before FullScreen, which moves the cursor and changes the corner it is counted from.
  record.CursorX = static_cast<Byte>(ConsoleWhereX());
  record.CursorY = static_cast<Byte>(ConsoleWhereY());
  FullScreen();
}

void InitWindowTable() {
  FullScreen();
  // Old records keep their contents; clearing the flags is enough, since SelectWindow and
  // LeaveWindow ask WindowDefined before they touch a record.
  for (bool& defined : Table.Defined) defined = false;
}
