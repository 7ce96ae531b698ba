// Bounded strings and the range test.
#include "common/types.h"

std::string CutShort(std::string_view text) { return std::string(text.substr(0, ShortStringMax)); }

bool InRange(int low, int high, int value) {
  // Values beyond 16 bits wrap before the comparison: a high of 40000 becomes -25536, so
  // InRange(0, 40000, 5) is false.
  const Int16 l = static_cast<Int16>(low);
  const Int16 h = static_cast<Int16>(high);
  const Int16 v = static_cast<Int16>(value);
  return l <= v && v <= h;
}
