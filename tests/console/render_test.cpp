// The page renderer: frames are fed into libvterm, a real terminal emulator, and
// its screen is compared with the page cell by cell (glyph, ANSI colour, blink),
// with the cursor's place, visibility and shape. The byte stream itself is
// checked too: nothing but glyphs and well-formed escape sequences. Terminals
// beyond UTF-8 and 16 colours are played by libvterm too: single bytes with
// DEC line drawing for ASCII and Latin locales (libvterm has no Latin-1 set, so
// those frames are turned into UTF-8 on their way in), and bold as bright for
// 8 colours.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   Pages
//   The byte stream
//   The terminal             a small model of what the terminal shows
//   Full frames
//   Small diffs
//   Glyphs
//   Colours
//   The cursor
//   Many frames
//   Direct colour
//   Eight colours            bright as bold
//   Character sets beyond UTF-8
//   Limits and the notice
#include "console/codec/render.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/codec/charset.h"
#include "console/codec/cp437.h"

namespace {

// ----- Pages -----

struct Page {
  uint8_t Cells[PageSize];
};

Page BlankPage(uint8_t attribute = 7) {
  Page page{};
  for (int i = 0; i < PageSize; i += 2) {
    page.Cells[i] = ' ';
    page.Cells[i + 1] = attribute;
  }
  return page;
}

void SetCell(Page& page, int x, int y, uint8_t c, uint8_t attribute) {
  const int i = ((y - 1) * ScreenColumns + (x - 1)) * 2;
  page.Cells[i] = c;
  page.Cells[i + 1] = attribute;
}

// ----- The byte stream -----

// How the terminal reads bytes: UTF-8, single bytes of a Latin set (0xA0 and
// up are glyphs), or ASCII (nothing of 0x80 or more).
enum class Stream { Utf8, Latin, Ascii };

// Describes the first thing in bytes that a terminal would take as a control
// other than a CSI sequence or a choice of the normal or line-drawing set
// (ESC ( B, ESC ( 0), or a character that is no glyph; empty when clean.
std::string StreamFault(const std::string& bytes, Stream stream = Stream::Utf8) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B && i + 2 < bytes.size() && bytes[i + 1] == '(' && (bytes[i + 2] == 'B' || bytes[i + 2] == '0')) {
      i += 3;
      continue;
    }
    if (b == 0x1B) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return "ESC not followed by [ at " + std::to_string(i);
      std::size_t j = i + 2;
      while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x3F) ++j;
      if (j >= bytes.size() || bytes[j] < 0x40 || bytes[j] > 0x7E) return "unterminated CSI at " + std::to_string(i);
      i = j + 1;
      continue;
    }
    if (stream != Stream::Utf8) {
      if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0) || (stream == Stream::Ascii && b >= 0x80))
        return "byte " + std::to_string(b) + " at " + std::to_string(i);
      ++i;
      continue;
    }
    int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return "bad UTF-8 lead byte at " + std::to_string(i);
    char32_t code = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return "bad UTF-8 continuation at " + std::to_string(i + k);
      code = (code << 6) | (c & 0x3F);
    }
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) {
      return "control character U+" + std::to_string(static_cast<unsigned>(code)) + " at " + std::to_string(i);
    }
    i += length;
  }
  return "";
}

// Every SGR parameter in bytes, in order.
std::vector<int> SgrParameters(const std::string& bytes) {
  std::vector<int> result;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != 0x1B || bytes[i + 1] != '[') continue;
    std::size_t j = i + 2;
    while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x3F) ++j;
    if (j < bytes.size() && bytes[j] == 'm') {
      int value = 0;
      for (std::size_t k = i + 2; k <= j; ++k) {
        if (bytes[k] == ';' || bytes[k] == 'm') {
          result.push_back(value);
          value = 0;
        } else {
          value = value * 10 + (bytes[k] - '0');
        }
      }
    }
    i = j;
  }
  return result;
}

// ----- The terminal -----

struct Terminal {
  VTerm* Vt = nullptr;
  VTermScreen* Screen = nullptr;
  int Rows = 0;
  int Cols = 0;
  bool CursorVisible = true;
  bool CursorBlink = true;
  int CursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
};

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* term = static_cast<Terminal*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) term->CursorVisible = value->boolean != 0;
  if (prop == VTERM_PROP_CURSORSHAPE) term->CursorShape = value->number;
  if (prop == VTERM_PROP_CURSORBLINK) term->CursorBlink = value->boolean != 0;
  return 1;
}

const VTermScreenCallbacks Callbacks = {nullptr, nullptr, nullptr, OnTermProp, nullptr, nullptr, nullptr, nullptr};

// PC colour of an indexed libvterm colour, or -1 for any other.
int PcColour(const VTermColor& colour) {
  if (!VTERM_COLOR_IS_INDEXED(&colour) || colour.indexed.idx > 15) return -1;
  return RenderAnsiColour(colour.indexed.idx);  // the swap is its own inverse
}

// Bytes of a Latin-1 terminal as UTF-8, for libvterm: 0xA0 and up become their
// characters, everything else stays.
std::string Latin1ToUtf8(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0xA0) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

struct RenderTest : ::testing::Test {
  Terminal Term;
  RenderShadow Shadow{};
  RenderOptions Options{true, true};
  RenderCursor Cursor{1, 1, true, 6, 7};
  std::vector<char> Buffer = std::vector<char>(RenderFrameMax);
  Stream TerminalStream = Stream::Utf8;  // how the terminal reads; set before OpenTerminal
  bool BoldIsBright = false;             // libvterm shows bold with 30-37 as 90-97
  std::u32string Expected = std::u32string(Cp437ToUnicode, Cp437ToUnicode + 256);  // glyph of each byte

  void SetUp() override {
    OpenTerminal(ScreenRows, ScreenColumns);
    RenderInvalidate(Shadow);
  }
  void TearDown() override { vterm_free(Term.Vt); }

  void OpenTerminal(int rows, int cols) {
    if (Term.Vt != nullptr) vterm_free(Term.Vt);
    Term = Terminal{};
    Term.Rows = rows;
    Term.Cols = cols;
    Term.Vt = vterm_new(rows, cols);
    vterm_set_utf8(Term.Vt, TerminalStream == Stream::Ascii ? 0 : 1);
    Term.Screen = vterm_obtain_screen(Term.Vt);
    vterm_screen_set_callbacks(Term.Screen, &Callbacks, &Term);
    vterm_screen_reset(Term.Screen, 1);
    vterm_state_set_bold_highbright(vterm_obtain_state(Term.Vt), BoldIsBright ? 1 : 0);
  }

  void Feed(const std::string& bytes) {
    const std::string in = TerminalStream == Stream::Latin ? Latin1ToUtf8(bytes) : bytes;
    vterm_input_write(Term.Vt, in.data(), in.size());
  }

  // Renders page and feeds the frame to the terminal; returns the frame.
  std::string Render(const Page& page) {
    const int n = RenderFrame(page.Cells, Cursor, Options, Shadow, Buffer);
    EXPECT_GE(n, 0);
    std::string frame(Buffer.data(), n < 0 ? 0 : n);
    Feed(frame);
    return frame;
  }

  // The notice of a terminal too small, for one of columns x rows: rendered,
  // its stream checked, and fed to a new terminal of that size.
  void ShowSmallNotice(int columns, int rows) {
    OpenTerminal(rows, columns);
    char notice[RenderNoticeMax];
    const int n = RenderSmallNotice(Shadow, columns, rows, notice);
    ASSERT_GT(n, 0);
    const std::string text(notice, n);
    EXPECT_EQ(StreamFault(text), "");
    Feed(text);
  }

