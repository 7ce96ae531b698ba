// End-to-end tests of lektab's column dialogue in an 80 x 25 pseudo-terminal:
// the ruler and the question after start, runs answered N at once, after six
// Enters, and after moving field 2, the keys of several terminals typed as the
// escape sequences they send (arrows in normal and application mode, with
// modifiers, rxvt's and kitty's forms, the Enter key's several forms, a lone
// Esc, a sequence split across two writes), keys the question ignores, and
// national letters typed as UTF-8 at the first wait.
//
// Every key is followed by a wait until lektab has read it and sits in its key
// read again (the fixture's WaitIdle), so that a key with no visible effect is
// checked as surely as one with an effect.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"

namespace {

using lektabtest::Cells;
using lektabtest::DefaultMarkers;
using lektabtest::ExpectQuestionBox;
using lektabtest::Interior;
using lektabtest::SmallTable;
using lektabtest::SmallTableAnalysis;
using lektabtest::TableSize;

// The marker line with field 1 at (start, length) and fields 2 and 3 and the
// record length at their defaults; marks outside 1..69 are not shown.
std::string Markers(int start, int length) {
  std::string line(69, '.');
  auto put = [&line](int position, char mark) {
    if (position >= 1 && position <= 69) line[static_cast<size_t>(position - 1)] = mark;
  };
  put(start, '^');
  put(start + length - 1, '^');
  for (int position : {6, 9, 11, 14}) put(position, '^');
  put(16, '<');
  return line;
}

// Bytes with controls spelt out, for failure messages.
std::string Spelt(std::string_view bytes) {
  std::string text;
  for (unsigned char b : bytes) {
    if (b == 27) {
      text += "ESC ";
    } else if (b < 32 || b == 127) {
      text += "\\x" + std::string(1, "0123456789ABCDEF"[b >> 4]) + "0123456789ABCDEF"[b & 15] + " ";
    } else {
      text += static_cast<char>(b);
      text += ' ';
    }
  }
  return text;
}

class Dialogue : public lektabtest::LektabTest {
 protected:
  // Answers J and waits for the editing of the first value, the box gone.
  void AnswerJ() {
    ASSERT_TRUE(Type("j"));
    ASSERT_TRUE(WaitIdle());
    ASSERT_FALSE(QuestionShown()) << "the box stays after J\n" << PtyDump(s);
  }
};

TEST_F(Dialogue, RulerShowsScaleFirstLineWithTildesAndDefaultMarkers) {
  // A first line with a blank in front: every blank shows as a tilde.
  ASSERT_TRUE(Start(" 001 0065 0123\r\n0002 0066 0001\r\n0003 0300 2000\r\n"));
  ASSERT_TRUE(WaitForQuestion());
  EXPECT_EQ(Cells(s, 2, 78, 2), lektabtest::RulerScale + std::string(8, ' ')) << PtyDump(s);
  EXPECT_EQ(Cells(s, 2, 78, 3), "~001~0065~0123" + std::string(63, ' ')) << PtyDump(s);
  EXPECT_EQ(Cells(s, 2, 78, 4), DefaultMarkers + std::string(8, ' ')) << PtyDump(s);
  for (int x = 2; x <= 78; ++x) EXPECT_EQ(PtyCell(s, x, 4).bg, 3) << "ruler background at " << x;
  ExpectQuestionBox(s);
  AnswerNAndRunToTheEnd();
  ExpectTerminalRestored();
}

TEST_F(Dialogue, AnswerNConvertsAndEndsWithStatus0) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  std::string analysis, table;
  AnswerNAndRunToTheEnd(&analysis, &table);
  EXPECT_EQ(analysis, SmallTableAnalysis());
  ASSERT_EQ(table.size(), 2000u);
  EXPECT_EQ(table, lektabtest::SmallTableResult());
  ExpectTerminalRestored();
}

