// End-to-end runs of lektab on the paths that only other machines take, made
// here by failing the system calls that lead to them (lektab_faultrun, a
// seccomp filter): a kernel that refuses linkat(AT_EMPTY_PATH) to ordinary
// users (Linux before 6.10, Debian 12's), with /proc mounted and without it; a
// file system without unnamed files (O_TMPFILE refused); an owner or mode that
// the new table cannot be given; and failing reads, writes, flushes, closes
// and renames.
//
// Each run logs the faults it met (lektab_faultrun --log), so that no test
// passes without its fault; each checks the exit status and the report, the
// table's state and that no temporary ".lektion-*" is left.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   the fault rules, the drive of a run and the fixture (SyscallFaults)
//   Naming the new table                    linkat refused, through /proc
//   A file system without unnamed files
//   No random bytes for the temporary names
//   An owner or mode the new file cannot be given
//   Failing reads, writes, flushes, closes and renames
//   The table at every step of its life     its way, its create, its close
//   A named temporary table at every end but SIGKILL
//   (after the terminal's faults) The input's and the help file's opens, and
//   calls a run gets over
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"
#include "support/report.h"

namespace {

using lektabtest::EarlierTable;
using lektabtest::SmallTable;

constexpr uid_t Nobody = 65534;

bool Root() { return geteuid() == 0; }

std::string NewTable() { return lektabtest::SmallTableResult(); }

std::string Hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

// The rules of the faults, as lektab_faultrun takes them.
// linkat(fd, "", ..., AT_EMPTY_PATH): refused to an ordinary user before Linux 6.10.
const std::string LinkatRefused = "linkat=ENOENT,a4&" + Hex(AT_EMPTY_PATH) + "=" + Hex(AT_EMPTY_PATH);
// open(folder, O_TMPFILE): a file system without unnamed files.
std::string TmpfileRefused(const char* error) {
  return std::string("openat=") + error + ",a2&" + Hex(O_TMPFILE) + "=" + Hex(O_TMPFILE);
}

// The log line of the rename that gives the new table its name: renameat
// (through the folder opened at the start).
std::string Renamed() { return "renameat TRACE\n"; }

// Names of temporary tables (".lektion-*") in dir.
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(".lektion-", 0) == 0) found.push_back(name);
  }
  closedir(d);
  return found;
}

using lektabtest::RunResult;

using lektabtest::Count;
using lektabtest::RuleCase;

// Answers the question with N and confirms both waits until the program ends.
RunResult Drive(PtySession& s) { return lektabtest::DriveWholeRun(s); }

// A run of lektab under lektab_faultrun in a folder of its own: SmallTable as
// zorvinta.txt, an earlier table as lektion.lis when asked for, both (and the
// folder) the program's user's own.
class SyscallFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ScratchDirMake(dir));
    ASSERT_TRUE(ScratchDirMake(logDir));
    ASSERT_EQ(chmod(logDir.path.c_str(), 0755), 0);
    logPath = ScratchPath(logDir, "faults.log");
    ASSERT_TRUE(ScratchWrite(logDir, "faults.log", "", 0666));
    ASSERT_EQ(chmod(logPath.c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable, 0644));
  }

  void WithEarlierTable(mode_t mode = 0644) {
    ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable(), mode));
    ASSERT_EQ(chmod(Path("lektion.lis").c_str(), mode), 0);
  }

  // Gives the folder and its files to uid 65534 for an unprivileged run.
  void GiveToNobody() {
    if (!Root()) return;
    for (const char* name : {"", "zorvinta.txt", "lektion.lis"}) {
      const std::string path = *name ? Path(name) : dir.path;
      if (access(path.c_str(), F_OK) == 0) {
        ASSERT_EQ(lchown(path.c_str(), Nobody, Nobody), 0) << path;
      }
    }
  }

  // Rules with "@" for the folder's path and a slash, so that a rule names the
  // files in it and not the terminal, and "@tmpfile" for no unnamed files.
  std::vector<std::string> Rules(const std::vector<const char*>& given) const {
    std::vector<std::string> rules;
    for (const char* rule : given) {
      std::string text = rule;
      if (text == "@tmpfile") {
        rules.push_back(TmpfileRefused("EOPNOTSUPP"));
        continue;
      }
      for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        text.replace(at, 1, dir.path + "/");
      }
      rules.push_back(text);
    }
    return rules;
  }

  bool Start(const std::vector<std::string>& rules, bool unprivileged = false) {
    return StartIn(s, rules, unprivileged);
  }

  bool StartIn(PtySession& session, const std::vector<std::string>& rules, bool unprivileged = false) {
    PtyOptions options;
    options.workDir = dir.path;
    options.unprivileged = unprivileged;
    options.stdoutTo = PtyStream::Pipe;
    options.stderrTo = PtyStream::Pipe;
    // The launcher execs lektab as the user it runs as.
    const std::string lektab = unprivileged && geteuid() == 0 ? PtyCopyForNobody(LektabBinary()) : LektabBinary();
    EXPECT_FALSE(lektab.empty()) << "lektab cannot be copied where user 65534 may run it";
    const bool started = PtyStart(session, FaultRunArgv(logPath, rules, lektab), options);
    EXPECT_TRUE(started) << session.error;
    return started;
  }

  // The faults met so far, one a line ("linkat ENOENT").
  std::string Met() const { return lektabtest::FaultsMet(logDir); }

  std::string Path(const char* name) const { return ScratchPath(dir, name); }

  std::string Table() const {
    std::string table;
    if (!ScratchRead(dir, "lektion.lis", &table)) return "(none)";
    return table;
  }

  // A whole run ended normally with the new table and nothing left beside it.
  void ExpectWholeRun(const RunResult& r) { ExpectWholeRunIn(s, r); }

  void ExpectWholeRunIn(PtySession& session, const RunResult& r) {
    EXPECT_TRUE(r.listed) << "stdout: [" << session.out << "] stderr: [" << session.err << "]\n" << PtyDump(session);
    EXPECT_TRUE(r.exit.exited) << "signal " << r.exit.signal;
    EXPECT_EQ(r.exit.code, 0);
    EXPECT_EQ(session.out, "");
    lektabtest::ExpectTerminalRestored(session);
    EXPECT_TRUE(Table() == NewTable()) << "lektion.lis: " << Table().size() << " bytes";
    EXPECT_EQ(Temporaries(dir.path), std::vector<std::string>());
  }

  ScratchDir dir;
  ScratchDir logDir;
  std::string logPath;
  PtySession s;
};

// ----- Naming the new table -----

// As an ordinary user on a kernel that refuses linkat(AT_EMPTY_PATH), the new
// table is named through /proc/self/fd, over an earlier table and where none was.
class LinkRefused : public SyscallFaults, public ::testing::WithParamInterface<bool> {};

TEST_P(LinkRefused, TheTableIsNamedThroughProc) {
  if (GetParam()) WithEarlierTable();
  GiveToNobody();
  ASSERT_TRUE(Start({LinkatRefused, "renameat=TRACE", "rename=TRACE"}, true));
  ExpectWholeRun(Drive(s));
  EXPECT_EQ(Met(), "linkat ENOENT\n" + Renamed()) << "the first way refused once, then the rename";
}

INSTANTIATE_TEST_SUITE_P(ToAnOrdinaryUser, LinkRefused, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& p) {
  return p.param ? "OverAnEarlierTable" : "NoEarlierTable";
});

// Without /proc an unnamed file cannot be named by an ordinary user at all:
// the table is written into a named temporary file, renamed over the old one.
TEST_F(SyscallFaults, LinkRefusedAndNoProcWritesANamedTemporaryThatReplacesTheTable) {
  if (!Root()) GTEST_SKIP() << "hiding /proc needs a mount namespace (root)";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime reads /proc at the start of every program (the ordinary build runs this)";
#endif
  ASSERT_EQ(unshare(CLONE_NEWNS), 0) << strerror(errno);
  ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
  ASSERT_EQ(mount("noproc", "/proc", "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=4k,mode=0555"), 0)
      << strerror(errno);
  struct stat probe;
  ASSERT_NE(lstat("/proc/self/fd", &probe), 0) << "/proc still there";
  WithEarlierTable(0640);
  GiveToNobody();
  ASSERT_TRUE(Start({LinkatRefused, "linkat=TRACE", "renameat=TRACE", "rename=TRACE"}, true));
  const RunResult r = Drive(s);
  umount2("/proc", MNT_DETACH);
  ExpectWholeRun(r);
  EXPECT_EQ(Met(), Renamed()) << "no unnamed file was made, so none was linked";
  struct stat table;
  ASSERT_EQ(stat(Path("lektion.lis").c_str(), &table), 0);
  EXPECT_EQ(table.st_mode & 07777, 0640u);
  EXPECT_EQ(table.st_uid, Root() ? Nobody : geteuid());
}

// ----- A file system without unnamed files -----

struct NoUnnamedCase {
  const char* name;
  const char* error;  // what the open with O_TMPFILE fails with
  bool earlier;       // an earlier table lies there
};

// EOPNOTSUPP: a file system without them; EISDIR: a kernel without them, which
// takes the flag for O_DIRECTORY.
constexpr NoUnnamedCase NoUnnamedCases[] = {
    {"NotSupported", "EOPNOTSUPP", true},
    {"NotSupportedNoEarlierTable", "EOPNOTSUPP", false},
    {"KernelTakesItForAFolder", "EISDIR", true},
};

void PrintTo(const NoUnnamedCase& c, std::ostream* os) { *os << c.name; }

class NoUnnamedFiles : public SyscallFaults, public ::testing::WithParamInterface<NoUnnamedCase> {};

