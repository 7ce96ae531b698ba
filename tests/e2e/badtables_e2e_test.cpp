// End-to-end runs of lektab on bad input tables, in an 80 x 25 pseudo-terminal:
// for each table the exit status, the report on standard output, and
// lektion.lis afterwards. Every scratch directory starts with an earlier
// lektion.lis of its own mode (and, as root, of another owner and group); a
// run that fails after the table was opened must leave it existing and empty,
// the same file with its owner, group and mode (and no temporary table beside
// it), a run that ends normally replaces it with exactly 2000 bytes.
//
// The program comes from LEKTAB_BINARY (CTest sets it).
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "lektab_fixture.h"
#include "support/report.h"

namespace {

using lektabtest::Bracketed;
using lektabtest::Question;

const std::string EarlierTable = lektabtest::EarlierTable();
constexpr const char* RightArrow = "\x1b[C";
// Generous, for the runs over ten megabytes on a slow machine.
constexpr int LongDeadlineMs = 100000;

// One record of the default layout: three columns of four and CR LF.
std::string Record(const char* v1, const char* v2, const char* v3) {
  return std::string(v1) + " " + v2 + " " + v3 + "\r\n";
}

// How a table's run ends.
enum class Ending {
  BeforeQuestion,  // stops before the column dialogue
  InPass,          // stops after the dialogue, in the pass
  Normal,          // converts, waits twice, ends with status 0
};

class BadTable : public lektabtest::LektabTest {
 protected:
  void SetUp() override {
    lektabtest::LektabTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(ScratchWrite(dir, "lektion.lis", EarlierTable, 0604));
    const std::string table = ScratchPath(dir, "lektion.lis");
    if (geteuid() == 0) {
      ASSERT_EQ(chown(table.c_str(), 1234, 4321), 0) << strerror(errno);
    }
    tableBefore = lektabtest::IdentityOf(table);
  }

  lektabtest::TableIdentity tableBefore;

  // Starts lektab on table, its standard output captured.
  bool Start(const std::string& table) {
    PtyOptions options;
    options.stdoutTo = PtyStream::Pipe;
    return lektabtest::LektabTest::Start(std::string_view(table), options);
  }

  bool WaitForQuestion() {
    const bool shown = lektabtest::SettledAtQuestion(s, Question);
    EXPECT_TRUE(shown) << "no question\n" << PtyDump(s) << "stdout: " << s.out;
    return shown;
  }

  // The table written and the first wait reached: lektion.lis has its 2000
  // bytes and the cursor shows at the top left, where the wait echoes; the
  // screen settled.
  bool WaitForFirstWait(int deadlineMs = PtyDefaultDeadlineMs) {
    const ScratchDir& d = dir;
    const bool reached = PtyWaitSettled(
        s,
        [&d](const PtySession& t) {
          std::string table;
          return PtyCursorAt(t, lektabtest::FirstWaitX, lektabtest::FirstWaitY, true) &&
                 ScratchRead(d, "lektion.lis", &table) && table.size() == 2000;
        },
        deadlineMs);
    EXPECT_TRUE(reached) << "no first wait\n" << PtyDump(s) << "stdout: " << s.out;
    return reached;
  }

  // Answers the question with N (after keys, when given), then, for a normal
  // run, goes through both waits. Returns the exit status, -1 if it did not end.
  int Run(const std::string& table, Ending ending, const std::string& dialogue = "",
          int deadlineMs = PtyDefaultDeadlineMs) {
    if (!Start(table)) return -1;
    if (ending != Ending::BeforeQuestion) {
      if (!WaitForQuestion()) return -1;
      EXPECT_TRUE(PtyType(s, dialogue + "n"));
    }
    if (ending == Ending::Normal) {
      if (!WaitForFirstWait(deadlineMs)) return -1;
      EXPECT_TRUE(PtyType(s, "\r"));
      const bool listed = lektabtest::SettledAtListing(s);
      EXPECT_TRUE(listed) << "no listing\n" << PtyDump(s);
      if (!listed) return -1;
      EXPECT_TRUE(PtyType(s, "\r"));
    }
    PtyExit e;
    const bool ended = PtyWaitForExit(s, &e, deadlineMs);
    EXPECT_TRUE(ended) << PtyDump(s);
    EXPECT_TRUE(e.exited) << "signal " << e.signal;
    return ended && e.exited ? e.code : -1;
  }

  std::string Table() {
    std::string table;
    EXPECT_TRUE(ScratchRead(dir, "lektion.lis", &table));
    return table;
  }

