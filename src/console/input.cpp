// Key reads and line input, over the page, the queue of keys read ahead
// (keyqueue.h) and the current backend.
#include "console/input.h"

#include "console/backend.h"
#include "console/keyqueue.h"
#include "console/page.h"

uint8_t ConsoleReadKey() {
  ConsoleCheckBreak();
  if (KeyQueueEmpty()) {
    const ConsoleBackend& backend = ConsoleGetBackend();
    backend.Present(true);
    uint8_t keys[KeyQueueCapacity];
    const int n = backend.ReadKeys(keys, KeyQueueCapacity);
    ConsoleCheckBreak();
    KeyQueueFill(keys, n);
  }
  return KeyQueueTake();
}

std::string ConsoleReadLine() {
  constexpr std::size_t MaxLine = 126;
  std::string line;
  for (;;) {
    const uint8_t c = ConsoleReadKey();
    if (c == 0) {
      ConsoleReadKey();  // the scan code of an extended key: never stored
      continue;
    }
    if (c == 13) {
      ConsoleWriteLineEnd();
      return line;
    }
    if (c == 8 || c == 27) {
      std::size_t drop = c == 8 ? 1 : line.size();
      for (; drop > 0 && !line.empty(); --drop) {
        line.pop_back();
        ConsoleWriteText("\b \b");
      }
      continue;
    }
    if (c < 32) continue;
    if (line.size() < MaxLine) {
      line.push_back(static_cast<char>(c));
      ConsoleWriteChar(c);
    }
  }
}
