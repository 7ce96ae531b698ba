// Signal handlers (see signals.h). Every handler is async-signal-safe: it sets
// sig_atomic_t flags, writes prebuilt bytes, sets terminal modes, unlinks a file
// or ends the process, nothing else; the ends go through EndProgram (console/ending.h),
// with the same restore as every other end. While one runs, the others wait, so
// the terminal is never put back and taken again at the same time. The
// terminal's part is its own services (services.h), called directly.
#include "console/terminal/signals.h"

#include <cerrno>
#include <csignal>

#include "console/ending.h"
#include "console/framedue.h"
#include "console/terminal/services.h"

namespace {

bool Installed = false;

// Crashes may come from a stack overflow: their handler runs on its own stack.
alignas(16) char CrashStack[64 * 1024];

void OnBreak(int) {
  const int saved = errno;
  ConsoleRequestBreak();
  TerminalWake();
  errno = saved;
}

void OnEnd(int signal) { EndProgram(EndBySignal, 128 + signal); }

bool SigcontPending() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT);
}

// The stop by SIGTSTP itself, so that the shell and a parent see the signal
// that stopped the job (status 148, WSTOPSIG 20): the terminal put back, the
// signal's default action for the moment, the signal raised and let through
// (the process stops there), and the handler back once it continues. A
// SIGCONT that came while the terminal was put back (it waits, blocked, until
// this returns) has already undone the stop: stopping now would never end. In
// an orphaned process group (no job-control shell above it, as under setsid)
// the kernel drops a stop by SIGTSTP; there the process stops by SIGSTOP
// instead, which nothing drops, as it was asked to stop.
void OnStop(int) {
  const int saved = errno;
  TerminalSuspend();
  if (!SigcontPending()) {
    struct sigaction stop {};
    struct sigaction mine {};
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, &mine);
    raise(SIGTSTP);
    sigset_t only, before;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &only, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
    if (!SigcontPending()) raise(SIGSTOP);
  }
  errno = saved;
}

void OnContinue(int) {
  const int saved = errno;
  TerminalResume();
  errno = saved;
}

void OnResize(int) {
  const int saved = errno;
  TerminalRequestRepaint();
  errno = saved;
}

// The handler was reset to the default action on entry (SA_RESETHAND): the
// end raises the signal again and dies by it.
void OnCrash(int signal) { EndProgram(EndByCrash, signal); }

struct SignalRule {
  int Signal;
  void (*Handler)(int);
  unsigned Flags;
};

// The signals the program has a use of its own for, and the crashes. The
// break interrupts what waits (no SA_RESTART): a write to a device that takes
// nothing, say, comes back to take it.
constexpr SignalRule Rules[] = {
    {SIGINT, OnBreak, 0},
    {SIGTSTP, OnStop, SA_RESTART},
    {SIGCONT, OnContinue, SA_RESTART},
    {SIGWINCH, OnResize, SA_RESTART},
    {SIGSEGV, OnCrash, SA_RESETHAND | SA_ONSTACK},
    {SIGBUS, OnCrash, SA_RESETHAND | SA_ONSTACK},
    {SIGABRT, OnCrash, SA_RESETHAND | SA_ONSTACK},
    {SIGFPE, OnCrash, SA_RESETHAND | SA_ONSTACK},
    {SIGILL, OnCrash, SA_RESETHAND | SA_ONSTACK},
};

// Every other signal whose default action ends the process (or dumps its
// core): each ends it through the one way out, with 128 + its number. The
// real-time signals from SIGRTMIN to SIGRTMAX are added to these at run time
// (the C library keeps those below SIGRTMIN for itself). SIGPIPE and SIGXFSZ
// are ignored instead (see SignalsInstall); SIGKILL and SIGSTOP cannot be
// caught.
constexpr int EndingSignals[] = {
    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
    SIGPROF, SIGIO,  SIGPWR,  SIGSYS,  SIGTRAP, SIGXCPU, SIGSTKFLT,
};

// Installs handler for signal with mask, unless the signal was ignored when
// the program started (under nohup, say): an ignored signal stays ignored.
void InstallEnding(int signal, const sigset_t& mask) {
  struct sigaction found {};
  if (sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnEnd;
  action.sa_mask = mask;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void SignalsInstall() {
  if (Installed) return;
  Installed = true;
  stack_t stack{};
  stack.ss_sp = CrashStack;
  stack.ss_size = sizeof CrashStack;
  sigaltstack(&stack, nullptr);
  // While one handler runs, every other signal waits.
  sigset_t all;
  sigfillset(&all);
  for (const SignalRule& rule : Rules) {
    struct sigaction action {};
    action.sa_handler = rule.Handler;
    action.sa_mask = all;
    action.sa_flags = static_cast<int>(rule.Flags);
    sigaction(rule.Signal, &action, nullptr);
  }
  for (const int signal : EndingSignals) InstallEnding(signal, all);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) InstallEnding(signal, all);
  signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write fails with EFBIG (a disk write error, 101)
  // instead of killing the process with the terminal still raw.
  signal(SIGXFSZ, SIG_IGN);
}
