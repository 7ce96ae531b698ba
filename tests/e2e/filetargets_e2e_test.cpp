// End-to-end runs of lektab on what lektion.lis may lead to, in an 80 x 25
// pseudo-terminal: a device node (the new table goes to the device, which
// stays a device), a table of another user (owner, group and mode kept, or
// written in place where the owner cannot be kept), a second hard link (sees
// the new table), a table with an access control list (kept), a FIFO with
// and without a reader (or one that goes away), a socket, a link planted in a
// sticky world-writable folder (refused, code 5) and the links there that are
// followed, and a SIGKILL at any time (no temporary file ever left). Then a
// file read that waits: zorvinta.txt a FIFO whose writer sends nothing, a FIFO
// whose bytes a second reader takes, a link to lektab's own terminal (as
// /dev/tty and by its /dev/pts name, also where its device or its session
// cannot be looked up) and a terminal that never sends, each
// ended by Ctrl-Break (SIGINT or a typed Ctrl+Pause, also after more keys than
// the key queue holds) as a key read is.
//
// Cases that need another user's files or a device node run as root and skip
// otherwise, saying why.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   the fixture (FileTargets)
//   A device
//   Another user's table, hard links
//   FIFOs
//   Links in a sticky, world-writable folder
//   Links in the folders of the way
//   SIGKILL
//   Ctrl-Break while a file read waits
//   Reads that could wait in the kernel
//   zorvinta.txt a FIFO that ends    then each file closed before it is
//                                    opened again
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"
#include "support/report.h"

namespace {

using lektabtest::EarlierTable;
using lektabtest::IsRuntimeErrorReport;
using lektabtest::SmallTable;
using lektabtest::TableSize;

constexpr uid_t Nobody = 65534;

std::string NewTable() { return lektabtest::SmallTableResult(); }

bool Root() { return geteuid() == 0; }

struct stat Lstat(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) info.st_mode = 0;
  return info;
}

class FileTargets : public lektabtest::LektabTest {
 protected:
  // lektab_faultrun's supervisor, where a case runs lektab under it, ends
  // once the last process under its filter has ended: waited for before the
  // fixture looks for processes left.
  void TearDown() override {
    const pid_t pid = s.pid;
    PtyStop(s);
    for (int i = 0; i < 1000 && pid > 0 && !lektabtest::ProcessesOfSession(pid).empty(); ++i) usleep(10000);
    LektabTest::TearDown();
  }

  PtyOptions Captured(bool unprivileged = false) {
    PtyOptions options;
    options.stdoutTo = PtyStream::Pipe;
    options.stderrTo = PtyStream::Pipe;
    options.unprivileged = unprivileged;
    return options;
  }

  // Answers the question with N and waits for the first wait after the pass,
  // whatever lektion.lis is (its size tells nothing for a device or a FIFO).
  bool RunThePass() {
    if (!WaitForQuestion() || !Type("n")) return false;
    const bool converted = lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000") && !s.ended;
    EXPECT_TRUE(converted) << "the pass did not end at the first wait\nstdout: " << s.out << "\n" << PtyDump(s);
    return converted && WaitIdle(TableSize);
  }

  // Enter at the first wait, the listing, Enter again: the normal end.
  void ListAndEnd() {
    ASSERT_TRUE(Type("\r"));
    ASSERT_TRUE(lektabtest::SettledAtListing(s, "2000 * 44")) << "no listing of the new table\n" << PtyDump(s);
    ASSERT_TRUE(WaitIdle(TableSize));
    ASSERT_TRUE(Type("\r"));
    ExpectExitStatus(0);
    EXPECT_EQ(s.out, "");
    ExpectTerminalRestored();
  }

  // Ends lektab with Ctrl-Break (SIGINT, or typed as Ctrl+Pause in the kitty
  // keyboard protocol's form) and expects "^C" and status 255 in good time;
  // returns the microseconds from the break to the end.
  long long BreakAndExpect255(bool typed = false) {
    const auto sent = std::chrono::steady_clock::now();
    if (typed) {
      EXPECT_TRUE(PtyType(s, "\x1b[57362;5u"));
    } else {
      EXPECT_EQ(kill(s.pid, SIGINT), 0) << strerror(errno);
    }
    PtyExit e;
    const bool ended = PtyWaitForExit(s, &e, 5000);
    const long long us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_TRUE(ended) << "the break did not end the wait\n" << PtyDump(s);
    if (!ended) return us;
    EXPECT_TRUE(e.exited) << "ended by signal " << e.signal;
    EXPECT_EQ(e.code, 255);
    // Well within the second asked for, with room for a loaded machine.
    EXPECT_LT(us, 3000000);
    EXPECT_TRUE(PtyFindText(s, "^C")) << PtyDump(s);
    ExpectTerminalRestored();
    return us;
  }

  std::string Path(const char* name) const { return ScratchPath(dir, name); }

  std::string Read(const char* name) const {
    std::string bytes;
    EXPECT_TRUE(ScratchRead(dir, name, &bytes)) << name;
    return bytes;
  }
};

// ----- A device -----

class DeviceTarget : public FileTargets, public ::testing::WithParamInterface<bool> {};

// lektion.lis itself the device, or a link to it.
TEST_P(DeviceTarget, StaysADeviceAndGetsTheTable) {
  if (!Root()) GTEST_SKIP() << "mknod of a character device needs root";
  struct statvfs fs {};
  ASSERT_EQ(statvfs(dir.path.c_str(), &fs), 0);
  if (fs.f_flag & ST_NODEV) GTEST_SKIP() << dir.path << " is on a file system mounted nodev";
  const bool linked = GetParam();
  // A copy of /dev/null: character device 1, 3.
  const std::string device = Path(linked ? "null" : "lektion.lis");
  ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << strerror(errno);
  ASSERT_EQ(chmod(device.c_str(), 0666), 0);
  if (linked) {
    ASSERT_EQ(symlink("null", Path("lektion.lis").c_str()), 0);
  }
  ASSERT_TRUE(Start(SmallTable, Captured()));
  ASSERT_TRUE(RunThePass());
  const struct stat after = Lstat(device);
  EXPECT_TRUE(S_ISCHR(after.st_mode)) << "mode " << std::oct << after.st_mode;
  EXPECT_EQ(major(after.st_rdev), 1u);
  EXPECT_EQ(minor(after.st_rdev), 3u);
  EXPECT_EQ(after.st_mode & 07777, 0666u);
  EXPECT_EQ(DirectoryListing(), linked ? "lektion.lis\nnull\nzorvinta.txt\n" : "lektion.lis\nzorvinta.txt\n");
  // The listing reads the device back; a null device gives nothing, which is
  // a read past the end.
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(100);
  EXPECT_TRUE(IsRuntimeErrorReport(s.out, 100)) << "stdout: [" << s.out << "]";
  ExpectTerminalRestored();
  EXPECT_TRUE(S_ISCHR(Lstat(device).st_mode));
  if (linked) {
    EXPECT_TRUE(S_ISLNK(Lstat(Path("lektion.lis")).st_mode));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceTarget, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "ThroughALink" : "AsTheTableName";
});

// ----- Another user's table, hard links -----

struct OwnerCase {
  const char* name;
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

constexpr OwnerCase OwnerCases[] = {
    {"NobodysMode600", Nobody, Nobody, 0600},
    {"NobodysInGroupRootMode640", Nobody, 0, 0640},
    {"RootsInGroupNobodyMode604", 0, Nobody, 0604},
};

void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class OwnedTable : public FileTargets, public ::testing::WithParamInterface<OwnerCase> {};

// Run as root: the new table is a new file with the old one's owner, group and mode.
TEST_P(OwnedTable, KeepsItsOwnerGroupAndMode) {
  if (!Root()) GTEST_SKIP() << "a table owned by another user needs root to set up";
  const OwnerCase& c = GetParam();
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable(), c.mode));
  ASSERT_EQ(chown(Path("lektion.lis").c_str(), c.uid, c.gid), 0);
  ASSERT_EQ(chmod(Path("lektion.lis").c_str(), c.mode), 0);
  ASSERT_TRUE(Start(SmallTable, Captured()));
  ASSERT_TRUE(RunThePass());
  const struct stat after = Lstat(Path("lektion.lis"));
  EXPECT_EQ(after.st_uid, c.uid);
  EXPECT_EQ(after.st_gid, c.gid);
  EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << after.st_mode;
  EXPECT_TRUE(Read("lektion.lis") == NewTable());
  ListAndEnd();
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnedTable, ::testing::ValuesIn(OwnerCases),
                         [](const ::testing::TestParamInfo<OwnerCase>& param) { return param.param.name; });

