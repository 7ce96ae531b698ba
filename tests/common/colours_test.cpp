// The colours by name, as the user sees them: a cell written in each named
// colour on the headless page is drawn onto a terminal with direct colour and
// read back through libvterm, where it must show the VGA's colour of that name.
#include "common/colours.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "console/codec/render.h"
#include "console/page.h"
#include "support/headless_fixture.h"

namespace {

struct Rgb {
  int R, G, B;
  bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& c, std::ostream* out) { *out << c.R << "," << c.G << "," << c.B; }

// The headless page as a terminal with direct colour shows it.
class ShownPage {
 public:
  ShownPage() : Vt(vterm_new(ScreenRows, ScreenColumns)) {
    vterm_set_utf8(Vt, 1);
    Screen = vterm_obtain_screen(Vt);
    vterm_screen_reset(Screen, 1);
    uint8_t page[PageSize];
    ConsoleReadPage(page);
    RenderShadow shadow{};
    RenderInvalidate(shadow);
    RenderOptions options{true, true};
    options.DirectColour = true;
    std::vector<char> frame(RenderFrameMax);
    const int n = RenderFrame(page, RenderCursor{1, 1, false, 6, 7}, options, shadow, frame);
    EXPECT_GT(n, 0);
    if (n > 0) vterm_input_write(Vt, frame.data(), static_cast<std::size_t>(n));
  }
  ~ShownPage() { vterm_free(Vt); }
  ShownPage(const ShownPage&) = delete;
  ShownPage& operator=(const ShownPage&) = delete;

  VTermScreenCell Cell(int x, int y) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(Screen, VTermPos{y - 1, x - 1}, &cell);
    return cell;
  }
  static Rgb RgbOf(const VTermColor& colour) {
    if (!VTERM_COLOR_IS_RGB(&colour)) return {-1, -1, -1};
    return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
  }

 private:
  VTerm* Vt;
  VTermScreen* Screen;
};

struct NamedColour {
  const char* Name;
  Byte Colour;
  Rgb Shown;  // the VGA's colour of that name
};

// All sixteen names; the first eight are backgrounds too.
constexpr NamedColour NamedColours[] = {
    {"Black", Black, {0x00, 0x00, 0x00}},
    {"Blue", Blue, {0x00, 0x00, 0xAA}},
    {"Green", Green, {0x00, 0xAA, 0x00}},
    {"Cyan", Cyan, {0x00, 0xAA, 0xAA}},
    {"Red", Red, {0xAA, 0x00, 0x00}},
    {"Magenta", Magenta, {0xAA, 0x00, 0xAA}},
    {"Brown", Brown, {0xAA, 0x55, 0x00}},
    {"LightGrey", LightGrey, {0xAA, 0xAA, 0xAA}},
    {"DarkGrey", DarkGrey, {0x55, 0x55, 0x55}},
    {"LightBlue", LightBlue, {0x55, 0x55, 0xFF}},
    {"LightGreen", LightGreen, {0x55, 0xFF, 0x55}},
    {"LightCyan", LightCyan, {0x55, 0xFF, 0xFF}},
    {"LightRed", LightRed, {0xFF, 0x55, 0x55}},
    {"LightMagenta", LightMagenta, {0xFF, 0x55, 0xFF}},
    {"Yellow", Yellow, {0xFF, 0xFF, 0x55}},
    {"White", White, {0xFF, 0xFF, 0xFF}},
};

// Each name as a foreground on the row of its place in the list, and the
// first eight as backgrounds beside it.
TEST(NamedColours, ShowAsTheColourOfTheirNameOnTheTerminal) {
  StartHeadlessConsole();
  int row = 1;
  for (const NamedColour& c : NamedColours) {
    ConsoleGotoXY(1, row);
    ConsoleSetForeground(c.Colour);
    ConsoleSetBackground(c.Colour == Black ? White : Black);
    ConsoleWriteChar('F');
    if (row <= 8) {
      ConsoleSetForeground(c.Colour == White ? Black : White);
      ConsoleSetBackground(c.Colour);
      ConsoleWriteChar('B');
    }
    ++row;
  }
  const ShownPage shown;
  row = 1;
  for (const NamedColour& c : NamedColours) {
    EXPECT_EQ(ShownPage::RgbOf(shown.Cell(1, row).fg), c.Shown) << c.Name << " as the foreground";
    if (row <= 8) {
      EXPECT_EQ(ShownPage::RgbOf(shown.Cell(2, row).bg), c.Shown) << c.Name << " as the background";
    }
    ++row;
  }
}

// A foreground with Blink added blinks in the same colour; the default colours
// are white on black.
TEST(NamedColours, BlinkKeepsTheColourAndTheDefaultsAreWhiteOnBlack) {
  StartHeadlessConsole();
  ConsoleSetForeground(Yellow + Blink);
  ConsoleSetBackground(Blue);
  ConsoleWriteChar('b');
  ConsoleSetForeground(Yellow);
  ConsoleWriteChar('s');
  ApplyDefaultColours();
  ConsoleWriteChar('d');
  const ShownPage shown;
  EXPECT_EQ(ShownPage::RgbOf(shown.Cell(1, 1).fg), (Rgb{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(shown.Cell(1, 1).attrs.blink, 1u);
  EXPECT_EQ(ShownPage::RgbOf(shown.Cell(2, 1).fg), (Rgb{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(shown.Cell(2, 1).attrs.blink, 0u);
  EXPECT_EQ(ShownPage::RgbOf(shown.Cell(3, 1).fg), (Rgb{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(ShownPage::RgbOf(shown.Cell(3, 1).bg), (Rgb{0x00, 0x00, 0x00}));
  EXPECT_EQ(shown.Cell(3, 1).attrs.blink, 0u);
}

}  // namespace
