/*
 * Matches a runtime error report by its whole length first and then piece by piece, so anything
 * before, between or after the parts makes it no match. The check for a given code relies on the
 * location matcher for the shape and compares just the three digits itself.
 */
#include "support/report.h"

#include <cstdio>

namespace lektabtest {

namespace {

bool IsDigits(std::string_view text, std::string_view digits) {
  for (char c : text)
    if (digits.find(c) == std::string_view::npos) return false;
  return true;
}

constexpr std::string_view Prefix = "Runtime error ";
constexpr std::string_view Segment = "0000:";
constexpr std::string_view Ending = ".\r\n";
// "Runtime error " NNN " at " 0000: OOOO ".\r\n"
constexpr size_t ReportLength = Prefix.size() + 3 + 4 + Segment.size() + 4 + Ending.size();

}  // namespace

std::string RuntimeErrorLocation(std::string_view out) {
  // Exactly 33 characters: 14 + 3 + 4 + 5 + 4 + 3. With the length settled, no substr below can
  // start past the end and throw.
  if (out.size() != ReportLength || out.substr(0, Prefix.size()) != Prefix) return "";
  std::string_view rest = out.substr(Prefix.size());
  if (!IsDigits(rest.substr(0, 3), "0123456789") || rest.substr(3, 4) != " at ") return "";
  rest = rest.substr(7);
  if (rest.substr(0, Segment.size()) != Segment) return "";
  if (!IsDigits(rest.substr(Segment.size(), 4), "0123456789ABCDEF")) return "";
  if (rest.substr(Segment.size() + 4) != Ending) return "";
  return std::string(rest.substr(0, Segment.size() + 4));
}

bool IsRuntimeErrorReport(std::string_view out, int code) {
  // The bounds keep "%03d" at three digits: 7 is compared as "007".
  if (code < 0 || code > 999 || RuntimeErrorLocation(out).empty()) return false;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", code);
  return out.substr(Prefix.size(), 3) == digits;
}

}  // namespace lektabtest
