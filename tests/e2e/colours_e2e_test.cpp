// The colours lektab chooses for the terminal it finds, read back from
// libvterm's cells at the question of the column dialogue: the VGA palette as
// RGB where the terminal says it has direct colour (COLORTERM truecolor or
// 24bit, terminfo's RGB or Tc), the ANSI colours elsewhere, and the form of a
// terminal without colours where terminfo has none or NO_COLOR is set.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"
#include "support/required.h"

namespace {

using lektabtest::LektabTest;
using lektabtest::SmallTable;

// The PC's colours on a VGA, as RGB.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
constexpr Rgb VgaWhite{0xFF, 0xFF, 0xFF};
constexpr Rgb VgaBlue{0x00, 0x00, 0xAA};
constexpr Rgb VgaGreen{0x00, 0xAA, 0x00};
constexpr Rgb VgaCyan{0x00, 0xAA, 0xAA};
constexpr Rgb NoRgb{-1, -1, -1};

std::string Describe(const Rgb& c) {
  return c == NoRgb ? "not RGB" : std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// A colour libvterm holds as RGB (set by 38;2 or 48;2), or NoRgb for an
// indexed or default one.
Rgb RgbOf(const VTermColor& colour) {
  if (!VTERM_COLOR_IS_RGB(&colour) || VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return NoRgb;
  return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

VTermScreenCell RawCell(const PtySession& s, int x, int y) {
  VTermScreenCell cell{};
  vterm_screen_get_cell(s.screen, VTermPos{y - 1, x - 1}, &cell);
  return cell;
}

// A terminfo folder with types that say "direct colour" in terminfo's own
// words: xterm-256color with RGB (a flag, a number, a string), and with tmux's
// Tc; and two that take RGB back. Empty when tic fails.
const std::string& DirectColourTerminfo() {
  static ScratchDir dir;
  static std::string path;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const std::string source =
        "lektab-rgb|xterm-256color with RGB,\n\tRGB, use=xterm-256color,\n"
        "lektab-tc|xterm-256color with Tc,\n\tTc, use=xterm-256color,\n"
        // RGB as a number or a string (its other forms), and each cancelled
        // again by a type built on it: terminfo then holds it as cancelled,
        // which is not direct colour.
        "lektab-rgbnum|xterm-256color with RGB as a number,\n\tRGB#8, use=xterm-256color,\n"
        "lektab-rgbstr|xterm-256color with RGB as a string,\n\tRGB=8/8/8, use=xterm-256color,\n"
        // A number of no bits a colour is no direct colour either.
        "lektab-rgbzero|xterm-256color with RGB as the number 0,\n\tRGB#0, use=xterm-256color,\n"
        "lektab-rgbnum-cancelled|RGB number cancelled,\n\tRGB@, use=lektab-rgbnum,\n"
        "lektab-rgbstr-cancelled|RGB string cancelled,\n\tRGB@, use=lektab-rgbstr,\n";
    if (ScratchDirMake(dir) && ScratchWrite(dir, "direct.ti", source) &&
        std::system(("tic -x -o '" + dir.path + "' '" + ScratchPath(dir, "direct.ti") + "' >/dev/null 2>&1").c_str()) ==
            0)
      path = dir.path;
  }
  return path;
}

enum class Shown { Rgb, Ansi, None };

struct ColourCase {
  const char* Name;
  std::vector<std::string> Env;
  Shown Wanted;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.Name; }

class Colours : public LektabTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(Colours, TheScreenInTheColoursTheTerminalSaysItHas) {
  const ColourCase& c = GetParam();
  PtyOptions options;
  options.env = c.Env;
  for (std::string& change : options.env) {
    if (change != "TERMINFO=direct") continue;
    if (DirectColourTerminfo().empty())
      GTEST_SKIP() << lektabtest::MissingPackage("ncurses-bin", "tic cannot compile a terminfo entry here");
    change = "TERMINFO=" + DirectColourTerminfo();
  }
  ASSERT_TRUE(Start(SmallTable, options));
  ASSERT_TRUE(WaitForQuestion());

  int x = 0;
  int y = 0;
  ASSERT_TRUE(PtyFindText(s, "Tabs ändern", &x, &y)) << PtyDump(s);
  struct Probe {
    const char* What;
    int X, Y;
    Rgb Background;  // as RGB
    int Pc;          // the same as a PC colour number
  };
  const Probe probes[] = {
      {"window 1", 2, 20, VgaBlue, 1},
      {"the ruler window", 2, 2, VgaCyan, 3},
      {"the question box", x, y, VgaGreen, 2},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.What);
    const VTermScreenCell raw = RawCell(s, p.X, p.Y);
    const PtyCellInfo cell = PtyCell(s, p.X, p.Y);
    switch (c.Wanted) {
      case Shown::Rgb:
        EXPECT_EQ(RgbOf(raw.fg), VgaWhite) << Describe(RgbOf(raw.fg));
        EXPECT_EQ(RgbOf(raw.bg), p.Background) << Describe(RgbOf(raw.bg));
        EXPECT_FALSE(cell.bold) << "bold is for 8-colour terminals";
        break;
      case Shown::Ansi:
        EXPECT_EQ(RgbOf(raw.bg), NoRgb);
        EXPECT_EQ(cell.fg, 15);
        EXPECT_EQ(cell.bg, p.Pc);
        break;
      case Shown::None:
        EXPECT_EQ(cell.fg, PtyDefaultColour);
        EXPECT_EQ(cell.bg, PtyDefaultColour);
        break;
    }
  }
  AnswerNAndRunToTheEnd();
  ExpectTerminalRestored();
}

const ColourCase ColourCases[] = {
    {"ColortermTruecolor", {"COLORTERM=truecolor"}, Shown::Rgb},
    {"Colorterm24bit", {"COLORTERM=24bit"}, Shown::Rgb},
    {"EightColoursWithTruecolor", {"TERM=xterm", "COLORTERM=truecolor"}, Shown::Rgb},
    {"TerminfoRgb", {"TERM=lektab-rgb", "TERMINFO=direct"}, Shown::Rgb},
    {"TerminfoTc", {"TERM=lektab-tc", "TERMINFO=direct"}, Shown::Rgb},
    {"TerminfoRgbNumber", {"TERM=lektab-rgbnum", "TERMINFO=direct"}, Shown::Rgb},
    {"TerminfoRgbString", {"TERM=lektab-rgbstr", "TERMINFO=direct"}, Shown::Rgb},
    {"TerminfoRgbNumberCancelled", {"TERM=lektab-rgbnum-cancelled", "TERMINFO=direct"}, Shown::Ansi},
    {"TerminfoRgbNumberZero", {"TERM=lektab-rgbzero", "TERMINFO=direct"}, Shown::Ansi},
    {"TerminfoRgbStringCancelled", {"TERM=lektab-rgbstr-cancelled", "TERMINFO=direct"}, Shown::Ansi},
    {"NoColorterm", {}, Shown::Ansi},
    {"ColortermOtherWord", {"COLORTERM=yes"}, Shown::Ansi},
    {"EmptyNoColor", {"NO_COLOR="}, Shown::Ansi},
    {"NoColor", {"NO_COLOR=1"}, Shown::None},
    {"NoColorOverTruecolor", {"NO_COLOR=yes", "COLORTERM=truecolor"}, Shown::None},
    {"NoColoursInTerminfo", {"TERM=vt100", "COLORTERM=truecolor"}, Shown::None},
};

INSTANTIATE_TEST_SUITE_P(Terminals, Colours, ::testing::ValuesIn(ColourCases),
                         [](const ::testing::TestParamInfo<ColourCase>& param) { return param.param.Name; });

// The question's screen of lektab run with env, once it has settled: lektab
// back in its key read with everything it wrote on the screen.
std::vector<PtyCellInfo> QuestionScreen(const ScratchDir& dir, const std::vector<std::string>& env) {
  PtySession s;
  PtyOptions options;
  options.workDir = dir.path;
  options.env = env;
  std::vector<PtyCellInfo> cells;
  EXPECT_TRUE(PtyStart(s, {LektabBinary()}, options)) << s.error;
  EXPECT_TRUE(PtyWaitForText(s, lektabtest::Question)) << PtyDump(s);
  const bool settled = PtyWaitFor(s, [](const PtySession& t) {
    lektabtest::ProcIo io;
    return lektabtest::BlockedInPollForever(t.pid) && lektabtest::ReadProcIo(t.pid, &io) &&
           static_cast<long long>(t.transcript.size()) >= io.wchar;
  });
  EXPECT_TRUE(settled) << PtyDump(s);
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) cells.push_back(PtyCell(s, x, y));
  return cells;
}

// NO_COLOR draws exactly what a terminal without colours shows: every cell's
// glyph and attributes as under TERM=vt100.
TEST_F(LektabTest, NoColorDrawsAsATerminalWithoutColours) {
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  const std::vector<PtyCellInfo> plain = QuestionScreen(dir, {"TERM=vt100"});
  const std::vector<PtyCellInfo> noColor = QuestionScreen(dir, {"NO_COLOR=1"});
  ASSERT_EQ(plain.size(), noColor.size());
  int reverse = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const PtyCellInfo& a = plain[i];
    const PtyCellInfo& b = noColor[i];
    SCOPED_TRACE("cell (" + std::to_string(i % 80 + 1) + "," + std::to_string(i / 80 + 1) + ")");
    ASSERT_EQ(a.glyph, b.glyph);
    ASSERT_EQ(a.fg, b.fg);
    ASSERT_EQ(a.bg, b.bg);
    ASSERT_EQ(a.bold, b.bold);
    ASSERT_EQ(a.reverse, b.reverse);
    ASSERT_EQ(a.blink, b.blink);
    reverse += b.reverse;
  }
  EXPECT_GT(reverse, 0) << "the question box shows as reverse";
}

}  // namespace
