// The terminal's capability probe without a terminal: terminfo entries of this
// test's own (compiled with tic into a scratch folder that TERMINFO names) and
// environments, one row of the table for each, printed on failure.
#include "console/terminal/capabilities.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/headless_fixture.h"

namespace {

// clang-format off
constexpr const char* TestTypes =
    "lektab-256|every capability the probe asks for,\n"
    "\tcolors#256, cup=\\E[%i%p1%d;%p2%dH, smacs=\\E(0, rmacs=\\E(B,\n"
    "\tacsc=``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~,\n"
    "lektab-8|eight colours,\n\tcolors#8, use=lektab-256,\n"
    "lektab-7|seven colours, fewer than the page has,\n\tcolors#7, use=lektab-256,\n"
    "lektab-16|sixteen colours,\n\tcolors#16, use=lektab-256,\n"
    "lektab-15|fifteen colours, no bright white,\n\tcolors#15, use=lektab-256,\n"
    "lektab-mono|no colours,\n\tcolors@, use=lektab-256,\n"
    "lektab-nocup|no cursor addressing,\n\tcolors#8,\n"
    "lektab-noacs|line drawing without an alternate set to select,\n\tsmacs@, use=lektab-256,\n"
    "lektab-rgb|direct colour in terminfo's word,\n\tRGB, use=lektab-256,\n"
    "lektab-tc|direct colour in tmux's word,\n\tTc, use=lektab-256,\n"
    "lektab-hc|a hard-copy terminal,\n\thc, use=lektab-256,\n"
    "linux-lektab|a Linux console,\n\tcolors#8, use=lektab-256,\n";
// clang-format on

constexpr const char* Ascii = "ANSI_X3.4-1968";

// One row of the table: the first four fields go into the probe, the rest is what it must answer.
// The fields after Result are compared only for a type that starts, so in the rows of unusable
// types they are mere fillers.
struct ProbeCase {
  const char* Term;
  const char* NoColour;
  const char* ColourTerm;
  const char* Codeset;
  TerminalStartResult Result;
  bool Colour, BoldBright, DirectColour, LinuxConsole;
  bool LineDrawing;        // a single horizontal line (196) from the line-drawing set
  const char* Horizontal;  // the bytes of 196
};

// Names the row by its four inputs, which is enough to find it in the table when an expectation
// fails.
std::ostream& operator<<(std::ostream& out, const ProbeCase& c) {
  return out << "TERM=\"" << c.Term << "\" NO_COLOR=\"" << c.NoColour << "\" COLORTERM=\"" << c.ColourTerm
             << "\" codeset " << c.Codeset;
}

// Gives each test a freshly compiled terminfo folder and a descriptor to probe with, so the
// results do not depend on the terminal the tests run in or on the types installed for it.
class Capabilities : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterScratchFolder(Folder);
    WriteFileBytes("types.ti", TestTypes);
    // The -x makes tic keep capabilities it does not know as standard ones; without it RGB and Tc
    // would be lost from the entries and the rows for direct colour would fail. The quotes keep
    // the folder's path one word for the shell.
    ASSERT_EQ(std::system(("tic -x -o '" + Folder.Path + "/terminfo' types.ti").c_str()), 0);
    setenv("TERMINFO", (Folder.Path + "/terminfo").c_str(), 1);
    // The null device serves as the descriptor the probe asks for, so no terminal is needed.
    Fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(Fd, 0);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when Fd may still be -1.
    if (Fd >= 0) close(Fd);
    unsetenv("TERMINFO");
    LeaveScratchFolder(Folder);
  }

  ScratchFolder Folder;
  int Fd = -1;
};

#if defined(LEKTAB_HAVE_TINFO)