// Run as nobody (no supplementary groups) in nobody's folder: a table whose
// owner or group a new file could not be given is written in place and keeps
// both, the same file.
constexpr OwnerCase InPlaceOwnerCases[] = {
    {"RootsInGroupNobodyMode664", 0, Nobody, 0664},  // the owner cannot be given
    {"NobodysInGroupRootMode640", Nobody, 0, 0640},  // nor a group nobody is not in
};

class UnkeepableOwner : public FileTargets, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(UnkeepableOwner, TableIsWrittenInPlace) {
  if (!Root()) GTEST_SKIP() << "a table of another user or group than lektab's needs root to set up";
  const OwnerCase& c = GetParam();
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.path.c_str(), Nobody, Nobody), 0);
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  ASSERT_EQ(chown(Path("zorvinta.txt").c_str(), Nobody, Nobody), 0);
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable(), c.mode));
  ASSERT_EQ(chown(Path("lektion.lis").c_str(), c.uid, c.gid), 0);
  ASSERT_EQ(chmod(Path("lektion.lis").c_str(), c.mode), 0);
  const struct stat before = Lstat(Path("lektion.lis"));
  ASSERT_TRUE(Start(nullptr, Captured(true)));
  ASSERT_TRUE(RunThePass());
  const struct stat after = Lstat(Path("lektion.lis"));
  EXPECT_EQ(after.st_ino, before.st_ino) << "the table was replaced, not written in place";
  EXPECT_EQ(after.st_uid, c.uid);
  EXPECT_EQ(after.st_gid, c.gid);
  EXPECT_EQ(after.st_mode & 07777, c.mode);
  EXPECT_TRUE(Read("lektion.lis") == NewTable());
  ListAndEnd();
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnkeepableOwner, ::testing::ValuesIn(InPlaceOwnerCases),
                         [](const ::testing::TestParamInfo<OwnerCase>& param) { return param.param.name; });

TEST_F(FileTargets, ASecondHardLinkSeesTheNewTable) {
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable() + "and a longer tail", 0640));
  ASSERT_EQ(link(Path("lektion.lis").c_str(), Path("other.lis").c_str()), 0);
  const struct stat before = Lstat(Path("lektion.lis"));
  ASSERT_TRUE(Start(SmallTable, Captured()));
  ASSERT_TRUE(RunThePass());
  const struct stat after = Lstat(Path("lektion.lis"));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_TRUE(Read("lektion.lis") == NewTable()) << "cut to the table's 2000 bytes";
  EXPECT_TRUE(Read("other.lis") == NewTable()) << "the other link kept the old bytes";
  ListAndEnd();
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nother.lis\nzorvinta.txt\n");
}

// The access control list in the kernel's form (system.posix_acl_access):
// owner rw, user nobody r, group r, mask r, others nothing.
std::string NobodyMayReadAcl() {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const uint32_t version = 2;
  const Entry entries[] = {
      {0x01, 6, 0xFFFFFFFF}, {0x02, 4, Nobody}, {0x04, 4, 0xFFFFFFFF}, {0x10, 4, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}};
  std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
  bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return bytes;
}

// A new file would lose the list (and with it nobody's access): the table is
// written in place and keeps it.
TEST_F(FileTargets, ATableWithAnAccessListKeepsIt) {
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable(), 0640));
  const std::string acl = NobodyMayReadAcl();
  if (setxattr(Path("lektion.lis").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no access control lists here: " << strerror(errno);
  }
  const struct stat before = Lstat(Path("lektion.lis"));
  ASSERT_TRUE(Start(SmallTable, Captured()));
  ASSERT_TRUE(RunThePass());
  const struct stat after = Lstat(Path("lektion.lis"));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  char kept[256];
  const ssize_t n = getxattr(Path("lektion.lis").c_str(), "system.posix_acl_access", kept, sizeof kept);
  EXPECT_EQ(n, static_cast<ssize_t>(acl.size())) << "the access list is gone";
  if (n == static_cast<ssize_t>(acl.size())) {
    EXPECT_EQ(std::string(kept, static_cast<size_t>(n)), acl);
  }
  EXPECT_TRUE(Read("lektion.lis") == NewTable());
  ListAndEnd();
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
}

// Emptied in place, a hard-linked table is empty under both names until the
// pass is over: a break at the question leaves it so.
TEST_F(FileTargets, AHardLinkedTableIsEmptyUnderBothNamesWhenTheRunEndsBeforeThePass) {
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable()));
  ASSERT_EQ(link(Path("lektion.lis").c_str(), Path("other.lis").c_str()), 0);
  const lektabtest::TableIdentity before = lektabtest::IdentityOf(Path("lektion.lis"));
  ASSERT_TRUE(Start(SmallTable, Captured()));
  ASSERT_TRUE(WaitForQuestion());
  BreakAndExpect255();
  lektabtest::ExpectEmptiedTable(Path("lektion.lis"), before);
  lektabtest::ExpectEmptiedTable(Path("other.lis"), before);
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nother.lis\nzorvinta.txt\n");
}

// ----- FIFOs -----

