// Page diff to terminal bytes (see render.h). Cells are compared with the
// shadow and only the ones that differ are sent; between them the cursor is
// moved with the shortest of a cursor position, a cursor forward or a rewrite
// of the few unchanged glyphs in between. The pen (SGR state) is changed only
// where the attribute changes, and only in the parts that change.
//
// Pen: in colour, the PC attribute itself; without colour, a canonical
// attribute that keeps only what a monochrome terminal can show (bright
// foreground as bold, any background as reverse, blink).
#include "console/render.h"

#include <cstring>

#include "console/cp437.h"

namespace {

// The UTF-8 bytes of one cell's glyph.
struct Glyph {
  char Bytes[4];
  uint8_t Length;
};

// Code points that a terminal would take as controls are drawn as blanks.
constexpr char32_t Drawable(char32_t code) {
  return (code < 0x20 || (code >= 0x7F && code < 0xA0)) ? U' ' : code;
}

constexpr Glyph EncodeGlyph(char32_t code) {
  Glyph g{};
  if (code < 0x80) {
    g.Bytes[0] = static_cast<char>(code);
    g.Length = 1;
  } else if (code < 0x800) {
    g.Bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    g.Bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    g.Length = 2;
  } else if (code < 0x10000) {
    g.Bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    g.Bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    g.Bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    g.Length = 3;
  } else {
    g.Bytes[0] = static_cast<char>(0xF0 | (code >> 18));
    g.Bytes[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    g.Bytes[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    g.Bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
    g.Length = 4;
  }
  return g;
}

struct GlyphTable {
  Glyph Of[256];
};

constexpr GlyphTable MakeGlyphTable() {
  GlyphTable table{};
  for (int b = 0; b < 256; ++b) table.Of[b] = EncodeGlyph(Drawable(Cp437ToUnicode[b]));
  return table;
}

constexpr GlyphTable Glyphs = MakeGlyphTable();

// The frame being built. Capacity was checked once against RenderFrameMax.
struct Output {
  char* Data;
  int Length;
};

void PutBytes(Output& out, const char* bytes, int n) {
  std::memcpy(out.Data + out.Length, bytes, n);
  out.Length += n;
}

void PutText(Output& out, const char* text) { PutBytes(out, text, static_cast<int>(std::strlen(text))); }

void PutNumber(Output& out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out.Data[out.Length++] = digits[--n];
}

int NumberLength(int value) { return value >= 100 ? 3 : value >= 10 ? 2 : 1; }

void PutGlyph(Output& out, uint8_t c) { PutBytes(out, Glyphs.Of[c].Bytes, Glyphs.Of[c].Length); }

uint8_t PenOf(uint8_t attribute, bool colour) {
  if (colour) return attribute;
  return static_cast<uint8_t>((attribute & 0x88) | ((attribute & 0x70) != 0 ? 0x10 : 0));
}

int ForegroundCode(uint8_t pen) {
  const int ansi = RenderAnsiColour(pen & 0x0F);
  return ansi < 8 ? 30 + ansi : 90 + ansi - 8;
}

int BackgroundCode(uint8_t pen) { return 40 + RenderAnsiColour((pen >> 4) & 0x07); }

// One SGR parameter, with the separator before every one but the first.
void PutParameter(Output& out, bool& first, int value) {
  if (!first) out.Data[out.Length++] = ';';
  first = false;
  PutNumber(out, value);
}

void SetMonochromePen(Output& out, uint8_t pen) {
  bool first = true;
  PutText(out, "\x1b[");
  PutParameter(out, first, 0);
  if (pen & 0x08) PutParameter(out, first, 1);
  if (pen & 0x10) PutParameter(out, first, 7);
  if (pen & 0x80) PutParameter(out, first, 5);
  PutText(out, "m");
}

void SetColourPen(Output& out, uint8_t pen, const RenderShadow& shadow) {
  const bool known = shadow.PenKnown;
  bool first = true;
  PutText(out, "\x1b[");
  if (!known) PutParameter(out, first, 0);
  if (!known || ((pen ^ shadow.Pen) & 0x0F) != 0) PutParameter(out, first, ForegroundCode(pen));
  if (!known || ((pen ^ shadow.Pen) & 0x70) != 0) PutParameter(out, first, BackgroundCode(pen));
  if (!known ? (pen & 0x80) != 0 : ((pen ^ shadow.Pen) & 0x80) != 0) PutParameter(out, first, (pen & 0x80) ? 5 : 25);
  PutText(out, "m");
}

void SetPen(Output& out, RenderShadow& shadow, uint8_t pen, bool colour) {
  if (shadow.PenKnown && shadow.Pen == pen) return;
  if (colour) {
    SetColourPen(out, pen, shadow);
  } else {
    SetMonochromePen(out, pen);
  }
  shadow.Pen = pen;
  shadow.PenKnown = true;
}

inline int CellIndex(int x, int y) { return ((y - 1) * ScreenColumns + (x - 1)) * 2; }

// Bytes that redraw the shadow's cells from the cursor up to column x on the
// cursor's row, or -1 when one of them needs another pen.
int RewriteCost(const RenderShadow& shadow, int x, bool colour) {
  if (!shadow.PenKnown) return -1;
  int cost = 0;
  for (int cx = shadow.CursorX; cx < x; ++cx) {
    const int i = CellIndex(cx, shadow.CursorY);
    if (PenOf(shadow.Cells[i + 1], colour) != shadow.Pen) return -1;
    cost += Glyphs.Of[shadow.Cells[i]].Length;
  }
  return cost;
}

// Puts the terminal's cursor at (x, y), a cell of the page.
void MoveTo(Output& out, RenderShadow& shadow, int x, int y, bool colour) {
  if (shadow.CursorX == x && shadow.CursorY == y) return;
  if (shadow.CursorX > 0 && shadow.CursorY == y && x > shadow.CursorX) {
    const int gap = x - shadow.CursorX;
    const int forward = gap > 1 ? 3 + NumberLength(gap) : 3;
    const int rewrite = gap <= 4 ? RewriteCost(shadow, x, colour) : -1;
    if (rewrite >= 0 && rewrite <= forward) {
      for (int cx = shadow.CursorX; cx < x; ++cx) PutGlyph(out, shadow.Cells[CellIndex(cx, y)]);
    } else {
      PutText(out, "\x1b[");
      if (gap > 1) PutNumber(out, gap);
      PutText(out, "C");
    }
  } else {
    PutText(out, "\x1b[");
    if (y > 1 || x > 1) PutNumber(out, y);
    if (x > 1) {
      PutText(out, ";");
      PutNumber(out, x);
    }
    PutText(out, "H");
  }
  shadow.CursorX = x;
  shadow.CursorY = y;
}

void DrawCells(Output& out, const uint8_t* page, bool colour, RenderShadow& shadow) {
  for (int y = 1; y <= ScreenRows; ++y) {
    for (int x = 1; x <= ScreenColumns; ++x) {
      const int i = CellIndex(x, y);
      if (shadow.Valid && shadow.Cells[i] == page[i] && shadow.Cells[i + 1] == page[i + 1]) continue;
      MoveTo(out, shadow, x, y, colour);
      SetPen(out, shadow, PenOf(page[i + 1], colour), colour);
      PutGlyph(out, page[i]);
      shadow.Cells[i] = page[i];
      shadow.Cells[i + 1] = page[i + 1];
      // After the last column the terminal may wait to wrap: position unknown.
      shadow.CursorX = x < ScreenColumns ? x + 1 : 0;
    }
  }
  shadow.Valid = true;
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void PlaceCursor(Output& out, const RenderCursor& cursor, const RenderOptions& options, RenderShadow& shadow) {
  MoveTo(out, shadow, Clamp(cursor.X, 1, ScreenColumns), Clamp(cursor.Y, 1, ScreenRows), options.Colour);
  if (!cursor.Shown) {
    if (shadow.CursorVisible != 0) PutText(out, "\x1b[?25l");
    shadow.CursorVisible = 0;
    return;
  }
  if (options.CursorStyle) {
    const int style = RenderCursorStyle(cursor.Start, cursor.End);
    if (shadow.CursorStyle != style) {
      PutText(out, "\x1b[");
      PutNumber(out, style);
      PutText(out, " q");
      shadow.CursorStyle = style;
    }
  }
  if (shadow.CursorVisible != 1) PutText(out, "\x1b[?25h");
  shadow.CursorVisible = 1;
}

}  // namespace

void RenderInvalidate(RenderShadow& shadow) {
  shadow.Valid = false;
  shadow.PenKnown = false;
  shadow.Pen = 0;
  shadow.CursorX = 0;
  shadow.CursorY = 0;
  shadow.CursorVisible = -1;
  shadow.CursorStyle = 0;
}

int RenderCursorStyle(uint8_t start, uint8_t end) { return start + 1 >= end ? 4 : 2; }

int RenderFrame(const uint8_t* page, const RenderCursor& cursor, const RenderOptions& options,
                RenderShadow& shadow, char* out, int max) {
  if (max < RenderFrameMax) return -1;
  Output frame{out, 0};
  DrawCells(frame, page, options.Colour, shadow);
  PlaceCursor(frame, cursor, options, shadow);
  return frame.Length;
}

int RenderSmallNotice(RenderShadow& shadow, char* out, int max) {
  static constexpr char Notice[] =
      "\x1b[0m\x1b[H\x1b[2J"
      "Bitte das Terminal auf mindestens 80 \u00D7 25 Zeichen vergr\u00F6\u00DFern.";
  const int length = static_cast<int>(sizeof Notice - 1);
  RenderInvalidate(shadow);
  if (max < length) return 0;
  std::memcpy(out, Notice, length);
  return length;
}