  VTermScreenCell Cell(int x, int y) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(Term.Screen, VTermPos{y - 1, x - 1}, &cell);
    return cell;
  }

  // Row y of the terminal, erased cells as blanks.
  std::u32string RowText(int y) const {
    std::u32string row;
    for (int x = 1; x <= Term.Cols; ++x) {
      const VTermScreenCell cell = Cell(x, y);
      row += cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    }
    return row;
  }

  // Every row, each ended by a line end.
  std::u32string ScreenText() const {
    std::u32string text;
    for (int y = 1; y <= Term.Rows; ++y) text += RowText(y) + U"\n";
    return text;
  }

  // The rows' text without the blanks around it, joined by single blanks.
  std::u32string JoinedText() const {
    std::u32string text;
    for (int y = 1; y <= Term.Rows; ++y) {
      const std::u32string row = RowText(y);
      const std::size_t left = row.find_first_not_of(U' ');
      if (left == std::u32string::npos) continue;
      if (!text.empty()) text += U' ';
      text.append(row, left, row.find_last_not_of(U' ') + 1 - left);
    }
    return text;
  }

  static std::u32string Digits(int value) {
    const std::string digits = std::to_string(value);
    return std::u32string(digits.begin(), digits.end());
  }

  static std::string Utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
      char bytes[4];
      const int n = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
      if (n == 1) bytes[0] = static_cast<char>(c);
      if (n == 2) {
        bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
      }
      if (n == 3) {
        bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
      }
      out.append(bytes, n);
    }
    return out;
  }

  VTermPos CursorPos() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(Term.Vt), &pos);
    return pos;
  }

  // The first cell where the terminal differs from page, described; empty when
  // every glyph and colour matches.
  std::string ScreenDifference(const Page& page) const {
    for (int y = 1; y <= ScreenRows; ++y) {
      for (int x = 1; x <= ScreenColumns; ++x) {
        const int i = ((y - 1) * ScreenColumns + (x - 1)) * 2;
        const uint8_t c = page.Cells[i];
        const uint8_t a = page.Cells[i + 1];
        const VTermScreenCell cell = Cell(x, y);
        const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
        const char32_t wanted = Expected[c];
        const std::string where = "cell (" + std::to_string(x) + "," + std::to_string(y) + ") byte " +
                                  std::to_string(c) + " attribute " + std::to_string(a) + ": ";
        if (shown != wanted) return where + "glyph U+" + std::to_string(static_cast<unsigned>(shown));
        if (Options.Colour) {
          if (PcColour(cell.fg) != (a & 0x0F)) return where + "foreground " + std::to_string(PcColour(cell.fg));
          if (PcColour(cell.bg) != ((a >> 4) & 0x07)) return where + "background " + std::to_string(PcColour(cell.bg));
        }
        if (cell.attrs.blink != ((a & 0x80) != 0)) return where + "blink " + std::to_string(cell.attrs.blink);
      }
    }
    return "";
  }
};

// ----- Full frames -----

TEST_F(RenderTest, FullRepaintOfBlankPageDrawsEveryCell) {
  const Page page = BlankPage(7);
  const std::string frame = Render(page);
  EXPECT_EQ(StreamFault(frame), "");
  EXPECT_EQ(ScreenDifference(page), "");
  // Every cell is written, so none is left erased in the terminal's own colours.
  for (int y = 1; y <= ScreenRows; ++y)
    for (int x = 1; x <= ScreenColumns; ++x) ASSERT_NE(Cell(x, y).chars[0], 0u) << x << "," << y;
  EXPECT_GE(frame.size(), 2000u);
  EXPECT_LT(frame.size(), 3000u);
  EXPECT_EQ(frame.find("\x1b[2J"), std::string::npos) << "a clear would take the terminal's colours";
}

TEST_F(RenderTest, SecondRenderWithoutChangeSendsNothing) {
  Page page = BlankPage(0x1E);
  SetCell(page, 10, 10, 'A', 0x4F);
  Render(page);
  EXPECT_EQ(Render(page), "");
  EXPECT_EQ(Render(page), "");
}

