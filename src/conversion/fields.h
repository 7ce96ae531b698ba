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
Int16 ReadNumberExact(std::string_view text) noexcept;

// The quick way of ReadNumber: plain decimal digits read as one 64-bit word.
namespace FieldsQuick {

constexpr uint64_t EightZeros = 0x3030303030303030ull;  // "00000000"

// True when each of the word's eight bytes is a digit "0" to "9": its high
// nibble is 3, and so is that of the byte plus 6. A byte from FA to FF that
// carries into the next one fails on its own high nibble F.
// EightDigitsMiss is 0 then, and otherwise not, so that the misses of several
// words can be tested at once.
inline uint64_t EightDigitsMiss(uint64_t word) {
  constexpr uint64_t High = 0xF0F0F0F0F0F0F0F0ull;
  return ((word & High) | ((word + 0x0606060606060606ull) & High) >> 4) ^ 0x3333333333333333ull;
}
inline bool EightDigits(uint64_t word) { return EightDigitsMiss(word) == 0; }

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

// What ReadNumber's quick way works out from a text's length alone, worked
// out once for the many texts of one length that a field of the layout cuts.
struct NumberShape {
  uint16_t Length;      // the texts' length
  bool Quick;           // 1 to 8 bytes: read as one word when they are plain digits
  bool Wide;            // 4 to 8 bytes: two 4-byte loads; 1 to 3: three single bytes
  uint8_t Second;       // where the second load starts
  uint8_t SecondShift;  // and its place in the word
  uint8_t Third;        // the third load (single bytes only) and its place
  uint8_t ThirdShift;
  uint8_t Shift;   // 8 * (8 - Length): the digits to the word's top
  uint64_t Zeros;  // "0" in the 8 - Length bytes below them
};

constexpr NumberShape ShapeOf(std::size_t n) {
  NumberShape shape{};
  shape.Length = static_cast<uint16_t>(n);
  shape.Quick = std::endian::native == std::endian::little && n >= 1 && n <= 8;
  if (!shape.Quick) return shape;
  shape.Wide = n >= 4;
  shape.Second = static_cast<uint8_t>(shape.Wide ? n - 4 : n / 2);
  shape.SecondShift = static_cast<uint8_t>(8 * shape.Second);
  shape.Third = static_cast<uint8_t>(n - 1);
  shape.ThirdShift = static_cast<uint8_t>(8 * (n - 1));
  shape.Shift = static_cast<uint8_t>(8 * (8 - n));
  shape.Zeros = FieldsQuick::EightZeros & ~(~uint64_t{0} << shape.Shift);
  return shape;
}

// The word of the shape.Length bytes at text (1 to 8 of them, shape.Quick):
// the bytes at the top, text[0] the lowest of them, after 8 - n zeros, the
// same number as an eight-digit text (at most 99,999,999, it never
// overflows). Nothing beyond the text is read.
inline uint64_t ShapedWord(const char* text, const NumberShape& shape) {
  uint64_t bytes = 0;
  if (shape.Wide) {
    uint32_t low, high;
    std::memcpy(&low, text, 4);
    std::memcpy(&high, text + shape.Second, 4);
    bytes = low | static_cast<uint64_t>(high) << shape.SecondShift;
  } else {
    const auto at = [text](int i) { return static_cast<uint64_t>(static_cast<uint8_t>(text[i])); };
    bytes = at(0) | at(shape.Second) << shape.SecondShift | at(shape.Third) << shape.ThirdShift;
  }
  return bytes << shape.Shift | shape.Zeros;
}

// The low 16 bits of a word of eight digits (FieldsQuick::EightDigits).
inline Int16 PlainValue(uint64_t word) {
  return static_cast<Int16>(static_cast<uint16_t>(FieldsQuick::EightDigitsValue(word) & 0xFFFF));
}

// The number in the shape.Length bytes at text, as ReadNumber reads it.
inline Int16 ReadNumberShaped(const char* text, const NumberShape& shape) {
  if (!shape.Quick) return ReadNumberExact(std::string_view(text, shape.Length));
  const uint64_t word = ShapedWord(text, shape);
  if (!FieldsQuick::EightDigits(word)) return ReadNumberExact(std::string_view(text, shape.Length));
  return PlainValue(word);
}

// Leading blanks, an optional sign, then decimal digits or "$" and hex digits
// up to the end of the text. Anything else, or a decimal beyond 2^31 - 1 in
// magnitude or a hex value beyond 32 bits, reads as 0. The low 16 bits are kept.
// A text of 1 to 8 plain decimal digits, the common field, is read at once,
// as one word; every other text goes to ReadNumberExact. Both give the same
// value for every text (tests/conversion/fields_test.cpp runs every short
// text of the bytes that matter, fuzz/readnumber_fuzz.cpp any text).
inline Int16 ReadNumber(std::string_view text) { return ReadNumberShaped(text.data(), ShapeOf(text.size())); }
