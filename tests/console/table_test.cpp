// The lesson table's create and close beyond what a run of the program asks
// of them: a table larger than the bytes kept back for it, and an empty name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "console/files/files.h"
#include "support/headless_fixture.h"
#include "support/report.h"

namespace {

class Table : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterScratchFolder(Folder);
    StartHeadlessConsole();
  }
  void TearDown() override { LeaveScratchFolder(Folder); }

  ScratchFolder Folder;
};

// Bytes beyond the buffer reach the emptied table before the close; the
// close then writes the rest into it in place (a new file would hold the
// rest alone): the whole table, in the same file, nothing beside it.
TEST_F(Table, ATableLargerThanTheBufferIsWrittenWholeInPlace) {
  for (const int size : {FileBlockSize, FileBlockSize + 1, 2 * FileBlockSize + 7}) {
    SCOPED_TRACE(size);
    WriteFileBytes("table", "earlier");
    struct stat before;
    ASSERT_EQ(stat("table", &before), 0);
    std::string bytes;
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 13 + i / 256));
    static RecordFile file;
    FileCreateReplacing(file, "table");
    for (const char c : bytes) FileWriteByte(file, static_cast<uint8_t>(c));
    FileClose(file);
    EXPECT_TRUE(ReadFileBytes("table") == bytes) << ReadFileBytes("table").size() << " bytes";
    struct stat after;
    ASSERT_EQ(stat("table", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced by a new file";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove("table");
  }
}

// An empty name is a file not found (2), as for the other opens, and
// creates nothing.
TEST_F(Table, AnEmptyNameIsAFileNotFound) {
  static RecordFile file;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExitStatusOf([] { FileCreateReplacing(file, ""); }), 2);
  const std::string report = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(report, 2)) << report;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 0);
}

}  // namespace
