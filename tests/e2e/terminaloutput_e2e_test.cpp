// End-to-end tests of what lektab sends to its terminal when the terminal is
// not an ideal one: writes interrupted by a signal, refused for the moment or
// taken in part (lektab_faultrun), a terminal filled to its last byte by
// another program, a stop and a continue that meet a full terminal, an end or
// a stop while the too-small notice is shown, a size that changes or is
// unknown at the very end, the exact bytes an end or a stop writes after the
// last frame, and the frames of a long pass, which come at most once a frame
// interval however often the pass could show its page.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   copies of the screen, a terminal filled by another writer, the fixture
//   Writes interrupted or refused
//   A terminal full to its last byte
//   The notice at an end or a stop
//   The size at the very end
//   The restore's bytes
//   A cursor style told late
//   Frames of a long pass
//   No descriptor left to look the type up
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <ios>
#include <string>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"

namespace {

using lektabtest::SmallTable;
using Clock = std::chrono::steady_clock;

// Generous bounds for a loaded machine; lektab's own bound for an end is 1 s.
constexpr int EndBoundMs = 3000;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// ----- Copies of the screen, a terminal filled by another writer, the fixture -----

// True when the process waits in poll for one descriptor with a timeout: the
// wait for room of the restore bytes in a full terminal (the key read waits
// for two descriptors, without a timeout).
bool WaitsForRoom(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, fds, count, timeout;
  if (!(file >> number >> fds >> count >> timeout)) return false;
  const unsigned long long n = std::strtoull(count.c_str(), nullptr, 16);
  const unsigned long long t = std::strtoull(timeout.c_str(), nullptr, 16);
  if (number == "7") return n == 1 && (t & 0xFFFFFFFFull) != 0 && (t & 0xFFFFFFFFull) != 0xFFFFFFFFull;
  if (number == "271") return n == 1 && t != 0;
  return false;
}

// Another program on the same terminal (a job of the shell, say) writes to it
// until it takes no byte more, while the terminal reads nothing: its buffer is
// then full to the last byte. The kernel moves what was written on towards
// the reader a little later, by a worker of its own, which makes room again:
// written again until writes have found no room, and the reader's side has
// held the same bytes (some), for StillRounds rounds in a row. A worker
// that has not run yet on a loaded machine leaves the reader's side empty and
// would make room after the fill: the fill goes on until it has run.
// Returns the bytes written, or -1.
long long FillTerminal(const PtySession& s) {
  const char* name = ptsname(s.master);
  if (name == nullptr) return -1;
  const int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  constexpr int StillRounds = 10;
  const std::string block(4096, 'x');
  long long total = 0;
  int moved = -1;
  int still = 0;
  for (int round = 0; round < 5000; ++round) {
    long long written = 0;
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      for (;;) {
        const ssize_t n = write(fd, block.data(), size);
        if (n <= 0) break;
        written += n;
      }
    }
    total += written;
    int readable = 0;
    if (ioctl(s.master, FIONREAD, &readable) != 0) break;
    still = written == 0 && readable == moved && readable > 0 ? still + 1 : 0;
    if (still == StillRounds) break;
    moved = readable;
    usleep(2000);
  }
  close(fd);
  return total;
}

using lektabtest::Count;
using lektabtest::RuleCase;
using lektabtest::WriteCalls;

class TerminalOutput : public lektabtest::LektabTest {
 protected:
  void SetUp() override {
    LektabTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(ScratchDirMake(logDir));
    logPath = ScratchPath(logDir, "faults.log");
    ASSERT_TRUE(ScratchWrite(logDir, "faults.log", ""));
  }

  // lektab on table under lektab_faultrun with rules (its log in logPath).
  bool StartUnder(const std::vector<std::string>& rules, std::string_view table = SmallTable, PtyOptions options = {}) {
    if (!ScratchWrite(dir, "zorvinta.txt", table)) return false;
    options.workDir = dir.path;
    const bool started = PtyStart(s, FaultRunArgv(logPath, rules, LektabBinary()), options);
    EXPECT_TRUE(started) << s.error;
    return started;
  }

  // The faults met so far, one a line ("write EINTR"). The supervisor logs as
  // it answers a call, before the call returns.
  std::string Met() const { return lektabtest::FaultsMet(logDir); }

  // lektab_faultrun's supervisor ends once the last process under its filter
  // has ended: waited for before the fixture looks for processes left.
  void TearDown() override {
    const pid_t pid = s.pid;
    PtyStop(s);
    for (int i = 0; i < 1000 && pid > 0 && !lektabtest::ProcessesOfSession(pid).empty(); ++i) usleep(10000);
    LektabTest::TearDown();
  }

  void Signal(int signal) { ASSERT_EQ(kill(s.pid, signal), 0) << strerror(errno); }

  // lektab falls behind: with the terminal full, a repaint (asked for by a
  // resize) is tried and waits for room.
  void FallBehindWithARepaint() {
    ASSERT_GT(FillTerminal(s), 0);
    const long long writes = WriteCalls(s.pid);
    Signal(SIGWINCH);
    NoteWakeSignal();
    ASSERT_TRUE(PtyWaitUnread(
        s,
        [writes](const PtySession& t) {
          return WriteCalls(t.pid) >= writes + 2 && lektabtest::BlockedInPollForever(t.pid);
        },
        EndBoundMs))
        << "the repaint was never tried";
  }