TEST_F(RenderTest, FullRepaintAgainAfterInvalidate) {
  const Page page = BlankPage(0x17);
  Render(page);
  RenderInvalidate(Shadow);
  OpenTerminal(ScreenRows, ScreenColumns);  // a terminal that lost what it showed
  Feed("\x1b[?25l\x1b[0 q");                // ... its cursor hidden, its shape the default
  EXPECT_GE(Render(page).size(), 2000u);
  EXPECT_EQ(ScreenDifference(page), "");
  // The cursor's shape and visibility are set again too.
  EXPECT_TRUE(Term.CursorVisible);
  EXPECT_FALSE(Term.CursorBlink);
  EXPECT_EQ(Term.CursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
}

TEST_F(RenderTest, PageSitsAtTopLeftOfLargerTerminalAndLeavesTheRest) {
  OpenTerminal(40, 120);
  Feed(std::string(40 * 120, 'x'));  // what was there before, everywhere
  Page page = BlankPage(0x1F);
  SetCell(page, 80, 25, 'Z', 0x2E);
  Render(page);
  EXPECT_EQ(ScreenDifference(page), "");
  for (int y = 1; y <= 40; ++y) {
    for (int x = 1; x <= 120; ++x) {
      if (x <= ScreenColumns && y <= ScreenRows) continue;
      ASSERT_EQ(Cell(x, y).chars[0], static_cast<uint32_t>('x')) << "cell " << x << "," << y << " was touched";
    }
  }
}

// ----- Small diffs -----

TEST_F(RenderTest, OneChangedCellGivesATinyDiff) {
  struct Case {
    int X, Y;
    uint8_t C, A;
  };
  // clang-format off
  const Case cases[] = {
      {1, 1, 'Q', 7}, {40, 12, 0xDB, 7}, {80, 1, 'E', 7}, {1, 25, 'S', 7}, {80, 25, 0xC9, 7},
      {41, 13, ' ', 0x4E},  // the attribute only
      {2, 2, 0x84, 0x9F},   // blink and a bright colour
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("cell " + std::to_string(c.X) + "," + std::to_string(c.Y));
    RenderInvalidate(Shadow);
    OpenTerminal(ScreenRows, ScreenColumns);
    Page page = BlankPage(7);
    Cursor = {5, 5, true, 6, 7};
    Render(page);
    SetCell(page, c.X, c.Y, c.C, c.A);
    const std::string diff = Render(page);
    EXPECT_GT(diff.size(), 0u);
    EXPECT_LT(diff.size(), 48u) << "diff of " << diff.size() << " bytes";
    EXPECT_EQ(StreamFault(diff), "");
    EXPECT_EQ(ScreenDifference(page), "");
    EXPECT_EQ(CursorPos().row, 4);
    EXPECT_EQ(CursorPos().col, 4);
  }
}

TEST_F(RenderTest, ChangesOnOneRowShareOneCursorMove) {
  Page page = BlankPage(7);
  Render(page);
  const char* word = "Umsetzung";
  for (int i = 0; word[i] != '\0'; ++i) SetCell(page, 30 + i, 8, static_cast<uint8_t>(word[i]), 7);
  SetCell(page, 45, 8, '*', 7);  // a gap of unchanged cells on the same row
  const std::string diff = Render(page);
  EXPECT_EQ(ScreenDifference(page), "");
  EXPECT_LT(diff.size(), 9u + 10u + 12u) << diff;
}

// ----- Glyphs -----

TEST_F(RenderTest, EveryByteIsDrawnAsItsGlyph) {
  Page page = BlankPage(7);
  for (int b = 0; b < 256; ++b) SetCell(page, 1 + b % 64, 1 + b / 64, static_cast<uint8_t>(b), 7);
  const std::string frame = Render(page);
  EXPECT_EQ(StreamFault(frame), "");
  EXPECT_EQ(frame.find('\x7F'), std::string::npos);
  EXPECT_EQ(ScreenDifference(page), "");
  for (int b = 0; b < 256; ++b) {
    const VTermScreenCell cell = Cell(1 + b % 64, 1 + b / 64);
    EXPECT_EQ(cell.width, 1) << "byte " << b;
    if (b == 0) {
      EXPECT_TRUE(cell.chars[0] == U' ' || cell.chars[0] == 0) << "byte 0";
    } else {
      EXPECT_EQ(cell.chars[0], static_cast<uint32_t>(Cp437ToUnicode[b])) << "byte " << b;
    }
  }
}

TEST_F(RenderTest, ControlBytesNeverMoveTheTerminalCursor) {
  // 13, 10, 8, 9, 7, 27 as page content: drawn, never acted on.
  Page page = BlankPage(7);
  const uint8_t controls[] = {13, 10, 8, 9, 7, 27, 12, 11, 0, 127};
  for (int i = 0; i < static_cast<int>(sizeof controls); ++i) SetCell(page, 20 + i, 3, controls[i], 7);
  SetCell(page, 30, 3, 'X', 7);
  Render(page);
  EXPECT_EQ(ScreenDifference(page), "");
  EXPECT_EQ(Cell(30, 3).chars[0], static_cast<uint32_t>('X'));
}

// ----- Colours -----

TEST_F(RenderTest, EveryAttributeShowsItsPcColoursInAnsi) {
  Page page = BlankPage(7);
  for (int a = 0; a < 256; ++a) SetCell(page, 1 + a % 64, 5 + a / 64, 'W', static_cast<uint8_t>(a));
  Render(page);
  EXPECT_EQ(ScreenDifference(page), "");
}

TEST_F(RenderTest, ColourNumbersSwapRedAndBlue) {
  struct Case {
    uint8_t Attribute;
    int Foreground, Background;  // SGR codes expected
  };
  const Case cases[] = {
      {0x01, 34, 40}, {0x04, 31, 40}, {0x06, 33, 40}, {0x07, 37, 40}, {0x08, 90, 40},
      {0x09, 94, 40}, {0x0C, 91, 40}, {0x0E, 93, 40}, {0x0F, 97, 40}, {0x10, 30, 44},
      {0x40, 30, 41}, {0x60, 30, 43}, {0x30, 30, 46}, {0x70, 30, 47}, {0x1E, 93, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("attribute " + std::to_string(c.Attribute));
    RenderInvalidate(Shadow);
    const std::string frame = Render(BlankPage(c.Attribute));
    const std::vector<int> sgr = SgrParameters(frame);
    const std::vector<int> expected = {0, c.Foreground, c.Background};
    EXPECT_EQ(sgr, expected);
  }
}

TEST_F(RenderTest, PenChangesOnlyWhereTheAttributeChanges) {
  Page page = BlankPage(0x1F);
  for (int x = 10; x < 20; ++x) SetCell(page, x, 3, 'r', 0x4F);  // background only
  for (int x = 20; x < 30; ++x) SetCell(page, x, 3, 'y', 0x4E);  // foreground only
  for (int x = 30; x < 40; ++x) SetCell(page, x, 3, 'b', 0xCE);  // blink only
  const std::string frame = Render(page);
  EXPECT_EQ(ScreenDifference(page), "");
  // 0;97;44 at the start, 41, 93, 5, then 25;97;44 back to the rest of the row.
  const std::vector<int> expected = {0, 97, 44, 41, 93, 5, 97, 44, 25};
  EXPECT_EQ(SgrParameters(frame), expected);
}

TEST_F(RenderTest, BlinkGoesOnAndOff) {
  Page page = BlankPage(7);
  SetCell(page, 5, 5, 'B', 0x8F);
  Render(page);
  EXPECT_EQ(Cell(5, 5).attrs.blink, 1u);
  SetCell(page, 5, 5, 'B', 0x0F);
  Render(page);
  EXPECT_EQ(Cell(5, 5).attrs.blink, 0u);
  EXPECT_EQ(ScreenDifference(page), "");
}

TEST_F(RenderTest, MonochromeSendsNoColours) {
  Options.Colour = false;
  Page page = BlankPage(0x07);
  SetCell(page, 1, 1, 'R', 0x70);
  SetCell(page, 2, 1, 'H', 0x0F);
  SetCell(page, 3, 1, 'K', 0x87);
  const std::string frame = Render(page);
  for (int p : SgrParameters(frame)) {
    EXPECT_FALSE((p >= 30 && p <= 49) || (p >= 90 && p <= 107)) << "colour parameter " << p;
  }
  EXPECT_EQ(Cell(1, 1).attrs.reverse, 1u);
  EXPECT_EQ(Cell(2, 1).attrs.bold, 1u);
  EXPECT_EQ(Cell(3, 1).attrs.blink, 1u);
  EXPECT_EQ(Cell(4, 1).attrs.reverse, 0u);
  EXPECT_EQ(Cell(4, 1).attrs.bold, 0u);
  EXPECT_EQ(ScreenDifference(page), "");
}

// Every monochrome pen after every other: what the cell before had (bold,
// reverse, blink) never stays on.
TEST_F(RenderTest, MonochromePensFollowEachOtherWithoutLeftovers) {
  Options.Colour = false;
  const uint8_t pens[] = {0x07, 0x0F, 0x70, 0x87, 0xFF, 0x17, 0x8F, 0x78};
  Page page = BlankPage(0x07);
  int x = 1;
  for (uint8_t before : pens) {
    for (uint8_t after : pens) {
      SetCell(page, x, 1 + (x - 1) / ScreenColumns, 'a', before);
      SetCell(page, x + 1, 1 + x / ScreenColumns, 'b', after);
      x += 2;
    }
  }
  Render(page);
  for (int i = 1; i < x; ++i) {
    const int cx = 1 + (i - 1) % ScreenColumns;
    const int cy = 1 + (i - 1) / ScreenColumns;
    const uint8_t a = page.Cells[((cy - 1) * ScreenColumns + (cx - 1)) * 2 + 1];
    SCOPED_TRACE("cell " + std::to_string(cx) + "," + std::to_string(cy) + " attribute " + std::to_string(a));
    const VTermScreenCell cell = Cell(cx, cy);
    EXPECT_EQ(cell.attrs.bold != 0, (a & 0x08) != 0);
    EXPECT_EQ(cell.attrs.reverse != 0, (a & 0x70) != 0);
    EXPECT_EQ(cell.attrs.blink != 0, (a & 0x80) != 0);
  }
}

// Between two changes on a row the cursor moves the shortest way: over two
// cells of ASCII by writing them again (2 bytes, not ESC [ 2 C), over two of
// box drawing (6 bytes of UTF-8) with ESC [ 2 C; over one cell always by
// writing it (at most 3 bytes, ESC [ C has 3).
TEST_F(RenderTest, TheCursorMovesOverUnchangedCellsTheShortestWay) {
  struct Case {
    const char* Name;
    uint8_t Between;  // the glyph of the unchanged cells
    int Gap;          // cells from the first change to the second
    std::string Frame;
  };
  // clang-format off
  const Case cases[] = {
      {"two letters", 'a', 3, "X" "aa" "X"},
      {"two box lines", 0xC4, 3, "X\x1b[2CX"},
      {"one box line", 0xC4, 2, "X\u2500X"},
      {"four letters", 'a', 5, "X" "aaaa" "X"},
      {"five letters", 'a', 6, "X\x1b[5CX"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RenderInvalidate(Shadow);
    OpenTerminal(ScreenRows, ScreenColumns);
    Page page = BlankPage(7);
    for (int x = 11; x < 10 + c.Gap; ++x) SetCell(page, x, 3, c.Between, 7);
    Cursor = {10, 3, true, 6, 7};
    Render(page);
    SetCell(page, 10, 3, 'X', 7);
    SetCell(page, 10 + c.Gap, 3, 'X', 7);
    Cursor = {10 + c.Gap + 1, 3, true, 6, 7};
    EXPECT_EQ(Render(page), c.Frame);
    EXPECT_EQ(ScreenDifference(page), "");
  }
  // From the cursor in the first column, too.
  RenderInvalidate(Shadow);
  OpenTerminal(ScreenRows, ScreenColumns);
  Page page = BlankPage(7);
  Cursor = {1, 5, true, 6, 7};
  Render(page);
  SetCell(page, 3, 5, 'X', 7);
  EXPECT_EQ(Render(page), "  X\x1b[5H");
  EXPECT_EQ(ScreenDifference(page), "");
}

// ----- The cursor -----

TEST_F(RenderTest, CursorVisibilityAndShape) {
  struct Case {
    uint8_t Start, End;
    bool Shown;
    int Shape;  // libvterm's
  };
  // clang-format off
  const Case cases[] = {
      {6, 7, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},  {0, 7, true, VTERM_PROP_CURSORSHAPE_BLOCK},
      {11, 12, true, VTERM_PROP_CURSORSHAPE_UNDERLINE}, {7, 7, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
      {4, 7, true, VTERM_PROP_CURSORSHAPE_BLOCK},     {32, 0, false, 0},
  };
  // clang-format on
  const Page page = BlankPage(7);
  Render(page);
  for (const Case& c : cases) {
    SCOPED_TRACE("scan lines " + std::to_string(c.Start) + "-" + std::to_string(c.End));
    Cursor = {12, 7, c.Shown, c.Start, c.End};
    Render(page);
    EXPECT_EQ(Term.CursorVisible, c.Shown);
    if (c.Shown) {
      EXPECT_EQ(Term.CursorShape, c.Shape);
      EXPECT_FALSE(Term.CursorBlink) << "a steady shape";
    }
    EXPECT_EQ(CursorPos().col, 11);
    EXPECT_EQ(CursorPos().row, 6);
    EXPECT_EQ(Render(page), "") << "an unchanged cursor sends nothing";
  }
}

TEST_F(RenderTest, CursorMovesAloneWhenOnlyItMoves) {
  const Page page = BlankPage(7);
  Render(page);
  Cursor = {70, 20, true, 6, 7};
  const std::string frame = Render(page);
  EXPECT_EQ(frame, "\x1b[20;70H");
  EXPECT_EQ(CursorPos().col, 69);
  EXPECT_EQ(CursorPos().row, 19);
}

// A cursor the caller places off the page is put on its nearest cell, never
// beyond the page on a larger terminal.
TEST_F(RenderTest, CursorOffThePageStaysOnItsNearestCell) {
  struct Case {
    int X, Y;
    int Column, Row;  // where the terminal shows it, 1-based
  };
  // clang-format off
  const Case cases[] = {
      {0, 0, 1, 1}, {81, 26, 80, 25}, {-3, 12, 1, 12}, {40, 99, 40, 25}, {200, -1, 80, 1}, {80, 25, 80, 25},
  };
  // clang-format on
  OpenTerminal(40, 120);
  const Page page = BlankPage(0x1F);
  for (const Case& c : cases) {
    SCOPED_TRACE("cursor at " + std::to_string(c.X) + ", " + std::to_string(c.Y));
    Cursor = {c.X, c.Y, true, 6, 7};
    Render(page);
    EXPECT_EQ(CursorPos().col + 1, c.Column);
    EXPECT_EQ(CursorPos().row + 1, c.Row);
    EXPECT_EQ(ScreenDifference(page), "");
  }
}

// The pen the shadow holds is known no longer (the backend has sent a pen of
// its own): the cells between the cursor and a change are not written again
// with whatever pen the terminal has now; the cursor moves over them.
TEST_F(RenderTest, AnUnknownPenIsNeverUsedToMoveTheCursorOverCells) {
  Page page = BlankPage(0x1F);
  Cursor = {10, 5, true, 6, 7};
  Render(page);
  Feed("\x1b[0m");
  Shadow.PenKnown = false;
  SetCell(page, 12, 5, 'X', 0x1F);
  const std::string frame = Render(page);
  EXPECT_EQ(ScreenDifference(page), "") << "frame " << frame.substr(1);
}

TEST_F(RenderTest, NoCursorStyleForTheLinuxConsole) {
  Options.CursorStyle = false;
  Cursor = {1, 1, true, 0, 15};
  const std::string frame = Render(BlankPage(7));
  EXPECT_EQ(frame.find(" q"), std::string::npos);
}

// ----- Many frames -----

TEST_F(RenderTest, RandomEditsKeepTheTerminalEqualToThePage) {
  std::mt19937 random(20240601);
  Page page = BlankPage(7);
  Render(page);
  for (int frame = 0; frame < 300; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const int edits = static_cast<int>(random() % 40);
    for (int e = 0; e < edits; ++e) {
      const int x = 1 + static_cast<int>(random() % ScreenColumns);
      const int y = 1 + static_cast<int>(random() % ScreenRows);
      const int run = 1 + static_cast<int>(random() % 12);
      const auto attribute = static_cast<uint8_t>(random() % 4 == 0 ? random() : 0x1F);
      for (int i = 0; i < run && x + i <= ScreenColumns; ++i) {
        SetCell(page, x + i, y, static_cast<uint8_t>(random()), attribute);
      }
    }
    const bool shown = random() % 5 != 0;
    Cursor = {1 + static_cast<int>(random() % ScreenColumns), 1 + static_cast<int>(random() % ScreenRows), shown,
              static_cast<uint8_t>(shown ? random() % 8 : 32), 7};
    const std::string bytes = Render(page);
    ASSERT_EQ(StreamFault(bytes), "");
    ASSERT_EQ(ScreenDifference(page), "");
    ASSERT_EQ(CursorPos().col, Cursor.X - 1);
    ASSERT_EQ(CursorPos().row, Cursor.Y - 1);
    ASSERT_EQ(Term.CursorVisible, shown);
    ASSERT_EQ(std::memcmp(Shadow.Cells, page.Cells, PageSize), 0);
  }
}

// ----- Direct colour -----

// The cell's colour as RGB, or {-1, -1, -1} when libvterm holds it as an index
// or as the default.
std::vector<int> RgbOf(const VTermColor& colour) {
  if (!VTERM_COLOR_IS_RGB(&colour) || VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return {-1, -1, -1};
  return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

std::vector<int> RgbOf(const RenderRgb& rgb) { return {rgb.R, rgb.G, rgb.B}; }

TEST_F(RenderTest, DirectColourSendsTheVgaPaletteAsRgb) {
  // Bold-as-bright is for 8-colour terminals; direct colour has every colour.
  for (const bool boldBright : {false, true}) {
    SCOPED_TRACE(boldBright ? "with bold as bright asked" : "alone");
    Options.DirectColour = true;
    Options.BoldBright = boldBright;
    OpenTerminal(ScreenRows, ScreenColumns);
    RenderInvalidate(Shadow);
    Page page = BlankPage(7);
    for (int a = 0; a < 256; ++a) SetCell(page, 1 + a % 64, 5 + a / 64, 'W', static_cast<uint8_t>(a));
    const std::string frame = Render(page);
    EXPECT_EQ(StreamFault(frame), "");
    for (int a = 0; a < 256; ++a) {
      const VTermScreenCell cell = Cell(1 + a % 64, 5 + a / 64);
      ASSERT_EQ(RgbOf(cell.fg), RgbOf(VgaPalette[a & 0x0F])) << "attribute " << a;
      ASSERT_EQ(RgbOf(cell.bg), RgbOf(VgaPalette[(a >> 4) & 0x07])) << "attribute " << a;
      ASSERT_EQ(cell.attrs.blink, (a & 0x80) != 0 ? 1u : 0u) << "attribute " << a;
      ASSERT_EQ(cell.attrs.bold, 0u) << "attribute " << a;
    }
  }
  // Only what changes is sent: white on blue, then yellow on blue.
  RenderInvalidate(Shadow);
  Page page = BlankPage(0x1F);
  for (int x = 10; x < 20; ++x) SetCell(page, x, 1, 'y', 0x1E);
  const std::vector<int> expected = {0,  38, 2,   255, 255, 255, 48, 2, 0, 0, 170,  // white on blue
                                     38, 2,  255, 255, 85,                          // yellow
                                     38, 2,  255, 255, 255};                        // white again
  EXPECT_EQ(SgrParameters(Render(page)), expected);
}

TEST_F(RenderTest, WorstFrameOfDirectColourFitsTheBuffer) {
  // Every cell another pen with both colours and blink changing, and every
  // other cell from the line-drawing set, on every second cell skipped.
  Charset ascii{};
  ASSERT_TRUE(CharsetBuild(ascii, "ANSI_X3.4-1968", "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"));
  Options.DirectColour = true;
  Options.Glyphs = &ascii;
  const Page before = BlankPage(0x00);
  Render(before);
  Page page = before;
  for (int i = 0; i < ScreenColumns * ScreenRows; i += 2) {
    const auto attribute = static_cast<uint8_t>((i / 2) % 2 == 0 ? 0xF7 : 0x78);
    SetCell(page, 1 + i % ScreenColumns, 1 + i / ScreenColumns, (i / 2) % 2 == 0 ? 0xC5 : 'a', attribute);
  }
  const int n = RenderFrame(page.Cells, Cursor, Options, Shadow, Buffer);
  EXPECT_GT(n, 0);
  EXPECT_LE(n, RenderFrameMax);
}

// ----- Eight colours -----

TEST_F(RenderTest, EightColoursShowBrightAsBoldWithTheBaseColour) {
  Options.BoldBright = true;
  struct Case {
    uint8_t Attribute;
    std::vector<int> Sgr;
  };
  const Case cases[] = {
      {0x07, {0, 37, 40}},    {0x0F, {0, 1, 37, 40}},    {0x08, {0, 1, 30, 40}}, {0x09, {0, 1, 34, 40}},
      {0x1E, {0, 1, 33, 44}}, {0x8C, {0, 1, 31, 40, 5}}, {0x70, {0, 30, 47}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("attribute " + std::to_string(c.Attribute));
    RenderInvalidate(Shadow);
    EXPECT_EQ(SgrParameters(Render(BlankPage(c.Attribute))), c.Sgr);
  }
}

TEST_F(RenderTest, EightColoursTurnBoldOffWhereBrightEnds) {
  Options.BoldBright = true;
  Page page = BlankPage(0x0F);
  for (int x = 10; x < 20; ++x) SetCell(page, x, 1, 'g', 0x07);  // the same colour, not bright
  for (int x = 20; x < 30; ++x) SetCell(page, x, 1, 'r', 0x0C);  // bright red
  const std::string frame = Render(page);
  // 0;1;37;40 at the start, 22 with the colour again, then 1;31, and 37 back
  // to bright white.
  const std::vector<int> expected = {0, 1, 37, 40, 22, 37, 1, 31, 37};
  EXPECT_EQ(SgrParameters(frame), expected);
}

TEST_F(RenderTest, EightColoursKeepEveryAttributeDistinct) {
  BoldIsBright = true;  // as the Linux console shows bold
  OpenTerminal(ScreenRows, ScreenColumns);
  Options.BoldBright = true;
  Page page = BlankPage(7);
  for (int a = 0; a < 256; ++a) SetCell(page, 1 + a % 64, 5 + a / 64, 'W', static_cast<uint8_t>(a));
  const std::string frame = Render(page);
  EXPECT_EQ(ScreenDifference(page), "");
  for (int p : SgrParameters(frame)) EXPECT_FALSE(p >= 90 && p <= 107) << "parameter " << p;
  // And in any order: random edits keep every cell's colours.
  std::mt19937 random(8);
  for (int frameNumber = 0; frameNumber < 100; ++frameNumber) {
    for (int e = 0; e < 30; ++e) {
      SetCell(page, 1 + static_cast<int>(random() % ScreenColumns), 1 + static_cast<int>(random() % ScreenRows), 'x',
              static_cast<uint8_t>(random()));
    }
    Render(page);
    ASSERT_EQ(ScreenDifference(page), "") << "frame " << frameNumber;
  }
}

// ----- Character sets beyond UTF-8 -----

// terminfo's acsc of xterm-256color (the VT100's own line-drawing characters)
// and of linux (with block, board and arrows besides).
constexpr const char* XtermAcsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
constexpr const char* LinuxAcsc = "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
constexpr const char* AsciiCodeset = "ANSI_X3.4-1968";  // nl_langinfo(CODESET) under C and POSIX

bool CodesetKnown(const char* codeset) {
  iconv_t cd = iconv_open(codeset, "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

std::string GlyphText(const CharsetGlyph& glyph) { return std::string(glyph.Bytes, glyph.Length); }

// Every byte of code page 437 in rows 1 to 4, one per cell.
Page EveryBytePage() {
  Page page = BlankPage(7);
  for (int b = 0; b < 256; ++b) SetCell(page, 1 + b % 64, 1 + b / 64, static_cast<uint8_t>(b), 7);
  return page;
}

struct CharsetRenderTest : RenderTest {
  Charset Glyphs{};

  // Renders for a terminal of codeset with line drawing acsc, read as stream.
  void UseCharset(const char* codeset, const char* acsc, Stream stream) {
    ASSERT_TRUE(CharsetBuild(Glyphs, codeset, acsc)) << codeset;
    Options.Glyphs = &Glyphs;
    TerminalStream = stream;
    OpenTerminal(ScreenRows, ScreenColumns);
    RenderInvalidate(Shadow);
  }

  // What the terminal shows for each byte, from one frame of every byte drawn
  // on a fresh terminal; becomes Expected for later frames.
  void LearnGlyphs() {
    Render(EveryBytePage());
    for (int b = 0; b < 256; ++b) {
      const VTermScreenCell cell = Cell(1 + b % 64, 1 + b / 64);
      Expected[b] = cell.chars[0] == 0 ? U' ' : cell.chars[0];
    }
    OpenTerminal(ScreenRows, ScreenColumns);
    RenderInvalidate(Shadow);
  }
};

TEST_F(CharsetRenderTest, GlyphsReadBackInTheTerminalsOwnSet) {
  struct Case {
    uint8_t Byte;
    char32_t Ascii, Latin1, NoLineDrawing;  // what the terminal shows in each set
  };
  // clang-format off
  const Case cases[] = {
      // Frames: double lines as single ones.
      {0xDA, U'┌', U'┌', U'+'}, {0xC4, U'─', U'─', U'-'}, {0xB3, U'│', U'│', U'|'}, {0xD9, U'┘', U'┘', U'+'},
      {0xC9, U'┌', U'┌', U'+'}, {0xCD, U'─', U'─', U'='}, {0xBA, U'│', U'│', U'|'}, {0xBC, U'┘', U'┘', U'+'},
      {0xBB, U'┐', U'┐', U'+'}, {0xC8, U'└', U'└', U'+'}, {0xCC, U'├', U'├', U'+'}, {0xB5, U'┤', U'┤', U'+'},
      {0xD1, U'┬', U'┬', U'+'}, {0xD0, U'┴', U'┴', U'+'}, {0xCE, U'┼', U'┼', U'+'}, {0xC5, U'┼', U'┼', U'+'},
      // Shades and blocks.
      {0xB0, U'▒', U'▒', U'#'}, {0xB1, U'▒', U'▒', U'#'}, {0xB2, U'▒', U'▒', U'#'}, {0xDB, U'#', U'#', U'#'},
      {0xDC, U'_', U'_', U'_'},
      // Letters: the locale's own, or the nearest ASCII.
      {0x84, U'a', U'ä', U'a'}, {0x94, U'o', U'ö', U'o'}, {0x81, U'u', U'ü', U'u'}, {0xE1, U's', U'ß', U's'},
      {0x8E, U'A', U'Ä', U'A'}, {0x82, U'e', U'é', U'e'}, {0xA4, U'n', U'ñ', U'n'}, {0xE0, U'a', U'a', U'a'},
      // Signs: the locale's, else the line-drawing set's (libvterm draws the
      // VT100's less-equal 'y' as U+2A7D), else ASCII.
      {0xF8, U'°', U'°', U'o'}, {0xF1, U'±', U'±', U'+'}, {0xF3, U'⩽', U'⩽', U'<'}, {0xE3, U'π', U'π', U'p'},
      {0x9C, U'£', U'£', U'L'}, {0xAB, U'?', U'½', U'?'}, {0xFA, U'·', U'·', U'.'}, {0x04, U'◆', U'◆', U'*'},
      // Pictures of the low bytes.
      {0x1E, U'^', U'^', U'^'}, {0x1F, U'v', U'v', U'v'}, {0x10, U'>', U'>', U'>'}, {0x11, U'<', U'<', U'<'},
      {0x03, U'*', U'*', U'*'}, {0x01, U'o', U'o', U'o'}, {0x14, U'P', U'¶', U'P'},
      // Plain ASCII, the blanks and what would be controls.
      {'A', U'A', U'A', U'A'}, {'~', U'~', U'~', U'~'}, {0x00, U' ', U' ', U' '}, {0xFF, U' ', U'\u00A0', U' '},
      {0x1B, U'<', U'<', U'<'}, {0x7F, U'^', U'^', U'^'},
  };
  // clang-format on
  struct Set {
    const char* Name;
    const char* Codeset;
    const char* Acsc;
    Stream Read;
    char32_t Case::*Shown;
  };
  const Set sets[] = {
      {"ASCII with line drawing", AsciiCodeset, XtermAcsc, Stream::Ascii, &Case::Ascii},
      {"Latin-1 with line drawing", "ISO-8859-1", XtermAcsc, Stream::Latin, &Case::Latin1},
      {"ASCII without line drawing", AsciiCodeset, nullptr, Stream::Ascii, &Case::NoLineDrawing},
  };
  for (const Set& set : sets) {
    SCOPED_TRACE(set.Name);
    UseCharset(set.Codeset, set.Acsc, set.Read);
    const std::string frame = Render(EveryBytePage());
    EXPECT_EQ(StreamFault(frame, set.Read), "");
    for (const Case& c : cases) {
      const VTermScreenCell cell = Cell(1 + c.Byte % 64, 1 + c.Byte / 64);
      const char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
      EXPECT_EQ(static_cast<uint32_t>(shown), static_cast<uint32_t>(c.*set.Shown)) << "byte " << int{c.Byte};
      EXPECT_EQ(cell.width, 1) << "byte " << int{c.Byte};
    }
  }
}

TEST(CharsetTest, EveryGlyphIsOnePrintableByteOfItsSet) {
  const char* const codesets[] = {AsciiCodeset, "ISO-8859-1", "ISO-8859-15", "KOI8-R", "EUC-JP", "NO-SUCH-SET"};
  const char* const acscs[] = {XtermAcsc, LinuxAcsc, nullptr};
  for (const char* codeset : codesets) {
    for (const char* acsc : acscs) {
      SCOPED_TRACE(std::string(codeset) + " with acsc " + (acsc != nullptr ? acsc : "(none)"));
      Charset glyphs{};
      EXPECT_EQ(CharsetBuild(glyphs, codeset, acsc), CodesetKnown(codeset));
      EXPECT_FALSE(glyphs.Utf8);
      // Only single-byte sets keep bytes of 0x80 and up; ASCII and the
      // multibyte sets (whose other characters take two cells) never.
      const bool eightBit =
          CodesetKnown(codeset) && std::strcmp(codeset, AsciiCodeset) != 0 && std::strcmp(codeset, "EUC-JP") != 0;
      for (int b = 0; b < 256; ++b) {
        const CharsetGlyph& glyph = glyphs.Of[b];
        ASSERT_EQ(glyph.Length, 1) << "byte " << b;
        const auto sent = static_cast<unsigned char>(glyph.Bytes[0]);
        EXPECT_TRUE(sent >= 0x20 && sent != 0x7F && !(sent >= 0x80 && sent < 0xA0))
            << "byte " << b << " as " << int{sent};
        if (!eightBit) {
          EXPECT_LT(sent, 0x80) << "byte " << b;
        }
        if (glyph.LineDrawing) {
          EXPECT_TRUE(sent > 0x20 && sent < 0x7F) << "byte " << b;
        }
        if (b >= 0x20 && b < 0x7F) {
          EXPECT_EQ(GlyphText(glyph), std::string(1, static_cast<char>(b)));
        }
      }
    }
  }
}

// Glyphs beyond Latin-1 that a set has as one byte of its own go out as that
// byte: KOI8-R's double lines, ISO-8859-7's Greek letters.
TEST(CharsetTest, GlyphsASetHasBeyondLatin1AreItsOwnBytes) {
  struct Case {
    const char* Codeset;
    uint8_t Byte;
    const char* Sent;
  };
  // clang-format off
  const Case cases[] = {
      {"KOI8-R", 0xCD, "\xA0"}, {"KOI8-R", 0xC9, "\xA5"},
      {"ISO-8859-7", 0xE0, "\xE1"}, {"ISO-8859-7", 0xE3, "\xF0"}, {"ISO-8859-7", 0xE4, "\xD3"},
      {"ISO-8859-7", 0xEA, "\xD9"}, {"ISO-8859-7", 0xE1, "s"},  // no sharp s: the nearest letter
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Codeset) + " byte " + std::to_string(c.Byte));
    Charset glyphs{};
    ASSERT_TRUE(CharsetBuild(glyphs, c.Codeset, XtermAcsc));
    EXPECT_EQ(GlyphText(glyphs.Of[c.Byte]), c.Sent);
    EXPECT_FALSE(glyphs.Of[c.Byte].LineDrawing);
  }
}

TEST(CharsetTest, UnknownCodesetGivesAsciiWithLineDrawing) {
  Charset glyphs{};
  EXPECT_FALSE(CharsetBuild(glyphs, "NO-SUCH-SET", XtermAcsc));
  EXPECT_EQ(GlyphText(glyphs.Of[0x84]), "a");
  EXPECT_EQ(GlyphText(glyphs.Times), "x");
  EXPECT_EQ(GlyphText(glyphs.Of[0xC9]), "l");
  EXPECT_TRUE(glyphs.Of[0xC9].LineDrawing);
  EXPECT_FALSE(CharsetBuild(glyphs, nullptr, nullptr));
  EXPECT_EQ(GlyphText(glyphs.Of[0xC9]), "+");
}

TEST(CharsetTest, Utf8IsTakenInAnySpellingOfItsNameButNoOther) {
  struct Case {
    const char* Codeset;
    bool Utf8;
  };
  // clang-format off
  const Case cases[] = {
      {"UTF-8", true}, {"utf-8", true}, {"Utf8", true}, {"uTF8", true},
      {"UTF-8X", false}, {"UTF-16", false}, {"UTF", false}, {"UTF-", false}, {"", false}, {nullptr, false},
      {"UTF-8\xff", false}, {"\xc3\xa4TF-8", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Codeset != nullptr ? c.Codeset : "(null)");
    EXPECT_EQ(CharsetCodesetIsUtf8(c.Codeset), c.Utf8);
  }
}

TEST(CharsetTest, Utf8CodesetGivesEveryGlyphItself) {
  for (const char* codeset : {"UTF-8", "utf8", "UTF8"}) {
    SCOPED_TRACE(codeset);
    Charset glyphs{};
    ASSERT_TRUE(CharsetBuild(glyphs, codeset, nullptr));
    EXPECT_TRUE(glyphs.Utf8);
    EXPECT_EQ(std::memcmp(glyphs.Of, Utf8Charset.Of, sizeof glyphs.Of), 0);
    EXPECT_FALSE(glyphs.Of[0xC9].LineDrawing);
    EXPECT_EQ(GlyphText(glyphs.Of[0xC9]), "\u2554");
  }
}

TEST(CharsetTest, Latin9IsNotLatin1) {
  // ISO-8859-15 puts Œ and œ where Latin-1 has ¼ and ½, and € where it has ¤.
  if (!CodesetKnown("ISO-8859-15")) GTEST_SKIP() << "iconv has no ISO-8859-15 here";
  Charset latin1{};
  Charset latin9{};
  ASSERT_TRUE(CharsetBuild(latin1, "ISO-8859-1", XtermAcsc));
  ASSERT_TRUE(CharsetBuild(latin9, "ISO-8859-15", XtermAcsc));
  EXPECT_EQ(GlyphText(latin1.Of[0xAB]), "\xBD");  // ½
  EXPECT_EQ(GlyphText(latin1.Of[0xAC]), "\xBC");  // ¼
  EXPECT_EQ(GlyphText(latin9.Of[0xAB]), "?");
  EXPECT_EQ(GlyphText(latin9.Of[0xAC]), "?");
  EXPECT_EQ(GlyphText(latin9.Of[0x84]), "\xE4");  // ä in both
  EXPECT_EQ(GlyphText(latin1.Of[0x84]), "\xE4");
  const uint8_t euro[] = {0xA4};
  uint8_t typed[8];
  EXPECT_EQ(std::string(reinterpret_cast<char*>(typed), CharsetKeysToUtf8(latin9, euro, typed)), "\u20AC");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(typed), CharsetKeysToUtf8(latin1, euro, typed)), "\u00A4");
  // A key whose UTF-8 does not fit is left out whole, never cut.
  const uint8_t twice[] = {'a', 0xA4};
  EXPECT_EQ(CharsetKeysToUtf8(latin9, twice, std::span(typed, 3)), 1);
  EXPECT_EQ(CharsetKeysToUtf8(latin9, twice, std::span(typed, 4)), 4);
  const uint8_t plain[] = {'a', 'b', 'c'};
  EXPECT_EQ(CharsetKeysToUtf8(latin9, plain, std::span(typed, 2)), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(typed), 2), "ab");
}

TEST(CharsetTest, LinuxConsoleLineDrawingAddsBlockBoardAndArrows) {
  struct Case {
    uint8_t Byte;
    const char* Linux;  // sent from the line-drawing set
    const char* Xterm;  // xterm has no such line-drawing character: ASCII
    bool XtermLineDrawing;
  };
  // clang-format off
  const Case cases[] = {
      {0xDB, "0", "#", false}, {0xB0, "h", "a", true}, {0x1A, "+", ">", false},
      {0x1B, ",", "<", false}, {0x18, "-", "^", false}, {0x19, ".", "v", false},
  };
  // clang-format on
  Charset linux{};
  Charset xterm{};
  ASSERT_TRUE(CharsetBuild(linux, AsciiCodeset, LinuxAcsc));
  ASSERT_TRUE(CharsetBuild(xterm, AsciiCodeset, XtermAcsc));
  for (const Case& c : cases) {
    SCOPED_TRACE("byte " + std::to_string(c.Byte));
    EXPECT_EQ(GlyphText(linux.Of[c.Byte]), c.Linux);
    EXPECT_TRUE(linux.Of[c.Byte].LineDrawing);
    EXPECT_EQ(GlyphText(xterm.Of[c.Byte]), c.Xterm);
    EXPECT_EQ(xterm.Of[c.Byte].LineDrawing, c.XtermLineDrawing);
  }
}

// terminfo's acsc of ansi and pcansi: the PC's own bytes of code page 437 and
// controls for the pictures, for a terminal that shows that code page; none is
// a character of an ASCII terminal's line-drawing set but 'o' and 's'.
const std::string AnsiAcsc = std::string("+\020,\021-\030.\031") +
                             "0\333`\004a\261f\370g\361h\260j\331k\277l\332m\300n\305" +
                             "o~p\304q\304r\304s_t\303u\264v\301w\302x\263y\363z\362{\343|\330}\234~\376";

TEST(CharsetTest, LineDrawingPairsOfBytesThatAreNoAsciiCharactersAreLeftOut) {
  Charset ansi{};
  Charset none{};
  ASSERT_TRUE(CharsetBuild(ansi, AsciiCodeset, AnsiAcsc.c_str()));
  ASSERT_TRUE(CharsetBuild(none, AsciiCodeset, nullptr));
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE("ansi's acsc, byte " + std::to_string(b));
    EXPECT_FALSE(ansi.Of[b].LineDrawing);
    EXPECT_EQ(GlyphText(ansi.Of[b]), GlyphText(none.Of[b])) << "as on a terminal without line drawing";
  }
  struct Case {
    const char* Name;
    std::string Acsc;
    uint8_t Byte;
    const char* Sent;
    bool LineDrawing;
  };
  // clang-format off
  const Case cases[] = {
      {"a letter of the terminal's own", "lX", 0xDA, "X", true},
      {"a blank", "l ", 0xDA, "+", false},
      {"DEL", "l\x7f", 0xDA, "+", false},
      {"a control", "l\x0e", 0xDA, "+", false},
      {"a byte of 0x80 or more", "l\xda", 0xDA, "+", false},
      {"a pair whose key is beyond ASCII, then one that counts", "\xf0qqq", 0xC4, "q", true},
      {"a key without its character at the end", "qqx", 0xB3, "|", false},
      {"... and the pair before it", "qqx", 0xC4, "q", true},
      // What lies beyond the end of the text is no pair.
      {"bytes after the end", std::string("qqx\0lX", 6), 0xDA, "+", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Charset glyphs{};
    // On the heap, as long as it is: a read beyond it shows under ASan.
    const std::unique_ptr<char[]> acsc(new char[c.Acsc.size() + 1]);
    std::memcpy(acsc.get(), c.Acsc.data(), c.Acsc.size() + 1);
    ASSERT_TRUE(CharsetBuild(glyphs, AsciiCodeset, acsc.get()));
    EXPECT_EQ(GlyphText(glyphs.Of[c.Byte]), c.Sent);
    EXPECT_EQ(glyphs.Of[c.Byte].LineDrawing, c.LineDrawing);
  }
}

// Some of iconv's tables put glyphs of code page 437 on control bytes: the PC's
// Hebrew and Estonian code pages (IBM856, CP922) have the pictures of bytes 1
// to 31 on those very bytes, EBCDIC (IBM1047) has '"' on DEL. Such a byte sent
// would be a control (a bell, a line feed, an ESC); the glyph comes from the
// line-drawing set or ASCII instead.
TEST(CharsetTest, GlyphsThatASetHasOnControlBytesComeFromElsewhere) {
  struct Case {
    const char* Codeset;
    uint8_t Byte;
    const char* Sent;
  };
  // clang-format off
  const Case cases[] = {
      {"IBM856", 0x01, "o"}, {"IBM856", 0x08, "#"}, {"IBM856", 0x0A, "#"}, {"IBM856", 0x0D, "*"},
      {"IBM856", 0x1B, ","}, {"CP922", 0x10, ">"}, {"CP922", 0x1A, "+"}, {"CP922", 0x04, "`"},
      {"IBM1047", 0x22, "?"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Codeset) + " byte " + std::to_string(c.Byte));
    Charset glyphs{};
    ASSERT_TRUE(CharsetBuild(glyphs, c.Codeset, LinuxAcsc));
    EXPECT_EQ(GlyphText(glyphs.Of[c.Byte]), c.Sent);
    for (int b = 0; b < 256; ++b) {
      ASSERT_EQ(glyphs.Of[b].Length, 1) << "byte " << b;
      const auto sent = static_cast<unsigned char>(glyphs.Of[b].Bytes[0]);
      EXPECT_TRUE(sent >= 0x20 && sent != 0x7F && !(sent >= 0x80 && sent < 0xA0))
          << "byte " << b << " as " << int{sent};
    }
  }
}

TEST(CharsetTest, TypedBytesBecomeUtf8ForTheKeyDecoder) {
  Charset ascii{};
  Charset latin1{};
  Charset tamil{};
  ASSERT_TRUE(CharsetBuild(ascii, AsciiCodeset, nullptr));
  ASSERT_TRUE(CharsetBuild(latin1, "ISO-8859-1", nullptr));
  ASSERT_TRUE(CharsetBuild(tamil, "TSCII", nullptr));
  struct Case {
    const Charset* Set;
    std::string Typed, Decoded;
  };
  // clang-format off
  const Case cases[] = {
      {&latin1, "\xE4", "\u00E4"},        {&latin1, "\xA0", "\u00A0"},        {&latin1, "\xDF\xD6", "\u00DF\u00D6"}, {&latin1, "a\x1b[A\r", "a\x1b[A\r"},
      {&latin1, "\x9B" "A", "\x9B" "A"},  {&ascii, "\xE4x", "x"},                {&ascii, "\x1bOP", "\x1bOP"},
      {&ascii, "\x9B" "A", "A"},         {&latin1, "\x80\x9F", "\x80\x9F"},         {&latin1, "\x9D" "0;t\x9C", "\x9D" "0;t\x9C"},
      {&Utf8Charset, "\xC3\xA4", "\xC3\xA4"}, {&Utf8Charset, "\xE4", "\xE4"},
      // TSCII has bytes that stand for a letter and for several: only the
      // first are characters typed.
      {&tamil, "\xAB", "\u0B85"}, {&tamil, "\x88" "x", "x"}, {&tamil, "\x82" "x", "x"},
      // 0x8A is two letters too, the second held back until the flush; 0xA6
      // is one, held back whole.
      {&tamil, "\x8A" "x", "x"}, {&tamil, "\xA6", "\u0BC6"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("typed \"" + c.Typed + "\"");
    std::vector<uint8_t> out(3 * c.Typed.size());
    const int n =
        CharsetKeysToUtf8(*c.Set, std::span(reinterpret_cast<const uint8_t*>(c.Typed.data()), c.Typed.size()), out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), n), c.Decoded);
  }
}

TEST(CharsetTest, MessagesInTheSetWithTheNearestLetters) {
  Charset ascii{};
  Charset latin1{};
  ASSERT_TRUE(CharsetBuild(ascii, AsciiCodeset, XtermAcsc));
  ASSERT_TRUE(CharsetBuild(latin1, "ISO-8859-1", XtermAcsc));
  struct Case {
    const Charset* Set;
    std::string Message, Written;
  };
  // clang-format off
  const Case cases[] = {
      {&Utf8Charset, "Gr\u00F6\u00DFe 80 \u00D7 25\n", "Gr\u00F6\u00DFe 80 \u00D7 25\n"},
      {&ascii, "Gr\u00F6\u00DFe 80 \u00D7 25\n", "Grose 80 x 25\n"},
      {&latin1, "Gr\u00F6\u00DFe 80 \u00D7 25\n", "Gr\xF6\xDF" "e 80 \xD7 25\n"},
      // Never from the line-drawing set, whose bytes are letters outside it.
      {&ascii, "\u2500\u2502\u2554", "-|+"},
      {&latin1, "\u2500\u2591", "-#"},
      // Beyond code page 437 and the sign: '?'; a broken sequence byte by byte.
      {&ascii, "\u20AC \u4E00", "? ?"},
      {&latin1, "a\xC3(b\xE2\x82", "a?(b??"},
      // Bytes that begin no character, among them a raw CSI (0x9B): never sent.
      {&latin1, "a\x9B" "2J\xFF\xF8\x80", "a?2J???"},
      {&ascii, "\xBF\xFE", "??"},
      // A character beyond plane 0 is one character.
      {&latin1, "x\xF0\x9F\x98\x80y", "x?y"},
      {&latin1, "a\u00A0b", "a\xA0" "b"}, {&ascii, "a\u00A0b", "a b"},
      // The first C1 control as UTF-8: never its byte.
      {&latin1, "a\xC2\x80" "b\xC2\x9F", "a?b?"},
      {&ascii, "\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00DF", "AOUaous"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("message \"" + c.Message + "\"");
    std::string out(c.Message.size(), '\0');
    const int n = CharsetMessage(*c.Set, c.Message, out);
    EXPECT_EQ(out.substr(0, static_cast<std::size_t>(n)), c.Written);
  }
  // A character that does not fit is left out whole, never cut.
  char small[4];
  EXPECT_EQ(CharsetMessage(Utf8Charset, "ab\u00D7", std::span(small, 3)), 2);
  EXPECT_EQ(CharsetMessage(latin1, "ab\u00D7", std::span(small, 3)), 3);
}

TEST_F(CharsetRenderTest, DiffsKeepTheScreenAndEndInTheNormalSet) {
  UseCharset(AsciiCodeset, XtermAcsc, Stream::Ascii);
  LearnGlyphs();
  std::mt19937 random(437);
  Page page = BlankPage(0x1F);
  Render(page);
  const uint8_t frameBytes[] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xDA, 0xC4, 0xB3, 0xB1, 0x84, 'q', 'x', ' '};
  for (int frame = 0; frame < 300; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    for (int e = static_cast<int>(random() % 30); e > 0; --e) {
      const int x = 1 + static_cast<int>(random() % ScreenColumns);
      const int y = 1 + static_cast<int>(random() % ScreenRows);
      // Mostly frame glyphs next to the letters they share bytes with ('q', 'x').
      const uint8_t c = random() % 3 != 0 ? frameBytes[random() % sizeof frameBytes] : static_cast<uint8_t>(random());
      SetCell(page, x, y, c, random() % 4 == 0 ? static_cast<uint8_t>(random()) : 0x1F);
    }
    Cursor = {1 + static_cast<int>(random() % ScreenColumns), 1 + static_cast<int>(random() % ScreenRows), true, 6, 7};
    const std::string bytes = Render(page);
    ASSERT_EQ(StreamFault(bytes, Stream::Ascii), "");
    ASSERT_EQ(ScreenDifference(page), "");
    const std::size_t lastChoice = bytes.rfind("\x1b(");
    if (lastChoice != std::string::npos) {
      ASSERT_EQ(bytes[lastChoice + 2], 'B') << "frame left in line drawing";
    }
  }
  // Text written after the frame is plain text.
  Feed("\x1b[1;1Hq");
  EXPECT_EQ(Cell(1, 1).chars[0], static_cast<uint32_t>('q'));
}

TEST_F(CharsetRenderTest, SmallNoticeInTheTerminalsSet) {
  struct Case {
    const char* Codeset;
    Stream Read;
    std::u32string Need, Request;  // as the terminal shows them
  };
  const Case cases[] = {
      {AsciiCodeset, Stream::Ascii, U"mindestens 80 x 25 Zeichen (jetzt 70 x 20)", U"vergrosern"},
      {"ISO-8859-1", Stream::Latin, U"mindestens 80 \u00D7 25 Zeichen (jetzt 70 \u00D7 20)", U"vergr\u00F6\u00DFern"},
      {"UTF-8", Stream::Utf8, U"mindestens 80 \u00D7 25 Zeichen (jetzt 70 \u00D7 20)", U"vergr\u00F6\u00DFern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Codeset);
    UseCharset(c.Codeset, XtermAcsc, c.Read);
    OpenTerminal(20, 70);
    char notice[RenderNoticeMax];
    const std::string text(notice, RenderSmallNotice(Shadow, 70, 20, notice, &Glyphs));
    EXPECT_EQ(StreamFault(text, c.Read), "");
    Feed(text);
    EXPECT_NE(JoinedText().find(c.Need), std::u32string::npos) << Utf8(ScreenText());
    EXPECT_NE(JoinedText().find(c.Request), std::u32string::npos) << Utf8(ScreenText());
  }
}

// ----- Limits and the notice -----

TEST_F(RenderTest, TooSmallBufferWritesNothing) {
  char small[100];
  EXPECT_EQ(RenderFrame(BlankPage().Cells, Cursor, Options, Shadow, small), -1);
  EXPECT_FALSE(Shadow.Valid);
}

TEST_F(RenderTest, SmallTerminalNoticeThenFullPage) {
  const Page page = BlankPage(0x1F);
  Render(page);
  char notice[RenderNoticeMax];
  const int n = RenderSmallNotice(Shadow, 80, 24, notice);
  const std::string text(notice, n);
  EXPECT_EQ(StreamFault(text), "");
  Feed(text);
  EXPECT_NE(JoinedText().find(U"mindestens 80 \u00D7 25 Zeichen (jetzt 80 \u00D7 24)"), std::u32string::npos)
      << Utf8(ScreenText());
  EXPECT_FALSE(Term.CursorVisible);
  EXPECT_EQ(RenderSmallNotice(Shadow, 80, 24, std::span(notice, static_cast<std::size_t>(n - 1))), 0)
      << "a notice cut short";
  // The notice replaced the page; the next frame draws it whole.
  EXPECT_GE(Render(page).size(), 2000u);
  EXPECT_EQ(ScreenDifference(page), "");
}

// The notice on every shape of small terminal: both sentences whole where
// the rows allow, the sizes never broken over two lines, every line centred
// with a blank column at each side, the block centred top to bottom, nothing
// written beyond the screen (libvterm would scroll or drop it).
TEST_F(RenderTest, SmallNoticeIsLaidOutForAnySizeDownTo20Columns) {
  struct Size {
    int Columns, Rows;
    bool Request;  // room for the request as well
    bool Quit;     // room for the way to end lektab
  };
  // clang-format off
  const Size sizes[] = {{79, 25, true, true},  {80, 24, true, true},  {20, 25, true, true},   {20, 12, true, true},
                        {21, 13, true, true},  {33, 7, true, true},   {33, 6, false, true},  {33, 5, false, true},
                        {45, 3, false, true},  {20, 6, false, true},  {20, 1, false, false}, {200, 9, true, true},
                        {60, 24, true, true},  {25, 40, true, true},  {79, 1, false, false}, {1000, 24, true, true},
                        {61, 1000, true, true}, {62, 1000, true, true}};
  // clang-format on
  const std::u32string need = U"lektab braucht mindestens 80 \u00D7 25 Zeichen (jetzt ";
  const std::u32string request =
      U"Bitte das Terminal vergr\u00F6\u00DFern oder die Schrift verkleinern; lektab macht dann von selbst weiter.";
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.Columns) + " x " + std::to_string(size.Rows));
    ASSERT_NO_FATAL_FAILURE(ShowSmallNotice(size.Columns, size.Rows));
    const std::u32string now = U"(jetzt " + Digits(size.Columns) + U" \u00D7 " + Digits(size.Rows) + U").";
    std::vector<std::u32string> lines;  // the rows' text without the blanks around it
    int first = 0;
    int last = 0;
    for (int y = 1; y <= size.Rows; ++y) {
      std::u32string row = RowText(y);
      const std::size_t left = row.find_first_not_of(U' ');
      if (left == std::u32string::npos) continue;
      const std::size_t right = row.size() - 1 - row.find_last_not_of(U' ');
      EXPECT_LE(left > right ? left - right : right - left, 1u) << "row " << y << " not centred: " << Utf8(row);
      if (size.Columns >= 3) {
        EXPECT_GE(left, 1u) << "row " << y;
        EXPECT_GE(right, 1u) << "row " << y;
      }
      EXPECT_LE(row.size() - left - right, 60u) << "row " << y;
      lines.push_back(row.substr(left, row.size() - left - right));
      if (first == 0) first = y;
      last = y;
    }
    ASSERT_FALSE(lines.empty());
    const std::u32string joined = JoinedText();
    if (size.Rows >= 4) {
      EXPECT_NE(joined.find(need + now.substr(7)), std::u32string::npos) << Utf8(joined);
      bool sizesWhole = false;
      bool nowWhole = false;
      for (const std::u32string& line : lines) {
        sizesWhole = sizesWhole || line.find(U"80 \u00D7 25") != std::u32string::npos;
        nowWhole = nowWhole || line.find(now) != std::u32string::npos;
      }
      EXPECT_TRUE(sizesWhole && nowWhole) << "a size broken over two lines\n" << Utf8(joined);
      // A sentence of up to 60 characters is one line where the screen has
      // room for it and its margins.
      const std::u32string sentence = need + now.substr(7);
      if (size.Columns >= 62 && sentence.size() <= 60) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), sentence), lines.end()) << Utf8(joined);
      }
    } else {
      EXPECT_EQ(need.substr(0, joined.size()), joined.substr(0, need.size())) << "the start of the notice";
    }
    EXPECT_EQ(joined.find(request) != std::u32string::npos, size.Request) << Utf8(joined);
    EXPECT_EQ(joined.find(U"Beenden mit Strg+C.") != std::u32string::npos, size.Quit) << Utf8(joined);
    // Each part once.
    for (const std::u32string& part : {std::u32string(U"Beenden mit Strg+C."), std::u32string(U"lektab braucht")}) {
      const std::size_t at = joined.find(part);
      EXPECT_TRUE(at == std::u32string::npos || joined.find(part, at + 1) == std::u32string::npos) << Utf8(joined);
    }
    EXPECT_LE(std::abs((first - 1) - (size.Rows - last)), 1) << "not centred top to bottom";
    EXPECT_FALSE(Term.CursorVisible);
  }
}

