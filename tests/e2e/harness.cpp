// The end-to-end harness (harness.h): the pseudo-terminal and the child process,
// the pump that moves the child's output into libvterm, the screen read-back,
// and scratch directories. The only file of the tests that forks or touches
// libvterm.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   the deadlines and small descriptor helpers
//   libvterm callbacks
//   Starting the child
//   Pumping output
//   Sessions
//   A terminal that stops reading
//   Reading the screen
//   Text conversion
//   Scratch directories
#include "harness.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at the child when no descriptor can tell it ended.
constexpr int ChildCheckMs = 10;
// How long the output of an ended child may keep coming from processes that
// escaped its group before the harness stops waiting for it.
constexpr int StragglerGraceMs = 1000;
constexpr uid_t NobodyId = 65534;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

Clock::time_point DeadlineIn(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

void SetCloexec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }
void SetNonblock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// ----- libvterm callbacks -----

int OnTermProp(VTermProp prop, VTermValue* val, void* user) {
  auto& s = *static_cast<PtySession*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      s.cursorVisible = val->boolean != 0;
      break;
    case VTERM_PROP_CURSORBLINK:
      s.cursorBlink = val->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      s.cursorShape = val->number;
      break;
    case VTERM_PROP_ALTSCREEN:
      s.altScreen = val->boolean != 0;
      s.altScreenEver = s.altScreenEver || s.altScreen;
      break;
    case VTERM_PROP_TITLE:
      s.title = val->string ? val->string : "";
      ++s.titleSets;
      break;
    case VTERM_PROP_ICONNAME:
      s.iconName = val->string ? val->string : "";
      break;
    default:
      break;
  }
  return 1;  // 0 would make libvterm drop the property
}

int OnBell(void* user) {
  ++static_cast<PtySession*>(user)->bells;
  return 1;
}

// Writes an answer of the terminal to the child, as typed.
void WriteAnswer(PtySession& s, const char* bytes, size_t len) {
  while (len > 0 && s.master >= 0) {
    ssize_t n = write(s.master, bytes, len);
    if (n > 0) {
      bytes += n;
      len -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{s.master, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Replies of the terminal (cursor position reports and the like) go back to the
// child as if typed, as far as PtyOptions::replies lets them.
void OnTermOutput(const char* bytes, size_t len, void* user) {
  auto& s = *static_cast<PtySession*>(user);
  if (s.replies == PtyReplies::None) return;
  const std::string_view reply(bytes, len);
  const bool attributes = reply.size() > 3 && reply.substr(0, 3) == "\x1b[?" && reply.back() == 'c';
  if (s.replies == PtyReplies::DeviceAttributesOnly && !attributes) return;
  WriteAnswer(s, bytes, len);
}

const VTermScreenCallbacks ScreenCallbacks = {
    nullptr,     // damage
    nullptr,     // moverect
    nullptr,     // movecursor
    OnTermProp,  // settermprop
    OnBell,      // bell
    nullptr,     // resize
    nullptr,     // sb_pushline
    nullptr,     // sb_popline
};

// UTF-8 must be set before the reset, and the callbacks before it so that the
// reset's own properties (cursor visible) arrive.
void TermCreate(PtySession& s, const PtyOptions& options) {
  s.vt = vterm_new(s.rows, s.cols);
  s.charset = options.charset;
  vterm_set_utf8(s.vt, options.charset == PtyCharset::Ascii ? 0 : 1);
  s.screen = vterm_obtain_screen(s.vt);
  vterm_screen_enable_altscreen(s.screen, 1);
  vterm_screen_set_callbacks(s.screen, &ScreenCallbacks, &s);
  vterm_output_set_callback(s.vt, OnTermOutput, &s);
  vterm_screen_reset(s.screen, 1);
  vterm_state_set_bold_highbright(vterm_obtain_state(s.vt), options.boldIsBright ? 1 : 0);
  s.replies = options.replies;
  s.kittyKeyboard = options.kittyKeyboard;
  if (!options.terminalSetup.empty()) {
    vterm_input_write(s.vt, options.terminalSetup.data(), options.terminalSetup.size());
  }
}

// ----- Starting the child -----

// Looks name up in PATH unless it holds a slash. Returns the path, or empty.
// A copy of program that user 65534 may run: the build tree may lie below a
// folder only root can enter (a clone in a private temporary folder). Made once
// per program in a folder open to everyone; "" when the copy fails.
std::string NobodyFolder;

void RemoveNobodyFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(NobodyFolder, ignored);
}

std::string CopyForNobody(const std::string& program) {
  std::string& folder = NobodyFolder;
  if (folder.empty()) {
    char pattern[] = "/tmp/lektab-e2e-bin-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "";
    folder = pattern;
    chmod(folder.c_str(), 0755);
    std::atexit(RemoveNobodyFolder);
  }
  const std::string copy = folder + "/" + program.substr(program.rfind('/') + 1);
  std::error_code error;
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, error);
  if (error || chmod(copy.c_str(), 0755) != 0) return "";
  return copy;
}

std::string ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

std::string EnvName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

void EnvSet(std::vector<std::string>& env, const std::string& change) {
  std::string name = EnvName(change);
  std::erase_if(env, [&](const std::string& e) { return EnvName(e) == name; });
  if (change.find('=') != std::string::npos) env.push_back(change);
}

std::vector<std::string> BuildEnvironment(const PtyOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const char* change :
       {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "COLUMNS", "LINES", "COLORTERM", "NO_COLOR"})
    EnvSet(env, change);
  for (const std::string& change : options.env) EnvSet(env, change);
  return env;
}

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& str : strings) out.push_back(str.data());
  out.push_back(nullptr);
  return out;
}