  // Waits, reading nothing, for the program to end.
  bool EndsUnread() {
    return PtyWaitUnread(
        s, [](const PtySession& t) { return t.ended; }, EndBoundMs);
  }

  ScratchDir logDir;
  std::string logPath;
};

// ----- Writes interrupted or refused -----

// A signal that interrupts a write to the terminal (EINTR), or a terminal that
// takes nothing for the moment (EAGAIN): the write is made again once the
// terminal takes bytes, never taken as the terminal gone. The first write is
// the start's questions, the second the first frame; the run goes on to its
// end with every screen whole.
const RuleCase InterruptedWrites[] = {
    {"QuestionsInterrupted", "write=EINTR,fd~/dev/tty,call=1", "write EINTR"},
    {"FirstFrameInterrupted", "write=EINTR,fd~/dev/tty,call=2", "write EINTR"},
    {"QuestionsRefusedForTheMoment", "write=EAGAIN,fd~/dev/tty,call=1", "write EAGAIN"},
    {"FirstFrameRefusedForTheMoment", "write=EAGAIN,fd~/dev/tty,call=2", "write EAGAIN"},
    {"EveryThirdWriteInterrupted", "write=EINTR,fd~/dev/tty,call=3", "write EINTR"},
};

class FrameWrites : public TerminalOutput, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(FrameWrites, AreMadeAgainAndTheRunGoesOnToItsEnd) {
  const RuleCase& c = GetParam();
  ASSERT_TRUE(StartUnder({c.rule}));
  const lektabtest::RunResult r = lektabtest::DriveWholeRun(s);
  EXPECT_TRUE(r.listed) << PtyDump(s);
  EXPECT_TRUE(r.exit.exited) << "signal " << r.exit.signal;
  EXPECT_EQ(r.exit.code, 0);
  ExpectTerminalRestored();
  std::string table;
  EXPECT_TRUE(ScratchRead(dir, "lektion.lis", &table));
  EXPECT_TRUE(table == lektabtest::SmallTableResult());
  EXPECT_EQ(Count(Met(), c.met), 1u) << Met();
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameWrites, ::testing::ValuesIn(InterruptedWrites), lektabtest::RuleCaseName);

// The restore bytes at an end by SIGTERM, on a terminal that answers none of
// the start's questions: "ESC[0m ESC[?25h", 10 bytes, a length no frame of the
// question has. Their write interrupted twice by signals, or refused twice for
// the moment: each is made again within the restore's deadline, and the
// terminal gets them (cursor shown, pen reset); dropping the terminal's
// pending output for them is only for a terminal that takes nothing.
struct RestoreFault {
  const char* name;
  const char* error;
};

const RestoreFault RestoreFaults[] = {
    {"InterruptedTwice", "EINTR"},
    {"RefusedTwiceForTheMoment", "EAGAIN"},
};

void PrintTo(const RestoreFault& c, std::ostream* os) { *os << c.name; }

class RestoreWrites : public TerminalOutput, public ::testing::WithParamInterface<RestoreFault> {};

TEST_P(RestoreWrites, AreMadeAgainAndTheTerminalIsPutBack) {
  const RestoreFault& c = GetParam();
  const std::string rule = std::string("write=") + c.error + ",fd~/dev/tty,a2=10,call=1";
  PtyOptions options;
  options.replies = PtyReplies::None;
  ASSERT_TRUE(StartUnder({rule, rule}, SmallTable, options));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_EQ(Met(), "") << "a write of the restore's length before the end";
  Signal(SIGTERM);
  ExpectExitStatus(128 + SIGTERM);
  ExpectTerminalRestored();
  EXPECT_EQ(Count(Met(), std::string("write ") + c.error), 2u) << Met();
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreWrites, ::testing::ValuesIn(RestoreFaults),
                         [](const ::testing::TestParamInfo<RestoreFault>& param) { return param.param.name; });

// The kitty keyboard flag's push ("ESC[>1u", the only write of 5 bytes to the
// terminal before the question), which lektab makes once the terminal has
// told it has the protocol, taken only in part by the terminal: the rest
// follows at once, so that the terminal gets the whole push, once, and no
// lone ESC that would swallow the next sequence; the end pops the flag that
// was pushed, and leaves the terminal's stack of flags as it found it.
struct PartialPush {
  const char* name;
  int taken;  // of the push's 5 bytes
};

const PartialPush PartialPushes[] = {
    {"OneByteTaken", 1},
    {"FourBytesTaken", 4},
};

void PrintTo(const PartialPush& c, std::ostream* os) { *os << c.name; }

class KeyboardPushWrites : public TerminalOutput, public ::testing::WithParamInterface<PartialPush> {};

