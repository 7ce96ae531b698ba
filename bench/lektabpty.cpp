// lektab on a pseudo-terminal for the benchmarks (see lektabpty.h).
#include "lektabpty.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

bool LektabChildStart(LektabChild& child, const std::string& lektab, const std::string& dir) {
  termios modes{};
  cfmakeraw(&modes);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  // Taken before the fork, so times measured from Start include creating the process and loading
  // the program.
  child.Start = std::chrono::steady_clock::now();
  child.Pid = forkpty(&child.Master, nullptr, &modes, &size);
  if (child.Pid < 0) return false;
  if (child.Pid == 0) {
    // The parent has already returned true by its own path, so failures here show only as exit
    // status 126 or 127. _exit leaves the stdio buffers copied from the parent unflushed.
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("COLUMNS");
    unsetenv("LINES");
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execl(lektab.c_str(), lektab.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return true;
}

void AnswerAttributesQuery(const LektabChild& child, AttributesAnswer& answer, const char* bytes, long n) {
  if (answer.Sent || n <= 0) return;
  // The question is three bytes long, so the last two bytes of earlier reads are enough to
  // complete one that was split.
  std::string seen(answer.Tail, sizeof answer.Tail);
  seen.append(bytes, static_cast<size_t>(n));
  if (seen.find("\x1b[c") != std::string::npos) {
    static const char reply[] = "\x1b[?62;22c";
    answer.Sent = write(child.Master, reply, sizeof reply - 1) == static_cast<ssize_t>(sizeof reply - 1);
    return;
  }
  // With n at least 1, seen holds at least three bytes, so both indexes are valid.
  answer.Tail[0] = seen[seen.size() - 2];
  answer.Tail[1] = seen[seen.size() - 1];
}
