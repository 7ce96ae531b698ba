// End-to-end runs of lektab on tables whose records hold bytes a terminal would
// obey: escape sequences that clear the screen, move the cursor, switch to the
// alternate screen or ask the terminal to answer; OSC sequences that set the
// title or the icon name or read and write the clipboard; the 8-bit C1
// controls, raw and as UTF-8; every C0 byte and DEL.
//
// lektab shows every byte of a record as its code page 437 glyph, apart from the
// four console controls 7 (a tone), 8, 10 and 13, which act and are never
// drawn. The test keeps a model of the four windows that show records (ruler,
// byte view, line view, analysis) and compares every cell with it; it checks
// the frames, the colours, the title, the bell count and the alternate screen
// through libvterm; and it reads everything lektab wrote to the terminal: only
// lektab's own CSI sequences, BEL only for the table's 7s, no other C0 byte, no
// C1 byte raw or UTF-8 encoded, no OSC at all, no erase of the display after
// the head of the first frame.
//
// Every record is 16 bytes, so the probe finds the record length 16 (the first
// carriage return at byte 15) and the records stay aligned; hostile bytes sit
// in field 1, in the two separators and in field 3, while field 2 holds a
// number wherever the pass is to go on (a record whose field 2 reads 0 ends it).
//
// Each table runs on a UTF-8 terminal, where every cell is compared with its
// glyph, and on single-byte terminals (ASCII, Latin-1), where lektab draws
// glyphs the set lacks as near characters: there the cells of printable ASCII
// bytes must sit exactly where the model has them, which shows that every other
// byte took one cell too, and in Latin-1 no byte of 0x80 to 0x9F, in ASCII no
// byte of 0x80 or more, may reach the terminal.
//
// The program comes from LEKTAB_BINARY (CTest sets it).
//
// The divisions of this file, in order; new code goes into the one it serves:
//   Code page 437        written out here apart from lektab's own table
//   The tables           the hostile records
//   A model of the windows that show records
//   Reading the screen against the model
//   Reading what lektab wrote to the terminal
//   The runs
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"
#include "support/required.h"

