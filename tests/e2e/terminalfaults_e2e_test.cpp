// End-to-end runs of lektab whose terminal's system calls fail or wait, made
// here by lektab_faultrun (a seccomp filter): a start whose terminal cannot
// be opened, read or switched to raw mode; calls that fail only for a moment
// (a read or a wait that finds nothing, a call interrupted by a signal); and a
// terminal that stops reading while lektab waits for its input file and then
// reads again. Each run logs the faults it met (lektab_faultrun --log), so that
// no test passes without its fault.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   the fixture (TerminalFaults): a run under lektab_faultrun and its log
//   A start that cannot take the terminal
//   Calls that fail for a moment
//   The terminal going away under nohup
//   A terminal that stops reading while a file read or a key read waits
//   The end's last frame
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"
#include "support/report.h"

namespace {

using lektabtest::Count;
using lektabtest::RuleCase;

// The processes of session sid that have not ended (ProcessesOfSession less
// the zombies).
std::string LiveProcessesOfSession(pid_t sid) {
  std::istringstream lines(lektabtest::ProcessesOfSession(sid));
  std::string live;
  for (std::string line; std::getline(lines, line);) {
    std::ifstream file("/proc/" + line.substr(0, line.find(' ')) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    live += line + "\n";
  }
  return live;
}

// True when pid waits in a write (/proc/<pid>/syscall): one the supervisor holds.
bool HeldInAWrite(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  return file >> number && number == "1";
}

// lektab under lektab_faultrun in a scratch folder of its own, its faults
// logged.
class TerminalFaults : public lektabtest::LektabProgramTest {
 protected:
  void SetUp() override {
    LektabProgramTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(ScratchDirMake(dir));
    ASSERT_TRUE(ScratchDirMake(logDir));
    logPath = ScratchPath(logDir, "faults.log");
    ASSERT_TRUE(ScratchWrite(logDir, "faults.log", ""));
  }

  void TearDown() override {
    const pid_t pid = s.pid;
    PtyStop(s);
    if (pid <= 0) return;
    // The supervisor ends once it finds no process under its filter: shortly
    // after the program. Its parent is then init, which reaps it in its time.
    std::string left = LiveProcessesOfSession(pid);
    for (int tries = 0; tries < 500 && !left.empty(); ++tries) {
      usleep(10000);
      left = LiveProcessesOfSession(pid);
    }
    EXPECT_EQ(left, "") << "processes left behind";
    if (!left.empty()) kill(-pid, SIGKILL);
  }

  // Starts lektab under rules in session.
  bool StartIn(const std::vector<std::string>& rules, const PtyOptions& options, PtySession& session) {
    return Start(rules, options, &session);
  }

  // Starts lektab under rules in s (or into).
  bool Start(const std::vector<std::string>& rules, PtyOptions options = {}, PtySession* into = nullptr) {
    PtySession& session = into != nullptr ? *into : s;
    options.workDir = dir.path;
    std::vector<std::string> argv = FaultRunArgv(logPath, rules, LektabBinary());
    // As under nohup in a shell: the hang-up signal ignored (lektab keeps it
    // so), and lektab the shell's child, the session's leader being the shell.
    if (hangUpIgnored) argv.insert(argv.begin(), {"/bin/sh", "-c", "trap '' HUP; \"$0\" \"$@\"; exit $?"});
    const bool started = PtyStart(session, argv, options);
    EXPECT_TRUE(started) << session.error;
    return started;
  }

  // Output to pipes and no answers to the start's questions, so that a run
  // writes the same to the terminal every time.
  static PtyOptions QuietOptions() {
    PtyOptions options;
    options.stdoutTo = PtyStream::Pipe;
    options.stderrTo = PtyStream::Pipe;
    options.replies = PtyReplies::None;
    return options;
  }

  // Starts lektab under rules in session with QuietOptions, and waits until the
  // screen has settled at where: false, with a failure naming what, when it
  // never does.
  bool StartSettledAt(const std::vector<std::string>& rules, PtySession& session, bool (*where)(const PtySession&),
                      const char* what) {
    if (!Start(rules, QuietOptions(), &session)) return false;
    const bool settled = PtyWaitSettled(session, where);
    EXPECT_TRUE(settled) << "never " << what << "\n" << PtyDump(session);
    return settled;
  }

  // A run that waits for something (started under rules by startAndWait, which
  // returns once waiting holds) gets a repaint (SIGWINCH) whose writes the
  // terminal refuses ten times in a row, having room again at once each time.
  // The screen must come out as before, and the run must write again each time
  // the terminal has room, asleep between: its waits (the polls pollRule
  // traces) are a handful. A wait whose room went unused would end at once,
  // again and again, spinning until the run tried to write for some other
  // reason.
  void ExpectARepaintWithoutRoomWithoutSpinning(
      const std::function<bool(const std::vector<std::string>&, PtySession&)>& startAndWait,
      const std::function<bool(const PtySession&)>& waiting, const std::string& pollRule) {
    // The writes to the terminal until the run waits.
    PtySession probe;
    ASSERT_TRUE(startAndWait({"write=TRACE,fd~/dev/tty"}, probe));
    const std::string before = PtyScreenText(probe);
    const std::size_t writes = Count(Met(), "write TRACE");
    ASSERT_NE(writes, 0u);
    PtyStop(probe);
    ASSERT_TRUE(ScratchWrite(logDir, "faults.log", ""));

    // Again: the ten writes after those fail. A rule fails the N-th call that
    // meets it, counted among the calls no rule before it failed: the latest first.
    constexpr std::size_t Refusals = 10;
    std::vector<std::string> rules;
    for (std::size_t i = Refusals; i >= 1; --i)
      rules.push_back("write=EAGAIN,fd~/dev/tty,call=" + std::to_string(writes + i));
    rules.push_back(pollRule);
    ASSERT_TRUE(startAndWait(rules, s));
    EXPECT_EQ(PtyScreenText(s), before);
    const std::size_t waitsBefore = Count(Met(), "poll TRACE");
    ASSERT_EQ(kill(s.pid, SIGWINCH), 0);
    ASSERT_TRUE(PtyWaitSettled(
        s, [this, &waiting](const PtySession& t) { return waiting(t) && Count(Met(), "write EAGAIN") == Refusals; }))
        << "never came back to its wait\n"
        << PtyDump(s);
    EXPECT_EQ(PtyScreenText(s), before);
    const std::string met = Met();
    EXPECT_EQ(Count(met, "write EAGAIN"), Refusals) << met;
    const std::size_t waits = Count(met, "poll TRACE") - waitsBefore;
    RecordProperty("waits_for_the_repaint", static_cast<int>(waits));
    // One wait a refusal, and a few for the signal and the frame after it.
    EXPECT_LE(waits, 2 * Refusals + 10);
  }

  // The faults met so far, one a line ("read EAGAIN").
  std::string Met() const { return lektabtest::FaultsMet(logDir); }

  // The log once line stands in it: the supervisor logs as it answers, and
  // may do so just after the program ended.
  std::string MetOnce(const std::string& line) const {
    std::string met = Met();
    for (int tries = 0; tries < 1000 && Count(met, line) == 0; ++tries) {
      usleep(10000);
      met = Met();
    }
    return met;
  }

  ScratchDir dir;
  ScratchDir logDir;
  std::string logPath;
  PtySession s;
  bool hangUpIgnored = false;
};

// ----- A start that cannot take the terminal -----

// A start whose terminal cannot be opened (the system out of descriptors),
// whose modes cannot be read, that cannot make its wake-up pipe, or whose
// switch to raw mode is refused: lektab says so on standard error and ends
// with status 1, without a byte to the terminal and with its modes as they
// were.
struct StartFault {
  const char* name;
  const char* rule;
  const char* met;    // its line in the log
  const char* words;  // in the message
};

const StartFault StartFaults[] = {
    // open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)
    {"NoDescriptorInTheSystemForTheTerminal", "openat=ENFILE,a2=0x80902", "openat ENFILE",
     "zu wenige freie Dateideskriptoren"},
    {"NoDescriptorInTheSystemForTheWakePipe", "pipe2=ENFILE", "pipe2 ENFILE", "zu wenige freie Dateideskriptoren"},
    {"NoMemoryForTheWakeUpPipe", "pipe2=ENOMEM", "pipe2 ENOMEM", "lektab: "},
    // tcgetattr (TCGETS) and tcsetattr(TCSANOW) (TCSETS) of the terminal
    {"ModesUnreadable", "ioctl=EIO,fd~/dev/tty,a1=0x5401,call=1", "ioctl EIO", "kein Terminal vorhanden"},
    {"RawModeRefused", "ioctl=EIO,fd~/dev/tty,a1=0x5402", "ioctl EIO", "kein Terminal vorhanden"},
};

void PrintTo(const StartFault& c, std::ostream* os) { *os << c.name; }

class StartRefused : public TerminalFaults, public ::testing::WithParamInterface<StartFault> {};

TEST_P(StartRefused, WithItsMessageStatus1TerminalUntouched) {
  const StartFault& c = GetParam();
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", lektabtest::SmallTable));
  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  options.stderrTo = PtyStream::Pipe;
  ASSERT_TRUE(Start({c.rule}, options));
  PtyExit exit;
  ASSERT_TRUE(PtyWaitForExit(s, &exit)) << PtyDump(s);
  EXPECT_TRUE(exit.exited) << "signal " << exit.signal;
  EXPECT_EQ(exit.code, 1);
  EXPECT_EQ(s.err.rfind("lektab: ", 0), 0u) << s.err;
  EXPECT_NE(s.err.find(c.words), std::string::npos) << s.err;
  EXPECT_EQ(s.err.back(), '\n');
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(s.transcript, "") << "written to the terminal";
  termios after;
  ASSERT_TRUE(PtyModes(s, &after));
  std::string diff;
  EXPECT_TRUE(PtyModesEqual(s.startModes, after, &diff)) << diff;
  EXPECT_NE(Count(MetOnce(c.met), c.met), 0u) << "the fault was never met";
  EXPECT_FALSE(ScratchExists(dir, "lektion.lis")) << "the table was touched";
}

INSTANTIATE_TEST_SUITE_P(Cases, StartRefused, ::testing::ValuesIn(StartFaults),
                         [](const ::testing::TestParamInfo<StartFault>& param) { return param.param.name; });

// ----- Calls that fail for a moment -----

// A read of the terminal that finds nothing after the wait said it had bytes
// (another process of the terminal took them first), or that a signal
// interrupted; a wait interrupted or short of memory for a moment; the push
// of the keyboard protocol's flag into a terminal that has no room for it just
// then: none of them is a lost terminal. The run goes on to its normal end,
// every key typed counted once, and the terminal is left as it was found.
struct MomentaryFault {
  const char* name;
  const char* rule;
  const char* met;  // its line in the log
  PtyReplies replies;
  bool kitty;  // a terminal with the kitty keyboard protocol
};

const MomentaryFault MomentaryFaultCases[] = {
    // With no answers to the start's questions, the first read of the terminal
    // is of the first key typed (N at the question).
    {"KeyReadFindsNothing", "read=EAGAIN,fd~/dev/tty,call=1", "read EAGAIN", PtyReplies::None, false},
    {"KeyReadInterrupted", "read=EINTR,fd~/dev/tty,call=1", "read EINTR", PtyReplies::None, false},
    {"ReadOfTheAnswersFindsNothing", "read=EAGAIN,fd~/dev/tty,call=1", "read EAGAIN", PtyReplies::All, false},
    {"KeyReadsFindNothingTwice", "read=EAGAIN,fd~/dev/tty,call=2", "read EAGAIN", PtyReplies::None, false},
    // The wait for keys and for the terminal (two descriptors: the terminal
    // and the wake-up pipe).
    {"WaitShortOfMemory", "poll=EAGAIN,a1=2,call=1", "poll EAGAIN", PtyReplies::All, false},
    {"WaitInterrupted", "poll=EINTR,a1=2,call=2", "poll EINTR", PtyReplies::All, false},
    // The push of the flag: ESC [ > 1 u, 5 bytes.
    {"KeyboardPushFindsNoRoom", "write=EAGAIN,fd~/dev/tty,a2=5,call=1", "write EAGAIN", PtyReplies::All, true},
    {"KeyboardPushInterrupted", "write=EINTR,fd~/dev/tty,a2=5,call=1", "write EINTR", PtyReplies::All, true},
};

void PrintTo(const MomentaryFault& c, std::ostream* os) { *os << c.name; }

class MomentaryFaults : public TerminalFaults, public ::testing::WithParamInterface<MomentaryFault> {};

TEST_P(MomentaryFaults, TheRunGoesOnToItsNormalEnd) {
  const MomentaryFault& c = GetParam();
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", lektabtest::SmallTable));
  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  options.stderrTo = PtyStream::Pipe;
  options.replies = c.replies;
  options.kittyKeyboard = c.kitty;
  ASSERT_TRUE(Start({c.rule}, options));
  const lektabtest::RunResult r = lektabtest::DriveWholeRun(s);
  EXPECT_TRUE(r.listed) << "stdout: [" << s.out << "] stderr: [" << s.err << "]\n" << PtyDump(s);
  EXPECT_TRUE(r.exit.exited) << "signal " << r.exit.signal;
  EXPECT_EQ(r.exit.code, 0);
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(s.err, "");
  lektabtest::ExpectTerminalRestored(s);
  std::string table;
  EXPECT_TRUE(ScratchRead(dir, "lektion.lis", &table));
  EXPECT_TRUE(table == lektabtest::SmallTableResult()) << "lektion.lis: " << table.size() << " bytes";
  const std::string met = MetOnce(c.met);
  EXPECT_EQ(Count(met, c.met), 1u) << met;
  // The flag is pushed once the terminal has room, and popped at the end.
  if (c.kitty) {
    EXPECT_EQ(s.keyboardLog, "query;push 1;pop;");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MomentaryFaults, ::testing::ValuesIn(MomentaryFaultCases),
                         [](const ::testing::TestParamInfo<MomentaryFault>& param) { return param.param.name; });

// A read of the terminal that fails (EIO: a terminal gone bad), the first key
// typed or the first answer to the start's questions: lektab ends as one that
// lost its terminal (status 1) at once, puts back what it can (the modes),
// and reads the terminal no more.
struct ReadFault {
  const char* name;
  PtyReplies replies;
};

const ReadFault ReadFaults[] = {
    {"TheFirstKey", PtyReplies::None},
    {"TheFirstAnswer", PtyReplies::All},
};

void PrintTo(const ReadFault& c, std::ostream* os) { *os << c.name; }

class ReadFails : public TerminalFaults, public ::testing::WithParamInterface<ReadFault> {};

TEST_P(ReadFails, EndsTheRunAsTerminalLost) {
  const ReadFault& c = GetParam();
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", lektabtest::SmallTable));
  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  options.stderrTo = PtyStream::Pipe;
  options.replies = c.replies;
  ASSERT_TRUE(Start({"read=EIO,fd~/dev/tty,call=1"}, options));
  if (c.replies == PtyReplies::None) {
    ASSERT_TRUE(lektabtest::SettledAtQuestion(s)) << PtyDump(s);
    ASSERT_TRUE(PtyType(s, "n"));
  }
  PtyExit exit;
  ASSERT_TRUE(PtyWaitForExit(s, &exit)) << PtyDump(s);
  EXPECT_TRUE(exit.exited) << "signal " << exit.signal;
  EXPECT_EQ(exit.code, 1);
  termios after;
  ASSERT_TRUE(PtyModes(s, &after));
  std::string diff;
  EXPECT_TRUE(PtyModesEqual(s.startModes, after, &diff)) << diff;
  EXPECT_EQ(Count(MetOnce("read EIO"), "read EIO"), 1u);
  std::string table;
  EXPECT_TRUE(ScratchRead(dir, "lektion.lis", &table));
  EXPECT_EQ(table, "") << "the table, emptied at the start, stays empty";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadFails, ::testing::ValuesIn(ReadFaults),
                         [](const ::testing::TestParamInfo<ReadFault>& param) { return param.param.name; });

// ----- The terminal going away under nohup -----

// With the hang-up signal ignored (nohup lektab, in a shell that leads the
// session: only the leader gets the hang-up's signals), a terminal that goes
// away (its only master closed) is found by the wait lektab is in:
// - the key read, which then reads nothing, also when a read of the terminal
//   found nothing for a moment before (its errno still that of the moment:
//   EAGAIN);
// - the pause between the tries of a record read that keeps finding nothing
//   (a device that says it has bytes and has none), a wait that reads no keys,
//   as the tones' waits: of the pass's first record, or of the listing's first
//   byte of the table.
// lektab ends as one that lost its terminal: status 1, nothing on its
// streams, at once and without spinning (a pause that took the hang-up for
// "not yet" would spin to its end, and the read after it would pause again,
// for ever), the table as that step leaves it (emptied before the listing,
// whole at it), and no temporary table beside it.

// The first child of pid (/proc/<pid>/task/<pid>/children), or 0.
pid_t ChildOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  long child = 0;
  return file >> child ? static_cast<pid_t>(child) : 0;
}

// Where lektab waits when its terminal goes away.
enum class HangUpAt {
  Question,  // the key read at the column dialogue's question
  Pass,      // the pauses of the pass's first record read
  Listing,   // the pauses of the listing's first read of the table
};

struct HangUp {
  const char* name;
  const char* rule;
  const char* met;  // its line in the log
  HangUpAt at;
};

const HangUp HangUps[] = {
    {"AtTheQuestion", "read=TRACE,fd~/dev/tty", "read TRACE", HangUpAt::Question},
    {"AfterAReadFoundNothing", "read=EAGAIN,fd~/dev/tty,call=1", "read EAGAIN", HangUpAt::Question},
    // The input's first read is the probe's; the pass reads it again from its
    // start, opened again.
    {"InTheRecordReadsPause", "read=EAGAIN,fd~/zorvinta.txt,from=2", "read EAGAIN", HangUpAt::Pass},
    {"InTheListingReadsPause", "read=EAGAIN,fd~/lektion.lis", "read EAGAIN", HangUpAt::Listing},
};

void PrintTo(const HangUp& c, std::ostream* os) { *os << c.name; }

class HangUpIgnored : public TerminalFaults, public ::testing::WithParamInterface<HangUp> {};

TEST_P(HangUpIgnored, TheTerminalGoingAwayEndsTheRunAsLost) {
  const HangUp& c = GetParam();
  const std::string table = ScratchPath(dir, "lektion.lis");
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", lektabtest::SmallTable));
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", lektabtest::EarlierTable()));
  const lektabtest::TableIdentity earlier = lektabtest::IdentityOf(table);
  hangUpIgnored = true;
  PtyOptions options;
  options.stdoutTo = PtyStream::Pipe;
  options.stderrTo = PtyStream::Pipe;
  ASSERT_TRUE(Start({c.rule}, options));
  ASSERT_TRUE(lektabtest::SettledAtQuestion(s)) << PtyDump(s);
  if (c.at == HangUpAt::Question) {
    ASSERT_NE(Count(MetOnce(c.met), c.met), 0u) << "the fault was never met";
  } else {
    ASSERT_TRUE(PtyType(s, "n"));
  }
  if (c.at == HangUpAt::Listing) {
    ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000")) << PtyDump(s);
    ASSERT_TRUE(PtyType(s, "\r"));
  }
  // In its wait, with nothing more to show: the key read asleep, or the
  // record read paused again and again (the hang-up then finds it in a pause,
  // or in the read before the next one).
  pid_t lektab = 0;
  ASSERT_TRUE(PtyWaitSettled(s,
                             [this, &c, &lektab](const PtySession& t) {
                               lektab = ChildOf(t.pid);
                               if (lektab <= 0) return false;
                               return c.at == HangUpAt::Question ? lektabtest::BlockedInPollForever(lektab)
                                                                 : Count(Met(), c.met) >= 3;
                             }))
      << "lektab not in its wait\n"
      << PtyDump(s);
  const double cpuBefore = PtyCpuSeconds(s.pid) + PtyCpuSeconds(lektab);
  close(s.master);
  s.master = -1;
  PtyExit exit;
  ASSERT_TRUE(PtyWaitForExit(s, &exit)) << "still running after the hang-up";
  EXPECT_TRUE(exit.exited) << "signal " << exit.signal;
  EXPECT_EQ(exit.code, 1);
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(s.err, "");
  const double cpuAfter = exit.cpuSeconds - cpuBefore;
  RecordProperty("cpu_ms_after_the_hang_up", static_cast<int>(cpuAfter * 1000));
  EXPECT_LT(cpuAfter, 0.25) << "CPU seconds used after the hang-up";
  if (c.at == HangUpAt::Listing) {
    std::string whole;
    EXPECT_TRUE(ScratchRead(dir, "lektion.lis", &whole));
    EXPECT_TRUE(whole == lektabtest::SmallTableResult()) << "lektion.lis: " << whole.size() << " bytes";
  } else {
    lektabtest::ExpectEmptiedTable(table, earlier);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"lektion.lis", "zorvinta.txt"})) << "a temporary table left";
}