TEST_F(FileTargets, AFifoWithAReaderGetsTheTableAndStaysAFifo) {
  ASSERT_EQ(mkfifo(Path("lektion.lis").c_str(), 0600), 0);
  const int reader = open(Path("lektion.lis").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << strerror(errno);
  ASSERT_TRUE(Start(SmallTable, Captured()));
  ASSERT_TRUE(RunThePass());
  // Written whole at the close, before the first wait.
  std::string got;
  char chunk[4096];
  ssize_t n = 0;
  while ((n = read(reader, chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<size_t>(n));
  EXPECT_EQ(n, 0) << "lektab still holds the FIFO open for writing: " << strerror(errno);
  close(reader);
  EXPECT_EQ(got.size(), 2000u);
  EXPECT_TRUE(got == NewTable());
  EXPECT_TRUE(S_ISFIFO(Lstat(Path("lektion.lis")).st_mode));
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
  // The listing reads the FIFO back, waiting for a writer's bytes; Ctrl-Break
  // ends that wait.
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(WaitIdle(TableSize));
  EXPECT_FALSE(s.ended);
  BreakAndExpect255();
  EXPECT_TRUE(S_ISFIFO(Lstat(Path("lektion.lis")).st_mode));
}

// The reader was there at the start and is gone when the table is written.
TEST_F(FileTargets, AFifoWhoseReaderWentAwayStopsWith160AfterThePass) {
  ASSERT_EQ(mkfifo(Path("lektion.lis").c_str(), 0600), 0);
  const int reader = open(Path("lektion.lis").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << strerror(errno);
  ASSERT_TRUE(Start(SmallTable, Captured()));
  ASSERT_TRUE(WaitForQuestion());
  close(reader);
  ASSERT_TRUE(Type("n"));
  ExpectExitStatus(160);
  EXPECT_TRUE(IsRuntimeErrorReport(s.out, 160)) << "stdout: [" << s.out << "]";
  EXPECT_TRUE(PtyFindText(s, "3 * 300 * 2000")) << "the pass ran before the table was written\n" << PtyDump(s);
  ExpectTerminalRestored();
  EXPECT_TRUE(S_ISFIFO(Lstat(Path("lektion.lis")).st_mode));
}

// The input is opened again for the pass: a table put in its place while the
// question waits is the one converted (its first line read as the probe's).
TEST_F(FileTargets, AnInputReplacedWhileTheQuestionWaitsIsTheOneConverted) {
  ASSERT_TRUE(Start(SmallTable, Captured()));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(ScratchWrite(dir, "replacing", "0001 0077 0005\r\n"));
  ASSERT_EQ(rename(Path("replacing").c_str(), Path("zorvinta.txt").c_str()), 0);
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "1 * 77 * 5") && !s.ended) << PtyDump(s);
  EXPECT_FALSE(PtyFindText(s, "3 * 300 * 2000")) << PtyDump(s);
  std::string table(TableSize, '\0');
  table[4] = 77;
  EXPECT_TRUE(Read("lektion.lis") == table);
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(lektabtest::SettledAtListing(s, "2000 * 0")) << PtyDump(s);
  ASSERT_TRUE(WaitIdle(TableSize));
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
}

// The table a FIFO whose reader takes nothing and whose room is full: the
// write of the table waits for it; Ctrl-Break ends that wait as at a key
// read, with "^C" and 255.
TEST_F(FileTargets, CtrlBreakEndsTheTablesWriteThatWaitsForAFullFifo) {
  ASSERT_EQ(mkfifo(Path("lektion.lis").c_str(), 0600), 0);
  const int reader = open(Path("lektion.lis").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << strerror(errno);
  const int filler = open(Path("lektion.lis").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0) << strerror(errno);
  const std::string block(4096, 'f');
  while (write(filler, block.data(), block.size()) > 0) {}
  ASSERT_EQ(errno, EAGAIN) << "the FIFO never filled: " << strerror(errno);
  ASSERT_TRUE(Start(SmallTable, Captured()));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  const std::string write = std::to_string(SYS_write);
  const bool waiting = PtyWaitFor(s, [&write](const PtySession& t) {
    std::ifstream file("/proc/" + std::to_string(t.pid) + "/syscall");
    std::string number;
    return !t.ended && file >> number && number == write;
  });
  EXPECT_TRUE(waiting) << "never asleep in the table's write\n" << PtyDump(s);
  BreakAndExpect255();
  EXPECT_EQ(s.out, "");
  close(filler);
  close(reader);
  EXPECT_TRUE(S_ISFIFO(Lstat(Path("lektion.lis")).st_mode));
}

struct UnopenableCase {
  const char* name;
  bool (*make)(const std::string& path, int* keep);  // keep: a descriptor to close afterwards
};

bool MakeFifo(const std::string& path, int*) { return mkfifo(path.c_str(), 0600) == 0; }

bool MakeSocket(const std::string& path, int* keep) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  *keep = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return *keep >= 0 && bind(*keep, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         listen(*keep, 1) == 0;
}

// A FIFO that no one reads and a listening socket: neither can be opened for
// writing, and lektab stops at once, before the question, leaving it as it was.
constexpr UnopenableCase UnopenableCases[] = {
    {"AFifoWithoutAReader", MakeFifo},
    {"ASocket", MakeSocket},
};

void PrintTo(const UnopenableCase& c, std::ostream* os) { *os << c.name; }

class UnopenableTarget : public FileTargets, public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenableTarget, StopsAtOnceWith152) {
  const UnopenableCase& c = GetParam();
  int keep = -1;
  ASSERT_TRUE(c.make(Path("lektion.lis"), &keep)) << strerror(errno);
  const mode_t kind = Lstat(Path("lektion.lis")).st_mode & S_IFMT;
  ASSERT_TRUE(Start(SmallTable, Captured()));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e)) << "lektab waits\n" << PtyDump(s);
  if (keep >= 0) close(keep);
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 152);
  EXPECT_TRUE(IsRuntimeErrorReport(s.out, 152)) << "stdout: [" << s.out << "]";
  EXPECT_EQ(s.transcript.find("Tabs "), std::string::npos) << "the question was drawn";
  ExpectTerminalRestored();
  EXPECT_EQ(Lstat(Path("lektion.lis")).st_mode & S_IFMT, kind);
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnopenableTarget, ::testing::ValuesIn(UnopenableCases),
                         [](const ::testing::TestParamInfo<UnopenableCase>& param) { return param.param.name; });

// ----- Links in a sticky, world-writable folder -----

struct StickyCase {
  const char* name;
  mode_t folderMode;
  uid_t folderOwner;
  uid_t linkOwner;
  bool followed;
};

// The caller is root; the folder lektab runs in holds lektion.lis, a link to a
// table outside it. Refused only where the kernel's protected-symlinks rule
// refuses: sticky and world-writable, the link neither the caller's nor the
// folder owner's.
constexpr StickyCase StickyCases[] = {
    {"NobodysLinkInRootsStickyFolder", 01777, 0, Nobody, false},
    {"NobodysLinkInAFolderWritableByAllNotSticky", 0777, 0, Nobody, true},
    {"NobodysLinkInAStickyFolderNotWritableByAll", 01775, 0, Nobody, true},
    {"TheCallersLinkInRootsStickyFolder", 01777, 0, 0, true},
    {"NobodysLinkInNobodysStickyFolder", 01777, Nobody, Nobody, true},
};

void PrintTo(const StickyCase& c, std::ostream* os) { *os << c.name; }

class StickyFolderLink : public FileTargets, public ::testing::WithParamInterface<StickyCase> {};

