// The key decoder: what each terminal sends for each key, read whole, byte by
// byte and at every split, in the legacy forms and in the kitty keyboard
// protocol's; the lone ESC and its timeout; Alt forms; unknown and over-long
// sequences; control strings, mouse reports and replies, which are no keys, and
// the replies and the Break key it notes; CR LF as one Enter; UTF-8; and the
// code page 437 table it reads text through.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   helpers: printable bytes, feeding pieces, letting the delay pass
//   What each terminal sends      the table of terminals and keys, and the
//                                 decoder's reading of it, whole and in pieces
//   The kitty keyboard protocol
//   What the decoder notes        replies and the Break key
//   Bytes that are not keys
//   8-bit controls                as raw bytes and through a character set
//   Return                        CR, LF and CR LF
//   Code page 437                 the table text is read through
//   The delay                     how long a held byte waits
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "console/codec/charset.h"
#include "console/codec/cp437.h"
#include "console/codec/keydecode.h"

namespace {

std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Printable form of a byte string for failure messages: ESC as \e, others as \xNN.
std::string Shown(const std::string& s) {
  std::string shown;
  for (unsigned char c : s) {
    char buf[8];
    if (c == 27)
      shown += "\\e";
    else if (c >= 32 && c < 127)
      shown.push_back(static_cast<char>(c));
    else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      shown += buf;
    }
  }
  return shown;
}

// Feeds one piece (one read) to decoder and appends the keys it gives.
void FeedPiece(KeyDecoder& decoder, const std::string& piece, std::string& keys) {
  std::vector<uint8_t> out(2 * piece.size() + 4);
  const int n = DecoderFeed(decoder, std::span(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()), out);
  keys.append(out.begin(), out.begin() + n);
}

// Lets the lone-ESC delay pass when something is pending, and appends what it gives.
void LetDelayPass(KeyDecoder& decoder, std::string& keys) {
  if (!DecoderPending(decoder)) return;
  uint8_t out[8];
  keys.append(out, out + DecoderTimeout(decoder, out));
}

// Feeds the pieces as reads that follow at once, then lets the delay pass.
std::string Decode(const std::vector<std::string>& pieces) {
  KeyDecoder decoder;
  DecoderReset(decoder);
  std::string keys;
  for (const std::string& piece : pieces) FeedPiece(decoder, piece, keys);
  LetDelayPass(decoder, keys);
  return keys;
}

std::string DecodeWhole(const std::string& input) { return Decode({input}); }

std::string DecodeByteByByte(const std::string& input) {
  std::vector<std::string> pieces;
  for (char c : input) pieces.emplace_back(1, c);
  return Decode(pieces);
}

// ----- What each terminal sends -----

struct TerminalCase {
  const char* Terminal;
  const char* Key;
  std::string Input;
  std::string Expected;  // platform form: bytes, 0 + scan for extended keys
};

