// The whole-run benchmark: generates tables of fixed-length records (the
// default 16 bytes, and 79), runs lektab on each in a pseudo-terminal of 80 x 25
// cells with the answers typed ahead ("n", Enter, Enter), reads and discards
// everything it writes, and runs the same conversion three more ways for
// comparison: the project's awk program, a bare mawk one-liner (both under
// LC_ALL=C, so that no awk writes multi-byte characters) and the floor
// (lektab_floor: the conversion alone, with large reads, nothing shown). All
// four tables must match byte for byte. Then, on the smallest table, it watches
// the screen through libvterm to measure the first complete screen and the
// bytes of one arrow key in the column dialogue. Prints one report; exits 1
// when a run fails or the tables differ. Nothing here asserts a time: it
// measures and reports.
//
// With --before BUILD (given once or more: the build folder of another
// checkout, e.g. of an earlier commit), that build's lektab and its
// bench/lektab_floor run in the same rounds, each right after this one's, and
// get a row of their own under each size: an earlier build set beside this
// one on the same machine in the same minutes, which is the only comparison a
// shared machine allows, and a line with this build's time against theirs
// and against their floor, and the least processor time of both. Their
// tables must match too.
//
// Usage: lektab_runbench --lektab PATH [--work DIR] [--sizes 2000,100000,...]
//                        [--long-sizes 1000000,...] [--repeat N] [--awk PATH]
//                        [--mawk PATH] [--floor PATH] [--before BUILD ...]
//
// The divisions of this file, in order; new code goes into the one it serves:
//   the awk programs, the keys typed ahead, the options and a run's result
//   Tables                        the tables of each size
//   lektab in a pseudo-terminal   one timed run
//   awk, mawk and the floor       the runs it is measured against
//   The screen, for the probes
//   Report                        medians and bests, the options, the rounds,
//                                 one size, main
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lektabpty.h"

namespace {

using Clock = std::chrono::steady_clock;

// The conversion by awk: the third column (1 to 2000) gets the second modulo
// 256; every position is written as one byte, unset ones as 0.
constexpr const char* AwkProgram =
    "{ v = $3 + 0; if (v >= 1 && v <= 2000) t[v] = ($2 + 0) % 256 } "
    "END { for (i = 1; i <= 2000; i++) printf \"%c\", t[i] + 0 }";

// The bare conversion, for the ratio the targets are given in.
constexpr const char* BareProgram = "{t[$3+0]=$2%256} END{for(i=1;i<=2000;i++) printf \"%c\", t[i]+0}";

constexpr const char* TypedAhead = "n\r\r";
constexpr int ProbeDeadlineMs = 10000;
// The program blocks in a key read after a frame: this long without output
// means the frame is complete.
constexpr int QuietMs = 300;

struct Options {
  std::string Lektab;
  std::string Awk = "awk";
  std::string Mawk = "mawk";
  std::string Floor;  // default: lektab_floor beside this program
  std::string Work;
  std::vector<long> Sizes = {2000, 100000, 1000000, 10000000};
  std::vector<long> LongSizes = {100000, 1000000};  // tables of 79-byte records
  int Repeat = 3;
  std::vector<std::string> Before;  // build folders of other checkouts, run beside this one
};

// One run of a child process.
struct RunResult {
  bool Ok = false;
  int Status = -1;
  double Seconds = 0;
  double CpuSeconds = 0;
  long TerminalBytes = 0;
  long MaxRssKb = 0;
};

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// ----- Tables -----

// Writes records of length bytes ("0001 0065 0123", filled up with letters,
// then "\r\n"; 16 is the default layout): random values, V2 never 0, every
// 997th record with a V3 outside 1 to 2000.
bool WriteTable(const std::string& path, long records, int length) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::mt19937 random(static_cast<unsigned>(records));
  std::uniform_int_distribution<int> any(0, 9999);
  std::uniform_int_distribution<int> nonzero(1, 9999);
  std::uniform_int_distribution<int> position(1, 2000);
  std::uniform_int_distribution<int> outside(2001, 9999);
  std::string filler;
  for (int i = 14; i < length - 2; ++i) filler.push_back(static_cast<char>('a' + i % 26));
  for (long i = 1; i <= records; ++i) {
    const int v1 = any(random);
    const int v2 = nonzero(random);
    int v3 = position(random);
    if (i % 997 == 0) v3 = (i / 997) % 2 == 0 ? 0 : outside(random);
    std::fprintf(f, "%04d %04d %04d%s\r\n", v1, v2, v3, filler.c_str());
  }
  return std::fclose(f) == 0;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return true;
}

