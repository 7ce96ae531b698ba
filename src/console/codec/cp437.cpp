// The way back from a Unicode character to its byte of code page 437 (the glyph
// table itself is in cp437.h).
#include "console/codec/cp437.h"

int UnicodeToCp437(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  // Byte 0 shares the blank with byte 32 and is skipped; a linear pass over 255
  // entries costs less than a key press is worth.
  for (int b = 1; b < 256; ++b)
    if (Cp437ToUnicode[b] == c) return b;
  return -1;
}