INSTANTIATE_TEST_SUITE_P(Cases, HangUpIgnored, ::testing::ValuesIn(HangUps),
                         [](const ::testing::TestParamInfo<HangUp>& param) { return param.param.name; });

// ----- A terminal that stops reading while a file read or a key read waits -----

// True when pid sleeps in poll or ppoll without a timeout.
bool SleepsInItsWait(pid_t pid) { return lektabtest::BlockedInPollForever(pid); }

// zorvinta.txt is a FIFO whose writer (the test) holds it open and sends
// nothing: lektab waits for its first line with the windows shown, asleep.
// Then a repaint (SIGWINCH) finds the terminal without room for its frame,
// time and again, as a slow link does (ExpectARepaintWithoutRoomWithoutSpinning).
// The waits of the file read are counted (poll with three descriptors: the
// terminal, the wake-up pipe, the file).
class FileReadWait : public TerminalFaults {
 protected:
  void SetUp() override {
    TerminalFaults::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string input = ScratchPath(dir, "zorvinta.txt");
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0) << strerror(errno);
    writer = open(input.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0) << strerror(errno);
  }

  void TearDown() override {
    TerminalFaults::TearDown();
    if (writer >= 0) close(writer);
  }

  // Starts lektab under rules in session and waits until it sleeps in the
  // file read.
  bool StartAndWait(const std::vector<std::string>& rules, PtySession& session) {
    return StartSettledAt(rules, session, Waiting, "in the file read with the windows shown");
  }

  static bool Waiting(const PtySession& t) {
    return !t.ended && PtyFindText(t, "Byteweise") && PtyFindText(t, "Tabulatoren") && SleepsInItsWait(t.pid);
  }

  int writer = -1;
};