TEST_P(KeyboardPushWrites, TakenInPartAreSentWholeAndPoppedAtTheEnd) {
  const PartialPush& c = GetParam();
  const std::string partial = "PARTIAL:" + std::to_string(c.taken);
  PtyOptions options;
  options.kittyKeyboard = true;
  ASSERT_TRUE(StartUnder({"write=" + partial + ",fd~/dev/tty,a2=5,call=1"}, SmallTable, options));
  ASSERT_TRUE(WaitForQuestion());
  EXPECT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return t.keyboardLog == "query;push 1;"; }))
      << "keyboard: " << s.keyboardLog;
  EXPECT_EQ(Met(), "write " + partial + "\n");
  EXPECT_EQ(Count(s.transcript, "\x1b[>1u"), 1u);
  AnswerNAndRunToTheEnd();
  EXPECT_EQ(s.keyboardLog, "query;push 1;pop;");
  EXPECT_TRUE(s.kittyFlags.empty()) << s.kittyFlags.size() << " flags left";
  ExpectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyboardPushWrites, ::testing::ValuesIn(PartialPushes),
                         [](const ::testing::TestParamInfo<PartialPush>& param) { return param.param.name; });

// The raw mode lektab asks for, as the call that sets it gives it to the
// terminal's driver (a pseudo-terminal's keeps eight data bits and no parity
// whatever it is told; a serial line's keeps what it is told): no echo, no
// line editing, no signals or flow control from keys, output as it is, eight
// data bits without parity, and a read that waits for one byte.
TEST_F(TerminalOutput, TheRawModeAskedForHasEightDataBitsAndNoParity) {
  ASSERT_TRUE(StartUnder({"ioctl=TRACE,a1=0x5402,bytes=2:36"}, SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  // The first TCSETS, struct termios as the kernel takes it: four flag words,
  // the line discipline, then the control characters.
  const std::string met = Met();
  const std::string marker = "ioctl TRACE ";
  const std::size_t at = met.find(marker);
  ASSERT_NE(at, std::string::npos) << met;
  const std::string hex = met.substr(at + marker.size(), 72);
  ASSERT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << met;
  ASSERT_EQ(hex.size(), 72u) << met;
  const auto byte = [&hex](int offset) { return std::stoul(hex.substr(2 * offset, 2), nullptr, 16); };
  const auto word = [&byte](int offset) {
    return byte(offset) | byte(offset + 1) << 8 | byte(offset + 2) << 16 | byte(offset + 3) << 24;
  };
  EXPECT_EQ(word(8) & (CSIZE | PARENB), static_cast<unsigned long>(CS8)) << "c_cflag " << std::hex << word(8);
  EXPECT_EQ(word(12) & (ECHO | ICANON | ISIG | IEXTEN), 0u) << "c_lflag " << std::hex << word(12);
  EXPECT_EQ(word(0) & (ICRNL | IXON | ISTRIP), 0u) << "c_iflag " << std::hex << word(0);
  EXPECT_EQ(word(4) & OPOST, 0u) << "c_oflag " << std::hex << word(4);
  EXPECT_EQ(byte(17 + VMIN), 1u);
  EXPECT_EQ(byte(17 + VTIME), 0u);
  Signal(SIGTERM);
  ExpectExitStatus(128 + SIGTERM);
  ExpectTerminalRestored();
}

// A terminal that never has room for the push (every write of its 5 bytes
// refused for the moment, EAGAIN): lektab does not wait for it, the signals
// held meanwhile, but draws on and tries again later; the question comes, the
// keys are read as the terminal sends them without the flag, and an ending
// signal still ends the run with the terminal put back.
TEST_F(TerminalOutput, AKeyboardPushNeverTakenHoldsNothingUp) {
  PtyOptions options;
  options.kittyKeyboard = true;
  ASSERT_TRUE(StartUnder({"write=EAGAIN,fd~/dev/tty,a2=5,from=1"}, SmallTable, options));
  ASSERT_TRUE(WaitForQuestion());
  EXPECT_EQ(s.keyboardLog, "query;") << "keyboard: " << s.keyboardLog;
  EXPECT_NE(Count(Met(), "write EAGAIN"), 0u) << "the push was never tried";
  Signal(SIGTERM);
  ExpectExitStatus(128 + SIGTERM);
  EXPECT_EQ(s.keyboardLog, "query;");
  EXPECT_TRUE(s.kittyFlags.empty()) << s.kittyFlags.size() << " flags left";
  ExpectTerminalRestored();
}

// ----- A terminal full to its last byte -----

// An end while the terminal takes nothing at all: the restore bytes wait for
// room no longer than their deadline, then what the terminal holds is dropped
// for them, and once it reads again it is put back.
TEST_F(TerminalOutput, AnEndIntoAFullTerminalPutsItBackWithinTheBound) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_GT(FillTerminal(s), 0);
  Signal(SIGTERM);
  const Clock::time_point sent = Clock::now();
  ASSERT_TRUE(EndsUnread()) << "still running " << EndBoundMs << " ms after SIGTERM into a full terminal";
  RecordProperty("end_ms", static_cast<int>(MsSince(sent)));
  ExpectExitStatus(128 + SIGTERM);
  ExpectTerminalRestored();
}

// A continue that comes while the stop puts the terminal back (it waits for
// room in a full terminal) has undone the stop already: lektab does not stop
// then, which would never end, and goes on; once the terminal reads again the
// question is shown again and answers its keys.
//
// The restore waits for room no longer than its deadline, a fraction of a
// second, and a loaded machine may keep the test from looking (or from
// sending the continue) within it: the stop has then gone through, which is
// not this case. Such a round is continued, shown whole again, and tried once
// more; a round counts only when lektab still waits for room after the
// continue was sent, so that the continue surely came during the wait.
TEST_F(TerminalOutput, AContinueDuringTheStopsRestoreLeavesItRunning) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  const PtyScreenCopy question = PtyCopyScreen(s);
  const auto questionAgain = [&question](const PtySession& t) {
    return PtyScreenDifferences(t, question).empty() && lektabtest::BlockedInPollForever(t.pid);
  };
  constexpr int Rounds = 20;
  bool during = false;
  int round = 0;
  for (; round < Rounds && !during; ++round) {
    ASSERT_GT(FillTerminal(s), 0);
    Signal(SIGTSTP);
    bool waited = false;
    ASSERT_TRUE(PtyWaitUnread(
        s,
        [&waited](const PtySession& t) {
          waited = WaitsForRoom(t.pid);
          return waited || PtyProcessState(t.pid) == 'T';
        },
        EndBoundMs))
        << "neither waited for room nor stopped, state " << PtyProcessState(s.pid);
    Signal(SIGCONT);
    NoteWakeSignal();
    during = waited && WaitsForRoom(s.pid);
    EXPECT_TRUE(PtyWaitFor(s, questionAgain)) << "round " << round << ", state " << PtyProcessState(s.pid) << "\n"
                                              << PtyScreenDifferences(s, question) << PtyDump(s);
  }
  ASSERT_TRUE(during) << "no continue came while the stop's restore waited for room in " << Rounds << " rounds";
  RecordProperty("rounds", round);
  EXPECT_NE(PtyProcessState(s.pid), 'T');
  AnswerNAndRunToTheEnd();
  ExpectTerminalRestored();
}

