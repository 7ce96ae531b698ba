// The text page and its operations: output window, cursor, attribute, writing
// with the four console controls, wrapping and scrolling. Pure memory work; the
// backend is asked to show the page every so many changes (it coalesces frames)
// and the break flag is checked at every output, where a break is acted on.
//
// Scrolling does not move cells. A window that scrolls becomes a rotated
// rectangle: its rows are stored in a ring, and a scroll moves the ring's start
// and blanks one row. Up to MaxRotated such rectangles are kept at a time, so
// that the pass's windows 1 to 3, selected in turn, each keep their ring. Every
// read of the page (ConsoleReadPage, the cell getters) maps through the rings,
// so what anyone sees is the page of plain row-by-row scrolling at every moment;
// a window that overlaps a ring without being its rectangle puts the ring's rows
// back in place before it touches a cell.
//
// The invariants stated below (rings never overlap, a view is prepared before a
// write) are checked with assert in the builds that check invariants: on the
// write path a flag or a count is compared; the pass over the eight rings is
// made only where a ring is taken or a window change is first written to.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   the state record (PageState) and the start-up page
//   Stored rows   the rings of rotated rectangles, the cell of a screen
//                 position, the view of the output window
//   Writing       the frames offered, the controls, wrapping and scrolling,
//                 glyphs, texts and numbers
//   the operations of page.h: the break, the window, clearing, the cursor and
//   the colours, writing, the page copied out and back, the cursor shape, the
//   cell getters, the colour capability, the presenter's dirty flag
#include "console/page.h"

#include <cassert>
#include <cstring>

#include "console/backend.h"
#include "console/ending.h"
#include "console/framedue.h"
#include "console/keyqueue.h"