TEST_P(StickyFolderLink, IsFollowedAsTheKernelsRuleAllows) {
  if (!Root()) GTEST_SKIP() << "links of another user than the caller need root to set up";
  const StickyCase& c = GetParam();
  ScratchDir outside;
  ASSERT_TRUE(ScratchDirMake(outside));
  ASSERT_TRUE(ScratchWrite(outside, "victim.lis", EarlierTable()));
  ASSERT_EQ(chown(dir.path.c_str(), c.folderOwner, c.folderOwner), 0);
  ASSERT_EQ(chmod(dir.path.c_str(), c.folderMode), 0);
  const std::string link = Path("lektion.lis");
  ASSERT_EQ(symlink(ScratchPath(outside, "victim.lis").c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
  ASSERT_TRUE(Start(SmallTable, Captured()));
  std::string victim;
  if (c.followed) {
    ASSERT_TRUE(RunThePass());
    ASSERT_TRUE(ScratchRead(outside, "victim.lis", &victim));
    EXPECT_TRUE(victim == NewTable());
    ListAndEnd();
  } else {
    PtyExit e;
    ASSERT_TRUE(PtyWaitForExit(s, &e)) << PtyDump(s);
    EXPECT_EQ(e.code, 5);
    EXPECT_TRUE(IsRuntimeErrorReport(s.out, 5)) << "stdout: [" << s.out << "]";
    EXPECT_EQ(s.transcript.find("Tabs "), std::string::npos) << "the question was drawn";
    ExpectTerminalRestored();
    ASSERT_TRUE(ScratchRead(outside, "victim.lis", &victim));
    EXPECT_TRUE(victim == EarlierTable()) << "the link's target was written";
  }
  EXPECT_TRUE(S_ISLNK(Lstat(link).st_mode)) << "the link was replaced";
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
  std::vector<std::string> besideTheVictim;
  for (const auto& entry : std::filesystem::directory_iterator(outside.path))
    besideTheVictim.push_back(entry.path().filename());
  EXPECT_EQ(besideTheVictim, std::vector<std::string>{"victim.lis"});
}

INSTANTIATE_TEST_SUITE_P(Cases, StickyFolderLink, ::testing::ValuesIn(StickyCases),
                         [](const ::testing::TestParamInfo<StickyCase>& param) { return param.param.name; });

// ----- Links in the folders of the way -----

// The file a link of lektab's folder leads to, through folders and folder
// links of another tree: which of zorvinta.txt and lektion.lis the link is.
enum class LinkedFile { Input, Table };

struct WayCase {
  const char* name;
  LinkedFile file;
  const char* way;  // under the other tree, to its z.txt or t.lis
  bool followed;    // false: refused with code 5
};

// In the other tree: real/ with the files; shared/, sticky and writable by
// all, of root's, with nobody's link theirs and root's (the caller's) link
// mine, both to ../real; nobodys/, the same of nobody's, with nobody's link
// owners; chain1 -> chain2 -> shared/mine, and chain3 -> shared/theirs.
constexpr WayCase WayCases[] = {
    {"InputNobodysLinkInRootsSticky", LinkedFile::Input, "shared/theirs/z.txt", false},
    {"InputCallersLinkInRootsSticky", LinkedFile::Input, "shared/mine/z.txt", true},
    {"InputNobodysLinkInNobodysSticky", LinkedFile::Input, "nobodys/owners/z.txt", true},
    {"InputChainOfFolderLinks", LinkedFile::Input, "chain1/z.txt", true},
    {"InputChainWithAProtectedLink", LinkedFile::Input, "chain3/z.txt", false},
    {"InputDotDotAfterALink", LinkedFile::Input, "shared/mine/../real/z.txt", true},
    {"InputDotDotAfterAProtectedLink", LinkedFile::Input, "shared/theirs/../real/z.txt", false},
    {"TableNobodysLinkInRootsSticky", LinkedFile::Table, "shared/theirs/t.lis", false},
    {"TableCallersLinkInRootsSticky", LinkedFile::Table, "shared/mine/t.lis", true},
    {"TableNobodysLinkInNobodysSticky", LinkedFile::Table, "nobodys/owners/t.lis", true},
    {"TableChainOfFolderLinks", LinkedFile::Table, "chain1/t.lis", true},
    {"TableChainWithAProtectedLink", LinkedFile::Table, "chain3/t.lis", false},
    {"TableDotDotAfterALink", LinkedFile::Table, "shared/mine/../real/t.lis", true},
    {"TableDotDotAfterAProtectedLink", LinkedFile::Table, "shared/theirs/../real/t.lis", false},
};

void PrintTo(const WayCase& c, std::ostream* os) { *os << c.name; }

class LinkOnTheWay : public FileTargets, public ::testing::WithParamInterface<WayCase> {};

// The protected-symlinks rule holds for every link on the way, whatever the
// system's setting: the kernel itself would follow a folder link in the middle
// of a path freely.
TEST_P(LinkOnTheWay, FollowedAsTheRuleAllows) {
  if (!Root()) GTEST_SKIP() << "links of another user than the caller need root to set up";
  const WayCase& c = GetParam();
  ScratchDir other;
  ASSERT_TRUE(ScratchDirMake(other));
  auto at = [&other](const char* name) { return ScratchPath(other, name); };
  auto link = [](const std::string& target, const std::string& path, uid_t owner) {
    return symlink(target.c_str(), path.c_str()) == 0 && lchown(path.c_str(), owner, owner) == 0;
  };
  ASSERT_EQ(mkdir(at("real").c_str(), 0755), 0);
  ASSERT_TRUE(ScratchWrite(other, "real/z.txt", SmallTable));
  ASSERT_TRUE(ScratchWrite(other, "real/t.lis", EarlierTable()));
  for (const char* folder : {"shared", "nobodys"}) {
    ASSERT_EQ(mkdir(at(folder).c_str(), 0755), 0);
    ASSERT_EQ(chmod(at(folder).c_str(), 01777), 0);
  }
  ASSERT_EQ(chown(at("nobodys").c_str(), Nobody, Nobody), 0);
  ASSERT_TRUE(link("../real", at("shared/theirs"), Nobody));
  ASSERT_TRUE(link("../real", at("shared/mine"), 0));
  ASSERT_TRUE(link("../real", at("nobodys/owners"), Nobody));
  ASSERT_TRUE(link("chain2", at("chain1"), 0));
  ASSERT_TRUE(link("shared/mine", at("chain2"), 0));
  ASSERT_TRUE(link("shared/theirs", at("chain3"), 0));
  const bool input = c.file == LinkedFile::Input;
  const std::string name = Path(input ? "zorvinta.txt" : "lektion.lis");
  ASSERT_EQ(symlink(at(c.way).c_str(), name.c_str()), 0);
  if (input) {
    ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable()));
    ASSERT_TRUE(Start(nullptr, Captured()));
  } else {
    ASSERT_TRUE(Start(SmallTable, Captured()));
  }
  if (c.followed) {
    ASSERT_TRUE(RunThePass());
    ListAndEnd();
  } else {
    PtyExit e;
    ASSERT_TRUE(PtyWaitForExit(s, &e)) << PtyDump(s);
    EXPECT_EQ(e.code, 5);
    EXPECT_TRUE(IsRuntimeErrorReport(s.out, 5)) << "stdout: [" << s.out << "]";
    EXPECT_EQ(s.transcript.find("Tabs "), std::string::npos) << "the question was drawn";
    ExpectTerminalRestored();
  }
  // The table as the case wants it, where it is: the new one through a link
  // followed, the earlier one everywhere else; every link still a link.
  const bool tableWritten = c.followed;
  std::string table;
  ASSERT_TRUE(ScratchRead(input ? dir : other, input ? "lektion.lis" : "real/t.lis", &table));
  EXPECT_TRUE(table == (tableWritten ? NewTable() : EarlierTable())) << "lektion.lis is not the table it should be";
  EXPECT_TRUE(S_ISLNK(Lstat(name).st_mode)) << "the link was replaced";
  for (const char* kept : {"shared/theirs", "shared/mine", "nobodys/owners"})
    EXPECT_TRUE(S_ISLNK(Lstat(at(kept)).st_mode)) << kept << " was replaced";
  std::vector<std::string> inReal;
  for (const auto& entry : std::filesystem::directory_iterator(at("real"))) inReal.push_back(entry.path().filename());
  std::sort(inReal.begin(), inReal.end());
  EXPECT_EQ(inReal, (std::vector<std::string>{"t.lis", "z.txt"})) << "a temporary file left beside the table";
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkOnTheWay, ::testing::ValuesIn(WayCases),
                         [](const ::testing::TestParamInfo<WayCase>& param) { return param.param.name; });

// Once the table's folder is found, at the start, the way there is not walked
// again: a folder link on it changed at the question sends neither the new
// table nor the listing elsewhere.
TEST_F(FileTargets, TheTableStaysInTheFolderFoundAtTheStart) {
  ScratchDir other;
  ASSERT_TRUE(ScratchDirMake(other));
  auto at = [&other](const char* name) { return ScratchPath(other, name); };
  for (const char* folder : {"real", "decoy"}) ASSERT_EQ(mkdir(at(folder).c_str(), 0755), 0);
  ASSERT_TRUE(ScratchWrite(other, "real/t.lis", EarlierTable()));
  ASSERT_TRUE(ScratchWrite(other, "decoy/t.lis", EarlierTable()));
  ASSERT_EQ(symlink("real", at("way").c_str()), 0);
  ASSERT_EQ(symlink(at("way/t.lis").c_str(), Path("lektion.lis").c_str()), 0);
  ASSERT_TRUE(Start(SmallTable, Captured()));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_EQ(unlink(at("way").c_str()), 0);
  ASSERT_EQ(symlink("decoy", at("way").c_str()), 0);
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000")) << PtyDump(s);
  ASSERT_TRUE(WaitIdle(TableSize));
  ListAndEnd();  // lists the new table: 2000 * 44
  std::string table;
  ASSERT_TRUE(ScratchRead(other, "real/t.lis", &table));
  EXPECT_TRUE(table == NewTable()) << "the new table is not in the folder found at the start";
  ASSERT_TRUE(ScratchRead(other, "decoy/t.lis", &table));
  EXPECT_TRUE(table == EarlierTable()) << "the table went where the way leads now";
}

// ----- SIGKILL -----

struct KillCase {
  const char* name;
  bool afterThePass;
  bool hardLinked;
};

