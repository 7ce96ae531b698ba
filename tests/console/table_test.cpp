// The lesson table's create and close beyond what a run of the program asks
// of them: a table larger than the bytes kept back for it, and an empty name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/files/files.h"
#include "support/headless_fixture.h"
#include "support/report.h"
#include "support/tablewrite.h"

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
    const lektabtest::TableReplaced table = lektabtest::ReplaceAnEarlierTable("table", size);
    EXPECT_EQ(table.NotAtEnd, 0) << "writes after which the table was not at its end";
    EXPECT_TRUE(table.Read == table.Written) << table.Read.size() << " bytes";
    ASSERT_TRUE(table.Looked);
    EXPECT_TRUE(table.SameFile) << "replaced by a new file";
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
