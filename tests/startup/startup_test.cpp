// Start-up services: the help file's full name, the file existence test, and
// the start-up order's effect on the page and the screen stack.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "common/colours.h"
#include "console/page.h"
#include "screen/display.h"
#include "startup/startup.h"
#include "support/headless_fixture.h"
#include "windows/screenstack.h"
#include "windows/windowtable.h"

namespace {

TEST(ExpandFileName, MakesAnAbsolutePathFoldedWithoutTheFileSystem) {
  struct Case {
    const char* Name;
    const char* Folder;
    const char* Want;
  };
  const Case cases[] = {
      {"SysHelp.Hlp", "/home/anna/work", "/home/anna/work/SysHelp.Hlp"},
      {"./a/../SysHelp.Hlp", "/w", "/w/SysHelp.Hlp"},
      {"../../../../x", "/a/b", "/x"},
      {"/etc//./passwd", "/ignored", "/etc/passwd"},
      {"", "/w/x", "/w/x"},
      {"..", "/", "/"},
      {"A\\B.Hlp", "/w", "/w/A\\B.Hlp"},
      {"d/", "/w", "/w/d"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandFileName(c.Name, c.Folder), c.Want) << c.Name << " in " << c.Folder;
  const std::string longName(100, 'n');
  EXPECT_EQ(ExpandFileName(longName, "/w").size(), 79u);
}

class StartupFiles : public ::testing::Test {
 protected:
  void SetUp() override { EnterScratchFolder(Folder); }
  void TearDown() override { LeaveScratchFolder(Folder); }
  ScratchFolder Folder;
};

TEST_F(StartupFiles, FileExistsNeedsReadAndWriteAccess) {
  WriteFileBytes("plain", "x");
  std::filesystem::create_directory("folder");
  EXPECT_TRUE(FileExists("plain"));
  EXPECT_FALSE(FileExists("missing"));
  EXPECT_FALSE(FileExists("folder"));
  EXPECT_FALSE(FileExists(""));
  WriteFileBytes(" ", "a file named by one blank");
  EXPECT_TRUE(FileExists("")) << "the empty name tests a file named by a single blank";
  EXPECT_FALSE(FileExists(std::string(1, '\0') + "x"));
}

// The test opens the file and closes it again: no descriptor is left open.
TEST_F(StartupFiles, FileExistsLeavesNoDescriptorOpen) {
  WriteFileBytes("plain", "x");
  const auto open = [] {
    int count = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  const int before = open();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(FileExists("plain"));
  EXPECT_FALSE(FileExists("missing"));
  EXPECT_EQ(open(), before);
}

TEST_F(StartupFiles, AReadOnlyFileCountsAsMissingForAnUnprivilegedUser) {
  WriteFileBytes("readonly", "x");
  chmod("readonly", 0444);
  WriteFileBytes("writable", "x");
  chmod("writable", 0666);
  chmod(".", 0755);
  chmod(Folder.Path.c_str(), 0755);
  if (geteuid() != 0) {
    EXPECT_FALSE(FileExists("readonly"));
    return;
  }
  // As root permissions do not apply: test in a child that drops to nobody.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    if (!FileExists("writable")) _exit(2);
    _exit(FileExists("readonly") ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the read-only file opened for writing; 2: a writable one did not; 3: could not drop privileges";
}

// In a current folder that was removed, a relative name has no full path: no
// help file is looked for and the name stays as it was (never a name made from
// another folder); an absolute name is expanded and opened as anywhere.
TEST_F(StartupFiles, AHelpFileNameInARemovedFolder) {
  WriteFileBytes("SysHelp.Hlp", "Hilfe");
  struct Case {
    std::string Name;
    std::string Want;
    bool Opened;
  };
  for (const Case& c :
       {Case{"SysHelp.Hlp", "SysHelp.Hlp", false}, Case{"../SysHelp.Hlp", "../SysHelp.Hlp", false}, Case{"", "", false},
        Case{Folder.Path + "/gone/../SysHelp.Hlp", Folder.Path + "/SysHelp.Hlp", true}}) {
    std::filesystem::create_directory(Folder.Path + "/gone");
    ASSERT_EQ(chdir((Folder.Path + "/gone").c_str()), 0);
    ASSERT_EQ(rmdir((Folder.Path + "/gone").c_str()), 0);
    TextFile file;
    std::string name = c.Name;
    OpenHelpFile(file, name);
    ASSERT_EQ(chdir(Folder.Path.c_str()), 0);
    EXPECT_EQ(name, c.Want);
    EXPECT_EQ(file.Fd >= 0, c.Opened) << c.Name;
    if (file.Fd >= 0) FileCloseText(file);
  }
}

// A current folder whose path is as long as a path can be (4095 bytes) has its
// full name: a relative name is expanded, cut to 79 bytes, and the file of the
// cut name is opened. One byte longer, the folder has no full name: no help
// file is looked for and the name stays as it was given.
TEST_F(StartupFiles, AHelpFileNameInAFolderAsLongAsAPathCanBeAndOneByteLonger) {
  // The first folder's name reaches past byte 79, so that the cut name is that
  // of a file beside it.
  const std::string first(200, 'a');
  const std::string cut = (Folder.Path + "/" + first).substr(0, 79);
  ASSERT_LT(Folder.Path.size() + 1, cut.size());
  WriteFileBytes(cut, "Hilfe");
  struct Case {
    std::size_t Length;  // of the current folder's path
    std::string Want;
    bool Opened;
  };
  for (const Case& c : {Case{4095, cut, true}, Case{4096, "SysHelp.Hlp", false}}) {
    // Folders made and entered one at a time: the whole path is too long for one call.
    std::vector<std::string> made;
    std::size_t length = Folder.Path.size();
    while (length < c.Length) {
      const std::size_t left = c.Length - length;
      std::size_t size = made.empty() ? first.size() : std::min<std::size_t>(200, left - 1);
      if (left - (size + 1) == 1) --size;  // no folder of an empty name at the end
      made.push_back(made.empty() ? first : std::string(size, 'b'));
      ASSERT_EQ(mkdir(made.back().c_str(), 0700), 0) << length;
      ASSERT_EQ(chdir(made.back().c_str()), 0) << length;
      length += size + 1;
    }
    ASSERT_EQ(length, c.Length);
    TextFile file;
    std::string name = "SysHelp.Hlp";
    OpenHelpFile(file, name);
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder) {
      ASSERT_EQ(chdir(".."), 0);
      ASSERT_EQ(rmdir(folder->c_str()), 0);
    }
    EXPECT_EQ(name, c.Want) << "a current folder of " << c.Length << " bytes";
    EXPECT_EQ(file.Fd >= 0, c.Opened) << "a current folder of " << c.Length << " bytes";
    if (file.Fd >= 0) FileCloseText(file);
  }
}

TEST_F(StartupFiles, StartupClearsWhiteOnBlackTakesOneSnapshotAndOpensTheHelpFile) {
  for (bool withHelp : {false, true}) {
    while (SnapshotStack().Depth > 0) PopScreen();
    StartHeadlessConsole();
    ConsoleWriteText("old screen");
    ResetStartup();
    if (withHelp) WriteFileBytes("SysHelp.Hlp", "Hilfe");
    RunStartup();
    EXPECT_EQ(ScreenText(1), std::string(80, ' ')) << withHelp;
    EXPECT_EQ(ConsoleScreenAttr(1, 1), 0x0F) << withHelp;
    EXPECT_EQ(ConsoleStartupAttribute(), 7);
    EXPECT_EQ(SnapshotStack().Depth, 1) << withHelp;
    EXPECT_EQ(HelpFileName(), Folder.Path + "/SysHelp.Hlp");
    EXPECT_EQ(HelpFile().Fd >= 0, withHelp);
    EXPECT_TRUE(CursorVisible());
    EXPECT_EQ(CurrentWindow().X2, 80);
    EXPECT_FALSE(WindowDefined(1));
  }
  ResetStartup();
}

// The start takes the cursor's shape as the console has it when the program
// starts (a block, say) and shows the cursor: that shape comes back each time
// the cursor is shown again after it was hidden.
TEST_F(StartupFiles, StartupKeepsTheCursorShapeItFindsAndShowsTheCursor) {
  while (SnapshotStack().Depth > 0) PopScreen();
  StartHeadlessConsole();
  ResetStartup();
  ConsoleSetCursorShape(0, 7);
  RunStartup();
  uint8_t start = 0, end = 0;
  ConsoleGetCursorShape(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 7);
  EXPECT_TRUE(CursorVisible());
  HideCursor();
  EXPECT_FALSE(ConsoleCursorShown());
  ShowCursor();
  ConsoleGetCursorShape(start, end);
  EXPECT_EQ(start, 0) << "the shape found at the start, after the cursor was hidden";
  EXPECT_EQ(end, 7);
  ResetStartup();
}

// The reset (each test's start) closes the help file wherever it was opened,
// also on descriptor 0, where a process without standard input opens it: no
// descriptor is left behind, and 0 is free again. (The way to the help file
// lets 0 go before the file's open in one of two folders one level apart.)
TEST_F(StartupFiles, TheResetClosesTheHelpFileAlsoOnDescriptorZero) {
  std::filesystem::create_directory("sub");
  WriteFileBytes("SysHelp.Hlp", "Hilfe");
  WriteFileBytes("sub/SysHelp.Hlp", "Hilfe");
  const auto open = [] {
    int count = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  bool onZero = false;
  for (const std::string& folder : {Folder.Path, Folder.Path + "/sub"}) {
    for (bool withoutInput : {false, true}) {
      SCOPED_TRACE(folder + (withoutInput ? ", without standard input" : ", with standard input"));
      ASSERT_EQ(chdir(folder.c_str()), 0);
      while (SnapshotStack().Depth > 0) PopScreen();
      StartHeadlessConsole();
      // Nothing between the close of 0 and its dup2 back may open a file but
      // the start-up's (a failed check's output would take 0).
      const int input = withoutInput ? dup(0) : -1;
      if (withoutInput) close(0);
      const int before = open();
      RunStartup();
      const int fd = HelpFile().Fd;
      const int opened = open();
      ResetStartup();
      const int after = open();
      const bool zeroFree = fcntl(0, F_GETFD) < 0 && errno == EBADF;
      if (withoutInput) {
        ASSERT_EQ(dup2(input, 0), 0);
        close(input);
      }
      onZero = onZero || fd == 0;
      EXPECT_GE(fd, 0);
      EXPECT_EQ(opened, before + 1) << "the help file, open from the start";
      EXPECT_EQ(after, before);
      if (withoutInput) {
        EXPECT_TRUE(zeroFree) << "descriptor 0 after the reset";
      }
      EXPECT_LT(HelpFile().Fd, 0);
    }
  }
  ASSERT_EQ(chdir(Folder.Path.c_str()), 0);
  EXPECT_TRUE(onZero) << "the help file was never opened on descriptor 0";
}

}  // namespace