// The descriptors the child's stdin, stdout and stderr become; -1 means "the
// terminal's slave". Pipe read ends go to the session.
struct ChildStreams {
  int fd[3] = {-1, -1, -1};
};

// Opens the parent's side of one stream. Returns false with s.error set.
bool OpenStream(PtySession& s, int which, PtyStream kind, const std::string& path, bool haveTerminal,
                ChildStreams& streams) {
  if (kind == PtyStream::Terminal && haveTerminal) return true;
  if (which == 0 && (kind == PtyStream::Pipe || kind == PtyStream::Terminal)) kind = PtyStream::Null;
  if (kind == PtyStream::Terminal) kind = PtyStream::Pipe;
  int fd = -1;
  if (kind == PtyStream::Null) {
    fd = open("/dev/null", which == 0 ? O_RDONLY : O_WRONLY);
  } else if (kind == PtyStream::File) {
    fd = which == 0 ? open(path.c_str(), O_RDONLY) : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    int p[2];
    if (pipe(p) != 0) {
      s.error = std::string("pipe: ") + strerror(errno);
      return false;
    }
    SetCloexec(p[0]);
    SetNonblock(p[0]);
    (which == 1 ? s.outPipe : s.errPipe) = p[0];
    fd = p[1];
  }
  if (fd < 0) {
    s.error = "open " + (path.empty() ? std::string("/dev/null") : path) + ": " + strerror(errno);
    return false;
  }
  SetCloexec(fd);
  streams.fd[which] = fd;
  return true;
}

// What the child reports through the exec pipe when a step before exec fails.
struct ChildFailure {
  int step;
  int error;
};

constexpr const char* ChildStepNames[] = {"setsid", "TIOCSCTTY", "dup2",  "setgroups",
                                          "setgid", "setuid",    "chdir", "execve"};

// Tells the parent which step failed, and ends the child.
[[noreturn]] void ChildFail(int failPipe, int step) {
  ChildFailure f{step, errno};
  ssize_t ignored = write(failPipe, &f, sizeof f);
  (void)ignored;
  _exit(127);
}

// Runs in the child after fork: only async-signal-safe calls. Sets up the
// session, the terminal, the streams, the user and the directory; a failure
// ends the child. The child dies with the test (parent is the test's pid): a
// test killed at its timeout must not leave a program behind that spins or
// holds the test's output pipe, which its runner waits on.
void ChildPrepare(int slave, const ChildStreams& streams, const PtyOptions& options, int failPipe, pid_t parent) {
  auto fail = [failPipe](int step) { ChildFail(failPipe, step); };
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
    sigaction(sig, &dfl, nullptr);
  if (setsid() < 0) fail(0);
  if (slave >= 0 && ioctl(slave, TIOCSCTTY, 0) != 0) fail(1);
  for (int i = 0; i < 3; ++i) {
    int from = streams.fd[i] >= 0 ? streams.fd[i] : slave;
    if (dup2(from, i) < 0) fail(2);
  }
  if (options.unprivileged && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0) fail(3);
    if (setgid(NobodyId) != 0) fail(4);
    if (setuid(NobodyId) != 0) fail(5);
  }
  if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) fail(6);
  // After the change of user, which would clear it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
}

