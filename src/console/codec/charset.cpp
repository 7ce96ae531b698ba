// The terminal's character set (see charset.h): the UTF-8 table as a constant,
// and the tables of other locales built with iconv from three fixed tables of
// this file: the line-drawing shape of box drawing and a few signs, and the
// nearest ASCII character of every glyph of code page 437 beyond ASCII. Also
// messages put into a table's set.
#include "console/codec/charset.h"

#include <iconv.h>
#include <strings.h>

#include <cstring>

#include "console/codec/cp437.h"

namespace {

// No glyph of code page 437 is a code point that a terminal would take as a
// control, so a glyph sent as itself (UTF-8) never is one either; and every
// one is of plane 0, three bytes of UTF-8 at most.
constexpr bool GlyphsArePrintableInPlane0() {
  for (const char32_t code : Cp437ToUnicode)
    if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code >= 0x10000) return false;
  return true;
}
static_assert(GlyphsArePrintableInPlane0());

// Writes code, of plane 0, as UTF-8 to bytes; returns the length. For the
// constant table only: the keys come from iconv as UTF-8.
consteval uint8_t EncodeUtf8(char32_t code, char* bytes) {
  if (code < 0x80) {
    bytes[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  bytes[0] = static_cast<char>(0xE0 | (code >> 12));
  bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
  return 3;
}

consteval Charset MakeUtf8Charset() {
  Charset charset{};
  charset.Utf8 = true;
  for (int b = 0; b < 256; ++b) {
    CharsetGlyph& glyph = charset.Of[b];
    glyph.Length = EncodeUtf8(Cp437ToUnicode[b], glyph.Bytes);
  }
  charset.Times.Length = EncodeUtf8(U'\u00D7', charset.Times.Bytes);
  return charset;
}

// The VT100 character of the line-drawing set that draws a glyph. A glyph with
// two rows is tried in order (the Linux console's board 'h' before the
// checkerboard 'a' that every VT100 has). Keys beyond the VT100's own (arrows
// + , - ., block 0, board h) are terminfo's, and only used when acsc has them.
struct LineDrawingShape {
  char32_t Glyph;
  char Vt100;
};

// clang-format off
constexpr LineDrawingShape LineDrawingShapes[] = {
    // Lines, corners, tees and the cross; double and mixed lines as single.
    {U'─', 'q'}, {U'═', 'q'}, {U'│', 'x'}, {U'║', 'x'},
    {U'┌', 'l'}, {U'╔', 'l'}, {U'╒', 'l'}, {U'╓', 'l'},
    {U'┐', 'k'}, {U'╗', 'k'}, {U'╕', 'k'}, {U'╖', 'k'},
    {U'└', 'm'}, {U'╚', 'm'}, {U'╘', 'm'}, {U'╙', 'm'},
    {U'┘', 'j'}, {U'╝', 'j'}, {U'╛', 'j'}, {U'╜', 'j'},
    {U'├', 't'}, {U'╠', 't'}, {U'╞', 't'}, {U'╟', 't'},
    {U'┤', 'u'}, {U'╣', 'u'}, {U'╡', 'u'}, {U'╢', 'u'},
    {U'┬', 'w'}, {U'╦', 'w'}, {U'╤', 'w'}, {U'╥', 'w'},
    {U'┴', 'v'}, {U'╩', 'v'}, {U'╧', 'v'}, {U'╨', 'v'},
    {U'┼', 'n'}, {U'╬', 'n'}, {U'╪', 'n'}, {U'╫', 'n'},
    // Shades and the block.
    {U'░', 'h'}, {U'░', 'a'}, {U'▒', 'a'}, {U'▓', 'a'}, {U'█', '0'},
    // Signs of the VT100's set, and terminfo's arrows.
    {U'♦', '`'}, {U'°', 'f'}, {U'±', 'g'}, {U'≤', 'y'}, {U'≥', 'z'}, {U'π', '{'},
    {U'£', '}'}, {U'·', '~'}, {U'∙', '~'}, {U'•', '~'},
    {U'→', '+'}, {U'←', ','}, {U'↑', '-'}, {U'↓', '.'},
};
// clang-format on

// One cell, one character: the ASCII character nearest to a glyph.
struct AsciiNear {
  char32_t Glyph;
  char Ascii;
};

// clang-format off
constexpr AsciiNear AsciiNearest[] = {
    // Pictures of bytes 1 to 31 and 127.
    {U'☺', 'o'}, {U'☻', 'o'}, {U'♥', '*'}, {U'♦', '*'}, {U'♣', '*'}, {U'♠', '*'}, {U'•', '*'},
    {U'◘', '#'}, {U'○', 'o'}, {U'◙', '#'}, {U'♂', '*'}, {U'♀', '*'}, {U'♪', '*'}, {U'♫', '*'},
    {U'☼', '*'}, {U'►', '>'}, {U'◄', '<'}, {U'↕', '|'}, {U'‼', '!'}, {U'¶', 'P'}, {U'§', 'S'},
    {U'▬', '-'}, {U'↨', '|'}, {U'↑', '^'}, {U'↓', 'v'}, {U'→', '>'}, {U'←', '<'}, {U'∟', 'L'},
    {U'↔', '-'}, {U'▲', '^'}, {U'▼', 'v'}, {U'⌂', '^'},
    // Letters with accents, and signs.
    {U'Ç', 'C'}, {U'ü', 'u'}, {U'é', 'e'}, {U'â', 'a'}, {U'ä', 'a'}, {U'à', 'a'}, {U'å', 'a'},
    {U'ç', 'c'}, {U'ê', 'e'}, {U'ë', 'e'}, {U'è', 'e'}, {U'ï', 'i'}, {U'î', 'i'}, {U'ì', 'i'},
    {U'Ä', 'A'}, {U'Å', 'A'}, {U'É', 'E'}, {U'æ', 'a'}, {U'Æ', 'A'}, {U'ô', 'o'}, {U'ö', 'o'},
    {U'ò', 'o'}, {U'û', 'u'}, {U'ù', 'u'}, {U'ÿ', 'y'}, {U'Ö', 'O'}, {U'Ü', 'U'}, {U'¢', 'c'},
    {U'£', 'L'}, {U'¥', 'Y'}, {U'₧', 'P'}, {U'ƒ', 'f'}, {U'á', 'a'}, {U'í', 'i'}, {U'ó', 'o'},
    {U'ú', 'u'}, {U'ñ', 'n'}, {U'Ñ', 'N'}, {U'ª', 'a'}, {U'º', 'o'}, {U'¿', '?'}, {U'⌐', '-'},
    {U'¬', '-'}, {U'¡', '!'}, {U'«', '<'}, {U'»', '>'},
    // Box drawing, shades and blocks, for a terminal without line drawing.
    {U'░', '#'}, {U'▒', '#'}, {U'▓', '#'}, {U'█', '#'}, {U'▄', '_'}, {U'▌', '|'}, {U'▐', '|'},
    {U'▀', '-'}, {U'─', '-'}, {U'│', '|'}, {U'═', '='}, {U'║', '|'},
    {U'┌', '+'}, {U'┐', '+'}, {U'└', '+'}, {U'┘', '+'}, {U'├', '+'}, {U'┤', '+'}, {U'┬', '+'},
    {U'┴', '+'}, {U'┼', '+'}, {U'╔', '+'}, {U'╗', '+'}, {U'╚', '+'}, {U'╝', '+'}, {U'╠', '+'},
    {U'╣', '+'}, {U'╦', '+'}, {U'╩', '+'}, {U'╬', '+'}, {U'╒', '+'}, {U'╓', '+'}, {U'╕', '+'},
    {U'╖', '+'}, {U'╘', '+'}, {U'╙', '+'}, {U'╛', '+'}, {U'╜', '+'}, {U'╞', '+'}, {U'╟', '+'},
    {U'╡', '+'}, {U'╢', '+'}, {U'╤', '+'}, {U'╥', '+'}, {U'╧', '+'}, {U'╨', '+'}, {U'╪', '+'},
    {U'╫', '+'},
    // Greek and mathematics.
    {U'α', 'a'}, {U'ß', 's'}, {U'Γ', 'G'}, {U'π', 'p'}, {U'Σ', 'S'}, {U'σ', 's'}, {U'µ', 'u'},
    {U'τ', 't'}, {U'Φ', 'F'}, {U'Θ', 'O'}, {U'Ω', 'O'}, {U'δ', 'd'}, {U'∞', '8'}, {U'φ', 'f'},
    {U'ε', 'e'}, {U'∩', 'n'}, {U'≡', '='}, {U'±', '+'}, {U'≥', '>'}, {U'≤', '<'}, {U'⌠', '('},
    {U'⌡', ')'}, {U'÷', '/'}, {U'≈', '~'}, {U'°', 'o'}, {U'∙', '.'}, {U'·', '.'}, {U'√', 'v'},
    {U'ⁿ', 'n'}, {U'²', '2'}, {U'■', '#'}, {U'\u00A0', ' '},
    // Signs of messages beyond code page 437.
    {U'\u00D7', 'x'},
};
// clang-format on

char NearestAscii(char32_t glyph) {
  for (const AsciiNear& near : AsciiNearest)
    if (near.Glyph == glyph) return near.Ascii;
  return '?';
}

// The terminal's character for each VT100 character of its line-drawing set,
// from terminfo's acsc; 0 where it has none. A pair whose character is not
// printable ASCII (a set selected some other way) is left out. Indexed by any
// byte, so that a key beyond ASCII (no VT100 character) needs no check.
struct LineDrawingMap {
  char Of[256];
};

LineDrawingMap ParseAcsc(const char* acsc) {
  LineDrawingMap map{};
  if (acsc == nullptr) return map;
  for (std::size_t i = 0; acsc[i] != '\0' && acsc[i + 1] != '\0'; i += 2) {
    const auto key = static_cast<unsigned char>(acsc[i]);
    const auto shown = static_cast<unsigned char>(acsc[i + 1]);
    if (shown > 0x20 && shown < 0x7F) map.Of[key] = static_cast<char>(shown);
  }
  return map;
}

char LineDrawingOf(char32_t glyph, const LineDrawingMap& map) {
  for (const LineDrawingShape& shape : LineDrawingShapes)
    if (shape.Glyph == glyph && map.Of[static_cast<unsigned char>(shape.Vt100)] != 0)
      return map.Of[static_cast<unsigned char>(shape.Vt100)];
  return 0;
}

constexpr bool PrintableByte(unsigned char b) { return b >= 0x20 && b != 0x7F && !(b >= 0x80 && b < 0xA0); }

// The glyph as one printable byte of the set cd converts to, or -1. A glyph the
// set has only as several bytes (a multibyte set, or a shift) is none.
int SingleByte(iconv_t cd, char32_t code) {
  char in[4] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                static_cast<char>((code >> 16) & 0xFF), static_cast<char>(code >> 24)};
  char out[16];
  char* inPointer = in;
  char* outPointer = out;
  std::size_t inLeft = sizeof in;
  std::size_t outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPointer, &inLeft, &outPointer, &outLeft) != 0) return -1;  // failed, or not reversible
  if (iconv(cd, nullptr, nullptr, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) return -1;
  if (outPointer - out != 1) return -1;
  const auto b = static_cast<unsigned char>(out[0]);
  return PrintableByte(b) ? b : -1;
}