const std::vector<TerminalCase>& TerminalCases() {
  static const std::vector<TerminalCase> cases = {
      // xterm (normal and application cursor mode, modifier parameters)
      // clang-format off
      {"xterm", "Up", "\x1b[A", Ext(72)},
      {"xterm", "Down", "\x1b[B", Ext(80)},
      {"xterm", "Right", "\x1b[C", Ext(77)},
      {"xterm", "Left", "\x1b[D", Ext(75)},
      {"xterm", "Up (application)", "\x1bOA", Ext(72)},
      {"xterm", "Left (application)", "\x1bOD", Ext(75)},
      {"xterm", "Home", "\x1b[H", Ext(71)},
      {"xterm", "End", "\x1b[F", Ext(79)},
      {"xterm", "Home (application)", "\x1bOH", Ext(71)},
      {"xterm", "End (application)", "\x1bOF", Ext(79)},
      {"xterm", "Ins", "\x1b[2~", Ext(82)},
      {"xterm", "Del", "\x1b[3~", Ext(83)},
      {"xterm", "PgUp", "\x1b[5~", Ext(73)},
      {"xterm", "PgDn", "\x1b[6~", Ext(81)},
      {"xterm", "F1", "\x1bOP", Ext(59)},
      {"xterm", "F2", "\x1bOQ", Ext(60)},
      {"xterm", "F3", "\x1bOR", Ext(61)},
      {"xterm", "F4", "\x1bOS", Ext(62)},
      {"xterm", "F5", "\x1b[15~", Ext(63)},
      {"xterm", "F6", "\x1b[17~", Ext(64)},
      {"xterm", "F7", "\x1b[18~", Ext(65)},
      {"xterm", "F8", "\x1b[19~", Ext(66)},
      {"xterm", "F9", "\x1b[20~", Ext(67)},
      {"xterm", "F10", "\x1b[21~", Ext(68)},
      {"xterm", "Shift+F1", "\x1b[1;2P", Ext(84)},
      {"xterm", "F1 to F4 in their CSI form", "\x1b[P\x1b[Q\x1b[R\x1b[S", Ext(59) + Ext(60) + Ext(61) + Ext(62)},
      {"xterm", "F1 to F4 in their CSI form with the parameter 1", "\x1b[1P\x1b[1Q\x1b[1R\x1b[1S",
       Ext(59) + Ext(60) + Ext(61) + Ext(62)},
      {"xterm", "Shift+F4", "\x1b[1;2S", Ext(87)},
      {"xterm", "Shift+F5", "\x1b[15;2~", Ext(88)},
      {"xterm", "Shift+F10", "\x1b[21;2~", Ext(93)},
      {"xterm", "Ctrl+F1", "\x1b[1;5P", Ext(94)},
      {"xterm", "Ctrl+F5", "\x1b[15;5~", Ext(98)},
      {"xterm", "Ctrl+F6", "\x1b[17;5~", Ext(99)},
      {"xterm", "Ctrl+F10", "\x1b[21;5~", Ext(103)},
      {"xterm", "Alt+F1", "\x1b[1;3P", Ext(104)},
      {"xterm", "Alt+F10", "\x1b[21;3~", Ext(113)},
      {"xterm", "Ctrl+Alt+F2 (Alt wins)", "\x1b[1;7Q", Ext(105)},
      {"xterm", "Ctrl+Shift+F3 (Ctrl wins)", "\x1b[1;6R", Ext(96)},
      {"xterm", "Ctrl+Left", "\x1b[1;5D", Ext(115)},
      {"xterm", "Ctrl+Right", "\x1b[1;5C", Ext(116)},
      {"xterm", "Ctrl+Up (PC scan, not in the key table)", "\x1b[1;5A", Ext(141)},
      {"xterm", "Ctrl+Home", "\x1b[1;5H", Ext(119)},
      {"xterm", "Ctrl+End", "\x1b[1;5F", Ext(117)},
      {"xterm", "Ctrl+PgUp", "\x1b[5;5~", Ext(132)},
      {"xterm", "Ctrl+PgDn", "\x1b[6;5~", Ext(118)},
      {"xterm", "Shift+Left is Left", "\x1b[1;2D", Ext(75)},
      {"xterm", "Shift+Tab", "\x1b[Z", Ext(15)},
      {"xterm", "Alt+Left", "\x1b[1;3D", Ext(155)},
      {"xterm", "Ctrl+Left with lock bits", "\x1b[1;197D", Ext(115)},
      {"xterm", "Ctrl+Left, the first parameter left empty", "\x1b[;5D", Ext(115)},
      {"xterm", "Up with the modifier parameter 0 (none)", "\x1b[1;0A", Ext(72)},
      {"xterm", "Del with more parameters than are kept, the last with a sub-parameter", "\x1b[3;1;1;1;1:1~",
       Ext(83)},
      {"xterm", "Ctrl+Shift+Tab (CSI 1;6 Z)", "\x1b[1;6Z", Ext(15)},
      {"xterm", "Shift+Tab (CSI 1;2 Z)", "\x1b[1;2Z", Ext(15)},
      {"xterm", "Alt+Shift+Tab (CSI 1;4 Z)", "\x1b[1;4Z", Ext(15)},
      {"xterm", "Ctrl+C", "\x03", "\x03"},
      {"xterm", "Enter", "\r", "\r"},
      {"xterm", "Backspace", "\x7f", "\x08"},
      {"xterm", "Tab", "\t", "\t"},
      {"xterm", "Alt+x", "\x1bx", Ext(45)},
      {"xterm", "Alt+X", "\x1bX", Ext(45)},
      {"xterm", "Alt+1", "\x1b" "1", Ext(120)},
      {"xterm", "Alt+0", "\x1b" "0", Ext(129)},
      {"xterm", "Alt+-", "\x1b-", Ext(130)},
      {"xterm", "Alt+=", "\x1b=", Ext(131)},
      {"xterm", "Alt+a (modifyOtherKeys)", "\x1b[27;3;97~", Ext(30)},
      {"xterm", "Ctrl+c (modifyOtherKeys)", "\x1b[27;5;99~", "\x03"},
      {"xterm", "Ctrl+Shift+Tab (modifyOtherKeys)", "\x1b[27;6;9~", Ext(15)},
      {"xterm", "Enter (modifyOtherKeys)", "\x1b[27;5;13~", "\r"},
      {"xterm", "Ctrl+Shift+A (modifyOtherKeys)", "\x1b[27;6;65~", "\x01"},
      {"xterm", "Ctrl+Shift+Z (modifyOtherKeys)", "\x1b[27;6;90~", "\x1a"},
      {"xterm", "Ctrl+[ (modifyOtherKeys)", "\x1b[27;5;91~", "\x1b"},
      // VTE (GNOME Terminal and the like)
      {"VTE", "Up", "\x1b[A", Ext(72)},
      {"VTE", "Home", "\x1bOH", Ext(71)},
      {"VTE", "F1", "\x1bOP", Ext(59)},
      {"VTE", "Shift+F2", "\x1b[1;2Q", Ext(85)},
      {"VTE", "Ctrl+F7", "\x1b[18;5~", Ext(100)},
      {"VTE", "Alt+F3", "\x1b[1;3R", Ext(106)},
      {"VTE", "Ctrl+Right", "\x1b[1;5C", Ext(116)},
      {"VTE", "Alt+q", "\x1bq", Ext(16)},
      {"VTE", "Backspace as ^H", "\x08", "\x08"},
      // konsole (older ones put the modifier into SS3)
      {"konsole", "Shift+F1 (SS3 m P)", "\x1bO2P", Ext(84)},
      {"konsole", "Ctrl+F4 (SS3 1;m S)", "\x1bO1;5S", Ext(97)},
      {"konsole", "End", "\x1b[F", Ext(79)},
      {"konsole", "Ctrl+End", "\x1b[1;5F", Ext(117)},
      {"konsole", "Enter as LF", "\n", "\r"},
      // kitty (legacy encoding and its CSI u forms)
      {"kitty", "F1", "\x1bOP", Ext(59)},
      {"kitty", "F3 (CSI 13~)", "\x1b[13~", Ext(61)},
      {"kitty", "Ctrl+F3", "\x1b[13;5~", Ext(96)},
      {"kitty", "Shift+F1 (CSI 1;2P)", "\x1b[1;2P", Ext(84)},
      {"kitty", "a", "\x1b[97u", "a"},
      {"kitty", "Shift+a", "\x1b[97;2u", "A"},
      {"kitty", "Shift+z", "\x1b[122;2u", "Z"},
      {"kitty", "Alt+a", "\x1b[97;3u", Ext(30)},
      {"kitty", "Alt+Shift+m", "\x1b[109;4u", Ext(50)},
      {"kitty", "Ctrl+a", "\x1b[97;5u", "\x01"},
      {"kitty", "Ctrl+a with Caps Lock", "\x1b[97;69u", "\x01"},
      {"kitty", "Ctrl+Space", "\x1b[32;5u", Ext(3)},
      {"kitty", "Ctrl+@", "\x1b[64;5u", Ext(3)},
      {"kitty", "NUL by its code point, as its byte reads", "\x1b[0u", Ext(3)},
      {"kitty", "Ctrl+2", "\x1b[50;5u", Ext(3)},
      {"kitty", "Ctrl+[", "\x1b[91;5u", "\x1b"},
      {"kitty", "Ctrl+\\", "\x1b[92;5u", "\x1c"},
      {"kitty", "Ctrl+]", "\x1b[93;5u", "\x1d"},
      {"kitty", "Ctrl+^ (the German ^ key)", "\x1b[94;5u", "\x1e"},
      {"kitty", "Ctrl+6", "\x1b[54;5u", "\x1e"},
      {"kitty", "Ctrl+_", "\x1b[95;5u", "\x1f"},
      {"kitty", "Ctrl+-", "\x1b[45;5u", "\x1f"},
      {"kitty", "Ctrl+~ (Ctrl changes nothing)", "\x1b[126;5u", "~"},
      {"kitty", "Ctrl+umlaut a (Ctrl changes nothing)", "\x1b[228;5u", Bytes({132})},
      {"kitty", "Tab (every key as a sequence)", "\x1b[9u", "\t"},
      {"kitty", "a character beyond the largest number kept", "\x1b[128512u", ""},
      {"kitty", "Escape", "\x1b[27u", "\x1b"},
      {"kitty", "Enter", "\x1b[13u", "\r"},
      {"kitty", "Backspace", "\x1b[127u", "\x08"},
      {"kitty", "Shift+Tab", "\x1b[9;2u", Ext(15)},
      {"kitty", "Alt+7", "\x1b[55;3u", Ext(126)},
      {"kitty", "umlaut a", "\x1b[228u", Bytes({132})},
      {"kitty", "key release dropped", "\x1b[97;1:3u", ""},
      {"kitty", "Left release dropped", "\x1b[1;1:3D", ""},
      {"kitty", "Ctrl+Left press", "\x1b[1;5:1D", Ext(115)},
      {"kitty", "shifted key as sub-parameter", "\x1b[97:65;2u", "A"},
      {"kitty", "functional key of its own (keypad)", "\x1b[57399u", ""},
      {"kitty", "Alt+Print Screen: no PC key", "\x1b[57361;3u", ""},
      {"kitty", "Ctrl+Print Screen", "\x1b[57361;5u", Ext(114)},
      // tmux and screen
      {"tmux", "Home", "\x1b[1~", Ext(71)},
      {"tmux", "End", "\x1b[4~", Ext(79)},
      {"tmux", "F1", "\x1bOP", Ext(59)},
      {"tmux", "Ctrl+Left (xterm-keys)", "\x1b[1;5D", Ext(115)},
      {"tmux", "Ctrl+Home as CSI 1;5~", "\x1b[1;5~", Ext(119)},
      {"tmux", "Shift+Tab", "\x1b[Z", Ext(15)},
      {"screen", "Home", "\x1b[1~", Ext(71)},
      {"screen", "End", "\x1b[4~", Ext(79)},
      {"screen", "Del", "\x1b[3~", Ext(83)},
      {"screen", "F10", "\x1b[21~", Ext(68)},
      {"screen", "Down (application)", "\x1bOB", Ext(80)},
      // rxvt-unicode
      {"rxvt", "Home", "\x1b[7~", Ext(71)},
      {"rxvt", "End", "\x1b[8~", Ext(79)},
      {"rxvt", "F1", "\x1b[11~", Ext(59)},
      {"rxvt", "F2", "\x1b[12~", Ext(60)},
      {"rxvt", "F3", "\x1b[13~", Ext(61)},
      {"rxvt", "F4", "\x1b[14~", Ext(62)},
      {"rxvt", "Shift+F1", "\x1b[23~", Ext(84)},
      {"rxvt", "Shift+F2", "\x1b[24~", Ext(85)},
      {"rxvt", "Shift+F3", "\x1b[25~", Ext(86)},
      {"rxvt", "Shift+F4", "\x1b[26~", Ext(87)},
      {"rxvt", "Shift+F5", "\x1b[28~", Ext(88)},
      {"rxvt", "Shift+F6", "\x1b[29~", Ext(89)},
      {"rxvt", "Shift+F7", "\x1b[31~", Ext(90)},
      {"rxvt", "Shift+F8", "\x1b[32~", Ext(91)},
      {"rxvt", "Shift+F9", "\x1b[33~", Ext(92)},
      {"rxvt", "Shift+F10", "\x1b[34~", Ext(93)},
      {"rxvt", "Ctrl+F1", "\x1b[11^", Ext(94)},
      {"rxvt", "Ctrl+F6", "\x1b[17^", Ext(99)},
      {"rxvt", "Ctrl+Shift+F1", "\x1b[23^", Ext(94)},
      {"rxvt", "Ctrl+Shift+F2 (@)", "\x1b[12@", Ext(95)},
      {"rxvt", "Shift+F5 ($)", "\x1b[15$", Ext(88)},
      {"rxvt", "Ctrl+Home", "\x1b[7^", Ext(119)},
      {"rxvt", "Ctrl+End", "\x1b[8^", Ext(117)},
      {"rxvt", "Ctrl+PgUp", "\x1b[5^", Ext(132)},
      {"rxvt", "Ctrl+PgDn", "\x1b[6^", Ext(118)},
      {"rxvt", "Shift+Home is Home", "\x1b[7$", Ext(71)},
      {"rxvt", "Shift+Up is Up", "\x1b[a", Ext(72)},
      {"rxvt", "Ctrl+Left", "\x1bOd", Ext(115)},
      {"rxvt", "Ctrl+Right", "\x1bOc", Ext(116)},
      {"rxvt", "Alt+F1", "\x1b\x1b[11~", Ext(104)},
      {"rxvt", "Alt+F10", "\x1b\x1b[21~", Ext(113)},
      {"rxvt", "Alt+Up (application)", "\x1b\x1bOA", Ext(152)},
      {"rxvt", "keypad 5 (application)", "\x1bOu", "5"},
      {"rxvt", "keypad Enter (application)", "\x1bOM", "\r"},
      {"rxvt", "keypad Tab (application)", "\x1bOI", "\t"},
      // Linux console
      {"linux", "F1", "\x1b[[A", Ext(59)},
      {"linux", "F2", "\x1b[[B", Ext(60)},
      {"linux", "F3", "\x1b[[C", Ext(61)},
      {"linux", "F4", "\x1b[[D", Ext(62)},
      {"linux", "F5", "\x1b[[E", Ext(63)},
      {"linux", "F6", "\x1b[17~", Ext(64)},
      {"linux", "Shift+F1", "\x1b[23~", Ext(84)},
      {"linux", "Shift+F3", "\x1b[25~", Ext(86)},
      {"linux", "Home", "\x1b[1~", Ext(71)},
      {"linux", "End", "\x1b[4~", Ext(79)},
      {"linux", "PgDn", "\x1b[6~", Ext(81)},
      {"linux", "unknown [ form", "\x1b[[Z", ""},
      {"linux", "[ form cut off by Enter", "\x1b[[\r", "\r"},
      {"linux", "[ form cut off by Ctrl+C", "\x1b[[\x03", "\x03"},
  };
  // clang-format on
  return cases;
}

TEST(KeyDecoder, ReadsWhatEachTerminalSends) {
  for (const TerminalCase& c : TerminalCases())
    EXPECT_EQ(Shown(DecodeWhole(c.Input)), Shown(c.Expected))
        << c.Terminal << " " << c.Key << ": input " << Shown(c.Input);
}

TEST(KeyDecoder, ReadsTheSameKeysWhenBytesArriveOneByOne) {
  for (const TerminalCase& c : TerminalCases())
    EXPECT_EQ(Shown(DecodeByteByByte(c.Input)), Shown(c.Expected))
        << c.Terminal << " " << c.Key << ": input " << Shown(c.Input);
}

