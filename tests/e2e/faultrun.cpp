// lektab_faultrun: runs a program with chosen system calls failing, for the
// tests of the paths that only other machines take (an older kernel, a file
// system without unnamed files, a failing disk).
//
//   lektab_faultrun [--log=PATH] RULE... -- PROGRAM [ARGUMENT]...
//
// RULE is CALL=ERRNO followed by conditions, each after a comma, all of which
// a call must meet to fail:
//   aI=V      argument I (0 to 5) equals V (numbers as in C: 0x1000, 010, 16)
//   aI&M=V    argument I with the mask M equals V
//   fd~TEXT   argument 0 is a descriptor whose path (as /proc/PID/fd shows
//             it) holds TEXT; "(deleted)" and "#inode" show an unnamed file
//   fl&M=V    argument 0 is a descriptor whose open flags (as
//             /proc/PID/fdinfo shows them) with the mask M equal V: 0x200000
//             (O_PATH) tells a path's descriptor from one opened to be read
//   call=N    only the N-th call that meets the other conditions fails
//   from=N    the N-th such call and every one after it fail
//   name=I    not a condition: the log line of the call ends with the name
//             (a string, a path) argument I leads to, after a blank
//   bytes=I:N not a condition: the log line of the call ends with the first N
//             bytes (1 to 64) argument I points to, in hexadecimal, after a
//             blank (a struct the call is given, as termios to TCSETS)
// ERRNO is a name (EIO, ENOSPC, ...) or a number, or HOLD: the call is never
// answered, and waits until a signal interrupts it (a test ends the program
// there, at a point it could not otherwise catch), or TRACE: the call goes on
// and is only logged, or RETURN:N: the call is not made and returns N (what
// no file system here answers, as a link whose text is empty), or, for write
// only, PARTIAL:N: a write cut short, as a terminal or a pipe that has room
// for only N bytes cuts it: the supervisor writes the first N bytes of the
// call's buffer (all of them when it has fewer) to the call's descriptor
// itself, and the call returns what that write returned, or, for poll and
// ppoll only, REVENTS:I:MASK: the call is not made, and returns 1 with MASK
// (0x10: POLLHUP) as the revents of entry I of its array and none in the
// others' (the supervisor writes them into the caller's array; a call whose
// array has no entry I, or cannot be written, goes on as usual, logged as
// "not made"), or WAIT:PATH: the
// call waits until a file PATH (no comma in it) exists, and then goes on (a
// test does something while the program is in the call, then lets it finish;
// a signal the program takes meanwhile interrupts it). Calls that no rule
// names run as usual. Examples:
//   linkat=ENOENT,a4&0x1000=0x1000      linkat with AT_EMPTY_PATH, as Linux
//                                       before 6.10 answers an ordinary user
//   openat=EOPNOTSUPP,a2&0x410000=0x410000   no unnamed files (O_TMPFILE)
//   read=EIO,fd~zorvinta.txt            a read fault on the table
//   readlinkat=RETURN:0                 every link read as empty
//   write=PARTIAL:1,fd~/dev/tty,a2=5    a 5-byte write to the terminal of
//                                       which it takes only the first byte
//   poll=REVENTS:0:0x10,a1=3,call=1     the first poll of three descriptors
//                                       finds the first one hung up
// --log=PATH appends one line per failed call ("linkat ENOENT"), so that a
// test can tell that its fault was met.
//
// How: a seccomp filter (libseccomp) hands every call of the named kinds to a
// supervisor, a process forked before the filter is installed, which decides
// by the rules and either lets the call go on or fails it with the errno. The
// filter is then installed in this process, which executes PROGRAM in its
// place: PROGRAM keeps this process's id, terminal and streams. The supervisor
// holds none of them, ignores the signals that end a program, and ends when
// the last process under the filter has ended. For PARTIAL it takes the
// program's descriptor (pidfd_getfd) and the buffer's bytes
// (process_vm_readv), for REVENTS it reads and writes the poll's array
// (process_vm_readv, process_vm_writev), which the program allows it to (PR_SET_PTRACER, for a
// kernel that restricts these to a process's ancestors).
#include <fcntl.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Condition {
  int Argument = 0;
  uint64_t Mask = ~uint64_t{0};
  uint64_t Value = 0;
};