// Waits for the exec pipe to close (exec done) or to carry a failure.
bool ChildStarted(PtySession& s, int failPipe) {
  ChildFailure f{};
  ssize_t n;
  do {
    n = read(failPipe, &f, sizeof f);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return true;
  s.error = std::string(ChildStepNames[f.step]) + ": " + strerror(f.error);
  waitpid(s.pid, nullptr, 0);
  s.pid = -1;
  return false;
}

// ----- Pumping output -----

// Latin-1 bytes from 0xA0 become UTF-8 for libvterm; all others pass as they are.
std::string Latin1ForTerminal(const char* bytes, size_t n) {
  std::string out;
  out.reserve(n + n / 4);
  for (size_t i = 0; i < n; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0xA0) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// How many bytes at the end of text begin a UTF-8 sequence that is not complete.
size_t CutUtf8Tail(std::string_view text) {
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto b = static_cast<unsigned char>(text[text.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

void FeedScreenWhole(PtySession& s, const char* bytes, size_t n);

// Bytes of the program's output onto libvterm's screen. libvterm answers a
// request in a DCS string (DECRQSS) only when the string comes in one piece: a
// string cut between two reads is given to it whole, as a terminal would read it.
void FeedScreen(PtySession& s, const char* bytes, size_t n) {
  if (n == 0) return;
  s.lastShown = Clock::now();
  std::string text = s.partialString;
  text.append(bytes, n);
  const size_t start = text.rfind("\x1bP");
  const bool cut = start != std::string::npos && text.find("\x1b\\", start) == std::string::npos;
  s.partialString = cut ? text.substr(start) : "";
  FeedScreenWhole(s, text.data(), cut ? start : text.size());
}

void FeedScreenWhole(PtySession& s, const char* bytes, size_t n) {
  if (n == 0) return;
  if (s.charset == PtyCharset::Latin1) {
    std::string utf8 = Latin1ForTerminal(bytes, n);
    vterm_input_write(s.vt, utf8.data(), utf8.size());
  } else if (s.charset == PtyCharset::Utf8) {
    // A sequence cut between two reads is given to libvterm whole.
    std::string text = s.partialUtf8;
    text.append(bytes, n);
    const size_t tail = CutUtf8Tail(text);
    s.partialUtf8 = text.substr(text.size() - tail);
    vterm_input_write(s.vt, text.data(), text.size() - tail);
  } else {
    vterm_input_write(s.vt, bytes, n);
  }
}

// A complete CSI <leader> numbers u of the kitty keyboard protocol: acts on it.
// Returns true for the question CSI ? u, which is then answered.
bool TakeKittySequence(PtySession& s, const std::string& seq) {
  const char leader = seq[2];
  const std::string number = seq.substr(3, seq.size() - 4);
  const int value = number.empty() ? -1 : std::atoi(number.c_str());
  if (leader == '?') {
    s.keyboardLog += "query;";
    return true;
  }
  if (leader == '>') {
    s.kittyFlags.push_back(value < 0 ? 0 : value);
    s.keyboardLog += "push " + std::to_string(value < 0 ? 0 : value) + ";";
  } else if (leader == '<') {
    for (int k = value < 1 ? 1 : value; k > 0 && !s.kittyFlags.empty(); --k) s.kittyFlags.pop_back();
    s.keyboardLog += "pop;";
  } else {
    if (s.kittyFlags.empty()) s.kittyFlags.push_back(0);
    s.kittyFlags.back() = value < 0 ? 0 : value;
    s.keyboardLog += "set " + std::to_string(value) + ";";
  }
  return false;
}

// The kitty keyboard protocol's sequences in what the program wrote; the
// answer to CSI ? u goes out after what came before it, as a terminal's would.
void FeedTerminal(PtySession& s, const char* bytes, size_t n) {
  s.transcript.append(bytes, n);
  size_t fed = 0;
  for (size_t i = 0; s.kittyKeyboard && i < n; ++i) {
    const char b = bytes[i];
    std::string& scan = s.kittyScan;
    if (!scan.empty()) {
      scan += b;
      const size_t at = scan.size() - 1;
      const bool fits = at == 1   ? b == '['
                        : at == 2 ? (b == '?' || b == '>' || b == '<' || b == '=')
                                  : ((b >= '0' && b <= '9') || b == ';' || b == 'u');
      if (!fits) scan.clear();
    }
    if (scan.empty() && b == 0x1B) scan = "\x1b";
    if (scan.size() < 4 || scan.back() != 'u') continue;
    const bool query = TakeKittySequence(s, scan);
    scan.clear();
    if (!query) continue;
    FeedScreen(s, bytes + fed, i + 1 - fed);
    fed = i + 1;
    if (s.replies == PtyReplies::All) {
      const std::string answer = "\x1b[?" + std::to_string(s.kittyFlags.empty() ? 0 : s.kittyFlags.back()) + "u";
      WriteAnswer(s, answer.data(), answer.size());
    }
  }
  FeedScreen(s, bytes + fed, n - fed);
}

// The split-frame delivery: a read after a pause goes to the screen only up to
// its middle; the rest, and every read until the pause is over, is held.
void Deliver(PtySession& s, const char* bytes, size_t n) {
  if (s.splitFramesMs <= 0) {
    FeedTerminal(s, bytes, n);
    return;
  }
  if (s.held.empty()) {
    const size_t now = n / 2;
    FeedTerminal(s, bytes, now);
    s.held.assign(bytes + now, n - now);
    s.heldUntil = DeadlineIn(s.splitFramesMs);
    ++s.splits;
    return;
  }
  s.held.append(bytes, n);
}

void ReleaseHeld(PtySession& s) {
  if (s.held.empty()) return;
  std::string bytes;
  bytes.swap(s.held);
  FeedTerminal(s, bytes.data(), bytes.size());
}

void ReleaseHeldWhenDue(PtySession& s) {
  if (!s.held.empty() && Clock::now() >= s.heldUntil) ReleaseHeld(s);
}

void ReadMaster(PtySession& s) {
  if (s.master < 0) return;
  char buf[65536];
  for (;;) {
    ssize_t n = read(s.master, buf, sizeof buf);
    if (n > 0) {
      s.masterHungUp = false;
      Deliver(s, buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0 || errno != EAGAIN) s.masterHungUp = true;  // EIO: no slave open
      return;
    }
  }
}

void ReadPipe(int& fd, std::string& into) {
  if (fd < 0) return;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0 || errno != EAGAIN) CloseFd(fd);
      return;
    }
  }
}

PtyExit DecodeChildInfo(const siginfo_t& info) {
  PtyExit e;
  if (info.si_code == CLD_EXITED) {
    e.exited = true;
    e.code = info.si_status;
  } else {
    e.signal = info.si_status;
  }
  return e;
}

// Notices the end of the child without reaping it first, so that its process
// group still exists while what is left of it is killed; then reaps it.
void CheckChild(PtySession& s) {
  if (s.pid <= 0 || s.ended) return;
  siginfo_t info;
  info.si_pid = 0;
  if (waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
  s.exit = DecodeChildInfo(info);
  kill(-s.pid, SIGKILL);
  rusage usage{};
  if (wait4(s.pid, nullptr, 0, &usage) == s.pid) {
    s.exit.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  s.ended = true;
}

// The terminal will show nothing more: the child has ended and the master has
// been read to its hang-up (or there is no terminal).
bool OutputDone(const PtySession& s) {
  return s.ended && (s.master < 0 || s.masterHungUp) && s.outPipe < 0 && s.errPipe < 0 && s.held.empty();
}

// Bytes written by the program and not yet read from the master.
int MasterUnread(const PtySession& s) {
  int n = 0;
  if (s.master < 0 || s.masterHungUp || ioctl(s.master, FIONREAD, &n) != 0) return 0;
  return n;
}

// Waits up to timeoutMs for output, reads all that is there, and looks at the child.
void Pump(PtySession& s, int timeoutMs) {
  pollfd fds[3];
  nfds_t n = 0;
  if (s.master >= 0 && !s.masterHungUp) fds[n++] = {s.master, POLLIN, 0};
  if (s.outPipe >= 0) fds[n++] = {s.outPipe, POLLIN, 0};
  if (s.errPipe >= 0) fds[n++] = {s.errPipe, POLLIN, 0};
  if (!s.ended && timeoutMs > ChildCheckMs) timeoutMs = ChildCheckMs;
  if (!s.held.empty() && timeoutMs > MsLeft(s.heldUntil)) timeoutMs = MsLeft(s.heldUntil);
  poll(fds, n, timeoutMs);
  ReleaseHeldWhenDue(s);
  ReadMaster(s);
  ReadPipe(s.outPipe, s.out);
  ReadPipe(s.errPipe, s.err);
  CheckChild(s);
}

void KillGroup(PtySession& s, int sig) {
  if (s.pid > 0 && !s.ended) kill(-s.pid, sig);
}

// Drains what the ended child left; processes that escaped its group may hold
// the terminal or a pipe open, so this gives up after a grace.
void DrainAfterEnd(PtySession& s, Clock::time_point deadline) {
  auto graceEnd = DeadlineIn(StragglerGraceMs);
  if (graceEnd > deadline) graceEnd = deadline;
  while (!OutputDone(s) && MsLeft(graceEnd) > 0) Pump(s, MsLeft(graceEnd));
  ReadMaster(s);
  ReleaseHeld(s);
}

int ColourNumber(const VTermColor& c) {
  if (c.type & VTERM_COLOR_DEFAULT_MASK) return PtyDefaultColour;
  if (!VTERM_COLOR_IS_INDEXED(&c) || c.indexed.idx > 15) return PtyOtherColour;
  int a = c.indexed.idx;
  return (a & 8) | (a & 2) | ((a & 1) << 2) | ((a & 4) >> 2);
}

}  // namespace

// ----- Sessions -----

PtySession::~PtySession() { PtyStop(*this); }

namespace {

// The split-frame delivery's pause: the option, or the environment's.
int SplitFramesMs(const PtyOptions& options) {
  if (options.splitFramesMs >= 0) return options.splitFramesMs;
  const char* text = getenv("PTY_SPLIT_FRAMES_MS");
  if (text == nullptr || text[0] == '\0') return 0;
  const int ms = atoi(text);
  return ms > 0 ? ms : PtySplitFramesDefaultMs;
}

// What the child does once set up: exec a program (argv non-null), or run a
// function of the test program. Either way it never returns.
struct ChildTask {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const std::function<void()>* function = nullptr;
};

// Opens the terminal and the streams, forks, and runs task in the child.
bool StartChild(PtySession& s, const PtyOptions& options, ChildTask task, std::vector<std::string> env) {
  s.rows = options.rows;
  s.cols = options.cols;
  s.splitFramesMs = SplitFramesMs(options);
  TermCreate(s, options);

  int slave = -1;
  if (!options.noTerminal) {
    winsize size{static_cast<unsigned short>(options.rows), static_cast<unsigned short>(options.cols), 0, 0};
    termios modes = options.modes ? *options.modes : termios{};
    if (openpty(&s.master, &slave, nullptr, options.modes ? &modes : nullptr, &size) != 0) {
      s.error = std::string("openpty: ") + strerror(errno);
      PtyStop(s);
      return false;
    }
    SetCloexec(s.master);
    SetCloexec(slave);
    SetNonblock(s.master);
    tcgetattr(slave, &s.startModes);
  }
  bool haveTerminal = slave >= 0;
  ChildStreams streams;
  bool opened = OpenStream(s, 0, options.stdinFrom, options.stdinPath, haveTerminal, streams) &&
                OpenStream(s, 1, options.stdoutTo, options.stdoutPath, haveTerminal, streams) &&
                OpenStream(s, 2, options.stderrTo, options.stderrPath, haveTerminal, streams);
  int failPipe[2] = {-1, -1};
  if (opened && pipe2(failPipe, O_CLOEXEC) != 0) {
    s.error = std::string("pipe: ") + strerror(errno);
    opened = false;
  }
  std::vector<char*> envPointers = CStrings(env);
  if (task.envp == nullptr) task.envp = envPointers.data();
  if (opened) {
    const pid_t parent = getpid();
    s.pid = fork();
    if (s.pid == 0) {
      ChildPrepare(slave, streams, options, failPipe[1], parent);
      if (task.function == nullptr) {
        execve(task.program, task.argv, task.envp);
        ChildFail(failPipe[1], 7);
      }
      // No exec closes the harness's own descriptors here: the master held
      // open in the child would keep the terminal from ever hanging up.
      for (int fd : {s.master, s.outPipe, s.errPipe, failPipe[0], failPipe[1], slave}) {
        if (fd > 2) close(fd);
      }
      environ = const_cast<char**>(task.envp);
      (*task.function)();
      _exit(99);
    }
    if (s.pid < 0) s.error = std::string("fork: ") + strerror(errno);
  }
  CloseFd(slave);
  for (int& fd : streams.fd) CloseFd(fd);
  CloseFd(failPipe[1]);
  bool started = opened && s.pid > 0 && ChildStarted(s, failPipe[0]);
  CloseFd(failPipe[0]);
  if (!started) {
    std::string why = s.error;
    PtyStop(s);
    s.error = why;
  }
  return started;
}

}  // namespace

std::string PtyCopyForNobody(const std::string& program) { return CopyForNobody(program); }

bool PtyStart(PtySession& s, const std::vector<std::string>& argv, const PtyOptions& options) {
  if (s.vt || s.pid > 0 || argv.empty()) {
    s.error = argv.empty() ? "no program given" : "session already started";
    return false;
  }
  std::string program = ResolveProgram(argv[0]);
  if (program.empty()) {
    s.error = argv[0] + ": not found in PATH";
    return false;
  }
  if (options.unprivileged && geteuid() == 0) {
    program = CopyForNobody(program);
    if (program.empty()) {
      s.error = argv[0] + ": cannot be copied where user 65534 may run it";
      return false;
    }
  }
  std::vector<std::string> args = argv;
  std::vector<char*> argPointers = CStrings(args);
  ChildTask task;
  task.program = program.c_str();
  task.argv = argPointers.data();
  return StartChild(s, options, task, BuildEnvironment(options));
}

bool PtyStartFunction(PtySession& s, const std::function<void()>& child, const PtyOptions& options) {
  if (s.vt || s.pid > 0) {
    s.error = "session already started";
    return false;
  }
  ChildTask task;
  task.function = &child;
  return StartChild(s, options, task, BuildEnvironment(options));
}

bool PtyType(PtySession& s, std::string_view bytes, int deadlineMs) {
  auto deadline = DeadlineIn(deadlineMs);
  while (!bytes.empty()) {
    if (s.master < 0 || s.masterHungUp) return false;
    ssize_t n = write(s.master, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // The child reads no more for now: keep its output moving so it cannot
      // block on a full terminal while this waits for room.
      if (MsLeft(deadline) == 0) return false;
      pollfd p{s.master, POLLOUT, 0};
      if (poll(&p, 1, 0) <= 0) Pump(s, MsLeft(deadline));
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

bool PtyWaitFor(PtySession& s, const std::function<bool(const PtySession&)>& ready, int deadlineMs) {
  auto deadline = DeadlineIn(deadlineMs);
  if (s.vt == nullptr) return false;
  for (;;) {
    if (ready(s)) return true;
    if (OutputDone(s) || MsLeft(deadline) == 0) return false;
    if (s.ended) {
      DrainAfterEnd(s, deadline);
      return ready(s);
    }
    Pump(s, MsLeft(deadline));
  }
}

bool PtyWaitForText(PtySession& s, std::string_view utf8, int deadlineMs) {
  std::string text(utf8);
  return PtyWaitFor(
      s, [&](const PtySession& t) { return PtyFindText(t, text); }, deadlineMs);
}

bool PtyWaitSettled(PtySession& s, const std::function<bool(const PtySession&)>& ready, int deadlineMs, int quietMs) {
  auto deadline = DeadlineIn(deadlineMs);
  if (s.vt == nullptr) return false;
  for (;;) {
    const bool holds = !ready || ready(s);
    const bool onItsWay = !s.held.empty() || MasterUnread(s) > 0;
    const int quietLeft = MsLeft(s.lastShown + std::chrono::milliseconds(quietMs));
    if (holds && !onItsWay && quietLeft == 0) return true;
    if (OutputDone(s)) return holds;
    if (MsLeft(deadline) == 0) return false;
    if (s.ended) {
      DrainAfterEnd(s, deadline);
      continue;
    }
    int wait = MsLeft(deadline);
    if (holds && !onItsWay && quietLeft < wait) wait = quietLeft;
    Pump(s, wait);
  }
}

bool PtyCursorAt(const PtySession& s, int x, int y, bool visible) {
  const PtyCursorInfo c = PtyCursor(s);
  return c.x == x && c.y == y && c.visible == visible;
}

bool PtyResize(PtySession& s, int rows, int cols) {
  if (s.vt == nullptr || s.master < 0) return false;
  vterm_set_size(s.vt, rows, cols);
  s.rows = rows;
  s.cols = cols;
  const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
  return ioctl(s.master, TIOCSWINSZ, &size) == 0;
}

bool PtyWaitForExit(PtySession& s, PtyExit* exit, int deadlineMs) {
  auto deadline = DeadlineIn(deadlineMs);
  bool byItself = true;
  if (s.pid <= 0 && !s.ended) return false;
  while (!s.ended && MsLeft(deadline) > 0) Pump(s, MsLeft(deadline));
  if (!s.ended) {
    KillGroup(s, SIGKILL);
    while (!s.ended) Pump(s, ChildCheckMs);
    s.exit.killedAtDeadline = true;
    byItself = false;
  }
  DrainAfterEnd(s, byItself ? deadline : DeadlineIn(StragglerGraceMs));
  if (exit) *exit = s.exit;
  return byItself;
}

void PtyStop(PtySession& s, int graceMs) {
  if (s.pid > 0 && !s.ended) {
    KillGroup(s, SIGTERM);
    auto grace = DeadlineIn(graceMs);
    while (!s.ended && MsLeft(grace) > 0) Pump(s, MsLeft(grace));
    if (!s.ended) {
      KillGroup(s, SIGKILL);
      s.exit.killedAtDeadline = true;
    }
    while (!s.ended) Pump(s, ChildCheckMs);
  }
  CloseFd(s.master);
  CloseFd(s.outPipe);
  CloseFd(s.errPipe);
  if (s.vt) vterm_free(s.vt);
  s.vt = nullptr;
  s.screen = nullptr;
}

// ----- A terminal that stops reading -----

bool PtyWaitUnread(PtySession& s, const std::function<bool(const PtySession&)>& ready, int deadlineMs) {
  auto deadline = DeadlineIn(deadlineMs);
  for (;;) {
    if (ready(s)) return true;
    if (s.ended || MsLeft(deadline) == 0) return false;
    pollfd fds[2];
    nfds_t n = 0;
    if (s.outPipe >= 0) fds[n++] = {s.outPipe, POLLIN, 0};
    if (s.errPipe >= 0) fds[n++] = {s.errPipe, POLLIN, 0};
    poll(fds, n, MsLeft(deadline) < ChildCheckMs ? MsLeft(deadline) : ChildCheckMs);
    ReadPipe(s.outPipe, s.out);
    ReadPipe(s.errPipe, s.err);
    CheckChild(s);
  }
}

// ----- Reading the screen -----

PtyCellInfo PtyCell(const PtySession& s, int x, int y) {
  PtyCellInfo info;
  VTermScreenCell cell;
  if (!s.screen || x < 1 || y < 1 || x > s.cols || y > s.rows ||
      !vterm_screen_get_cell(s.screen, VTermPos{y - 1, x - 1}, &cell))
    return info;
  info.erased = cell.chars[0] == 0;
  info.wideRight = cell.chars[0] == 0xFFFFFFFF;
  info.glyph = info.erased ? U' ' : info.wideRight ? U'\0' : static_cast<char32_t>(cell.chars[0]);
  info.width = cell.width;
  info.fg = ColourNumber(cell.fg);
  info.bg = ColourNumber(cell.bg);
  info.bold = cell.attrs.bold;
  info.blink = cell.attrs.blink;
  info.reverse = cell.attrs.reverse;
  info.underline = cell.attrs.underline != 0;
  return info;
}

std::u32string PtyRowChars(const PtySession& s, int y) {
  std::u32string row;
  for (int x = 1; x <= s.cols; ++x) row.push_back(PtyCell(s, x, y).glyph);
  return row;
}

std::string PtyRowText(const PtySession& s, int y) {
  std::u32string row = PtyRowChars(s, y);
  std::erase(row, U'\0');
  return Utf8Encode(row);
}

std::string PtyScreenText(const PtySession& s) {
  std::string text;
  for (int y = 1; y <= s.rows; ++y) text += PtyRowText(s, y) + "\n";
  return text;
}

std::string PtyDump(const PtySession& s) {
  std::ostringstream dump;
  for (int y = 1; y <= s.rows; ++y) {
    dump << (y < 10 ? " " : "") << y << "|" << PtyRowText(s, y) << "|\n";
  }
  PtyCursorInfo c = PtyCursor(s);
  dump << "cursor (" << c.x << ", " << c.y << ") " << (c.visible ? "visible" : "hidden") << "\n";
  return dump.str();
}

bool PtyFindText(const PtySession& s, std::string_view utf8, int* x, int* y) {
  std::u32string wanted = Utf8Decode(utf8);
  for (int row = 1; row <= s.rows; ++row) {
    std::u32string chars = PtyRowChars(s, row);
    size_t at = chars.find(wanted);
    if (at != std::u32string::npos) {
      if (x) *x = static_cast<int>(at) + 1;
      if (y) *y = row;
      return true;
    }
  }
  return false;
}

PtyCursorInfo PtyCursor(const PtySession& s) {
  PtyCursorInfo c;
  c.visible = s.cursorVisible;
  if (!s.vt) return c;
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(s.vt), &pos);
  c.x = pos.col + 1;
  c.y = pos.row + 1;
  return c;
}

PtyScreenCopy PtyCopyScreen(const PtySession& s) {
  PtyScreenCopy copy;
  for (int y = 1; y <= s.rows; ++y) {
    for (int x = 1; x <= s.cols; ++x) copy.cells.push_back(PtyCell(s, x, y));
  }
  copy.cursor = PtyCursor(s);
  return copy;
}

std::string PtyScreenDifferences(const PtySession& s, const PtyScreenCopy& copy) {
  std::string text;
  int shown = 0;
  for (int y = 1; y <= s.rows; ++y) {
    for (int x = 1; x <= s.cols; ++x) {
      const PtyCellInfo& was = copy.cells[static_cast<size_t>((y - 1) * s.cols + (x - 1))];
      const PtyCellInfo now = PtyCell(s, x, y);
      if (now.glyph == was.glyph && now.fg == was.fg && now.bg == was.bg) continue;
      if (++shown > 10) return text + "...\n";
      text += "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + Utf8Encode(std::u32string(1, was.glyph)) +
              " -> " + Utf8Encode(std::u32string(1, now.glyph)) + "\n";
    }
  }
  const PtyCursorInfo c = PtyCursor(s);
  if (c.x != copy.cursor.x || c.y != copy.cursor.y || c.visible != copy.cursor.visible) text += "cursor differs\n";
  return text;
}

char PtyProcessState(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

double PtyCpuSeconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i >= 14) ticks += std::stoull(field);  // utime, stime
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

PtyCellInfo PtyPen(const PtySession& s) {
  PtyCellInfo pen;
  if (!s.vt) return pen;
  VTermState* state = vterm_obtain_state(s.vt);
  VTermValue v;
  if (vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v)) pen.fg = ColourNumber(v.color);
  if (vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v)) pen.bg = ColourNumber(v.color);
  if (vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &v)) pen.bold = v.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &v)) pen.blink = v.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &v)) pen.reverse = v.boolean;
  if (vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v)) pen.underline = v.number != 0;
  return pen;
}