// Reads one character of UTF-8 at text (n bytes left, n > 0) into code;
// returns its length. A malformed sequence reads as one byte, code 0xFFFD.
int DecodeUtf8(const char* text, int n, char32_t& code) {
  const auto b = static_cast<unsigned char>(text[0]);
  const int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  code = 0xFFFD;
  if (length == 0 || length > n) return 1;
  char32_t value = length == 1 ? b : b & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) return 1;
    value = (value << 6) | (c & 0x3F);
  }
  code = value;
  return length;
}

// The character that byte b of the set cd converts from (to UTF-8) stands
// for, with its UTF-8 in key (cleared before); 0 when b is none, or several
// characters (which do not fit, or read as one that is not all of them).
// Sets that hold a letter back for the marks that may follow it (Vietnamese
// TCVN and CP1258, Hebrew CP1255) give it at the flush.
char32_t CharacterOf(iconv_t cd, unsigned char b, CharsetKey& key) {
  char in[1] = {static_cast<char>(b)};
  char* inPointer = in;
  char* outPointer = key.Bytes;
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof key.Bytes;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPointer, &inLeft, &outPointer, &outLeft) != 0) return 0;
  if (iconv(cd, nullptr, nullptr, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  // No output leaves the cleared byte 0, read as one byte: not n.
  const int n = static_cast<int>(outPointer - key.Bytes);
  char32_t code = 0;
  if (DecodeUtf8(key.Bytes, n, code) != n) return 0;
  key.Length = static_cast<uint8_t>(n);
  return code;
}

void BuildGlyphs(Charset& charset, iconv_t cd, const LineDrawingMap& lines) {
  for (int b = 0; b < 256; ++b) {
    const char32_t code = Cp437ToUnicode[b];
    CharsetGlyph& glyph = charset.Of[b];
    glyph = CharsetGlyph{};
    glyph.Length = 1;
    int single = -1;
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      single = SingleByte(cd, code);
    } else if (code < 0x7F) {
      single = static_cast<int>(code);
    }
    const char line = single < 0 ? LineDrawingOf(code, lines) : 0;
    if (single >= 0) {
      glyph.Bytes[0] = static_cast<char>(single);
    } else if (line != 0) {
      glyph.Bytes[0] = line;
      glyph.LineDrawing = true;
    } else {
      glyph.Bytes[0] = NearestAscii(code);
    }
  }
  const int times = cd != reinterpret_cast<iconv_t>(-1) ? SingleByte(cd, U'\u00D7') : -1;
  charset.Times = CharsetGlyph{};
  charset.Times.Length = 1;
  charset.Times.Bytes[0] = times >= 0 ? static_cast<char>(times) : NearestAscii(U'\u00D7');
}

