// The one way out (see ending.h) and the registry of the temporary table. The
// registry is a fixed buffer and a sig_atomic_t, so that a signal handler that
// interrupts a registration sees either the whole path or none.
#include "console/ending.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/backend.h"
#include "console/coverage.h"

namespace {

char TemporaryName[256];
int TemporaryFolder = -1;
volatile std::sig_atomic_t TemporaryRegistered = 0;

// Death by the crash signal: its handler is the default again (the handler was
// installed with SA_RESETHAND), so unblocking the raised signal ends the process.
[[noreturn]] void DieBy(int signal) {
  FlushCoverage();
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
  // A new table not yet renamed over the emptied one is dropped; the emptied
  // table stays empty.
  TemporariesRemove();
  if (cause == EndBySignal) {
    FlushCoverage();
    _exit(status);
  }
  if (cause == EndByCrash) DieBy(status);
  if (report != nullptr) {
    std::fputs(report, stdout);
    std::fflush(stdout);
  }
  backend.Exit(status);
  std::abort();
}

bool TemporaryRegister(int folder, const char* name) {
  const std::size_t length = std::strlen(name);
  TemporaryRegistered = 0;
  if (length >= sizeof TemporaryName) return false;
  std::memcpy(TemporaryName, name, length + 1);
  TemporaryFolder = folder;
  TemporaryRegistered = 1;
  return true;
}

void TemporaryClear() { TemporaryRegistered = 0; }

void TemporariesRemove() {
  if (TemporaryRegistered == 0) return;
  unlinkat(TemporaryFolder, TemporaryName, 0);
  TemporaryRegistered = 0;
}

[[noreturn]] void ConsoleExit(int status) { EndProgram(EndNormally, status); }