TEST_F(Dialogue, SixEntersKeepTheLayoutAndAskAgain) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  AnswerJ();
  EXPECT_EQ(MarkerLine(), DefaultMarkers);
  // Five Enters leave the sixth value in editing.
  ASSERT_TRUE(Type("\r\r\r\r\r"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_FALSE(QuestionShown()) << "asked after five Enters\n" << PtyDump(s);
  EXPECT_EQ(MarkerLine(), DefaultMarkers);
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(QuestionShown()) << "not asked again after six Enters\n" << PtyDump(s);
  ExpectQuestionBox(s);
  EXPECT_EQ(MarkerLine(), DefaultMarkers);
  // The table is the one of an answer N at once.
  std::string analysis, table;
  AnswerNAndRunToTheEnd(&analysis, &table);
  EXPECT_EQ(analysis, SmallTableAnalysis());
  EXPECT_EQ(table, lektabtest::SmallTableResult());
  ExpectTerminalRestored();
}

TEST_F(Dialogue, Field2MovedOneRightEndsThePassAtTheFirstRecord) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  AnswerJ();
  // Enter past field 1's start and length, then the right arrow on field 2's
  // start: both of its carets move, to 7 and 10.
  ASSERT_TRUE(Type("\r\r\x1b[C"));
  ASSERT_TRUE(WaitIdle());
  const std::string moved = "^..^..^..^^..^.<" + std::string(53, '.');
  EXPECT_EQ(MarkerLine(), moved) << PtyDump(s);
  ASSERT_TRUE(Type("\r\r\r\r"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_TRUE(QuestionShown()) << PtyDump(s);
  EXPECT_EQ(MarkerLine(), moved);

  // Field 2 is now "065 " in the first record, which reads as 0: the record
  // stores 0 at 123 and ends the pass.
  std::string analysis, table;
  AnswerNAndRunToTheEnd(&analysis, &table);
  std::string expected = "[1 * 0 * 123]\n";
  for (int row = 8; row <= 24; ++row) expected += "[]\n";
  EXPECT_EQ(analysis, expected);
  EXPECT_EQ(Interior(s, 22, 39, 7, 9), "[0001 0065 0123]\n[]\n[]\n") << "records after the first were read";
  EXPECT_EQ(table, std::string(2000, '\0'));
  ExpectTerminalRestored();
}

TEST_F(Dialogue, QuestionIgnoresEveryKeyButJAndN) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  struct Ignored {
    const char* what;
    const char* bytes;
  };
  // clang-format off
  const Ignored keys[] = {
      {"a lone Esc", "\x1b"},  {"the right arrow", "\x1b[C"}, {"Enter", "\r"}, {"x", "x"},
      {"Ctrl+J (LF)", "\n"},   {"F1", "\x1bOP"},              {"ä", "ä"},    {"Alt+J", "\x1bj"},
  };
  // clang-format on
  for (const Ignored& key : keys) {
    SCOPED_TRACE(std::string(key.what) + ": " + Spelt(key.bytes));
    ASSERT_TRUE(Type(key.bytes));
    ASSERT_TRUE(WaitIdle());
    ExpectQuestionBox(s);
    EXPECT_EQ(MarkerLine(), DefaultMarkers);
  }
  // Still the question: N answers it.
  std::string analysis;
  AnswerNAndRunToTheEnd(&analysis);
  EXPECT_EQ(analysis, SmallTableAnalysis());
  ExpectTerminalRestored();
}

TEST_F(Dialogue, NationalLettersTypedAtTheFirstWaitEchoAtTheTopLeft) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(WaitForFirstWait());
  // ä is 132 and ß 225 in code page 437; both are stored and echoed as glyphs.
  ASSERT_TRUE(Type("ä"));
  ASSERT_TRUE(WaitIdle(TableSize));
  EXPECT_EQ(PtyCell(s, 1, 1).glyph, U'ä') << PtyDump(s);
  ASSERT_TRUE(Type("ß"));
  ASSERT_TRUE(WaitIdle(TableSize));
  EXPECT_EQ(Cells(s, 1, 3, 1), "äß─") << PtyDump(s);
  const PtyCursorInfo c = PtyCursor(s);
  EXPECT_TRUE(c.visible && c.x == 3 && c.y == 1) << PtyDump(s);
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle(TableSize));
  EXPECT_TRUE(PtyFindText(s, "2000 * 44")) << PtyDump(s);
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
  ExpectTerminalRestored();
}

// ----- Keys of several terminals at the ruler -----