// ----- lektab in a pseudo-terminal -----

using Child = LektabChild;

bool StartLektab(Child& child, const std::string& lektab, const std::string& dir) {
  return LektabChildStart(child, lektab, dir);
}

bool TypeKeys(const Child& child, const char* keys) {
  const size_t n = std::strlen(keys);
  return write(child.Master, keys, n) == static_cast<ssize_t>(n);
}

// Reaps the child and fills the status, times and peak memory of result.
void FinishChild(Child& child, RunResult& result) {
  int status = 0;
  rusage usage{};
  while (wait4(child.Pid, &status, 0, &usage) < 0 && errno == EINTR) {}
  result.Seconds = SecondsSince(child.Start);
  result.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.MaxRssKb = usage.ru_maxrss;
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (child.Master >= 0) close(child.Master);
  child.Master = -1;
}

// The whole run with the answers typed ahead; the output is counted and dropped.
RunResult RunLektab(const std::string& lektab, const std::string& dir) {
  RunResult result;
  Child child;
  if (!StartLektab(child, lektab, dir)) return result;
  TypeKeys(child, TypedAhead);
  static char buffer[1 << 16];
  AttributesAnswer answer;
  for (;;) {
    const ssize_t n = read(child.Master, buffer, sizeof buffer);
    if (n > 0) {
      result.TerminalBytes += n;
      AnswerAttributesQuery(child, answer, buffer, n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: lektab has ended and nothing is left to read
    }
  }
  FinishChild(child, result);
  return result;
}

// ----- awk, mawk and the floor -----

// Runs program in dir: an awk (with its program and the table) whose output
// goes to output, or the floor (no awk program), which writes its own file.
RunResult RunPlain(const std::string& program, const char* awkProgram, const std::string& dir, const char* output) {
  RunResult result;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    // Bytes, not characters: printf "%c" of 128 to 255 is one byte only in C.
    setenv("LC_ALL", "C", 1);
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0) _exit(126);
    if (awkProgram != nullptr) {
      execlp(program.c_str(), program.c_str(), awkProgram, "zorvinta.txt", static_cast<char*>(nullptr));
    } else {
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  Child child;
  child.Pid = pid;
  child.Start = start;
  FinishChild(child, result);
  return result;
}

// ----- The screen, for the probes -----

struct Screen {
  VTerm* Term = nullptr;
  VTermScreen* Cells = nullptr;
  long Bytes = 0;  // everything read from the terminal so far
};

void ScreenOpen(Screen& screen) {
  screen.Term = vterm_new(25, 80);
  vterm_set_utf8(screen.Term, 1);
  screen.Cells = vterm_obtain_screen(screen.Term);
  vterm_screen_reset(screen.Cells, 1);
}

void ScreenClose(Screen& screen) {
  if (screen.Term != nullptr) vterm_free(screen.Term);
  screen.Term = nullptr;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Row y (1-based) as UTF-8, erased cells as blanks.
std::string ScreenRow(const Screen& screen, int y) {
  std::string row;
  for (int x = 0; x < 80; ++x) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen.Cells, VTermPos{y - 1, x}, &cell);
    AppendUtf8(row, cell.chars[0] == 0 ? U' ' : cell.chars[0]);
  }
  return row;
}

