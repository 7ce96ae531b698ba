// The key reader (see keys.h) over the console's key read.
#include "keyboard/keys.h"

#include "console/input.h"

namespace {
// What the console delivers for the escape key, and before an extended key's
// scan code.
constexpr uint8_t EscapeByte = 27;
constexpr uint8_t ExtendedPrefix = 0;
}  // namespace

uint8_t MapExtendedKey(uint8_t scan) {
  for (const ExtendedKey& key : ExtendedKeyMap)
    if (key.Scan == scan) return key.Code;
  return 0;
}

uint8_t GetKey() {
  uint8_t c = ConsoleReadKey();
  if (c == ExtendedPrefix) c = MapExtendedKey(ConsoleReadKey());
  if (c == EscapeByte) c = KeyEsc;
  return c;
}
