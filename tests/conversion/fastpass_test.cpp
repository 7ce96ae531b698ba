// The pass's fast way against the exact way (support/passcompare.h), on random
// and tricky tables and layouts, with frames falling due at random; a break
// pending before a fast call lands where the exact way puts it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/framedue.h"
#include "console/headless/headless.h"
#include "console/page.h"
#include "conversion/fastpass.h"
#include "conversion/run.h"
#include "support/headless_fixture.h"
#include "support/passcompare.h"

namespace {

constexpr unsigned FrameOdds[] = {0, 1, 2, 3, 5, 17, 40};

class FastPass : public ::testing::Test {
 protected:
  void SetUp() override { EnterScratchFolder(Folder); }
  void TearDown() override { LeaveScratchFolder(Folder); }

  // Compares both ways under every frame schedule; returns the records that
  // went the fast way in all.
  long Check(PassCase pass, const std::string& what) {
    long fast = 0;
    for (unsigned oneIn : FrameOdds) {
      pass.FrameOneIn = oneIn;
      pass.FrameSeed = static_cast<unsigned>(Random());
      testing::internal::CaptureStdout();
      const PassComparison c = ComparePassWays(pass);
      testing::internal::GetCapturedStdout();
      EXPECT_TRUE(c.Same) << what << ", frames due 1 in " << oneIn << ": " << c.Difference;
      if (!c.Same) break;
      fast += c.Records - c.ExactRecords;
    }
    return fast;
  }

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random); }

  std::string Number(int width) {
    std::string text;
    for (int i = 0; i < width; ++i) text.push_back(static_cast<char>('0' + Between(0, 9)));
    return text;
  }

  ScratchFolder Folder;
  std::mt19937 Random{20261223};
};

TEST_F(FastPass, RandomDefaultTables) {
  long fast = 0;
  for (int table = 0; table < 12; ++table) {
    const int records = table < 4 ? Between(1, 40) : Between(40, 600);
    std::string bytes;
    for (int r = 0; r < records; ++r) {
      std::string v2 = Number(4);
      if (v2 == "0000") v2 = "0001";
      bytes += Number(4) + " " + v2 + " " + (Between(0, 20) == 0 ? "9999" : Number(4)) + "\r\n";
    }
    PassCase pass;
    pass.Table = bytes;
    pass.Layout = DefaultColumnLayout;
    pass.Colour = table % 3 != 0;
    fast += Check(pass, "default table " + std::to_string(table) + " of " + std::to_string(records) + " records");
  }
  EXPECT_GT(fast, 1000) << "most records went the fast way";
}

TEST_F(FastPass, RandomTablesOf16To79ByteRecords) {
  long fast = 0;
  for (int table = 0; table < 16; ++table) {
    const int length = table == 0 ? 16 : table == 1 ? 79 : Between(16, 79);
    ColumnLayoutRecord layout{static_cast<Int16>(length), {}};
    for (FieldPlace& field : layout.Fields) {
      field.FieldLength = static_cast<Int16>(Between(1, 6));
      field.FieldStart = static_cast<Int16>(Between(1, length - 2 - field.FieldLength + 1));
    }
    const int records = Between(20, 300);
    std::string bytes;
    for (int r = 0; r < records; ++r) {
      std::string record;
      for (int i = 0; i < length - 2; ++i)
        record.push_back(Between(0, 3) == 0 ? ' ' : static_cast<char>('0' + Between(0, 9)));
      const FieldPlace& v2 = layout.Fields[1];
      record[static_cast<std::size_t>(v2.FieldStart - 1)] = '1';  // V2 rarely 0, so the pass goes on
      bytes += record + "\r\n";
    }
    PassCase pass;
    pass.Table = bytes;
    pass.Layout = layout;
    fast += Check(pass, "table " + std::to_string(table) + " of " + std::to_string(records) + " records of " +
                            std::to_string(length) + " bytes");
  }
  EXPECT_GT(fast, 1000);
}

// Tables of two reads of the file and more, of records that do not divide
// a read, where the pass stops a few records after the second read (a V2 of
// 0, a byte 7, the table's end): the records then shown were converted from
// what the buffer held before that read.
TEST_F(FastPass, RecordsFromBeforeARead) {
  for (const int length : {19, 79, 255}) {
    const int perRead = FileBlockSize / length;
    struct Stop {
      const char* Byte;  // the last byte of the stopping record's V2; empty: none stops the pass
      const char* What;
    };
    for (const Stop stop : {Stop{"0", "V2 0"}, Stop{"\a", "a byte 7"}, Stop{"", "the end"}}) {
      const int records = *stop.Byte == 0 ? perRead + Between(1, 12) : 2 * perRead + Between(1, 12);
      const int stopAt = perRead + Between(1, 12);
      std::string bytes;
      for (int r = 0; r < records; ++r) {
        std::string v2 = "1" + Number(3);
        if (r == stopAt && *stop.Byte != 0) v2 = std::string(3, '0') + stop.Byte;
        std::string record = Number(4) + " " + v2 + " " + Number(4);
        record.resize(static_cast<std::size_t>(length - 2), static_cast<char>('a' + r % 26));
        bytes += record + "\r\n";
      }
      PassCase pass;
      pass.Table = bytes;
      pass.Layout = DefaultColumnLayout;
      pass.Layout.RecordLength = static_cast<Int16>(length);
      EXPECT_GT(Check(pass, std::to_string(records) + " records of " + std::to_string(length) + " bytes, stopped by " +
                                stop.What + " (record " + std::to_string(stopAt + 1) + ")"),
                perRead);
    }
  }
}