// The keys of the set cd converts from; none beyond ASCII without one (ASCII
// itself has no character of 0x80 or more).
void BuildKeys(Charset& charset, iconv_t cd) {
  for (int b = 0x80; b < 0x100; ++b) {
    CharsetKey& key = charset.Keys[b - 0x80];
    key = CharsetKey{};
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    const char32_t code = CharacterOf(cd, static_cast<unsigned char>(b), key);
    if (code < 0xA0) key = CharsetKey{};
    // A C1 control of the set (ISO-8859's 0x80 to 0x9F) goes on as the raw
    // 8-bit control it is, which the key decoder reads as such (CSI, the
    // introducers and end of control strings); sets that have characters there
    // (CP1252, KOI8-R) give those characters.
    if (code >= 0x80 && code < 0xA0) {
      key.Bytes[0] = static_cast<char>(b);
      key.Length = 1;
    }
  }
}

// The glyph that shows code in charset's set, outside the line-drawing set.
CharsetGlyph MessageGlyph(const Charset& charset, char32_t code) {
  if (code == U'\u00D7') return charset.Times;
  for (int b = 1; b < 256; ++b) {
    if (b == 0x20 || b == 0x7F || Cp437ToUnicode[b] != code) continue;
    if (!charset.Of[b].LineDrawing) return charset.Of[b];
    break;
  }
  CharsetGlyph glyph{};
  glyph.Length = 1;
  glyph.Bytes[0] = NearestAscii(code);
  return glyph;
}

}  // namespace