TEST_P(NoUnnamedFiles, ANamedTemporaryReplacesTheTableAndIsGone) {
  const NoUnnamedCase& c = GetParam();
  if (c.earlier) WithEarlierTable(0604);
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_TRUE(Start({TmpfileRefused(c.error), "linkat=TRACE", "renameat=TRACE", "rename=TRACE"}));
  ExpectWholeRun(Drive(s));
  EXPECT_EQ(Met(), std::string("openat ") + c.error + "\n" + Renamed());
  struct stat table;
  ASSERT_EQ(stat(Path("lektion.lis").c_str(), &table), 0);
  EXPECT_EQ(table.st_mode & 07777, c.earlier ? 0604u : 0666u & ~mask) << "the mode of a new table or the old one";
}

INSTANTIATE_TEST_SUITE_P(Cases, NoUnnamedFiles, ::testing::ValuesIn(NoUnnamedCases),
                         [](const ::testing::TestParamInfo<NoUnnamedCase>& param) { return param.param.name; });

// ----- No random bytes for the temporary names -----

struct NoRandomCase {
  const char* name;
  const char* error;  // what getrandom fails with
  bool named;         // no unnamed files either: a named temporary
};

// ENOSYS: a kernel before 3.17; EAGAIN: no entropy yet at boot.
constexpr NoRandomCase NoRandomCases[] = {
    {"NotInTheKernel", "ENOSYS", false},
    {"NoEntropyYet", "EAGAIN", false},
    {"NotInTheKernelNamedTemporary", "ENOSYS", true},
};

void PrintTo(const NoRandomCase& c, std::ostream* os) { *os << c.name; }

class NoRandomBytes : public SyscallFaults, public ::testing::WithParamInterface<NoRandomCase> {};

// The temporary names come from the clock and the process instead; the run
// is the same.
TEST_P(NoRandomBytes, TemporaryNamesFromTheClockAndTheSameRun) {
  const NoRandomCase& c = GetParam();
  WithEarlierTable();
  std::vector<std::string> rules = {std::string("getrandom=") + c.error};
  if (c.named) rules.push_back(TmpfileRefused("EOPNOTSUPP"));
  ASSERT_TRUE(Start(rules));
  ExpectWholeRun(Drive(s));
  EXPECT_NE(Met().find(std::string("getrandom ") + c.error), std::string::npos) << Met();
}

INSTANTIATE_TEST_SUITE_P(Cases, NoRandomBytes, ::testing::ValuesIn(NoRandomCases),
                         [](const ::testing::TestParamInfo<NoRandomCase>& param) { return param.param.name; });

// ----- An owner or mode the new file cannot be given -----

struct KeepCase {
  const char* name;
  const char* rule;
  uid_t owner;  // of the earlier table; lektab runs as root
  mode_t mode;
};

