// The terminal's character set: for each byte of code page 437, the bytes that
// draw its glyph on a terminal of the locale's character set, and whether they
// come from the terminal's line-drawing set (DEC special graphics, which the
// renderer selects with ESC ( 0 and leaves with ESC ( B). Also the way back for
// keys: the bytes a terminal of that set sends for characters beyond ASCII, as
// UTF-8 for the key decoder; and the system's own messages (written in UTF-8)
// in that set. Built once at start with the C library's iconv; the renderer
// and the key reader only look bytes up. No I/O, and neither the environment
// nor the locale is looked at: the caller names the set (console/
// localecharset.h reads the user's locale).
//
// What a glyph table never holds, whatever the locale: a C0 or C1 control or DEL, a
// byte the locale's set does not define (for ASCII, nothing of 0x80 or more),
// or a glyph wider than one cell (multibyte sets other than UTF-8 get only
// their single-byte characters).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct CharsetGlyph {
  char Bytes[4];  // in the terminal's set (UTF-8: up to 3; any other: 1)
  uint8_t Length;
  bool LineDrawing;  // Bytes are from the line-drawing set
};

// A character typed on the terminal, as UTF-8; Length 0: not a character.
struct CharsetKey {
  char Bytes[4];
  uint8_t Length;
};

struct Charset {
  bool Utf8;             // the terminal takes UTF-8: every glyph itself, keys as they come
  CharsetGlyph Of[256];  // by byte of code page 437
  CharsetKey Keys[128];  // by byte 0x80 to 0xFF of the terminal's set (unused when Utf8)
  CharsetGlyph Times;    // the multiplication sign of sizes in messages (not in code page 437)
};

// Every glyph of code page 437 as itself in UTF-8.
extern const Charset Utf8Charset;

// True when codeset (as nl_langinfo(CODESET) names it) is UTF-8.
bool CharsetCodesetIsUtf8(const char* codeset);

// Fills charset for a terminal whose character set is codeset and whose
// line-drawing set holds the characters of acsc (terminfo's pairs of a VT100
// character and the terminal's own; null or empty: it has none). For UTF-8,
// the table is Utf8Charset. For any other set, each glyph is, in this order:
// the set's own character, when it is one printable byte; the line-drawing
// character of that shape (double lines as single ones, shades as the
// checkerboard, the solid block, degree, plus-minus, less-equal and the like);
// the nearest ASCII character (ä a, é e, ß s, ▲ ^, ► >, box corners +); '?'.
// Returns false when iconv does not know codeset: the table is then that of
// ASCII.
bool CharsetBuild(Charset& charset, const char* codeset, const char* acsc);

// Converts the bytes typed on a terminal of charset into what the key decoder
// reads (UTF-8), into out: bytes below 0x80 as they are, the set's characters
// from 0x80 as UTF-8, the set's C1 controls (0x80 to 0x9F of the ISO-8859
// sets) as the raw 8-bit controls they are, bytes that are none of these
// dropped. Stops before a byte whose UTF-8 would not fit; 3 bytes of out for
// each byte of in always suffice. Returns the number written.
int CharsetKeysToUtf8(const Charset& charset, std::span<const uint8_t> in, std::span<uint8_t> out);

// Writes a message of the system, given in UTF-8, in charset's set: ASCII as
// it is (line ends included), every other character as the set's own where it
// has it (through its glyph of code page 437, or Times), else as the nearest
// ASCII character, else '?'; never from the line-drawing set. A message for a
// UTF-8 terminal is copied. Stops before a character that would not fit in
// out. Returns the number of bytes written; a message never grows, so an out
// as long as utf8 always suffices.
int CharsetMessage(const Charset& charset, std::string_view utf8, std::span<char> out);