TEST_F(FileReadWait, ATerminalWithoutRoomForARepaintGetsItAsSoonAsItHasRoomWithoutSpinning) {
  ExpectARepaintWithoutRoomWithoutSpinning(
      [this](const std::vector<std::string>& rules, PtySession& session) { return StartAndWait(rules, session); },
      Waiting, "poll=TRACE,a1=3");
}

// So does a key read's wait (the question, asked with the windows shown; poll
// with two descriptors: the terminal and the wake-up pipe).
TEST_F(TerminalFaults, AKeyWaitGetsARepaintWithoutRoomAsSoonAsTheTerminalHasRoomWithoutSpinning) {
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", lektabtest::SmallTable));
  static constexpr auto atTheQuestion = [](const PtySession& t) {
    return !t.ended && PtyFindText(t, lektabtest::QuestionEnd) && SleepsInItsWait(t.pid);
  };
  ExpectARepaintWithoutRoomWithoutSpinning(
      [this](const std::vector<std::string>& rules, PtySession& session) {
        return StartSettledAt(rules, session, atTheQuestion, "at the question");
      },
      atTheQuestion, "poll=TRACE,a1=2");
}

// The file read's wait failing once (interrupted, short of memory, or any
// other failure) is made again: lektab goes on waiting, asleep, and once the
// writer has sent the table and closed the FIFO, the run goes on to its end.
const RuleCase WaitFaults[] = {
    {"Interrupted", "poll=EINTR,a1=3,call=1", "poll EINTR"},
    {"ShortOfMemory", "poll=EAGAIN,a1=3,call=1", "poll EAGAIN"},
    {"Failing", "poll=ENOMEM,a1=3,call=1", "poll ENOMEM"},
};