namespace {

using lektabtest::QuestionEnd;

// ----- Code page 437, written out here apart from lektab's own table -----

// Bytes 0 to 31 (byte 0 is a blank) and 128 to 255.
constexpr std::u32string_view LowGlyphs = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr std::u32string_view HighGlyphs =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(LowGlyphs.size() == 32 && HighGlyphs.size() == 128);

char32_t Glyph(unsigned char b) {
  if (b < 32) return LowGlyphs[b];
  if (b == 127) return U'⌂';
  if (b >= 128) return HighGlyphs[b - 128u];
  return b;
}

// ----- The tables -----

struct Record {
  std::string bytes;  // 16 bytes
  int v1, v2, v3;     // the three values lektab reads from it
};

// Field 1, separator, field 2, separator, field 3 and the line end. A part of
// the wrong width gives an empty record, which the test refuses.
Record Rec(std::string_view f1, std::string_view s1, std::string_view f2, std::string_view s2, std::string_view f3,
           int v1, int v2, int v3) {
  if (f1.size() != 4 || s1.size() != 1 || f2.size() != 4 || s2.size() != 1 || f3.size() != 4) return {"", v1, v2, v3};
  std::string bytes;
  for (std::string_view part : {f1, s1, f2, s2, f3, std::string_view("\r\n")}) bytes += part;
  return {bytes, v1, v2, v3};
}

// A record of 16 bytes of its own, without a line end.
Record Raw(std::string_view bytes, int v1, int v2, int v3) { return {std::string(bytes), v1, v2, v3}; }

struct HostileTable {
  const char* name;
  std::vector<Record> records;
};

void PrintTo(const HostileTable& t, std::ostream* os) { *os << t.name; }

// Places the bytes in the hostile slots (field 1, both separators, field 3),
// ten to a record, with field 2 counting up from 65 so that the pass goes on,
// field 3 reading 0 when it holds hostile bytes.
std::vector<Record> Spread(std::string_view bytes, int fromRecord) {
  std::vector<Record> records;
  for (size_t at = 0; at < bytes.size(); at += 10) {
    std::string slots(bytes.substr(at, 10));
    const bool fieldThree = slots.size() > 6;
    slots.resize(fieldThree ? 10 : 6, '.');
    const std::string f2 = "00" + std::to_string(65 + fromRecord + static_cast<int>(records.size()));
    const std::string f3 = fieldThree ? slots.substr(6, 4) : "000" + std::to_string(1 + records.size());
    records.push_back(Rec(slots.substr(0, 4), slots.substr(4, 1), f2, slots.substr(5, 1), f3, 0,
                          65 + fromRecord + static_cast<int>(records.size()),
                          fieldThree ? 0 : 1 + static_cast<int>(records.size())));
  }
  return records;
}

// The bytes from to to, but those in except.
std::string Bytes(int from, int to, std::string_view except = "") {
  std::string out;
  for (int b = from; b <= to; ++b) {
    if (except.find(static_cast<char>(b)) == std::string_view::npos) out += static_cast<char>(b);
  }
  return out;
}

std::vector<HostileTable> Tables() {
  using namespace std::string_view_literals;
  std::vector<HostileTable> tables;

  // The control: lektab's own output on a plain table passes every check.
  tables.push_back({"PlainTable",
                    {Rec("0001", " ", "0065", " ", "0123", 1, 65, 123), Rec("0002", " ", "0066", " ", "0001", 2, 66, 1),
                     Rec("0003", " ", "0300", " ", "2000", 3, 300, 2000)}});

  tables.push_back({"EraseMoveAndQuerySequences",
                    {
                        // Erase the display, also in the first line (the ruler shows it).
                        // clang-format off
           Rec("\x1b[2J", " ", "0065", " ", "0123", 0, 65, 123),
           // Erase the scrollback, with escapes as separators.
           Rec("\x1b[3J", "\x1b", "0066", "\x1b", "0001", 0, 66, 1),
           // A full reset, twice.
           Rec("\x1b" "c\x1b" "c", " ", "0067", " ", "0002", 0, 67, 2),
           // A cursor move far right and an erase, across the fields.
           Rec("\x1b[1;", "1", "0068", "H", "\x1b[2J", 0, 68, 0),
           // Status and device queries, whose answers would arrive as keys.
           Rec("\x1b[6n", "\x1b", "0069", "[", "c\x1b[5", 0, 69, 0),
           // Scroll region, insert lines, window title stack.
           Rec("\x1b[1r", "\x1b", "0070", "[", "9L\x1b[", 0, 70, 0),
           // Alternate screen in two spellings and a saved cursor; field 2
           // reads 0 and ends the pass.
           Raw("\x1b[?1049h\x1b[?47h\x1b" "7", 0, 0, 0),
       }});
  // clang-format on

  tables.push_back({"TitleIconAndClipboardSequences",
                    {
                        Rec("0001", " ", "0065", " ", "0123", 1, 65, 123),
                        // Title "P0066" ended by BEL, which is the console's tone.
                        Rec("\x1b]0;", "P", "0066", "\a", "0002", 0, 66, 2),
                        // Title ended by ST (ESC \).
                        Rec("\x1b]2;", "x", "0067", "\x1b", "\\pwn", 0, 67, 0),
                        // Clipboard read: the terminal would answer with its content.
                        Rec("\x1b]52", ";", "0068", ";", "?\a00", 0, 68, 0),
                        // Icon name.
                        Rec("\x1b]1;", "i", "0069", "\a", "0003", 0, 69, 3),
                        // Hyperlink opener.
                        Rec("\x1b]8;", ";", "0070", "\x1b", "\\ab\x1b", 0, 70, 0),
                        // Clipboard write of "pwned"; field 2 reads 0 and ends the pass.
                        Raw("\x1b]52;c;cHduZWQ=\a", 0, 0, 0),
                    }});

  // The 8-bit controls: CSI, OSC, ST, DCS and all of 128 to 159, raw; then CSI
  // and OSC as UTF-8 (U+009B, U+009D), and a right-to-left override.
  std::vector<Record> c1 = {
      // clang-format off
      Rec("\x9b" "2J\x9b", "\x9d", "0065", "\x9c", "0123", 0, 65, 123),
      Rec("\x9d" "0;P", "\x9c", "0066", "\x90", "q\x9c\x9e\x9f", 0, 66, 0),
  };
  // clang-format on
  for (Record& r : Spread(Bytes(0x80, 0x9F), 2)) c1.push_back(r);
  // clang-format off
  c1.push_back(Rec("\xc2\x9b" "2J", " ", "0071", " ", "\xc2\x9d" "0;", 0, 71, 0));
  c1.push_back(Rec("\xe2\x80\xae" "1", " ", "0072", " ", "0005", 0, 72, 5));
  c1.push_back(Raw("\xc2\x9d" "0;pwned\xc2\x9c\xc2\x9b" "2Jx", 0, 0, 0));
  // clang-format on
  tables.push_back({"EightBitControls", c1});

  // Every byte below 32 but the four console controls, and DEL: each is drawn
  // as its glyph, TAB, VT, FF, SO, SI, ENQ, CAN, SUB and ESC too. The first
  // record carries them into the ruler.
  std::vector<Record> c0 = Spread(Bytes(0x00, 0x1F, "\x07\x08\x0a\x0d"sv) + "\x7f\x1b\x7f", 0);
  tables.push_back({"ControlBytesAsGlyphs", c0});

  // The console controls act: 7 sounds (also in the ruler), 8 steps back, 10
  // moves down, 13 returns; none is drawn.
  tables.push_back({"ConsoleControlsAct",
                    {
                        Rec("\a\a01", " ", "0065", " ", "0123", 0, 65, 123),
                        Rec("AB\bC", " ", "0066", " ", "0001", 0, 66, 1),
                        Rec("X\nYZ", " ", "0067", " ", "0002", 0, 67, 2),
                        Rec("PQ\rR", " ", "0068", " ", "0003", 0, 68, 3),
                        Rec("\b\b\b\b", "\a", "0069", "\r", "\n\n\n\n", 0, 69, 0),
                        Rec("\x1b\a\x1b\b", "\x1b", "0070", "\n", "\x1b\r\x1b[", 0, 70, 0),
                    }});
  return tables;
}

// ----- A model of the windows that show records -----

// A console window's interior: writing wraps after its last column and scrolls
// at its bottom; 13, 10, 8 and 7 act as the console's controls.
struct WindowModel {
  int width = 0;
  int height = 0;
  std::vector<std::u32string> rows;
  std::vector<std::vector<int>> sources;  // the byte drawn in each cell, -1 where none was
  int x = 0;                              // 0-based cursor
  int y = 0;
  int bells = 0;
};

WindowModel NewWindow(int width, int height) {
  WindowModel w;
  w.width = width;
  w.height = height;
  w.rows.assign(static_cast<size_t>(height), std::u32string(static_cast<size_t>(width), U' '));
  w.sources.assign(static_cast<size_t>(height), std::vector<int>(static_cast<size_t>(width), -1));
  return w;
}

void ModelLineFeed(WindowModel& w) {
  if (w.y < w.height - 1) {
    ++w.y;
    return;
  }
  w.rows.erase(w.rows.begin());
  w.rows.emplace_back(static_cast<size_t>(w.width), U' ');
  w.sources.erase(w.sources.begin());
  w.sources.emplace_back(static_cast<size_t>(w.width), -1);
}

void ModelByte(WindowModel& w, unsigned char b) {
  switch (b) {
    case 13:
      w.x = 0;
      return;
    case 10:
      ModelLineFeed(w);
      return;
    case 8:
      if (w.x > 0) --w.x;
      return;
    case 7:
      ++w.bells;
      return;
    default:
      break;
  }
  w.rows[static_cast<size_t>(w.y)][static_cast<size_t>(w.x)] = Glyph(b);
  w.sources[static_cast<size_t>(w.y)][static_cast<size_t>(w.x)] = b;
  if (++w.x == w.width) {
    w.x = 0;
    ModelLineFeed(w);
  }
}

void ModelText(WindowModel& w, std::string_view text) {
  for (char c : text) ModelByte(w, static_cast<unsigned char>(c));
}

void ModelLineEnd(WindowModel& w) { ModelText(w, "\r\n"); }

// What a whole run on a table shows and writes.
struct RunModel {
  WindowModel ruler = NewWindow(77, 3);    // window 5, at the question
  WindowModel bytes = NewWindow(18, 18);   // window 1
  WindowModel lines = NewWindow(18, 18);   // window 2
  WindowModel values = NewWindow(18, 18);  // window 3
  std::string table = std::string(2000, '\0');
  int records = 0;  // converted before the pass ended
  int Bells() const { return ruler.bells + bytes.bells + lines.bells + values.bells; }
};

RunModel ModelRun(const std::vector<Record>& records) {
  RunModel m;
  // The ruler: scale, the first line up to its carriage return with blanks as
  // tildes, the markers of the default layout.
  const std::string& first = records.front().bytes;
  std::string firstLine = first.substr(0, first.find('\r'));
  for (char& c : firstLine) c = c == ' ' ? '~' : c;
  ModelText(m.ruler, "123456789012345678901234567890123456789012345678901234567890123456789");
  ModelLineEnd(m.ruler);
  ModelText(m.ruler, firstLine);
  ModelLineEnd(m.ruler);
  ModelText(m.ruler, "^..^.^..^.^..^.<" + std::string(53, '.'));

  for (const Record& r : records) {
    for (size_t i = 0; i < r.bytes.size(); ++i) {
      ModelText(m.bytes, std::to_string(i + 1) + "  -  ");
      ModelByte(m.bytes, static_cast<unsigned char>(r.bytes[i]));
      ModelLineEnd(m.bytes);
    }
    ModelText(m.lines, r.bytes);
    ModelLineEnd(m.lines);
    ModelText(m.values, std::to_string(r.v1) + " * " + std::to_string(r.v2) + " * " + std::to_string(r.v3));
    ModelLineEnd(m.values);
    if (r.v3 >= 1 && r.v3 <= 2000) m.table[static_cast<size_t>(r.v3 - 1)] = static_cast<char>(r.v2 & 0xFF);
    ++m.records;
    if (r.v2 == 0) break;
  }
  return m;
}

// ----- Reading the screen against the model -----

// The cells of an interior whose top left cell is (x1, y1), one row per line.
std::string ScreenRows(const PtySession& s, int x1, int y1, int width, int height) {
  std::string text;
  for (int y = y1; y < y1 + height; ++y) {
    std::u32string row;
    for (int x = x1; x < x1 + width; ++x) row += PtyCell(s, x, y).glyph;
    text += "[" + Utf8Encode(row) + "]\n";
  }
  return text;
}

// The model's rows as the screen must show them from (x1, y1). On a single-byte
// terminal only cells of printable ASCII bytes (and blanks never written) are
// known; every other cell takes what the screen shows.
std::string ModelRows(const WindowModel& w, const PtySession& s, int x1, int y1) {
  std::string text;
  for (size_t y = 0; y < w.rows.size(); ++y) {
    std::u32string row = w.rows[y];
    for (size_t x = 0; s.charset != PtyCharset::Utf8 && x < row.size(); ++x) {
      const int b = w.sources[y][x];
      if (b != -1 && (b < 0x20 || b >= 0x7F)) {
        row[x] = PtyCell(s, x1 + static_cast<int>(x), y1 + static_cast<int>(y)).glyph;
      }
    }
    text += "[" + Utf8Encode(row) + "]\n";
  }
  return text;
}

struct Interior {
  const char* name;
  int x1, y1;
  const WindowModel RunModel::*model;
};

constexpr Interior Interiors[] = {
    {"byte view", 2, 7, &RunModel::bytes},
    {"line view", 22, 7, &RunModel::lines},
    {"analysis view", 42, 7, &RunModel::values},
};

bool InteriorsMatch(const PtySession& s, const RunModel& m) {
  for (const Interior& in : Interiors) {
    const WindowModel& w = m.*in.model;
    if (ScreenRows(s, in.x1, in.y1, w.width, w.height) != ModelRows(w, s, in.x1, in.y1)) return false;
  }
  return true;
}

// Every frame as drawn at the start, and every cell of the windows in the
// window's colours (white on blue, the ruler white on cyan) with no blink,
// underline or reverse: no byte of a table changed a colour or a frame.
void ExpectFramesAndColours(const PtySession& s) {
  lektabtest::ExpectFrames(s);
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(PtyCell(s, 80, y).glyph, U' ') << "column 80, row " << y;
}

// ----- Reading what lektab wrote to the terminal -----

struct TranscriptFindings {
  int bells = 0;
  std::vector<std::string> problems;  // each with its offset
};

std::string Hex(std::string_view bytes) {
  std::string out;
  char hex[4];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X ", b);
    out += hex;
  }
  return out;
}

