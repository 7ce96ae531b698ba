// The process's signal handling while the terminal backend runs: a break
// request, the ends that put the terminal back first, stop and continue,
// resizes, and crashes that die by their own signal after the restore.
#pragma once

// Installs every handler (once; later calls do nothing). Called by TerminalStart
// before it switches the terminal to raw mode.
//   SIGINT                  the console's break request (acted on at the next key
//                           read or output)
//   every other signal whose default action ends the process: SIGTERM,
//   SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
//   SIGPWR, SIGSYS, SIGTRAP, SIGXCPU, SIGSTKFLT and SIGRTMIN to SIGRTMAX
//                           restore, remove temporary files, exit 128 + signal
//                           (EndProgram in console/ending.h); one that was
//                           ignored at start (nohup) stays ignored
//   SIGTSTP                 modes put back, then the process stops by SIGTSTP
//                           itself (status 148 in the shell); SIGCONT takes
//                           raw mode again and repaints
//   SIGWINCH                repaint at the terminal's new size
//   SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL
//                           restore, remove temporary files, die by the signal
//   SIGPIPE                 ignored
//   SIGXFSZ                 ignored: a write past the file size limit fails
//                           with EFBIG (a disk write error) instead
void SignalsInstall();