constexpr Charset Utf8CharsetValue = MakeUtf8Charset();
const Charset Utf8Charset = Utf8CharsetValue;

bool CharsetCodesetIsUtf8(const char* codeset) {
  // The process stays in the C locale: ASCII's letters only fold.
  return codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

bool CharsetBuild(Charset& charset, const char* codeset, const char* acsc) {
  if (CharsetCodesetIsUtf8(codeset)) {
    charset = Utf8Charset;
    return true;
  }
  charset.Utf8 = false;
  iconv_t cd = codeset != nullptr ? iconv_open(codeset, "UTF-32LE") : reinterpret_cast<iconv_t>(-1);
  const bool known = cd != reinterpret_cast<iconv_t>(-1);
  BuildGlyphs(charset, cd, ParseAcsc(acsc));
  if (known) iconv_close(cd);
  // A set iconv converts to it converts from as well (every set of the C
  // library does); were one to fail, its keys would be those of ASCII.
  iconv_t keys = known ? iconv_open("UTF-8", codeset) : reinterpret_cast<iconv_t>(-1);
  BuildKeys(charset, keys);
  if (keys != reinterpret_cast<iconv_t>(-1)) iconv_close(keys);
  return known;
}

int CharsetKeysToUtf8(const Charset& charset, std::span<const uint8_t> in, std::span<uint8_t> out) {
  std::size_t length = 0;
  for (const uint8_t byte : in) {
    if (charset.Utf8 || byte < 0x80) {
      if (length + 1 > out.size()) break;
      out[length++] = byte;
      continue;
    }
    const CharsetKey& key = charset.Keys[byte - 0x80];
    if (length + key.Length > out.size()) break;
    std::memcpy(out.data() + length, key.Bytes, key.Length);
    length += key.Length;
  }
  return static_cast<int>(length);
}

int CharsetMessage(const Charset& charset, std::string_view message, std::span<char> out) {
  const char* utf8 = message.data();
  const int n = static_cast<int>(message.size());
  const int max = static_cast<int>(out.size());
  int length = 0;
  for (int i = 0; i < n;) {
    char32_t code = 0;
    const int read = DecodeUtf8(utf8 + i, n - i, code);
    const char* bytes = utf8 + i;
    int count = read;
    CharsetGlyph glyph{};
    if (!charset.Utf8 && code >= 0x80) {
      glyph = MessageGlyph(charset, code);
      bytes = glyph.Bytes;
      count = glyph.Length;
    }
    if (length + count > max) break;
    std::memcpy(out.data() + length, bytes, count);
    length += count;
    i += read;
  }
  return length;
}