void Problem(TranscriptFindings& f, size_t at, const std::string& what, std::string_view bytes) {
  f.problems.push_back("at " + std::to_string(at) + ": " + what + " (" + Hex(bytes) + ")");
}

// lektab's own control sequences: cursor position (H), cursor forward (C), the
// pen (m), showing and hiding the cursor, and the cursor's shape; and its
// questions at the start (the kitty keyboard flags, the device attributes) and
// the keyboard flag pushed and popped.
bool OwnSequence(std::string_view params, std::string_view intermediates, char final) {
  const bool digits = params.find_first_not_of("0123456789;") == std::string_view::npos;
  if (intermediates.empty() && digits && (final == 'H' || final == 'C' || final == 'm')) return true;
  if (intermediates.empty() && params == "?25" && (final == 'h' || final == 'l')) return true;
  if (intermediates.empty() && final == 'u' && (params == "?" || params == ">1" || params == "<")) return true;
  if (intermediates.empty() && final == 'c' && params.empty()) return true;
  return intermediates == " " && final == 'q' && params.size() <= 1 && digits;
}

// Length of the UTF-8 sequence at text[i] and its code point; 0 when malformed
// (a lone continuation byte, a raw C1 byte, an overlong or cut sequence).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t* code) {
  const auto b = static_cast<unsigned char>(text[i]);
  const size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  char32_t c = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; ++k) {
    const auto cont = static_cast<unsigned char>(text[i + k]);
    if ((cont & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cont & 0x3F);
  }
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
  *code = c;
  return n;
}