bool PtyModes(const PtySession& s, termios* modes) { return s.master >= 0 && tcgetattr(s.master, modes) == 0; }

namespace {

struct ModeFlag {
  const char* name;
  int field;  // 0 iflag, 1 oflag, 2 cflag, 3 lflag
  tcflag_t bit;
};

// clang-format off
constexpr ModeFlag ModeFlags[] = {
    {"BRKINT", 0, BRKINT}, {"ICRNL", 0, ICRNL},   {"INLCR", 0, INLCR},   {"IGNCR", 0, IGNCR},
    {"ISTRIP", 0, ISTRIP}, {"IXON", 0, IXON},     {"IXOFF", 0, IXOFF},   {"IUTF8", 0, IUTF8},
    {"INPCK", 0, INPCK},   {"PARMRK", 0, PARMRK}, {"OPOST", 1, OPOST},   {"ONLCR", 1, ONLCR},
    {"OCRNL", 1, OCRNL},   {"CSIZE", 2, CSIZE},   {"PARENB", 2, PARENB}, {"CREAD", 2, CREAD},
    {"ISIG", 3, ISIG},     {"ICANON", 3, ICANON}, {"ECHO", 3, ECHO},     {"ECHOE", 3, ECHOE},
    {"ECHOK", 3, ECHOK},   {"ECHONL", 3, ECHONL}, {"ECHOCTL", 3, ECHOCTL}, {"ECHOKE", 3, ECHOKE},
    {"IEXTEN", 3, IEXTEN}, {"NOFLSH", 3, NOFLSH}, {"TOSTOP", 3, TOSTOP},
};
// clang-format on

struct ModeChar {
  const char* name;
  int index;
};

constexpr ModeChar ModeChars[] = {{"VMIN", VMIN},     {"VTIME", VTIME}, {"VINTR", VINTR}, {"VQUIT", VQUIT},
                                  {"VERASE", VERASE}, {"VEOF", VEOF},   {"VSUSP", VSUSP}};

tcflag_t ModeField(const termios& t, int field) {
  const tcflag_t fields[] = {t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag};
  return fields[field];
}

}  // namespace

