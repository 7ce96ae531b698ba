// End-to-end runs of lektab against faults of its two files, in an 80 x 25
// pseudo-terminal: a missing, unreadable or unwritable zorvinta.txt, a folder
// that may not be written, a lektion.lis that is read-only, a directory or a
// symbolic link (good, dangling, looping, or through a plain file), a file size
// limit, a full disk, a read-only file system, and too few file descriptors.
//
// Every fault is checked the same way: its exit status, the one-line report on
// standard output (captured apart from the screen), the terminal's modes as
// they were before the start, an earlier lektion.lis byte for byte as it was,
// no new lektion.lis where none was, and no temporary ".lektion-*" left in any
// folder the run could write to. "Access denied" cases run as uid 65534 when
// the tests run as root, each after a control run as the same user on the same
// files without the fault, which must end normally.
//
// The program comes from LEKTAB_BINARY (CTest sets it); each test runs it in a
// scratch directory of its own.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   the names of the fixture's tables and users
//   Files of the fixtures
//   Driving a run
//   The faults                table of the faults at every file operation
//   A table the user may write, in a folder the user may not
//   The location of a report
//   Symbolic links that work
//   Limits set on the program: file size, open files
//   Full and read-only file systems
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"
#include "support/report.h"

namespace {

using lektabtest::EarlierTable;
using lektabtest::ExpectTerminalRestored;
using lektabtest::IsRuntimeErrorReport;
using lektabtest::Question;
using lektabtest::RuntimeErrorLocation;
using lektabtest::SmallTable;

constexpr uid_t Nobody = 65534;

// The table a whole run on SmallTable writes.
std::string NewTable() { return lektabtest::SmallTableResult(); }

// ----- Files of the fixtures -----

bool Root() { return geteuid() == 0; }

// Gives path to the user the program runs as; as a plain user it already is.
bool GiveToUser(const std::string& path) { return !Root() || lchown(path.c_str(), Nobody, Nobody) == 0; }

bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string LinkText(const std::string& path) {
  char text[4096];
  const ssize_t n = readlink(path.c_str(), text, sizeof text);
  return n < 0 ? std::string() : std::string(text, static_cast<size_t>(n));
}

bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// Names of temporary tables (".lektion-*") in dir and its subfolders.
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    if (name.rfind(".lektion-", 0) == 0) found.push_back(path);
    if (IsDirectory(path)) {
      for (const std::string& inner : Temporaries(path)) found.push_back(inner);
    }
  }
  closedir(d);
  return found;
}

std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += " " + name;
  return text;
}

// ----- Driving a run -----

// How far a run got before it ended.
using lektabtest::RunResult;

// The whole run on SmallTable, with atQuestion (if any) run while the
// question waits.
RunResult Drive(PtySession& s, const std::function<void()>& atQuestion = nullptr) {
  return lektabtest::DriveWholeRun(s, atQuestion, Question);
}

// ----- The faults -----

// Where the earlier table of a case lies, relative to the scratch directory.
enum class Earlier { None, AtTableName, AtLinkTarget };

struct FaultCase {
  const char* name;
  // Builds the fixture in dir; with fault false the same files without the
  // fault, on which a run must end normally (the control of unprivileged cases).
  bool (*make)(const ScratchDir& dir, bool fault);
  bool unprivileged;
  int code;
  bool asked;              // the fault comes after the question
  Earlier earlier;         // where an earlier table lies that must stay
  const char* linkTarget;  // lektion.lis is a link with this text that must stay
};

// The scratch directory and SmallTable as the program's user's own.
bool MakeOwnFolder(const ScratchDir& dir) {
  return chmod(dir.path.c_str(), 0755) == 0 && GiveToUser(dir.path) &&
         ScratchWrite(dir, "zorvinta.txt", SmallTable, 0644) && GiveToUser(ScratchPath(dir, "zorvinta.txt"));
}

bool WriteEarlier(const ScratchDir& dir, const char* name) {
  return ScratchWrite(dir, name, EarlierTable(), 0644) && GiveToUser(ScratchPath(dir, name));
}

bool InputMissing(const ScratchDir& dir, bool fault) {
  return MakeOwnFolder(dir) && WriteEarlier(dir, "lektion.lis") &&
         (!fault || unlink(ScratchPath(dir, "zorvinta.txt").c_str()) == 0);
}

bool InputMissingNoTable(const ScratchDir& dir, bool fault) {
  return MakeOwnFolder(dir) && (!fault || unlink(ScratchPath(dir, "zorvinta.txt").c_str()) == 0);
}