// An erase of the display is allowed only at the head of the first frame,
// before any glyph was written. Bytes of 0x80 and more are read as the
// terminal does: as UTF-8, as Latin-1 (0x80 to 0x9F are C1 controls there), or
// not at all (ASCII). On the single-byte terminals lektab selects the
// line-drawing set and the normal one (ESC ( 0, ESC ( B).
TranscriptFindings ReadTranscript(std::string_view t, PtyCharset charset = PtyCharset::Utf8) {
  TranscriptFindings f;
  bool glyphWritten = false;
  size_t i = 0;
  while (i < t.size()) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b == 0x1B) {
      const bool setChoice =
          charset != PtyCharset::Utf8 && i + 2 < t.size() && t[i + 1] == '(' && (t[i + 2] == '0' || t[i + 2] == 'B');
      if (setChoice) {
        i += 3;
        continue;
      }
      // The question for the cursor style (DECRQSS of DECSCUSR) is lektab's own string.
      static constexpr std::string_view CursorStyleQuery = "\x1bP$q q\x1b\\";
      if (t.substr(i, CursorStyleQuery.size()) == CursorStyleQuery) {
        i += CursorStyleQuery.size();
        continue;
      }
      if (i + 1 >= t.size() || t[i + 1] != '[') {
        Problem(f, i, i + 1 < t.size() && t[i + 1] == ']' ? "an OSC sequence" : "an escape that is no CSI",
                t.substr(i, 8));
        ++i;
        continue;
      }
      size_t j = i + 2;
      while (j < t.size() && t[j] >= 0x30 && t[j] <= 0x3F) ++j;
      const size_t paramsEnd = j;
      while (j < t.size() && t[j] >= 0x20 && t[j] <= 0x2F) ++j;
      if (j >= t.size() || t[j] < 0x40 || t[j] > 0x7E) {
        Problem(f, i, "a broken CSI sequence", t.substr(i, j - i + 1));
        i = j;
        continue;
      }
      const std::string_view params = t.substr(i + 2, paramsEnd - i - 2);
      const std::string_view intermediates = t.substr(paramsEnd, j - paramsEnd);
      const bool firstErase = !glyphWritten && params == "2" && intermediates.empty() && t[j] == 'J';
      if (!firstErase && !OwnSequence(params, intermediates, t[j])) {
        Problem(f, i, "a CSI sequence lektab does not send", t.substr(i, j - i + 1));
      }
      i = j + 1;
      continue;
    }
    if (b == 0x07) {
      ++f.bells;
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      Problem(f, i, "a control byte", t.substr(i, 1));
      ++i;
      continue;
    }
    glyphWritten = true;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (charset != PtyCharset::Utf8) {
      if (charset == PtyCharset::Ascii || b < 0xA0) {
        Problem(f, i, charset == PtyCharset::Ascii ? "a byte beyond ASCII" : "a C1 control byte", t.substr(i, 1));
      }
      ++i;
      continue;
    }
    char32_t code = 0;
    const size_t n = DecodeUtf8(t, i, &code);
    if (n == 0) {
      Problem(f, i, b < 0xA0 ? "a raw C1 byte" : "a byte that is no UTF-8", t.substr(i, 4));
      ++i;
      continue;
    }
    if (code >= 0x80 && code < 0xA0) Problem(f, i, "a C1 control in UTF-8", t.substr(i, n));
    i += n;
  }
  return f;
}