constexpr KeepCase KeepCases[] = {
    {"OwnerRefused", "fchown=EPERM", 1234, 0640},
    {"ModeRefused", "fchmod=EPERM", 0, 0640},
    {"ModeRefusedWithASetGroupBit", "fchmod=EPERM", 0, 02755},
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

class UnkeepableByTheNewFile : public SyscallFaults, public ::testing::WithParamInterface<KeepCase> {};

// The table is then written in place and keeps its owner, group and mode.
TEST_P(UnkeepableByTheNewFile, TableIsWrittenInPlaceAndKeepsThem) {
  const KeepCase& c = GetParam();
  if (!Root()) GTEST_SKIP() << "a table of another user needs root to set up";
  WithEarlierTable(c.mode);
  ASSERT_EQ(chown(Path("lektion.lis").c_str(), c.owner, c.owner), 0);
  ASSERT_EQ(chmod(Path("lektion.lis").c_str(), c.mode), 0);
  ASSERT_TRUE(Start({c.rule}));
  ExpectWholeRun(Drive(s));
  EXPECT_FALSE(Met().empty()) << "the fault was never met";
  struct stat table;
  ASSERT_EQ(stat(Path("lektion.lis").c_str(), &table), 0);
  EXPECT_EQ(table.st_uid, c.owner);
  EXPECT_EQ(table.st_gid, c.owner);
  EXPECT_EQ(table.st_mode & 07777, c.mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnkeepableByTheNewFile, ::testing::ValuesIn(KeepCases),
                         [](const ::testing::TestParamInfo<KeepCase>& param) { return param.param.name; });

// ----- Failing reads, writes, flushes, closes and renames -----

// What lektion.lis holds after a failed run.
enum class TableAfter {
  Emptied,  // emptied when the run opened it, and never written whole
  New,      // the new table, written whole before the failure
};

struct FailCase {
  const char* name;
  // Rules; "@" stands for the scratch folder's path and a slash, so that a
  // rule names the files in it and not the terminal.
  std::vector<const char*> rules;
  int code;
  bool asked;      // the failure comes after the question
  bool converted;  // ... and after the pass, at the listing
  TableAfter table;
};

// clang-format off
const FailCase FailCases[] = {
    // A read fault of the input table: in the probe, then in the pass.
    {"ReadFailsInTheProbe", {"read=EIO,fd~@zorvinta.txt"}, 161, false, false, TableAfter::Emptied},
    {"ReadFailsInThePass", {"read=EIO,fd~@zorvinta.txt,from=2"}, 161, true, false, TableAfter::Emptied},
    {"ReadFailsInTheListing", {"read=EIO,fd~@lektion.lis"}, 161, true, true, TableAfter::New},
    {"InputCloseFails", {"close=EIO,fd~@zorvinta.txt"}, 161, true, false, TableAfter::Emptied},
    // The table's bytes: the disk full, a write fault.
    {"WriteFindsTheDiskFull", {"write=ENOSPC,fd~@"}, 101, true, false, TableAfter::Emptied},
    {"WriteFails", {"write=EIO,fd~@"}, 160, true, false, TableAfter::Emptied},
    {"WriteFindsTheQuotaUsedUp", {"write=EDQUOT,fd~@"}, 101, true, false, TableAfter::Emptied},
    // The flush to disk of a regular file fails: an error, never success.
    {"FlushFails", {"fsync=EIO,fd~@"}, 160, true, false, TableAfter::Emptied},
    {"FlushNotSupported", {"fsync=EINVAL,fd~@"}, 162, true, false, TableAfter::Emptied},
    {"FlushOnAReadOnlyFileSystem", {"fsync=EROFS,fd~@"}, 150, true, false, TableAfter::Emptied},
    {"FlushFindsTheDiskFull", {"fsync=ENOSPC,fd~@"}, 101, true, false, TableAfter::Emptied},
    // The new table cannot take the table's name.
    {"RenameAcrossFileSystems", {"renameat=EXDEV"}, 162, true, false, TableAfter::Emptied},
    {"RenameFails", {"renameat=EIO"}, 160, true, false, TableAfter::Emptied},
    {"LinkFails", {"linkat=EIO"}, 160, true, false, TableAfter::Emptied},
    // The same with a named temporary file, on a file system without unnamed files.
    {"NamedWriteFindsTheDiskFull", {"@tmpfile", "write=ENOSPC,fd~@"}, 101, true, false, TableAfter::Emptied},
    {"NamedFlushFails", {"@tmpfile", "fsync=EIO,fd~@"}, 160, true, false, TableAfter::Emptied},
    {"NamedRenameAcrossFileSystems", {"@tmpfile", "renameat=EXDEV"}, 162, true, false, TableAfter::Emptied},
    {"NamedRenameFails", {"@tmpfile", "renameat=EIO"}, 160, true, false, TableAfter::Emptied},
};
// clang-format on

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class FailingCall : public SyscallFaults, public ::testing::WithParamInterface<FailCase> {
 protected:
  // The end of a failed run: its code and report, the terminal as it was, no
  // temporary left, and the table as the case says.
  void ExpectStopped(const RunResult& r, int code, TableAfter table) {
    EXPECT_TRUE(r.endedInTime) << PtyDump(s);
    EXPECT_TRUE(r.exit.exited) << "signal " << r.exit.signal;
    EXPECT_EQ(r.exit.code, code);
    EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(s.out, code)) << "stdout: [" << s.out << "] stderr: [" << s.err << "]";
    EXPECT_FALSE(PtyFindText(s, "Runtime")) << "the report is not drawn on the screen\n" << PtyDump(s);
    lektabtest::ExpectTerminalRestored(s);
    EXPECT_EQ(Temporaries(dir.path), std::vector<std::string>());
    const std::string after = Table();
    if (table == TableAfter::New) {
      EXPECT_TRUE(after == NewTable()) << "lektion.lis: " << after.size() << " bytes";
    } else {
      EXPECT_EQ(after, "") << "lektion.lis: " << after.size() << " bytes";
    }
  }
};

TEST_P(FailingCall, StopsWithItsCodeAndLeavesNoTemporary) {
  const FailCase& c = GetParam();
  WithEarlierTable();
  ASSERT_TRUE(Start(Rules(c.rules)));
  const RunResult r = Drive(s);
  EXPECT_EQ(r.asked, c.asked) << PtyDump(s);
  EXPECT_EQ(r.converted, c.converted) << PtyDump(s);
  EXPECT_FALSE(r.listed);
  ExpectStopped(r, c.code, c.table);
  EXPECT_NE(Met(), "") << "the fault was never met";
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingCall, ::testing::ValuesIn(FailCases),
                         [](const ::testing::TestParamInfo<FailCase>& param) { return param.param.name; });

// ----- The table at every step of its life -----

// What lektion.lis names before the run.
enum class Before {
  None,           // nothing: the run creates the table
  Earlier,        // an earlier table, 0640
  HardLinked,     // the same with a second link, "other.lis": written in place
  Link,           // a link to "real.lis", which holds the earlier table
  AbsoluteLink,   // the same link with the folder's whole path
  LinkInAFolder,  // a link to "hub/t", itself a link to "../real.lis"
};

// What the file the name leads to holds after the run.
enum class Holds {
  Missing,  // no file under the name
  Earlier,  // the earlier table, untouched
  Emptied,  // the earlier file, emptied
  New,      // the new table, whole
};

// Which file holds it: the earlier one (emptied or written in place), or a new
// one that replaced it.
enum class File { Same, Replaced };

// What happens to the table while the question waits.
enum class Meanwhile {
  Nothing,
  NameRemoved,  // lektion.lis removed: the file the run holds has no name
  TableMoved,   // lektion.lis renamed to moved.lis, which then holds what the case says
};

struct LifeCase {
  const char* name;
  Before before;
  std::vector<const char*> rules;  // as Rules takes them

  const char* met;  // a line of the log of the faults met
  int times;        // ... exactly this often
  int code;         // the exit status; 0 a whole run
  bool asked;       // the question was shown
  bool converted;   // the pass ended (the table was written and closed)
  Holds holds;
  File file;
  Meanwhile meanwhile = Meanwhile::Nothing;
  const char* at = nullptr;  // a failure's place, as its report gives it
};

// clang-format off
const LifeCase LifeCases[] = {
    // The way to the table and its open at the start: a failure stops the run
    // before the question, with the earlier table untouched.
    {"NameTakenAndFreedBetweenOpenAndCreate", Before::None,
     {"openat=EEXIST,a2&0xc0=0xc0,a3=0666,call=1"}, "openat EEXIST", 1, 0, true, true, Holds::New, File::Replaced},
    {"TheNameTakenAndFreedAgainAndAgain", Before::None,
     {"openat=EEXIST,a2&0xc0=0xc0,a3=0666"}, "openat EEXIST", 2, 162, false, false, Holds::Missing, File::Replaced, Meanwhile::Nothing, "0000:0A6B"},
    {"TheFolderGoneBeforeTheCreate", Before::None,
     {"openat=ENOENT,a2&0xc0=0xc0,a3=0666"}, "openat ENOENT", 1, 3, false, false, Holds::Missing, File::Replaced, Meanwhile::Nothing, "0000:0A6B"},
    {"TheNameCannotBeLookedAtOnTheWay", Before::Earlier,
     {"newfstatat=EIO,fd~@lektion.lis,a3&0x1000=0x1000,call=1"}, "newfstatat EIO", 1, 161, false, false,
     Holds::Earlier, File::Same, Meanwhile::Nothing, "0000:0A6B"},
    {"TheOpenTableCannotBeLookedAt", Before::Earlier,
     {"newfstatat=EIO,fd~@lektion.lis,a3&0x1000=0x1000,call=2"}, "newfstatat EIO", 1, 161, false, false,
     Holds::Earlier, File::Same, Meanwhile::Nothing, "0000:0A6B"},
    {"TheTableCannotBeEmptied", Before::Earlier,
     {"ftruncate=EIO,fd~@lektion.lis,call=1"}, "ftruncate EIO", 1, 160, false, false, Holds::Earlier, File::Same, Meanwhile::Nothing, "0000:0A6B"},
    {"ALinkThatCannotBeRead", Before::Link,
     {"readlinkat=EIO,fd~@lektion.lis"}, "readlinkat EIO", 1, 161, false, false, Holds::Earlier, File::Same, Meanwhile::Nothing, "0000:0A6B"},
    {"ALinkWhoseTextIsEmpty", Before::Link,
     {"readlinkat=RETURN:0,fd~@lektion.lis"}, "readlinkat RETURN:0", 1, 3, false, false, Holds::Earlier, File::Same, Meanwhile::Nothing, "0000:0A6B"},
    {"ALinkWhoseTextFillsTheLongestPath", Before::Link,
     {"readlinkat=RETURN:4096,fd~@lektion.lis"}, "readlinkat RETURN:4096", 1, 3, false, false,
     Holds::Earlier, File::Same, Meanwhile::Nothing, "0000:0A6B"},
    // The folder that holds the link "t" cannot be looked at for the link rule:
    // the link is not followed unjudged. (The 1st and 2nd look at hub and t
    // themselves, on the way.)
    {"TheFolderOfALinkCannotBeLookedAt", Before::LinkInAFolder,
     {"newfstatat=EIO,fd~@hub,a3&0x1000=0x1000,call=3"}, "newfstatat EIO", 1, 161, false, false,
     Holds::Earlier, File::Same, Meanwhile::Nothing, "0000:0A6B"},
    // The close, replacing: where a new file cannot be made or named the table
    // is written in place; once it is named, a failure leaves the table empty.
    {"NoExtendedAttributesOnTheFileSystem", Before::Earlier,
     {"flistxattr=EOPNOTSUPP"}, "flistxattr EOPNOTSUPP", 1, 0, true, true, Holds::New, File::Replaced},
    {"TheAttributesCannotBeListed", Before::Earlier,
     {"flistxattr=EIO"}, "flistxattr EIO", 1, 0, true, true, Holds::New, File::Same},
    {"TheNewFileCannotBeLookedAt", Before::Earlier,
     {"newfstatat=EIO,fd~(deleted)"}, "newfstatat EIO", 1, 0, true, true, Holds::New, File::Same},
    {"TheNamedNewFileCannotBeLookedAt", Before::Earlier,
     {"@tmpfile", "newfstatat=EIO,fd~@.lektion-"}, "newfstatat EIO", 1, 0, true, true, Holds::New, File::Same},
    {"TheFirstTemporaryNameTaken", Before::Earlier,
     {"@tmpfile", "openat=EEXIST,a2&0xc0=0xc0,a3=0600,call=1"}, "openat EEXIST", 1, 0, true, true,
     Holds::New, File::Replaced},
    {"NoTemporaryNameFree", Before::Earlier,
     {"@tmpfile", "openat=EEXIST,a2&0xc0=0xc0,a3=0600"}, "openat EEXIST", 100, 0, true, true, Holds::New, File::Same},
    {"NoTemporaryMayBeMade", Before::Earlier,
     {"@tmpfile", "openat=EACCES,a2&0xc0=0xc0,a3=0600"}, "openat EACCES", 1, 0, true, true, Holds::New, File::Same},
    {"TheFirstNameForTheUnnamedFileTaken", Before::Earlier,
     {"linkat=EEXIST,call=1"}, "linkat EEXIST", 1, 0, true, true, Holds::New, File::Replaced},
    {"TheFirstNameThroughProcTaken", Before::Earlier,
     {"linkat=ENOENT,a4&0x1000=0x1000", "linkat=EEXIST,a4&0x400=0x400,call=1"}, "linkat EEXIST", 1, 0, true, true,
     Holds::New, File::Replaced},
    {"NoNameFreeForTheUnnamedFile", Before::Earlier,
     {"linkat=EEXIST"}, "linkat EEXIST", 100, 162, true, false, Holds::Emptied, File::Same, Meanwhile::Nothing, "0000:0CA8"},
    {"TheFolderCannotBeOpenedForItsFlush", Before::Earlier,
     {"openat=EMFILE,a2=0x90000"}, "openat EMFILE", 1, 0, true, true, Holds::New, File::Replaced},
    {"TheTableCannotBeLookedAtAtTheClose", Before::Earlier,
     {"newfstatat=EIO,fd~@lektion.lis,a3&0x1000=0x1000,call=3"}, "newfstatat EIO", 1, 160, true, false,
     Holds::Emptied, File::Same, Meanwhile::Nothing, "0000:0BD5"},
    // The name removed while the question waits: the table is written into
    // the file the run holds, which has no name left for the listing (2).
    {"TheNameRemovedDuringTheRun", Before::Earlier,
     {"renameat=TRACE"}, "renameat TRACE", 0, 2, true, true, Holds::Missing, File::Same, Meanwhile::NameRemoved, "0000:0A1C"},
    {"TheTableMovedAwayDuringTheRun", Before::Earlier,
     {"renameat=TRACE"}, "renameat TRACE", 0, 2, true, true, Holds::New, File::Same, Meanwhile::TableMoved, "0000:0A1C"},
    // The close, in place (two links): the bytes are in the table, what fails
    // after them is reported.
    {"InPlaceTheDiskIsFull", Before::HardLinked,
     {"write=ENOSPC,fd~@lektion.lis"}, "write ENOSPC", 1, 101, true, false, Holds::Emptied, File::Same, Meanwhile::Nothing, "0000:0BD5"},
    {"InPlaceTheCutFails", Before::HardLinked,
     {"ftruncate=EIO,fd~@lektion.lis,call=2"}, "ftruncate EIO", 1, 160, true, false, Holds::New, File::Same, Meanwhile::Nothing, "0000:0BD5"},
    {"InPlaceTheFlushFails", Before::HardLinked,
     {"fsync=EIO,fd~@lektion.lis"}, "fsync EIO", 1, 160, true, false, Holds::New, File::Same, Meanwhile::Nothing, "0000:0BD5"},
};
// clang-format on

void PrintTo(const LifeCase& c, std::ostream* os) { *os << c.name; }

class TableSteps : public SyscallFaults {
 protected:
  static constexpr uid_t OtherOwner = 1234;

  // Lays out what the case's table is before the run; the earlier table's
  // file is then Holder().
  void Prepare(Before before) {
    const std::string earlier = EarlierTable();
    switch (before) {
      case Before::None:
        return;
      case Before::Earlier:
      case Before::HardLinked:
        WithEarlierTable(0640);
        if (before == Before::HardLinked) {
          ASSERT_EQ(link(Path("lektion.lis").c_str(), Path("other.lis").c_str()), 0);
        }
        break;
      case Before::Link:
      case Before::AbsoluteLink:
      case Before::LinkInAFolder:
        ASSERT_TRUE(ScratchWrite(dir, "real.lis", earlier, 0640));
        ASSERT_EQ(chmod(Path("real.lis").c_str(), 0640), 0);
        if (before == Before::LinkInAFolder) {
          ASSERT_EQ(mkdir(Path("hub").c_str(), 0755), 0);
          ASSERT_EQ(symlink("../real.lis", Path("hub/t").c_str()), 0);
        }
        ASSERT_EQ(symlink(before == Before::Link           ? "real.lis"
                          : before == Before::AbsoluteLink ? Path("real.lis").c_str()
                                                           : "hub/t",
                          Path("lektion.lis").c_str()),
                  0);
        break;
    }
    holder = Path(before == Before::Earlier || before == Before::HardLinked ? "lektion.lis" : "real.lis");
    // Another user's table, so that a new file must be given its owner.
    if (Root()) {
      ASSERT_EQ(chown(holder.c_str(), OtherOwner, OtherOwner), 0);
    }
    earlierId = lektabtest::IdentityOf(holder);
  }

  // The table's state as the case says: what its file holds, which file it
  // is, its owner, group and mode kept, a link still a link, the second link
  // the same file, and no temporary.
  void ExpectTable(const LifeCase& c) {
    EXPECT_EQ(Temporaries(dir.path), std::vector<std::string>());
    if (c.before == Before::Link || c.before == Before::AbsoluteLink || c.before == Before::LinkInAFolder) {
      struct stat link;
      EXPECT_TRUE(lstat(Path("lektion.lis").c_str(), &link) == 0 && S_ISLNK(link.st_mode)) << "the link is gone";
    }
    const std::string path = holder.empty() ? Path("lektion.lis") : holder;
    const lektabtest::TableIdentity after = lektabtest::IdentityOf(path);
    if (c.holds == Holds::Missing) {
      EXPECT_FALSE(after.Exists) << path << " is there";
      return;
    }
    ASSERT_TRUE(after.Exists) << path << " is gone";
    std::string bytes;
    ASSERT_TRUE(ScratchRead(dir, path.substr(dir.path.size() + 1), &bytes));
    switch (c.holds) {
      case Holds::Earlier:
        EXPECT_TRUE(bytes == EarlierTable()) << "the earlier table changed: " << bytes.size() << " bytes";
        break;
      case Holds::Emptied:
        EXPECT_EQ(bytes.size(), 0u) << "not emptied";
        break;
      default:
        EXPECT_TRUE(bytes == NewTable()) << "not the new table: " << bytes.size() << " bytes";
        break;
    }
    if (!earlierId.Exists) return;
    const bool same = after.Device == earlierId.Device && after.Inode == earlierId.Inode;
    EXPECT_EQ(same, c.file == File::Same) << (same ? "written in place" : "replaced by a new file");
    EXPECT_EQ(after.Owner, earlierId.Owner);
    EXPECT_EQ(after.Group, earlierId.Group);
    EXPECT_EQ(after.Mode, earlierId.Mode);
    if (c.before == Before::HardLinked) {
      std::string other;
      ASSERT_TRUE(ScratchRead(dir, "other.lis", &other));
      EXPECT_TRUE(other == bytes) << "the second link shows another file";
    }
  }

  std::string holder;
  lektabtest::TableIdentity earlierId;
};

struct RetryCase {
  const char* name;
  std::vector<const char*> rules;  // the first try found taken, the next traced, each with its name
  bool clock;                      // no random bytes: names from the clock
};

const RetryCase RetryCases[] = {
    {"NamedTemporary",
     {"@tmpfile", "openat=EEXIST,a2&0xc0=0xc0,a3=0600,call=1,name=1", "openat=TRACE,a2&0xc0=0xc0,a3=0600,name=1"},
     false},
    {"NamedTemporaryNamesFromTheClock",
     {"@tmpfile", "openat=EEXIST,a2&0xc0=0xc0,a3=0600,call=1,name=1", "openat=TRACE,a2&0xc0=0xc0,a3=0600,name=1"},
     true},
    {"UnnamedFile", {"linkat=EEXIST,call=1,name=3", "linkat=TRACE,name=3"}, false},
    {"UnnamedFileNamesFromTheClock", {"linkat=EEXIST,call=1,name=3", "linkat=TRACE,name=3"}, true},
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class TemporaryNameTaken : public TableSteps, public ::testing::WithParamInterface<RetryCase> {};

// A temporary name found taken is given up for another one, never tried
// again: a name that stays taken (another run's temporary) does not keep the
// new table from replacing the earlier one. Names from the clock, where the
// kernel gives no random bytes, too.
TEST_P(TemporaryNameTaken, TheNextTryHasAnotherName) {
  const RetryCase& c = GetParam();
  Prepare(Before::Earlier);
  std::vector<std::string> rules = Rules(c.rules);
  if (c.clock) rules.push_back("getrandom=ENOSYS");
  ASSERT_TRUE(Start(rules));
  ExpectWholeRun(Drive(s));
  ExpectTable({"", Before::Earlier, {}, "", 0, 0, true, true, Holds::New, File::Replaced});
  const std::string met = Met();
  std::vector<std::string> tried;
  for (const char* kind : {" EEXIST ", " TRACE "}) {
    const std::size_t at = met.find(kind);
    ASSERT_NE(at, std::string::npos) << met;
    tried.push_back(met.substr(at + std::strlen(kind), met.find('\n', at) - at - std::strlen(kind)));
    EXPECT_TRUE(tried.back().size() == 15 && tried.back().rfind(".lektion-", 0) == 0) << tried.back();
  }
  EXPECT_NE(tried[0], tried[1]) << "the taken name tried again";
  EXPECT_EQ(c.clock, met.find("getrandom ENOSYS") != std::string::npos) << met;
}

INSTANTIATE_TEST_SUITE_P(Cases, TemporaryNameTaken, ::testing::ValuesIn(RetryCases),
                         [](const ::testing::TestParamInfo<RetryCase>& param) { return param.param.name; });

class EveryNameTaken : public TableSteps, public ::testing::WithParamInterface<bool> {};

// When every name tried for a named temporary is taken, the run has tried a
// hundred names of its own before it writes the table in place; from the
// clock too, where six letters of one byte (62 names) could not give them.
TEST_P(EveryNameTaken, AHundredNamesAreTriedBeforeTheTableIsWrittenInPlace) {
  const bool clock = GetParam();
  Prepare(Before::Earlier);
  std::vector<std::string> rules = Rules({"@tmpfile", "openat=EEXIST,a2&0xc0=0xc0,a3=0600,name=1"});
  if (clock) rules.push_back("getrandom=ENOSYS");
  ASSERT_TRUE(Start(rules));
  ExpectWholeRun(Drive(s));
  ExpectTable({"", Before::Earlier, {}, "", 0, 0, true, true, Holds::New, File::Same});
  const std::string met = Met();
  std::vector<std::string> tried;
  for (std::size_t at = met.find("openat EEXIST "); at != std::string::npos; at = met.find("openat EEXIST ", at + 1)) {
    const std::size_t from = at + std::strlen("openat EEXIST ");
    tried.push_back(met.substr(from, met.find('\n', from) - from));
  }
  EXPECT_EQ(tried.size(), 100u) << met;
  std::sort(tried.begin(), tried.end());
  EXPECT_EQ(std::adjacent_find(tried.begin(), tried.end()), tried.end()) << "a name tried twice";
  EXPECT_EQ(clock, met.find("getrandom ENOSYS") != std::string::npos) << met;
}

INSTANTIATE_TEST_SUITE_P(Names, EveryNameTaken, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& p) {
  return p.param ? "FromTheClock" : "FromRandomBytes";
});

class TableLife : public TableSteps, public ::testing::WithParamInterface<LifeCase> {};

TEST_P(TableLife, EndsWithItsCodeAndTheTableAsItsStepLeavesIt) {
  const LifeCase& c = GetParam();
  Prepare(c.before);
  ASSERT_TRUE(Start(Rules(c.rules)));
  const RunResult r = lektabtest::DriveWholeRun(s, [&] {
    if (c.meanwhile == Meanwhile::NameRemoved) {
      ASSERT_EQ(unlink(Path("lektion.lis").c_str()), 0);
    }
    if (c.meanwhile == Meanwhile::TableMoved) {
      ASSERT_EQ(rename(Path("lektion.lis").c_str(), Path("moved.lis").c_str()), 0);
      holder = Path("moved.lis");
    }
  });
  if (c.meanwhile == Meanwhile::TableMoved) {
    EXPECT_FALSE(lektabtest::IdentityOf(Path("lektion.lis")).Exists) << "a table under the old name";
  }
  EXPECT_TRUE(r.endedInTime) << PtyDump(s);
  EXPECT_TRUE(r.exit.exited) << "signal " << r.exit.signal;
  EXPECT_EQ(r.exit.code, c.code);
  EXPECT_EQ(r.asked, c.asked) << PtyDump(s);
  EXPECT_EQ(r.converted, c.converted) << PtyDump(s);
  EXPECT_EQ(r.listed, c.code == 0) << PtyDump(s);
  if (c.code == 0) {
    EXPECT_EQ(s.out, "");
  } else {
    EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(s.out, c.code))
        << "stdout: [" << s.out << "] stderr: [" << s.err << "]";
    EXPECT_EQ(lektabtest::RuntimeErrorLocation(s.out), c.at != nullptr ? c.at : "(a place)");
  }
  lektabtest::ExpectTerminalRestored(s);
  ExpectTable(c);
  EXPECT_EQ(Count(Met(), std::string(c.met) + "\n"), static_cast<std::size_t>(c.times)) << Met();
}

