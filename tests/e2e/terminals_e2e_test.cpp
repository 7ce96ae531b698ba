// End-to-end tests of lektab on terminals beyond the common UTF-8 colour
// terminal: locales that are not UTF-8 (C and POSIX, whose set is ASCII, and
// Latin-1 and Latin-9, built with localedef for the test), a terminal without
// colours (vt100), the Linux console's 8 colours with bold as bright, and
// terminal types that cannot be used (dumb, unknown, unset).
//
// In each, the screen after start (five frames, question, ruler) is read back
// through libvterm set up as that terminal, and the bytes lektab sent are
// checked as such: nothing its character set does not define, no control but
// ESC. The program comes from LEKTAB_BINARY (CTest sets it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"
#include "support/required.h"

namespace {

using lektabtest::Cells;
using lektabtest::FrameCheck;
using lektabtest::LayoutWindows;
using lektabtest::QuestionBox;
using lektabtest::SmallTable;
using lektabtest::WindowFrame;

bool InBox(int x, int y) { return QuestionBox.Contains(x, y); }

// The frames' lines, titles and footers wherever the box does not cover them,
// in whatever colours the terminal has.
void ExpectFrameLines(const PtySession& s) {
  for (const WindowFrame& w : LayoutWindows) lektabtest::ExpectFrame(s, w, FrameCheck{QuestionBox, false});
}

// Describes the first byte of the transcript of a single-byte terminal that it
// would not take as a glyph (a control other than ESC and the bell, or for
// ASCII anything of 0x80 or more); empty when there is none.
std::string TranscriptFault(const std::string& transcript, bool eightBit) {
  for (size_t i = 0; i < transcript.size(); ++i) {
    auto b = static_cast<unsigned char>(transcript[i]);
    bool control = (b < 0x20 && b != 0x1B && b != '\a') || b == 0x7F || (b >= 0x80 && b < 0xA0);
    if (control || (!eightBit && b >= 0x80)) return "byte " + std::to_string(b) + " at " + std::to_string(i);
  }
  return "";
}

// Every SGR parameter of the transcript, in order.
std::vector<int> SgrParameters(const std::string& bytes) {
  std::vector<int> result;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != 0x1B || bytes[i + 1] != '[') continue;
    size_t j = i + 2;
    while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x3F) ++j;
    if (j < bytes.size() && bytes[j] == 'm') {
      int value = 0;
      for (size_t k = i + 2; k <= j; ++k) {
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

class LektabTerminals : public lektabtest::LektabTest {
 protected:
  void SetUp() override {
    lektabtest::LektabTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  }

  // Builds the locale name (source locale, character map) under the scratch
  // directory with localedef, for LOCPATH. Returns false when it cannot.
  bool MakeLocale(const std::string& name, const std::string& source, const std::string& charmap) {
    std::string command =
        "localedef -i " + source + " -f " + charmap + " '" + ScratchPath(dir, "locales/" + name) + "' >/dev/null 2>&1";
    std::string folder = ScratchPath(dir, "locales");
    return std::system(("mkdir -p '" + folder + "'").c_str()) == 0 && std::system(command.c_str()) == 0;
  }
};

// The last choice of character set in the transcript is the normal one.
bool EndsInNormalSet(const std::string& transcript) {
  size_t last = transcript.rfind("\x1b(");
  return last == std::string::npos || (last + 2 < transcript.size() && transcript[last + 2] == 'B');
}

// ----- Locales that are not UTF-8 -----

TEST_F(LektabTerminals, AsciiLocalesDrawFramesWithLineDrawingAndSendOnlyAscii) {
  struct Case {
    const char* Locale;
    const char* Term;
  };
  const Case cases[] = {{"C", "xterm-256color"}, {"POSIX", "xterm-256color"}, {"C", "vt100"}, {"C", "linux"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + c.Locale + " TERM=" + c.Term);
    PtySession session;
    PtyOptions options;
    options.workDir = dir.path;
    options.env = {std::string("LC_ALL=") + c.Locale, std::string("LANG=") + c.Locale, std::string("TERM=") + c.Term};
    options.charset = PtyCharset::Ascii;
    options.boldIsBright = std::string(c.Term) == "linux";
    ASSERT_TRUE(PtyStart(session, {LektabBinary()}, options)) << session.error;
    // The umlaut of the question as its nearest ASCII letter.
    ASSERT_TRUE(lektabtest::SettledAtQuestion(session, "Tabs andern (J/N)?")) << PtyDump(session);
    ExpectFrameLines(session);
    EXPECT_EQ(Cells(session, 10, 34, 10), "┌───────────────────────┐");
    EXPECT_EQ(Cells(session, 10, 34, 11), "│  Tabs andern (J/N)?   │");
    EXPECT_TRUE(PtyFindText(session, "Bewegung mit Cursortasten, Zum nachsten Tab mit CR")) << PtyDump(session);
    EXPECT_EQ(TranscriptFault(session.transcript, false), "");
    EXPECT_TRUE(EndsInNormalSet(session.transcript));
    ASSERT_TRUE(PtyType(session, "n"));
    ASSERT_TRUE(lektabtest::SettledAtFirstWait(session, "3 * 300 * 2000")) << PtyDump(session);
    ASSERT_TRUE(PtyType(session, "\r"));
    ASSERT_TRUE(lektabtest::SettledAtListing(session, "2000 * 44")) << PtyDump(session);
    ASSERT_TRUE(PtyType(session, "\r"));
    PtyExit e;
    ASSERT_TRUE(PtyWaitForExit(session, &e));
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(TranscriptFault(session.transcript, false), "") << "during the run";
    EXPECT_TRUE(EndsInNormalSet(session.transcript));
    ExpectFrameLines(session);
  }
}

TEST_F(LektabTerminals, LatinLocalesShowUmlautsAsTheirOwnBytes) {
  struct Case {
    const char* Locale;
    const char* Source;
    const char* Charmap;
  };
  const Case cases[] = {
      {"de_DE.ISO-8859-1", "de_DE", "ISO-8859-1"},
      {"de_DE.ISO-8859-15", "de_DE", "ISO-8859-15"},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Locale);
    if (!MakeLocale(c.Locale, c.Source, c.Charmap)) continue;
    ++ran;
    PtySession session;
    PtyOptions options;
    options.workDir = dir.path;
    options.env = {"LOCPATH=" + ScratchPath(dir, "locales"), std::string("LC_ALL=") + c.Locale,
                   std::string("LANG=") + c.Locale};
    options.charset = PtyCharset::Latin1;  // ä, ö, ü, ß are the same bytes in Latin-9
    ASSERT_TRUE(PtyStart(session, {LektabBinary()}, options)) << session.error;
    ASSERT_TRUE(lektabtest::SettledAtQuestion(session, "Tabs ändern (J/N)?")) << PtyDump(session);
    ExpectFrameLines(session);
    EXPECT_TRUE(PtyFindText(session, "Zum nächsten Tab mit CR")) << PtyDump(session);
    EXPECT_EQ(TranscriptFault(session.transcript, true), "");
    EXPECT_NE(session.transcript.find("Tabs \xE4ndern"), std::string::npos) << "ä as the byte 0xE4";
    EXPECT_EQ(session.transcript.find("\xC3\xA4"), std::string::npos) << "no UTF-8";
    EXPECT_TRUE(EndsInNormalSet(session.transcript));
    // The frames keep their colours: white on blue.
    PtyCellInfo corner = PtyCell(session, 1, 6);
    EXPECT_EQ(corner.fg, 15);
    EXPECT_EQ(corner.bg, 1);
  }
  if (ran == 0) GTEST_SKIP() << lektabtest::MissingPackage("locales", "localedef cannot build de_DE.ISO-8859-1 here");
}

// ----- Colours -----

TEST_F(LektabTerminals, Vt100WithoutColoursShowsEveryWindowWhiteOnBlack) {
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(std::string("LC_ALL=") + locale);
    PtySession session;
    PtyOptions options;
    options.workDir = dir.path;
    options.env = {"TERM=vt100", std::string("LC_ALL=") + locale};
    options.charset = std::string(locale) == "C" ? PtyCharset::Ascii : PtyCharset::Utf8;
    ASSERT_TRUE(PtyStart(session, {LektabBinary()}, options)) << session.error;
    ASSERT_TRUE(lektabtest::SettledAtQuestion(session)) << PtyDump(session);
    ExpectFrameLines(session);
    // No colour is ever sent: every cell in the terminal's own colours. The
    // windows, made white on black by the program, show as bold on the
    // terminal's background. The question box keeps its own colours (white on
    // green), which a monochrome terminal shows as reverse: the box stands out
    // over the windows as it does in colour, its text still legible.
    for (int p : SgrParameters(session.transcript)) {
      EXPECT_FALSE((p >= 30 && p <= 49) || (p >= 90 && p <= 107)) << "colour parameter " << p;
    }
    for (int y = 1; y <= 25; ++y) {
      for (int x = 1; x <= 79; ++x) {
        PtyCellInfo cell = PtyCell(session, x, y);
        ASSERT_EQ(cell.fg, PtyDefaultColour) << "(" << x << ", " << y << ")\n" << PtyDump(session);
        ASSERT_EQ(cell.bg, PtyDefaultColour) << "(" << x << ", " << y << ")";
        ASSERT_EQ(cell.reverse, InBox(x, y)) << "(" << x << ", " << y << ")";
        ASSERT_FALSE(cell.blink) << "(" << x << ", " << y << ")";
      }
    }
    EXPECT_TRUE(PtyCell(session, 1, 6).bold) << "white (15) as bold";
    EXPECT_TRUE(PtyCell(session, 13, 11).bold) << "the question too";
    if (options.charset == PtyCharset::Ascii) {
      EXPECT_EQ(TranscriptFault(session.transcript, false), "");
    }
  }
}