// ----- The runs -----

// The terminal after (part of) a run: no title, no icon name, no alternate
// screen, a bell for every 7 written and no other (bells < 0: not counted, the
// run was cut short), and in every byte lektab wrote nothing but its own
// sequences.
void ExpectNothingReachedTheTerminal(const PtySession& s, int bells) {
  EXPECT_EQ(s.titleSets, 0) << "title \"" << s.title << "\"";
  EXPECT_EQ(s.iconName, "");
  EXPECT_FALSE(s.altScreenEver);
  const TranscriptFindings found = ReadTranscript(s.transcript, s.charset);
  if (bells >= 0) {
    EXPECT_EQ(s.bells, bells);
    EXPECT_EQ(found.bells, bells) << "BEL bytes";
  }
  std::string problems;
  for (const std::string& p : found.problems) problems += p + "\n";
  EXPECT_TRUE(found.problems.empty()) << found.problems.size() << " problems in what lektab wrote:\n" << problems;
}

// A terminal of one character set, and the locale that makes lektab use it.
struct TerminalKind {
  const char* name;
  PtyCharset charset;
  const char* locale;
  const char* charmap;  // built with localedef from de_DE, or null: the locale exists
};

void PrintTo(const TerminalKind& t, std::ostream* os) { *os << t.name; }