namespace {

constexpr int RowBytes = ScreenColumns * 2;
constexpr int MaxRotated = 8;

// A rectangle stored as a ring of rows: its logical row y (screen coordinates)
// lies in stored row Y1 + (y - Y1 + Shift) mod height. Rectangles in use never
// overlap; every cell outside them is stored in place.
struct RotatedRect {
  int X1, Y1, X2, Y2;
  int Shift;         // 0 to height - 1
  unsigned LastUse;  // for choosing which ring to put back when all are taken
  bool Used;
};

struct PageState {
  uint8_t Cells[PageSize];         // stored cells: in place, except inside rotated rectangles
  int WinX1, WinY1, WinX2, WinY2;  // output window, screen coordinates
  int CursorX, CursorY;            // screen coordinates
  uint8_t Attribute;
  uint8_t StartupAttribute;
  uint8_t CursorStart, CursorEnd;
  bool Dirty;
  unsigned ChangesSinceOffer;  // changes since the backend was last offered a frame
  RotatedRect Rotated[MaxRotated];
  unsigned UseClock;
  // How writing sees the output window, worked out before the first cell it
  // touches after a change of window: View is the index of the rotated
  // rectangle that is the window (ViewShift its shift), or -1 with ViewShift 0
  // when the window is stored in place and overlaps no ring.
  bool ViewReady;
  int View;
  int ViewShift;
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
  page.UseClock = 0;
  page.ViewReady = false;
  page.View = -1;
  page.ViewShift = 0;
  return page;
}

constinit PageState Page = StartPage();

// The start-up state again, for resets: copied from here rather than built at
// run time, which also spares the compiler from unrolling the page's loop.
constinit PageState StartState = StartPage();

constexpr unsigned ChangesPerOffer = 2048;

// Bytes that writing treats as controls: 7, 8, 10 and 13.
constexpr unsigned ControlMask = (1u << 7) | (1u << 8) | (1u << 10) | (1u << 13);
inline bool IsControl(uint8_t c) { return c <= 13 && ((ControlMask >> c) & 1u) != 0; }

// ----- Stored rows -----

inline uint8_t* StoredRowStart(int storedY) { return &Page.Cells[(storedY - 1) * RowBytes]; }

int Height(const RotatedRect& r) { return r.Y2 - r.Y1 + 1; }

// The stored row of logical row y of r (y within r).
int StoredRowOf(const RotatedRect& r, int y) {
  assert(y >= r.Y1 && y <= r.Y2 && r.Shift >= 0 && r.Shift < Height(r));
  int offset = y - r.Y1 + r.Shift;
  if (offset >= Height(r)) offset -= Height(r);
  return r.Y1 + offset;
}

bool Contains(const RotatedRect& r, int x, int y) { return x >= r.X1 && x <= r.X2 && y >= r.Y1 && y <= r.Y2; }

bool Overlaps(const RotatedRect& r, int x1, int y1, int x2, int y2) {
  return r.X1 <= x2 && x1 <= r.X2 && r.Y1 <= y2 && y1 <= r.Y2;
}

bool IsWindow(const RotatedRect& r) {
  return r.X1 == Page.WinX1 && r.Y1 == Page.WinY1 && r.X2 == Page.WinX2 && r.Y2 == Page.WinY2;
}

// True when no ring in use other than ring skip (-1: none) overlaps the
// rectangle: what the rings' invariant asks of a ring's rectangle.
[[maybe_unused]] bool NoRingOverlaps(int skip, int x1, int y1, int x2, int y2) {
  for (int i = 0; i < MaxRotated; ++i) {
    const RotatedRect& r = Page.Rotated[i];
    if (i != skip && r.Used && Overlaps(r, x1, y1, x2, y2)) return false;
  }
  return true;
}

// The stored place of the cell at (x, y), screen coordinates: in place unless a
// ring holds it.
uint8_t* CellAt(int x, int y) {
  int storedY = y;
  for (const RotatedRect& r : Page.Rotated) {
    if (r.Used && Contains(r, x, y)) {
      storedY = StoredRowOf(r, y);
      break;
    }
  }
  return StoredRowStart(storedY) + (x - 1) * 2;
}

// Puts the rows of ring i back in place and frees it. Nothing visible changes.
// Pre: ring i is not the view (both callers have none: PrepareView looks for
// rings to put back only when none is the window, ScrollUp takes one only then).
void Straighten(int i) {
  RotatedRect& r = Page.Rotated[i];
  if (r.Shift != 0) {
    uint8_t rows[ScreenRows * RowBytes];
    const int width = (r.X2 - r.X1 + 1) * 2;
    const int column = (r.X1 - 1) * 2;
    for (int y = r.Y1; y <= r.Y2; ++y)
      std::memcpy(&rows[(y - 1) * RowBytes], StoredRowStart(StoredRowOf(r, y)) + column, width);
    for (int y = r.Y1; y <= r.Y2; ++y) std::memcpy(StoredRowStart(y) + column, &rows[(y - 1) * RowBytes], width);
  }
  r.Used = false;
}

// Forgets every ring without moving cells: for when every cell is written anew.
// The view is worked out again before the next write (EnsureView).
void DropRings() {
  for (RotatedRect& r : Page.Rotated) r.Used = false;
  Page.ViewReady = false;
}

// Works out how writing sees the output window (see PageState::View); rings
// that overlap the window without being it are put back in place.
void PrepareView() {
  Page.View = -1;
  Page.ViewShift = 0;
  Page.ViewReady = true;
  for (int i = 0; i < MaxRotated; ++i) {
    RotatedRect& r = Page.Rotated[i];
    if (r.Used && IsWindow(r)) {
      // Rings never overlap, so no other one touches the window.
      assert(NoRingOverlaps(i, r.X1, r.Y1, r.X2, r.Y2));
      Page.View = i;
      Page.ViewShift = r.Shift;
      r.LastUse = ++Page.UseClock;
      return;
    }
  }
  for (int i = 0; i < MaxRotated; ++i) {
    const RotatedRect& r = Page.Rotated[i];
    if (r.Used && Overlaps(r, Page.WinX1, Page.WinY1, Page.WinX2, Page.WinY2)) Straighten(i);
  }
}

inline void EnsureView() {
  if (!Page.ViewReady) PrepareView();
}

// The stored start (column 1) of row y of the output window. Pre: EnsureView.
inline uint8_t* ViewRow(int y) {
  assert(Page.ViewReady);
  const int height = Page.WinY2 - Page.WinY1 + 1;
  int offset = y - Page.WinY1 + Page.ViewShift;
  if (offset >= height) offset -= height;
  return StoredRowStart(Page.WinY1 + offset);
}

// A free ring for the output window (which overlaps no ring): the least
// recently used one is put back in place when all are taken.
int TakeRing() {
  int chosen = 0;
  for (int i = 0; i < MaxRotated; ++i) {
    if (!Page.Rotated[i].Used) {
      chosen = i;
      break;
    }
    if (Page.Rotated[i].LastUse < Page.Rotated[chosen].LastUse) chosen = i;
  }
  if (Page.Rotated[chosen].Used) Straighten(chosen);
  assert(NoRingOverlaps(-1, Page.WinX1, Page.WinY1, Page.WinX2, Page.WinY2));
  Page.Rotated[chosen] = {Page.WinX1, Page.WinY1, Page.WinX2, Page.WinY2, 0, ++Page.UseClock, true};
  return chosen;
}

// ----- Writing -----

// Lets the backend show a frame if it wants one now (it coalesces them), unless
// frames are held.
void Offer() {
  Page.ChangesSinceOffer = 0;
  if (!ConsoleFramesHeld()) ConsoleGetBackend().Present(false);
}

// Marks the page changed (a store only when it was clean).
inline void MarkChanged() {
  if (!Page.Dirty) Page.Dirty = true;
}

// Marks the page changed by count cells and now and then lets the backend show
// a frame. Called only where the page is in a state that may be seen: after a
// whole byte has been written. Scrolls and the general write path count; the
// short writes that stay within a row only mark the page changed, so frames
// are offered while the output scrolls.
inline void Touch(unsigned count) {
  MarkChanged();
  Page.ChangesSinceOffer += count;
  if (Page.ChangesSinceOffer >= ChangesPerOffer) Offer();
}

// A row of blank cells in one attribute, the source of every fill.
struct BlankRow {
  uint8_t Cells[RowBytes];
  int Attribute;  // -1: not built yet
};

BlankRow Blanks = {{}, -1};

// Blanks count cells (at least one, at most a row) from cell on, in attribute.
void Fill(uint8_t* cell, int count, uint8_t attribute) {
  assert(count >= 1 && count <= ScreenColumns);
  if (Blanks.Attribute != attribute) {
    for (int i = 0; i < RowBytes; i += 2) {
      Blanks.Cells[i] = ' ';
      Blanks.Cells[i + 1] = attribute;
    }
    Blanks.Attribute = attribute;
  }
  // Sixteen bytes at a time, the last block overlapping the one before; every
  // block starts at an even byte, so blanks stay blanks.
  const int bytes = count * 2;
  if (bytes < 16) {
    for (int i = 0; i < bytes; i += 2) std::memcpy(cell + i, Blanks.Cells, 2);
    return;
  }
  for (int i = 0; i + 16 <= bytes; i += 16) std::memcpy(cell + i, Blanks.Cells, 16);
  std::memcpy(cell + bytes - 16, Blanks.Cells, 16);
}

// Scrolls the output window up by one row; the new bottom row is blank in the
// current attribute. Pre: EnsureView.
[[gnu::noinline]] void ScrollUp() {
  const int height = Page.WinY2 - Page.WinY1 + 1;
  if (height > 1) {
    if (Page.View < 0) Page.View = TakeRing();
    RotatedRect& ring = Page.Rotated[Page.View];
    ring.Shift = ring.Shift + 1 == height ? 0 : ring.Shift + 1;
    Page.ViewShift = ring.Shift;
  }
  Fill(ViewRow(Page.WinY2) + (Page.WinX1 - 1) * 2, Page.WinX2 - Page.WinX1 + 1, Page.Attribute);
  Touch(1);
}

inline void LineFeed() {
  if (Page.CursorY < Page.WinY2) {
    ++Page.CursorY;
  } else {
    ScrollUp();
  }
}

[[gnu::noinline]] void WriteControl(uint8_t c) {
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
    default: {  // 7: a tone of 800 Hz for 50 ms, the page shown while it sounds
      const ConsoleBackend& backend = ConsoleGetBackend();
      backend.Sound(800);
      backend.Present(true);
      backend.Delay(50);
      ConsoleCheckBreak();
      backend.Sound(0);
      break;
    }
  }
  MarkChanged();
}