constexpr KillCase KillCases[] = {
    {"AtTheQuestion", false, false},
    {"AtTheQuestionWithTheTableHardLinked", false, true},
    {"AtTheFirstWait", true, false},
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class Sigkill : public FileTargets, public ::testing::WithParamInterface<KillCase> {};

// However the run is killed, its folder holds only the files it had: no
// temporary file, named or not; the table is the emptied one or the new one.
TEST_P(Sigkill, LeavesNoTemporaryFile) {
  const KillCase& c = GetParam();
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable()));
  if (c.hardLinked) {
    ASSERT_EQ(link(Path("lektion.lis").c_str(), Path("other.lis").c_str()), 0);
  }
  const lektabtest::TableIdentity before = lektabtest::IdentityOf(Path("lektion.lis"));
  ASSERT_TRUE(Start(SmallTable, Captured()));
  if (c.afterThePass) {
    ASSERT_TRUE(RunThePass());
  } else {
    ASSERT_TRUE(WaitForQuestion());
  }
  ASSERT_EQ(kill(s.pid, SIGKILL), 0);
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_EQ(e.signal, SIGKILL);
  EXPECT_EQ(DirectoryListing(),
            c.hardLinked ? "lektion.lis\nother.lis\nzorvinta.txt\n" : "lektion.lis\nzorvinta.txt\n");
  if (c.afterThePass) {
    EXPECT_TRUE(Read("lektion.lis") == NewTable());
  } else {
    lektabtest::ExpectEmptiedTable(Path("lektion.lis"), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Sigkill, ::testing::ValuesIn(KillCases),
                         [](const ::testing::TestParamInfo<KillCase>& param) { return param.param.name; });

// Killed in the middle of the pass, while it waits for the next record from a
// FIFO: nothing but the files that were there.
TEST_F(FileTargets, NoTemporaryFileIsLeftAfterSigkillInThePass) {
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable()));
  const lektabtest::TableIdentity before = lektabtest::IdentityOf(Path("lektion.lis"));
  const std::string input = Path("zorvinta.txt");
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  const int writer = open(input.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0) << strerror(errno);
  const std::string first = "0001 0065 0123\r\n";
  ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  ASSERT_TRUE(Start(nullptr, Captured()));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  // The pass has taken the second record and waits for the third.
  const std::string second = "0002 0066 0001\r\n";
  ASSERT_EQ(write(writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  ASSERT_TRUE(PtyWaitForText(s, "2 * 66 * 1")) << PtyDump(s);
  ASSERT_EQ(kill(s.pid, SIGKILL), 0);
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_EQ(e.signal, SIGKILL);
  close(writer);
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
  lektabtest::ExpectEmptiedTable(Path("lektion.lis"), before);
}

// Killed at random moments of a long pass (a table of many records), at least
// 100 times in the pass: the table is always there and empty, the same file
// with its owner, group and mode, never part of a table, and no temporary
// file is left. The delays are drawn from the length of one whole pass,
// measured first; a kill that lands after the pass finds the complete table
// and is not counted, one that lands before the pass has read anything is not
// counted either.
TEST_F(FileTargets, SigkillAtRandomMomentsOfThePassLeavesTheTableEmpty) {
  constexpr int Wanted = 100;
  constexpr int MostRuns = 400;
  constexpr int Records = 1200000;
  std::string input;
  input.reserve(Records * 16);
  for (int i = 0; i < Records; ++i) input += "0001 0065 0123\r\n";
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", input));
  std::string complete(TableSize, '\0');
  complete[122] = 65;

  // One whole pass, for its length.
  long long passMs = 0;
  {
    ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable(), 0640));
    PtySession run;
    PtyOptions options = Captured();
    options.workDir = dir.path;
    ASSERT_TRUE(PtyStart(run, {LektabBinary()}, options)) << run.error;
    ASSERT_TRUE(lektabtest::SettledAtQuestion(run)) << PtyDump(run);
    const auto typed = std::chrono::steady_clock::now();
    ASSERT_TRUE(PtyType(run, "n"));
    const std::string table = Path("lektion.lis");
    ASSERT_TRUE(PtyWaitFor(
        run,
        [&table](const PtySession&) {
          struct stat info;
          return stat(table.c_str(), &info) == 0 && info.st_size == TableSize;
        },
        120000))
        << "the pass never ended\n"
        << PtyDump(run);
    passMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - typed).count();
    ASSERT_TRUE(lektabtest::SettledAtFirstWait(run, "1 * 65 * 123", 120000)) << PtyDump(run);
    PtyStop(run);
    ASSERT_TRUE(Read("lektion.lis") == complete);
  }
  RecordProperty("pass_ms", static_cast<int>(passMs));

  std::mt19937 random(std::random_device{}());
  // The longest delay, shortened whenever a kill found the pass over (the
  // machine may have been busier when the pass was measured).
  int longest = static_cast<int>(std::max<long long>(passMs * 9 / 10, 2));
  int inThePass = 0;
  int afterThePass = 0;
  int runs = 0;
  for (; runs < MostRuns && inThePass < Wanted; ++runs) {
    ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable(), 0640));
    const lektabtest::TableIdentity before = lektabtest::IdentityOf(Path("lektion.lis"));
    SCOPED_TRACE("run " + std::to_string(runs) + ", " + std::to_string(inThePass) + " kills in the pass so far");
    PtySession run;
    PtyOptions options = Captured();
    options.workDir = dir.path;
    ASSERT_TRUE(PtyStart(run, {LektabBinary()}, options)) << run.error;
    // The question is there and lektab reads its keys (no whole screen is read).
    ASSERT_TRUE(PtyWaitFor(run, [](const PtySession& t) {
      return PtyFindText(t, lektabtest::QuestionEnd) && lektabtest::BlockedInPollForever(t.pid);
    })) << PtyDump(run);
    lektabtest::ProcIo atQuestion;
    ASSERT_TRUE(lektabtest::ReadProcIo(run.pid, &atQuestion));
    ASSERT_TRUE(PtyType(run, "n"));
    // The random moment: the screen is pumped meanwhile, so the pass never
    // waits for the terminal.
    PtyWaitFor(
        run, [](const PtySession& t) { return t.ended; }, std::uniform_int_distribution<int>(0, longest)(random));
    lektabtest::ProcIo atKill;
    const bool read = lektabtest::ReadProcIo(run.pid, &atKill);
    ASSERT_EQ(kill(run.pid, SIGKILL), 0) << strerror(errno);
    PtyExit e;
    ASSERT_TRUE(PtyWaitForExit(run, &e));
    ASSERT_EQ(e.signal, SIGKILL) << "the run ended by itself";
    const std::string table = Read("lektion.lis");
    const std::string listing = DirectoryListing();
    // Past the pass: the complete table, or a kill while the complete new
    // one took its name (its temporary name may be left then, which is not
    // this test's matter).
    if (table.size() == static_cast<size_t>(TableSize) || listing != "lektion.lis\nzorvinta.txt\n") {
      ASSERT_TRUE(table.empty() || table == complete) << "a table that is neither empty nor complete";
      for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".lektion-", 0) != 0) continue;
        std::string left;
        ASSERT_TRUE(ScratchRead(dir, name, &left));
        ASSERT_TRUE(left == complete) << name << " left behind before the table was complete";
        std::filesystem::remove(entry.path());
      }
      ASSERT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n") << "another file left behind";
      ++afterThePass;
      longest = std::max(2, longest * 3 / 4);
      continue;
    }
    lektabtest::ExpectEmptiedTable(Path("lektion.lis"), before);
    if (HasFailure()) return;
    // The pass had read more than the key that started it.
    if (read && atKill.rchar > atQuestion.rchar + 1) ++inThePass;
  }
  RecordProperty("runs", runs);
  RecordProperty("kills_in_the_pass", inThePass);
  RecordProperty("kills_after_the_pass", afterThePass);
  EXPECT_GE(inThePass, Wanted) << "of " << runs << " runs; " << afterThePass << " after the pass, pass " << passMs
                               << " ms";
}

// ----- Ctrl-Break while a file read waits -----

struct WaitCase {
  const char* name;
  const char* sent;    // what the writer sends before it falls silent
  bool atTheQuestion;  // the probe has its line; the pass waits for more
  bool typed;          // Ctrl+Pause typed instead of SIGINT
};

