// Field cutting and the exact number reading (see fields.h, which holds the
// quick one, to be inlined into the pass).
#include "conversion/fields.h"

#include <cstdint>

std::string_view CutFieldView(std::string_view s, int start, int length) {
  if (start < 1) start = 1;
  if (length < 0) length = 0;
  const std::size_t from = static_cast<std::size_t>(start - 1);
  // Must return before substr, which throws when from lies beyond the end; a 16-byte record with
  // start 18 gives an empty view instead.
  if (from >= s.size()) return {};
  return s.substr(from, static_cast<std::size_t>(length));
}

std::string CutField(std::string_view s, int start, int length) { return std::string(CutFieldView(s, start, length)); }

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Int16 ReadNumberExact(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // Blanks, a sign or "$" with no digit after them read as 0.
  if (i >= text.size()) return 0;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return 0;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Tested after each digit, so value stays below 2^36 and a text of any length cannot overflow
    // the 64 bits.
    if (hex ? value > 0xFFFFFFFFull : value > 0x7FFFFFFFull) return 0;
  }
  const uint32_t magnitude = static_cast<uint32_t>(value);
  // Unsigned negation wraps modulo 2^32, so the low 16 bits come out right: "-1" becomes FFFFFFFF
  // and reads as -1, while "40000" keeps 9C40 and reads as -25536.
  const uint32_t result = negative ? 0u - magnitude : magnitude;
  return static_cast<Int16>(static_cast<uint16_t>(result & 0xFFFF));
}
