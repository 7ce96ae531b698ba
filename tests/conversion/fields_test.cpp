// Cutting fields out of a record and reading them as numbers.
#include <gtest/gtest.h>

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
  };
  // clang-format on
  for (const NumberCase& c : cases) EXPECT_EQ(ReadNumber(c.Text), c.Want) << '"' << c.Text << '"';
}

}  // namespace