constexpr WaitCase WaitCases[] = {
    {"InTheProbeOfTheFirstLine", "", false, false},
    {"InTheProbeAfterHalfALine", "0001 00", false, false},
    {"InThePass", "0001 0065 0123\r\n", true, false},
    {"InThePassCtrlPauseTyped", "0001 0065 0123\r\n", true, true},
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

// True when pid sleeps in read(), or in poll or ppoll without a timeout
// (/proc/<pid>/syscall).
bool SleepsForever(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  return (file >> number && number == "0") || lektabtest::BlockedInPollForever(pid);
}

class WaitingRead : public FileTargets, public ::testing::WithParamInterface<WaitCase> {};

// zorvinta.txt is a FIFO whose writer holds it open and sends nothing more:
// lektab waits in its read, with the screen shown, until Ctrl-Break ends it as
// at a key read.
TEST_P(WaitingRead, EndsAtCtrlBreak) {
  const WaitCase& c = GetParam();
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable()));
  const std::string input = Path("zorvinta.txt");
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  const int writer = open(input.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0) << strerror(errno);
  const size_t length = std::strlen(c.sent);
  ASSERT_EQ(write(writer, c.sent, length), static_cast<ssize_t>(length));
  ASSERT_TRUE(Start(nullptr, Captured()));
  if (c.atTheQuestion) {
    ASSERT_TRUE(WaitForQuestion());
    ASSERT_TRUE(Type("n"));
  }
  // lektab sleeps in the file read (read, or a wait without a timeout), the
  // question gone; the windows are shown.
  const bool waiting =
      PtyWaitFor(s, [](const PtySession& t) { return !t.ended && !PtyFindText(t, "Tabs ") && SleepsForever(t.pid); });
  EXPECT_TRUE(waiting) << "never in the file read with the question gone\n" << PtyDump(s);
  EXPECT_TRUE(
      PtyWaitFor(s, [](const PtySession& t) { return PtyFindText(t, "Byteweise") && PtyFindText(t, "Tabulatoren"); }))
      << "the windows are not shown while the read waits\n"
      << PtyDump(s);
  RecordProperty("us_from_the_break_to_the_end", std::to_string(BreakAndExpect255(c.typed)));
  close(writer);
  EXPECT_EQ(Read("lektion.lis"), "") << "the table, emptied at the start, stays empty";
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitingRead, ::testing::ValuesIn(WaitCases),
                         [](const ::testing::TestParamInfo<WaitCase>& param) { return param.param.name; });

// ----- Reads that could wait in the kernel -----

// What zorvinta.txt is while the probe of its first line reads it.
enum class Source {
  DrainedFifo,   // a FIFO whose every byte a second reader (the test) takes as it comes
  DevTty,        // a link to /dev/tty, the terminal lektab reads its keys from
  PtsName,       // a link to /dev/stdin: the same terminal under its /dev/pts name
  SilentDevice,  // a link to a terminal that never sends anything
};

// More keys than lektab's key queue holds while it waits for a file.
constexpr int FullQueue = 9000;

// More keys than one read of the terminal takes, fewer than the queue holds.
constexpr int AFewReads = 1000;

// The ioctl that asks a terminal for its session, as the rules below name it.
static_assert(TIOCGSID == 0x5429);

struct CouldWaitCase {
  const char* name;
  Source source;
  bool typed;    // Ctrl+Pause typed instead of SIGINT
  int keys = 0;  // keys typed at the wait, before the break
  // Run under lektab_faultrun with this rule (whose fault must be met), or
  // null. The walk to the file looks at each name of its way through a path's
  // descriptor (O_PATH, 0x200000): the rules leave those alone.
  const char* fault = nullptr;
  // The file is taken for another terminal, whose bytes are the file's: its
  // wait ends when it has bytes, and it is read (unless lektab's key read took
  // them first). Lektab's own terminal, by whatever name, is never read (a
  // /dev/pts name's reads are counted).
  bool anotherTerminal = false;
};

constexpr CouldWaitCase CouldWaitCases[] = {
    {"DrainedFifo", Source::DrainedFifo, false},
    {"DrainedFifoCtrlPauseTyped", Source::DrainedFifo, true},
    {"DevTty", Source::DevTty, false, 1},
    {"DevTtyCtrlPauseTyped", Source::DevTty, true, 1},
    {"DevTtyCtrlPauseAfterAFullKeyQueue", Source::DevTty, true, FullQueue},
    {"PtsName", Source::PtsName, false, 1},
    {"PtsNameCtrlPauseTyped", Source::PtsName, true, 1},
    {"PtsNameCtrlPauseAfterAFullKeyQueue", Source::PtsName, true, FullQueue},
    {"SilentDevice", Source::SilentDevice, false},
    {"SilentDeviceCtrlPauseTyped", Source::SilentDevice, true},
    {"SilentDeviceCtrlPauseAfterAFullKeyQueue", Source::SilentDevice, true, FullQueue},
    // Whether the file is the terminal itself is told by its device number
    // or, failing that, by the session it belongs to: the file's kind or the
    // terminal's that cannot be looked up (fstat failing) still makes it so.
    {"PtsNameWhoseKindCannotBeTold", Source::PtsName, false, AFewReads, "newfstatat=EIO,fd~/dev/pts/,fl&0x200000=0"},
    {"DevTtyWhoseKindCannotBeTold", Source::DevTty, true, AFewReads, "newfstatat=EIO,fd~/dev/tty,fl&0x200000=0"},
    {"PtsNameWhenTheTerminalsKindCannotBeTold", Source::PtsName, false, AFewReads, "newfstatat=EIO,fd~/dev/tty"},
    // A terminal that does not tell its session (another terminal's answer:
    // ENOTTY; a hung-up one's: EIO) is taken as another terminal, whose
    // bytes are the file's and whose end ends it: a key typed on lektab's
    // own terminal is still read as a key first.
    {"PtsNameWhoseSessionCannotBeTold", Source::PtsName, false, 1, "ioctl=EIO,a1=0x5429,fd~/dev/pts/", true},
};

void PrintTo(const CouldWaitCase& c, std::ostream* os) { *os << c.name; }

class CouldWaitRead : public FileTargets, public ::testing::WithParamInterface<CouldWaitCase> {};

