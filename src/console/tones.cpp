// Tones and the wait (see tones.h), over the current backend.
#include "console/tones.h"

#include "console/backend.h"
#include "console/page.h"

void ConsoleSound(int hz) { ConsoleGetBackend().Sound(hz); }
void ConsoleNoSound() { ConsoleGetBackend().Sound(0); }

void ConsoleDelay(int ms) {
  const ConsoleBackend& backend = ConsoleGetBackend();
  backend.Present(true);
  backend.Delay(ms);
  ConsoleCheckBreak();
}
