// The terminal benchmark: how lektab fares on a terminal that does not keep up.
// Runs lektab on a generated table in a pseudo-terminal of 80 x 25 cells with
// the answers typed ahead and measures
//   - the time from the start to the table written (the pass over) and to the
//     end of the whole run, with a terminal read as fast as it comes, and with
//     a slow reader that takes 64 bytes every 10 ms;
//   - the bytes written during a pass with and without a flood of 1,000
//     SIGWINCH, one a millisecond;
//   - the pass side by side, five pairs: with a terminal read as fast as it
//     comes, and with one that has read nothing since the start (full before
//     the pass begins), with the write calls lektab made during the pass
//     (/proc/PID/io syscw counts failed writes too);
//   - how long each ending signal (SIGTERM, SIGHUP, SIGQUIT, SIGINT) takes to
//     end lektab, and SIGTSTP to stop it, while the terminal reads nothing.
// Prints one report; nothing here asserts a time.
//
// Usage: lektab_termbench --lektab PATH [--records N] [--work DIR]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "lektabpty.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CapMs = 5000;  // an ending slower than this is cut short and reported as such

struct Options {
  std::string Lektab;
  std::string Work;
  long Records = 1000000;
};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Records of the default layout with random values, V2 never 0.
bool WriteTable(const std::string& path, long records) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  unsigned seed = 12345;
  for (long i = 1; i <= records; ++i) {
    seed = seed * 1103515245u + 12345u;
    const unsigned v = seed >> 8;
    std::fprintf(f, "%04u %04u %04u\r\n", v % 10000, 1 + (v / 7) % 9999, 1 + (v / 13) % 2000);
  }
  return std::fclose(f) == 0;
}

struct Child : LektabChild {
  long Bytes = 0;
  AttributesAnswer Answer;
};

// lektab in the work folder, keys typed ahead; the terminal's side does not block.
bool StartLektab(Child& child, const Options& options, const char* keys) {
  if (!LektabChildStart(child, options.Lektab, options.Work)) return false;
  fcntl(child.Master, F_SETFL, fcntl(child.Master, F_GETFL) | O_NONBLOCK);
  const ssize_t n = write(child.Master, keys, std::strlen(keys));
  return n == static_cast<ssize_t>(std::strlen(keys));
}

// Reads up to max bytes of what lektab wrote; false once it has gone.
bool ReadSome(Child& child, int max, int waitMs) {
  pollfd wait{child.Master, POLLIN, 0};
  if (poll(&wait, 1, waitMs) <= 0) return true;
  char buffer[65536];
  const ssize_t n = read(child.Master, buffer, static_cast<size_t>(max < 65536 ? max : 65536));
  if (n > 0) {
    child.Bytes += n;
    AnswerAttributesQuery(child, child.Answer, buffer, n);
  }
  return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

int Reap(Child& child) {
  int status = 0;
  while (waitpid(child.Pid, &status, 0) < 0 && errno == EINTR) {}
  close(child.Master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Timing {
  double TableMs = -1;  // lektion.lis written whole
  double EndMs = -1;    // the whole run
  long Bytes = 0;
};

// A whole run; slow: 64 bytes every 10 ms.
Timing TimedRun(const Options& options, bool slow) {
  Timing timing;
  const std::string table = options.Work + "/lektion.lis";
  unlink(table.c_str());
  Child child;
  if (!StartLektab(child, options, "n\r\r")) return timing;
  for (;;) {
    struct stat info;
    if (timing.TableMs < 0 && stat(table.c_str(), &info) == 0 && info.st_size == 2000)
      timing.TableMs = MsSince(child.Start);
    if (!ReadSome(child, slow ? 64 : 65536, slow ? 0 : 1)) break;
    if (slow) poll(nullptr, 0, 10);
  }
  timing.EndMs = MsSince(child.Start);
  timing.Bytes = child.Bytes;
  if (Reap(child) != 0) timing.EndMs = -1;
  return timing;
}

// The write calls pid has made so far (syscw of /proc/PID/io); -1 when unknown.
long WriteCalls(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
  if (f == nullptr) return -1;
  char line[128];
  long calls = -1;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "syscw: %ld", &calls) == 1) break;
  std::fclose(f);
  return calls;
}

struct PassTiming {
  double Ms = -1;    // from the typed answer to the table written whole
  long Writes = -1;  // write calls meanwhile (the table's own included)
};

// Bytes pid has written so far (wchar of /proc/PID/io); -1 when unknown.
long WrittenBytes(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
  if (f == nullptr) return -1;
  char line[128];
  long bytes = -1;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "wchar: %ld", &bytes) == 1) break;
  std::fclose(f);
  return bytes;
}