TEST_F(LektabTerminals, LinuxConsoleShowsBrightAsBoldWithEightColours) {
  PtyOptions options;
  options.env = {"TERM=linux"};
  options.boldIsBright = true;  // as the Linux console shows bold
  ASSERT_TRUE(StartWithoutTable(options));
  ASSERT_TRUE(lektabtest::SettledAtQuestion(s, lektabtest::Question)) << PtyDump(s);
  // White (15) on blue, cyan and green, as in 16 colours, in every cell.
  lektabtest::ExpectFrames(s, FrameCheck{QuestionBox, true});
  EXPECT_EQ(PtyCell(s, 13, 11).fg, 15);
  EXPECT_EQ(PtyCell(s, 13, 11).bg, 2);
  for (int p : SgrParameters(s.transcript)) EXPECT_FALSE(p >= 90 && p <= 107) << "parameter " << p;
  EXPECT_EQ(s.transcript.find(" q"), std::string::npos) << "no cursor style on the Linux console";
  ASSERT_TRUE(PtyType(s, "n"));
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000")) << PtyDump(s);
  // The records in window 3 are white on blue too: bold came off nowhere it
  // should stay on, and stayed on where it should.
  int x = 0, y = 0;
  ASSERT_TRUE(PtyFindText(s, "3 * 300 * 2000", &x, &y));
  EXPECT_EQ(PtyCell(s, x, y).fg, 15);
  EXPECT_EQ(PtyCell(s, x, y).bg, 1);
}