// Stopped while behind (a repaint waiting for room in a full terminal), and
// continued while another program has filled the terminal again: the frame
// cut by the stop is dropped, the repaint waits for room, and once
// the terminal reads it shows the question whole (over what the other program
// wrote); the keyboard flag, popped at the stop, is pushed again only once the
// repaint has gone, never into the middle of it.
TEST_F(TerminalOutput, AContinueIntoAFullTerminalRepaintsOnceItReads) {
  PtyOptions options;
  options.kittyKeyboard = true;
  ASSERT_TRUE(Start(SmallTable, options));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return t.keyboardLog == "query;push 1;"; })) << s.keyboardLog;
  const PtyScreenCopy question = PtyCopyScreen(s);
  ASSERT_NO_FATAL_FAILURE(FallBehindWithARepaint());
  Signal(SIGTSTP);
  ASSERT_TRUE(PtyWaitUnread(
      s, [](const PtySession& t) { return PtyProcessState(t.pid) == 'T'; }, EndBoundMs))
      << "not stopped";
  ASSERT_GT(FillTerminal(s), 0);
  Signal(SIGCONT);
  NoteWakeSignal();
  ASSERT_TRUE(PtyWaitUnread(
      s, [](const PtySession& t) { return lektabtest::BlockedInPollForever(t.pid); }, EndBoundMs))
      << "state " << PtyProcessState(s.pid);
  // A resize meanwhile finds the repaint still waiting: neither the flag nor
  // another frame goes out before it.
  const long long beforeResize = WriteCalls(s.pid);
  Signal(SIGWINCH);
  NoteWakeSignal();
  ASSERT_TRUE(PtyWaitUnread(
      s,
      [beforeResize](const PtySession& t) {
        return WriteCalls(t.pid) > beforeResize && lektabtest::BlockedInPollForever(t.pid);
      },
      EndBoundMs));
  EXPECT_TRUE(PtyWaitFor(s,
                         [&question](const PtySession& t) {
                           return PtyScreenDifferences(t, question).empty() &&
                                  t.keyboardLog == "query;push 1;pop;push 1;" &&
                                  lektabtest::BlockedInPollForever(t.pid);
                         }))
      << PtyScreenDifferences(s, question) << "keyboard: " << s.keyboardLog << "\n"
      << PtyDump(s);
  AnswerNAndRunToTheEnd();
  ExpectTerminalRestored();
}

