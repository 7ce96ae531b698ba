// The one way out of lektab, and the temporary file it removes on the way.
// Every end goes through EndProgram: the normal end, a runtime error report, a
// fatal toolkit report, Ctrl-Break, the terminal going away, an ending signal
// and a crash signal. Each end takes the same steps in the same order: the last
// frame (where that is allowed), the terminal put back, the temporary table
// removed, the report (if any) on standard output, the end of the process.
#pragma once

// How the program ends; decides which of the steps may run.
enum EndCause : int {
  EndNormally,      // from the program itself (normal end, error report, break): the last frame is shown
  EndTerminalLost,  // the terminal is gone: nothing more is shown
  EndBySignal,      // from an ending signal's handler: async-signal-safe steps only, then _exit
  EndByCrash,       // from a crash signal's handler: the same steps, then death by that signal
};

// Ends the program. status is the exit status (for EndByCrash: the signal). For
// EndNormally, report (if not null) is written to standard output after the
// terminal is put back: the runtime error's line. Never returns; the headless
// backend's end throws instead (see headless/headless.h).
[[noreturn]] void EndProgram(EndCause cause, int status, const char* report = nullptr);

// The program's own end: EndProgram(EndNormally, status), with no report.
[[noreturn]] void ConsoleExit(int status);

// The named temporary file of the table being written (name, relative to the
// open folder folder), removed at any end before it has replaced the table.
// One at a time; a name longer than 255 bytes is not taken (returns false).
bool TemporaryRegister(int folder, const char* name);
// The file has replaced the table or been removed by its owner: forgotten.
void TemporaryClear();
// Removes the registered file, if any, and forgets it. Async-signal-safe.
void TemporariesRemove();