// ESC with the letter of a control string (Alt+Shift+X sends ESC X) is Alt with
// that letter only when nothing follows in the same burst.
bool StandsAlone(const std::string& input) {
  return input.size() == 2 && input[0] == 27 && std::string("PX]^_").find(input[1]) != std::string::npos;
}

// A stream of keys gives the same keys whole and in two reads split after every
// one of its bytes.
void ExpectTheSameAtEverySplit(const std::string& stream, const std::string& expected) {
  ASSERT_EQ(Shown(DecodeWhole(stream)), Shown(expected));
  for (std::size_t at = 1; at < stream.size(); ++at)
    ASSERT_EQ(Shown(Decode({stream.substr(0, at), stream.substr(at)})), Shown(expected))
        << "split after byte " << at << ": " << Shown(stream.substr(at > 8 ? at - 8 : 0, 16));
}

TEST(KeyDecoder, ReadsTheSameKeysAtEverySplitOfAStream) {
  std::string stream;
  std::string expected;
  for (const TerminalCase& c : TerminalCases()) {
    if (StandsAlone(c.Input)) continue;
    stream += c.Input + "z";
    expected += c.Expected + "z";
  }
  ExpectTheSameAtEverySplit(stream, expected);
}

TEST(KeyDecoder, HoldsALoneEscapeUntilTheDelayPasses) {
  KeyDecoder decoder;
  DecoderReset(decoder);
  EXPECT_FALSE(DecoderPending(decoder));
  const uint8_t esc = 27;
  uint8_t out[8];
  EXPECT_EQ(DecoderFeed(decoder, std::span<const uint8_t>(&esc, 1), out), 0);
  EXPECT_TRUE(DecoderPending(decoder));
  ASSERT_EQ(DecoderTimeout(decoder, out), 1);
  EXPECT_EQ(out[0], 27);
  EXPECT_FALSE(DecoderPending(decoder));
  // Nothing held: a timeout gives nothing.
  EXPECT_EQ(DecoderTimeout(decoder, out), 0);
}

TEST(KeyDecoder, HoldsASequenceSplitAcrossReadsAndFinishesIt) {
  KeyDecoder decoder;
  DecoderReset(decoder);
  uint8_t out[8];
  const uint8_t first[] = {27, '['};
  const uint8_t second[] = {'1', ';', '5'};
  const uint8_t third[] = {'D'};
  EXPECT_EQ(DecoderFeed(decoder, std::span<const uint8_t>(first, 2), out), 0);
  EXPECT_TRUE(DecoderPending(decoder));
  EXPECT_EQ(DecoderFeed(decoder, std::span<const uint8_t>(second, 3), out), 0);
  EXPECT_TRUE(DecoderPending(decoder));
  ASSERT_EQ(DecoderFeed(decoder, std::span<const uint8_t>(third, 1), out), 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 115);
  EXPECT_FALSE(DecoderPending(decoder));
}

struct StreamCase {
  const char* Name;
  std::vector<std::string> Pieces;  // fed one after the other, then the delay passes
  std::string Expected;
};

TEST(KeyDecoder, TellsEscapeFromAltAndFromSequences) {
  // clang-format off
  const StreamCase cases[] = {
      {"lone ESC", {"\x1b"}, "\x1b"},
      {"ESC then a letter in a later read is still Alt", {"\x1b", "a"}, Ext(30)},
      {"ESC ESC: the first is the escape key", {"\x1b\x1b" "a"}, "\x1b" + Ext(30)},
      {"ESC ESC alone: two escape keys", {"\x1b\x1b"}, "\x1b\x1b"},
      {"three ESC", {"\x1b\x1b\x1b"}, "\x1b\x1b\x1b"},
      {"ESC ESC, then a letter in a later read", {"\x1b\x1b", "x"}, "\x1b" + Ext(45)},
      {"ESC then Enter is dropped (no Alt+Enter on the PC)", {"\x1b\r"}, ""},
      {"ESC O alone is Alt+O", {"\x1bO"}, Ext(24)},
      {"ESC ESC O alone", {"\x1b\x1bO"}, "\x1b" + Ext(24)},
      {"ESC O then a non-SS3 byte", {"\x1bO\x01"}, Ext(24) + "\x01"},
      {"ESC ESC O then a non-SS3 byte", {"\x1b\x1bO\x01"}, "\x1b" + Ext(24) + "\x01"},
      {"Alt+Up split after its O, after a reply", {"\x1b[1 q", "\x1b\x1bO", "A"}, Ext(152)},
      {"ESC [ alone is dropped at the delay", {"\x1b["}, ""},
      {"unfinished sequence dropped at the delay", {"\x1b[1;5"}, ""},
      {"sequence broken by ESC: the new one counts", {"\x1b[1;\x1b[B"}, Ext(80)},
      {"sequence broken by a control byte", {"\x1b[1\x03"}, "\x03"},
      {"malformed sequence broken by a control byte", {"\x1b[1 2\x03"}, "\x03"},
      {"malformed sequence broken by ESC: the new one counts", {"\x1b[1 2\x1b[B"}, Ext(80)},
      {"Alt with a character beyond ASCII is dropped", {"\x1b\xc3\xa4" "a"}, "a"},
      {"... whole, also one that ends in a raw CSI's byte", {"\x1b\xde\x9b" "A"}, "A"},
      {"keys back to back", {"\x1b[A\x1b[B\x1bOPq\x1bq"}, Ext(72) + Ext(80) + Ext(59) + "q" + Ext(16)},
      {"NUL is Ctrl+2", {std::string(1, '\0')}, Ext(3)},
  };
  // clang-format on
  for (const StreamCase& c : cases) {
    std::string input;
    for (const std::string& piece : c.Pieces) input += piece;
    EXPECT_EQ(Shown(Decode(c.Pieces)), Shown(c.Expected)) << c.Name << ": input " << Shown(input);
  }
}

TEST(KeyDecoder, SwallowsUnknownSequencesWhole) {
  const StreamCase cases[] = {
      {"bracketed paste marks", {"\x1b[200~x\x1b[201~"}, "x"},
      {"private reply", {"\x1b[?1;2cx"}, "x"},
      {"cursor position report", {"\x1b[12;40Rx"}, "x"},
      {"unknown final", {"\x1b[99Xx"}, "x"},
      {"unknown number", {"\x1b[99~x"}, "x"},
      {"many parameters", {"\x1b[1;2;3;4;5;6;7qx"}, "x"},
      {"intermediate byte", {"\x1b[1 qx"}, "x"},
      {"two-parameter $ is an intermediate, not rxvt", {"\x1b[1;2$yx"}, "x"},
      {"unknown SS3", {"\x1bOzx"}, "x"},
      {"focus in", {"\x1b[Ix"}, "x"},
      {"keypad 5 (CSI E)", {"\x1b[Ex"}, "x"},
      {"huge number", {"\x1b[99999999999999999999~x"}, "x"},
  };
  for (const StreamCase& c : cases)
    EXPECT_EQ(Shown(Decode(c.Pieces)), Shown(c.Expected)) << c.Name << ": input " << Shown(c.Pieces[0]);
}

TEST(KeyDecoder, DropsASequenceLongerThanItsBufferAndReadsOnAfterIt) {
  const std::string digits(200, '1');
  EXPECT_EQ(Shown(DecodeWhole("\x1b[" + digits + "Dx")), "x");
  EXPECT_EQ(Shown(DecodeByteByByte("\x1b[" + digits + "Dx")), "x");
  EXPECT_EQ(Shown(DecodeWhole("\x1b[" + digits + "\x1b[Ax")), Shown(Ext(72) + "x"));
  EXPECT_EQ(Shown(DecodeWhole("\x1b\x1b[" + digits + "~x")), "x");
  EXPECT_EQ(Shown(DecodeWhole("\x1bO" + digits + "Px")), "x");
  // Cut off by the delay while dropping: the next byte is read afresh.
  KeyDecoder decoder;
  DecoderReset(decoder);
  std::string input = "\x1b[" + digits;
  uint8_t out[8];
  EXPECT_EQ(DecoderFeed(decoder, std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()), out), 0);
  EXPECT_TRUE(DecoderPending(decoder));
  EXPECT_EQ(DecoderTimeout(decoder, out), 0);
  const uint8_t x = 'x';
  ASSERT_EQ(DecoderFeed(decoder, std::span<const uint8_t>(&x, 1), out), 1);
  EXPECT_EQ(out[0], 'x');
}