// poll says the file has bytes, and by the time lektab reads, someone else
// has taken them: the second reader of the FIFO. A read that then waited in
// the kernel would not see the break; lektab's goes back to the wait, which
// ends it. A file that is lektab's own terminal, by whatever name, never
// gets a byte: what is typed there is keys, so that a typed Ctrl+Pause is
// always the break, even right after other keys, or after more keys than
// the queue holds (those beyond it are dropped); on any terminal such keys
// do not keep the break from the key decoder.
TEST_P(CouldWaitRead, EndsAtCtrlBreak) {
  const CouldWaitCase& c = GetParam();
  ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable()));
  const std::string input = Path("zorvinta.txt");
  int fifo = -1;
  int master = -1;
  int slave = -1;
  if (c.source == Source::DrainedFifo) {
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    fifo = open(input.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0) << strerror(errno);
  } else if (c.source == Source::DevTty) {
    ASSERT_EQ(symlink("/dev/tty", input.c_str()), 0) << strerror(errno);
  } else if (c.source == Source::PtsName) {
    ASSERT_EQ(symlink("/dev/stdin", input.c_str()), 0) << strerror(errno);
  } else {
    char name[64];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0) << strerror(errno);
    ASSERT_EQ(symlink(name, input.c_str()), 0) << strerror(errno);
  }
  ScratchDir logDir;
  std::string log;
  std::vector<std::string> rules;
  if (c.fault != nullptr) rules.push_back(c.fault);
  if (c.source == Source::PtsName) rules.push_back("read=TRACE,fd~/dev/pts/");
  if (!rules.empty()) {
    ASSERT_TRUE(ScratchDirMake(logDir));
    log = ScratchPath(logDir, "faults.log");
    PtyOptions options = Captured();
    options.workDir = dir.path;
    ASSERT_TRUE(PtyStart(s, FaultRunArgv(log, rules, LektabBinary()), options)) << s.error;
  } else {
    ASSERT_TRUE(Start(nullptr, Captured()));
  }
  auto inTheRead = [](const PtySession& t) {
    return !t.ended && PtyFindText(t, "Tabulatoren") && lektabtest::BlockedInPollForever(t.pid);
  };
  ASSERT_TRUE(PtyWaitFor(s, inTheRead)) << "never in the probe's wait\n" << PtyDump(s);
  ASSERT_TRUE(PtyWaitSettled(s, inTheRead)) << PtyDump(s);
  const std::string atTheWait = PtyScreenText(s);
  if (c.source == Source::DrainedFifo) {
    // A second reader takes every byte it can, as soon as poll reports it;
    // digits are written one at a time until lektab is caught in a read
    // whose byte the other reader took (a read that waits in the kernel) or
    // has had its share (the probe takes up to 77 without leaving the wait).
    const int reader = open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << strerror(errno);
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::thread drainer([&] {
      while (!stop) {
        pollfd ready{reader, POLLIN, 0};
        char bytes[64];
        const ssize_t n = poll(&ready, 1, 10) > 0 ? read(reader, bytes, sizeof bytes) : 0;
        if (n > 0) taken += static_cast<int>(n);
      }
    });
    int written = 0;
    bool caught = false;
    while (!caught && written < 2000 && written - taken < 60) {
      ASSERT_EQ(write(fifo, "1", 1), 1);
      ++written;
      PtyWaitFor(
          s, [](const PtySession& t) { return t.ended; }, 2);
      std::ifstream file("/proc/" + std::to_string(s.pid) + "/syscall");
      std::string number;
      caught = file >> number && number == "0";
    }
    stop = true;
    drainer.join();
    close(reader);
    RecordProperty("digits_written", written);
    RecordProperty("caught_in_a_read", caught ? 1 : 0);
  }
  // Keys typed: lektab's key read takes them, and the file's read never: the
  // probe's wait goes on, its screen as it was. They are the lines of a
  // table, which the probe would take for its first line, and ask its
  // question, had the file's read had them.
  if (c.keys > 0) {
    std::string keys;
    while (keys.size() < static_cast<size_t>(c.keys)) keys += "0001 0065 0123\r\n";
    keys.resize(static_cast<size_t>(c.keys));
    ASSERT_TRUE(PtyType(s, keys));
    EXPECT_TRUE(PtyWaitSettled(s, inTheRead)) << PtyDump(s);
    EXPECT_EQ(PtyScreenText(s), atTheWait) << PtyDump(s);
  }
  // Asleep again: in the wait (or, if it took a byte it never got, in the read).
  EXPECT_TRUE(PtyWaitFor(s, [](const PtySession& t) { return t.ended || SleepsForever(t.pid); }));
  ASSERT_FALSE(s.ended) << "ended with " << s.exit.code << "\n" << PtyDump(s);
  if (c.fault != nullptr) {
    EXPECT_NE(lektabtest::FaultsMet(logDir), "") << "the fault was never met";
  }
  if (c.source == Source::PtsName && !c.anotherTerminal) {
    EXPECT_EQ(lektabtest::Count(lektabtest::FaultsMet(logDir), "read TRACE"), 0u)
        << "lektab's own terminal was read as the file";
  }
  RecordProperty("us_from_the_break_to_the_end", std::to_string(BreakAndExpect255(c.typed)));
  if (fifo >= 0) close(fifo);
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
  EXPECT_EQ(Read("lektion.lis"), "") << "the table, emptied at the start, stays empty";
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CouldWaitRead, ::testing::ValuesIn(CouldWaitCases),
                         [](const ::testing::TestParamInfo<CouldWaitCase>& param) { return param.param.name; });

// ----- zorvinta.txt a FIFO that ends -----

// Twelve records of the default layout, none with a second value of 0.
std::string TwelveRecords() {
  std::string records;
  char line[32];
  for (int i = 1; i <= 12; ++i) {
    std::snprintf(line, sizeof line, "%04d %04d %04d\r\n", i, i * 11, i * 5 + 1);
    records += line;
  }
  return records;
}

class FifoInput : public FileTargets {
 protected:
  void SetUp() override {
    FileTargets::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(mkfifo(Path("zorvinta.txt").c_str(), 0644), 0) << strerror(errno);
  }
  void TearDown() override {
    if (writer >= 0) close(writer);
    FileTargets::TearDown();
  }

  // Starts lektab and becomes the FIFO's one writer once lektab reads it.
  bool StartAndOpenTheWriter() {
    if (!Start(nullptr, Captured())) return false;
    const std::string input = Path("zorvinta.txt");
    const bool opened = PtyWaitFor(s, [this, &input](const PtySession&) {
      writer = open(input.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      return writer >= 0;
    });
    EXPECT_TRUE(opened) << "lektab never opened zorvinta.txt\n" << PtyDump(s);
    return opened;
  }

  // Writes bytes and waits until lektab has taken them all and waits again:
  // in its read for more, or (atQuestion) at the question.
  bool WritePiece(std::string_view bytes, bool atQuestion = false) {
    if (write(writer, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ADD_FAILURE() << "write: " << strerror(errno);
      return false;
    }
    const bool taken = PtyWaitFor(s, [this, atQuestion](const PtySession& t) {
      int unread = -1;
      if (t.ended || ioctl(writer, FIONREAD, &unread) != 0 || unread != 0) return false;
      return SleepsForever(t.pid) && (!atQuestion || PtyFindText(t, lektabtest::QuestionEnd));
    });
    EXPECT_TRUE(taken) << "lektab did not take " << bytes.size() << " bytes\n" << PtyDump(s);
    return taken;
  }

  // The table a run on the same bytes as a regular file writes.
  std::string TableOfARegularFile(const std::string& records, const char* lastAnalysis) {
    ScratchDir other;
    if (!ScratchDirMake(other) || !ScratchWrite(other, "zorvinta.txt", records)) return "";
    PtySession run;
    PtyOptions options = Captured();
    options.workDir = other.path;
    EXPECT_TRUE(PtyStart(run, {LektabBinary()}, options)) << run.error;
    EXPECT_TRUE(lektabtest::SettledAtQuestion(run)) << PtyDump(run);
    EXPECT_TRUE(PtyType(run, "n"));
    EXPECT_TRUE(lektabtest::SettledAtFirstWait(run, lastAnalysis)) << PtyDump(run);
    std::string table;
    EXPECT_TRUE(ScratchRead(other, "lektion.lis", &table));
    PtyStop(run);
    return table;
  }

  int writer = -1;
};

// One writer writes the whole table once, in pieces of 7 bytes with lektab
// waiting for each, and closes: the probe's line is converted first, every
// record after it, the end of the FIFO ends the pass, and the run goes on to
// its normal end with the same table as from a regular file.
TEST_F(FifoInput, OneWriterInSlowPiecesIsConvertedWholeAndTheRunEnds) {
  const std::string records = TwelveRecords();
  ASSERT_TRUE(StartAndOpenTheWriter());
  size_t sent = 0;
  constexpr size_t Piece = 7;
  // The first line, and what its last piece carries beyond it.
  while (sent < 16) {
    const bool last = sent + Piece >= 16;
    ASSERT_TRUE(WritePiece(std::string_view(records).substr(sent, Piece), last));
    sent += Piece;
  }
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  EXPECT_TRUE(PtyWaitForText(s, "1 * 11 * 6")) << "the probed line is not converted\n" << PtyDump(s);
  for (; sent < records.size(); sent += Piece) {
    ASSERT_TRUE(WritePiece(std::string_view(records).substr(sent, Piece)));
  }
  ASSERT_FALSE(s.ended);
  ASSERT_EQ(close(writer), 0);
  writer = -1;
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "12 * 132 * 61")) << "the end of the FIFO did not end the pass\n"
                                                                  << PtyDump(s);
  for (int i = 1; i <= 12; ++i) {
    const std::string shown = std::to_string(i) + " * " + std::to_string(i * 11) + " * " + std::to_string(i * 5 + 1);
    EXPECT_TRUE(PtyFindText(s, shown)) << shown << " not in window 3\n" << PtyDump(s);
  }
  ASSERT_TRUE(WaitIdle(TableSize));
  const std::string table = Read("lektion.lis");
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(lektabtest::SettledAtListing(s, "2000 * ")) << PtyDump(s);
  ASSERT_TRUE(WaitIdle(TableSize));
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
  EXPECT_EQ(s.out, "");
  ExpectTerminalRestored();
  const std::string regular = TableOfARegularFile(records, "12 * 132 * 61");
  ASSERT_EQ(regular.size(), static_cast<size_t>(TableSize));
  EXPECT_TRUE(table == regular) << "the table differs from the one of a regular file";
}