class FileReadWaitFails : public FileReadWait, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(FileReadWaitFails, OnceIsWaitedAgainAndTheRunGoesOn) {
  const RuleCase& c = GetParam();
  ASSERT_TRUE(StartAndWait({c.rule}, s));
  EXPECT_EQ(Count(MetOnce(c.met), c.met), 1u);
  const std::string table = lektabtest::SmallTable;
  ASSERT_EQ(write(writer, table.data(), table.size()), static_cast<ssize_t>(table.size())) << strerror(errno);
  close(writer);
  writer = -1;
  const lektabtest::RunResult r = lektabtest::DriveWholeRun(s);
  EXPECT_TRUE(r.listed) << PtyDump(s);
  EXPECT_TRUE(r.exit.exited) << "signal " << r.exit.signal;
  EXPECT_EQ(r.exit.code, 0);
  lektabtest::ExpectTerminalRestored(s);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileReadWaitFails, ::testing::ValuesIn(WaitFaults), lektabtest::RuleCaseName);

// A poll of the file read's wait that finds the terminal hung up with nothing
// to read (what a terminal whose master has just closed reports for a moment)
// ends the run as one that lost its terminal: status 1 at once, no frame more
// (the screen stays as the wait left it; only the restore's bytes are sent),
// nothing on the streams, the table emptied (as the pass leaves it before it
// writes it), no temporary beside it. A wait that took the hang-up for nothing
// would poll again and sleep for ever. The hang-up comes at the wait's first
// poll without a timeout (nothing more to show), and only at that one.
TEST_F(FileReadWait, APollFindingTheTerminalHungUpEndsTheRunAsLost) {
  const std::string table = ScratchPath(dir, "lektion.lis");
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", lektabtest::EarlierTable()));
  const lektabtest::TableIdentity earlier = lektabtest::IdentityOf(table);
  const char* met = "poll REVENTS:0:0x10";
  ASSERT_TRUE(
      Start({"poll=REVENTS:0:0x10,a1=3,a2&0xffffffff=0xffffffff,call=1", "write=TRACE,fd~/dev/tty"}, QuietOptions()));
  PtyExit exit;
  ASSERT_TRUE(PtyWaitForExit(s, &exit)) << "still running after the hang-up\n" << PtyDump(s);
  const std::string log = MetOnce(met);
  EXPECT_EQ(Count(log, met), 1u);
  EXPECT_GT(Count(log, "write TRACE"), 0u);
  // After it, only the restore's bytes: no frame.
  EXPECT_EQ(log.substr(log.find(met)), std::string(met) + "\nwrite TRACE\n") << "writes after the hang-up";
  EXPECT_TRUE(exit.exited) << "signal " << exit.signal;
  EXPECT_EQ(exit.code, 1);
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(s.err, "");
  RecordProperty("cpu_ms_of_the_run", static_cast<int>(exit.cpuSeconds * 1000));
  EXPECT_LT(exit.cpuSeconds, 2.0) << "CPU seconds of the run";
  EXPECT_TRUE(PtyFindText(s, "Byteweise") && PtyFindText(s, "Tabulatoren")) << PtyDump(s);
  lektabtest::ExpectTerminalRestored(s);
  lektabtest::ExpectEmptiedTable(table, earlier);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"lektion.lis", "zorvinta.txt"})) << "a temporary table left";
}

