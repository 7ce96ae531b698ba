// Fuzz target for ReadNumber: any bytes as a field text. Besides the sanitizers'
// checks, the value is compared with the exact reading (ReadNumberExact, which
// ReadNumber's quick way for plain digits must equal) and with a third
// reading written another way (by counting significant digits instead of
// watching the running value), and two rules of the reading are checked on
// every input: a leading blank changes nothing, a trailing blank makes the
// value 0.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conversion/fields.h"

namespace {

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The reading by significant digits: at most 10 decimal digits below 2^31, at
// most 8 hexadecimal digits; leading zeros do not count.
Int16 ReferenceNumber(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  std::string_view digits = text.substr(i);
  if (digits.empty()) return 0;
  for (char c : digits)
    if (DigitValue(c, hex) < 0) return 0;
  const std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string_view::npos ? std::string_view() : digits.substr(first);
  if (digits.size() > (hex ? 8u : 10u)) return 0;
  uint64_t value = 0;
  for (char c : digits) value = value * (hex ? 16 : 10) + static_cast<uint64_t>(DigitValue(c, hex));
  if (!hex && value > 2147483647u) return 0;
  const uint16_t low = static_cast<uint16_t>(negative ? 0u - value : value);
  return static_cast<Int16>(low);
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Int16 value = ReadNumber(text);
  Check(value == ReadNumberExact(text));
  Check(value == ReferenceNumber(text));
  const std::string padded = " " + std::string(text);
  Check(ReadNumber(padded) == value);
  const std::string trailing = std::string(text) + " ";
  Check(ReadNumber(trailing) == 0);
  return 0;
}