// The FIFO's data ends with a record whose second value is 0 and its writer
// stays: the pass ends at that record without waiting for more.
TEST_F(FifoInput, AValueZeroRecordEndsThePassWithoutWaitingForTheWriter) {
  ASSERT_TRUE(StartAndOpenTheWriter());
  ASSERT_TRUE(WritePiece("0001 0065 0123\r\n0002 0066 0001\r\n0003 0000 0009\r\n", true));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_TRUE(Type("n"));
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "3 * 0 * 9")) << "the pass waits for the writer\n" << PtyDump(s);
  EXPECT_TRUE(PtyFindText(s, "1 * 65 * 123")) << PtyDump(s);
  ASSERT_TRUE(WaitIdle(TableSize));
  std::string expected(TableSize, '\0');
  expected[122] = 65;
  expected[0] = 66;
  EXPECT_TRUE(Read("lektion.lis") == expected);
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(lektabtest::SettledAtListing(s, "2000 * ")) << PtyDump(s);
  ASSERT_TRUE(WaitIdle(TableSize));
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
}

// A FIFO the user may only read fails as a regular file does, with code 5
// before the question; one the user may read and write is read (the control,
// ended at the question by Ctrl-Break).
TEST_F(FileTargets, AFifoInputTheUserMayOnlyReadStopsWith5) {
  if (!Root()) GTEST_SKIP() << "a FIFO of another user's mode needs root to set up";
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.path.c_str(), Nobody, Nobody), 0);
  for (const mode_t mode : {0644, 0444}) {
    SCOPED_TRACE("FIFO mode " + std::to_string(mode));
    const std::string input = Path("zorvinta.txt");
    unlink(input.c_str());
    unlink(Path("lektion.lis").c_str());
    ASSERT_EQ(mkfifo(input.c_str(), mode), 0);
    ASSERT_EQ(chown(input.c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(chmod(input.c_str(), mode), 0);
    const int held = open(input.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0) << strerror(errno);
    ASSERT_EQ(write(held, SmallTable, std::strlen(SmallTable)), static_cast<ssize_t>(std::strlen(SmallTable)));
    PtySession run;
    PtyOptions options = Captured(true);
    options.workDir = dir.path;
    ASSERT_TRUE(PtyStart(run, {LektabBinary()}, options)) << run.error;
    PtyExit e;
    if (mode == 0644) {
      EXPECT_TRUE(lektabtest::SettledAtQuestion(run)) << PtyDump(run);
      ASSERT_EQ(kill(run.pid, SIGINT), 0);
      ASSERT_TRUE(PtyWaitForExit(run, &e));
      EXPECT_EQ(e.code, 255) << "stdout: [" << run.out << "]";
    } else {
      ASSERT_TRUE(PtyWaitForExit(run, &e));
      EXPECT_TRUE(e.exited);
      EXPECT_EQ(e.code, 5);
      EXPECT_TRUE(IsRuntimeErrorReport(run.out, 5)) << "stdout: [" << run.out << "]";
      EXPECT_FALSE(ScratchExists(dir, "lektion.lis")) << "the table was touched";
    }
    close(held);
  }
}

// zorvinta.txt is a FIFO that no one writes yet: lektab sleeps in its read,
// using no CPU, for as long as the writer keeps it waiting, and reads what the
// writer sends once it comes, first the line of the probe, then the records of
// the pass.
TEST_F(FileTargets, AFifoWhoseWriterComesLateIsWaitedForWithoutCpuAndReadWhenItWrites) {
  const std::string input = Path("zorvinta.txt");
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  ASSERT_TRUE(Start(nullptr, Captured()));
  int writer = -1;
  for (const char* sent : {"0001 0065 0123\r\n", "0001 0065 0123\r\n0002 0000 0001\r\n"}) {
    SCOPED_TRACE(writer < 0 ? "the probe waits" : "the pass waits");
    ASSERT_TRUE(
        PtyWaitFor(s, [](const PtySession& t) { return !t.ended && !PtyFindText(t, "Tabs ") && SleepsForever(t.pid); }))
        << "never asleep in the file read\n"
        << PtyDump(s);
    // The wait, watched for a while: asleep all through it, and no CPU used.
    const double before = PtyCpuSeconds(s.pid);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    bool asleep = true;
    while (std::chrono::steady_clock::now() < until) {
      asleep = asleep && SleepsForever(s.pid);
      poll(nullptr, 0, 10);
    }
    const double used = PtyCpuSeconds(s.pid) - before;
    EXPECT_TRUE(asleep) << "woke up while nothing came";
    EXPECT_GE(before, 0);
    EXPECT_LT(used, 0.05) << "CPU seconds used in 0.3 s of waiting";
    RecordProperty(writer < 0 ? "probe_wait_cpu_ms" : "pass_wait_cpu_ms", static_cast<int>(used * 1000));
    if (writer < 0) {
      writer = open(input.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(writer, 0) << strerror(errno);
    }
    ASSERT_EQ(write(writer, sent, std::strlen(sent)), static_cast<ssize_t>(std::strlen(sent)));
    if (std::strlen(sent) < 20) {
      ASSERT_TRUE(WaitForQuestion());
      ASSERT_TRUE(Type("n"));
    }
  }
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "2 * 0 * 1")) << PtyDump(s);
  ASSERT_TRUE(WaitIdle(TableSize)) << "out [" << s.out << "] " << DirectoryListing();
  close(writer);
  std::string table(TableSize, '\0');
  table[122] = 65;
  EXPECT_EQ(DirectoryListing(), "lektion.lis\nzorvinta.txt\n");
  EXPECT_TRUE(Read("lektion.lis") == table);
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(lektabtest::SettledAtListing(s, "2000 * 0")) << PtyDump(s);
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
}

// How many of pid's descriptors lead to path (/proc/<pid>/fd).
int DescriptorsTo(pid_t pid, const std::string& path) {
  int found = 0;
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::canonical(path, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable) == wanted) ++found;
  }
  return found;
}

// Each file is closed before it is opened again: the input, probed and then
// opened again for the pass, is open once at the question and not at all after
// the pass; the table, closed after the pass, is open once for the listing.
TEST_F(FileTargets, EachFileIsClosedBeforeItIsOpenedAgainAndAfterItsUse) {
  ASSERT_TRUE(Start(SmallTable, Captured()));
  ASSERT_TRUE(WaitForQuestion());
  EXPECT_EQ(DescriptorsTo(s.pid, Path("zorvinta.txt")), 1) << "at the question";
  ASSERT_TRUE(RunThePass());
  EXPECT_EQ(DescriptorsTo(s.pid, Path("zorvinta.txt")), 0) << "after the pass";
  EXPECT_EQ(DescriptorsTo(s.pid, Path("lektion.lis")), 0) << "after the pass";
  ASSERT_TRUE(Type("\r"));
  ASSERT_TRUE(lektabtest::SettledAtListing(s, "2000 * 44")) << PtyDump(s);
  ASSERT_TRUE(WaitIdle(TableSize));
  EXPECT_EQ(DescriptorsTo(s.pid, Path("zorvinta.txt")), 0) << "at the listing";
  EXPECT_EQ(DescriptorsTo(s.pid, Path("lektion.lis")), 1) << "at the listing";
  ASSERT_TRUE(Type("\r"));
  ExpectExitStatus(0);
}

}  // namespace