// ----- The end's last frame -----

// The shortest run: no zorvinta.txt, runtime error 2, whose end writes the
// same to the terminal every time (no answers to the start's questions): the
// start's questions, the last frame, the restore.
class LastFrame : public TerminalFaults {
 protected:
  static PtyOptions Options() { return QuietOptions(); }

  // The writes to the terminal of such a run, and its last screen.
  void MeasureARun() {
    PtySession probe;
    ASSERT_TRUE(StartIn({"write=TRACE,fd~/dev/tty"}, Options(), probe));
    PtyExit exit;
    ASSERT_TRUE(PtyWaitForExit(probe, &exit));
    ASSERT_TRUE(exit.exited && exit.code == 2) << probe.out;
    writes = Count(MetOnce("write TRACE"), "write TRACE");
    // The last is the restore's; the one before it, the last frame's.
    ASSERT_GE(writes, 3u);
    screen = PtyScreenText(probe);
    ASSERT_TRUE(ScratchWrite(logDir, "faults.log", ""));
  }

  // The run under rules ended as such a run ends: status 2, its report, the
  // terminal restored.
  static void ExpectTheEnd(PtySession& run) {
    PtyExit exit;
    ASSERT_TRUE(PtyWaitForExit(run, &exit)) << "still running\n" << PtyDump(run);
    EXPECT_TRUE(exit.exited && exit.code == 2) << "status " << exit.code << " signal " << exit.signal;
    EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(run.out, 2)) << "stdout: " << run.out;
    lektabtest::ExpectTerminalRestored(run);
  }

  // The same, and the measured run's screen.
  void ExpectTheSameEnd(PtySession& run) {
    ASSERT_NO_FATAL_FAILURE(ExpectTheEnd(run));
    EXPECT_EQ(PtyScreenText(run), screen);
  }

  std::size_t writes = 0;
  std::string screen;
};