INSTANTIATE_TEST_SUITE_P(Cases, TableLife, ::testing::ValuesIn(LifeCases),
                         [](const ::testing::TestParamInfo<LifeCase>& param) { return param.param.name; });

// After a link with the folder's whole path the walk starts again at the
// root: when the root cannot be opened then, the run stops (4, too many open
// files) with the earlier table untouched. The open of the root is found by
// a first run, which logs the walk's starting opens and the link's read in
// their order: the root's is the first start after the read.
TEST_F(TableSteps, TheRootThatCannotBeOpenedAfterAnAbsoluteLinkStopsTheRun) {
  const std::string start = "openat=TRACE,a2=" + Hex(O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::string readLink = "readlinkat=TRACE,fd~" + Path("lektion.lis");
  Prepare(Before::AbsoluteLink);
  {
    PtySession first;
    ASSERT_TRUE(StartIn(first, {start, readLink}));
    ExpectWholeRunIn(first, lektabtest::DriveWholeRun(first));
  }
  const std::string log = Met();
  const std::size_t read = log.find("readlinkat TRACE\n");
  ASSERT_NE(read, std::string::npos) << log;
  const std::size_t root = Count(log.substr(0, read), "openat TRACE\n") + 1;
  ASSERT_GE(Count(log.substr(read), "openat TRACE\n"), 1u) << "no start after the link: " << log;
  ASSERT_TRUE(ScratchWrite(logDir, "faults.log", "", 0666));
  ASSERT_EQ(unlink(Path("lektion.lis").c_str()), 0);
  ASSERT_EQ(unlink(Path("real.lis").c_str()), 0);
  Prepare(Before::AbsoluteLink);

  ASSERT_TRUE(Start({"openat=EMFILE,a2=" + Hex(O_PATH | O_DIRECTORY | O_CLOEXEC) + ",call=" + std::to_string(root)}));
  const RunResult r = Drive(s);
  EXPECT_TRUE(r.endedInTime) << PtyDump(s);
  EXPECT_FALSE(r.asked) << PtyDump(s);
  EXPECT_TRUE(r.exit.exited) << "signal " << r.exit.signal;
  EXPECT_EQ(r.exit.code, 4);
  EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(s.out, 4)) << "stdout: [" << s.out << "]";
  lektabtest::ExpectTerminalRestored(s);
  EXPECT_EQ(Met(), "openat EMFILE\n");
  LifeCase untouched{};
  untouched.before = Before::AbsoluteLink;
  untouched.holds = Holds::Earlier;
  untouched.file = File::Same;
  ExpectTable(untouched);
}