TEST(KeyDecoder, ReadsUtf8AsCodePage437) {
  // clang-format off
  const StreamCase cases[] = {
      {"a umlaut", {"\xc3\xa4"}, Bytes({132})},
      {"sharp s", {"\xc3\x9f"}, Bytes({225})},
      {"f hook", {"\xc6\x92"}, Bytes({159})},
      {"n tilde", {"\xc3\xb1"}, Bytes({164})},
      {"e acute", {"\xc3\xa9"}, Bytes({130})},
      {"pound", {"\xc2\xa3"}, Bytes({156})},
      {"O umlaut, U umlaut", {"\xc3\x96\xc3\x9c"}, Bytes({153, 154})},
      {"box drawing", {"\xe2\x95\x94\xe2\x95\x90"}, Bytes({201, 205})},
      {"full block", {"\xe2\x96\x88"}, Bytes({219})},
      {"no-break space", {"\xc2\xa0"}, Bytes({255})},
      {"euro sign: not in the code page", {"\xe2\x82\xac" "a"}, "a"},
      {"emoji: not in the code page", {"\xf0\x9f\x98\x80" "a"}, "a"},
      // Four-byte characters beyond plane 0 whose low 16 bits are ä and A:
      // the lead byte's bits make them other characters, none in the code page.
      {"U+1000E4: not in the code page", {"\xf4\x80\x83\xa4" "a"}, "a"},
      {"U+100041: not the letter A", {"\xf4\x80\x81\x81" "a"}, "a"},
      {"U+400E4: not in the code page", {"\xf1\x80\x83\xa4" "a"}, "a"},
      {"smiley glyph of byte 1 is not Ctrl+A", {"\xe2\x98\xba" "a"}, "a"},
      {"house glyph of byte 127 is not Backspace", {"\xe2\x8c\x82" "a"}, "a"},
      {"lone continuation byte", {"\x80" "a"}, "a"},
      {"lead byte then ASCII", {"\xc3" "a"}, "a"},
      {"lead byte then ESC sequence", {"\xc3\x1b[A"}, Ext(72)},
      {"overlong slash", {"\xc0\xaf" "a"}, "a"},
      {"overlong three-byte", {"\xe0\x80\xaf" "a"}, "a"},
      {"surrogate", {"\xed\xa0\x80" "a"}, "a"},
      {"beyond U+10FFFF", {"\xf4\x90\x80\x80" "a"}, "a"},
      {"bytes that never start UTF-8", {"\xfe\xff\xf8" "a"}, "a"},
      // Bytes that never lead a character are dropped alone: what follows them is
      // read afresh, and no character is made of their bits.
      {"the first byte past the last lead, then a raw CSI sequence", {"\xf5\x9b" "A"}, Ext(72)},
      {"a byte that never leads, then the tail of a character", {"\xf8\x80\x83\xa4" "a"}, "a"},
      {"a continuation byte, then the tail of a character", {"\x80\x80\x83\xa4" "a"}, "a"},
      {"C1 control as UTF-8", {"\xc2\x9b" "A"}, "A"},
      // Characters of every lead byte's edge that end in the byte of a raw C1
      // control (CSI, OSC): one character each, no control.
      {"U+07DB", {"\xdf\x9b" "A"}, "A"},
      {"U+081B", {"\xe0\xa0\x9b" "A"}, "A"},
      {"U+FF9B", {"\xef\xbe\x9b" "A"}, "A"},
      {"U+FF9D", {"\xef\xbe\x9d" "A"}, "A"},
      {"U+1001B", {"\xf0\x90\x80\x9b" "A"}, "A"},
      {"U+10FFDB", {"\xf4\x8f\xbf\x9b" "A"}, "A"},
      {"the last lead byte cut off by a letter", {"\xf4" "Ab"}, "Ab"},
      {"the first four-byte lead cut off by a letter", {"\xf0" "Ab"}, "Ab"},
      {"the first four-byte lead cut off by a character", {"\xf0\xc3\xa4"}, Bytes({132})},
      {"the first three-byte lead cut off by a character", {"\xe0\xc3\xa4"}, Bytes({132})},
      {"the first three-byte lead cut off by a character of three", {"\xe0\xe2\x95\x94"}, Bytes({201})},
      {"the lead of the surrogates cut off by a letter", {"\xed" "Ab"}, "Ab"},
      // A surrogate, or a character beyond U+10FFFF, breaks at its second
      // byte: the bytes after it are read afresh (here a raw CSI and A: Up).
      {"a surrogate's bytes after the break", {"\xed\xa0\x9b" "A"}, Ext(72)},
      {"bytes after the break beyond U+10FFFF", {"\xf4\x90\x9b" "A"}, Ext(72)},
      {"the last character before the surrogates is whole", {"\xed\x9f\xbf" "a"}, "a"},
      {"a character beyond plane 0, then a raw CSI sequence", {"\xf0\x9f\x98\x80\x9b" "A"}, Ext(72)},
      {"truncated at the delay", {"\xe2\x95"}, ""},
      {"split over reads", {"\xe2", "\x95", "\x94"}, Bytes({201})},
  };
  // clang-format on
  for (const StreamCase& c : cases) {
    std::string input;
    for (const std::string& piece : c.Pieces) input += piece;
    EXPECT_EQ(Shown(Decode(c.Pieces)), Shown(c.Expected)) << c.Name << ": input " << Shown(input);
    EXPECT_EQ(Shown(DecodeByteByByte(input)), Shown(c.Expected)) << c.Name << " byte by byte";
  }
}

TEST(KeyDecoder, ReadsEveryUpperGlyphOfTheCodePageAsItsByte) {
  for (int b = 128; b < 256; ++b) {
    const char32_t c = Cp437ToUnicode[b];
    std::string utf8;
    if (c < 0x800) {
      utf8 = Bytes({0xC0 | static_cast<int>(c >> 6), 0x80 | static_cast<int>(c & 0x3F)});
    } else {
      utf8 = Bytes({0xE0 | static_cast<int>(c >> 12), 0x80 | static_cast<int>((c >> 6) & 0x3F),
                    0x80 | static_cast<int>(c & 0x3F)});
    }
    EXPECT_EQ(Shown(DecodeWhole(utf8)), Shown(Bytes({b}))) << "byte " << b;
  }
}

TEST(KeyDecoder, NeverWritesPastMaxNorHalfAnExtendedKey) {
  const std::string input = "a\x1b[Ab";  // 1 + 2 + 1 bytes of keys
  for (int max = 0; max <= 5; ++max) {
    KeyDecoder decoder;
    DecoderReset(decoder);
    uint8_t out[8];
    std::fill(std::begin(out), std::end(out), 0xEE);
    const int n = DecoderFeed(decoder, std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
                              std::span<uint8_t>(out, static_cast<std::size_t>(max)));
    EXPECT_LE(n, max) << "max " << max;
    // Keys that fit are written, also exactly into the room left.
    const int fitting[] = {0, 1, 2, 3, 4, 4};  // a; a b; a Up; a Up b; a Up b
    EXPECT_EQ(n, fitting[max]) << "max " << max;
    for (int i = max; i < 8; ++i) EXPECT_EQ(out[i], 0xEE) << "max " << max << " byte " << i;
    // Every 0 is followed by its scan code.
    for (int i = 0; i < n; ++i) EXPECT_TRUE(out[i] != 0 || i + 1 < n) << "max " << max << ": half an extended key";
  }
}

// Random bytes, fed in random pieces, many times over: the output is well formed
// (no plain 0; every 0 has a nonzero scan code after it), each call stays within
// 2 * n + 4 bytes, and the pieces do not change the keys.
TEST(KeyDecoder, RandomInputInRandomPiecesGivesWellFormedKeys) {
  std::mt19937 random(20240611);
  const char alphabet[] = "\x1b\x1b\x1b[O;:0123456789~^$@ABCDEFHPQRSZabcdu\xc3\xa4\xe2\x95\x90\x80\x0a\x7f";
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    const int length = 1 + static_cast<int>(random() % 80);
    for (int i = 0; i < length; ++i) {
      const bool anyByte = random() % 4 == 0;
      input.push_back(anyByte ? static_cast<char>(random() % 256) : alphabet[random() % (sizeof alphabet - 1)]);
    }
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t size = 1 + random() % 7;
      pieces.push_back(input.substr(at, size));
      at += size;
    }
    KeyDecoder decoder;
    DecoderReset(decoder);
    std::string keys;
    for (const std::string& piece : pieces) {
      uint8_t out[64];
      const int n = DecoderFeed(decoder, std::span(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()), out);
      ASSERT_LE(n, 2 * static_cast<int>(piece.size()) + 4) << Shown(input);
      keys.append(out, out + n);
    }
    uint8_t out[8];
    keys.append(out, out + DecoderTimeout(decoder, out));
    ASSERT_EQ(Shown(keys), Shown(DecodeWhole(input))) << "pieces changed the keys of " << Shown(input);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != 0) continue;
      ASSERT_LT(i + 1, keys.size()) << Shown(input);
      ASSERT_NE(keys[i + 1], 0) << Shown(input);
      ++i;
    }
  }
}

// ----- The kitty keyboard protocol ("disambiguate escape codes") -----

// One key of the key map as a terminal with the kitty protocol sends it, beside
// the legacy form of xterm (empty: xterm has none); both must give Expected.
struct KittyCase {
  std::string Key;
  std::string Kitty;
  std::string Legacy;
  std::string Expected;
};

std::string Csi(const std::string& body) { return "\x1b[" + body; }

// The PC's scan codes of a key of the cursor block or a function key, plain,
// with Shift, with Ctrl and with Alt (as in the PC's keyboard tables).
struct KeyFamily {
  const char* Name;
  const char* Final;   // "A": CSI A and CSI 1;m A; "5~": CSI 5~ and CSI 5;m~
  const char* Legacy;  // xterm's plain form when it differs from the kitty one
  int Plain, Shifted, Ctrl, Alt;
};

// clang-format off
constexpr KeyFamily Families[] = {
    {"Up", "A", nullptr, 72, 72, 141, 152},      {"Down", "B", nullptr, 80, 80, 145, 160},
    {"Right", "C", nullptr, 77, 77, 116, 157},   {"Left", "D", nullptr, 75, 75, 115, 155},
    {"Home", "H", nullptr, 71, 71, 119, 151},    {"End", "F", nullptr, 79, 79, 117, 159},
    {"PgUp", "5~", nullptr, 73, 73, 132, 153},   {"PgDn", "6~", nullptr, 81, 81, 118, 161},
    {"Ins", "2~", nullptr, 82, 82, 146, 162},    {"Del", "3~", nullptr, 83, 83, 147, 163},
    {"F1", "P", "\x1bOP", 59, 84, 94, 104},      {"F2", "Q", "\x1bOQ", 60, 85, 95, 105},
    {"F3", "13~", "\x1bOR", 61, 86, 96, 106},    {"F4", "S", "\x1bOS", 62, 87, 97, 107},
    {"F5", "15~", nullptr, 63, 88, 98, 108},     {"F6", "17~", nullptr, 64, 89, 99, 109},
    {"F7", "18~", nullptr, 65, 90, 100, 110},    {"F8", "19~", nullptr, 66, 91, 101, 111},
    {"F9", "20~", nullptr, 67, 92, 102, 112},    {"F10", "21~", nullptr, 68, 93, 103, 113},
};
// clang-format on

