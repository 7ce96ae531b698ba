// The console's current backend; headless until a terminal is started.
#include "console/backend.h"

#include "console/headless.h"

namespace {
const ConsoleBackend* Current = &HeadlessBackend;
}

void ConsoleSetBackend(const ConsoleBackend* backend) { Current = backend; }
const ConsoleBackend& ConsoleGetBackend() { return *Current; }
