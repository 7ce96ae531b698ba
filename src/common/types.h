// The shared types and small helpers of the whole system: bytes, 16-bit values,
// the two limits of bounded strings, and the range test.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

using Byte = uint8_t;
using Int16 = int16_t;

// Titles, messages and names handed to the toolkit hold at most 79 characters;
// records, file names and ruler lines at most 255.
constexpr std::size_t ShortStringMax = 79;
constexpr std::size_t LongStringMax = 255;

// The value cut at the short limit, as a bounded string stores it.
std::string CutShort(std::string_view text);

// True when Low <= Value <= High, compared as 16-bit signed integers.
bool InRange(int low, int high, int value);