bool PtyModesEqual(const termios& a, const termios& b, std::string* diff) {
  std::string d;
  for (const ModeFlag& f : ModeFlags) {
    tcflag_t x = ModeField(a, f.field) & f.bit, y = ModeField(b, f.field) & f.bit;
    if (x != y) d += std::string(f.name) + (x ? " on/off " : " off/on ");
  }
  for (const ModeChar& c : ModeChars) {
    if (a.c_cc[c.index] != b.c_cc[c.index])
      d += std::string(c.name) + " " + std::to_string(a.c_cc[c.index]) + "/" + std::to_string(b.c_cc[c.index]) + " ";
  }
  if (diff) *diff = d;
  return d.empty();
}

// ----- Text conversion -----

std::string Utf8Encode(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A malformed byte decodes as U+FFFD.
std::u32string Utf8Decode(std::string_view utf8) {
  std::u32string out;
  size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool good = extra >= 0 && i + static_cast<size_t>(extra) < utf8.size();
    for (int k = 1; good && k <= extra; ++k) {
      auto cont = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
      good = (cont >> 6) == 2;
      c = (c << 6) | (cont & 0x3F);
    }
    if (!good) {
      out.push_back(U'\uFFFD');
      ++i;
    } else {
      out.push_back(c);
      i += static_cast<size_t>(extra) + 1;
    }
  }
  return out;
}

