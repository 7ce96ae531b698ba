// The window table: up to 25 numbered windows with rectangle, frame style,
// colours, title, footer and remembered cursor, and the guarded switching of the
// console's output window (CurrentWindow) that modal boxes save and restore.
#pragma once
#include <string>
#include <string_view>

#include "common/types.h"
#include "console/page.h"

constexpr int MaxWindows = 25;

// A window's frame style; DefineWindow makes any other value WindowFrameNone.
constexpr Byte WindowFrameNone = 0;    // no frame, the title and footer centred on its edges
constexpr Byte WindowFrameSingle = 1;  // a single line
constexpr Byte WindowFrameDouble = 2;  // a double line

struct WindowRecord {
  Byte X1, Y1, X2, Y2;  // outer rectangle, frame included, screen coordinates
  Byte FrameStyle;      // WindowFrameNone, WindowFrameSingle or WindowFrameDouble
  Byte Foreground;
  Byte Background;
  Byte CursorX, CursorY;  // within the interior, kept by LeaveWindow
  std::string Title;
  std::string Footer;
};

struct WindowRect {
  Byte X1, Y1, X2, Y2;
  Byte Width, Height;
};

struct WindowState {
  Byte X1, Y1, X2, Y2;
  Byte CursorX, CursorY;
};

// The module's state, module-level for the whole run: the rectangle last
// accepted by SetWindow (CurrentWindow), records 1 to MaxWindows (0 is unused)
// and whether each is defined. Changed only by the operations below; read
// through WindowTable() and CurrentWindow().
struct WindowTableState {
  WindowRect CurrentWindow = {1, 1, ScreenColumns, ScreenRows, ScreenColumns, ScreenRows};
  WindowRecord Records[MaxWindows + 1];
  bool Defined[MaxWindows + 1] = {};
};
const WindowTableState& WindowTable();
const WindowRect& CurrentWindow();
// True when number is 1 to 25 and that window is defined.
bool WindowDefined(Byte number);

// The table and the current window as at program start, for tests; the
// console is not touched.
void ResetWindowTable();

// Makes the rectangle the console's output window (cursor at its top left) when
// it lies on the screen and is not inverted; otherwise changes nothing.
void SetWindow(Byte x1, Byte y1, Byte x2, Byte y2);
void FullScreen();

WindowState SaveWindowState();
void RestoreWindowState(const WindowState& state);

// Defines window number (1..25) and draws it at once: cleared in its corrected
// colours, framed, titled; its interior becomes the output window.
void DefineWindow(Byte number, Byte x1, Byte y1, Byte x2, Byte y2, Byte frameStyle, Byte foreground, Byte background,
                  std::string_view title, std::string_view footer);
// Makes a defined window's interior the output window in its colours, cleared
// when clear is set, with the cursor where the window left it.
void SelectWindow(Byte number, bool clear);
// Remembers the cursor of a defined window, then sets the full screen.
void LeaveWindow(Byte number);

// Empties the table and sets the full screen (at start-up).
void InitWindowTable();
