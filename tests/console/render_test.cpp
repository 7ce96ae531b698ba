// The page renderer: frames are fed into libvterm, a real terminal emulator, and
// its screen is compared with the page cell by cell (glyph, ANSI colour, blink),
// with the cursor's place, visibility and shape. The byte stream itself is
// checked too: nothing but glyphs and well-formed escape sequences.
#include "console/render.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/cp437.h"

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

// Describes the first thing in bytes that a terminal would take as a control
// other than a CSI sequence, or a character that is no glyph; empty when clean.
std::string StreamFault(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return "ESC not followed by [ at " + std::to_string(i);
      std::size_t j = i + 2;
      while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x3F) ++j;
      if (j >= bytes.size() || bytes[j] < 0x40 || bytes[j] > 0x7E) return "unterminated CSI at " + std::to_string(i);
      i = j + 1;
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
  int CursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
};

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* term = static_cast<Terminal*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) term->CursorVisible = value->boolean != 0;
  if (prop == VTERM_PROP_CURSORSHAPE) term->CursorShape = value->number;
  return 1;
}

const VTermScreenCallbacks Callbacks = {nullptr, nullptr, nullptr, OnTermProp, nullptr, nullptr, nullptr, nullptr};

// PC colour of an indexed libvterm colour, or -1 for any other.
int PcColour(const VTermColor& colour) {
  if (!VTERM_COLOR_IS_INDEXED(&colour) || colour.indexed.idx > 15) return -1;
  return RenderAnsiColour(colour.indexed.idx);  // the swap is its own inverse
}

struct RenderTest : ::testing::Test {
  Terminal Term;
  RenderShadow Shadow{};
  RenderOptions Options{true, true};
  RenderCursor Cursor{1, 1, true, 6, 7};
  std::vector<char> Buffer = std::vector<char>(RenderFrameMax);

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
    vterm_set_utf8(Term.Vt, 1);
    Term.Screen = vterm_obtain_screen(Term.Vt);
    vterm_screen_set_callbacks(Term.Screen, &Callbacks, &Term);
    vterm_screen_reset(Term.Screen, 1);
  }

  void Feed(const std::string& bytes) { vterm_input_write(Term.Vt, bytes.data(), bytes.size()); }

  // Renders page and feeds the frame to the terminal; returns the frame.
  std::string Render(const Page& page) {
    const int n = RenderFrame(page.Cells, Cursor, Options, Shadow, Buffer.data(), static_cast<int>(Buffer.size()));
    EXPECT_GE(n, 0);
    std::string frame(Buffer.data(), n < 0 ? 0 : n);
    Feed(frame);
    return frame;
  }

  VTermScreenCell Cell(int x, int y) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(Term.Screen, VTermPos{y - 1, x - 1}, &cell);
    return cell;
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
        const char32_t wanted = Cp437ToUnicode[c];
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
  EXPECT_GE(Render(page).size(), 2000u);
  EXPECT_EQ(ScreenDifference(page), "");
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
  const Case cases[] = {
      {1, 1, 'Q', 7}, {40, 12, 0xDB, 7}, {80, 1, 'E', 7}, {1, 25, 'S', 7}, {80, 25, 0xC9, 7},
      {41, 13, ' ', 0x4E},  // the attribute only
      {2, 2, 0x84, 0x9F},   // blink and a bright colour
  };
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

// ----- The cursor -----

TEST_F(RenderTest, CursorVisibilityAndShape) {
  struct Case {
    uint8_t Start, End;
    bool Shown;
    int Shape;  // libvterm's
  };
  const Case cases[] = {
      {6, 7, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},  {0, 7, true, VTERM_PROP_CURSORSHAPE_BLOCK},
      {11, 12, true, VTERM_PROP_CURSORSHAPE_UNDERLINE}, {7, 7, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
      {4, 7, true, VTERM_PROP_CURSORSHAPE_BLOCK},     {32, 0, false, 0},
  };
  const Page page = BlankPage(7);
  Render(page);
  for (const Case& c : cases) {
    SCOPED_TRACE("scan lines " + std::to_string(c.Start) + "-" + std::to_string(c.End));
    Cursor = {12, 7, c.Shown, c.Start, c.End};
    Render(page);
    EXPECT_EQ(Term.CursorVisible, c.Shown);
    if (c.Shown) {
      EXPECT_EQ(Term.CursorShape, c.Shape);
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

// ----- Limits and the notice -----

TEST_F(RenderTest, TooSmallBufferWritesNothing) {
  char small[100];
  EXPECT_EQ(RenderFrame(BlankPage().Cells, Cursor, Options, Shadow, small, static_cast<int>(sizeof small)), -1);
  EXPECT_FALSE(Shadow.Valid);
}

TEST_F(RenderTest, SmallTerminalNoticeThenFullPage) {
  const Page page = BlankPage(0x1F);
  Render(page);
  char notice[256];
  const int n = RenderSmallNotice(Shadow, notice, static_cast<int>(sizeof notice));
  const std::string text(notice, n);
  EXPECT_EQ(StreamFault(text), "");
  Feed(text);
  EXPECT_NE(text.find("mindestens 80 \u00D7 25 Zeichen vergr\u00F6\u00DFern"), std::string::npos);
  EXPECT_EQ(Cell(1, 1).chars[0], static_cast<uint32_t>('B'));
  // The notice replaced the page; the next frame draws it whole.
  EXPECT_GE(Render(page).size(), 2000u);
  EXPECT_EQ(ScreenDifference(page), "");
}

}  // namespace
