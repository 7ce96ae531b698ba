// Cutting fields out of a record and reading them as numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "conversion/fields.h"

namespace {

struct CutCase {
  std::string Text;
  int Start, Length;
  std::string Want;
};

TEST(CutField, FollowsTheStartAndLengthRules) {
  // clang-format off
  const CutCase cases[] = {
      {"0001 0065 0123", 1, 4, "0001"}, {"0001 0065 0123", 6, 4, "0065"}, {"0001 0065 0123", 0, 4, "0001"},
      {"0001 0065 0123", -3, 4, "0001"}, {"0001 0065 0123", 15, 4, ""},    {"0001 0065 0123", 14, 4, "3"},
      {"0001 0065 0123", 2, -1, ""},     {"0001 0065 0123", 7, 4, "065 "}, {"", 1, 4, ""},
      {"abc", 1, 0, ""},
  };
  // clang-format on
  for (const CutCase& c : cases)
    EXPECT_EQ(CutField(c.Text, c.Start, c.Length), c.Want) << '"' << c.Text << "\" " << c.Start << "/" << c.Length;
}

struct NumberCase {
  std::string Text;
  int Want;
};

TEST(ReadNumber, ReadsDecimalAndHexOrGivesZero) {
  // clang-format off
  const NumberCase cases[] = {
      {"0065", 65},       {" 12", 12},        {"12 ", 0},         {"", 0},           {"    ", 0},
      {"1a", 0},          {"$1F", 31},        {"$1f", 31},        {"-5", -5},        {"+7", 7},
      {"-", 0},           {"$", 0},           {"-$10", -16},      {"300", 300},      {"65535", -1},
      {"65536", 0},       {"2147483647", -1}, {"2147483648", 0},  {"-2147483647", 1}, {"$FFFFFFFF", -1},
      {"$100000000", 0},  {"$0000000000001", 1}, {" -12", -12},   {"- 1", 0},        {"1.5", 0},
      {"32768", -32768},  {"0001", 1},        {"\t1", 0},
      // Every hexadecimal digit in its place, 9 and the letters around it too.
      {"$19", 25},        {"$9", 9},          {"$a9", 169},       {"$9F", 159},      {"$1234", 0x1234},
      {"$5678", 0x5678},  {"$9ABC", -25924},  {"$DEF0", -8464},   {"$abcdef", -12817},
      // A byte that is no digit after digits, in each place of a short text.
      {"$1G", 0},         {"$Ag", 0},         {"$12/", 0},        {"12L", 0},        {"5\x11", 0},
      {"1\x10", 0},       {"L12", 0},
  };
  // clang-format on
  for (const NumberCase& c : cases) {
    EXPECT_EQ(ReadNumber(c.Text), c.Want) << '"' << c.Text << '"';
    EXPECT_EQ(ReadNumberExact(c.Text), c.Want) << '"' << c.Text << '"';
  }
}

// ----- The quick reading of plain digits against the exact one -----

// The bytes that decide a reading: digits, blank, signs, "$", "x" and "X",
// letters at the ends of the hex range and beyond, the neighbours of "0" and
// "9", and bytes whose high or low nibble passes for a digit's (2A + 6 = 30,
// 3F, B5, FA to FF, which carry when 6 is added).
constexpr unsigned char Alphabet[] = {'0', '1', '2', '3', '4', '5',  '6',  '7',  '8',  '9',  ' ',
                                      '+', '-', '$', 'x', 'X', 'a',  'f',  'g',  'A',  'F',  'G',
                                      '/', ':', '?', '*', 0,   '\t', 0x7F, 0x80, 0xB5, 0xFA, 0xFF};
// A smaller one for the six-byte texts, where the whole alphabet is too many.
constexpr unsigned char SixAlphabet[] = {'0', '1', '5', '9', ' ', '+', '-', '$', 'x', 'a', 'F', '/', ':', '*', 0, 0xFA};
constexpr unsigned char Digits[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
    shown += hex;
  }
  return shown;
}