constexpr TerminalKind Terminals[] = {
    {"Utf8", PtyCharset::Utf8, "C.UTF-8", nullptr},
    {"Ascii", PtyCharset::Ascii, "C", nullptr},
    {"Latin1", PtyCharset::Latin1, "de_DE.ISO-8859-1", "ISO-8859-1"},
};

// Folder of the locales built for the run of this test program, or empty when
// localedef could not build them.
const std::string& BuiltLocales() {
  static ScratchDir dir;
  static std::string path;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const std::string command = "localedef -i de_DE -f ISO-8859-1 '";
    if (ScratchDirMake(dir) &&
        std::system((command + ScratchPath(dir, "de_DE.ISO-8859-1") + "' >/dev/null 2>&1").c_str()) == 0)
      path = dir.path;
  }
  return path;
}

using HostileRun = std::tuple<HostileTable, TerminalKind>;

class HostileBytes : public lektabtest::LektabTest, public ::testing::WithParamInterface<HostileRun> {};

std::string RecordsAsHex(const std::vector<Record>& records) {
  std::string text;
  for (const Record& r : records) text += Hex(r.bytes) + "\n";
  return text;
}

TEST_P(HostileBytes, EveryByteIsAGlyphOrAControl) {
  const HostileTable& table = std::get<0>(GetParam());
  const TerminalKind& terminal = std::get<1>(GetParam());
  SCOPED_TRACE("records:\n" + RecordsAsHex(table.records));
  std::string input;
  for (const Record& r : table.records) {
    ASSERT_EQ(r.bytes.size(), 16u) << "a record of the fixture is not 16 bytes: " << Hex(r.bytes);
    input += r.bytes;
  }
  ASSERT_EQ(table.records.front().bytes.find('\r'), 14u) << "the first carriage return must be byte 15";
  const RunModel m = ModelRun(table.records);
  ASSERT_EQ(m.records, static_cast<int>(table.records.size())) << "the pass ends at the last record";

  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  options.charset = terminal.charset;
  options.env = {std::string("LC_ALL=") + terminal.locale, std::string("LANG=") + terminal.locale};
  if (terminal.charmap != nullptr) {
    if (BuiltLocales().empty()) {
      GTEST_SKIP() << lektabtest::MissingPackage("locales",
                                                 std::string("localedef cannot build ") + terminal.locale + " here");
    }
    options.env.push_back("LOCPATH=" + BuiltLocales());
  }
  ASSERT_TRUE(Start(input, options));

  // At the question: the ruler shows the first line byte for byte.
  if (!lektabtest::SettledAtQuestion(s, QuestionEnd)) {
    ADD_FAILURE() << "no question\n" << PtyDump(s) << "stdout: " << s.out;
    ExpectNothingReachedTheTerminal(s, -1);
    return;
  }
  EXPECT_EQ(ScreenRows(s, 2, 2, 77, 3), ModelRows(m.ruler, s, 2, 2)) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "n"));

  // After the pass, waiting for Enter at the top left: the three views as the
  // model has them.
  const bool converted = PtyWaitSettled(s, [&m](const PtySession& t) {
    return PtyCursorAt(t, lektabtest::FirstWaitX, lektabtest::FirstWaitY, true) && InteriorsMatch(t, m);
  });
  for (const Interior& in : Interiors) {
    const WindowModel& w = m.*in.model;
    EXPECT_EQ(ScreenRows(s, in.x1, in.y1, w.width, w.height), ModelRows(w, s, in.x1, in.y1)) << in.name;
  }
  if (!converted) {
    ADD_FAILURE() << "the views never matched the model\n" << PtyDump(s);
    ExpectNothingReachedTheTerminal(s, -1);
    return;
  }
  EXPECT_EQ(ScreenRows(s, 2, 2, 77, 3), ModelRows(m.ruler, s, 2, 2));
  ExpectFramesAndColours(s);
  std::string written;
  ASSERT_TRUE(ScratchRead(dir, "lektion.lis", &written));
  EXPECT_TRUE(written == m.table) << "the table holds what the records say";

  // The listing, then the end.
  ASSERT_TRUE(PtyType(s, "\r"));
  const std::string last = "2000 * " + std::to_string(static_cast<unsigned char>(m.table[1999]));
  if (!lektabtest::SettledAtListing(s, last.c_str())) {
    ADD_FAILURE() << "no listing\n" << PtyDump(s);
    ExpectNothingReachedTheTerminal(s, -1);
    return;
  }
  ASSERT_TRUE(PtyType(s, "\r"));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(s.out, "");
  ExpectFramesAndColours(s);
  for (const Interior& in : Interiors) {
    const WindowModel& w = m.*in.model;
    EXPECT_EQ(ScreenRows(s, in.x1, in.y1, w.width, w.height), ModelRows(w, s, in.x1, in.y1))
        << in.name << " after the end";
  }

  termios after;
  ASSERT_TRUE(PtyModes(s, &after));
  std::string diff;
  EXPECT_TRUE(PtyModesEqual(s.startModes, after, &diff)) << diff;
  ExpectNothingReachedTheTerminal(s, m.Bells());
}