// While the question waits, a file of another file system, with the same
// inode number as the table, is mounted over the table's name: the name no
// longer leads to the table, which is then written in place, not replaced
// (a rename over a mount would fail).
TEST_F(TableSteps, AFileMountedOverTheNameMeanwhileLeavesTheTableWrittenInPlace) {
  if (!Root()) GTEST_SKIP() << "mounts need a mount namespace (root)";
  ASSERT_EQ(unshare(CLONE_NEWNS), 0) << strerror(errno);
  ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
  ScratchDir other;
  ASSERT_TRUE(ScratchDirMake(other));
  // Two new file systems number their files alike.
  ASSERT_EQ(mount("lektab-table", dir.path.c_str(), "tmpfs", 0, "size=1m,mode=0755"), 0) << strerror(errno);
  ASSERT_EQ(mount("lektab-other", other.path.c_str(), "tmpfs", 0, "size=1m,mode=0755"), 0) << strerror(errno);
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable, 0644));
  Prepare(Before::Earlier);
  std::string cover;
  for (int i = 0; i < 100 && cover.empty(); ++i) {
    const std::string name = "cover" + std::to_string(i);
    ASSERT_TRUE(ScratchWrite(other, name, "cover", 0644));
    if (lektabtest::IdentityOf(ScratchPath(other, name)).Inode == earlierId.Inode) cover = ScratchPath(other, name);
  }
  ASSERT_FALSE(cover.empty()) << "no file of the other file system has the table's inode number";

  ASSERT_TRUE(Start({"renameat=TRACE"}));
  ASSERT_TRUE(lektabtest::SettledAtQuestion(s)) << PtyDump(s);
  ASSERT_EQ(mount(cover.c_str(), Path("lektion.lis").c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
  ASSERT_TRUE(PtyType(s, "n"));
  const bool converted = lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000") && !s.ended;
  // The listing reads the table again by its name: the mount goes first.
  umount2(Path("lektion.lis").c_str(), MNT_DETACH);
  RunResult r;
  r.asked = true;
  r.converted = converted;
  if (converted && PtyType(s, "\r")) {
    r.listed = lektabtest::SettledAtListing(s, "2000 * 44") && !s.ended;
    if (r.listed) PtyType(s, "\r");
  }
  r.endedInTime = PtyWaitForExit(s, &r.exit);
  std::string covered;
  ScratchRead(other, cover.substr(other.path.size() + 1), &covered);
  umount2(other.path.c_str(), MNT_DETACH);
  ExpectWholeRun(r);
  EXPECT_EQ(covered, "cover") << "the mounted file was written";
  EXPECT_EQ(Met(), "") << "the table was renamed over";
  LifeCase inPlace{};
  inPlace.before = Before::Earlier;
  inPlace.holds = Holds::New;
  inPlace.file = File::Same;
  ExpectTable(inPlace);
  umount2(dir.path.c_str(), MNT_DETACH);
}

// How many of pid's descriptors lead to the file id names (/proc/<pid>/fd,
// each followed to its file, an unnamed or removed one too).
int DescriptorsTo(pid_t pid, const lektabtest::TableIdentity& id) {
  int found = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    struct stat info;
    if (stat(entry.path().c_str(), &info) == 0 && info.st_dev == id.Device && info.st_ino == id.Inode) ++found;
  }
  return found;
}

struct HeldCase {
  const char* name;
  Before before;
  std::vector<const char*> rules;
};

const HeldCase HeldCases[] = {
    {"Replaced", Before::Earlier, {}},
    {"ReplacedByANamedTemporary", Before::Earlier, {"@tmpfile"}},
    {"WrittenInPlace", Before::HardLinked, {}},
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class TableHeld : public TableSteps, public ::testing::WithParamInterface<HeldCase> {};

// Once the table is written the run holds neither the new file nor the
// emptied one; for the listing it opens the table once.
TEST_P(TableHeld, NoDescriptorLeftAfterItsCloseAndOneForTheListing) {
  const HeldCase& c = GetParam();
  Prepare(c.before);
  ASSERT_TRUE(Start(Rules(c.rules)));
  ASSERT_TRUE(lektabtest::SettledAtQuestion(s)) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "n"));
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000")) << PtyDump(s);
  const lektabtest::TableIdentity table = lektabtest::IdentityOf(Path("lektion.lis"));
  ASSERT_TRUE(table.Exists);
  EXPECT_EQ(table.Inode == earlierId.Inode, c.before == Before::HardLinked);
  EXPECT_EQ(DescriptorsTo(s.pid, table), 0) << "the table's file, after its close";
  EXPECT_EQ(DescriptorsTo(s.pid, earlierId), 0) << "the earlier file, after the close";
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(lektabtest::SettledAtListing(s, "2000 * 44")) << PtyDump(s);
  EXPECT_EQ(DescriptorsTo(s.pid, table), 1) << "the table, at the listing";
  ASSERT_TRUE(PtyType(s, "\r"));
  PtyExit exit;
  ASSERT_TRUE(PtyWaitForExit(s, &exit));
  EXPECT_TRUE(exit.exited && exit.code == 0) << "status " << exit.code << ", signal " << exit.signal;
  ExpectTable({"",
               c.before,
               {},
               "",
               0,
               0,
               true,
               true,
               Holds::New,
               c.before == Before::HardLinked ? File::Same : File::Replaced});
}

INSTANTIATE_TEST_SUITE_P(Cases, TableHeld, ::testing::ValuesIn(HeldCases),
                         [](const ::testing::TestParamInfo<HeldCase>& param) { return param.param.name; });

// A walk that stops at a name it cannot look at (fstat failing) holds nothing
// afterwards: the help file's walk fails, so the run goes on without the help
// file, and no descriptor of the walk stays open meanwhile.
TEST_F(TableSteps, AWayThatCannotBeLookedAtLeavesNoDescriptorOpen) {
  ASSERT_TRUE(ScratchWrite(dir, "SysHelp.Hlp", "help", 0644));
  const lektabtest::TableIdentity help = lektabtest::IdentityOf(Path("SysHelp.Hlp"));
  ASSERT_TRUE(Start({"newfstatat=EIO,fd~" + Path("SysHelp.Hlp") + ",a3&0x1000=0x1000,call=1"}));
  const RunResult r = lektabtest::DriveWholeRun(s, [&] { EXPECT_EQ(DescriptorsTo(s.pid, help), 0); });
  ExpectWholeRun(r);
  EXPECT_EQ(Met(), "newfstatat EIO\n");
}

struct FlushCase {
  const char* name;
  Before before;
  bool named;                  // no unnamed files: a named temporary
  const char* log;             // the flushes, links and renames, in their order
  const char* more = nullptr;  // a rule more
};