// ----- Scratch directories -----

ScratchDir::~ScratchDir() {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

bool ScratchDirMake(ScratchDir& dir) {
  char name[] = "/tmp/lektab-e2e-XXXXXX";
  if (!mkdtemp(name)) return false;
  dir.path = name;
  return true;
}

std::string ScratchPath(const ScratchDir& dir, std::string_view name) { return dir.path + "/" + std::string(name); }

bool ScratchWrite(const ScratchDir& dir, std::string_view name, std::string_view bytes, mode_t mode) {
  std::string path = ScratchPath(dir, name);
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) return false;
  }
  return chmod(path.c_str(), mode) == 0;
}

bool ScratchRead(const ScratchDir& dir, std::string_view name, std::string* bytes) {
  std::ifstream file(ScratchPath(dir, name), std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

bool ScratchExists(const ScratchDir& dir, std::string_view name) {
  struct stat st;
  return lstat(ScratchPath(dir, name).c_str(), &st) == 0;
}

std::string LektabBinary() {
  const char* path = getenv("LEKTAB_BINARY");
  return path ? path : "";
}

std::string FaultRunBinary() { return LEKTAB_FAULTRUN; }

std::vector<std::string> FaultRunArgv(const std::string& log, const std::vector<std::string>& rules,
                                      const std::string& program) {
  std::vector<std::string> argv = {FaultRunBinary(), "--log=" + log};
  argv.insert(argv.end(), rules.begin(), rules.end());
  argv.push_back("--");
  argv.push_back(program);
  return argv;
}