// Record lengths the probe never gives, set through the layout: none or a
// negative count of bytes (each record is empty, reads 0 0 0 and ends the
// pass), and records longer than the record text's 255 bytes, whose text is
// cut there: a field that reaches past byte 255 holds only the bytes up to it.
// The fast way leaves all of them to the exact way, and both end alike.
TEST_F(FastPass, RecordLengthsOutsideTheRecordText) {
  struct Case {
    int Length;
    int Position;  // where the last record's V2 (65) is stored: V3 from bytes 254 and 255 only
  };
  for (const Case c : {Case{0, 0}, Case{-2, 0}, Case{259, 12}, Case{300, 12}, Case{400, 12}}) {
    std::string bytes;
    for (int r = 0; r < 3; ++r) {
      std::string record = std::string(249, 'a') + "0065" + "1234";
      if (c.Length > 0) record.resize(static_cast<std::size_t>(c.Length - 2), 'z');
      bytes += record + "\r\n";
    }
    PassCase pass;
    pass.Table = bytes;
    pass.Layout = DefaultColumnLayout;
    pass.Layout.RecordLength = static_cast<Int16>(c.Length);
    pass.Layout.Fields[1] = {250, 4};
    pass.Layout.Fields[2] = {254, 4};
    EXPECT_EQ(Check(pass, "records of " + std::to_string(c.Length) + " bytes"), 0) << c.Length;
    for (int position = 1; position <= LessonTableSize; ++position)
      EXPECT_EQ(LessonTable()[position], position == c.Position ? 65 : 0)
          << "position " << position << ", records of " << c.Length << " bytes";
  }
}

// Records of bytes that act or look odd: the four controls, NUL, ESC, bytes of
// 128 and more, signs, dollars and hex digits; layouts with fields moved out of
// the record, negative lengths, short records; tables cut short.
TEST_F(FastPass, TrickyRecordsAndLayouts) {
  const std::string pool = std::string("\r\n\b\a\x1b\x80\xff\xe4 $-+0123456789aFz", 24) + std::string(1, '\0');
  for (int table = 0; table < 60; ++table) {
    const int length = table % 4 == 0 ? Between(1, 8) : Between(2, 79);
    ColumnLayoutRecord layout{static_cast<Int16>(length), {}};
    for (FieldPlace& field : layout.Fields) {
      field.FieldStart = static_cast<Int16>(Between(-3, length + 3));
      field.FieldLength = static_cast<Int16>(Between(-2, 8));
    }
    const int records = Between(1, 120);
    std::string bytes;
    for (int r = 0; r < records; ++r) {
      for (int i = 0; i < length; ++i) {
        const int kind = Between(0, 9);
        bytes.push_back(kind < 6 ? static_cast<char>('0' + Between(0, 9))
                                 : pool[static_cast<std::size_t>(Between(0, static_cast<int>(pool.size()) - 1))]);
      }
      // Bells are rarer than the rest, or every table ends in tones.
      if (Between(0, 3) != 0)
        for (std::size_t i = bytes.size() - static_cast<std::size_t>(length); i < bytes.size(); ++i)
          if (bytes[i] == '\a') bytes[i] = '7';
    }
    if (table % 3 == 1)
      bytes.resize(bytes.size() - static_cast<std::size_t>(Between(1, length)) + (length == 1 ? 0 : 0));
    PassCase pass;
    pass.Table = bytes;
    pass.Layout = layout;
    pass.Colour = table % 2 == 0;
    Check(pass, "tricky table " + std::to_string(table));
  }
}

// Values of every kind in the default layout: negative, hexadecimal, out of the
// table, unreadable, 0 as V2 (the pass ends); and window 3's widest line.
TEST_F(FastPass, ValuesOfEveryKind) {
  const char* const fields[] = {"0001", "-005", "$1F ", "$FFF", " 12 ", "12 a", "9999", "-999", "    ", "+100", "0000"};
  for (int table = 0; table < 8; ++table) {
    std::string bytes;
    const int records = Between(30, 150);
    for (int r = 0; r < records; ++r) {
      std::string v2 = fields[Between(0, 9)];
      if (r == records - 5 && table % 2 == 0) v2 = "0000";
      bytes += std::string(fields[Between(0, 10)]) + " " + (v2 == "0000" && r != records - 5 ? "0002" : v2) + " " +
               fields[Between(0, 10)] + "\r\n";
    }
    PassCase pass;
    pass.Table = bytes;
    pass.Layout = DefaultColumnLayout;
    pass.Layout.Fields[0] = {1, 9};  // window 3's line then wraps: "-32768 * ..." and longer
    Check(pass, "values table " + std::to_string(table));
  }
}