// The new table's bytes are flushed before it takes the table's name, and the
// folder after it, so that after a power loss the name leads to the earlier
// table's emptied file or to the whole new one. In place, the table's flush.
const FlushCase FlushCases[] = {
    {"Replaced", Before::Earlier, false, "fsync TRACE\nlinkat TRACE\nrenameat TRACE\nfsync TRACE\n"},
    {"ReplacedByANamedTemporary", Before::Earlier, true,
     "openat EOPNOTSUPP\nfsync TRACE\nrenameat TRACE\nfsync TRACE\n"},
    {"WrittenInPlace", Before::HardLinked, false, "fsync TRACE\n"},
    // A file system without extended attributes (the table's list of them
    // fails with EOPNOTSUPP, as no unnamed file would): the unnamed file.
    {"NoExtendedAttributes", Before::Earlier, false,
     "flistxattr EOPNOTSUPP\nfsync TRACE\nlinkat TRACE\nrenameat TRACE\nfsync TRACE\n", "flistxattr=EOPNOTSUPP"},
};

void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }

class TableFlushes : public TableSteps, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(TableFlushes, TheBytesBeforeTheNameAndTheFolderAfterIt) {
  const FlushCase& c = GetParam();
  Prepare(c.before);
  std::vector<std::string> rules = {"fsync=TRACE,fd~" + dir.path, "linkat=TRACE", "renameat=TRACE"};
  if (c.named) rules.insert(rules.begin(), TmpfileRefused("EOPNOTSUPP"));
  if (c.more != nullptr) rules.insert(rules.begin(), c.more);
  ASSERT_TRUE(Start(rules));
  ExpectWholeRun(Drive(s));
  EXPECT_EQ(Met(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Cases, TableFlushes, ::testing::ValuesIn(FlushCases),
                         [](const ::testing::TestParamInfo<FlushCase>& param) { return param.param.name; });

// A named temporary that has become the table is no longer the ending's to
// remove: a run ended at the listing removes nothing.
TEST_F(TableSteps, ANamedTemporaryThatBecameTheTableIsNotRemovedAtTheEnd) {
  Prepare(Before::Earlier);
  ASSERT_TRUE(Start({TmpfileRefused("EOPNOTSUPP"), "unlinkat=TRACE,a2=0", "unlink=TRACE"}));
  ASSERT_TRUE(lektabtest::SettledAtQuestion(s)) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "n"));
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000")) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(lektabtest::SettledAtListing(s, "2000 * 44")) << PtyDump(s);
  ASSERT_EQ(kill(s.pid, SIGTERM), 0);
  PtyExit exit;
  ASSERT_TRUE(PtyWaitForExit(s, &exit));
  EXPECT_TRUE(exit.exited && exit.code == 128 + SIGTERM) << "status " << exit.code << ", signal " << exit.signal;
  EXPECT_EQ(Met(), "openat EOPNOTSUPP\n") << "a removal at the end";
  ExpectTable({"", Before::Earlier, {}, "", 0, 0, true, true, Holds::New, File::Replaced});
}

// As root an unnamed file can be named without /proc (linkat with
// AT_EMPTY_PATH): the new table is one, no named temporary is made.
TEST_F(TableSteps, AsRootWithoutProcTheNewTableIsStillAnUnnamedFile) {
  if (!Root()) GTEST_SKIP() << "hiding /proc needs a mount namespace (root)";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime reads /proc at the start of every program (the ordinary build runs this)";
#endif
  ASSERT_EQ(unshare(CLONE_NEWNS), 0) << strerror(errno);
  ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);
  ASSERT_EQ(mount("noproc", "/proc", "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=4k,mode=0555"), 0)
      << strerror(errno);
  Prepare(Before::Earlier);
  ASSERT_TRUE(Start({"openat=TRACE,a2&0xc0=0xc0,a3=0600", "linkat=TRACE", "renameat=TRACE"}));
  const RunResult r = Drive(s);
  umount2("/proc", MNT_DETACH);
  ExpectWholeRun(r);
  EXPECT_EQ(Met(), "linkat TRACE\nrenameat TRACE\n") << "a named temporary was made";
  ExpectTable({"", Before::Earlier, {}, "", 0, 0, true, true, Holds::New, File::Replaced});
}

// ----- A named temporary table at every end but SIGKILL -----

struct EndCase {
  const char* name;
  int signal;  // sent to lektab; 0: the terminal hangs up
  int status;  // its exit status
  TableAfter table;
};

// Ctrl-Break (SIGINT) lets the flush go on and the table take its name; the
// break ends the program at the next key read.
const EndCase EndCases[] = {
    {"SIGTERM", SIGTERM, 128 + SIGTERM, TableAfter::Emptied}, {"SIGHUP", SIGHUP, 128 + SIGHUP, TableAfter::Emptied},
    {"SIGQUIT", SIGQUIT, 128 + SIGQUIT, TableAfter::Emptied}, {"SIGUSR1", SIGUSR1, 128 + SIGUSR1, TableAfter::Emptied},
    {"TerminalHangsUp", 0, -1, TableAfter::Emptied},          {"SIGINT", SIGINT, 255, TableAfter::New},
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class NamedTemporaryAtAnEnd : public SyscallFaults, public ::testing::WithParamInterface<EndCase> {};

// The named temporary file holds the new table, and the process is held in the
// flush that would make it lasting, when the program ends: the temporary is
// removed and the table stays as the run left it, emptied.
TEST_P(NamedTemporaryAtAnEnd, RemovesTheTemporary) {
  const EndCase& c = GetParam();
  WithEarlierTable();
  ASSERT_TRUE(Start({TmpfileRefused("EOPNOTSUPP"), "fsync=HOLD,call=1,fd~" + dir.path + "/.lektion-"}));
  ASSERT_TRUE(lektabtest::SettledAtQuestion(s)) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "n"));
  ASSERT_TRUE(PtyWaitFor(s, [this](const PtySession&) { return Met().find("fsync HOLD") != std::string::npos; }))
      << "never held in the flush: " << Met() << "\n"
      << PtyDump(s);
  const std::vector<std::string> held = Temporaries(dir.path);
  ASSERT_EQ(held.size(), 1u) << "the named temporary file, not yet renamed";
  EXPECT_TRUE(held[0].size() == 15 &&
              std::all_of(held[0].begin() + 9, held[0].end(),
                          [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; }))
      << "not .lektion- and six letters or digits: " << held[0];
  if (c.signal != 0) {
    ASSERT_EQ(kill(s.pid, c.signal), 0);
  } else {
    close(s.master);
    s.master = -1;
  }
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e)) << "still running after " << c.name;
  EXPECT_TRUE(e.exited) << "died by signal " << e.signal;
  if (c.status >= 0) {
    EXPECT_EQ(e.code, c.status);
  } else {
    EXPECT_TRUE(e.code == 128 + SIGHUP || e.code == 1) << "status " << e.code;
  }
  EXPECT_EQ(Temporaries(dir.path), std::vector<std::string>());
  if (c.table == TableAfter::New) {
    EXPECT_TRUE(Table() == NewTable()) << "lektion.lis: " << Table().size() << " bytes";
  } else {
    EXPECT_EQ(Table(), "") << "lektion.lis: " << Table().size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, NamedTemporaryAtAnEnd, ::testing::ValuesIn(EndCases),
                         [](const ::testing::TestParamInfo<EndCase>& param) { return param.param.name; });

// A named temporary is made for its owner alone (0600): until it has the
// table's owner and mode, no other user may read or write the new table
// through its name in the folder. Seen while the program is held in the
// change of its mode, then ended there.
TEST_F(TableSteps, ANamedTemporaryIsTheOwnersAloneUntilItTakesTheTablesMode) {
  Prepare(Before::Earlier);
  ASSERT_TRUE(Start(Rules({"@tmpfile", "fchmod=HOLD,call=1,fd~@.lektion-"})));
  ASSERT_TRUE(lektabtest::SettledAtQuestion(s)) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "n"));
  ASSERT_TRUE(PtyWaitFor(s, [this](const PtySession&) { return Met().find("fchmod HOLD") != std::string::npos; }))
      << "never held in the change of mode: " << Met() << "\n"
      << PtyDump(s);
  const std::vector<std::string> held = Temporaries(dir.path);
  ASSERT_EQ(held.size(), 1u) << "the named temporary file";
  struct stat temporary;
  ASSERT_EQ(stat(Path(held[0].c_str()).c_str(), &temporary), 0);
  EXPECT_EQ(temporary.st_mode & 07777, 0600u) << "mode " << std::oct << (temporary.st_mode & 07777);
  ASSERT_EQ(kill(s.pid, SIGTERM), 0);
  PtyExit exit;
  ASSERT_TRUE(PtyWaitForExit(s, &exit)) << PtyDump(s);
  EXPECT_TRUE(exit.exited && exit.code == 128 + SIGTERM) << "status " << exit.code << ", signal " << exit.signal;
  ExpectTable({"", Before::Earlier, {}, "", 0, 0, true, false, Holds::Emptied, File::Same});
}

// True when signal is pending for process pid: sent, and not taken because
// the process holds it (its own or its process's pending set in
// /proc/PID/status).
bool SignalPending(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    const unsigned long long set = std::stoull(line.substr(7), nullptr, 16);
    if ((set >> (signal - 1)) & 1) return true;
  }
  return false;
}

// An ending signal that comes while the new table is being renamed over the
// emptied one waits until the rename is done: the end then finds the new table
// whole under its name and no temporary name beside it.
class DuringTheRename : public SyscallFaults, public ::testing::WithParamInterface<int> {};