// The kitty protocol's answer comes while a repaint waits for room in a full
// terminal (a slow link, the answer late): the "disambiguate" flag is pushed
// only once the repaint has gone whole, after it, never into its middle.
TEST_F(TerminalOutput, AKeyboardAnswerWhileARepaintWaitsPushesTheFlagAfterIt) {
  PtyOptions options;
  options.kittyKeyboard = true;
  options.replies = PtyReplies::None;
  ASSERT_TRUE(Start(SmallTable, options));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_EQ(s.keyboardLog, "query;");
  const PtyScreenCopy question = PtyCopyScreen(s);
  ASSERT_NO_FATAL_FAILURE(FallBehindWithARepaint());
  lektabtest::ProcIo before;
  ASSERT_TRUE(lektabtest::ReadProcIo(s.pid, &before));
  const std::string answer = "\x1b[?0u";
  ASSERT_EQ(write(s.master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  ASSERT_TRUE(PtyWaitUnread(
      s,
      [&before, &answer](const PtySession& t) {
        lektabtest::ProcIo now;
        return lektabtest::ReadProcIo(t.pid, &now) &&
               now.rchar >= before.rchar + static_cast<long long>(answer.size()) &&
               lektabtest::BlockedInPollForever(t.pid);
      },
      EndBoundMs))
      << "the answer was never read";
  EXPECT_TRUE(PtyWaitFor(s,
                         [&question](const PtySession& t) {
                           return PtyScreenDifferences(t, question).empty() && t.keyboardLog == "query;push 1;" &&
                                  lektabtest::BlockedInPollForever(t.pid);
                         }))
      << PtyScreenDifferences(s, question) << "keyboard: " << s.keyboardLog << "\n"
      << PtyDump(s);
  const std::size_t push = s.transcript.rfind("\x1b[>1u");
  const std::size_t repaint = s.transcript.rfind("\x1b[2J");
  ASSERT_NE(push, std::string::npos);
  ASSERT_NE(repaint, std::string::npos);
  EXPECT_GT(push, repaint) << "the flag was pushed before the repaint had gone";
  AnswerNAndRunToTheEnd();
  EXPECT_EQ(s.keyboardLog, "query;push 1;pop;");
  ExpectTerminalRestored();
}

// On a terminal larger than the page, what another program wrote while
// lektab was stopped (the shell's report of the stop, a job's output) beside
// and below the page is cleared by the repaint after the continue: the
// terminal shows the page and nothing else, as before the stop.
TEST_F(TerminalOutput, AContinueClearsWhatOthersWroteBesideAndBelowThePage) {
  PtyOptions options;
  options.rows = 30;
  options.cols = 100;
  ASSERT_TRUE(Start(SmallTable, options));
  ASSERT_TRUE(WaitForQuestion());
  const PtyScreenCopy question = PtyCopyScreen(s);
  Signal(SIGTSTP);
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyProcessState(t.pid) == 'T'; }));
  const char* name = ptsname(s.master);
  ASSERT_NE(name, nullptr);
  const int other = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0) << strerror(errno);
  const std::string text = "\x1b[28;3Hbelow the page\x1b[4;85Hbeside it";
  ASSERT_EQ(write(other, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(other);
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyFindText(t, "beside it"); })) << PtyDump(s);
  Signal(SIGCONT);
  NoteWakeSignal();
  EXPECT_TRUE(PtyWaitFor(s,
                         [&question](const PtySession& t) {
                           return PtyScreenDifferences(t, question).empty() && lektabtest::BlockedInPollForever(t.pid);
                         }))
      << PtyScreenDifferences(s, question) << PtyDump(s);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(PtyScreenDifferences(s, question), "");
  Signal(SIGTERM);
  ExpectExitStatus(128 + SIGTERM);
}

// ----- The notice at an end or a stop -----

// While the too-small notice is shown, an end (SIGTERM) or a stop leaves the
// cursor at the start of the terminal's last row, so that the shell's prompt
// does not stand inside the notice; rows of one, two and three digits.
struct NoticeSize {
  const char* name;
  int rows;
  int cols;
};

const NoticeSize NoticeSizes[] = {
    {"NineRows", 9, 79},
    {"TwentyRows", 20, 60},
    {"AHundredRows", 100, 70},
};

void PrintTo(const NoticeSize& c, std::ostream* os) { *os << c.name; }

class AtTheNotice : public TerminalOutput, public ::testing::WithParamInterface<NoticeSize> {
 protected:
  void StartAtTheNotice() {
    const NoticeSize& c = GetParam();
    PtyOptions options;
    options.rows = c.rows;
    options.cols = c.cols;
    ASSERT_TRUE(Start(SmallTable, options));
    ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyFindText(t, "Strg+C"); })) << PtyDump(s);
    ASSERT_TRUE(WaitIdle());
  }
};

TEST_P(AtTheNotice, AnEndLeavesTheCursorOnTheLastRow) {
  StartAtTheNotice();
  Signal(SIGTERM);
  ExpectExitStatus(128 + SIGTERM);
  const PtyCursorInfo c = PtyCursor(s);
  EXPECT_EQ(c.x, 1);
  EXPECT_EQ(c.y, GetParam().rows);
  ExpectTerminalRestored();
}

TEST_P(AtTheNotice, AStopLeavesTheCursorOnTheLastRow) {
  StartAtTheNotice();
  Signal(SIGTSTP);
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyProcessState(t.pid) == 'T'; }));
  ASSERT_TRUE(WaitAllShown());
  const PtyCursorInfo c = PtyCursor(s);
  EXPECT_EQ(c.x, 1);
  EXPECT_EQ(c.y, GetParam().rows);
  EXPECT_TRUE(c.visible);
  Signal(SIGCONT);
  NoteWakeSignal();
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) {
    return PtyFindText(t, "Strg+C") && !PtyCursor(t).visible && lektabtest::BlockedInPollForever(t.pid);
  })) << PtyDump(s);
  Signal(SIGTERM);
  ExpectExitStatus(128 + SIGTERM);
  ExpectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(Sizes, AtTheNotice, ::testing::ValuesIn(NoticeSizes),
                         [](const ::testing::TestParamInfo<NoticeSize>& param) { return param.param.name; });

// ----- The size at the very end -----

