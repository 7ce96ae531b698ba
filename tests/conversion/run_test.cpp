// The conversion run on small tables, headless: what windows 1 to 4 show, the
// bytes of lektion.lis, and how failures leave the table (empty).
#include <gtest/gtest.h>

#include <filesystem>

#include "console/page.h"
#include "conversion/layout.h"
#include "conversion/run.h"
#include "support/headless_fixture.h"
#include "support/report.h"

namespace {

// Four-character values make 4 + 1 + 4 + 1 + 4 + 2 = 16 bytes, the record length of the default
// layout.
std::string Record(const char* v1, const char* v2, const char* v3) {
  return std::string(v1) + " " + v2 + " " + v3 + "\r\n";
}

class ConversionRun : public ::testing::Test {
 protected:
  // The folder is entered before anything else because the tests and the run name their files
  // relative to the working folder.
  void SetUp() override {
    EnterScratchFolder(Folder);
    StartHeadlessConsole();
  }
  void TearDown() override { LeaveScratchFolder(Folder); }

  // Runs the whole conversion with the given keys; returns its exit status.
  int Run(const std::string& keys) {
    // The keys must be queued before the run starts. In "n\r\r" the n declines the column
    // dialogue, the first Enter ends the wait after the pass and the second the wait after the
    // listing.
    HeadlessPushKeys(keys);
    testing::internal::CaptureStdout();
    // The run takes place in this process, so the screen, the layout and the file names can be
    // examined once its status is back. Standard output is captured around it because a runtime
    // error is reported there.
    const int status = ExitStatusOf([] { RunConversion(); });
    Report = testing::internal::GetCapturedStdout();
    return status;
  }

  std::string Table() { return ReadFileBytes("lektion.lis"); }
  bool NoTemporaryLeft() {
    // A name starting with .lektion- is what a half-written table would leave in the working
    // folder; rfind with start 0 matches at the beginning of the name only.
    for (const auto& entry : std::filesystem::directory_iterator("."))
      if (entry.path().filename().string().rfind(".lektion-", 0) == 0) return false;
    return true;
  }