// Draws c at the cursor in the current attribute and moves right, wrapping
// after the window's right edge. Pre: EnsureView.
inline void PutGlyph(uint8_t c) {
  uint8_t* cell = ViewRow(Page.CursorY) + (Page.CursorX - 1) * 2;
  cell[0] = c;
  cell[1] = Page.Attribute;
  if (++Page.CursorX > Page.WinX2) {
    Page.CursorX = Page.WinX1;
    LineFeed();
  }
}

// Writes the bytes from text to end at the cursor: controls act; the other
// bytes are drawn a row's part at a time, wrapping after the window's right
// edge. Pre: EnsureView.
void WriteBytes(const uint8_t* text, const uint8_t* end) {
  const uint8_t* const start = text;
  const uint8_t attribute = Page.Attribute;
  while (text < end) {
    if (IsControl(*text)) {
      WriteControl(*text++);
      continue;
    }
    uint8_t* cell = ViewRow(Page.CursorY) + (Page.CursorX - 1) * 2;
    const uint8_t* const rowEnd = text + (Page.WinX2 - Page.CursorX + 1);
    const uint8_t* const stop = rowEnd < end ? rowEnd : end;
    const uint8_t* const from = text;
    do {
      cell[0] = *text++;
      cell[1] = attribute;
      cell += 2;
    } while (text < stop && !IsControl(*text));
    Page.CursorX += static_cast<int>(text - from);
    if (text == rowEnd) {
      Page.CursorX = Page.WinX1;
      LineFeed();
    }
  }
  Touch(static_cast<unsigned>(end - start));
}