struct Rule {
  std::string Text;  // as given, for the messages
  std::string Call;
  int Number = -1;  // the call's number
  int Errno = 0;
  std::string ErrnoName;
  uint64_t Returns = 0;  // Errno == Return: what the call returns; Errno == Partial: the bytes written;
                         // Errno == Revents: the revents of entry Entry
  uint64_t Entry = 0;    // Errno == Revents: the entry of the poll's array that gets them
  std::string WaitFor;   // Errno == Wait: the file whose existence lets the call go on
  std::vector<Condition> Conditions;
  std::string FdText;  // empty: any
  bool FlagsAsked = false;
  Condition Flags;   // fl&M=V (Argument unused)
  long Nth = 0;      // call=N
  long From = 0;     // from=N
  long Met = 0;      // calls that met the conditions so far
  int Name = -1;     // name=I: the argument whose string the log shows
  int BytesOf = -1;  // bytes=I:N: the argument whose bytes the log shows
  std::size_t BytesCount = 0;
};

struct ErrnoName {
  const char* Name;
  int Value;
};

constexpr ErrnoName ErrnoNames[] = {
    {"EPERM", EPERM},
    {"ENOENT", ENOENT},
    {"EINTR", EINTR},
    {"EIO", EIO},
    {"ENXIO", ENXIO},
    {"EBADF", EBADF},
    {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM},
    {"EACCES", EACCES},
    {"EBUSY", EBUSY},
    {"EEXIST", EEXIST},
    {"EXDEV", EXDEV},
    {"ENODEV", ENODEV},
    {"ENOTDIR", ENOTDIR},
    {"EISDIR", EISDIR},
    {"EINVAL", EINVAL},
    {"ENFILE", ENFILE},
    {"EMFILE", EMFILE},
    {"EFBIG", EFBIG},
    {"ENOSPC", ENOSPC},
    {"EROFS", EROFS},
    {"EMLINK", EMLINK},
    {"EPIPE", EPIPE},
    {"ENOSYS", ENOSYS},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"ELOOP", ELOOP},
    {"EOPNOTSUPP", EOPNOTSUPP},
    {"EDQUOT", EDQUOT},
    {"ESTALE", ESTALE},
    {"ENOMEDIUM", ENOMEDIUM},
};

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "lektab_faultrun: %s\nusage: lektab_faultrun [--log=PATH] RULE... -- PROGRAM [ARGUMENT]...\n",
               why.c_str());
  std::exit(2);
}

bool ParseNumber(const std::string& text, uint64_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(text.c_str(), &end, 0);
  return errno == 0 && *end == '\0';
}

constexpr int Hold = -1;
constexpr int Trace = -2;
constexpr int Return = -3;
constexpr int Partial = -4;
constexpr int Wait = -5;
constexpr int Revents = -6;

// The largest poll array that REVENTS writes into.
constexpr uint64_t MostPollEntries = 64;