bool InputDirectory(const ScratchDir& dir, bool fault) {
  if (!MakeOwnFolder(dir) || !WriteEarlier(dir, "lektion.lis")) return false;
  if (!fault) return true;
  const std::string input = ScratchPath(dir, "zorvinta.txt");
  return unlink(input.c_str()) == 0 && mkdir(input.c_str(), 0755) == 0 && GiveToUser(input);
}

bool InputReadOnly(const ScratchDir& dir, bool fault) {
  return MakeOwnFolder(dir) && WriteEarlier(dir, "lektion.lis") &&
         chmod(ScratchPath(dir, "zorvinta.txt").c_str(), fault ? 0444 : 0644) == 0;
}

bool InputUnreadable(const ScratchDir& dir, bool fault) {
  return MakeOwnFolder(dir) && WriteEarlier(dir, "lektion.lis") &&
         chmod(ScratchPath(dir, "zorvinta.txt").c_str(), fault ? 0200 : 0644) == 0;
}

bool FolderNotWritable(const ScratchDir& dir, bool fault) {
  return MakeOwnFolder(dir) && chmod(dir.path.c_str(), fault ? 0555 : 0755) == 0;
}

bool FolderNotWritableWithTable(const ScratchDir& dir, bool fault) {
  return MakeOwnFolder(dir) && WriteEarlier(dir, "lektion.lis") && chmod(dir.path.c_str(), fault ? 0555 : 0755) == 0;
}

bool TableReadOnly(const ScratchDir& dir, bool fault) {
  return MakeOwnFolder(dir) && WriteEarlier(dir, "lektion.lis") &&
         chmod(ScratchPath(dir, "lektion.lis").c_str(), fault ? 0444 : 0644) == 0;
}

bool TableDirectory(const ScratchDir& dir, bool) {
  return MakeOwnFolder(dir) && mkdir(ScratchPath(dir, "lektion.lis").c_str(), 0755) == 0;
}

// A folder "real" beside the table name, with an earlier table "real/table.lis".
bool MakeRealFolder(const ScratchDir& dir) {
  const std::string real = ScratchPath(dir, "real");
  return mkdir(real.c_str(), 0755) == 0 && GiveToUser(real) && WriteEarlier(dir, "real/table.lis");
}

bool Link(const ScratchDir& dir, const std::string& target, const char* name) {
  const std::string link = ScratchPath(dir, name);
  return symlink(target.c_str(), link.c_str()) == 0 && GiveToUser(link);
}

bool TableLinkToDirectory(const ScratchDir& dir, bool) {
  return MakeOwnFolder(dir) && MakeRealFolder(dir) && Link(dir, "real", "lektion.lis");
}

// A plain file "plain" where a folder would have to be.
bool MakePlainFile(const ScratchDir& dir) {
  return ScratchWrite(dir, "plain", "not a folder\n", 0644) && GiveToUser(ScratchPath(dir, "plain"));
}

bool TableLinkThroughFile(const ScratchDir& dir, bool) {
  return MakeOwnFolder(dir) && MakePlainFile(dir) && Link(dir, "plain/lektion.lis", "lektion.lis");
}

bool InputLinkThroughFile(const ScratchDir& dir, bool) {
  return MakeOwnFolder(dir) && WriteEarlier(dir, "lektion.lis") && MakePlainFile(dir) &&
         unlink(ScratchPath(dir, "zorvinta.txt").c_str()) == 0 && Link(dir, "plain/zorvinta.txt", "zorvinta.txt");
}

bool TableLinkIntoMissingFolder(const ScratchDir& dir, bool) {
  return MakeOwnFolder(dir) && Link(dir, "missing/lektion.lis", "lektion.lis");
}

bool TableLinkLoop(const ScratchDir& dir, bool) {
  return MakeOwnFolder(dir) && Link(dir, "lektion.lis", "lektion.lis");
}

// lektion.lis leads into a loop of two other links, "a" and "b".
bool TableLinkIntoLoop(const ScratchDir& dir, bool) {
  return MakeOwnFolder(dir) && Link(dir, "b", "a") && Link(dir, "a", "b") && Link(dir, "a", "lektion.lis");
}

bool InputLinkLoop(const ScratchDir& dir, bool) {
  return MakeOwnFolder(dir) && WriteEarlier(dir, "lektion.lis") &&
         unlink(ScratchPath(dir, "zorvinta.txt").c_str()) == 0 && Link(dir, "zorvinta.txt", "zorvinta.txt");
}

bool TableLinkReadOnly(const ScratchDir& dir, bool fault) {
  return MakeOwnFolder(dir) && MakeRealFolder(dir) && Link(dir, "real/table.lis", "lektion.lis") &&
         chmod(ScratchPath(dir, "real/table.lis").c_str(), fault ? 0444 : 0644) == 0;
}

