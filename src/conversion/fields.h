// Cutting a field out of a record and reading it as a number.
#pragma once
#include <string>
#include <string_view>

#include "common/types.h"

// The text of length bytes from start (1-based) of s: a start below 1 counts as
// 1 with the length kept, a start beyond the end gives "", a negative length 0.
std::string CutField(std::string_view s, int start, int length);
// The same text as a view into s.
std::string_view CutFieldView(std::string_view s, int start, int length);

// Leading blanks, an optional sign, then decimal digits or "$" and hex digits
// up to the end of the text. Anything else, or a decimal beyond 2^31 - 1 in
// magnitude or a hex value beyond 32 bits, reads as 0. The low 16 bits are kept.
Int16 ReadNumber(std::string_view text);