// kitty's own numbers of the keypad's cursor block (Num Lock off).
constexpr struct {
  const char* Name;
  int Number;
  int Plain, Ctrl;
} KeypadKeys[] = {
    {"keypad Left", 57417, 75, 115}, {"keypad Right", 57418, 77, 116}, {"keypad Up", 57419, 72, 141},
    {"keypad Down", 57420, 80, 145}, {"keypad PgUp", 57421, 73, 132},  {"keypad PgDn", 57422, 81, 118},
    {"keypad Home", 57423, 71, 119}, {"keypad End", 57424, 79, 117},   {"keypad Ins", 57425, 82, 146},
    {"keypad Del", 57426, 83, 147},
};

// The form of a key with the xterm modifier parameter m (1: none given).
std::string WithMods(const std::string& final, int m, const std::string& event = "") {
  const bool tilde = final.back() == '~';
  const std::string number = tilde ? final.substr(0, final.size() - 1) : "1";
  if (m == 1 && event.empty()) return Csi(tilde ? final : final);
  return Csi(number + ";" + std::to_string(m) + event + (tilde ? "~" : final));
}

const std::vector<KittyCase>& KittyCases() {
  // clang-format off
  static const std::vector<KittyCase> cases = [] {
    std::vector<KittyCase> all;
    const struct {
      const char* Name;
      int M;  // the modifier parameter: Shift 2, Alt 3, Ctrl 5, Caps Lock adds 64, Num Lock 128
      int Column;  // which scan: 0 plain, 1 Shift, 2 Ctrl, 3 Alt
    } mods[] = {
        {"", 1, 0},           {"Shift+", 2, 1},       {"Alt+", 3, 3},          {"Ctrl+", 5, 2},
        {"Ctrl+Shift+", 6, 2}, {"Ctrl+Alt+", 7, 3},   {"Caps Lock, Ctrl+", 69, 2}, {"Num Lock, Alt+", 131, 3},
    };
    for (const KeyFamily& f : Families) {
      const int scans[] = {f.Plain, f.Shifted, f.Ctrl, f.Alt};
      for (const auto& m : mods) {
        const std::string kitty = WithMods(f.Final, m.M);
        const std::string legacy = m.M == 1 && f.Legacy != nullptr ? f.Legacy : m.M == 1 ? kitty : "";
        all.push_back({std::string(m.Name) + f.Name, kitty, legacy, Ext(scans[m.Column])});
      }
      // Event types: a press and a repeat are the key, a release is nothing.
      all.push_back({std::string("Ctrl+") + f.Name + " press", WithMods(f.Final, 5, ":1"), "", Ext(f.Ctrl)});
      all.push_back({std::string("Ctrl+") + f.Name + " repeat", WithMods(f.Final, 5, ":2"), "", Ext(f.Ctrl)});
      all.push_back({std::string("Ctrl+") + f.Name + " release", WithMods(f.Final, 5, ":3"), "", ""});
      all.push_back({std::string(f.Name) + " release", WithMods(f.Final, 1, ":3"), "", ""});
    }
    for (const auto& k : KeypadKeys) {
      const std::string n = std::to_string(k.Number);
      all.push_back({k.Name, Csi(n + "u"), "", Ext(k.Plain)});
      all.push_back({std::string("Ctrl+") + k.Name, Csi(n + ";5u"), "", Ext(k.Ctrl)});
      all.push_back({std::string(k.Name) + " release", Csi(n + ";1:3u"), "", ""});
    }
    // Alt with letters and digits, lower and upper case; the PC's scan codes.
    const char* letters = "qwertyuiopasdfghjklzxcvbnm1234567890";
    const int letterScans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32, 33, 34, 35, 36, 37,
                               38, 44, 45, 46, 47, 48, 49, 50, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129};
    for (int i = 0; letters[i] != '\0'; ++i) {
      const char c = letters[i];
      const std::string code = std::to_string(static_cast<int>(c));
      all.push_back({std::string("Alt+") + c, Csi(code + ";3u"), std::string("\x1b") + c, Ext(letterScans[i])});
      all.push_back({std::string("Alt+") + c + " repeat", Csi(code + ";3:2u"), "", Ext(letterScans[i])});
      all.push_back({std::string("Alt+") + c + " release", Csi(code + ";3:3u"), "", ""});
      if (c >= 'a' && c <= 'z') {
        // xterm and the others send Alt+Shift with a letter as ESC and the capital.
        const std::string capital(1, static_cast<char>(c - 'a' + 'A'));
        all.push_back({std::string("Alt+Shift+") + c, Csi(code + ";4u"), "\x1b" + capital, Ext(letterScans[i])});
        // Ctrl+J is the LF byte, which reads as Enter.
        const std::string control(1, static_cast<char>(c & 0x1F));
        all.push_back({std::string("Ctrl+") + c, Csi(code + ";5u"), control, c == 'j' ? "\r" : control});
      }
    }
    const std::vector<KittyCase> rest = {
        {"Esc", Csi("27u"), "", "\x1b"},
        {"Esc release", Csi("27;1:3u"), "", ""},
        {"Enter", "\r", "\r", "\r"},
        {"Shift+Enter", Csi("13;2u"), "", "\r"},
        {"keypad Enter", Csi("57414u"), "\x1bOM", "\r"},
        {"Tab", "\t", "\t", "\t"},
        {"Shift+Tab", Csi("9;2u"), "\x1b[Z", Ext(15)},
        {"Backspace", "\x7f", "\x7f", "\x08"},
        {"Backspace (CSI u)", Csi("127u"), "", "\x08"},
        {"Ctrl+Space", Csi("32;5u"), std::string(1, '\0'), Ext(3)},
        {"Ctrl+PrtSc", Csi("57361;5u"), "", Ext(114)},
        {"PrtSc alone", Csi("57361u"), "", ""},
        {"Pause alone", Csi("57362u"), "", ""},
        {"Shift+Pause", Csi("57362;2u"), "", ""},
        {"Ctrl+Pause (Ctrl-Break: no key)", Csi("57362;5u"), "", ""},
        {"Caps Lock key", Csi("57358u"), "", ""},
        {"left Shift key", Csi("57441;2u"), "", ""},
        {"F13", Csi("57376u"), "", ""},
        {"a umlaut as text", "\xc3\xa4", "\xc3\xa4", Bytes({132})},
        {"a umlaut as its code point", Csi("228u"), "", Bytes({132})},
        {"f hook as text", "\xc6\x92", "\xc6\x92", Bytes({159})},
        {"f hook as its code point", Csi("402u"), "", Bytes({159})},
        {"sharp s as its code point", Csi("223u"), "", Bytes({225})},
        {"Shift+a with the shifted key", Csi("97:65;2u"), "A", "A"},
        {"text of a key as a third parameter", Csi("97;1;97u"), "a", "a"},
        {"euro sign: not in the code page", Csi("8364u"), "", ""},
    };
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  }();
  // clang-format on
  return cases;
}

TEST(KeyDecoderKitty, ReadsEveryKeyOfTheMapAsTheLegacyFormsGiveIt) {
  for (const KittyCase& c : KittyCases()) {
    EXPECT_EQ(Shown(DecodeWhole(c.Kitty)), Shown(c.Expected)) << c.Key << ": input " << Shown(c.Kitty);
    EXPECT_EQ(Shown(DecodeByteByByte(c.Kitty)), Shown(c.Expected)) << c.Key << " byte by byte";
    if (!c.Legacy.empty()) {
      EXPECT_EQ(Shown(DecodeWhole(c.Legacy)), Shown(c.Expected)) << c.Key << ": legacy " << Shown(c.Legacy);
    }
  }
}

TEST(KeyDecoderKitty, ReadsTheSameKeysAtEverySplitOfAStream) {
  std::string stream;
  std::string expected;
  for (const KittyCase& c : KittyCases()) {
    stream += c.Kitty + "z";
    expected += c.Expected + "z";
  }
  ExpectTheSameAtEverySplit(stream, expected);
}

// Esc in the kitty form is complete in itself: nothing is held, no delay to wait.
TEST(KeyDecoderKitty, DeliversEscAtOnce) {
  KeyDecoder decoder;
  DecoderReset(decoder);
  const std::string esc = Csi("27u");
  uint8_t out[8];
  ASSERT_EQ(DecoderFeed(decoder, std::span(reinterpret_cast<const uint8_t*>(esc.data()), esc.size()), out), 1);
  EXPECT_EQ(out[0], 27);
  EXPECT_FALSE(DecoderPending(decoder));
}

// ----- What the decoder notes: replies and the Break key -----

// Feeds input in pieces and returns the report taken at the end (after the
// delay, when something is still pending).
DecoderReport ReportOf(const std::vector<std::string>& pieces, std::string* keys = nullptr) {
  KeyDecoder decoder;
  DecoderReset(decoder);
  std::string out;
  for (const std::string& piece : pieces) FeedPiece(decoder, piece, out);
  LetDelayPass(decoder, out);
  if (keys != nullptr) *keys = out;
  return DecoderTakeReport(decoder);
}