  ScratchFolder Folder;
  std::string Report;
};

// Follows one record through windows 1 to 4's input side: its bytes with their counters, the line
// as read, and the three values without leading zeros. The third value is the position and the
// second the byte stored there, so 65 lands at position 123, index 122.
TEST_F(ConversionRun, OneRecordThroughEveryWindowAndIntoTheTable) {
  WriteFileBytes("zorvinta.txt", Record("0001", "0065", "0123"));
  EXPECT_EQ(Run("n\r\r"), 0);
  EXPECT_EQ(ScreenText(7, 2, 8), "1  -  0");
  EXPECT_EQ(ScreenText(11, 2, 8), "5  -   ");
  EXPECT_EQ(ScreenText(21, 2, 9), "15  -   ") << "the carriage return shows only its counter";
  EXPECT_EQ(ScreenText(22, 2, 9), "16  -   ");
  EXPECT_EQ(ScreenText(23, 2, 19), std::string(18, ' ')) << "the line feed adds an empty row";
  EXPECT_EQ(ScreenText(7, 22, 39), "0001 0065 0123    ");
  EXPECT_EQ(ScreenText(8, 22, 39), std::string(18, ' '));
  EXPECT_EQ(ScreenText(7, 42, 59), "1 * 65 * 123      ");
  const std::string table = Table();
  ASSERT_EQ(table.size(), 2000u);
  for (int position = 1; position <= 2000; ++position)
    EXPECT_EQ(static_cast<uint8_t>(table[position - 1]), position == 123 ? 65 : 0) << position;
  EXPECT_TRUE(NoTemporaryLeft());
}

TEST_F(ConversionRun, ListsTheTableInWindowFourAndEchoesTheWaits) {
  // The two records fill the last two positions because the listing scrolls and only its end is
  // still visible. 300 does not fit a byte: 300 - 256 = 44.
  WriteFileBytes("zorvinta.txt", Record("0001", "0065", "2000") + Record("0002", "0300", "1999"));
  // clang-format off
  EXPECT_EQ(Run("n" "ok\r" "\r"), 0);
  // clang-format on
  EXPECT_EQ(ScreenText(1, 1, 2), "ok") << "the first wait echoes at the screen's top left";
  EXPECT_EQ(ScreenText(22, 62, 78), "2000 * 65        ");
  EXPECT_EQ(ScreenText(21, 62, 78), "1999 * 44        ") << "300 modulo 256";
  EXPECT_EQ(ScreenText(20, 62, 78), "1998 * 0         ");
  EXPECT_EQ(ConsoleScreenAttr(62, 20), 0x1F);
}

// The listed table stays open to the end of the run, as in the program; the
// reset of every module (the tests' start) closes it and forgets the names of
// the run's files, and a second whole run in the same process shows the same
// screen and leaves no more open.
TEST_F(ConversionRun, AWholeRunAgainAfterTheResetLeavesNoDescriptorBehind) {
  // The directory iterator holds a descriptor of its own while it counts, and that one is in every
  // result. The counts therefore mean something only when compared with each other.
  const auto open = [] {
    int count = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  WriteFileBytes("zorvinta.txt", Record("0001", "0065", "0123") + Record("0002", "0000", "0007"));
  const int before = open();
  EXPECT_EQ(Run("n\r\r"), 0);
  EXPECT_EQ(open(), before + 1) << "the listed table, open until the program ends";
  EXPECT_EQ(InputName(), "zorvinta.txt");
  const std::string screen = ScreenDump();
  // The reset has to come before the second count, since it is what closes the listed table; the
  // files in the folder stay, so the second run replaces an existing lektion.lis.
  StartHeadlessConsole();
  EXPECT_EQ(open(), before);
  EXPECT_EQ(InputName(), "") << "no name before the run names its files";
  EXPECT_EQ(Run("n\r\r"), 0);
  EXPECT_EQ(ScreenDump(), screen);
  EXPECT_EQ(open(), before + 1);
}

// The second record overwrites the 7 at position 10 with its 0 before the pass stops. The third
// would put 9 at position 11, and the seven bytes of "garbage" are too short for a record, so
// reading on would show in the table or in the status.
TEST_F(ConversionRun, ARecordWithV2ZeroIsStoredAndEndsThePass) {
  WriteFileBytes("zorvinta.txt", Record("0001", "0007", "0010") + Record("0002", "0000", "0010") +
                                     Record("0003", "0009", "0011") + "garbage");
  EXPECT_EQ(Run("n\r\r"), 0);
  EXPECT_EQ(Table()[9], 0);
  EXPECT_EQ(Table()[10], 0) << "records after it are not read";
}

TEST_F(ConversionRun, TheLastRecordForAPositionWins) {
  // -5 is stored as its low byte, 256 - 5 = 251.
  WriteFileBytes("zorvinta.txt", Record("0001", "0007", "0010") + Record("0002", "-005", "0010"));
  EXPECT_EQ(Run("n\r\r"), 0);
  EXPECT_EQ(static_cast<uint8_t>(Table()[9]), 251);
}

// 0, 2001 and -1 lie outside 1 to 2000. They are skipped without an error and without ending the
// pass, as the fourth record proves by reaching position 1; the other 1999 bytes stay 0.
TEST_F(ConversionRun, PositionsOutsideTheTableStoreNothing) {
  WriteFileBytes("zorvinta.txt", Record("0001", "0007", "0000") + Record("0002", "0008", "2001") +
                                     Record("0003", "0009", "-001") + Record("0004", "0005", "0001"));
  EXPECT_EQ(Run("n\r\r"), 0);
  const std::string table = Table();
  EXPECT_EQ(table.size(), 2000u);
  EXPECT_EQ(table[0], 5);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\0'), 1999);
}

// With no carriage return to find, the first line stops at 78 bytes and the record length stays
// 16. The input has 6 * 16 = 96 bytes so that the search does not meet the end of the file first.
TEST_F(ConversionRun, LineFeedsOnlyKeepTheDefaultRecordLength) {
  std::string input;
  for (int i = 0; i < 6; ++i) input += "0001 0002 0003\n\n";  // 16-byte records without carriage returns
  WriteFileBytes("zorvinta.txt", input);
  EXPECT_EQ(Run("n\r\r"), 0);
  EXPECT_EQ(ColumnLayout().RecordLength, 16);
  EXPECT_EQ(FirstLine().size(), 78u);
  EXPECT_EQ(Table()[2], 2);
}

// The carriage return is byte 6, so the length becomes 7, which takes in the line feed. The first
// line ends with the carriage return and shows blanks as tildes.
TEST_F(ConversionRun, ProbeTakesThePositionOfTheCarriageReturnPlusOne) {
  WriteFileBytes("zorvinta.txt", "1 2 3\r\n");
  EXPECT_EQ(Run("n\r\r"), 0);
  EXPECT_EQ(ColumnLayout().RecordLength, 7);
  EXPECT_EQ(FirstLine(), "1~2~3\r");
}

// The exit status is the number of the runtime error. Unlike an input that ends too early, a
// missing one leaves no lektion.lis at all.
TEST_F(ConversionRun, MissingInputStopsWithCodeTwoBeforeTheTableIsTouched) {
  EXPECT_EQ(Run("n\r\r"), 2);
  EXPECT_EQ(Report, "Runtime error 002 at 0000:0A1C.\r\n");
  EXPECT_FALSE(FileIsThere("lektion.lis"));
  EXPECT_EQ(ScreenText(6, 6, 14), "Byteweise") << "the windows are already drawn";
}

// The first record is complete and already processed when the second breaks off after 7 bytes, yet
// neither its value nor the earlier content survives: the table exists with length 0.
TEST_F(ConversionRun, ATruncatedTableStopsWith100AndLeavesTheTableEmpty) {
  WriteFileBytes("lektion.lis", "earlier");
  WriteFileBytes("zorvinta.txt", Record("0001", "0065", "0123") + "0002 00");
  EXPECT_EQ(Run("n\r\r"), 100);
  EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(Report, 100)) << Report;
  EXPECT_TRUE(FileIsThere("lektion.lis"));
  EXPECT_EQ(Table(), "");
  EXPECT_TRUE(NoTemporaryLeft());
}

// Here the input runs out during the search for the first line's end, before a record is
// processed, with the same outcome as a break in the middle of the pass.
TEST_F(ConversionRun, AnInputThatEndsBeforeAnyCarriageReturnLeavesAnEmptyTable) {
  WriteFileBytes("zorvinta.txt", "0001 00");
  EXPECT_EQ(Run("n\r\r"), 100);
  EXPECT_TRUE(FileIsThere("lektion.lis"));
  EXPECT_EQ(Table(), "");
  EXPECT_TRUE(NoTemporaryLeft());
}

// Replacing the name lektion.lis itself would turn the link into a plain file and leave "old" in
// real/table, so both the link and its target are examined.
TEST_F(ConversionRun, ATableBehindASymbolicLinkIsReplacedAtItsTarget) {
  std::filesystem::create_directory("real");
  WriteFileBytes("real/table", "old");
  std::filesystem::create_symlink("real/table", "lektion.lis");
  WriteFileBytes("zorvinta.txt", Record("0001", "0065", "0002"));
  EXPECT_EQ(Run("n\r\r"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("lektion.lis"));
  EXPECT_EQ(ReadFileBytes("real/table").size(), 2000u);
  EXPECT_EQ(ReadFileBytes("real/table")[1], 65);
}

TEST_F(ConversionRun, AnOutputThatIsADirectoryStopsWithCodeFive) {
  std::filesystem::create_directory("lektion.lis");
  WriteFileBytes("zorvinta.txt", Record("0001", "0065", "0002"));
  EXPECT_EQ(Run("n\r\r"), 5);
  EXPECT_TRUE(std::filesystem::is_directory("lektion.lis"));
}

}  // namespace