// ----- Terminals that cannot be used -----

TEST_F(LektabTerminals, UnusableTerminalTypesAreRefusedWithoutATouchOfTheTerminal) {
  struct Case {
    const char* Term;  // null: TERM unset
    const char* Words;
  };
  // clang-format off
  const Case cases[] = {
      {"nonexistent-term-xyz", "lektab: Terminaltyp \"nonexistent-term-xyz\" unbekannt; bitte TERM setzen (z. B. xterm-256color)."},
      {nullptr, "lektab: TERM ist nicht gesetzt; bitte TERM setzen (z. B. xterm-256color)."},
      {"", "lektab: TERM ist nicht gesetzt"},
      {"dumb", "lektab: das Terminal (TERM=dumb) kann den Cursor nicht setzen"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Term != nullptr ? std::string("TERM=\"") + c.Term + "\"" : "TERM unset");
    PtySession session;
    PtyOptions options;
    options.workDir = dir.path;
    options.env = {c.Term != nullptr ? std::string("TERM=") + c.Term : "TERM"};
    options.stderrTo = PtyStream::Pipe;
    ASSERT_TRUE(PtyStart(session, {LektabBinary()}, options)) << session.error;
    PtyExit e;
    ASSERT_TRUE(PtyWaitForExit(session, &e));
    EXPECT_TRUE(e.exited);
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(session.err.find(c.Words), std::string::npos) << "stderr: " << session.err;
    EXPECT_EQ(session.transcript, "") << "nothing written to the terminal";
    termios after;
    ASSERT_TRUE(PtyModes(session, &after));
    std::string diff;
    EXPECT_TRUE(PtyModesEqual(session.startModes, after, &diff)) << diff;
    EXPECT_FALSE(ScratchExists(dir, "lektion.lis"));
  }
}

}  // namespace
