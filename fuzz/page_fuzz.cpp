// Fuzz target for the console's write path on the headless page. The input is a
// program of operations: set the window (any rectangle, on the screen or not),
// move the cursor (any position), colours and attributes, and writing bytes,
// texts, numbers and line ends. After every operation the window must be a
// rectangle on the screen, the cursor inside it, and no cell outside it may have
// changed since the window was last set; an accepted window and cursor move
// must land where asked, a rejected one must change nothing, and a drawn byte
// must be in its cell in the current attribute.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/headless/headless.h"
#include "console/page.h"

namespace {

struct Program {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
};

bool More(const Program& p) { return p.Pos < p.Size; }
uint8_t TakeByte(Program& p) { return More(p) ? p.Data[p.Pos++] : 0; }

int TakeInt(Program& p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | TakeByte(p);
  if (bytes == 1) return static_cast<int8_t>(value);
  if (bytes == 2) return static_cast<int16_t>(value);
  return static_cast<int32_t>(value);
}

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Window {
  int X1, Y1, X2, Y2;
};

Window CurrentWindow() {
  Window w;
  ConsoleGetWindow(w.X1, w.Y1, w.X2, w.Y2);
  return w;
}

bool Inside(const Window& w, int x, int y) { return x >= w.X1 && x <= w.X2 && y >= w.Y1 && y <= w.Y2; }

// The page as it was when the window was last set, to compare outside it.
uint8_t Reference[PageSize];

void TakeReference() { ConsoleReadPage(Reference); }

void CheckInvariants() {
  const Window w = CurrentWindow();
  Check(w.X1 >= 1 && w.X1 <= w.X2 && w.X2 <= ScreenColumns);
  Check(w.Y1 >= 1 && w.Y1 <= w.Y2 && w.Y2 <= ScreenRows);
  Check(Inside(w, ConsoleScreenCursorX(), ConsoleScreenCursorY()));
  Check(ConsoleWhereX() == ConsoleScreenCursorX() - w.X1 + 1);
  Check(ConsoleWhereY() == ConsoleScreenCursorY() - w.Y1 + 1);
  uint8_t now[PageSize];
  ConsoleReadPage(now);
  for (int y = 1; y <= ScreenRows; ++y)
    for (int x = 1; x <= ScreenColumns; ++x) {
      if (Inside(w, x, y)) continue;
      const int at = ((y - 1) * ScreenColumns + (x - 1)) * 2;
      Check(now[at] == Reference[at] && now[at + 1] == Reference[at + 1]);
    }
}

void DoSetWindow(Program& p, int bytes) {
  const int x1 = TakeInt(p, bytes), y1 = TakeInt(p, bytes), x2 = TakeInt(p, bytes), y2 = TakeInt(p, bytes);
  const Window before = CurrentWindow();
  const int cx = ConsoleScreenCursorX(), cy = ConsoleScreenCursorY();
  ConsoleSetWindow(x1, y1, x2, y2);
  const Window after = CurrentWindow();
  const bool valid = x1 >= 1 && y1 >= 1 && x2 <= ScreenColumns && y2 <= ScreenRows && x1 <= x2 && y1 <= y2;
  if (valid) {
    Check(after.X1 == x1 && after.Y1 == y1 && after.X2 == x2 && after.Y2 == y2);
    Check(ConsoleScreenCursorX() == x1 && ConsoleScreenCursorY() == y1);
  } else {
    Check(after.X1 == before.X1 && after.Y1 == before.Y1 && after.X2 == before.X2 && after.Y2 == before.Y2);
    Check(ConsoleScreenCursorX() == cx && ConsoleScreenCursorY() == cy);
  }
  TakeReference();
}

void DoGotoXY(Program& p, int bytes) {
  const int x = TakeInt(p, bytes), y = TakeInt(p, bytes);
  const Window w = CurrentWindow();
  const int cx = ConsoleScreenCursorX(), cy = ConsoleScreenCursorY();
  ConsoleGotoXY(x, y);
  const bool inside = x >= 1 && y >= 1 && x <= w.X2 - w.X1 + 1 && y <= w.Y2 - w.Y1 + 1;
  if (inside) {
    Check(ConsoleWhereX() == x && ConsoleWhereY() == y);
  } else {
    Check(ConsoleScreenCursorX() == cx && ConsoleScreenCursorY() == cy);
  }
}

bool IsControl(uint8_t c) { return c == 13 || c == 10 || c == 8 || c == 7; }

// Writes one byte and checks that a drawn one is where the cursor was, or one
// row higher when the write scrolled the window.
void DoWriteChar(uint8_t c) {
  const Window w = CurrentWindow();
  const int cx = ConsoleScreenCursorX(), cy = ConsoleScreenCursorY();
  const uint8_t attribute = ConsoleAttribute();
  ConsoleWriteChar(c);
  if (IsControl(c)) return;
  const bool scrolled = cx == w.X2 && cy == w.Y2;
  if (!scrolled) {
    Check(ConsoleScreenChar(cx, cy) == c && ConsoleScreenAttr(cx, cy) == attribute);
  } else if (w.Y2 > w.Y1) {
    Check(ConsoleScreenChar(cx, cy - 1) == c && ConsoleScreenAttr(cx, cy - 1) == attribute);
  }
}

void DoWriteText(Program& p) {
  const size_t wanted = TakeByte(p);
  const size_t n = wanted < p.Size - p.Pos ? wanted : p.Size - p.Pos;
  ConsoleWriteText(std::string_view(reinterpret_cast<const char*>(p.Data + p.Pos), n));
  p.Pos += n;
}

void DoWriteNumber(Program& p) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | TakeByte(p);
  ConsoleWriteNumber(static_cast<long>(value));
}

// A copy of the whole page written back changes nothing, the cursor included.
void DoPageRoundTrip() {
  uint8_t before[PageSize];
  uint8_t after[PageSize];
  const int cx = ConsoleScreenCursorX(), cy = ConsoleScreenCursorY();
  ConsoleReadPage(before);
  ConsoleWritePage(before);
  ConsoleReadPage(after);
  Check(std::memcmp(before, after, PageSize) == 0);
  Check(ConsoleScreenCursorX() == cx && ConsoleScreenCursorY() == cy);
}

void RunOperation(Program& p) {
  switch (TakeByte(p) % 16) {
    case 0:
      DoSetWindow(p, 1);
      break;
    case 1:
      DoSetWindow(p, 4);
      break;
    case 2:
      DoGotoXY(p, 1);
      break;
    case 3:
      DoGotoXY(p, 4);
      break;
    case 4:
      ConsoleSetForeground(TakeInt(p, 2));
      break;
    case 5:
      ConsoleSetBackground(TakeInt(p, 2));
      break;
    case 6:
      ConsoleSetAttribute(TakeByte(p));
      break;
    case 7:
      ConsoleTakeStartupAttribute();
      break;
    case 8:
      ConsoleRestoreStartupAttribute();
      break;
    case 9:
      ConsoleClear();
      break;
    case 10:
      DoWriteText(p);
      break;
    case 11:
      DoWriteNumber(p);
      break;
    case 12:
      ConsoleWriteLineEnd();
      break;
    case 13:
      DoPageRoundTrip();
      break;
    default:
      DoWriteChar(TakeByte(p));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeadlessStart(true);
  TakeReference();
  Program program = {data, size, 0};
  while (More(program)) {
    RunOperation(program);
    CheckInvariants();
  }
  return 0;
}
