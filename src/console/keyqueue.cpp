// The queue of keys read ahead (see keyqueue.h): a fixed buffer taken from the
// front, filled again only when empty.
#include "console/keyqueue.h"

#include <cassert>

#include "console/backend.h"

namespace {

struct KeyQueueState {
  uint8_t Queue[KeyQueueCapacity];
  int Head = 0;
  int Count = 0;
};

KeyQueueState Keys;

}  // namespace

bool KeyQueueEmpty() { return Keys.Count == 0; }

void KeyQueueFill(const uint8_t* keys, int n) {
  assert(n >= 0 && n <= KeyQueueCapacity);
  for (int i = 0; i < n; ++i) Keys.Queue[i] = keys[i];
  Keys.Head = 0;
  Keys.Count = n;
}

uint8_t KeyQueueTake() {
  assert(Keys.Count > 0);
  --Keys.Count;
  return Keys.Queue[Keys.Head++];
}

void KeyQueueDrop() {
  Keys.Head = 0;
  Keys.Count = 0;
  ConsoleGetBackend().DiscardTypeahead();
}