bool TableLinkIntoLockedFolder(const ScratchDir& dir, bool fault) {
  return MakeOwnFolder(dir) && MakeRealFolder(dir) && Link(dir, "real/table.lis", "lektion.lis") &&
         chmod(ScratchPath(dir, "real").c_str(), fault ? 0555 : 0755) == 0;
}

constexpr FaultCase FaultCases[] = {
    {"InputMissing", InputMissing, false, 2, false, Earlier::AtTableName, nullptr},
    {"InputMissingNoEarlierTable", InputMissingNoTable, false, 2, false, Earlier::None, nullptr},
    {"InputIsADirectory", InputDirectory, false, 5, false, Earlier::AtTableName, nullptr},
    {"InputReadOnlyForTheUser", InputReadOnly, true, 5, false, Earlier::AtTableName, nullptr},
    {"InputUnreadableForTheUser", InputUnreadable, true, 5, false, Earlier::AtTableName, nullptr},
    {"InputLinkThroughAPlainFile", InputLinkThroughFile, false, 3, false, Earlier::AtTableName, nullptr},
    {"InputLinkToItself", InputLinkLoop, false, 3, false, Earlier::AtTableName, nullptr},
    {"FolderNotWritable", FolderNotWritable, true, 5, false, Earlier::None, nullptr},
    {"TableReadOnlyForTheUser", TableReadOnly, true, 5, false, Earlier::AtTableName, nullptr},
    {"TableIsADirectory", TableDirectory, false, 5, false, Earlier::None, nullptr},
    {"TableLinkToADirectory", TableLinkToDirectory, false, 5, false, Earlier::AtLinkTarget, "real"},
    {"TableLinkToAReadOnlyFile", TableLinkReadOnly, true, 5, false, Earlier::AtLinkTarget, "real/table.lis"},
    {"TableLinkThroughAPlainFile", TableLinkThroughFile, false, 3, false, Earlier::None, "plain/lektion.lis"},
};

// Links that cannot be followed and a link into a missing folder: the path is
// not found (3), before the pass, and no link or file is replaced.
// clang-format off
constexpr FaultCase UnfollowableLinkCases[] = {
    {"TableLinkIntoAMissingFolder", TableLinkIntoMissingFolder, false, 3, false, Earlier::None,
     "missing/lektion.lis"},
    // A link that loops must not be taken for a table not yet there.
    {"TableLinkToItself", TableLinkLoop, false, 3, false, Earlier::None, "lektion.lis"},
    {"TableLinkIntoALoopOfTwoLinks", TableLinkIntoLoop, false, 3, false, Earlier::None, "a"},
};
// clang-format on

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The runs here make folders and sessions of their own, as many as a case needs.
class LektabRuns : public lektabtest::LektabProgramTest {};

class FileFault : public LektabRuns, public ::testing::WithParamInterface<FaultCase> {};

// The checks every failed run shares: status, report, terminal, no temporary.
void ExpectStopped(const PtySession& s, const RunResult& r, int code, const std::string& folder) {
  EXPECT_TRUE(r.endedInTime) << PtyDump(s);
  EXPECT_TRUE(r.exit.exited) << "signal " << r.exit.signal;
  EXPECT_EQ(r.exit.code, code);
  EXPECT_TRUE(IsRuntimeErrorReport(s.out, code)) << "stdout: [" << s.out << "] stderr: [" << s.err << "]";
  EXPECT_FALSE(PtyFindText(s, "Runtime")) << "the report is not drawn on the screen\n" << PtyDump(s);
  lektabtest::ExpectTerminalRestored(s);
  EXPECT_EQ(Temporaries(folder), std::vector<std::string>()) << Listed(Temporaries(folder));
}

// Runs lektab on the files of dir; stdout captured.
bool StartIn(PtySession& s, const ScratchDir& dir, bool unprivileged, std::vector<std::string> argv = {},
             std::vector<std::string> env = {}) {
  PtyOptions options;
  options.workDir = dir.path;
  options.env = std::move(env);
  options.unprivileged = unprivileged;
  options.stdoutTo = PtyStream::Pipe;
  options.stderrTo = PtyStream::Pipe;
  argv.push_back(LektabBinary());
  const bool started = PtyStart(s, argv, options);
  EXPECT_TRUE(started) << s.error;
  return started;
}

// The five frames are on the screen.
void ExpectWindowsDrawn(const PtySession& s) { lektabtest::ExpectFrames(s); }