// The size changes just before an end, too late for a repaint: stopped
// (SIGSTOP), the terminal's size changed, SIGTERM sent, and continued, so
// that the end (the lowest signal number is taken first) reads the new size
// while the screen still shows the old. Where the page's place on it is not
// known, the cursor stays where lektab left it: on a terminal narrower than
// the page (whose rows it may have wrapped) not to the row below the page, on
// one that tells no size not to the top left inside the notice.
TEST_F(TerminalOutput, ANarrowerTerminalJustBeforeTheEndKeepsTheCursor) {
  ASSERT_TRUE(Start(SmallTable));
  ASSERT_TRUE(WaitForQuestion());
  const PtyCursorInfo before = PtyCursor(s);
  Signal(SIGSTOP);
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyProcessState(t.pid) == 'T'; }));
  ASSERT_TRUE(PtyResize(s, 30, 60));
  Signal(SIGTERM);
  Signal(SIGCONT);
  ExpectExitStatus(128 + SIGTERM);
  const PtyCursorInfo after = PtyCursor(s);
  EXPECT_EQ(after.y, before.y) << "the cursor went to row " << after.y;
  EXPECT_TRUE(after.visible);
}

TEST_F(TerminalOutput, NoSizeJustBeforeTheEndAtTheNoticeKeepsTheCursor) {
  PtyOptions options;
  options.rows = 20;
  options.cols = 60;
  ASSERT_TRUE(Start(SmallTable, options));
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyFindText(t, "Strg+C"); })) << PtyDump(s);
  ASSERT_TRUE(WaitIdle());
  const PtyCursorInfo before = PtyCursor(s);
  ASSERT_FALSE(before.x == 1 && before.y == 1) << "the notice leaves its cursor at the top left";
  Signal(SIGSTOP);
  ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyProcessState(t.pid) == 'T'; }));
  const winsize none{0, 0, 0, 0};
  ASSERT_EQ(ioctl(s.master, TIOCSWINSZ, &none), 0) << strerror(errno);
  Signal(SIGTERM);
  Signal(SIGCONT);
  ExpectExitStatus(128 + SIGTERM);
  const PtyCursorInfo after = PtyCursor(s);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
}

// A terminal that tells only one of its dimensions (the other 0), or none
// because asking fails (TIOCGWINSZ refused, from the start and at the end), is
// taken as large enough: the page, no notice, and the run goes on to its end
// with the cursor left where the page leaves it.
struct UnknownSize {
  const char* name;
  unsigned short rows;
  unsigned short cols;
  bool refused;  // TIOCGWINSZ fails (on a terminal of 20 x 60 cells)
};

const UnknownSize UnknownSizes[] = {
    {"NoRows", 0, 80, false},
    {"NoColumns", 25, 0, false},
    {"AskingFails", 0, 0, true},
};

void PrintTo(const UnknownSize& c, std::ostream* os) { *os << c.name; }

class SizeUnknown : public TerminalOutput, public ::testing::WithParamInterface<UnknownSize> {};

TEST_P(SizeUnknown, KeepThePage) {
  const UnknownSize& c = GetParam();
  if (c.refused) {
    PtyOptions options;
    options.rows = 20;
    options.cols = 60;
    char rule[64];
    std::snprintf(rule, sizeof rule, "ioctl=EIO,a1=0x%lx", static_cast<unsigned long>(TIOCGWINSZ));
    ASSERT_TRUE(StartUnder({rule}, SmallTable, options));
    ASSERT_TRUE(WaitForQuestion());
    EXPECT_NE(Met(), "");
  } else {
    ASSERT_TRUE(Start(SmallTable));
    ASSERT_TRUE(WaitForQuestion());
    const PtyScreenCopy question = PtyCopyScreen(s);
    const winsize size{c.rows, c.cols, 0, 0};
    ASSERT_EQ(ioctl(s.master, TIOCSWINSZ, &size), 0) << strerror(errno);
    NoteWakeSignal();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(PtyScreenDifferences(s, question), "");
  }
  EXPECT_FALSE(PtyFindText(s, "Strg+C")) << PtyDump(s);
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(WaitForFirstWait());
  EXPECT_TRUE(PtyFindText(s, "3 * 300 * 2000")) << PtyDump(s);
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle(lektabtest::TableSize));
  const PtyCursorInfo listing = PtyCursor(s);
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
  EXPECT_EQ(PtyCursor(s).y, listing.y) << PtyDump(s);
  ExpectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeUnknown, ::testing::ValuesIn(UnknownSizes),
                         [](const ::testing::TestParamInfo<UnknownSize>& param) { return param.param.name; });

// ----- The restore's bytes -----

// What an end or a stop writes after the last frame is exactly the cursor's
// move (to the row below the page on a taller terminal, to the last row at
// the notice, none on a terminal of the page's height; at a break at the
// notice its "^C" and line ends instead) and the restore: the pen reset, the
// cursor shown, and the cursor style the terminal told (the user's own, 4,
// set before the start). Not a byte more: a terminal shows what a stray byte
// after a move is, or takes it as the start of something else.
enum class RestoreEnd { Terminate, Stop, CtrlC };

struct RestoreCase {
  const char* name;
  int rows;
  int cols;
  RestoreEnd how;  // Stop: then SIGCONT and SIGTERM, whose end is checked too
  const char* move;
};