TEST(KeyDecoderReport, NotesTheRepliesOfTheStartAndTheBreakKey) {
  struct Case {
    const char* Name;
    std::string Input;
    bool Flags, Attributes, Break;
    int Style;
  };
  // clang-format off
  const Case cases[] = {
      {"kitty flags", "\x1b[?0u", true, false, false, -1},
      {"kitty flags set", "\x1b[?31u", true, false, false, -1},
      {"device attributes", "\x1b[?62;22c", false, true, false, -1},
      {"device attributes, 8-bit CSI", "\x9b?1;2c", false, true, false, -1},
      {"secondary attributes are not the primary ones", "\x1b[>1;4000;0c", false, false, false, -1},
      {"steady block", "\x1bP1$r2 q\x1b\\", false, false, false, 2},
      {"blinking bar, BEL ended", "\x1bP1$r5 q\x07", false, false, false, 5},
      {"steady bar, 8-bit DCS and ST", "\x90" "1$r6 q\x9c", false, false, false, 6},
      {"default style", "\x1bP1$r0 q\x1b\\", false, false, false, 0},
      {"valid reply marked 0", "\x1bP0$r4 q\x1b\\", false, false, false, 4},
      {"invalid request", "\x1bP0$r\x1b\\", false, false, false, -1},
      {"style out of range", "\x1bP1$r7 q\x1b\\", false, false, false, -1},
      {"another setting's reply", "\x1bP1$r0m\x1b\\", false, false, false, -1},
      {"the protection attribute's reply (DECSCA)", "\x1bP1$r0\"q\x1b\\", false, false, false, -1},
      {"the bell volume's reply (DECSWBV)", "\x1bP1$r5 t\x1b\\", false, false, false, -1},
      {"a style that is no number", "\x1bP1$r; q\x1b\\", false, false, false, -1},
      {"a blank for the style", "\x1bP1$r  q\x1b\\", false, false, false, -1},
      {"a style with a sign in it", "\x1bP1$r1( q\x1b\\", false, false, false, -1},
      {"a style with a leading zero", "\x1bP1$r02 q\x1b\\", false, false, false, 2},
      {"a reply without a style", "\x1bP1$r q\x1b\\", false, false, false, -1},
      {"attributes with an intermediate byte are something else", "\x1b[?62;22 c", false, false, false, -1},
      {"flags with an intermediate byte are something else", "\x1b[?1$u", false, false, false, -1},
      {"Ctrl+Pause with an intermediate byte is no key", "\x1b[57362;5 u", false, false, false, -1},
      {"a report of the same shape but no DECRQSS reply", "\x1bP1$s2 q\x1b\\", false, false, false, -1},
      {"a style of two digits", "\x1bP1$r12 q\x1b\\", false, false, false, -1},
      {"extended cursor position report (DECXCPR)", "\x1b[?12;40;1R", false, false, false, -1},
      {"a mode's reply (DECRPM)", "\x1b[?2004;2$y", false, false, false, -1},
      {"a reply cut off by ESC", "\x1bP1$r2 q\x1b[A", false, false, false, -1},
      {"a reply never ended", "\x1bP1$r2 q", false, false, false, -1},
      {"OSC with the same text", "\x1b]1$r2 q\x1b\\", false, false, false, -1},
      {"Ctrl+Pause", "\x1b[57362;5u", false, false, true, -1},
      {"Ctrl+Shift+Pause", "\x1b[57362;6u", false, false, true, -1},
      {"Ctrl+Pause press", "\x1b[57362;5:1u", false, false, true, -1},
      {"Ctrl+Pause release", "\x1b[57362;5:3u", false, false, false, -1},
      {"Pause alone", "\x1b[57362u", false, false, false, -1},
      {"all at once, as a kitty terminal answers",
       "\x1b[?0u\x1bP1$r2 q\x1b\\\x1b[?62;52c", true, true, false, 2},
      {"two styles: the first is the one noted", "\x1bP1$r2 q\x1b\\\x1bP1$r6 q\x1b\\", false, false, false, 2},
      {"a style after the attributes that close the questions",
       "\x1b[?62;52c\x1bP1$r2 q\x1b\\", false, true, false, -1},
      {"flags after the attributes", "\x1b[?62;52c\x1b[?0u", false, true, false, -1},
      {"flags and style after the attributes, 8-bit", "\x9b?62c\x9b?1u\x90" "1$r6 q\x9c", false, true, false, -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + ": " + Shown(c.Input));
    std::string keys;
    const DecoderReport whole = ReportOf({c.Input}, &keys);
    EXPECT_EQ(whole.KeyboardFlags, c.Flags);
    EXPECT_EQ(whole.DeviceAttributes, c.Attributes);
    EXPECT_EQ(whole.Break, c.Break);
    EXPECT_EQ(whole.CursorStyle, c.Style);
    std::vector<std::string> bytes;
    for (char b : c.Input) bytes.emplace_back(1, b);
    const DecoderReport single = ReportOf(bytes);
    EXPECT_EQ(single.KeyboardFlags, c.Flags) << "byte by byte";
    EXPECT_EQ(single.DeviceAttributes, c.Attributes) << "byte by byte";
    EXPECT_EQ(single.Break, c.Break) << "byte by byte";
    EXPECT_EQ(single.CursorStyle, c.Style) << "byte by byte";
  }
}

TEST(KeyDecoderReport, IsClearedWhenTakenAndKeptOverTheDelay) {
  KeyDecoder decoder;
  DecoderReset(decoder);
  const std::string input = "\x1b[?0u\x1b";  // the flags, then a lone ESC held
  uint8_t out[16];
  EXPECT_EQ(DecoderFeed(decoder, std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()), out), 0);
  ASSERT_EQ(DecoderTimeout(decoder, out), 1);
  EXPECT_EQ(out[0], 27);
  EXPECT_TRUE(DecoderTakeReport(decoder).KeyboardFlags) << "lost at the timeout";
  const DecoderReport again = DecoderTakeReport(decoder);
  EXPECT_FALSE(again.KeyboardFlags || again.DeviceAttributes || again.Break);
  EXPECT_EQ(again.CursorStyle, -1);
}

// ----- Bytes that are not keys -----

struct NotKeyCase {
  const char* Name;
  std::string Input;  // followed by "x" in every test
};

const std::vector<NotKeyCase>& NotKeyCases() {
  static const std::vector<NotKeyCase> cases = {
      // clang-format off
      {"OSC window title, ST", "\x1b]l lektab \xc5\x9c title\x1b\\"},
      {"OSC colour reply, BEL", "\x1b]11;rgb:0000/0000/0000\x07"},
      {"OSC with J and N in it", "\x1b]2;JjNn\x07"},
      {"OSC, 8-bit", "\x9d" "0;JN\x9c"},
      {"OSC, 8-bit introducer, 7-bit ST", "\x9d" "0;JN\x1b\\"},
      {"DCS DECRQSS reply", "\x1bP1$r2 q\x1b\\"},
      {"DCS XTGETTCAP reply", "\x1bP1+r544e=787465726d\x1b\\"},
      {"DCS, 8-bit", "\x90" "1$r2 q\x9c"},
      {"APC (kitty graphics reply)", "\x1b_Gi=1;OK\x1b\\"},
      {"PM", "\x1b^jn\x1b\\"},
      {"SOS", "\x1bXjn\x1b\\"},
      {"SOS, 8-bit", "\x98jn\x9c"},
      {"a string with controls inside", "\x1b]0;a\rb\nc\x03\x1b\\"},
      {"a string longer than anything kept", "\x1b]0;" + std::string(5000, 'j') + "\x1b\\"},
      {"a string cancelled by CAN", "\x1b]0;jn\x18"},
      {"a string cancelled by SUB", "\x1bPjn\x1a"},
      {"X10 mouse report", "\x1b[M !!"},
      {"X10 mouse report with J and N", "\x1b[M JN"},
      {"X10 mouse report beyond column 95", "\x1b[M\x20\xe0\xa0"},
      {"X10 mouse report with ESC-like bytes", "\x1b[M#\x7f\x7f"},
      {"urxvt mouse report", "\x1b[32;10;5M"},
      {"SGR mouse press", "\x1b[<0;10;5M"},
      {"SGR mouse release", "\x1b[<0;10;5m"},
      {"focus in", "\x1b[I"},
      {"focus out", "\x1b[O"},
      {"paste start", "\x1b[200~"},
      {"paste end", "\x1b[201~"},
      {"primary device attributes", "\x1b[?62;22c"},
      {"secondary device attributes", "\x1b[>1;4000;0c"},
      {"cursor position report", "\x1b[12;40R"},
      {"cursor position report in row 1 beyond column 16", "\x1b[1;40R"},
      {"cursor position report in row 1, column 17", "\x1b[1;17R"},
      {"cursor position report in row 5, column 3", "\x1b[5;3R"},
      {"a letter form with a count (cursor up by 2)", "\x1b[2A"},
      {"kitty keyboard flags", "\x1b[?1u"},
      {"extended cursor position report", "\x1b[?12;40;1R"},
      {"a mode's reply", "\x1b[?2004;2$y"},
      // A '$' ends rxvt's Shift forms after one plain number only.
      {"'$' after a private number", "\x1b[?3$y"},
      {"'$' after a sub-parameter", "\x1b[3:1$y"},
      {"'$' after two numbers", "\x1b[3;2$y"},
      {"'$' after a private marker alone", "\x1b[>$y"},
      {"modifyOtherKeys' form without its character", "\x1b[27;5~"},
      {"device attributes, 8-bit CSI", "\x9b?1;2c"},
      // Malformed: out of the standard's order (parameter bytes, then
      // intermediate bytes, then one final byte), read through the final byte.
      {"a parameter after an intermediate byte", "\x1b[-97u"},
      {"a parameter after an intermediate byte, 8-bit CSI", "\x9b-97u"},
      {"parameters on both sides of intermediates", "\x1b[1 $2;3~"},
      {"a private marker after an intermediate byte", "\x1b[ ?1A"},
      {"DEL inside", "\x1b[1\x7f" "A"},
      {"DEL inside, then a blank", "\x1b[1\x7f A"},
      {"a byte beyond ASCII inside", "\x1b[1\xc3\xa4" "C"},
      {"a raw C1 byte inside", "\x1b[2\x9b" "D"},
      {"malformed SS3", "\x1bO1 2P"},
      // In order, but no key has this form: an SS3 key has one or two parameters
      // and no intermediate byte (without the rule, F1 and Shift+F1).
      {"SS3 with an intermediate byte", "\x1bO1 P"},
      {"a cursor key's form with an intermediate byte", "\x1b[1 A"},
      {"Ins's form with an intermediate byte", "\x1b[2 ~"},
      {"SS3 with three parameters", "\x1bO1;2;3P"},
      {"SS3 with a private marker", "\x1bO?2P"},
      {"malformed and longer than the buffer", "\x1b[1 " + std::string(100, '9') + "~"},
      {"longer than the buffer, with an intermediate blank", "\x1b[" + std::string(100, '9') + " q"},
      {"malformed with bytes beyond ASCII, longer than the buffer", "\x1b[1 " + std::string(80, '\xe4') + "B"},
  };
  // clang-format on
  return cases;
}

