// Page diff to terminal bytes (see render.h). Cells are compared with the
// shadow and only the ones that differ are sent; between them the cursor is
// moved with the shortest of a cursor position, a cursor forward or a rewrite
// of the few unchanged glyphs in between. The pen (SGR state) is changed only
// where the attribute changes, and only in the parts that change.
//
// Pen: in colour, the PC attribute itself; without colour, a canonical
// attribute that keeps only what a monochrome terminal can show (bright
// foreground as bold, any background as reverse, blink). A colour goes out as
// its ANSI number, or with direct colour as its VGA palette RGB value.
//
// Glyphs come from the terminal's character set (charset.h); the line-drawing
// set is selected where a glyph needs it and left again before the next glyph
// that does not, and at the end of every frame, so that between frames (and
// for the restore paths) the terminal is always in its normal set.
#include "console/codec/render.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The frame being built, in Data's first Length bytes. Capacity was checked
// once against RenderFrameMax.
struct Output {
  std::span<char> Data;
  int Length;
  const Charset* Glyphs;  // never null
  bool BoldBright;        // see RenderOptions
  bool LineDrawing;       // the line-drawing set is selected
  bool DirectColour;      // see RenderOptions
};

void PutText(Output& out, std::string_view text) {
  std::memcpy(out.Data.subspan(static_cast<std::size_t>(out.Length)).data(), text.data(), text.size());
  out.Length += static_cast<int>(text.size());
}

void PutNumber(Output& out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out.Data[out.Length++] = digits[--n];
}

void SelectLineDrawing(Output& out, bool on) {
  if (out.LineDrawing == on) return;
  PutText(out, on ? "\x1b(0" : "\x1b(B");
  out.LineDrawing = on;
}

void PutGlyph(Output& out, uint8_t c) {
  const CharsetGlyph& glyph = out.Glyphs->Of[c];
  SelectLineDrawing(out, glyph.LineDrawing);
  PutText(out, std::string_view(glyph.Bytes, glyph.Length));
}

uint8_t PenOf(uint8_t attribute, bool colour) {
  if (colour) return attribute;
  return static_cast<uint8_t>((attribute & 0x88) | ((attribute & 0x70) != 0 ? 0x10 : 0));
}

// Bright as bold (boldBright): the base colour only.
int ForegroundCode(uint8_t pen, bool boldBright) {
  const int ansi = RenderAnsiColour(pen & 0x0F);
  if (boldBright) return 30 + (ansi & 7);
  return ansi < 8 ? 30 + ansi : 90 + ansi - 8;
}

int BackgroundCode(uint8_t pen) { return 40 + RenderAnsiColour((pen >> 4) & 0x07); }

// One SGR parameter, with the separator before every one but the first.
void PutParameter(Output& out, bool& first, int value) {
  if (!first) out.Data[out.Length++] = ';';
  first = false;
  PutNumber(out, value);
}

