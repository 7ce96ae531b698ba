// The console's current backend, and the null backend that is current until
// one is chosen (see backend.h).
#include "console/backend.h"

#include <unistd.h>

#include <atomic>
#include <cassert>

#include "console/coverage.h"

namespace {

void NullPresent(bool) {}
// No keys will ever come: the end, as for a terminal that went away.
int NullReadKeys(uint8_t*, int) {
  FlushCoverage();
  _exit(1);
}
void NullNothing() {}
void NullSound(int) {}
void NullDelay(int) {}
// The read that follows tells what the file has.
void NullWaitReadable(int) {}
bool NullFalse() { return false; }
void NullExit(int status) {
  FlushCoverage();
  _exit(status);
}

const ConsoleBackend NullBackend = {
    .Present = NullPresent,
    .ReadKeys = NullReadKeys,
    .DiscardTypeahead = NullNothing,
    .Sound = NullSound,
    .Delay = NullDelay,
    .WaitReadable = NullWaitReadable,
    .ColourCapable = NullFalse,
    .Finish = NullNothing,
    .ShowBreak = NullNothing,
    .Restore = NullNothing,
    .Exit = NullExit,
    .FrameDue = NullFalse,
};

std::atomic<const ConsoleBackend*> Current{&NullBackend};
static_assert(std::atomic<const ConsoleBackend*>::is_always_lock_free, "read by signal handlers");

}  // namespace

void ConsoleSetBackend(const ConsoleBackend* backend) {
  assert(backend != nullptr);
  Current.store(backend);
}
const ConsoleBackend& ConsoleGetBackend() { return *Current.load(); }
