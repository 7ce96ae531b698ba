// What the terminal's start found: started, or why the terminal cannot be
// used. Decided by the start itself (terminal.h) and, for the terminal's type,
// by the capability probe (capabilities.h); named for standard error by
// TerminalStartMessage.
#pragma once

enum TerminalStartResult : int {
  TerminalStarted,            // drawing and reading keys
  TerminalNoTerminal,         // no /dev/tty, or one whose modes cannot be read or set
  TerminalTooFewDescriptors,  // the process may open no more files
  TerminalTypeUnset,          // TERM unset or empty
  TerminalTypeUnknown,        // a type terminfo does not know
  TerminalTypeUnsuitable,     // dumb, hard-copy, or no cursor addressing
};