// The pen's foreground (or background, its three bits) as SGR parameters:
// the ANSI colour's number, or 38;2;r;g;b (48;2;r;g;b) with direct colour.
void PutColour(Output& out, bool& first, uint8_t pen, bool background) {
  if (out.DirectColour) {
    const RenderRgb& rgb = VgaPalette[background ? (pen >> 4) & 0x07 : pen & 0x0F];
    PutParameter(out, first, background ? 48 : 38);
    PutParameter(out, first, 2);
    PutParameter(out, first, rgb.R);
    PutParameter(out, first, rgb.G);
    PutParameter(out, first, rgb.B);
    return;
  }
  PutParameter(out, first, background ? BackgroundCode(pen) : ForegroundCode(pen, out.BoldBright));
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
  const uint8_t foreground = out.BoldBright ? 0x07 : 0x0F;
  bool first = true;
  PutText(out, "\x1b[");
  if (!known) PutParameter(out, first, 0);
  // Bold off is followed by the colour again: terminals that made the colour
  // bright when bold came on need not take it back with the bold.
  const bool boldOff = out.BoldBright && known && (shadow.Pen & 0x08) != 0 && (pen & 0x08) == 0;
  if (out.BoldBright && (!known ? (pen & 0x08) != 0 : ((pen ^ shadow.Pen) & 0x08) != 0))
    PutParameter(out, first, (pen & 0x08) ? 1 : 22);
  if (!known || boldOff || ((pen ^ shadow.Pen) & foreground) != 0) PutColour(out, first, pen, false);
  if (!known || ((pen ^ shadow.Pen) & 0x70) != 0) PutColour(out, first, pen, true);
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
// cursor's row, or -1 when one of them needs another pen or character set.
int RewriteCost(const Output& out, const RenderShadow& shadow, int x, bool colour) {
  if (!shadow.PenKnown) return -1;
  int cost = 0;
  for (int cx = shadow.CursorX; cx < x; ++cx) {
    const int i = CellIndex(cx, shadow.CursorY);
    const CharsetGlyph& glyph = out.Glyphs->Of[shadow.Cells[i]];
    if (PenOf(shadow.Cells[i + 1], colour) != shadow.Pen || glyph.LineDrawing != out.LineDrawing) return -1;
    cost += glyph.Length;
  }
  return cost;
}

// Puts the terminal's cursor at (x, y), a cell of the page.
void MoveTo(Output& out, RenderShadow& shadow, int x, int y, bool colour) {
  if (shadow.CursorX == x && shadow.CursorY == y) return;
  if (shadow.CursorX > 0 && shadow.CursorY == y && x > shadow.CursorX) {
    const int gap = x - shadow.CursorX;
    // A rewrite is weighed only over a gap of up to 4 cells, against the 4
    // bytes of ESC [ n C; over one cell it is never longer than ESC [ C.
    const int rewrite = gap <= 4 ? RewriteCost(out, shadow, x, colour) : -1;
    if (rewrite >= 0 && rewrite <= 4) {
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

void DrawCells(Output& out, std::span<const uint8_t, PageSize> page, bool colour, RenderShadow& shadow) {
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

// ----- The notice -----

constexpr int NoticeWidthMax = 60;
constexpr int NoticeLineMax = 3 * NoticeWidthMax;  // UTF-8 bytes of one line

// "80 × 25", held together by no-break spaces (U+00A0), which Wrap keeps on
// one line and draws as blanks.
std::string Size(int columns, int rows) {
  return std::to_string(columns) + "\u00A0\u00D7\u00A0" + std::to_string(rows);
}

// Characters (cells) in a UTF-8 text.
int Columns(std::string_view utf8) {
  int n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Byte offset of the character after the first count characters of utf8
// (its length when it has no more).
std::size_t AfterColumns(std::string_view utf8, int count) {
  int n = 0;
  const auto after = std::find_if(utf8.begin(), utf8.end(), [&n, count](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80 && n++ == count;
  });
  return static_cast<std::size_t>(after - utf8.begin());
}

// Breaks text into lines of at most width (>= 1) characters at its blanks; a
// word longer than a line is cut. No-break spaces become blanks.
std::vector<std::string> Wrap(std::string_view text, int width) {
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&lines, &line] {
    if (line.empty()) return;
    std::string shown;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const bool noBreak = line.compare(i, 2, "\u00A0") == 0;
      shown += noBreak ? ' ' : line[i];
      i += noBreak ? 1 : 0;
    }
    lines.push_back(shown);
    line.clear();
  };
  // Words are what lies between blanks (any number of them).
  std::size_t start = 0;
  while ((start = text.find_first_not_of(' ', start)) != std::string_view::npos) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    start = end;
    if (!line.empty() && Columns(line) + 1 + Columns(word) <= width) {
      line += ' ';
      line += word;
      continue;
    }
    flush();
    while (Columns(word) > width) {
      line.assign(word.data(), AfterColumns(word, width));
      flush();
      word.remove_prefix(AfterColumns(word, width));
    }
    line = word;
  }
  flush();
  return lines;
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

int RenderFrame(std::span<const uint8_t, PageSize> page, const RenderCursor& cursor, const RenderOptions& options,
                RenderShadow& shadow, std::span<char> out) {
  if (out.size() < static_cast<std::size_t>(RenderFrameMax)) return -1;
  Output frame{out,
               0,
               options.Glyphs != nullptr ? options.Glyphs : &Utf8Charset,
               options.BoldBright && !options.DirectColour,
               false,
               options.DirectColour};
  DrawCells(frame, page, options.Colour, shadow);
  PlaceCursor(frame, cursor, options, shadow);
  SelectLineDrawing(frame, false);
  return frame.Length;
}

int RenderSmallNotice(RenderShadow& shadow, int columns, int rows, std::span<char> out, const Charset* glyphs) {
  RenderInvalidate(shadow);
  columns = columns < 1 ? 1 : columns;
  rows = rows < 1 ? 1 : rows;
  const int width = columns >= 3 ? (columns - 2 < NoticeWidthMax ? columns - 2 : NoticeWidthMax) : columns;
  const std::vector<std::string> title = Wrap("Das Terminal ist zu klein.", width);
  const std::vector<std::string> need = Wrap("lektab braucht mindestens " + Size(ScreenColumns, ScreenRows) +
                                                 " Zeichen (jetzt\u00A0" + Size(columns, rows) + ").",
                                             width);
  const std::vector<std::string> request =
      Wrap("Bitte das Terminal vergr\u00F6\u00DFern oder die Schrift verkleinern; lektab macht dann von selbst weiter.",
           width);
  // lektab's own screen, so Ctrl+C here ends it (as Ctrl-Break does).
  const std::vector<std::string> quit = Wrap("Beenden mit Strg+C.", width);
  // The most that fits: with blank lines between, without, without the
  // title, without the request, and at last what fits of the size alone.
  // Each layout its parts in order, ended by the first null.
  const std::vector<std::string> blank(1);  // one empty line
  const std::vector<std::string>* const layouts[][8] = {{&title, &blank, &need, &blank, &request, &blank, &quit},
                                                        {&title, &need, &request, &quit},
                                                        {&need, &request, &quit},
                                                        {&need, &quit},
                                                        {&need}};
  std::vector<std::string> lines;
  for (const auto& layout : layouts) {
    lines.clear();
    for (const std::vector<std::string>* const* part = layout; *part != nullptr; ++part)
      lines.insert(lines.end(), (*part)->begin(), (*part)->end());
    if (static_cast<int>(lines.size()) <= rows) break;
  }
  if (static_cast<int>(lines.size()) > rows) lines.resize(static_cast<std::size_t>(rows));

  char text[RenderNoticeMax];
  Output notice{std::span<char>(text), 0, &Utf8Charset, false, false, false};
  PutText(notice, "\x1b[0m\x1b[H\x1b[2J\x1b[?25l");
  const int top = (rows - static_cast<int>(lines.size())) / 2 + 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    char shown[NoticeLineMax];
    const int n = CharsetMessage(glyphs != nullptr ? *glyphs : Utf8Charset, lines[i], shown);
    if (notice.Length + 16 + n > RenderNoticeMax) break;
    PutText(notice, "\x1b[");
    PutNumber(notice, top + static_cast<int>(i));
    PutText(notice, ";");
    PutNumber(notice, (columns - Columns(lines[i])) / 2 + 1);
    PutText(notice, "H");
    PutText(notice, std::string_view(shown, static_cast<std::size_t>(n)));
  }
  if (out.size() < static_cast<std::size_t>(notice.Length)) return 0;
  std::memcpy(out.data(), text, notice.Length);
  return notice.Length;
}