TEST(KeyDecoder, SwallowsWhatIsNoKeyWholeAndByteByByte) {
  for (const NotKeyCase& c : NotKeyCases()) {
    EXPECT_EQ(Shown(DecodeWhole(c.Input + "x")), "x") << c.Name << ": input " << Shown(c.Input.substr(0, 40));
    EXPECT_EQ(Shown(DecodeByteByByte(c.Input + "x")), "x") << c.Name << " byte by byte";
  }
}

TEST(KeyDecoder, SwallowsWhatIsNoKeyAtEverySplitOfAStream) {
  std::string stream;
  std::string expected;
  for (const NotKeyCase& c : NotKeyCases()) {
    if (c.Input.size() > 200) continue;  // the long string is read whole and byte by byte above
    stream += c.Input + "x";
    expected += "x";
  }
  ExpectTheSameAtEverySplit(stream, expected);
}

TEST(KeyDecoder, ReadsKeysAgainWhereAStringEndsBadly) {
  // clang-format off
  const StreamCase cases[] = {
      {"cut off by a sequence", {"\x1b]0;jn\x1b[A" "x"}, Ext(72) + "x"},
      {"cut off by ESC ESC: Esc, then Alt+x", {"\x1b]0;jn\x1b\x1b" "x"}, "\x1b" + Ext(45)},
      {"cut off by ESC and a letter", {"\x1b]0;jn\x1bq"}, Ext(16)},
      {"never ended: dropped at the delay", {"\x1b]0;jn"}, ""},
      {"never ended, then keys in a later read", {"\x1bPjn"}, ""},
      {"the paste itself stays text", {"\x1b[200~jn\x1b[201~"}, "jn"},
      {"a raw ST outside a string is dropped", {"\x9c" "x"}, "x"},
      {"UTF-8 with 0x9C inside a 7-bit string does not end it", {"\x1b]0;\xc5\x9cjn\x07x"}, "x"},
      {"Ctrl+F3, xterm (CSI 1;5 R)", {"\x1b[1;5R"}, Ext(96)},
      {"F3 with modifier parameter 16 is still F3", {"\x1b[1;16R"}, Ext(106)},
  };
  // clang-format on
  for (const StreamCase& c : cases) {
    std::string input;
    for (const std::string& piece : c.Pieces) input += piece;
    EXPECT_EQ(Shown(Decode(c.Pieces)), Shown(c.Expected)) << c.Name << ": input " << Shown(input);
    EXPECT_EQ(Shown(DecodeByteByByte(input)), Shown(c.Expected)) << c.Name << " byte by byte";
  }
  // A string never ended swallows up to the delay; what comes after it is read.
  KeyDecoder decoder;
  DecoderReset(decoder);
  const std::string start = "\x1b]0;jn";
  uint8_t out[16];
  EXPECT_EQ(DecoderFeed(decoder, std::span(reinterpret_cast<const uint8_t*>(start.data()), start.size()), out), 0);
  ASSERT_TRUE(DecoderPending(decoder));
  EXPECT_EQ(DecoderDelayMs(decoder), SequenceDelayMs);
  EXPECT_EQ(DecoderTimeout(decoder, out), 0);
  const uint8_t j = 'j';
  ASSERT_EQ(DecoderFeed(decoder, std::span<const uint8_t>(&j, 1), out), 1);
  EXPECT_EQ(out[0], 'j');
}

// ----- 8-bit controls, as raw bytes and through a locale's character set -----

struct EightBitCase {
  const char* Name;
  std::string Input;     // as the terminal sends it; followed by "x" in every test
  std::string Expected;  // the keys before the "x"
};

// Every 8-bit form the decoder reads: the introducers of control strings and
// the ST that ends them, CSI with keys and replies, malformed CSI, and the C1
// controls that are no key.
const std::vector<EightBitCase>& EightBitCases() {
  static const std::vector<EightBitCase> cases = {
      // clang-format off
      {"OSC, ST", "\x9d" "0;title\x9c", ""},
      {"OSC, BEL", "\x9d" "0;title\x07", ""},
      {"OSC, 7-bit ST", "\x9d" "0;title\x1b\\", ""},
      {"DCS cursor style reply", "\x90" "1$r2 q\x9c", ""},
      {"APC", "\x9f" "Gi=1;OK\x9c", ""},
      {"PM", "\x9e" "jn\x9c", ""},
      {"SOS", "\x98" "jn\x9c", ""},
      {"device attributes", "\x9b?62;22c", ""},
      {"kitty keyboard flags", "\x9b?1u", ""},
      {"Right", "\x9b" "C", Ext(77)},
      {"Left", "\x9b" "D", Ext(75)},
      {"Up", "\x9b" "A", Ext(72)},
      {"Down", "\x9b" "B", Ext(80)},
      {"PgUp", "\x9b" "5~", Ext(73)},
      {"Ctrl+Left", "\x9b" "1;5D", Ext(115)},
      {"F1, rxvt", "\x9b" "11~", Ext(59)},
      {"Esc, kitty", "\x9b" "27u", "\x1b"},
      {"malformed CSI", "\x9b-97u", ""},
      {"a stray ST", "\x9c", ""},
      {"NEL, IND and the other C1 controls", "\x85\x84\x88\x8d\x8e\x8f\x91\x92\x93\x94\x95\x96\x97\x99\x9a", ""},
      // clang-format on
  };
  return cases;
}

std::string EightBitStream(std::string* expected) {
  std::string stream;
  for (const EightBitCase& c : EightBitCases()) {
    stream += c.Input + "x";
    *expected += c.Expected + "x";
  }
  return stream;
}

TEST(KeyDecoderEightBit, ReadsEveryRawC1FormWholeByteByByteAndAtEverySplit) {
  for (const EightBitCase& c : EightBitCases()) {
    EXPECT_EQ(Shown(DecodeWhole(c.Input + "x")), Shown(c.Expected + "x")) << c.Name << ": input " << Shown(c.Input);
    EXPECT_EQ(Shown(DecodeByteByByte(c.Input + "x")), Shown(c.Expected + "x")) << c.Name << " byte by byte";
  }
  std::string expected;
  const std::string stream = EightBitStream(&expected);
  ExpectTheSameAtEverySplit(stream, expected);
}

// The bytes typed on a terminal of codeset, as the key decoder gets them.
std::string ThroughCharset(const char* codeset, const std::string& typed) {
  static Charset charset;
  if (!CharsetBuild(charset, codeset, nullptr)) {
    ADD_FAILURE() << "iconv does not know " << codeset;
    return "";
  }
  std::vector<uint8_t> out(3 * typed.size() + 1);
  const int n =
      CharsetKeysToUtf8(charset, std::span(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()), out);
  return std::string(out.begin(), out.begin() + n);
}

// In the ISO-8859 sets, 0x80 to 0x9F are the C1 controls: they reach the
// decoder as such, and read as they do raw.
TEST(KeyDecoderEightBit, ReadsTheC1ControlsOfTheIso8859SetsAsControls) {
  struct Set {
    const char* Codeset;
    std::string Letter;  // a letter of the set beyond ASCII, and its byte of code page 437
    std::string Cp437;
  };
  const Set sets[] = {
      {"ISO-8859-1", "\xe4", "\x84"},   // a umlaut
      {"ISO-8859-15", "\xe4", "\x84"},  // a umlaut
      {"ISO-8859-2", "\xdf", "\xe1"},   // sharp s
      {"ISO-8859-7", "\xe1", "\xe0"},   // alpha
  };
  for (const Set& set : sets) {
    SCOPED_TRACE(set.Codeset);
    for (const EightBitCase& c : EightBitCases()) {
      const std::string utf8 = ThroughCharset(set.Codeset, c.Input + "x");
      EXPECT_EQ(Shown(DecodeWhole(utf8)), Shown(c.Expected + "x")) << c.Name << ": typed " << Shown(c.Input);
      EXPECT_EQ(Shown(DecodeByteByByte(utf8)), Shown(c.Expected + "x")) << c.Name << " byte by byte";
    }
    std::string expected;
    const std::string stream = ThroughCharset(set.Codeset, EightBitStream(&expected));
    ExpectTheSameAtEverySplit(stream, expected);
    // The set's own characters still arrive as text.
    EXPECT_EQ(Shown(DecodeWhole(ThroughCharset(set.Codeset, set.Letter))), Shown(set.Cp437));
  }
}