  bool TemporaryTableLeft() {
    bool found = false;
    if (DIR* d = opendir(dir.path.c_str())) {
      while (const dirent* entry = readdir(d))
        if (std::strncmp(entry->d_name, ".lektion-", 9) == 0) found = true;
      closedir(d);
    }
    return found;
  }

  // A failed run: the report of its code on standard output and nothing else,
  // the table emptied, no temporary table.
  void ExpectFailure(int status, int code) {
    EXPECT_EQ(status, code);
    EXPECT_TRUE(lektabtest::IsRuntimeErrorReport(s.out, code)) << "stdout: [" << s.out << "]";
    lektabtest::ExpectEmptiedTable(ScratchPath(dir, "lektion.lis"), tableBefore);
    EXPECT_FALSE(TemporaryTableLeft());
    EXPECT_FALSE(PtyFindText(s, "Runtime")) << "the report is not drawn on the screen\n" << PtyDump(s);
  }

  // A normal run: status 0, no report, the table with the given bytes (position,
  // value) and 0 everywhere else.
  void ExpectTable(int status, const std::vector<std::pair<int, int>>& stored) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s.out, "");
    std::string expected(2000, '\0');
    for (const auto& [position, value] : stored) expected[static_cast<size_t>(position - 1)] = static_cast<char>(value);
    const std::string table = Table();
    ASSERT_EQ(table.size(), 2000u);
    for (int position = 1; position <= 2000; ++position)
      EXPECT_EQ(static_cast<uint8_t>(table[position - 1]), static_cast<uint8_t>(expected[position - 1]))
          << "position " << position;
    EXPECT_FALSE(TemporaryTableLeft());
  }

  // Window 3's rows from the top, blanks at the right trimmed, up to the first
  // empty one.
  std::vector<std::string> AnalysisRows() {
    std::vector<std::string> rows;
    for (int y = 7; y <= 24; ++y) {
      std::string row = PtyRowText(s, y);
      row = Utf8Encode(Utf8Decode(row).substr(41, 18));
      row.erase(row.find_last_not_of(' ') + 1);
      if (row.empty()) break;
      rows.push_back(row);
    }
    return rows;
  }
};

std::string Joined(const std::vector<std::string>& rows) { return Bracketed(rows); }

// ----- Files that end too early -----

TEST_F(BadTable, AnEmptyFileStopsWith100BeforeTheQuestion) {
  ExpectFailure(Run("", Ending::BeforeQuestion), 100);
  EXPECT_FALSE(PtyFindText(s, Question));
}

TEST_F(BadTable, AFirstLineThatEndsBeforeItsCarriageReturnStopsWith100) {
  ExpectFailure(Run("0001 0065 01", Ending::BeforeQuestion), 100);
}

TEST_F(BadTable, ALengthThatIsNotAWholeNumberOfRecordsStopsWith100) {
  // 16-byte records, and five bytes of a third.
  ExpectFailure(Run(Record("0001", "0065", "0123") + Record("0002", "0066", "0001") + "0003 ", Ending::InPass), 100);
  EXPECT_TRUE(PtyFindText(s, "2 * 66 * 1")) << "the whole records were shown\n" << PtyDump(s);
}

TEST_F(BadTable, ALastRecordWithoutItsLineEndStopsWith100) {
  ExpectFailure(Run(Record("0001", "0065", "0123") + "0002 0066 0001", Ending::InPass), 100);
}

TEST_F(BadTable, AnEndOfFileByteAfterTheLastRecordStopsWith100) {
  ExpectFailure(Run(Record("0001", "0065", "0123") + Record("0002", "0066", "0001") + "\x1a", Ending::InPass), 100);
}

TEST_F(BadTable, ATruncatedTableAfterARecordWithV2ZeroStillEndsNormally) {
  // The pass ends at the record whose second value is 0, before the cut record.
  const int status = Run(Record("0001", "0065", "0123") + Record("0002", "0000", "0124") + "0003 00", Ending::Normal);
  ExpectTable(status, {{123, 65}});
}

// ----- Line ends -----

TEST_F(BadTable, NoCarriageReturnAmongTheFirst78BytesKeepsRecordsOf16) {
  // Five records ending in two blanks, then one with CR LF at bytes 95 and 96:
  // the probe reads 78 bytes, finds no carriage return, and keeps 16.
  std::string table;
  for (const char* n : {"0001", "0002", "0003", "0004", "0005"}) table += std::string(n) + " 0070 " + n + "  ";
  table += Record("0006", "0071", "0006");
  ExpectTable(Run(table, Ending::Normal), {{1, 70}, {2, 70}, {3, 70}, {4, 70}, {5, 70}, {6, 71}});
  EXPECT_EQ(Joined(AnalysisRows()),
            Joined({"1 * 70 * 1", "2 * 70 * 2", "3 * 70 * 3", "4 * 70 * 4", "5 * 70 * 5", "6 * 71 * 6"}));
}