const RestoreCase RestoreCases[] = {
    {"EndBelowThePage", 30, 100, RestoreEnd::Terminate, "\x1b[26H"},
    {"StopBelowThePage", 26, 80, RestoreEnd::Stop, "\x1b[26H"},
    {"EndOnATerminalOfThePagesHeight", 25, 80, RestoreEnd::Terminate, ""},
    {"StopOnATerminalOfThePagesHeight", 25, 120, RestoreEnd::Stop, ""},
    {"EndAtTheNotice", 20, 60, RestoreEnd::Terminate, "\x1b[20H"},
    {"StopAtTheNotice", 100, 70, RestoreEnd::Stop, "\x1b[100H"},
    {"CtrlCAtTheNotice", 20, 60, RestoreEnd::CtrlC, "\r\n^C\r\n"},
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreBytes : public TerminalOutput, public ::testing::WithParamInterface<RestoreCase> {
 protected:
  // What lektab writes from now until it ends or stops.
  std::string WrittenFrom(std::size_t from) const { return s.transcript.substr(from); }

  bool AtTheNotice() const { return GetParam().rows < 25 || GetParam().cols < 80; }

  // The page (the question) or the notice, and lektab in its key read.
  bool WaitForItsScreen() {
    if (!AtTheNotice()) return WaitForQuestion();
    const bool shown = PtyWaitFor(s, [](const PtySession& t) {
      return PtyFindText(t, "Strg+C") && !PtyCursor(t).visible && lektabtest::BlockedInPollForever(t.pid);
    });
    EXPECT_TRUE(shown) << "no notice\n" << PtyDump(s);
    return shown && WaitIdle();
  }
};

TEST_P(RestoreBytes, AreTheMoveAndTheRestoreAndNothingMore) {
  const RestoreCase& c = GetParam();
  const std::string restore = std::string(c.move) + "\x1b[0m\x1b[?25h\x1b[4 q";
  PtyOptions options;
  options.rows = c.rows;
  options.cols = c.cols;
  options.terminalSetup = "\x1b[4 q";
  ASSERT_TRUE(Start(SmallTable, options));
  ASSERT_TRUE(WaitForItsScreen());
  std::size_t from = s.transcript.size();
  if (c.how == RestoreEnd::CtrlC) {
    ASSERT_TRUE(PtyType(s, "\x03"));
    ExpectExitStatus(255);
    EXPECT_EQ(WrittenFrom(from), restore);
    ExpectTerminalRestored();
    return;
  }
  if (c.how == RestoreEnd::Stop) {
    Signal(SIGTSTP);
    ASSERT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return PtyProcessState(t.pid) == 'T'; }));
    ASSERT_TRUE(WaitAllShown());
    EXPECT_EQ(WrittenFrom(from), restore) << "at the stop";
    Signal(SIGCONT);
    NoteWakeSignal();
    ASSERT_TRUE(PtyWaitFor(s, [&](const PtySession& t) {
      return t.transcript.find("\x1b[2J", from + restore.size()) != std::string::npos &&
             lektabtest::BlockedInPollForever(t.pid);
    })) << PtyDump(s);
    ASSERT_TRUE(WaitForItsScreen());
    from = s.transcript.size();
  }
  Signal(SIGTERM);
  ExpectExitStatus(128 + SIGTERM);
  EXPECT_EQ(WrittenFrom(from), restore) << "at the end";
  ExpectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreBytes, ::testing::ValuesIn(RestoreCases),
                         [](const ::testing::TestParamInfo<RestoreCase>& param) { return param.param.name; });

// ----- A cursor style told late -----

// A terminal that tells its cursor style late (a slow link; here the answer is
// typed while the program waits with the cursor shown, the start's questions
// still open): the cursor's shape is set at once, not only at the next change
// of the page.
TEST_F(TerminalOutput, ACursorStyleToldLateSetsTheShapeAtOnce) {
  PtyOptions options;
  options.replies = PtyReplies::None;
  ASSERT_TRUE(Start(SmallTable, options));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(WaitForFirstWait());
  const std::size_t before = s.transcript.size();
  ASSERT_TRUE(Type("\x1bP1$r6 q\x1b\\"));
  ASSERT_TRUE(WaitIdle(lektabtest::TableSize));
  const std::string after = s.transcript.substr(before);
  bool styled = false;
  for (std::size_t at = after.find("\x1b["); at != std::string::npos && !styled; at = after.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < after.size() && after[end] >= '0' && after[end] <= '9') ++end;
    styled = end > at + 2 && after.compare(end, 2, " q") == 0;
  }
  EXPECT_TRUE(styled) << ::testing::PrintToString(after);
  EXPECT_TRUE(PtyCursorAt(s, lektabtest::FirstWaitX, lektabtest::FirstWaitY, true));
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle(lektabtest::TableSize));
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
  ExpectTerminalRestored();
}

// ----- Frames of a long pass -----

// A table of 300000 records, numbered 1 to 9999 over and over: a pass long
// enough for many frame intervals.
std::string LongTable() {
  constexpr int Records = 300000;
  std::string table;
  table.reserve(Records * 16);
  for (int i = 0; i < Records; ++i) {
    char record[17];
    std::snprintf(record, sizeof record, "%04d 0065 0123\r\n", i % 9999 + 1);
    table += record;
  }
  return table;
}