// Where 0x80 to 0x9F are characters (CP1252's quotes and signs, KOI8-R's box
// drawing), they are typed text: those of code page 437 arrive as its bytes,
// the others are dropped, and nothing is swallowed as a control string.
TEST(KeyDecoderEightBit, ReadsTheBytesOfSetsWithCharactersThereAsText) {
  struct Case {
    const char* Codeset;
    std::string Typed;
    std::string Expected;
  };
  const Case cases[] = {
      {"CP1252",
       "\x9b"
       "C",
       "C"},  // a single right quote, then C
      {"CP1252",
       "\x9d"
       "0;title\x9c",
       "0;title"},  // 9D is no character, 9C is oe
      {"CP1252",
       "\x90"
       "1$r2 q\x9c",
       "1$r2 q"},
      {"CP1252", "\x83", "\x9f"},      // f with hook, in code page 437 too
      {"CP1252", "\x80\x85\x99", ""},  // euro, ellipsis, trade mark: none in 437
      {"KOI8-R",
       "\x9b"
       "C",
       "\xf5"
       "C"},                               // the lower half of an integral sign
      {"KOI8-R", "\x80\x81", "\xc4\xb3"},  // box lines
      {"KOI8-R",
       "\x9d"
       "0;t\x9c",
       "\xfd"
       "0;t\xf8"},  // superscript two, 0;t, degree
  };
  for (const Case& c : cases) {
    const std::string utf8 = ThroughCharset(c.Codeset, c.Typed + "x");
    EXPECT_EQ(Shown(DecodeWhole(utf8)), Shown(c.Expected + "x")) << c.Codeset << ": typed " << Shown(c.Typed);
  }
}

// The Vietnamese sets (TCVN, CP1258) and Hebrew CP1255 hold a letter back in
// iconv until it is clear that no mark follows; typed alone, it is still the
// letter: the umlauts of CP1258, é of TCVN.
TEST(KeyDecoderEightBit, ReadsTheLettersASetHoldsBackForTheirMarks) {
  struct Case {
    const char* Codeset;
    std::string Typed;
    std::string Expected;
  };
  const Case cases[] = {
      {"CP1258", "\xe4\xf6\xfc\xdf\xc4", "\x84\x94\x81\xe1\x8e"},
      {"TCVN5712-1",
       "\xd0"
       "a",
       "\x82"
       "a"},
      {"CP1255", "\xe0", ""},  // alef: none in code page 437
  };
  for (const Case& c : cases) {
    const std::string utf8 = ThroughCharset(c.Codeset, c.Typed + "x");
    EXPECT_EQ(Shown(DecodeWhole(utf8)), Shown(c.Expected + "x")) << c.Codeset << ": typed " << Shown(c.Typed);
  }
}

// Alt+Shift+P and the like send ESC with the letter that also begins a control
// string: alone it is Alt with the letter; followed at once by more bytes, a
// string the terminal sends.
TEST(KeyDecoder, TellsAltWithTheLetterOfAStringFromTheString) {
  const StreamCase cases[] = {
      {"Alt+Shift+P alone", {"\x1bP"}, Ext(25)},
      {"Alt+Shift+X alone", {"\x1bX"}, Ext(45)},
      {"ESC ] alone: Alt+] is no PC key", {"\x1b]"}, ""},
      {"ESC ESC P alone: Esc and Alt+P", {"\x1b\x1bP"}, "\x1b" + Ext(25)},
      {"ESC P with more in the same burst: a string", {"\x1bPj"}, ""},
  };
  for (const StreamCase& c : cases) EXPECT_EQ(Shown(Decode(c.Pieces)), Shown(c.Expected)) << c.Name;
}

// ----- Return: CR, LF and CR LF -----

// Feeds the pieces with the delay passing between them (when pending).
std::string DecodeWithPauses(const std::vector<std::string>& pieces) {
  KeyDecoder decoder;
  DecoderReset(decoder);
  std::string keys;
  for (const std::string& piece : pieces) {
    FeedPiece(decoder, piece, keys);
    LetDelayPass(decoder, keys);
  }
  return keys;
}

TEST(KeyDecoder, TakesCrFollowedAtOnceByLfAsOneEnter) {
  const StreamCase cases[] = {
      {"CR LF", {"\r\n"}, "\r"},
      {"CR, then LF in the next read", {"\r", "\n"}, "\r"},
      {"lone LF", {"\n"}, "\r"},
      {"LF LF", {"\n\n"}, "\r\r"},
      {"CR CR", {"\r\r"}, "\r\r"},
      {"CR LF LF", {"\r\n\n"}, "\r\r"},
      {"LF CR", {"\n\r"}, "\r\r"},
      {"CR LF CR LF", {"\r\n\r\n"}, "\r\r"},
      {"CR, a key, LF", {"\r\x1b[A\n"}, "\r" + Ext(72) + "\r"},
      {"CR LF after text", {"jn\r\n"}, "jn\r"},
      {"kitty Enter, then LF", {"\x1b[13u\n"}, "\r\r"},
      {"Alt+Enter (dropped), then LF", {"\x1b\r\n"}, "\r"},
  };
  for (const StreamCase& c : cases) {
    std::string input;
    for (const std::string& piece : c.Pieces) input += piece;
    EXPECT_EQ(Shown(Decode(c.Pieces)), Shown(c.Expected)) << c.Name << ": input " << Shown(input);
    EXPECT_EQ(Shown(DecodeByteByByte(input)), Shown(c.Expected)) << c.Name << " byte by byte";
  }
  // Once the delay has passed after a CR, an LF is an Enter of its own.
  EXPECT_EQ(Shown(DecodeWithPauses({"\r", "\n"})), "\\x0D\\x0D");
  KeyDecoder decoder;
  DecoderReset(decoder);
  const uint8_t cr = 13;
  uint8_t out[8];
  ASSERT_EQ(DecoderFeed(decoder, std::span<const uint8_t>(&cr, 1), out), 1) << "the CR is delivered at once";
  EXPECT_TRUE(DecoderPending(decoder));
  EXPECT_EQ(DecoderDelayMs(decoder), LineFeedDelayMs);
  EXPECT_EQ(DecoderTimeout(decoder, out), 0);
  EXPECT_FALSE(DecoderPending(decoder));
}

// ----- Code page 437 -----

TEST(CodePage437, HasTheGlyphsOfTheControlBytesAndTheHouse) {
  const char32_t low[32] = {U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
                            U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
                            U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
                            U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
  for (int b = 0; b < 32; ++b) EXPECT_EQ(Cp437ToUnicode[b], low[b]) << "byte " << b;
  EXPECT_EQ(Cp437ToUnicode[127], U'\u2302');
  for (int b = 32; b < 127; ++b) EXPECT_EQ(Cp437ToUnicode[b], static_cast<char32_t>(b)) << "byte " << b;
}

TEST(CodePage437, HasTheUpperGlyphsAtTheirPlaces) {
  const struct {
    int Byte;
    char32_t Glyph;
    // clang-format off
  } cases[] = {
      {128, U'\u00C7'}, {129, U'\u00FC'}, {130, U'\u00E9'}, {132, U'\u00E4'}, {142, U'\u00C4'},
      {148, U'\u00F6'}, {153, U'\u00D6'}, {154, U'\u00DC'}, {156, U'\u00A3'}, {158, U'\u20A7'},
      {159, U'\u0192'}, {164, U'\u00F1'}, {169, U'\u2310'}, {176, U'\u2591'}, {179, U'\u2502'},
      {186, U'\u2551'}, {196, U'\u2500'}, {201, U'\u2554'}, {205, U'\u2550'}, {219, U'\u2588'},
      {223, U'\u2580'}, {224, U'\u03B1'}, {225, U'\u00DF'}, {230, U'\u00B5'}, {236, U'\u221E'},
      {249, U'\u2219'}, {250, U'\u00B7'}, {252, U'\u207F'}, {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUnicode[c.Byte], c.Glyph) << "byte " << c.Byte;
}

TEST(CodePage437, GoesBackToEveryByteButTheBlankZero) {
  for (int b = 1; b < 256; ++b) EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode[b]), b) << "byte " << b;
  EXPECT_EQ(UnicodeToCp437(U' '), 32);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);  // euro sign
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), -1);  // Greek beta is not sharp s
  EXPECT_EQ(UnicodeToCp437(0), -1);
  EXPECT_EQ(UnicodeToCp437(10), -1);
  EXPECT_EQ(UnicodeToCp437(127), -1);
  EXPECT_EQ(UnicodeToCp437(0x110000), -1);
}

}  // namespace

// ----- The delay -----

// A held lone Esc waits only the short delay; the start of a sequence or of a
// UTF-8 character waits long enough for a slow link to deliver the rest.
TEST(DecoderDelay, ShortOnlyWhileTheBytesMayBeALoneEsc) {
  struct Case {
    std::string Held;
    int Delay;
  };
  // clang-format off
  const Case cases[] = {
      {"\x1b", EscapeDelayMs},       {"\x1b\x1b", EscapeDelayMs},       {"\x1bO", EscapeDelayMs},
      {"\x1b[", SequenceDelayMs},    {"\x1b[1;5", SequenceDelayMs},     {"\x1b\x1b[", SequenceDelayMs},
      {"\x1bO1", SequenceDelayMs},   {"\xc3", SequenceDelayMs},
      {"\x1bP", EscapeDelayMs},      {"\x1b]", EscapeDelayMs},         {"\x1bX", EscapeDelayMs},
      {"\x1b]0;t", SequenceDelayMs}, {"\x9d", SequenceDelayMs},        {"\x1b]0;t\x1b", SequenceDelayMs},
      {"\x1b[M", SequenceDelayMs},   {"\x1b[M !", SequenceDelayMs},
  };
  // clang-format on
  for (const Case& c : cases) {
    KeyDecoder decoder;
    DecoderReset(decoder);
    uint8_t out[16];
    EXPECT_EQ(DecoderFeed(decoder, std::span(reinterpret_cast<const uint8_t*>(c.Held.data()), c.Held.size()), out), 0);
    ASSERT_TRUE(DecoderPending(decoder));
    EXPECT_EQ(DecoderDelayMs(decoder), c.Delay) << testing::PrintToString(c.Held);
  }
}