bool ScreenShows(const Screen& screen, const std::string& text) {
  for (int y = 1; y <= 25; ++y) {
    if (ScreenRow(screen, y).find(text) != std::string::npos) return true;
  }
  return false;
}

// Feeds what the terminal sends into the screen for up to ms milliseconds.
// Returns false when the terminal has gone.
bool Pump(const Child& child, Screen& screen, int ms) {
  pollfd wait{child.Master, POLLIN, 0};
  if (poll(&wait, 1, ms) <= 0) return true;
  char buffer[65536];
  const ssize_t n = read(child.Master, buffer, sizeof buffer);
  if (n <= 0) return n < 0 && errno == EINTR;
  screen.Bytes += n;
  vterm_input_write(screen.Term, buffer, static_cast<size_t>(n));
  return true;
}

// Pumps until ready holds. Returns false at the deadline or when the terminal goes.
template <typename Ready>
bool PumpUntil(const Child& child, Screen& screen, Ready ready) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ProbeDeadlineMs);
  while (!ready(screen)) {
    if (Clock::now() > deadline || !Pump(child, screen, 5)) return false;
  }
  return true;
}

// Pumps until nothing has come for QuietMs.
void PumpUntilQuiet(const Child& child, Screen& screen) {
  long before = -1;
  while (before != screen.Bytes) {
    before = screen.Bytes;
    if (!Pump(child, screen, QuietMs)) return;
  }
}

struct ProbeResult {
  bool Ok = false;
  double FirstFrameMs = 0;
  long FirstScreenBytes = 0;
  long ArrowBytes = 0;
};

const std::string QuestionText = "Tabs \xC3\xA4ndern (J/N)?";
// Row 4 holds the marker line, in window 5 from column 2.
const std::string MarkersMoved = "\xE2\x94\x82.^..^^..^.^..^.<";

// The interactive figures on the table in dir: time and bytes to the first
// complete screen (the question box), and the bytes of one right arrow after J.
ProbeResult Probe(const Options& options, const std::string& dir) {
  ProbeResult result;
  Screen screen;
  ScreenOpen(screen);
  Child child;
  if (!StartLektab(child, options.Lektab, dir)) {
    ScreenClose(screen);
    return result;
  }
  const auto question = [](const Screen& s) { return ScreenShows(s, QuestionText); };
  bool ok = PumpUntil(child, screen, question);
  result.FirstFrameMs = SecondsSince(child.Start) * 1000.0;
  PumpUntilQuiet(child, screen);
  result.FirstScreenBytes = screen.Bytes;
  if (ok) {
    TypeKeys(child, "j");
    ok = PumpUntil(child, screen, [&](const Screen& s) { return !question(s); });
    PumpUntilQuiet(child, screen);
  }
  if (ok) {
    const long before = screen.Bytes;
    TypeKeys(child, "\x1b[C");
    ok = PumpUntil(child, screen, [](const Screen& s) { return ScreenRow(s, 4).rfind(MarkersMoved, 0) == 0; });
    PumpUntilQuiet(child, screen);
    result.ArrowBytes = screen.Bytes - before;
  }
  // Six Enters walk through the values back to the question; then the run.
  if (ok) {
    TypeKeys(child, "\r\r\r\r\r\r");
    ok = PumpUntil(child, screen, question);
    TypeKeys(child, TypedAhead);
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ProbeDeadlineMs);
  while (ok && Clock::now() < deadline && Pump(child, screen, 100)) {}
  if (!ok || Clock::now() >= deadline) {
    ok = false;
    kill(child.Pid, SIGKILL);
  }
  RunResult end;
  FinishChild(child, end);
  ScreenClose(screen);
  result.Ok = ok && end.Ok;
  return result;
}

// ----- Report -----

const RunResult& Median(std::vector<RunResult>& runs) {
  std::sort(runs.begin(), runs.end(), [](const RunResult& a, const RunResult& b) { return a.Seconds < b.Seconds; });
  return runs[runs.size() / 2];
}