TEST_P(DuringTheRename, AnEndingSignalWaitsUntilTheTableHasItsName) {
  const int signal = GetParam();
  WithEarlierTable();
  ScratchDir release;
  ASSERT_TRUE(ScratchDirMake(release));
  const std::string go = ScratchPath(release, "go");
  ASSERT_TRUE(Start({"renameat=WAIT:" + go + ",call=1,fd~" + dir.path}));
  ASSERT_TRUE(lektabtest::SettledAtQuestion(s)) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "n"));
  ASSERT_TRUE(PtyWaitFor(s, [this](const PtySession&) { return Met().find("renameat WAIT") != std::string::npos; }))
      << "never in the rename: " << Met() << "\n"
      << PtyDump(s);
  ASSERT_EQ(Temporaries(dir.path).size(), 1u) << "the new table's temporary name, not yet renamed";
  ASSERT_EQ(kill(s.pid, signal), 0);
  // The signal has reached lektab: taken, or held until the rename is done.
  ASSERT_TRUE(PtyWaitFor(s, [signal](const PtySession& t) { return t.ended || SignalPending(t.pid, signal); }))
      << PtyDump(s);
  ASSERT_TRUE(ScratchWrite(release, "go", ""));
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e)) << "still running after the signal";
  EXPECT_TRUE(e.exited) << "died by signal " << e.signal;
  EXPECT_EQ(e.code, 128 + signal);
  EXPECT_TRUE(Table() == NewTable()) << "lektion.lis: " << Table().size() << " bytes";
  EXPECT_EQ(Temporaries(dir.path), std::vector<std::string>());
  lektabtest::ExpectTerminalRestored(s);
}

INSTANTIATE_TEST_SUITE_P(Signals, DuringTheRename, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string("SIG") + sigabbrev_np(param.param);
                         });

// A named temporary that was dropped (it could not be given the table's owner
// or mode, or not be looked at; the table is then written in place) is no
// longer the ending's to remove: its name is free again, and a file that
// takes it before the program ends (here while the wait after the pass waits)
// is another's, which an end by a signal or a break must leave alone.
struct DroppedCase {
  const char* name;
  const char* rule;  // as Rules takes them: what makes the new file be dropped
  const char* met;   // its line in the log
  int signal;        // what ends the program at the wait
  int status;
  bool root = false;  // the refusal needs a table of another user
};

const DroppedCase DroppedCases[] = {
    {"ModeRefusedThenSIGTERM", "fchmod=EPERM,fd~@.lektion-", "fchmod EPERM", SIGTERM, 128 + SIGTERM},
    {"NotLookedAtThenSIGHUP", "newfstatat=EIO,fd~@.lektion-", "newfstatat EIO", SIGHUP, 128 + SIGHUP},
    {"OwnerRefusedThenCtrlBreak", "fchown=EPERM,fd~@.lektion-", "fchown EPERM", SIGINT, 255, true},
};

void PrintTo(const DroppedCase& c, std::ostream* os) { *os << c.name; }

class DroppedTemporaryAtAnEnd : public TableSteps, public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(DroppedTemporaryAtAnEnd, LeavesAFileThatTookItsNameAlone) {
  const DroppedCase& c = GetParam();
  if (c.root && !Root()) GTEST_SKIP() << "a table of another user needs root to set up";
  Prepare(Before::Earlier);
  // The temporary's name is random: the folder's creations tell it.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0) << strerror(errno);
  ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CREATE), 0) << strerror(errno);
  ASSERT_TRUE(Start(Rules({"@tmpfile", c.rule})));
  ASSERT_TRUE(lektabtest::SettledAtQuestion(s)) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "n"));
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000")) << PtyDump(s);
  std::vector<std::string> made;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if (e->len > 0 && std::string(e->name).rfind(".lektion-", 0) == 0) made.emplace_back(e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(watch);
  ASSERT_EQ(made.size(), 1u) << "one named temporary, made and dropped";
  EXPECT_EQ(Temporaries(dir.path), std::vector<std::string>()) << "the dropped temporary is gone";
  ASSERT_TRUE(ScratchWrite(dir, made[0], "a file of its own", 0644));
  ASSERT_EQ(kill(s.pid, c.signal), 0);
  PtyExit exit;
  ASSERT_TRUE(PtyWaitForExit(s, &exit)) << PtyDump(s);
  EXPECT_TRUE(exit.exited && exit.code == c.status) << "status " << exit.code << ", signal " << exit.signal;
  std::string kept;
  EXPECT_TRUE(ScratchRead(dir, made[0], &kept) && kept == "a file of its own") << made[0] << " was removed";
  ASSERT_EQ(unlink(Path(made[0].c_str()).c_str()), 0);
  EXPECT_EQ(Count(Met(), std::string(c.met) + "\n"), 1u) << Met();
  ExpectTable({"", Before::Earlier, {}, "", 0, 0, true, true, Holds::New, File::Same});
}

INSTANTIATE_TEST_SUITE_P(Ends, DroppedTemporaryAtAnEnd, ::testing::ValuesIn(DroppedCases),
                         [](const ::testing::TestParamInfo<DroppedCase>& param) { return param.param.name; });

}  // namespace

// ----- A terminal that fails its writes and waits -----

// The terminal fails every write after the first (a terminal gone, EIO), or
// the wait for it fails: the program ends as one that lost its terminal
// (status 1), at once, without trying the terminal again and again.
const RuleCase TerminalFaults[] = {
    {"WritesFail", "write=EIO,fd~/dev/tty,from=2", "write EIO"},
    {"WaitFails", "poll=EINVAL", "poll EINVAL"},
};

class TerminalFails : public SyscallFaults, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(TerminalFails, EndsTheRunAsTerminalLost) {
  const RuleCase& c = GetParam();
  ASSERT_TRUE(Start({c.rule}));
  PtyExit exit;
  ASSERT_TRUE(PtyWaitForExit(s, &exit)) << PtyDump(s);
  EXPECT_TRUE(exit.exited) << "signal " << exit.signal;
  EXPECT_EQ(exit.code, 1);
  // Each fault met is logged: the loss is seen at the first and the ending's
  // own output tries the terminal once more, never in a loop.
  // The supervisor logs as it answers, and may do so after the program ended.
  std::string met = Met();
  for (int tries = 0; tries < 1000 && Count(met, c.met) == 0; ++tries) {
    usleep(10000);
    met = Met();
  }
  ASSERT_NE(Count(met, c.met), 0u) << "the fault was never met";
  EXPECT_LE(Count(met, c.met), 3u) << met;
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalFails, ::testing::ValuesIn(TerminalFaults), lektabtest::RuleCaseName);

// ----- The input's and the help file's opens, and calls a run gets over -----

namespace {

// The opens of the record files (read and write, without waiting), and of
// the help file and of a FIFO input (read only), told apart by their flags.
const unsigned long RecordOpen = O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
const unsigned long ReadOnlyOpen = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;

// What zorvinta.txt is.
enum class InputKind {
  Regular,  // SmallTable
  Fifo,     // a FIFO: with no writer where the run stops at its open, else fed SmallTable
};

class FileFaults : public SyscallFaults {
 protected:
  // Rules as Rules takes them, and more: "@record", "@text" or "@fifo" for
  // openat failing at such an open with EMFILE (or the errno after "="),
  // "@kind" for the look at what zorvinta.txt is once open (fstat) failing
  // with EIO; each followed by more conditions (",call=2").
  std::vector<std::string> FileRules(const std::vector<const char*>& given) const {
    std::vector<std::string> expanded;
    for (const char* rule : given) {
      std::string text = rule;
      for (const auto& [word, flags] :
           {std::pair{"@record", RecordOpen}, std::pair{"@text", ReadOnlyOpen}, std::pair{"@fifo", ReadOnlyOpen}}) {
        if (text.rfind(word, 0) != 0) continue;
        std::string rest = text.substr(std::strlen(word));
        std::string error = "EMFILE";
        if (rest.rfind('=', 0) == 0) {
          const std::size_t comma = rest.find(',');
          error = rest.substr(1, comma == std::string::npos ? std::string::npos : comma - 1);
          rest = comma == std::string::npos ? "" : rest.substr(comma);
        }
        text = "openat=" + error + ",a2=" + Hex(flags) + rest;
      }
      if (text.rfind("@kind", 0) == 0) {
        text =
            "newfstatat=EIO,a3&" + Hex(AT_EMPTY_PATH) + "=" + Hex(AT_EMPTY_PATH) + ",fd~@zorvinta.txt" + text.substr(5);
      }
      expanded.push_back(text);
    }
    std::vector<const char*> words;
    for (const std::string& text : expanded) words.push_back(text.c_str());
    return Rules(words);
  }