int ParseErrno(const std::string& text, std::string* name, uint64_t* returns, uint64_t* entry) {
  if (text == "HOLD" || text == "TRACE") {
    *name = text;
    return text == "HOLD" ? Hold : Trace;
  }
  if (text.rfind("RETURN:", 0) == 0) {
    if (!ParseNumber(text.substr(7), returns)) Usage("bad return value in a rule: " + text);
    *name = text;
    return Return;
  }
  if (text.rfind("PARTIAL:", 0) == 0) {
    if (!ParseNumber(text.substr(8), returns) || *returns == 0 || *returns > 65536) {
      Usage("bad byte count in a rule (1 to 65536): " + text);
    }
    *name = text;
    return Partial;
  }
  if (text.rfind("REVENTS:", 0) == 0) {
    const std::size_t colon = text.find(':', 8);
    if (colon == std::string::npos || !ParseNumber(text.substr(8, colon - 8), entry) || *entry >= MostPollEntries ||
        !ParseNumber(text.substr(colon + 1), returns) || *returns == 0 || *returns > 0xffff) {
      Usage("bad entry or mask in a rule (REVENTS:I:MASK, I below 64, MASK 1 to 0xffff): " + text);
    }
    *name = text;
    return Revents;
  }
  for (const ErrnoName& e : ErrnoNames) {
    if (text == e.Name) {
      *name = e.Name;
      return e.Value;
    }
  }
  uint64_t value = 0;
  if (!ParseNumber(text, &value) || value == 0 || value > 4095) Usage("unknown errno in a rule: " + text);
  *name = text;
  return static_cast<int>(value);
}

Rule ParseRule(const std::string& text) {
  Rule rule;
  rule.Text = text;
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const std::size_t equals = parts[0].find('=');
  if (equals == std::string::npos) Usage("a rule is CALL=ERRNO[,CONDITION]...: " + text);
  rule.Call = parts[0].substr(0, equals);
  rule.Number = seccomp_syscall_resolve_name(rule.Call.c_str());
  if (rule.Number == __NR_SCMP_ERROR) Usage("unknown system call: " + rule.Call);
  const std::string outcome = parts[0].substr(equals + 1);
  if (outcome.rfind("WAIT:", 0) == 0 && outcome.size() > 5) {
    rule.Errno = Wait;
    rule.ErrnoName = "WAIT";
    rule.WaitFor = outcome.substr(5);
  } else {
    rule.Errno = ParseErrno(outcome, &rule.ErrnoName, &rule.Returns, &rule.Entry);
  }
  if (rule.Errno == Partial && rule.Call != "write") Usage("PARTIAL is for write only: " + text);
  if (rule.Errno == Revents && rule.Call != "poll" && rule.Call != "ppoll") {
    Usage("REVENTS is for poll and ppoll only: " + text);
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    uint64_t number = 0;
    if (part.rfind("fd~", 0) == 0 && part.size() > 3) {
      rule.FdText = part.substr(3);
    } else if (part.rfind("fl&", 0) == 0 && part.find('=') != std::string::npos) {
      const std::size_t eq = part.find('=');
      if (!ParseNumber(part.substr(3, eq - 3), &rule.Flags.Mask) ||
          !ParseNumber(part.substr(eq + 1), &rule.Flags.Value))
        Usage("bad condition: " + part);
      rule.FlagsAsked = true;
    } else if (part.rfind("name=", 0) == 0 && part.size() == 6 && part[5] >= '0' && part[5] <= '5') {
      rule.Name = part[5] - '0';
    } else if (part.rfind("bytes=", 0) == 0 && part.size() > 8 && part[6] >= '0' && part[6] <= '5' && part[7] == ':' &&
               ParseNumber(part.substr(8), &number) && number >= 1 && number <= 64) {
      rule.BytesOf = part[6] - '0';
      rule.BytesCount = static_cast<std::size_t>(number);
    } else if (part.rfind("call=", 0) == 0 && ParseNumber(part.substr(5), &number) && number > 0) {
      rule.Nth = static_cast<long>(number);
    } else if (part.rfind("from=", 0) == 0 && ParseNumber(part.substr(5), &number) && number > 0) {
      rule.From = static_cast<long>(number);
    } else if (part.size() >= 4 && part[0] == 'a' && part[1] >= '0' && part[1] <= '5' &&
               (part[2] == '=' || part[2] == '&')) {
      Condition c;
      c.Argument = part[1] - '0';
      const std::size_t eq = part.find('=');
      if (eq == std::string::npos || !ParseNumber(part.substr(eq + 1), &c.Value)) Usage("bad condition: " + part);
      if (part[2] == '&' && !ParseNumber(part.substr(3, eq - 3), &c.Mask)) Usage("bad mask: " + part);
      rule.Conditions.push_back(c);
    } else {
      Usage("bad condition: " + part);
    }
  }
  return rule;
}