double Best(const std::vector<RunResult>& runs) {
  double best = runs.front().Seconds;
  for (const RunResult& r : runs) best = std::min(best, r.Seconds);
  return best;
}

// The least processor time (user and system) of the runs: less moved than
// the wall time by other work that keeps a run waiting for a processor.
double BestCpu(const std::vector<RunResult>& runs) {
  double best = runs.front().CpuSeconds;
  for (const RunResult& r : runs) best = std::min(best, r.CpuSeconds);
  return best;
}

double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--lektab") {
      options.Lektab = value;
    } else if (name == "--awk") {
      options.Awk = value;
    } else if (name == "--mawk") {
      options.Mawk = value;
    } else if (name == "--floor") {
      options.Floor = value;
    } else if (name == "--before") {
      char* build = realpath(value.c_str(), nullptr);
      if (build == nullptr) return false;
      options.Before.push_back(build);
      std::free(build);
    } else if (name == "--work") {
      options.Work = value;
    } else if (name == "--repeat") {
      options.Repeat = std::max(1, std::atoi(value.c_str()));
    } else if (name == "--sizes" || name == "--long-sizes") {
      std::vector<long>& sizes = name == "--sizes" ? options.Sizes : options.LongSizes;
      sizes.clear();
      for (size_t at = 0; at < value.size();) {
        const size_t comma = value.find(',', at);
        const long size = std::atol(value.substr(at, comma - at).c_str());
        if (size > 0) sizes.push_back(size);
        at = comma == std::string::npos ? value.size() : comma + 1;
      }
    } else {
      return false;
    }
  }
  if (options.Lektab.empty() || argc % 2 == 0 || options.Sizes.empty()) return false;
  if (options.Floor.empty()) {
    const std::string self = argv[0];
    const size_t slash = self.rfind('/');
    options.Floor = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/lektab_floor";
  }
  char* floor = realpath(options.Floor.c_str(), nullptr);
  if (floor == nullptr) return false;
  options.Floor = floor;
  std::free(floor);
  // The child changes its folder before it starts lektab.
  char* absolute = realpath(options.Lektab.c_str(), nullptr);
  if (absolute == nullptr) return false;
  options.Lektab = absolute;
  std::free(absolute);
  return true;
}

// The runs of one build of lektab and of its floor at one size.
struct BuildRuns {
  std::string Lektab, Floor;  // the programs
  std::vector<RunResult> LektabRuns, FloorRuns;
  std::vector<double> ToMawk, ToFloor;  // the ratios of the pairs run back to back
  std::string Table, FloorTable;        // what the first round wrote
  bool Ran = true;
};

// One round of a build in dir: lektab, then its floor.
void RunBuild(BuildRuns& build, const std::string& dir, const RunResult& mawk) {
  build.LektabRuns.push_back(RunLektab(build.Lektab, dir));
  const RunResult& l = build.LektabRuns.back();
  if (build.Table.empty() && !ReadWhole(dir + "/lektion.lis", build.Table)) build.Ran = false;
  build.FloorRuns.push_back(RunPlain(build.Floor, nullptr, dir, "/dev/null"));
  if (build.FloorTable.empty() && !ReadWhole(dir + "/floor.lis", build.FloorTable)) build.Ran = false;
  build.ToMawk.push_back(l.Seconds / mawk.Seconds);
  build.ToFloor.push_back(l.Seconds / build.FloorRuns.back().Seconds);
  build.Ran = build.Ran && l.Ok && build.FloorRuns.back().Ok;
}