TEST_F(BadTable, LineFeedsOnlyShiftTheRecordsOfSixteenBytes) {
  // Six lines of 15 bytes (the probe needs 78 bytes when it finds no carriage
  // return) read as records of 16: the first comes out whole, the second starts
  // one byte late ("002 0066 0124\n00"), reads its second value "066 " as 0 and
  // ends the pass.
  std::string table;
  for (int i = 1; i <= 6; ++i)
    table += "000" + std::to_string(i) + " 00" + std::to_string(64 + i) + " 0" + std::to_string(122 + i) + "\n";
  ExpectTable(Run(table, Ending::Normal), {{123, 65}});
  EXPECT_EQ(Joined(AnalysisRows()), Joined({"1 * 65 * 123", "0 * 0 * 0"}));
}

// ----- Odd bytes -----

TEST_F(BadTable, NulBytesAreReadLikeAnyOther) {
  // A NUL between the columns changes nothing; a NUL inside the second column
  // makes it read as 0, which ends the pass; the third record is not read.
  // clang-format off
  const std::string table = std::string("0001\0" "0065 0123\r\n", 16) + std::string("0002 00\0" "6 0124\r\n", 16) +
                            Record("0003", "0067", "0125");
  // clang-format on
  ExpectTable(Run(table, Ending::Normal), {{123, 65}});
  EXPECT_EQ(Joined(AnalysisRows()), Joined({"1 * 65 * 123", "2 * 0 * 124"}));
}

TEST_F(BadTable, SignsDollarsLettersAndBlanksInTheFields) {
  const std::string table = Record("0001", "+012", "0001") +  // 12
                            Record("0002", "-005", "0002") +  // -5 stores 251
                            Record("0003", "$01F", "0003") +  // 31
                            Record("0004", "$ff0", "0004") +  // 4080 stores 240
                            Record("0005", "-$1A", "0005") +  // -26 stores 230
                            Record("0006", "  42", "0006") +  // leading blanks: 42
                            Record("abcd", "9999", "0007") +  // V1 0; 9999 stores 15
                            Record("+008", "0009", "00x8") +  // V3 0: not stored
                            Record("0009", "0010", "    ") +  // V3 blank: not stored
                            Record(" 10 ", "0011", "0010") +  // V1 with a trailing blank: 0
                            Record("0011", "12 3", "0011") +  // V2 0: stored, ends the pass
                            Record("0012", "0013", "0012");   // not read
  ExpectTable(Run(table, Ending::Normal), {{1, 12}, {2, 251}, {3, 31}, {4, 240}, {5, 230}, {6, 42}, {7, 15}, {10, 11}});
  EXPECT_EQ(Joined(AnalysisRows()),
            Joined({"1 * 12 * 1", "2 * -5 * 2", "3 * 31 * 3", "4 * 4080 * 4", "5 * -26 * 5", "6 * 42 * 6",
                    "0 * 9999 * 7", "8 * 9 * 0", "9 * 10 * 0", "0 * 11 * 10", "11 * 0 * 11"}));
}

TEST_F(BadTable, OverflowingFieldsReadAsZeroAndWideValuesKeepTheirLow16Bits) {
  // The dialogue widens fields 2 and 3 to eleven bytes: field 2 at 6, field 3
  // at 18 (seven steps right for field 2's length, field 3's start and length).
  std::string right7;
  for (int i = 0; i < 7; ++i) right7 += RightArrow;
  const std::string dialogue = "j\r\r\r" + right7 + "\r" + right7 + "\r" + right7 + "\r";
  auto wide = [](const char* v1, const char* v2, const char* v3) {
    return std::string(v1) + " " + v2 + " " + v3 + "\r\n";
  };
  const std::string table = wide("0001", "02147483647", "00000000001") +  // 2^31 - 1: low 16 bits -1
                            wide("0002", "  $FFFFFFFF", "00000000002") +  // 32 bits of ones: -1
                            wide("0003", "-2147483647", "00000000003") +  // low 16 bits 1
                            wide("0004", "00000000300", "00000067536") +  // 67536 is 2000 in 16 bits
                            wide("0005", "00000000007", " $100000000") +  // 33 bits: V3 0
                            wide("0006", "00000000008", "02147483648") +  // beyond 2^31 - 1: V3 0
                            wide("0007", "00000000009", "  $FFFF07CF") +  // 1999 in 16 bits
                            wide("0008", "-2147483648", "00000000008") +  // beyond: V2 0, ends
                            wide("0009", "00000000010", "00000000009");   // not read
  ExpectTable(Run(table, Ending::Normal, dialogue), {{1, 255}, {2, 255}, {3, 1}, {2000, 44}, {1999, 9}});
  EXPECT_EQ(Joined(AnalysisRows()), Joined({"1 * -1 * 1", "2 * -1 * 2", "3 * 1 * 3", "4 * 300 * 2000", "5 * 7 * 0",
                                            "6 * 8 * 0", "7 * 9 * 1999", "8 * 0 * 8"}));
  // The ruler as the dialogue left it: carets at 1, 4, 6, 16, 18, 28 and the
  // record length 30.
  std::string markers(69, '.');
  for (int p : {1, 4, 6, 16, 18, 28}) markers[static_cast<size_t>(p - 1)] = '^';
  markers[29] = '<';
  EXPECT_EQ(Utf8Encode(Utf8Decode(PtyRowText(s, 4)).substr(1, 69)), markers);
}

