// Every catchable signal held for a scope: for the few steps that no signal
// handler may find half done (the terminal's restore bytes being built, a
// temporary file being named). The mask from before is put back when the scope
// ends, on every way out of it. A scope guard with no behaviour beyond its
// scope, so it stays within the plain structs and free functions of the rest.
#pragma once
#include <csignal>

struct SignalsHeld {
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &Before);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &Before, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  sigset_t Before;  // the mask in force before the scope
};