// One row of the report: a build's figures against the awks of the same rounds.
void PrintRow(const char* records, int length, BuildRuns& build, const std::vector<RunResult>& awk,
              const std::vector<RunResult>& mawk, const char* tables) {
  long peakRss = 0;
  long maxBytes = 0;
  for (const RunResult& r : build.LektabRuns) {
    peakRss = std::max(peakRss, r.MaxRssKb);
    maxBytes = std::max(maxBytes, r.TerminalBytes);
  }
  const double best = Best(build.LektabRuns);
  const double floorBest = Best(build.FloorRuns);
  std::vector<RunResult> sorted = build.LektabRuns;
  const RunResult& median = Median(sorted);
  std::printf("%9s %3d  %6.1f %6.1f  %6.1f %6.1f %6.1f  %6.2f  %5.3f %5.3f  %5.2f %5.2f  %10ld  %7ld  %s\n", records,
              length, best * 1e3, median.Seconds * 1e3, Best(awk) * 1e3, Best(mawk) * 1e3, floorBest * 1e3,
              best / Best(awk), best / Best(mawk), MedianOf(build.ToMawk), best / floorBest, MedianOf(build.ToFloor),
              maxBytes, peakRss, tables);
  if (!build.Ran) std::printf("           (lektab status %d)\n", median.Status);
}