// Compares both readings on every text of length bytes from the alphabet.
// Returns the number of texts that differ; the first few are reported.
template <std::size_t N>
long CompareEveryText(const unsigned char (&alphabet)[N], int length) {
  std::vector<std::size_t> at(static_cast<std::size_t>(length), 0);
  std::string text(static_cast<std::size_t>(length), static_cast<char>(alphabet[0]));
  long differ = 0;
  for (;;) {
    if (ReadNumber(text) != ReadNumberExact(text) && ++differ <= 5)
      ADD_FAILURE() << "quick " << ReadNumber(text) << ", exact " << ReadNumberExact(text) << " for " << Shown(text);
    std::size_t k = 0;
    while (k < at.size() && ++at[k] == N) {
      at[k] = 0;
      text[k] = static_cast<char>(alphabet[0]);
      ++k;
    }
    if (k == at.size()) return differ;
    text[k] = static_cast<char>(alphabet[at[k]]);
  }
}

// One test per length from 4 on, so that they run side by side.
TEST(ReadNumber, QuickWayEqualsTheExactOneOnEveryTextOfUpTo4Bytes) {
  for (int length = 0; length <= 4; ++length) EXPECT_EQ(CompareEveryText(Alphabet, length), 0) << length << " bytes";
}

TEST(ReadNumber, QuickWayEqualsTheExactOneOnEveryTextOf5Bytes) { EXPECT_EQ(CompareEveryText(Alphabet, 5), 0); }

TEST(ReadNumber, QuickWayEqualsTheExactOneOnEveryTextOf6Bytes) {
  EXPECT_EQ(CompareEveryText(SixAlphabet, 6), 0) << "6 bytes";
  for (int length = 6; length <= 7; ++length) EXPECT_EQ(CompareEveryText(Digits, length), 0) << length << " digits";
}

// Beyond: random texts of 6 to 12 bytes, mostly digits (each byte a digit
// with odds 7 in 8, else any of the alphabet or any byte at all), so that
// the quick way and the overflow rule of nine and more digits are met often.
TEST(ReadNumber, QuickWayEqualsTheExactOneOnRandomLongerTexts) {
  std::mt19937 random(20261225);
  std::uniform_int_distribution<int> lengths(6, 12), odds(0, 15), digit(0, 9), letter(0, sizeof Alphabet - 1),
      any(0, 255);
  long differ = 0;
  for (int i = 0; i < 2000000; ++i) {
    std::string text(static_cast<std::size_t>(lengths(random)), '0');
    for (char& c : text) {
      const int odd = odds(random);
      c = static_cast<char>(odd < 14 ? '0' + digit(random) : odd == 14 ? Alphabet[letter(random)] : any(random));
    }
    if (ReadNumber(text) != ReadNumberExact(text) && ++differ <= 5)
      ADD_FAILURE() << "quick " << ReadNumber(text) << ", exact " << ReadNumberExact(text) << " for " << Shown(text);
  }
  EXPECT_EQ(differ, 0);
}

// The edges of the quick way's word: eight digits at their largest, a ninth
// digit (the exact way's), and the low 16 bits of values beyond 32767.
TEST(ReadNumber, ReadsPlainDigitsOfEveryLength) {
  // clang-format off
  const NumberCase cases[] = {
      {"7", 7},            {"42", 42},            {"123", 123},         {"0000", 0},          {"9999", 9999},
      {"32767", 32767},    {"32768", -32768},     {"065535", -1},       {"1234567", -10617},  {"99999999", -7937},
      {"00000001", 1},     {"123456789", -13035}, {"000000000", 0},     {"2147483647", -1},
  };
  // clang-format on
  for (const NumberCase& c : cases) {
    EXPECT_EQ(ReadNumber(c.Text), c.Want) << '"' << c.Text << '"';
    EXPECT_EQ(ReadNumberExact(c.Text), c.Want) << '"' << c.Text << '"';
  }
}

}  // namespace