// Below 20 columns the words longer than a line are cut: every piece fits
// between the margins (the whole width below 3 columns), no character is lost
// or cut in its bytes, and the notice reads in order.
TEST_F(RenderTest, SmallNoticeOnANarrowTerminalCutsLongWordsAndLosesNoCharacter) {
  struct Size {
    int Columns, Rows;
    bool Whole;  // rows for every line of the notice
  };
  // clang-format off
  const Size sizes[] = {{1, 260, true}, {2, 140, true}, {3, 260, true}, {4, 140, true}, {7, 60, true},
                        {10, 40, true}, {12, 40, true}, {19, 25, true}, {1, 25, false}, {6, 3, false}};
  // clang-format on
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.Columns) + " x " + std::to_string(size.Rows));
    ASSERT_NO_FATAL_FAILURE(ShowSmallNotice(size.Columns, size.Rows));
    const int width = size.Columns >= 3 ? size.Columns - 2 : size.Columns;
    std::u32string read;  // the notice's characters in reading order, blanks left out
    for (int y = 1; y <= size.Rows; ++y) {
      const std::u32string row = RowText(y);
      const std::size_t left = row.find_first_not_of(U' ');
      if (left == std::u32string::npos) continue;
      const std::size_t right = row.find_last_not_of(U' ');
      EXPECT_LE(static_cast<int>(right - left + 1), width) << "row " << y << ": " << Utf8(row);
      if (size.Columns >= 3) {
        EXPECT_GE(left, 1u) << "row " << y;
        EXPECT_LE(right + 2, row.size()) << "row " << y;
      }
      for (char32_t c : row)
        if (c != U' ') read += c;
    }
    std::u32string all = U"Das Terminal ist zu klein.lektab braucht mindestens 80 \u00D7 25 Zeichen (jetzt " +
                         Digits(size.Columns) + U" \u00D7 " + Digits(size.Rows) +
                         U").Bitte das Terminal vergr\u00F6\u00DFern oder die Schrift verkleinern; lektab macht "
                         U"dann von selbst weiter.Beenden mit Strg+C.";
    std::erase(all, U' ');
    if (size.Whole) {
      EXPECT_EQ(Utf8(read), Utf8(all));
    } else {
      const std::u32string need = all.substr(all.find(U"lektab"));
      EXPECT_EQ(Utf8(read), Utf8(need.substr(0, read.size()))) << "the start of the size's lines";
      EXPECT_FALSE(read.empty());
    }
  }
}

}  // namespace