// What descriptor fd of process pid leads to, or empty.
std::string DescriptorPath(uint32_t pid, uint64_t fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%u/fd/%llu", pid, static_cast<unsigned long long>(fd));
  char path[4096];
  const ssize_t n = readlink(link, path, sizeof path);
  return n <= 0 ? std::string() : std::string(path, static_cast<std::size_t>(n));
}

// The open flags of descriptor fd of process pid (the "flags:" line of
// /proc/PID/fdinfo/FD, in octal); false when it cannot be read.
bool DescriptorFlags(uint32_t pid, uint64_t fd, uint64_t* flags) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/%u/fdinfo/%llu", pid, static_cast<unsigned long long>(fd));
  FILE* info = std::fopen(name, "re");
  if (info == nullptr) return false;
  char line[256];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, info) != nullptr) {
    unsigned long long value = 0;
    found = std::sscanf(line, "flags: %llo", &value) == 1;
    *flags = value;
  }
  std::fclose(info);
  return found;
}

// The rule that decides this call (its Errno: an errno, Hold, Trace or
// Return), or null to let it go on.
const Rule* Decide(std::vector<Rule>& rules, const seccomp_notif& call) {
  for (Rule& rule : rules) {
    if (rule.Number != call.data.nr) continue;
    bool meets = true;
    for (const Condition& c : rule.Conditions) {
      if ((call.data.args[c.Argument] & c.Mask) != c.Value) meets = false;
    }
    if (meets && !rule.FdText.empty()) {
      meets = DescriptorPath(call.pid, call.data.args[0]).find(rule.FdText) != std::string::npos;
    }
    uint64_t flags = 0;
    if (meets && rule.FlagsAsked) {
      meets = DescriptorFlags(call.pid, call.data.args[0], &flags) && (flags & rule.Flags.Mask) == rule.Flags.Value;
    }
    if (!meets) continue;
    ++rule.Met;
    if ((rule.Nth == 0 && rule.From == 0) || (rule.Nth != 0 && rule.Met == rule.Nth) ||
        (rule.From != 0 && rule.Met >= rule.From)) {
      return &rule;
    }
  }
  return nullptr;
}

// One byte with room for one descriptor: how the launcher hands the filter's
// listener to the supervisor over their socket. Its pointers lead into itself,
// so it is made in place by FdMessageSetUp and never copied.
struct FdMessage {
  char byte = 0;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  iovec data{};
  msghdr message{};
};

void FdMessageSetUp(FdMessage& m, char byte) {
  m.byte = byte;
  m.data = iovec{&m.byte, 1};
  m.message.msg_iov = &m.data;
  m.message.msg_iovlen = 1;
  m.message.msg_control = m.control;
  m.message.msg_controllen = sizeof m.control;
}

// What became of a write of PARTIAL:N.
enum class PartDone {
  Made,     // written for the caller: answer holds what the write returned
  NotMade,  // its descriptor or bytes could not be taken: the call goes on whole
  Gone,     // the call no longer waits (its caller was interrupted or ended)
};