std::string RunName(const ::testing::TestParamInfo<HostileRun>& param) {
  return std::string(std::get<0>(param.param).name) + "_On" + std::get<1>(param.param).name;
}

INSTANTIATE_TEST_SUITE_P(Tables, HostileBytes,
                         ::testing::Combine(::testing::ValuesIn(Tables()), ::testing::ValuesIn(Terminals)), RunName);

// The reader of the transcript itself finds what it is there to find.
TEST(TranscriptReader, FindsEveryKindOfForeignByte) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t problems;
    int bells;
  };
  // clang-format off
  const Case cases[] = {
      {"lektab's own", "\x1b[H\x1b[0;97;44m\xe2\x94\x8c\x1b[5C\x1b[?25l\x1b[2 q\x1b[?25h\x1b[12;3H", 0, 0},
      {"lektab's questions and keyboard flag", "\x1b[?u\x1bP$q q\x1b\\\x1b[c\x1b[>1u\x1b[<u", 0, 0},
      {"another DCS", "\x1bP$q m\x1b\\", 2, 0},
      {"another keyboard flag", "\x1b[>31u", 1, 0},
      {"bells", "a\ab\a", 0, 2},
      {"erase display before the first glyph", "\x1b[0m\x1b[H\x1b[2J\x1b[H", 0, 0},
      {"erase display after a glyph", "\x1b[Ha\x1b[2J", 1, 0},
      {"alternate screen", "\x1b[?1049h", 1, 0},
      {"OSC title", "\x1b]0;pwned\a", 1, 1},
      {"reset", "\x1b" "c", 1, 0},
      {"raw CSI", "\x9b" "2J", 1, 0},
      {"UTF-8 CSI", "\xc2\x9b" "2J", 1, 0},
      {"raw OSC", "\x9d" "0;x\x9c", 2, 0},
      {"carriage return, line feed, tab, DEL", "\r\n\t\x7f", 4, 0},
      {"cut UTF-8", "\xe2\x94", 2, 0},
      {"overlong", "\xc0\x9b", 2, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    const TranscriptFindings f = ReadTranscript(c.bytes);
    EXPECT_EQ(f.problems.size(), c.problems) << c.name;
    EXPECT_EQ(f.bells, c.bells) << c.name;
  }
  // The same reader for single-byte terminals.
  EXPECT_EQ(ReadTranscript("\x1b(0lqk\x1b(B", PtyCharset::Latin1).problems.size(), 0u);
  EXPECT_EQ(ReadTranscript("\x1b(0lqk\x1b(B", PtyCharset::Utf8).problems.size(), 2u) << "no set choice in UTF-8";
  EXPECT_EQ(ReadTranscript("\xe4\xa2\xff", PtyCharset::Latin1).problems.size(), 0u);
  // clang-format off
  EXPECT_EQ(ReadTranscript("\x9b" "2J\x9d\x85", PtyCharset::Latin1).problems.size(), 3u);
  // clang-format on
  EXPECT_EQ(ReadTranscript("\xe4", PtyCharset::Ascii).problems.size(), 1u);
}

}  // namespace