TEST_P(FileFault, StopsWithItsCodeAndLosesNoTable) {
  const FaultCase& c = GetParam();
  const std::string tableName = c.earlier == Earlier::AtLinkTarget ? "real/table.lis" : "lektion.lis";

  if (c.unprivileged) {
    // The same files without the fault: as this user, a run ends normally.
    SCOPED_TRACE("control run without the fault");
    ScratchDir control;
    ASSERT_TRUE(ScratchDirMake(control));
    ASSERT_TRUE(c.make(control, false));
    PtySession s;
    ASSERT_TRUE(StartIn(s, control, true));
    const RunResult r = Drive(s);
    ASSERT_TRUE(r.listed) << "stdout: [" << s.out << "]\n" << PtyDump(s);
    EXPECT_EQ(r.exit.code, 0);
    std::string table;
    ASSERT_TRUE(ScratchRead(control, tableName, &table));
    EXPECT_EQ(table, NewTable()) << "the control run writes the new table";
    EXPECT_EQ(Temporaries(control.path), std::vector<std::string>());
  }

  ScratchDir dir;
  ASSERT_TRUE(ScratchDirMake(dir));
  ASSERT_TRUE(c.make(dir, true)) << strerror(errno);
  PtySession s;
  ASSERT_TRUE(StartIn(s, dir, c.unprivileged));
  const RunResult r = Drive(s);

  ExpectStopped(s, r, c.code, dir.path);
  EXPECT_EQ(r.asked, c.asked) << PtyDump(s);
  if (!c.asked) {
    // Before the pass: the windows are drawn, the question never was.
    ExpectWindowsDrawn(s);
    EXPECT_EQ(s.transcript.find("Tabs "), std::string::npos) << "the question was drawn";
  }
  if (c.earlier != Earlier::None) {
    std::string after;
    ASSERT_TRUE(ScratchRead(dir, tableName, &after)) << tableName;
    EXPECT_TRUE(after == EarlierTable()) << tableName << " changed: " << after.size() << " bytes";
  }
  if (c.linkTarget != nullptr) {
    EXPECT_TRUE(IsLink(ScratchPath(dir, "lektion.lis"))) << "the link was replaced";
    EXPECT_EQ(LinkText(ScratchPath(dir, "lektion.lis")), c.linkTarget);
  } else if (c.earlier == Earlier::None && c.make != TableDirectory) {
    EXPECT_FALSE(ScratchExists(dir, "lektion.lis")) << "an empty table was created";
  }
  if (c.make == TableLinkIntoLoop) {
    EXPECT_TRUE(IsLink(ScratchPath(dir, "a")) && IsLink(ScratchPath(dir, "b"))) << "a link of the loop was replaced";
  }
  if (c.make == TableDirectory) {
    EXPECT_TRUE(IsDirectory(ScratchPath(dir, "lektion.lis")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileFault, ::testing::ValuesIn(FaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& param) { return param.param.name; });
INSTANTIATE_TEST_SUITE_P(Unfollowable, FileFault, ::testing::ValuesIn(UnfollowableLinkCases),
                         [](const ::testing::TestParamInfo<FaultCase>& param) { return param.param.name; });

// ----- A table the user may write, in a folder the user may not -----

struct LockedFolderCase {
  const char* name;
  bool (*make)(const ScratchDir& dir, bool fault);
  const char* table;  // where the table lies, relative to the scratch directory
};

constexpr LockedFolderCase LockedFolderCases[] = {
    {"TableInTheFolder", FolderNotWritableWithTable, "lektion.lis"},
    {"TableBehindALinkIntoAnotherFolder", TableLinkIntoLockedFolder, "real/table.lis"},
};

void PrintTo(const LockedFolderCase& c, std::ostream* os) { *os << c.name; }

class LockedFolder : public LektabRuns, public ::testing::WithParamInterface<LockedFolderCase> {};

// No new file can be made beside the table, but the table itself may be
// written: the run ends normally, the new table in the same file, which keeps
// its owner, group and mode.
TEST_P(LockedFolder, TheRunEndsNormallyWithTheTableWrittenInPlace) {
  const LockedFolderCase& c = GetParam();
  if (!Root()) GTEST_SKIP() << "a folder that the program's user may not write needs root to set up";
  ScratchDir dir;
  ASSERT_TRUE(ScratchDirMake(dir));
  ASSERT_TRUE(c.make(dir, true)) << strerror(errno);
  const lektabtest::TableIdentity before = lektabtest::IdentityOf(ScratchPath(dir, c.table));
  PtySession s;
  ASSERT_TRUE(StartIn(s, dir, true));
  const RunResult r = Drive(s);
  ASSERT_TRUE(r.listed) << "stdout: [" << s.out << "]\n" << PtyDump(s);
  EXPECT_TRUE(r.exit.exited);
  EXPECT_EQ(r.exit.code, 0);
  EXPECT_EQ(s.out, "");
  std::string table;
  ASSERT_TRUE(ScratchRead(dir, c.table, &table));
  EXPECT_TRUE(table == NewTable()) << table.size() << " bytes";
  const lektabtest::TableIdentity after = lektabtest::IdentityOf(ScratchPath(dir, c.table));
  EXPECT_TRUE(after.Inode == before.Inode && after.Device == before.Device) << "not written in place";
  EXPECT_EQ(after.Owner, before.Owner);
  EXPECT_EQ(after.Group, before.Group);
  EXPECT_EQ(after.Mode, before.Mode);
  EXPECT_EQ(Temporaries(dir.path), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Cases, LockedFolder, ::testing::ValuesIn(LockedFolderCases),
                         [](const ::testing::TestParamInfo<LockedFolderCase>& param) { return param.param.name; });

// ----- The location of a report -----

TEST_F(LektabRuns, EachOperationReportsItsOwnFixedLocation) {
  struct Probe {
    const char* name;
    bool (*make)(const ScratchDir&, bool);
    const char* operation;
  };
  const Probe probes[] = {
      {"input missing", InputMissing, "open input"},
      {"input a directory", InputDirectory, "open input"},
      {"table a directory", TableDirectory, "create table"},
      {"table link through a file", TableLinkThroughFile, "create table"},
  };
  std::vector<std::pair<std::string, std::string>> seen;  // operation, location
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.name);
    ScratchDir dir;
    ASSERT_TRUE(ScratchDirMake(dir));
    ASSERT_TRUE(p.make(dir, true));
    PtySession s;
    ASSERT_TRUE(StartIn(s, dir, false));
    Drive(s);
    const std::string location = RuntimeErrorLocation(s.out);
    ASSERT_FALSE(location.empty()) << "stdout: [" << s.out << "]";
    seen.emplace_back(p.operation, location);
  }
  for (const auto& [operation, location] : seen) {
    for (const auto& [other, otherLocation] : seen) {
      if (operation == other) {
        EXPECT_EQ(location, otherLocation) << operation;
      } else {
        EXPECT_NE(location, otherLocation) << operation << " and " << other;
      }
    }
  }
}

// ----- Symbolic links that work -----

struct LinkCase {
  const char* name;
  const char* linkText;    // what lektion.lis points to; "@" stands for the scratch directory
  const char* targetName;  // the file the table lands in, relative to the scratch directory
  bool targetExists;       // an earlier table lies there
};

constexpr LinkCase LinkCases[] = {
    {"RelativeLinkToAnEarlierTable", "real/table.lis", "real/table.lis", true},
    {"AbsoluteLinkToAnEarlierTable", "@/real/table.lis", "real/table.lis", true},
    {"DanglingLinkCreatesItsTarget", "real/new.lis", "real/new.lis", false},
    {"ChainOfTwoLinks", "second", "real/table.lis", true},
    {"LinkToAnEarlierTableOneFolderUp", "../outside.lis", "outside.lis", true},
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class TableLink : public LektabRuns, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(TableLink, NewTableLandsAtTheTargetAndTheLinkStays) {
  const LinkCase& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(ScratchDirMake(dir));
  ASSERT_TRUE(MakeOwnFolder(dir));
  ASSERT_TRUE(MakeRealFolder(dir));
  // The program runs in "work"; "@" targets and "../" resolve from there.
  const std::string work = ScratchPath(dir, "work");
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  ASSERT_EQ(rename(ScratchPath(dir, "zorvinta.txt").c_str(), (work + "/zorvinta.txt").c_str()), 0);
  ASSERT_EQ(rename(ScratchPath(dir, "real").c_str(), (work + "/real").c_str()), 0);
  ASSERT_TRUE(WriteEarlier(dir, "outside.lis"));
  std::string text = c.linkText;
  if (text[0] == '@') text = work + text.substr(1);
  const std::string link = work + "/lektion.lis";
  if (std::string(c.name) == "ChainOfTwoLinks") {
    ASSERT_EQ(symlink("real/table.lis", (work + "/second").c_str()), 0);
  }
  ASSERT_EQ(symlink(text.c_str(), link.c_str()), 0);
  const std::string target =
      std::string(c.targetName) == "outside.lis" ? ScratchPath(dir, "outside.lis") : work + "/" + c.targetName;
  ASSERT_EQ(access(target.c_str(), F_OK) == 0, c.targetExists) << target;

  PtySession s;
  PtyOptions options;
  options.workDir = work;
  options.stdoutTo = PtyStream::Pipe;
  ASSERT_TRUE(PtyStart(s, {LektabBinary()}, options)) << s.error;
  const RunResult r = Drive(s);
  ASSERT_TRUE(r.listed) << "stdout: [" << s.out << "]\n" << PtyDump(s);
  EXPECT_TRUE(r.exit.exited);
  EXPECT_EQ(r.exit.code, 0);
  EXPECT_EQ(s.out, "");
  lektabtest::ExpectTerminalRestored(s);

  EXPECT_TRUE(IsLink(link)) << "lektion.lis is no longer a link";
  EXPECT_EQ(LinkText(link), text);
  std::string table;
  ASSERT_TRUE(ReadWhole(target, &table)) << target;
  EXPECT_TRUE(table == NewTable()) << target << ": " << table.size() << " bytes";
  EXPECT_EQ(Temporaries(dir.path), std::vector<std::string>()) << Listed(Temporaries(dir.path));
  if (std::string(c.name) == "ChainOfTwoLinks") {
    EXPECT_TRUE(IsLink(work + "/second"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TableLink, ::testing::ValuesIn(LinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& param) { return param.param.name; });

// ----- Limits set on the program: file size, open files -----

// Runs the program under prlimit (util-linux) with one limit, e.g.
// "--fsize=1000". Returns false (with the reason) when prlimit is missing.
bool HavePrlimit(std::string* why) {
  if (access("/usr/bin/prlimit", X_OK) == 0) return true;
  *why = "prlimit (util-linux) is not installed";
  return false;
}

// Sets how SIGXFSZ is handled in this process (and so in the program it
// starts, since an ignored signal stays ignored through exec) for its lifetime.
struct FileSizeSignal {
  struct sigaction saved {};
  explicit FileSizeSignal(void (*handler)(int)) {
    struct sigaction act {};
    act.sa_handler = handler;
    sigaction(SIGXFSZ, &act, &saved);
  }
  ~FileSizeSignal() { sigaction(SIGXFSZ, &saved, nullptr); }
};

// An earlier table and SmallTable in dir, for the limit and file system cases.
bool MakeRunFolder(const ScratchDir& dir) {
  return ScratchWrite(dir, "zorvinta.txt", SmallTable) && ScratchWrite(dir, "lektion.lis", EarlierTable());
}

struct SizeLimitCase {
  long limit;  // bytes a file of the program may reach
  int code;
};

TEST_F(LektabRuns, FileSizeLimitBelowTheTableStopsWith101AfterThePass) {
  std::string why;
  if (!HavePrlimit(&why)) GTEST_SKIP() << why;
  FileSizeSignal ignored(SIG_IGN);
  // The table's 2000 bytes reach the file at its close; a limit below them makes
  // write() fail with EFBIG.
  const SizeLimitCase cases[] = {{1, 101}, {1000, 101}, {1999, 101}, {2000, 0}, {4096, 0}};
  for (const SizeLimitCase& c : cases) {
    SCOPED_TRACE("file size limit " + std::to_string(c.limit));
    ScratchDir dir;
    ASSERT_TRUE(ScratchDirMake(dir));
    ASSERT_TRUE(MakeRunFolder(dir));
    PtySession s;
    ASSERT_TRUE(StartIn(s, dir, false, {"/usr/bin/prlimit", "--fsize=" + std::to_string(c.limit), "--"}));
    const RunResult r = Drive(s);
    std::string after;
    ASSERT_TRUE(ScratchRead(dir, "lektion.lis", &after));
    if (c.code == 0) {
      EXPECT_TRUE(r.listed) << PtyDump(s);
      EXPECT_EQ(r.exit.code, 0);
      EXPECT_TRUE(after == NewTable());
      EXPECT_EQ(Temporaries(dir.path), std::vector<std::string>());
      continue;
    }
    EXPECT_TRUE(PtyFindText(s, "3 * 300 * 2000")) << "the pass ran before the table was written\n" << PtyDump(s);
    EXPECT_FALSE(r.listed);
    ExpectStopped(s, r, c.code, dir.path);
    EXPECT_EQ(after.size(), 0u) << "the table, emptied at the start, must stay empty";
  }
}

// Started with SIGXFSZ at its default, which would end the program at the first
// write beyond the limit: lektab ignores it, so the write fails and reports 101.
TEST_F(LektabRuns, FileSizeLimitWithTheSignalAtItsDefaultStillReports101) {
  std::string why;
  if (!HavePrlimit(&why)) GTEST_SKIP() << why;
  FileSizeSignal byDefault(SIG_DFL);
  ScratchDir dir;
  ASSERT_TRUE(ScratchDirMake(dir));
  ASSERT_TRUE(MakeRunFolder(dir));
  PtySession s;
  ASSERT_TRUE(StartIn(s, dir, false, {"/usr/bin/prlimit", "--fsize=1000", "--"}));
  const RunResult r = Drive(s);
  ExpectStopped(s, r, 101, dir.path);
  std::string after;
  ASSERT_TRUE(ScratchRead(dir, "lektion.lis", &after));
  EXPECT_EQ(after.size(), 0u) << "the table, emptied at the start, must stay empty";
}

TEST_F(LektabRuns, TooFewFileDescriptorsStopCleanlyWherever) {
  std::string why;
  if (!HavePrlimit(&why)) GTEST_SKIP() << why;
  // From a limit where not even the loader can open a library up to one where
  // the whole run fits; every outcome must be clean: did not start (the loader's
  // or lektab's own start failure, no file touched), status 4 with its report,
  // or a normal end.
  int stoppedWith4 = 0;
  int normalEnds = 0;
  std::string outcomes;  // limit: status, for the failure messages
  for (int limit = 3; limit <= 16; ++limit) {
    SCOPED_TRACE("open file limit " + std::to_string(limit));
    ScratchDir dir;
    ASSERT_TRUE(ScratchDirMake(dir));
    ASSERT_TRUE(MakeRunFolder(dir));
    PtySession s;
    // In a sanitized build the leak check at exit needs descriptors of its own,
    // which these limits leave it without.
    ASSERT_TRUE(StartIn(s, dir, false, {"/usr/bin/prlimit", "--nofile=" + std::to_string(limit), "--"},
                        {"ASAN_OPTIONS=detect_leaks=0"}));
    const RunResult r = Drive(s);
    ASSERT_TRUE(r.endedInTime) << PtyDump(s);
    ASSERT_TRUE(r.exit.exited) << "signal " << r.exit.signal;
    outcomes += " " + std::to_string(limit) + ":" + std::to_string(r.exit.code);
    if (r.converted) outcomes += "(after the pass)";
    std::string after;
    ASSERT_TRUE(ScratchRead(dir, "lektion.lis", &after));
    EXPECT_EQ(Temporaries(dir.path), std::vector<std::string>());
    if (r.exit.code == 0) {
      ++normalEnds;
      EXPECT_TRUE(r.listed);
      EXPECT_TRUE(after == NewTable());
    } else if (r.exit.code == 4) {
      ++stoppedWith4;
      ExpectStopped(s, r, 4, dir.path);
      // Stopped at the table's open the earlier one stays, after it the table
      // is empty; at the listing the new one is complete.
      if (r.converted) {
        EXPECT_TRUE(after == NewTable()) << after.size() << " bytes";
      } else {
        EXPECT_TRUE(after == EarlierTable() || after.empty()) << after.size() << " bytes";
      }
    } else {
      EXPECT_TRUE(r.exit.code == 1 || r.exit.code == 127) << "status " << r.exit.code << " stdout [" << s.out << "]";
      EXPECT_FALSE(s.err.empty()) << "a reason on standard error";
      EXPECT_FALSE(r.asked);
      EXPECT_TRUE(after == EarlierTable());
    }
  }
  EXPECT_GT(stoppedWith4, 0) << "no limit reached the files:" << outcomes;
  EXPECT_GT(normalEnds, 0) << "no limit let the run end:" << outcomes;
  RecordProperty("outcomes", outcomes);
}

// ----- Full and read-only file systems -----

// A tmpfs mounted on a folder, in a mount namespace of this process's own so
// that nothing outside the test sees it. Unmounted on destruction, before the
// scratch directory that holds its mount point is removed.
struct SmallDisk {
  std::string path;
  std::string why;  // why it could not be mounted
  bool mounted = false;
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

bool MountSmallDisk(SmallDisk& disk, const std::string& path, const char* size) {
  disk.path = path;
  if (!Root()) {
    disk.why = "mounting a tmpfs needs root";
    return false;
  }
  if (mkdir(path.c_str(), 0755) != 0 || unshare(CLONE_NEWNS) != 0 ||
      mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    disk.why = std::string("no mount namespace here: ") + strerror(errno);
    return false;
  }
  const std::string options = std::string("size=") + size + ",mode=0755";
  if (mount("lektab-e2e", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    disk.why = std::string("mounting a tmpfs is not permitted here: ") + strerror(errno);
    return false;
  }
  disk.mounted = true;
  return true;
}

// Fills the disk to its last byte. Returns true when a one-byte write then
// fails with ENOSPC.
bool FillDisk(const std::string& folder) {
  const std::string filler = folder + "/filler";
  FILE* f = std::fopen(filler.c_str(), "wb");
  if (f == nullptr) return false;
  setvbuf(f, nullptr, _IONBF, 0);
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {}
  while (std::fwrite("x", 1, 1, f) == 1) {}
  std::fclose(f);
  const std::string probe = folder + "/probe";
  FILE* p = std::fopen(probe.c_str(), "wb");
  if (p == nullptr) return false;
  setvbuf(p, nullptr, _IONBF, 0);
  const bool full = std::fwrite("x", 1, 1, p) != 1 && errno == ENOSPC;
  std::fclose(p);
  return unlink(probe.c_str()) == 0 && full;
}

// The disk fills up while the question waits, after the table was emptied
// (which gave its blocks back): the table's write fails with 101, whether by a
// new file (which is removed) or in place (a hard-linked table); the table is
// left empty, the same file.
TEST_F(LektabRuns, DiskFullWhileTheTableIsWrittenStopsWith101) {
  for (const bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "hard-linked table, written in place" : "table replaced by a new file");
    ScratchDir dir;
    ASSERT_TRUE(ScratchDirMake(dir));
    SmallDisk disk;
    if (!MountSmallDisk(disk, ScratchPath(dir, "disk"), "64k")) GTEST_SKIP() << disk.why;
    const std::string folder = disk.path;
    ScratchDir view;  // the disk's folder as a ScratchDir, for the helpers; never removed
    view.path = folder;
    ASSERT_TRUE(MakeRunFolder(view));
    const std::string table = ScratchPath(view, "lektion.lis");
    if (hardLinked) {
      ASSERT_EQ(link(table.c_str(), ScratchPath(view, "other.lis").c_str()), 0);
    }
    const lektabtest::TableIdentity before = lektabtest::IdentityOf(table);

    PtySession s;
    ASSERT_TRUE(StartIn(s, view, false));
    bool filled = false;
    const RunResult r = Drive(s, [&] { filled = FillDisk(folder); });
    ASSERT_TRUE(filled) << "the disk did not fill up";
    EXPECT_TRUE(PtyFindText(s, "3 * 300 * 2000")) << "the pass ran before the table was written\n" << PtyDump(s);
    ExpectStopped(s, r, 101, folder);
    lektabtest::ExpectEmptiedTable(table, before);
    view.path.clear();
  }
}

TEST_F(LektabRuns, ReadOnlyFileSystemStopsWith5BeforeThePass) {
  ScratchDir dir;
  ASSERT_TRUE(ScratchDirMake(dir));
  SmallDisk disk;
  if (!MountSmallDisk(disk, ScratchPath(dir, "disk"), "64k")) GTEST_SKIP() << disk.why;
  ScratchDir view;
  view.path = disk.path;
  // Case 1: both files on the read-only disk. Case 2: the input in a writable
  // folder, lektion.lis a link to a table on the read-only disk. Case 3: the
  // same with a dangling link into it.
  ASSERT_TRUE(MakeRunFolder(view));
  ASSERT_EQ(mkdir((disk.path + "/sub").c_str(), 0755), 0);
  ASSERT_TRUE(ScratchWrite(view, "sub/table.lis", EarlierTable()));
  ASSERT_EQ(mount(nullptr, disk.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);

  struct Place {
    const char* name;
    const char* link;   // lektion.lis in a writable folder links here, or null
    const char* table;  // the earlier table that must stay
  };
  const Place places[] = {
      {"both files on it", nullptr, "lektion.lis"},
      {"a link to a table on it", "sub/table.lis", "sub/table.lis"},
      {"a dangling link into it", "sub/new.lis", "sub/table.lis"},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    ScratchDir writable;
    ASSERT_TRUE(ScratchDirMake(writable));
    const ScratchDir& work = p.link == nullptr ? view : writable;
    if (p.link != nullptr) {
      ASSERT_TRUE(ScratchWrite(writable, "zorvinta.txt", SmallTable));
      ASSERT_EQ(symlink((disk.path + "/" + p.link).c_str(), ScratchPath(writable, "lektion.lis").c_str()), 0);
    }
    PtySession s;
    ASSERT_TRUE(StartIn(s, work, false));
    const RunResult r = Drive(s);
    ExpectStopped(s, r, 5, writable.path);
    EXPECT_FALSE(r.asked);
    ExpectWindowsDrawn(s);
    std::string after;
    ASSERT_TRUE(ScratchRead(view, p.table, &after));
    EXPECT_TRUE(after == EarlierTable());
    if (p.link != nullptr) {
      EXPECT_TRUE(IsLink(ScratchPath(writable, "lektion.lis")));
    }
  }
  view.path.clear();
}

}  // namespace