// One size: the table, the runs of all four (and of the builds given with
// --before), the comparison. Prints one row per build.
bool BenchSize(const Options& options, long records, int length) {
  const std::string dir = options.Work + "/" + std::to_string(records) + "x" + std::to_string(length);
  mkdir(dir.c_str(), 0755);
  if (!WriteTable(dir + "/zorvinta.txt", records, length)) {
    std::fprintf(stderr, "cannot write the table in %s\n", dir.c_str());
    return false;
  }
  std::vector<BuildRuns> builds(1 + options.Before.size());
  builds[0].Lektab = options.Lektab;
  builds[0].Floor = options.Floor;
  for (size_t b = 0; b < options.Before.size(); ++b) {
    builds[b + 1].Lektab = options.Before[b] + "/lektab";
    builds[b + 1].Floor = options.Before[b] + "/bench/lektab_floor";
  }
  // The programs run in turn, Repeat times; the ratios of the pairs (lektab
  // and the other run right after it) are taken too: a machine busy with
  // other work slows both of a pair alike.
  std::vector<RunResult> awk, mawk;
  std::vector<std::vector<double>> toBefore(options.Before.size());
  for (int i = 0; i < options.Repeat; ++i) {
    mawk.push_back(RunPlain(options.Mawk, BareProgram, dir, "mawk.lis"));
    for (BuildRuns& build : builds) RunBuild(build, dir, mawk.back());
    awk.push_back(RunPlain(options.Awk, AwkProgram, dir, "awk.lis"));
    for (size_t b = 0; b < options.Before.size(); ++b)
      toBefore[b].push_back(builds[0].LektabRuns.back().Seconds / builds[b + 1].LektabRuns.back().Seconds);
  }
  bool ran = true;
  for (const BuildRuns& build : builds) ran = ran && build.Ran;
  for (const auto* runs : {&awk, &mawk})
    for (const RunResult& r : *runs) ran = ran && r.Ok;
  const std::string& ours = builds[0].Table;
  bool same = ours.size() == 2000;
  for (const char* other : {"awk.lis", "mawk.lis"}) {
    std::string theirs;
    same = same && ReadWhole(dir + "/" + other, theirs) && ours == theirs;
  }
  for (const BuildRuns& build : builds) same = same && build.Table == ours && build.FloorTable == ours;
  const char* tables = !ran ? "RUN FAILED" : same ? "same" : "DIFFERENT";
  PrintRow(std::to_string(records).c_str(), length, builds[0], awk, mawk, tables);
  // Processor time: on a busy machine a short run's wall time is mostly
  // waiting for a processor.
  const double cpu = BestCpu(builds[0].LektabRuns);
  std::printf("%13s processor time, best: %.1f ms; / mawk %5.3f, / floor %5.2f\n", "", cpu * 1e3, cpu / BestCpu(mawk),
              cpu / BestCpu(builds[0].FloorRuns));
  for (size_t b = 0; b < options.Before.size(); ++b) {
    char label[32];
    std::snprintf(label, sizeof label, "before %zu", b + 1);
    PrintRow(label, length, builds[b + 1], awk, mawk, "");
    std::printf(
        "%13s this / before %zu: best %5.3f, pairs %5.3f; this / its floor: best %5.2f; processor time "
        "best %.1f ms against %.1f\n",
        "", b + 1, Best(builds[0].LektabRuns) / Best(builds[b + 1].LektabRuns), MedianOf(toBefore[b]),
        Best(builds[0].LektabRuns) / Best(builds[b + 1].FloorRuns), BestCpu(builds[0].LektabRuns) * 1e3,
        BestCpu(builds[b + 1].LektabRuns) * 1e3);
  }
  std::fflush(stdout);
  // The tables of the largest sizes are not kept.
  std::remove((dir + "/zorvinta.txt").c_str());
  return ran && same;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s --lektab PATH [--work DIR] [--sizes 2000,100000,1000000] [--repeat N] [--awk PATH]\n",
                 argv[0]);
    return 2;
  }
  // A folder made here is removed at the end; one given with --work is kept.
  const bool scratch = options.Work.empty();
  if (scratch) {
    char pattern[] = "/tmp/lektab-bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    options.Work = pattern;
  }
  mkdir(options.Work.c_str(), 0755);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  std::printf("lektab %s, awk %s, mawk %s, floor %s,\n%d processors usable; %d runs of each, tables in %s\n\n",
              options.Lektab.c_str(), options.Awk.c_str(), options.Mawk.c_str(), options.Floor.c_str(), usable,
              options.Repeat, options.Work.c_str());
  for (size_t b = 0; b < options.Before.size(); ++b)
    std::printf("before %zu: %s/lektab and %s/bench/lektab_floor\n", b + 1, options.Before[b].c_str(),
                options.Before[b].c_str());
  const char* const format = "%9s %3s  %6s %6s  %6s %6s %6s  %6s  %5s %5s  %5s %5s  %10s  %7s  %s\n";
  std::printf(format, "", "", "lektab", "ms", "awk ms", "mawk", "floor", "", "lektab", "/", "mawk", "/ floor",
              "terminal", "peak", "");
  std::printf(format, "records", "B", "best", "median", "best", "best", "best", "/ awk", "best", "pairs", "best",
              "pairs", "bytes", "RSS KB", "tables");
  bool ok = true;
  // The smallest table is kept for the probes.
  const std::string probeDir = options.Work + "/probe";
  mkdir(probeDir.c_str(), 0755);
  ok = WriteTable(probeDir + "/zorvinta.txt", options.Sizes.front(), 16);
  for (long records : options.Sizes) ok = BenchSize(options, records, 16) && ok;
  for (long records : options.LongSizes) ok = BenchSize(options, records, 79) && ok;

  std::vector<ProbeResult> probes;
  for (int i = 0; i < options.Repeat; ++i) probes.push_back(Probe(options, probeDir));
  std::sort(probes.begin(), probes.end(),
            [](const ProbeResult& a, const ProbeResult& b) { return a.FirstFrameMs < b.FirstFrameMs; });
  const ProbeResult& p = probes[probes.size() / 2];
  bool probed = true;
  for (const ProbeResult& r : probes) probed = probed && r.Ok;
  std::printf("\nOn %ld records%s:\n", options.Sizes.front(), probed ? "" : " (A PROBE FAILED)");
  std::printf("  first complete screen (question box shown): %.1f ms after start, %ld bytes\n", p.FirstFrameMs,
              p.FirstScreenBytes);
  std::printf("  one right arrow in the column dialogue: %ld bytes\n", p.ArrowBytes);
  if (scratch) {
    std::error_code ignored;
    std::filesystem::remove_all(options.Work, ignored);
  }
  return ok && probed ? 0 : 1;
}
