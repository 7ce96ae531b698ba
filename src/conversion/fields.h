// Cutting a field out of a record and reading it as a number.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/types.h"

// The text of length bytes from start (1-based) of s: a start below 1 counts as
// 1 with the length kept, a start beyond the end gives "", a negative length 0.
std::string CutField(std::string_view s, int start, int length);
// The same text as a view into s.
std::string_view CutFieldView(std::string_view s, int start, int length);

// The rules of ReadNumber (below), byte by byte as they are written: the
// reference that its quick way is held to.
Int16 ReadNumberExact(std::string_view text);

// The quick way of ReadNumber: plain decimal digits read as one 64-bit word.
namespace FieldsQuick {

constexpr uint64_t EightZeros = 0x3030303030303030ull;  // "00000000"

// The n bytes at p (1 <= n <= 8) as a little-endian word, p[0] its low byte,
// the bytes above them 0; nothing beyond p + n is read.
inline uint64_t LoadShort(const char* p, std::size_t n) {
  if (n >= 4) {
    uint32_t low, high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    return low | static_cast<uint64_t>(high) << (8 * (n - 4));
  }
  const auto at = [p](std::size_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(p[i])) << (8 * i); };
  return at(0) | at(n / 2) | at(n - 1);
}

// True when each of the word's eight bytes is a digit "0" to "9": its high
// nibble is 3, and so is that of the byte plus 6. A byte from FA to FF that
// carries into the next one fails on its own high nibble F.
inline bool EightDigits(uint64_t word) {
  constexpr uint64_t High = 0xF0F0F0F0F0F0F0F0ull;
  return ((word & High) | ((word + 0x0606060606060606ull) & High) >> 4) == 0x3333333333333333ull;
}

// The value of eight digits, word's low byte the first (most significant):
// pairs, then fours, then all eight, by three multiplications.
inline uint32_t EightDigitsValue(uint64_t word) {
  uint64_t v = word - EightZeros;
  v = v * 10 + (v >> 8);
  constexpr uint64_t Pairs = 0x000000FF000000FFull;
  v = ((v & Pairs) * (100 + (1000000ull << 32)) + ((v >> 16) & Pairs) * (1 + (10000ull << 32))) >> 32;
  return static_cast<uint32_t>(v);
}

}  // namespace FieldsQuick

// Leading blanks, an optional sign, then decimal digits or "$" and hex digits
// up to the end of the text. Anything else, or a decimal beyond 2^31 - 1 in
// magnitude or a hex value beyond 32 bits, reads as 0. The low 16 bits are kept.
// A text of 1 to 8 plain decimal digits, the common field, is read at once,
// as one word; every other text goes to ReadNumberExact. Both give the same
// value for every text (tests/conversion/fields_test.cpp runs every short
// text of the bytes that matter, fuzz/readnumber_fuzz.cpp any text).
inline Int16 ReadNumber(std::string_view text) {
  using namespace FieldsQuick;
  const std::size_t n = text.size();
  if (std::endian::native != std::endian::little || n < 1 || n > 8) return ReadNumberExact(text);
  // The digits at the word's top, the first of them after 8 - n zeros: the
  // same number as an eight-digit text. At most 99,999,999, it never overflows.
  const int shift = static_cast<int>(8 * (8 - n));
  const uint64_t word = (EightZeros & ~(~uint64_t{0} << shift)) | LoadShort(text.data(), n) << shift;
  if (!EightDigits(word)) return ReadNumberExact(text);
  return static_cast<Int16>(static_cast<uint16_t>(EightDigitsValue(word) & 0xFFFF));
}