// One key (or a few) typed while field 1's start is edited, then the right
// arrow as a probe: field 1 then stands at (start, length). A key without effect
// gives (2, 4), a right arrow (3, 4), a left arrow (1, 4), and Enter, which
// moves the editing on to field 1's length, (1, 5).
struct KeyCase {
  const char* name;
  const char* what;
  const char* bytes;
  int start;
  int length;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

constexpr int NoMove = 2;

const KeyCase KeyCases[] = {
    {"XtermRight", "right arrow, xterm normal mode", "\x1b[C", 3, 4},
    {"XtermLeft", "left arrow, xterm normal mode", "\x1b[D", 1, 4},
    {"ApplicationRight", "right arrow, application mode", "\x1bOC", 3, 4},
    {"ApplicationLeft", "left arrow, application mode", "\x1bOD", 1, 4},
    {"TwoRightsInOneWrite", "two right arrows in one write", "\x1b[C\x1b[C", 4, 4},
    {"ExplicitNoModifier", "right arrow with modifier parameter 1", "\x1b[1;1C", 3, 4},
    // The PC keyboard gives Shift with a cursor key the key's own scan code: the
    // decoder maps Shift+Right to scan 77, the right arrow.
    {"ShiftRight", "Shift+Right, xterm", "\x1b[1;2C", 3, 4},
    {"ShiftLeft", "Shift+Left, xterm", "\x1b[1;2D", 1, 4},
    {"RxvtShiftRight", "Shift+Right, rxvt", "\x1b[c", 3, 4},
    {"KittyCapsLockRight", "right arrow with Caps Lock, kitty", "\x1b[1;65C", 3, 4},
    // Ctrl+Right is scan 116, code 168; Ctrl+Left 115, code 169; Alt+Right is
    // scan 157, which the key map lacks (code 0). None moves a marker.
    {"CtrlRight", "Ctrl+Right, xterm", "\x1b[1;5C", NoMove, 4},
    {"CtrlLeft", "Ctrl+Left, xterm", "\x1b[1;5D", NoMove, 4},
    {"RxvtCtrlRight", "Ctrl+Right, rxvt", "\x1bOc", NoMove, 4},
    {"AltRight", "Alt+Right, xterm", "\x1b[1;3C", NoMove, 4},
    {"RxvtAltRight", "Alt+Right, rxvt (ESC before the sequence)", "\x1b\x1b[C", NoMove, 4},
    {"CtrlShiftRight", "Ctrl+Shift+Right, xterm", "\x1b[1;6C", NoMove, 4},
    {"UpArrow", "up arrow", "\x1b[A", NoMove, 4},
    {"Home", "Home, VT220", "\x1b[1~", NoMove, 4},
    {"F1", "F1, xterm", "\x1bOP", NoMove, 4},
    {"LoneEsc", "a lone Esc", "\x1b", NoMove, 4},
    {"CtrlC", "Ctrl+C (byte 3)", "\x03", NoMove, 4},
    {"LetterC", "the letter C", "C", NoMove, 4},
    // Code page 437's 159 (ƒ) and 158 (₧) are the codes of the arrows.
    {"PlainByte159", "ƒ typed as UTF-8 (byte 159)", "ƒ", 3, 4},
    {"PlainByte158", "₧ typed as UTF-8 (byte 158)", "₧", 1, 4},
    {"EnterAsCR", "Enter as CR", "\r", 1, 5},
    {"EnterAsLF", "Enter as LF", "\n", 1, 5},
    {"KittyEnter", "Enter, kitty (CSI 13 u)", "\x1b[13u", 1, 5},
    {"KeypadEnter", "keypad Enter, application mode", "\x1bOM", 1, 5},
};

class DialogueKeys : public Dialogue, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogueKeys, MoveTheMarkersAsTheKeyReaderMapsThem) {
  const KeyCase& key = GetParam();
  SCOPED_TRACE(std::string(key.what) + ": " + Spelt(key.bytes));
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  AnswerJ();
  ASSERT_TRUE(Type(key.bytes));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(Type("\x1b[C"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(MarkerLine(), Markers(key.start, key.length)) << PtyDump(s);
  // Enough Enters for the values left (one more goes to the question, which
  // ignores it), then N and the run to its end.
  ASSERT_TRUE(Type("\r\r\r\r\r\r"));
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(QuestionShown()) << PtyDump(s);
  AnswerNAndRunToTheEnd();
  ExpectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(Terminals, DialogueKeys, ::testing::ValuesIn(KeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

// ----- A sequence split across two writes -----

// A right arrow whose ESC [ arrives in one write and its C, after a pause, in
// another, as over a slow link. The pause is a settle, not a measurement: 100 ms
// with nothing to wait for, longer than the key reader's delay for a lone Esc,
// so that a reader which gave up on the held ESC [ would read the C as a key of
// its own.
class DialogueSplit : public Dialogue {
 protected:
  void TypeSplitRightArrow() {
    ASSERT_TRUE(Type("\x1b["));
    PtyWaitFor(
        s, [](const PtySession&) { return false; }, 100);
    ASSERT_TRUE(Type("C"));
  }
};

TEST_F(DialogueSplit, ArrowSplitAcrossTwoWritesMovesTheMarkers) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  AnswerJ();
  TypeSplitRightArrow();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(MarkerLine(), Markers(2, 4)) << "ESC [, a pause, C: not one right arrow\n" << PtyDump(s);
  ASSERT_TRUE(Type("\r\r\r\r\r\r"));
  ASSERT_TRUE(WaitIdle());
  AnswerNAndRunToTheEnd();
  ExpectTerminalRestored();
}

// The line input ignores extended keys: a split arrow typed at the first wait
// stores and echoes nothing.
TEST_F(DialogueSplit, ArrowSplitAcrossTwoWritesTypesNothingAtTheFirstWait) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(WaitForFirstWait());
  TypeSplitRightArrow();
  ASSERT_TRUE(WaitIdle(TableSize));
  EXPECT_EQ(PtyCell(s, 1, 1).glyph, U'┌') << "ESC [, a pause, C: something was echoed\n" << PtyDump(s);
  const PtyCursorInfo c = PtyCursor(s);
  EXPECT_TRUE(c.x == 1 && c.y == 1) << PtyDump(s);
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle(TableSize));
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
  ExpectTerminalRestored();
}

}  // namespace
