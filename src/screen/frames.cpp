// Borders and text placement (see frames.h). The frame character sets are a
// table; everything is written through the console at the cursor.
#include "screen/frames.h"

#include "common/colours.h"
#include "console/page.h"

namespace {

struct FrameSet {
  Byte Style;
  Byte TopLeft, BottomLeft, TopRight, BottomRight, Top, Bottom, Left, Right;
};

// Style, then top left, bottom left, top right, bottom right, top, bottom,
// left and right.
constexpr FrameSet FrameSets[] = {
    {StyleDoubleLine, DoubleTopLeft, DoubleBottomLeft, DoubleTopRight, DoubleBottomRight, DoubleHorizontal,
     DoubleHorizontal, DoubleVertical, DoubleVertical},
    {StyleBlock, BlockLowerHalf, BlockUpperHalf, BlockLowerHalf, BlockUpperHalf, BlockLowerHalf, BlockUpperHalf,
     BlockLeftHalf, BlockRightHalf},
    {StyleSquare, BlockSquare, BlockSquare, BlockSquare, BlockSquare, BlockSquare, BlockSquare, BlockSquare,
     BlockSquare},
};
constexpr FrameSet SingleLine = {StyleSingleLine,  SingleTopLeft,     SingleBottomLeft,
                                 SingleTopRight,   SingleBottomRight, SingleHorizontal,
                                 SingleHorizontal, SingleVertical,    SingleVertical};

const FrameSet& FrameSetFor(Byte styleChar) {
  for (const FrameSet& set : FrameSets)
    if (set.Style == styleChar) return set;
  return SingleLine;
}

void PutAt(Byte x, Byte y, Byte ch) {
  ConsoleGotoXY(x, y);
  ConsoleWriteChar(ch);
}

}  // namespace

void DrawHorizontal(Byte x, Byte y, Byte count, Byte ch) {
  ConsoleGotoXY(x, y);
  for (int i = 0; i < count; ++i) ConsoleWriteChar(ch);
}

void DrawVertical(Byte x, Byte y, Byte count, Byte ch) {
  for (int row = y; row <= y + count - 1; ++row) PutAt(x, static_cast<Byte>(row), ch);
}

void DrawBox(Byte x1, Byte y1, Byte x2, Byte y2, Byte styleChar, bool clear, std::string_view title,
             std::string_view footer) {
  // A frame needs two columns and two rows: a rectangle one column or one row
  // wide, or inverted, gets none, rather than edges of 255 characters run
  // across the screen (a window the system never defines).
  if (x1 >= x2 || y1 >= y2) return;
  const FrameSet& set = FrameSetFor(styleChar);
  const std::string top = CutShort(title);
  const std::string bottom = CutShort(footer);
  if (clear) ConsoleClear();
  PutAt(x1, y1, set.TopLeft);
  PutAt(x1, y2, set.BottomLeft);
  PutAt(x2, y1, set.TopRight);
  PutAt(x2, y2, set.BottomRight);
  DrawHorizontal(x1 + 1, y1, static_cast<Byte>(x2 - x1 - 1), set.Top);
  DrawHorizontal(x1 + 1, y2, static_cast<Byte>(x2 - x1 - 1), set.Bottom);
  DrawVertical(x1, y1 + 1, static_cast<Byte>(y2 - y1 - 1), set.Left);
  DrawVertical(x2, y1 + 1, static_cast<Byte>(y2 - y1 - 1), set.Right);
  const int room = x2 - x1 - 2;
  const int topLength = static_cast<int>(top.size());
  if (!top.empty() && topLength <= room)
    WriteInColour(static_cast<Byte>(x1 + ((x2 - x1) / 2 - topLength / 2)), y1, TitleColour, top);
  const int bottomLength = static_cast<int>(bottom.size());
  if (!bottom.empty() && bottomLength <= room)
    WriteInColour(static_cast<Byte>(x1 + ((x2 - x1) / 2 - bottomLength / 2)), y2, FooterColour, bottom);
}

void WriteAt(Byte x, Byte y, std::string_view text) {
  ConsoleGotoXY(x, y);
  ConsoleWriteText(text.substr(0, ShortStringMax));
}

void WriteCentered(Byte x1, Byte x2, Byte y, std::string_view text, bool inverse, bool blink) {
  const std::string_view shown = text.substr(0, ShortStringMax);
  // (x2 - x1) / 2 - L / 2 taken exactly, truncated toward zero, as C++ division does.
  const int offset = (x2 - x1 - static_cast<int>(shown.size())) / 2;
  const Byte x = static_cast<Byte>(x1 + offset);
  if (inverse) InverseOn();
  if (blink) BlinkOn();
  WriteAt(x, y, shown);
  if (inverse) InverseOff();
  if (blink) BlinkOff();
}

void WriteInColour(Byte x, Byte y, Byte colour, std::string_view text) {
  if (colour != DefaultBackground() && IsColourDisplay()) {
    ConsoleSetForeground(colour);
    WriteAt(x, y, text);
    ConsoleSetForeground(DefaultForeground());
  } else {
    WriteAt(x, y, text);
  }
}

void CheckColours(Byte& foreground, Byte& background) {
  if (foreground > White) foreground = White;
  if (background > LastBackground) background = Black;
  if (foreground == background) {
    foreground = White;
    background = Black;
  }
  if (!IsColourDisplay()) {
    foreground = White;
    background = Black;
  }
}

void InverseOn() {
  ConsoleSetBackground(DefaultForeground());
  ConsoleSetForeground(DefaultBackground());
}

void InverseOff() {
  ConsoleSetBackground(DefaultBackground());
  ConsoleSetForeground(DefaultForeground());
}

void BlinkOn() { ConsoleSetForeground(DefaultForeground() + Blink); }
void BlinkOff() { ConsoleSetForeground(DefaultForeground()); }