// Reads what lektab writes (reads) or leaves it unread for ms.
void Pump(Child& child, bool reads, int ms) {
  const Clock::time_point start = Clock::now();
  while (MsSince(start) < ms) {
    if (reads) {
      ReadSome(child, 65536, 1);
    } else {
      poll(nullptr, 0, 1);
    }
  }
}

// The pass alone, from the typed answer to the table written, on a terminal
// read as it comes (reads) or one that has read nothing since the start: 30
// resizes at the question (each a whole repaint) have filled it, so the pass
// begins with a frame it cannot take. lektab is killed once the table is there.
PassTiming PassOnly(const Options& options, bool reads) {
  PassTiming timing;
  const std::string table = options.Work + "/lektion.lis";
  unlink(table.c_str());
  Child child;
  if (!StartLektab(child, options, "")) return timing;
  Pump(child, reads, 300);
  for (int i = 0; i < 30; ++i) {
    kill(child.Pid, SIGWINCH);
    Pump(child, reads, 20);
  }
  // Until lektab has written nothing for 200 ms.
  for (long last = -1, now = WrittenBytes(child.Pid); now != last; last = now, now = WrittenBytes(child.Pid))
    Pump(child, reads, 200);
  const long writesBefore = WriteCalls(child.Pid);
  if (write(child.Master, "n", 1) != 1) return timing;
  const Clock::time_point typed = Clock::now();
  for (;;) {
    struct stat info;
    if (stat(table.c_str(), &info) == 0 && info.st_size == 2000) {
      timing.Ms = MsSince(typed);
      timing.Writes = WriteCalls(child.Pid) - writesBefore;
      break;
    }
    if (reads) {
      if (!ReadSome(child, 65536, 0)) break;
    } else {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(child.Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
        break;
    }
  }
  kill(child.Pid, SIGKILL);
  Reap(child);
  return timing;
}

// A whole run read as it comes, with 1,000 SIGWINCH one a millisecond from the
// first byte on (the pass starts at once on the typed answer). Returns the bytes.
long FloodRun(const Options& options, int signals) {
  Child child;
  if (!StartLektab(child, options, "n\r\r")) return -1;
  while (child.Bytes == 0 && ReadSome(child, 65536, 100)) {}
  Clock::time_point next = Clock::now();
  int sent = 0;
  for (;;) {
    if (sent < signals && Clock::now() >= next) {
      kill(child.Pid, SIGWINCH);
      ++sent;
      next += std::chrono::milliseconds(1);
    }
    if (!ReadSome(child, 65536, sent < signals ? 0 : 100)) break;
  }
  return Reap(child) == 0 ? child.Bytes : -1;
}

// Ms until lektab is stopped (stop) or has ended after signal, sent once the
// pass has run for a second on a terminal that reads nothing; -1 past CapMs.
double UnreadEnding(const Options& options, int signal, bool stop, int* status) {
  Child child;
  if (!StartLektab(child, options, "n")) return -1;
  poll(nullptr, 0, 1000);
  kill(child.Pid, signal);
  const Clock::time_point sent = Clock::now();
  double ms = -1;
  while (MsSince(sent) < CapMs) {
    siginfo_t info{};
    const int which = stop ? WSTOPPED : WEXITED;
    if (waitid(P_PID, static_cast<id_t>(child.Pid), &info, which | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
      ms = MsSince(sent);
      break;
    }
    poll(nullptr, 0, 1);
  }
  kill(child.Pid, SIGKILL);
  kill(child.Pid, SIGCONT);
  *status = Reap(child);
  return ms;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--lektab") {
      options.Lektab = value;
    } else if (name == "--work") {
      options.Work = value;
    } else if (name == "--records") {
      options.Records = std::atol(value.c_str());
    } else {
      return false;
    }
  }
  if (options.Lektab.empty() || argc % 2 == 0) return false;
  char* absolute = realpath(options.Lektab.c_str(), nullptr);
  if (absolute == nullptr) return false;
  options.Lektab = absolute;
  std::free(absolute);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s --lektab PATH [--records N] [--work DIR]\n", argv[0]);
    return 2;
  }
  const bool scratch = options.Work.empty();
  if (scratch) {
    char pattern[] = "/tmp/lektab-termbench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    options.Work = pattern;
  }
  mkdir(options.Work.c_str(), 0755);
  if (!WriteTable(options.Work + "/zorvinta.txt", options.Records)) return 2;
  std::printf("lektab %s on %ld records\n", options.Lektab.c_str(), options.Records);

  const Timing calm = TimedRun(options, false);
  const Timing slow = TimedRun(options, true);
  const long calmBytes = calm.Bytes;
  std::printf("                                      table written   whole run   terminal bytes\n");
  std::printf("terminal read at once:                   %8.0f ms  %8.0f ms  %9ld\n", calm.TableMs, calm.EndMs,
              calm.Bytes);
  std::printf("64 bytes read every 10 ms:               %8.0f ms  %8.0f ms  %9ld\n", slow.TableMs, slow.EndMs,
              slow.Bytes);
  const long flood = FloodRun(options, 1000);
  std::printf("whole run, 1,000 SIGWINCH (1 a ms):      %9ld bytes (%.1f x the calm run)\n", flood,
              calmBytes > 0 ? static_cast<double>(flood) / static_cast<double>(calmBytes) : 0.0);

  std::printf("the pass, side by side (table written; write calls until then):\n");
  for (int pair = 1; pair <= 5; ++pair) {
    const PassTiming read = PassOnly(options, true);
    const PassTiming unread = PassOnly(options, false);
    std::printf("  pair %d: read at once %8.0f ms, %6ld writes; read never %8.0f ms, %6ld writes; ratio %.2f\n", pair,
                read.Ms, read.Writes, unread.Ms, unread.Writes, read.Ms > 0 ? unread.Ms / read.Ms : 0.0);
  }

  struct Ending {
    const char* Name;
    int Signal;
    bool Stop;
  };
  const Ending endings[] = {{"SIGTERM", SIGTERM, false},
                            {"SIGHUP", SIGHUP, false},
                            {"SIGQUIT", SIGQUIT, false},
                            {"SIGINT", SIGINT, false},
                            {"SIGTSTP", SIGTSTP, true}};
  std::printf("terminal not read during the pass:\n");
  for (const Ending& e : endings) {
    int status = 0;
    const double ms = UnreadEnding(options, e.Signal, e.Stop, &status);
    if (ms < 0) {
      std::printf("  %-8s not %s within %d ms\n", e.Name, e.Stop ? "stopped" : "ended", CapMs);
    } else if (e.Stop) {
      std::printf("  %-8s stopped after %6.1f ms\n", e.Name, ms);
    } else {
      std::printf("  %-8s ended after %6.1f ms, status %d\n", e.Name, ms, status);
    }
  }
  if (scratch) {
    std::error_code ignored;
    std::filesystem::remove_all(options.Work, ignored);
  }
  return 0;
}