// Writes n bytes at the cursor. The common case is handled here: glyphs that
// end before the window's right edge; from the first control or the edge on,
// WriteBytes takes over. Pre: EnsureView.
inline void Write(const uint8_t* text, std::size_t n) {
  if (n == 0) return;
  const std::size_t room = static_cast<std::size_t>(Page.WinX2 - Page.CursorX);
  const std::size_t limit = n < room ? n : room;
  uint8_t* cell = ViewRow(Page.CursorY) + (Page.CursorX - 1) * 2;
  const uint8_t attribute = Page.Attribute;
  std::size_t drawn = 0;
  while (drawn < limit && !IsControl(text[drawn])) {
    cell[2 * drawn] = text[drawn];
    cell[2 * drawn + 1] = attribute;
    ++drawn;
  }
  Page.CursorX += static_cast<int>(drawn);
  if (drawn == n) {
    MarkChanged();
  } else {
    WriteBytes(text + drawn, text + n);
  }
}

// "00" to "99", for writing numbers two digits at a time.
struct DigitPairTable {
  uint8_t Pair[200];
  constexpr uint8_t operator[](unsigned i) const { return Pair[i]; }
};

constexpr DigitPairTable MakeDigitPairs() {
  DigitPairTable table{};
  for (unsigned i = 0; i < 100; ++i) {
    table.Pair[2 * i] = static_cast<uint8_t>('0' + i / 10);
    table.Pair[2 * i + 1] = static_cast<uint8_t>('0' + i % 10);
  }
  return table;
}

