// The key reader (see keys.h) over the console's key read.
#include "keyboard/keys.h"

#include "console/input.h"

uint8_t MapExtendedKey(uint8_t scan) {
  for (const ExtendedKey& key : ExtendedKeyMap)
    if (key.Scan == scan) return key.Code;
  return 0;
}

uint8_t GetKey() {
  uint8_t c = ConsoleReadKey();
  if (c == 0) c = MapExtendedKey(ConsoleReadKey());
  if (c == 27) c = KeyEsc;
  return c;
}