// The rows fix the limits from both sides. Seven colours count as none and eight as colour; 8 and
// 15 need bold for the bright ones, 16 does not, nor does a type with eight once COLORTERM gives
// direct colour. A NO_COLOR that is not empty wins over both COLORTERM and the type's own RGB.
// COLORTERM counts as "truecolor" or "24bit" but not as "yes", and gives no colour to a type that
// has none.
TEST_F(Capabilities, FromTheTypeAndTheEnvironment) {
  constexpr auto Started = TerminalStarted;
  // clang-format off
  const ProbeCase cases[] = {
      // Term, NO_COLOR, COLORTERM, codeset: result, colour, bold bright, direct, Linux, line drawing, ─
      {"lektab-256", "", "", "UTF-8", Started, true, false, false, false, false, "\u2500"},
      {"lektab-256", "", "", Ascii, Started, true, false, false, false, true, "q"},
      {"lektab-8", "", "", "UTF-8", Started, true, true, false, false, false, "\u2500"},
      {"lektab-16", "", "", "UTF-8", Started, true, false, false, false, false, "\u2500"},
      {"lektab-15", "", "", "UTF-8", Started, true, true, false, false, false, "\u2500"},
      {"lektab-7", "", "", "UTF-8", Started, false, false, false, false, false, "\u2500"},
      {"lektab-mono", "", "", "UTF-8", Started, false, false, false, false, false, "\u2500"},
      {"lektab-noacs", "", "", Ascii, Started, true, false, false, false, false, "-"},
      {"lektab-rgb", "", "", "UTF-8", Started, true, false, true, false, false, "\u2500"},
      {"lektab-tc", "", "", "UTF-8", Started, true, false, true, false, false, "\u2500"},
      {"linux-lektab", "", "", Ascii, Started, true, true, false, true, true, "q"},
      // The environment's word on colours.
      {"lektab-256", "1", "", "UTF-8", Started, false, false, false, false, false, "\u2500"},
      {"lektab-8", "yes", "truecolor", "UTF-8", Started, false, false, false, false, false, "\u2500"},
      {"lektab-rgb", "1", "", "UTF-8", Started, false, false, false, false, false, "\u2500"},
      {"lektab-256", "", "truecolor", "UTF-8", Started, true, false, true, false, false, "\u2500"},
      {"lektab-8", "", "24bit", "UTF-8", Started, true, false, true, false, false, "\u2500"},
      {"lektab-256", "", "yes", "UTF-8", Started, true, false, false, false, false, "\u2500"},
      {"lektab-mono", "", "truecolor", "UTF-8", Started, false, false, false, false, false, "\u2500"},
      // Types that cannot be used.
      {"", "", "", "UTF-8", TerminalTypeUnset, true, false, false, false, false, ""},
      {"dumb", "", "", "UTF-8", TerminalTypeUnsuitable, true, false, false, false, false, ""},
      {"lektab-nocup", "", "", "UTF-8", TerminalTypeUnsuitable, true, false, false, false, false, ""},
      {"lektab-hc", "", "", "UTF-8", TerminalTypeUnsuitable, true, false, false, false, false, ""},
      {"lektab-none", "", "", "UTF-8", TerminalTypeUnknown, true, false, false, false, false, ""},
  };
  // clang-format on
  for (const ProbeCase& c : cases) {
    // Made anew for each row, so that nothing of the row before carries over.
    TerminalEnvironment env;
    env.Term = c.Term;
    env.NoColour = c.NoColour;
    env.ColourTerm = c.ColourTerm;
    env.Codeset = c.Codeset;
    const TerminalCapabilities can = ProbeCapabilities(env, Fd);
    EXPECT_EQ(can.Result, c.Result) << c;
    // An unusable type has no capabilities to compare. When the results differ, the line above has
    // already reported the row, and further mismatches would only bury that.
    if (can.Result != TerminalStarted || c.Result != TerminalStarted) continue;
    EXPECT_EQ(can.Colour, c.Colour) << c;
    EXPECT_EQ(can.BoldBright, c.BoldBright) << c;
    EXPECT_EQ(can.DirectColour, c.DirectColour) << c;
    EXPECT_EQ(can.LinuxConsole, c.LinuxConsole) << c;
    // Made a std::string because == on two char pointers would compare addresses, not text.
    EXPECT_EQ(can.Glyphs.Utf8, std::string(c.Codeset) == "UTF-8") << c;
    const CharsetGlyph& line = can.Glyphs.Of[196];
    EXPECT_EQ(line.LineDrawing, c.LineDrawing) << c;
    // Built from the length, not up to a zero byte: U+2500 is three bytes in UTF-8, while "q" and
    // "-" are one.
    EXPECT_EQ(std::string(line.Bytes, line.Length), c.Horizontal) << c;
  }
}

#else

// A build without terminfo takes every type but dumb as an ANSI terminal with
// sixteen colours and the VT100's line drawing.
TEST_F(Capabilities, WithoutTerminfoEveryTypeButDumbIsAnAnsiTerminal) {
  TerminalEnvironment env;
  // The same name that the terminfo build must answer with TerminalTypeUnknown; here it has to
  // start.
  env.Term = "lektab-none";
  env.Codeset = Ascii;
  TerminalCapabilities can = ProbeCapabilities(env, Fd);
  EXPECT_EQ(can.Result, TerminalStarted);
  EXPECT_TRUE(can.Colour);
  EXPECT_FALSE(can.BoldBright);
  EXPECT_TRUE(can.Glyphs.Of[196].LineDrawing);
  env.Term = "dumb";
  EXPECT_EQ(ProbeCapabilities(env, Fd).Result, TerminalTypeUnsuitable);
}

#endif

// Stands outside the conditional part, so it runs in builds with and without terminfo.
TEST_F(Capabilities, TheEnvironmentAsTheProbeReadsIt) {
  setenv("TERM", "lektab-8", 1);
  // Set but empty here, while COLORTERM is not set at all: both must come out as empty text, which
  // the table's rows use for a variable that says nothing.
  setenv("NO_COLOR", "", 1);
  unsetenv("COLORTERM");
  // LC_ALL outranks LANG and the other LC_ variables, so the user's own locale cannot change the
  // result. The C library's name for the character set of "C" is the one Ascii holds.
  setenv("LC_ALL", "C", 1);
  const TerminalEnvironment env = TerminalEnvironmentNow();
  EXPECT_EQ(env.Term, "lektab-8");
  EXPECT_EQ(env.NoColour, "");
  EXPECT_EQ(env.ColourTerm, "");
  EXPECT_EQ(env.Codeset, Ascii);
  unsetenv("TERM");
  EXPECT_EQ(TerminalEnvironmentNow().Term, "") << "unset as empty";
  // The environment belongs to the whole process, so these two are taken out again before another
  // test can inherit them.
  unsetenv("NO_COLOR");
  unsetenv("LC_ALL");
}

}  // namespace