  // How many of lektab's descriptors lead to path (/proc/PID/fd).
  int DescriptorsTo(const std::string& path) const {
    int found = 0;
    const std::string folder = "/proc/" + std::to_string(s.pid) + "/fd";
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d)) {
      char target[4096];
      const ssize_t n = readlink((folder + "/" + e->d_name).c_str(), target, sizeof target);
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) ++found;
    }
    closedir(d);
    return found;
  }

  // At the question lektab holds the input once and one folder, the table's.
  void ExpectHeldAtTheQuestion() {
    EXPECT_EQ(DescriptorsTo(Path("zorvinta.txt")), 1) << "descriptors of the input";
    EXPECT_EQ(DescriptorsTo(dir.path), 1) << "descriptors of the folder";
  }

  void FifoInput() {
    ASSERT_EQ(unlink(Path("zorvinta.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("zorvinta.txt").c_str(), 0644), 0);
  }

  // Once lektab has opened the FIFO input, writes SmallTable into it and goes.
  void FeedFifo() {
    int writer = -1;
    ASSERT_TRUE(PtyWaitFor(s,
                           [&](const PtySession& t) {
                             writer = open(Path("zorvinta.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                             return writer >= 0 || t.ended;
                           }))
        << "lektab never opened zorvinta.txt\n"
        << PtyDump(s);
    ASSERT_GE(writer, 0) << "lektab ended: " << s.out;
    const std::size_t length = std::strlen(SmallTable);
    EXPECT_EQ(write(writer, SmallTable, length), static_cast<ssize_t>(length));
    close(writer);
  }
};

struct OpenFailCase {
  const char* name;
  std::vector<const char*> rules;  // as FileRules takes them
  int code;
  bool asked;     // the failure comes after the question
  bool newTable;  // ... after the table was written whole, else before the table was opened
  InputKind input = InputKind::Regular;
  bool helpFile = false;  // a help file SysHelp.Hlp lies there
};

// clang-format off
const OpenFailCase OpenFailCases[] = {
    // The table cannot be opened again for the listing (the 1st to 3rd such
    // opens: the help file's probe, the input, the input again after the probe).
    {"ReopenForTheListingFails", {"@record,call=4"}, 4, true, true},
    // The help file is there but cannot be opened.
    {"HelpFileOpenFails", {"@text"}, 4, false, false, InputKind::Regular, true},
    // A FIFO input: its open fails; its kind cannot be told once open (never
    // opened as another file then, which would make the program its writer
    // and its end never come); gone between the look at it and its open (the
    // open as an ordinary file says so); may not be read and written, by its
    // name where /proc is missing.
    {"FifoOpenFails", {"@fifo"}, 4, false, false, InputKind::Fifo},
    {"FifoKindUnknown", {"@kind,call=2"}, 161, false, false, InputKind::Fifo},
    {"FifoGoneAtItsOpen", {"@fifo=ENOENT", "@record=ENOENT,call=2"}, 2, false, false, InputKind::Fifo},
    {"FifoRefusedByNameWithoutProc", {"faccessat2=ENOENT,call=1", "faccessat2=EACCES,call=1"}, 5, false, false,
     InputKind::Fifo},
};
// clang-format on

void PrintTo(const OpenFailCase& c, std::ostream* os) { *os << c.name; }

class OpenFails : public FileFaults, public ::testing::WithParamInterface<OpenFailCase> {};

// The run stops with the open's code and report, the terminal as it was, and
// the table as the run left it: the new one, or the earlier one untouched.
TEST_P(OpenFails, StopsWithItsCode) {
  const OpenFailCase& c = GetParam();
  WithEarlierTable();
  if (c.input == InputKind::Fifo) FifoInput();
  if (c.helpFile) {
    ASSERT_TRUE(ScratchWrite(dir, "SysHelp.Hlp", "help", 0644));
  }
  ASSERT_TRUE(Start(FileRules(c.rules)));
  const RunResult r = Drive(s);
  EXPECT_EQ(r.asked, c.asked) << PtyDump(s);
  EXPECT_EQ(r.converted, c.newTable) << PtyDump(s);
  EXPECT_FALSE(r.listed);
  EXPECT_TRUE(r.endedInTime) << PtyDump(s);
  EXPECT_TRUE(r.exit.exited && r.exit.code == c.code) << "status " << r.exit.code << ", signal " << r.exit.signal;
  EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(s.out, c.code)) << "stdout: [" << s.out << "] stderr: [" << s.err << "]";
  lektabtest::ExpectTerminalRestored(s);
  EXPECT_TRUE(Table() == (c.newTable ? NewTable() : EarlierTable())) << "lektion.lis: " << Table().size() << " bytes";
  EXPECT_EQ(Temporaries(dir.path), std::vector<std::string>());
  EXPECT_NE(Met(), "") << "the fault was never met";
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenFails, ::testing::ValuesIn(OpenFailCases),
                         [](const ::testing::TestParamInfo<OpenFailCase>& param) { return param.param.name; });

struct OverCase {
  const char* name;
  std::vector<const char*> rules;  // as FileRules takes them
  InputKind input = InputKind::Regular;
  bool closes = true;  // the closes are made (a close failed by the rules is not)
};

// clang-format off
const OverCase OverCases[] = {
    // A read that a signal interrupts, or that would wait after poll said it
    // would not, is made again (after a pause, for the latter).
    {"InputReadInterrupted", {"read=EINTR,call=1,fd~@zorvinta.txt"}},
    {"InputReadWouldWait", {"read=EAGAIN,call=1,fd~@zorvinta.txt"}},
    {"FifoReadInterrupted", {"read=EINTR,call=1,fd~@zorvinta.txt"}, InputKind::Fifo},
    {"FifoReadWouldWait", {"read=EAGAIN,call=1,fd~@zorvinta.txt"}, InputKind::Fifo},
    // So is a write of the table.
    {"TableWriteInterrupted", {"write=EINTR,call=1,fd~@"}},
    // A close that a signal interrupts has closed the descriptor (Linux).
    {"InputClosesInterrupted", {"close=EINTR,fd~@zorvinta.txt"}, InputKind::Regular, false},
    {"TableClosesInterrupted", {"close=EINTR,fd~@lektion.lis"}, InputKind::Regular, false},
    // A FIFO's access is checked by its name where /proc is missing.
    {"FifoCheckedByNameWithoutProc", {"faccessat2=ENOENT,call=1"}, InputKind::Fifo},
    // The input's kind cannot be told after the probe (the 3rd look: the 1st
    // and 2nd are the way's, at the two opens): it is read again from the
    // start the file kept, as a FIFO is.
    {"InputKindUnknownAfterTheProbe", {"@kind,call=3"}},
    // The table's flags cannot be read: it is written as it was opened.
    {"TableFlagsUnknown", {"fcntl=EIO,a1=3,fd~@lektion.lis"}},
};
// clang-format on

void PrintTo(const OverCase& c, std::ostream* os) { *os << c.name; }

class RunGetsOver : public FileFaults, public ::testing::WithParamInterface<OverCase> {};

// The whole run, as without the fault.
TEST_P(RunGetsOver, TheWholeRunAsWithoutIt) {
  const OverCase& c = GetParam();
  WithEarlierTable();
  if (c.input == InputKind::Fifo) FifoInput();
  ASSERT_TRUE(Start(FileRules(c.rules)));
  if (c.input == InputKind::Fifo) FeedFifo();
  ExpectWholeRun(lektabtest::DriveWholeRun(s, [this, &c] {
    if (c.closes) ExpectHeldAtTheQuestion();
  }));
  EXPECT_NE(Met(), "") << "the fault was never met";
}

INSTANTIATE_TEST_SUITE_P(Cases, RunGetsOver, ::testing::ValuesIn(OverCases),
                         [](const ::testing::TestParamInfo<OverCase>& param) { return param.param.name; });

// The FIFO input is replaced by a regular file just as it is opened (the open
// held until a signal with SA_RESTART makes it again): the file that is there
// then is read, as an ordinary file.
TEST_F(FileFaults, AFifoInputReplacedByAFileAsItIsOpenedIsReadAsTheFile) {
  WithEarlierTable();
  FifoInput();
  ASSERT_TRUE(Start({"openat=HOLD,call=1,a2=" + Hex(ReadOnlyOpen)}));
  ASSERT_TRUE(PtyWaitFor(s, [this](const PtySession&) { return Met().find("openat HOLD") != std::string::npos; }))
      << "the FIFO's open was never held\n"
      << PtyDump(s);
  ASSERT_TRUE(ScratchWrite(dir, "replacing", SmallTable, 0644));
  ASSERT_EQ(rename(Path("replacing").c_str(), Path("zorvinta.txt").c_str()), 0);
  ASSERT_EQ(kill(s.pid, SIGWINCH), 0);
  ExpectWholeRun(lektabtest::DriveWholeRun(s, [this] { ExpectHeldAtTheQuestion(); }));
}

struct DeviceFlushCase {
  const char* name;
  const char* error;  // what the flush of the FIFO table fails with
  int code;           // 0: no failure
};

void PrintTo(const DeviceFlushCase& c, std::ostream* os) { *os << c.name; }

// A device or FIFO that cannot be flushed (EINVAL, EROFS) has nothing to
// flush: no failure, as for one that is flushed. Any other failure of its
// flush stops after the pass.
const DeviceFlushCase DeviceFlushCases[] = {
    {"Flushed", "RETURN:0", 0},
    {"NothingToFlush", "EROFS", 0},
    {"FlushFails", "EIO", 160},
    {"FlushFindsTheDiskFull", "ENOSPC", 101},
};

class DeviceTableFlush : public FileFaults, public ::testing::WithParamInterface<DeviceFlushCase> {};

TEST_P(DeviceTableFlush, FailsOnlyWhenThereIsSomethingToFlush) {
  const DeviceFlushCase& c = GetParam();
  ASSERT_EQ(mkfifo(Path("lektion.lis").c_str(), 0600), 0);
  const int reader = open(Path("lektion.lis").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << strerror(errno);
  ASSERT_TRUE(Start({std::string("fsync=") + c.error + ",fd~" + Path("lektion.lis")}));
  ASSERT_TRUE(lektabtest::SettledAtQuestion(s)) << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "n"));
  if (c.code == 0) {
    EXPECT_TRUE(lektabtest::SettledAtFirstWait(s, "3 * 300 * 2000") && !s.ended) << s.out << "\n" << PtyDump(s);
  } else {
    PtyExit exit;
    ASSERT_TRUE(PtyWaitForExit(s, &exit)) << PtyDump(s);
    EXPECT_TRUE(exit.exited && exit.code == c.code) << exit.code << " " << exit.signal;
    EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(s.out, c.code)) << "stdout: [" << s.out << "]";
    lektabtest::ExpectTerminalRestored(s);
  }
  // The bytes went to the reader before the flush.
  std::string got(4096, '\0');
  const ssize_t n = read(reader, got.data(), got.size());
  close(reader);
  EXPECT_TRUE(n == 2000 && got.substr(0, 2000) == NewTable()) << n << " bytes";
  EXPECT_NE(Met(), "") << "the fault was never met";
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceTableFlush, ::testing::ValuesIn(DeviceFlushCases),
                         [](const ::testing::TestParamInfo<DeviceFlushCase>& param) { return param.param.name; });

}  // namespace