TEST_F(BadTable, PositionsBelow1AndAbove2000StoreNothing) {
  const std::string table = Record("0001", "0065", "0000") + Record("0002", "0066", "-001") +
                            Record("0003", "0067", "2001") + Record("0004", "0068", "9999") +
                            Record("0005", "0069", "2000") + Record("0006", "0070", "0001");
  ExpectTable(Run(table, Ending::Normal), {{2000, 69}, {1, 70}});
  EXPECT_EQ(Joined(AnalysisRows()),
            Joined({"1 * 65 * 0", "2 * 66 * -1", "3 * 67 * 2001", "4 * 68 * 9999", "5 * 69 * 2000", "6 * 70 * 1"}));
}

// ----- A break -----

// Ctrl-Break at the question ends the run with 255 before the table is written:
// the table stays empty and no temporary one is left.
TEST_F(BadTable, ABreakAtTheQuestionLeavesTheTableEmptyAndNoTemporary) {
  ASSERT_TRUE(Start(Record("0001", "0065", "0123")));
  ASSERT_TRUE(WaitForQuestion());
  ASSERT_EQ(kill(s.pid, SIGINT), 0);
  PtyExit e;
  ASSERT_TRUE(PtyWaitForExit(s, &e));
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.code, 255);
  lektabtest::ExpectEmptiedTable(ScratchPath(dir, "lektion.lis"), tableBefore);
  EXPECT_FALSE(TemporaryTableLeft());
}

// ----- Large tables -----

constexpr size_t TenMegabytes = 10u << 20;

TEST_F(BadTable, TenMegabytesOfRandomBytesEndAtTheFirstRecord) {
  // Four random bytes are all digits with a chance of (10/256)^4, so the first
  // record's second value reads as 0 and ends the pass: the table is all 0.
  std::mt19937 random(20260101);
  std::string table(TenMegabytes, '\0');
  for (char& c : table) c = static_cast<char>(random() & 0xFF);
  ExpectTable(Run(table, Ending::Normal, "", LongDeadlineMs), {});
  EXPECT_EQ(AnalysisRows().size(), 1u) << PtyDump(s);
}

TEST_F(BadTable, TenMegabytesOfRecordsAreConvertedToTheEnd) {
  // 655360 records with second values 1 to 9999 (none 0) and third values 0 to
  // 9999: the pass runs to the end of the file; the last record for each
  // position 1 to 2000 wins.
  std::mt19937 random(20260102);
  std::string table;
  table.reserve(TenMegabytes);
  std::vector<std::pair<int, int>> last(2001, {0, 0});
  char record[17];
  for (int i = 0; table.size() < TenMegabytes; ++i) {
    const int v2 = 1 + static_cast<int>(random() % 9999);
    const int v3 = static_cast<int>(random() % 10000);
    std::snprintf(record, sizeof record, "%04d %04d %04d\r\n", i % 10000, v2, v3);
    table += record;
    if (v3 >= 1 && v3 <= 2000) last[static_cast<size_t>(v3)] = {v3, v2 % 256};
  }
  std::vector<std::pair<int, int>> stored;
  for (int p = 1; p <= 2000; ++p)
    if (last[static_cast<size_t>(p)].first != 0) stored.push_back(last[static_cast<size_t>(p)]);
  const auto begin = std::chrono::steady_clock::now();
  const int status = Run(table, Ending::Normal, "", LongDeadlineMs);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  ExpectTable(status, stored);
  RecordProperty("seconds", std::to_string(seconds));
  std::printf("ten megabytes of records converted in %.1f s\n", seconds);
}

}  // namespace
