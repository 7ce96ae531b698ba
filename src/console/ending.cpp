// The one way out (see ending.h) and the registry of the temporary table. The
// registry is a fixed buffer and a sig_atomic_t, so that a signal handler that
// interrupts a registration sees either the whole path or none.
#include "console/ending.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/backend.h"

namespace {

char TemporaryPath[4096];
volatile std::sig_atomic_t TemporaryRegistered = 0;

// Death by the crash signal: its handler is the default again (the handler was
// installed with SA_RESETHAND), so unblocking the raised signal ends the process.
[[noreturn]] void DieBy(int signal) {
  std::signal(signal, SIG_DFL);
  raise(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  _exit(128 + signal);
}

}  // namespace

[[noreturn]] void EndProgram(EndCause cause, int status, const char* report) {
  const ConsoleBackend& backend = ConsoleGetBackend();
  if (cause == EndNormally) backend.Finish();
  backend.Restore();
  // A table still being written (an end before the pass was over) is dropped;
  // the earlier one stays as it was.
  TemporariesRemove();
  if (cause == EndBySignal) _exit(status);
  if (cause == EndByCrash) DieBy(status);
  if (report != nullptr) {
    std::fputs(report, stdout);
    std::fflush(stdout);
  }
  backend.Exit(status);
  std::abort();
}

bool TemporaryRegister(const char* path) {
  const std::size_t length = std::strlen(path);
  TemporaryRegistered = 0;
  if (length >= sizeof TemporaryPath) return false;
  std::memcpy(TemporaryPath, path, length + 1);
  TemporaryRegistered = 1;
  return true;
}

void TemporaryClear() { TemporaryRegistered = 0; }

void TemporariesRemove() {
  if (TemporaryRegistered == 0) return;
  unlink(TemporaryPath);
  TemporaryRegistered = 0;
}