// The last frame finds the terminal without room four times in a row (a slow
// link), the terminal having room again at once: lektab writes it as soon as
// the terminal has room, asleep between (its waits for room are counted: poll
// of the terminal alone with the last frame's 400 ms).
TEST_F(LastFrame, ATerminalWithoutRoomForItGetsItAsSoonAsItHasRoomWithoutSpinning) {
  ASSERT_NO_FATAL_FAILURE(MeasureARun());
  constexpr std::size_t Refusals = 4;
  std::vector<std::string> rules;
  for (std::size_t i = Refusals; i >= 1; --i) {
    rules.push_back("write=EAGAIN,fd~/dev/tty,call=" + std::to_string(writes - 2 + i));
  }
  rules.push_back("poll=TRACE,a1=1,a2=400");
  ASSERT_TRUE(StartIn(rules, Options(), s));
  ExpectTheSameEnd(s);
  const std::string met = MetOnce("write EAGAIN");
  EXPECT_EQ(Count(met, "write EAGAIN"), Refusals) << met;
  const std::size_t waits = Count(met, "poll TRACE");
  RecordProperty("waits_for_room", static_cast<int>(waits));
  EXPECT_GE(waits, 1u) << "the last frame never waited for room";
  EXPECT_LE(waits, 2 * Refusals + 2) << "waits for room at the end";
}

