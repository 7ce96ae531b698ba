// Fuzz target for CutField: the first eight bytes give the start and the length
// (any 32-bit values), the rest is the text. The result must be the bytes of
// the text at the corrected start, never longer than the corrected length and
// never reaching past the text's end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "conversion/fields.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int32_t TakeInt(const uint8_t* data) {
  uint32_t value = 0;
  std::memcpy(&value, data, sizeof value);
  return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int start = TakeInt(data);
  const int length = TakeInt(data + 4);
  const std::string_view text(reinterpret_cast<const char*>(data + 8), size - 8);
  const std::string field = CutField(text, start, length);

  const int64_t from = start < 1 ? 0 : static_cast<int64_t>(start) - 1;
  const int64_t wanted = length < 0 ? 0 : length;
  const int64_t left = from >= static_cast<int64_t>(text.size()) ? 0 : static_cast<int64_t>(text.size()) - from;
  const int64_t expected = wanted < left ? wanted : left;
  Check(static_cast<int64_t>(field.size()) == expected);
  if (expected > 0) Check(std::memcmp(field.data(), text.data() + from, field.size()) == 0);
  return 0;
}
