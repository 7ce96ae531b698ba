// The text page and its operations: output window, cursor, attribute, writing
// with the four console controls, wrapping and scrolling. Pure memory work; the
// backend is asked to show the page every so many changes (it coalesces frames)
// and the break flag is checked at every output.
#include "console/page.h"

#include <cstring>

#include "console/backend.h"
#include "console/input.h"

namespace {

struct PageState {
  uint8_t Cells[PageSize];
  int WinX1, WinY1, WinX2, WinY2;  // output window, screen coordinates
  int CursorX, CursorY;            // screen coordinates
  uint8_t Attribute;
  uint8_t StartupAttribute;
  uint8_t CursorStart, CursorEnd;
  bool Dirty;
  unsigned ChangesSinceOffer;  // changes since the backend was last offered a frame
};

// The start-up state: blank cells in attribute 7, window the full screen, cursor
// at the top left, cursor shape 6/7. The page holds it from the first
// instruction on, whichever backend runs and whether or not it resets the page.
constexpr PageState StartPage() {
  PageState page{};
  for (int i = 0; i < PageSize; i += 2) {
    page.Cells[i] = ' ';
    page.Cells[i + 1] = StartupAttributeDefault;
  }
  page.WinX1 = 1;
  page.WinY1 = 1;
  page.WinX2 = ScreenColumns;
  page.WinY2 = ScreenRows;
  page.CursorX = 1;
  page.CursorY = 1;
  page.Attribute = StartupAttributeDefault;
  page.StartupAttribute = StartupAttributeDefault;
  page.CursorStart = 6;
  page.CursorEnd = 7;
  page.Dirty = true;
  page.ChangesSinceOffer = 0;
  return page;
}

constinit PageState Page = StartPage();

constexpr unsigned ChangesPerOffer = 512;

inline uint8_t* CellAt(int x, int y) { return &Page.Cells[((y - 1) * ScreenColumns + (x - 1)) * 2]; }

// Marks the page changed and now and then lets the backend show a frame.
inline void Touch() {
  Page.Dirty = true;
  if (++Page.ChangesSinceOffer >= ChangesPerOffer) {
    Page.ChangesSinceOffer = 0;
    ConsoleGetBackend().Present(false);
  }
}

void FillRow(int y, int x1, int x2, uint8_t attribute) {
  uint8_t* cell = CellAt(x1, y);
  for (int x = x1; x <= x2; ++x) {
    cell[0] = ' ';
    cell[1] = attribute;
    cell += 2;
  }
}

// Scrolls the output window up by one row; the new bottom row is blank.
void ScrollUp() {
  const int width = (Page.WinX2 - Page.WinX1 + 1) * 2;
  for (int y = Page.WinY1; y < Page.WinY2; ++y) std::memcpy(CellAt(Page.WinX1, y), CellAt(Page.WinX1, y + 1), width);
  FillRow(Page.WinY2, Page.WinX1, Page.WinX2, Page.Attribute);
  Touch();
}

void LineFeed() {
  if (Page.CursorY < Page.WinY2) {
    ++Page.CursorY;
  } else {
    ScrollUp();
  }
}

void PutGlyph(uint8_t c) {
  uint8_t* cell = CellAt(Page.CursorX, Page.CursorY);
  cell[0] = c;
  cell[1] = Page.Attribute;
  Touch();
  if (++Page.CursorX > Page.WinX2) {
    Page.CursorX = Page.WinX1;
    LineFeed();
  }
}

void WriteByte(uint8_t c) {
  switch (c) {
    case 13:
      Page.CursorX = Page.WinX1;
      break;
    case 10:
      LineFeed();
      break;
    case 8:
      if (Page.CursorX > Page.WinX1) --Page.CursorX;
      break;
    case 7:
      ConsoleSound(800);
      ConsoleDelay(50);
      ConsoleNoSound();
      break;
    default:
      PutGlyph(c);
      break;
  }
  Page.Dirty = true;
}

}  // namespace

void ConsoleResetPage() { Page = StartPage(); }

void ConsoleSetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > ScreenColumns || y2 > ScreenRows || x1 > x2 || y1 > y2) return;
  Page.WinX1 = x1;
  Page.WinY1 = y1;
  Page.WinX2 = x2;
  Page.WinY2 = y2;
  Page.CursorX = x1;
  Page.CursorY = y1;
  Page.Dirty = true;
}

void ConsoleGetWindow(int& x1, int& y1, int& x2, int& y2) {
  x1 = Page.WinX1;
  y1 = Page.WinY1;
  x2 = Page.WinX2;
  y2 = Page.WinY2;
}

void ConsoleClear() {
  ConsoleCheckBreak();
  for (int y = Page.WinY1; y <= Page.WinY2; ++y) FillRow(y, Page.WinX1, Page.WinX2, Page.Attribute);
  Page.CursorX = Page.WinX1;
  Page.CursorY = Page.WinY1;
  Touch();
}

void ConsoleGotoXY(int x, int y) {
  // Compared with the window's size before adding, so that no int overflows.
  if (x < 1 || y < 1 || x > Page.WinX2 - Page.WinX1 + 1 || y > Page.WinY2 - Page.WinY1 + 1) return;
  Page.CursorX = Page.WinX1 + x - 1;
  Page.CursorY = Page.WinY1 + y - 1;
  Page.Dirty = true;
}

int ConsoleWhereX() { return Page.CursorX - Page.WinX1 + 1; }
int ConsoleWhereY() { return Page.CursorY - Page.WinY1 + 1; }

void ConsoleSetForeground(int colour) {
  int value = colour & 0xFF;
  if (value > 15) value = (value & 0x0F) | 0x80;
  Page.Attribute = static_cast<uint8_t>((Page.Attribute & 0x70) | value);
}

void ConsoleSetBackground(int colour) {
  Page.Attribute = static_cast<uint8_t>((Page.Attribute & 0x8F) | ((colour & 0x07) << 4));
}

uint8_t ConsoleAttribute() { return Page.Attribute; }
void ConsoleSetAttribute(uint8_t attribute) { Page.Attribute = attribute; }

void ConsoleTakeStartupAttribute() {
  Page.StartupAttribute = CellAt(Page.CursorX, Page.CursorY)[1] & 0x7F;
  Page.Attribute = Page.StartupAttribute;
}

void ConsoleRestoreStartupAttribute() { Page.Attribute = Page.StartupAttribute; }
uint8_t ConsoleStartupAttribute() { return Page.StartupAttribute; }

void ConsoleWriteChar(uint8_t c) {
  ConsoleCheckBreak();
  WriteByte(c);
}

void ConsoleWriteText(std::string_view text) {
  ConsoleCheckBreak();
  for (char c : text) WriteByte(static_cast<uint8_t>(c));
}

void ConsoleWriteNumber(long value) {
  char digits[24];
  int n = 0;
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  ConsoleWriteText(std::string_view(text, n));
}

void ConsoleWriteLineEnd() {
  ConsoleCheckBreak();
  WriteByte(13);
  WriteByte(10);
}

void ConsoleReadPage(uint8_t* buffer) { std::memcpy(buffer, Page.Cells, PageSize); }

void ConsoleWritePage(const uint8_t* buffer) {
  std::memcpy(Page.Cells, buffer, PageSize);
  Touch();
}

uint8_t ConsoleScreenChar(int x, int y) { return CellAt(x, y)[0]; }
uint8_t ConsoleScreenAttr(int x, int y) { return CellAt(x, y)[1]; }
int ConsoleScreenCursorX() { return Page.CursorX; }
int ConsoleScreenCursorY() { return Page.CursorY; }

void ConsoleGetCursorShape(uint8_t& start, uint8_t& end) {
  start = Page.CursorStart;
  end = Page.CursorEnd;
}

void ConsoleSetCursorShape(uint8_t start, uint8_t end) {
  Page.CursorStart = start;
  Page.CursorEnd = end;
  Page.Dirty = true;
}

bool ConsoleCursorShown() { return (Page.CursorStart & 0x20) == 0; }

bool ConsolePageDirty() { return Page.Dirty; }
void ConsoleMarkClean() { Page.Dirty = false; }