// A signal that comes while the last frame waits for room (a resize of a
// window on a slow link, say; here the wait fails with EINTR, as a poll does
// when a handler has run) does not end the wait: the frame still goes once the
// terminal has room. Without it, the screen would stay as it was before the
// last frame.
TEST_F(LastFrame, AWaitForRoomInterruptedBySignalDoesNotCutItShort) {
  ASSERT_NO_FATAL_FAILURE(MeasureARun());
  ASSERT_TRUE(StartIn({"write=EAGAIN,fd~/dev/tty,call=" + std::to_string(writes - 1), "poll=EINTR,a1=1,a2=400,call=1"},
                      Options(), s));
  ExpectTheSameEnd(s);
  const std::string met = MetOnce("poll EINTR");
  EXPECT_EQ(Count(met, "write EAGAIN"), 1u) << met;
  EXPECT_EQ(Count(met, "poll EINTR"), 1u) << met;
}

// Signals that keep coming while the last frame waits for room (here every
// wait for room of one descriptor fails with EINTR, as under a flood of
// signals): each wait still ends within its time, and so does the end.
TEST_F(LastFrame, WaitsForRoomInterruptedAgainAndAgainStillEndInTime) {
  ASSERT_NO_FATAL_FAILURE(MeasureARun());
  ASSERT_TRUE(
      StartIn({"write=EAGAIN,fd~/dev/tty,call=" + std::to_string(writes - 1), "poll=EINTR,a1=1,from=1"}, Options(), s));
  ExpectTheEnd(s);
  EXPECT_NE(Count(MetOnce("poll EINTR"), "poll EINTR"), 0u);
}