// A write of PARTIAL:N made for the calling process: the first N bytes of its
// buffer (at most) to its descriptor. The call is checked still to wait (its
// id may otherwise name another process by now) once its process is held by
// a pidfd, and again just before the write, so that nothing is written for a
// call that is gone.
PartDone WritePart(int listener, const seccomp_notif& call, uint64_t most, seccomp_notif_resp* answer) {
  // Through syscall: Debian 12's C library declares its wrappers without C
  // linkage for C++.
  const int process = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(call.pid), 0));
  if (process < 0 || seccomp_notify_id_valid(listener, call.id) != 0) {
    if (process >= 0) close(process);
    return PartDone::Gone;
  }
  const int fd = static_cast<int>(syscall(SYS_pidfd_getfd, process, static_cast<int>(call.data.args[0]), 0));
  const std::size_t want = static_cast<std::size_t>(call.data.args[2] < most ? call.data.args[2] : most);
  std::vector<char> bytes(want);
  iovec local{bytes.data(), want};
  iovec remote{reinterpret_cast<void*>(call.data.args[1]), want};
  PartDone done = PartDone::NotMade;
  if (fd >= 0 &&
      process_vm_readv(static_cast<pid_t>(call.pid), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(want)) {
    done = seccomp_notify_id_valid(listener, call.id) == 0 ? PartDone::Made : PartDone::Gone;
  }
  if (done == PartDone::Made) {
    const ssize_t written = write(fd, bytes.data(), want);
    if (written < 0) {
      answer->error = -errno;
    } else {
      answer->val = written;
    }
  }
  if (fd >= 0) close(fd);
  close(process);
  return done;
}

