// The console's current backend; headless until a terminal is started.
#include "console/backend.h"

#include <cassert>

#include "console/headless.h"

namespace {
const ConsoleBackend* Current = &HeadlessBackend;
}

void ConsoleSetBackend(const ConsoleBackend* backend) {
  assert(backend != nullptr);
  Current = backend;
}
const ConsoleBackend& ConsoleGetBackend() { return *Current; }