// A pass of many records could show its page after every few records; frames
// are made at most once a frame interval (16 ms), so that a terminal gets a
// screen at a pace it can show instead of a flood of updates. Counted as the
// writes to the terminal from the answer to the first wait (each frame is one
// write to a terminal that keeps up), against the time the test saw pass, which
// a loaded machine only makes longer: at most one frame per 16 ms of it, and a
// few for the answer's echo and the first wait.
TEST_F(TerminalOutput, APassShowsItsPageAtMostOnceAFrameInterval) {
  const std::string table = LongTable();
  ASSERT_TRUE(StartUnder({"write=TRACE,fd~/dev/tty"}, table));
  ASSERT_TRUE(WaitForQuestion());
  const std::size_t before = Count(Met(), "write TRACE");
  const Clock::time_point answered = Clock::now();
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(WaitForFirstWait());
  const long long ms = MsSince(answered);
  const long long frames = static_cast<long long>(Count(Met(), "write TRACE") - before);
  RecordProperty("pass_ms", static_cast<int>(ms));
  RecordProperty("frames", static_cast<int>(frames));
  EXPECT_GT(frames, 1);
  EXPECT_LE(frames, ms / 16 + 8) << "frames in " << ms << " ms";
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle(lektabtest::TableSize));
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
}

// A long pass while the terminal takes nothing: whether it has room again is
// asked of poll at most once a frame interval, however often the pass asks
// whether a frame is due (thousands of times a second), so that a stalled
// terminal costs the pass next to nothing. Counted as the polls of one
// descriptor without a timeout from the answer to the pass's end (the table
// written whole), less those before each read of the table, against the time
// the test saw pass.
TEST_F(TerminalOutput, APassIntoAFullTerminalAsksForRoomAtMostOnceAFrameInterval) {
  const std::string table = LongTable();
  ASSERT_TRUE(StartUnder({"poll=TRACE,a1=1,a2=0", "read=TRACE,fd~zorvinta.txt"}, table));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_GT(FillTerminal(s), 0);
  const std::size_t before = Count(Met(), "poll TRACE");
  const std::size_t readsBefore = Count(Met(), "read TRACE");
  const Clock::time_point answered = Clock::now();
  ASSERT_EQ(write(s.master, "n", 1), 1);  // typed, the terminal still read by no one
  const std::string path = ScratchPath(dir, "lektion.lis");
  ASSERT_TRUE(PtyWaitUnread(
      s,
      [&path](const PtySession&) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && info.st_size == lektabtest::TableSize;
      },
      PtyDefaultDeadlineMs))
      << "the pass did not end while the terminal read nothing";
  const long long ms = MsSince(answered);
  const long long polls = static_cast<long long>(Count(Met(), "poll TRACE") - before);
  const long long reads = static_cast<long long>(Count(Met(), "read TRACE") - readsBefore);
  RecordProperty("pass_ms", static_cast<int>(ms));
  RecordProperty("polls", static_cast<int>(polls));
  // Each read of the table asks first whether it would wait (one poll).
  EXPECT_LE(polls, reads + ms / 16 + 8) << "polls in " << ms << " ms, " << reads << " reads of the table";
  ASSERT_TRUE(WaitForFirstWait());
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle(lektabtest::TableSize));
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
}

// ----- No descriptor left to look the type up -----

// The type's terminfo entry cannot be read (every plain read-only open, as
// terminfo's files are opened, fails). For want of a descriptor of the
// process (EMFILE) or of an open file of the system (ENFILE, its file table
// full), which any other open then meets too, lektab names that cause; for
// another reason (EACCES), with files still opening, the type is unknown.
struct TypeLookUpFault {
  const char* name;
  const char* error;
  bool everyOpen;  // the other opens from then on fail as well
  const char* told;
};

const TypeLookUpFault TypeLookUpFaults[] = {
    {"ProcessLimit", "EMFILE", true, "zu wenige freie Dateideskriptoren"},
    {"SystemTableFull", "ENFILE", true, "zu wenige freie Dateideskriptoren"},
    {"EntryUnreadable", "EACCES", false, "Terminaltyp \"xterm-256color\" unbekannt"},
};

void PrintTo(const TypeLookUpFault& c, std::ostream* os) { *os << c.name; }

class TypeLookUp : public TerminalOutput, public ::testing::WithParamInterface<TypeLookUpFault> {};

TEST_P(TypeLookUp, FailsWithItsCauseNamed) {
  const TypeLookUpFault& c = GetParam();
  std::vector<std::string> rules = {std::string("openat=") + c.error + ",a2=0"};
  if (c.everyOpen) {
    char rule[64];
    std::snprintf(rule, sizeof rule, "openat=%s,a2=0x%x", c.error, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    rules.push_back(rule);
  }
  PtyOptions options;
  options.stderrTo = PtyStream::Pipe;
  ASSERT_TRUE(StartUnder(rules, SmallTable, options));
  ExpectExitStatus(1);
  EXPECT_NE(s.err.find(c.told), std::string::npos) << s.err;
  EXPECT_NE(Count(Met(), std::string("openat ") + c.error), 0u) << Met();
}

INSTANTIATE_TEST_SUITE_P(Cases, TypeLookUp, ::testing::ValuesIn(TypeLookUpFaults),
                         [](const ::testing::TestParamInfo<TypeLookUpFault>& param) { return param.param.name; });

}  // namespace