// A poll of REVENTS:I:MASK answered for the calling process: its array read
// (process_vm_readv), every entry's revents cleared and entry I's set to mask,
// the array written back (process_vm_writev), and the call to return 1. The
// call is checked still to wait (its id may otherwise name another process by
// now) once its array has been read, just before the array is written, so
// that nothing is written into a process that did not make the call.
PartDone SetRevents(int listener, const seccomp_notif& call, uint64_t entry, uint64_t mask,
                    seccomp_notif_resp* answer) {
  const uint64_t count = call.data.args[1];
  if (entry >= count || count > MostPollEntries) return PartDone::NotMade;
  std::vector<pollfd> fds(static_cast<std::size_t>(count));
  const std::size_t size = fds.size() * sizeof(pollfd);
  iovec local{fds.data(), size};
  iovec remote{reinterpret_cast<void*>(call.data.args[0]), size};
  if (process_vm_readv(static_cast<pid_t>(call.pid), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(size)) {
    return seccomp_notify_id_valid(listener, call.id) == 0 ? PartDone::NotMade : PartDone::Gone;
  }
  for (pollfd& fd : fds) fd.revents = 0;
  fds[static_cast<std::size_t>(entry)].revents = static_cast<short>(mask);
  if (seccomp_notify_id_valid(listener, call.id) != 0) return PartDone::Gone;
  if (process_vm_writev(static_cast<pid_t>(call.pid), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(size)) {
    return PartDone::NotMade;
  }
  answer->val = 1;
  return PartDone::Made;
}

// The string at address in process pid (at most 4095 bytes; empty when it
// cannot be read), read in pieces so that none reaches past its last page.
std::string StringOf(uint32_t pid, uint64_t address) {
  std::string text;
  while (text.size() < 4095) {
    char piece[256];
    const uint64_t at = address + text.size();
    const std::size_t want = sizeof piece - at % sizeof piece;
    iovec local{piece, want};
    iovec remote{reinterpret_cast<void*>(at), want};
    const ssize_t got = process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    const std::size_t end = std::string_view(piece, static_cast<std::size_t>(got)).find('\0');
    text.append(piece, end == std::string_view::npos ? static_cast<std::size_t>(got) : end);
    if (end != std::string_view::npos) break;
  }
  return text;
}

// One line for the rule that decided a call: "linkat ENOENT" (and what
// became of it where that may differ: "write PARTIAL:1 not made"), with the
// name the call was given where the rule asks for it ("openat EEXIST .x"),
// or the bytes it was given ("ioctl TRACE 00050000...").
void Log(int logFd, const Rule& rule, const seccomp_notif& call, const char* outcome = "") {
  if (logFd < 0) return;
  const std::string name = rule.Name >= 0 ? " " + StringOf(call.pid, call.data.args[rule.Name]) : "";
  std::string bytes;
  if (rule.BytesOf >= 0) {
    unsigned char piece[64];
    iovec local{piece, rule.BytesCount};
    iovec remote{reinterpret_cast<void*>(call.data.args[rule.BytesOf]), rule.BytesCount};
    const ssize_t got = process_vm_readv(static_cast<pid_t>(call.pid), &local, 1, &remote, 1, 0);
    bytes = " ";
    for (ssize_t i = 0; i < got; ++i) {
      static constexpr char Hex[] = "0123456789abcdef";
      bytes += Hex[piece[i] >> 4];
      bytes += Hex[piece[i] & 15];
    }
  }
  const std::string line = rule.Call + " " + rule.ErrnoName + outcome + name + bytes + "\n";
  if (write(logFd, line.data(), line.size()) < 0) {}
}

// The supervisor: receives the filter's descriptor on sock, then answers every
// call the filter hands it until no process is under the filter any more.
[[noreturn]] void Supervise(int sock, int logFd, std::vector<Rule> rules) {
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2}) {
    signal(s, SIG_IGN);
  }
  // Hold nothing of the program's: no terminal, no captured stream.
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
  // The socket and the log may stand at 3 or 4 themselves (the log is 3 when
  // the launcher was started with only its three streams): moved above both
  // first, so that neither dup2 below closes the other.
  sock = fcntl(sock, F_DUPFD_CLOEXEC, 10);
  if (sock < 0) _exit(3);
  if (logFd >= 0 && (logFd = fcntl(logFd, F_DUPFD_CLOEXEC, 10)) < 0) _exit(3);
  if (dup2(sock, 3) < 0) _exit(3);
  if (logFd >= 0 && dup2(logFd, 4) < 0) _exit(3);
  sock = 3;
  logFd = logFd >= 0 ? 4 : -1;
  close_range(5, ~0U, 0);

  FdMessage received;
  FdMessageSetUp(received, 0);
  if (recvmsg(sock, &received.message, 0) != 1) _exit(0);  // the launcher gave up
  cmsghdr* header = CMSG_FIRSTHDR(&received.message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) _exit(3);
  int listener = -1;
  std::memcpy(&listener, CMSG_DATA(header), sizeof listener);
  close(sock);

  seccomp_notif* call = nullptr;
  seccomp_notif_resp* answer = nullptr;
  if (seccomp_notify_alloc(&call, &answer) != 0) _exit(3);
  // Calls held by WAIT rules: each one's id and the file that lets it go on,
  // looked for every few milliseconds while any is held.
  std::vector<std::pair<uint64_t, std::string>> waiting;
  for (;;) {
    pollfd wanted{listener, POLLIN, 0};
    const int ready = poll(&wanted, 1, waiting.empty() ? -1 : 5);
    if (ready < 0) {
      if (errno == EINTR) continue;
      _exit(3);
    }
    for (std::size_t w = 0; w < waiting.size();) {
      if (access(waiting[w].second.c_str(), F_OK) != 0) {
        ++w;
        continue;
      }
      std::memset(answer, 0, sizeof *answer);
      answer->id = waiting[w].first;
      answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      seccomp_notify_respond(listener, answer);  // fails when the caller was interrupted meanwhile
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(w));
    }
    if (ready == 0) continue;
    if ((wanted.revents & POLLIN) == 0) _exit(0);  // POLLHUP: no process left under the filter
    std::memset(call, 0, sizeof *call);
    if (seccomp_notify_receive(listener, call) != 0) continue;  // the caller was interrupted or ended
    const Rule* rule = Decide(rules, *call);
    if (rule != nullptr && rule->Errno != Partial && rule->Errno != Revents) Log(logFd, *rule, *call);
    if (rule != nullptr && rule->Errno == Hold) continue;
    if (rule != nullptr && rule->Errno == Wait) {
      waiting.emplace_back(call->id, rule->WaitFor);
      continue;
    }
    std::memset(answer, 0, sizeof *answer);
    answer->id = call->id;
    if (rule != nullptr && rule->Errno > 0) {
      answer->error = -rule->Errno;
    } else if (rule != nullptr && rule->Errno == Return) {
      answer->val = static_cast<int64_t>(rule->Returns);
    } else if (rule != nullptr && rule->Errno == Partial) {
      const PartDone done = WritePart(listener, *call, rule->Returns, answer);
      if (done == PartDone::Gone) continue;
      Log(logFd, *rule, *call, done == PartDone::Made ? "" : " not made");
      if (done == PartDone::NotMade) answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    } else if (rule != nullptr && rule->Errno == Revents) {
      const PartDone done = SetRevents(listener, *call, rule->Entry, rule->Returns, answer);
      if (done == PartDone::Gone) continue;
      Log(logFd, *rule, *call, done == PartDone::Made ? "" : " not made");
      if (done == PartDone::NotMade) answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    } else {
      answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    }
    seccomp_notify_respond(listener, answer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Rule> rules;
  std::string logPath;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.rfind("--log=", 0) == 0) {
      logPath = arg.substr(6);
    } else {
      rules.push_back(ParseRule(arg));
    }
  }
  if (i >= argc - 1) Usage("no program to run");
  char** program = argv + i + 1;

  int logFd = -1;
  if (!logPath.empty()) {
    logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (logFd < 0) Usage(logPath + ": " + std::strerror(errno));
  }
  if (rules.empty()) {
    execvp(program[0], program);
    std::fprintf(stderr, "lektab_faultrun: %s: %s\n", program[0], std::strerror(errno));
    return 127;
  }

  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) Usage("seccomp_init failed");
  std::vector<int> numbers;
  for (const Rule& rule : rules) {
    bool seen = false;
    for (int n : numbers) seen = seen || n == rule.Number;
    if (seen) continue;
    numbers.push_back(rule.Number);
    const int added = seccomp_rule_add(filter, SCMP_ACT_NOTIFY, rule.Number, 0);
    if (added != 0) Usage("cannot filter " + rule.Call + ": " + std::strerror(-added));
  }

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    Usage(std::string("socketpair: ") + std::strerror(errno));
  const pid_t supervisor = fork();
  if (supervisor < 0) Usage(std::string("fork: ") + std::strerror(errno));
  if (supervisor == 0) {
    close(pair[0]);
    Supervise(pair[1], logFd, rules);
  }
  close(pair[1]);
  if (logFd >= 0) close(logFd);
  // A kernel that lets a process look into only its descendants (Yama) lets
  // the supervisor into this one and into PROGRAM; elsewhere this fails, and
  // is not needed.
  if (prctl(PR_SET_PTRACER, supervisor, 0, 0, 0) != 0) {}

  const int loaded = seccomp_load(filter);
  if (loaded != 0) {
    std::fprintf(stderr, "lektab_faultrun: seccomp_load: %s\n", std::strerror(-loaded));
    return 2;
  }
  // From here on the named calls wait for the supervisor: it gets the filter's
  // descriptor before any of them is made.
  const int listener = seccomp_notify_fd(filter);
  FdMessage handed;
  FdMessageSetUp(handed, 'L');
  cmsghdr* header = CMSG_FIRSTHDR(&handed.message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &listener, sizeof listener);
  if (listener < 0 || sendmsg(pair[0], &handed.message, 0) != 1) {
    std::fprintf(stderr, "lektab_faultrun: cannot hand the filter to the supervisor\n");
    return 2;
  }
  // The listener and the socket close at the exec (both close-on-exec).
  execvp(program[0], program);
  std::fprintf(stderr, "lektab_faultrun: %s: %s\n", program[0], std::strerror(errno));
  return 127;
}