// A terminal that takes one byte a write of the last frame and of every one
// after it (a very slow link) while its window keeps changing size, every few
// milliseconds, to the end: each change asks for a whole repaint, so a frame
// is always wanted when the one before has gone, and the terminal never stops
// taking bytes long enough to count as stalled. The end sends its last frames
// for a few seconds at most, then goes, the resizes still coming. The resizes
// start once the last frame has waited for room the first time (that wait is
// held until the first of them). Writes of fewer than 256 bytes (the restore,
// the end of a frame) go whole, so that no byte of the restore is cut off by a
// signal and written twice.
TEST_F(LastFrame, ASlowTerminalResizedAllTheTimeStillEndsWithinTheBound) {
  ASSERT_NO_FATAL_FAILURE(MeasureARun());
  const std::string shortWrites = "write=TRACE,fd~/dev/tty,a2&0xffffffffffffff00=0";
  std::size_t longWrites = 0;
  {
    PtySession probe;
    ASSERT_TRUE(StartIn({shortWrites}, Options(), probe));
    PtyExit exit;
    ASSERT_TRUE(PtyWaitForExit(probe, &exit));
    ASSERT_EQ(PtyScreenText(probe), screen);
    const std::size_t shorter = Count(MetOnce("write TRACE"), "write TRACE");
    ASSERT_LT(shorter, writes);
    longWrites = writes - shorter;  // the last of them is the last frame's
    ASSERT_TRUE(ScratchWrite(logDir, "faults.log", ""));
  }
  ASSERT_TRUE(StartIn(
      {shortWrites, "write=PARTIAL:1,fd~/dev/tty,from=" + std::to_string(longWrites), "poll=HOLD,a1=1,a2=400,call=1"},
      Options(), s));
  ASSERT_TRUE(PtyWaitFor(s, [this](const PtySession&) { return Count(Met(), "poll HOLD") != 0; }))
      << "the last frame never waited for room\n"
      << PtyDump(s);
  constexpr int ResizingMs = 20000;
  const auto start = std::chrono::steady_clock::now();
  const auto elapsedMs = [&start] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  int resizes = 0;
  while (!s.ended && elapsedMs() < ResizingMs) {
    ASSERT_EQ(kill(s.pid, SIGWINCH), 0) << strerror(errno);
    ++resizes;
    PtyWaitFor(
        s, [](const PtySession& t) { return t.ended; }, 3);
  }
  RecordProperty("resizes", resizes);
  RecordProperty("end_ms", static_cast<int>(elapsedMs()));
  EXPECT_TRUE(s.ended) << "still sending frames after " << ResizingMs << " ms of resizes";
  ExpectTheEnd(s);
  EXPECT_GE(Count(Met(), "write PARTIAL"), 2u) << "the last frame was never cut short";
}

// A repaint asked for just after the last frame was made (a resize while its
// write is under way, here held until the signal comes) waits out the frame
// interval asleep (poll with no descriptor), and is then made. The test's own
// reaction to the held write must come within the interval, so a run is tried
// again when it did not.
TEST_F(LastFrame, ARepaintAskedForJustAfterItWaitsForTheFrameIntervalAsleep) {
  ASSERT_NO_FATAL_FAILURE(MeasureARun());
  std::size_t waits = 0;
  for (int attempt = 1; attempt <= 10 && waits == 0; ++attempt) {
    ASSERT_TRUE(ScratchWrite(logDir, "faults.log", ""));
    PtySession run;
    ASSERT_TRUE(
        StartIn({"write=HOLD,fd~/dev/tty,call=" + std::to_string(writes - 1), "poll=TRACE,a0=0"}, Options(), run));
    // The resize as soon as the supervisor holds the write (it logs it then).
    const pid_t pid = run.pid;
    std::thread resize([this, pid] {
      for (int tries = 0; tries < 50000; ++tries) {
        if (Count(Met(), "write HOLD") != 0 && HeldInAWrite(pid)) {
          kill(pid, SIGWINCH);
          return;
        }
        usleep(200);
      }
    });
    ExpectTheSameEnd(run);
    resize.join();
    if (HasFatalFailure()) return;
    const std::string met = MetOnce("write HOLD");
    ASSERT_EQ(Count(met, "write HOLD"), 1u) << met;
    waits = Count(met, "poll TRACE");
    RecordProperty("attempts", attempt);
  }
  RecordProperty("waits_for_the_interval", static_cast<int>(waits));
  ASSERT_GE(waits, 1u) << "the repaint was never asked for within the interval";
  // One wait for the rest of the interval. One that did not sleep would come
  // again and again until the interval had passed.
  EXPECT_LE(waits, 2u);
}

}  // namespace
