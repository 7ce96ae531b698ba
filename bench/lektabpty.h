// lektab on a pseudo-terminal for the benchmarks: started in a folder of its
// own on a new raw pseudo-terminal of 80 x 25 cells, as a terminal emulator
// would run it, and the one answer a terminal owes it. Nothing here measures.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>

struct LektabChild {
  pid_t Pid = -1;
  int Master = -1;  // the terminal's side
  std::chrono::steady_clock::time_point Start;
};

// Starts lektab in dir on a new pseudo-terminal of 80 x 25 in raw mode, so that
// bytes typed before lektab reads reach it as they are (no echo, no CR to LF):
// TERM=xterm-256color, LANG=C.UTF-8 with no LC_ALL, COLUMNS or LINES to
// override them, standard output to /dev/null. False when no terminal or
// process could be made.
bool LektabChildStart(LektabChild& child, const std::string& lektab, const std::string& dir);

// Every terminal answers lektab's device attributes question (CSI c, sent at
// start); without an answer lektab waits at its end for one, up to half a
// second after start, so that a late answer never reaches the shell as typed
// input. Feed it everything read from the terminal's side: it answers once,
// also when the question is split across two reads.
struct AttributesAnswer {
  char Tail[2] = {0, 0};
  bool Sent = false;
};
void AnswerAttributesQuery(const LektabChild& child, AttributesAnswer& answer, const char* bytes, long n);