constexpr DigitPairTable DigitPairs = MakeDigitPairs();

}  // namespace

void ConsoleResetPage() { Page = StartState; }

void ConsoleCheckBreak() {
  if (!ConsoleTakeBreak()) return;
  KeyQueueDrop();
  ConsoleWriteText("^C");
  ConsoleWriteLineEnd();
  ConsoleGetBackend().ShowBreak();
  EndProgram(EndNormally, 255);
}

void ConsoleSetWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > ScreenColumns || y2 > ScreenRows || x1 > x2 || y1 > y2) return;
  Page.WinX1 = x1;
  Page.WinY1 = y1;
  Page.WinX2 = x2;
  Page.WinY2 = y2;
  Page.CursorX = x1;
  Page.CursorY = y1;
  Page.ViewReady = false;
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
  EnsureView();
  // Every row becomes blank, so a ring of the window can be dropped unmoved.
  if (Page.View >= 0) {
    Page.Rotated[Page.View].Used = false;
    Page.View = -1;
    Page.ViewShift = 0;
  }
  for (int y = Page.WinY1; y <= Page.WinY2; ++y)
    Fill(StoredRowStart(y) + (Page.WinX1 - 1) * 2, Page.WinX2 - Page.WinX1 + 1, Page.Attribute);
  Page.CursorX = Page.WinX1;
  Page.CursorY = Page.WinY1;
  Touch(1);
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
  EnsureView();
  if (IsControl(c)) {
    WriteControl(c);
    return;
  }
  PutGlyph(c);
  MarkChanged();
}

void ConsoleWriteText(std::string_view text) {
  ConsoleCheckBreak();
  EnsureView();
  Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void ConsoleWriteNumber(long value) {
  uint8_t text[24];
  int at = static_cast<int>(sizeof text);
  unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  // Two digits at a time from a table of 00 to 99, then the last one or two.
  while (magnitude >= 100) {
    const unsigned pair = static_cast<unsigned>(magnitude % 100) * 2;
    magnitude /= 100;
    text[--at] = DigitPairs[pair + 1];
    text[--at] = DigitPairs[pair];
  }
  if (magnitude >= 10) {
    const unsigned pair = static_cast<unsigned>(magnitude) * 2;
    text[--at] = DigitPairs[pair + 1];
    text[--at] = DigitPairs[pair];
  } else {
    text[--at] = static_cast<uint8_t>('0' + magnitude);
  }
  if (value < 0) text[--at] = '-';
  ConsoleCheckBreak();
  EnsureView();
  Write(text + at, sizeof text - static_cast<std::size_t>(at));
}

void ConsoleWriteLineEnd() {
  ConsoleCheckBreak();
  EnsureView();
  Page.CursorX = Page.WinX1;
  LineFeed();
  MarkChanged();
}

void ConsoleReadPage(std::span<uint8_t, PageSize> buffer) {
  std::memcpy(buffer.data(), Page.Cells, PageSize);
  for (const RotatedRect& r : Page.Rotated) {
    if (!r.Used || r.Shift == 0) continue;
    const int width = (r.X2 - r.X1 + 1) * 2;
    const int column = (r.X1 - 1) * 2;
    for (int y = r.Y1; y <= r.Y2; ++y)
      std::memcpy(buffer.data() + (y - 1) * RowBytes + column, StoredRowStart(StoredRowOf(r, y)) + column, width);
  }
}

void ConsoleWritePage(std::span<const uint8_t, PageSize> buffer) {
  std::memcpy(Page.Cells, buffer.data(), PageSize);
  DropRings();
  Touch(1);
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

bool ConsoleColourCapable() { return ConsoleGetBackend().ColourCapable(); }

bool ConsolePageDirty() { return Page.Dirty; }
void ConsoleMarkClean() { Page.Dirty = false; }