// Lines of exactly 18 characters fill window 2's row and are followed by two
// empty rows; with 17 and 19 around them.
TEST_F(FastPass, LinesOfEighteenCharactersInWindowTwo) {
  for (int glyphs : {17, 18, 19, 36}) {
    const int length = glyphs + 2;
    std::string bytes;
    for (int r = 0; r < 200; ++r)
      bytes +=
          "0001 0002 " + std::string(static_cast<std::size_t>(glyphs - 10), static_cast<char>('a' + r % 26)) + "\r\n";
    PassCase pass;
    pass.Table = bytes;
    pass.Layout = {static_cast<Int16>(length), {{1, 4}, {6, 4}, {11, 4}}};
    EXPECT_GT(Check(pass, std::to_string(glyphs) + " characters"), 0);
  }
}

// A bell in every position relative to the fast way's questions, so that the
// records after it meet a look at every distance from the last one.
TEST_F(FastPass, ABellAtEveryDistanceFromTheLastFrameQuestion) {
  for (int bell = 0; bell < 70; ++bell) {
    std::string bytes;
    for (int r = 0; r < 160; ++r)
      bytes += r == bell ? "0001 0002 00\a3\r\n" : "0001 " + Number(3) + "1 " + Number(4) + "\r\n";
    PassCase pass;
    pass.Table = bytes;
    pass.Layout = DefaultColumnLayout;
    Check(pass, "bell in record " + std::to_string(bell + 1));
  }
}

// A break pending when the fast way is asked for records: the record goes the
// exact way, whose first output shows "^C" in window 1.
TEST_F(FastPass, APendingBreakLandsWhereTheExactWayPutsIt) {
  std::string bytes;
  for (int r = 0; r < 50; ++r) bytes += "0001 0002 0003\r\n";
  WriteFileBytes("zorvinta.txt", bytes);
  std::string screens[2];
  for (int way = 0; way < 2; ++way) {
    StartHeadlessConsole();
    NameRunFiles();
    DefineScreenLayout();
    SetColumnLayout(DefaultColumnLayout);
    RecordFile input;
    FileOpenRecord(input, InputName(), 1);
    Int16 values[3] = {};
    for (int r = 0; r < 30; ++r) ConvertRecord(input, values);
    ConsoleRequestBreak();
    const int status = ExitStatusOf([&] {
      if (way == 1) {
        EXPECT_EQ(ConvertRecordsFast(input, values), 0);
      }
      ConvertRecord(input, values);
    });
    EXPECT_EQ(status, 255);
    screens[way] = ScreenDump();
    FileAbandon(input);
  }
  EXPECT_EQ(screens[1], screens[0]);
  EXPECT_NE(screens[0].find("^C"), std::string::npos);
}

}  // namespace

// ----- A break in a long pass -----

// The fast way asks whether a frame is due (one the backend would show, or a pending Ctrl-Break)
// every few records, all through a pass however long: a break that arrives in
// the middle of a long pass stops the fast way within one interval, not at the
// end of the input.
int FrameQuestions = 0;
int BreakAtQuestion = 0;

bool CountedFrameDue() {
  if (++FrameQuestions == BreakAtQuestion) ConsoleRequestBreak();
  return false;
}

TEST_F(FastPass, ABreakInTheMiddleOfALongPassStopsTheFastWayWithinAFrameInterval) {
  constexpr int Records = 100000;
  std::string bytes;
  bytes.reserve(Records * 16);
  for (int r = 0; r < Records; ++r) bytes += "0001 0065 0123\r\n";
  WriteFileBytes("zorvinta.txt", bytes);
  for (const int breakAt : {2, 50, 1000}) {
    SCOPED_TRACE("break at frame question " + std::to_string(breakAt));
    StartHeadlessConsole();
    NameRunFiles();
    DefineScreenLayout();
    ConsoleBackend counting = HeadlessBackend;
    counting.FrameDue = CountedFrameDue;
    ConsoleSetBackend(&counting);
    FrameQuestions = 0;
    BreakAtQuestion = breakAt;
    RecordFile input;
    FileOpenRecord(input, InputName(), 1);
    Int16 values[3] = {};
    const int converted = ConvertRecordsFast(input, values);
    ConsoleSetBackend(&HeadlessBackend);
    FileAbandon(input);
    EXPECT_TRUE(ConsoleBreakPending());
    EXPECT_GE(FrameQuestions, breakAt);
    // Before the break: at most 64 records between two questions.
    EXPECT_LE(converted, 64 * breakAt) << "records converted after the break was requested";
    EXPECT_LT(converted, Records);
    ConsoleTakeBreak();
  }
}
