// Both ways of the conversion pass compared (see passcompare.h).
#include "support/passcompare.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/colours.h"
#include "console/files/files.h"
#include "console/headless/headless.h"
#include "console/page.h"
#include "conversion/fastpass.h"
#include "conversion/run.h"
#include "windows/windowtable.h"

namespace {

// What anyone can see of the pass's state, and what the next record starts from.
struct PassState {
  uint8_t Page[PageSize];
  int CursorX, CursorY;
  int X1, Y1, X2, Y2;
  uint8_t Attribute;
  // Index w holds the cursor of window w + 1, column first and then row, as the window table has
  // them for windows 1 to 3.
  Byte Remembered[3][2];
};

// Reads the page and cursor back from the console, so both ways are judged by what they left
// there. It changes nothing, and so can be called in the middle of a pass.
PassState TakeState() {
  PassState s{};
  ConsoleReadPage(s.Page);
  s.CursorX = ConsoleScreenCursorX();
  s.CursorY = ConsoleScreenCursorY();
  ConsoleGetWindow(s.X1, s.Y1, s.X2, s.Y2);
  s.Attribute = ConsoleAttribute();
  for (int w = 0; w < 3; ++w) {
    s.Remembered[w][0] = WindowTable().Records[w + 1].CursorX;
    s.Remembered[w][1] = WindowTable().Records[w + 1].CursorY;
  }
  return s;
}

// Empty when the same; otherwise what differs first.
std::string Differ(const PassState& fast, const PassState& exact) {
  char text[160];
  // Two bytes to a cell, character before attribute, rows from the top. With 80 columns, i = 163
  // is cell index 81: column 81 % 80 + 1 = 2, row 81 / 80 + 1 = 2, and an odd i means its
  // attribute.
  for (int i = 0; i < PageSize; ++i) {
    if (fast.Page[i] != exact.Page[i]) {
      std::snprintf(text, sizeof text, "cell (%d, %d) %s: fast %d, exact %d", i / 2 % ScreenColumns + 1,
                    i / 2 / ScreenColumns + 1, i % 2 == 0 ? "character" : "attribute", fast.Page[i], exact.Page[i]);
      return text;
    }
  }
  if (fast.CursorX != exact.CursorX || fast.CursorY != exact.CursorY) return "cursor";
  if (fast.X1 != exact.X1 || fast.Y1 != exact.Y1 || fast.X2 != exact.X2 || fast.Y2 != exact.Y2) return "output window";
  if (fast.Attribute != exact.Attribute) return "attribute";
  if (std::memcmp(fast.Remembered, exact.Remembered, sizeof fast.Remembered) != 0) return "remembered cursors";
  return "";
}

// Shared by the runs, one after another: StartPass opens it and EndWay abandons it, so a run must
// end before the next starts.
RecordFile Input;

// A fresh screen with the five windows, the layout, an empty table and the
// input opened at its start.
void StartPass(const PassCase& pass) {
  HeadlessStart(pass.Colour);
  SetDefaultColours(White, Black);
  InitWindowTable();
  NameRunFiles();
  DefineScreenLayout();
  SetColumnLayout(pass.Layout);
  ClearLessonTable();
  // The runs of one case get the same seed and rate, so a difference between them does not come
  // from differently scheduled frames.
  HeadlessScheduleFrames(pass.FrameSeed, pass.FrameOneIn);
  FileOpenRecord(Input, InputName(), 1);
}

struct WayEnd {
  // -1 stands for a pass that returned without ending the program.
  int Status = -1;
  PassState State{};
  std::vector<uint8_t> Table;
  std::string Tones;
};

// Must run before the next StartPass, which starts a fresh screen and clears the table this copies
// from. Both the normal end and a HeadlessExit come through here, so the input is let go either
// way.
WayEnd EndWay(int status) {
  WayEnd end;
  end.Status = status;
  end.State = TakeState();
  // The table counts from 1: the byte at index 0 is left out.
  end.Table.assign(LessonTable() + 1, LessonTable() + 1 + LessonTableSize);
  end.Tones = HeadlessSoundLog();
  FileAbandon(Input);
  return end;
}

// The outcome and the results come before the screen, so a differing status is named even when the
// page differs too.
std::string DifferEnds(const WayEnd& fast, const WayEnd& exact) {
  if (fast.Status != exact.Status)
    return "status " + std::to_string(fast.Status) + " against " + std::to_string(exact.Status);
  if (fast.Table != exact.Table) return "table";
  if (fast.Tones != exact.Tones) return "tones";
  return Differ(fast.State, exact.State);
}

}  // namespace

// Runs the case up to three times from the same start. The input is written to the current folder
// and stays there, so callers should be in a scratch folder.
PassComparison ComparePassWays(const PassCase& pass) {
  PassComparison result;
  {
    FILE* f = std::fopen("zorvinta.txt", "wb");
    if (f == nullptr) {
      result.Difference = "cannot write zorvinta.txt";
      return result;
    }
    std::fwrite(pass.Table.data(), 1, pass.Table.size(), f);
    std::fclose(f);
  }

  // The fast way first, as ConvertPass runs it, noting where it hands back.
  std::vector<int> handBackAfter;  // records converted at each point
  // Runs parallel to handBackAfter: looked[i] is the state once handBackAfter[i] records were
  // converted.
  std::vector<PassState> looked;
  WayEnd fast;
  StartPass(pass);
  try {
    Int16 values[3] = {};
    int records = 0;
    do {
      int converted = ConvertRecordsFast(Input, values);
      // Zero means the fast way took no record; the exact one then converts a single record, so
      // every turn of the loop moves on.
      if (converted == 0) {
        ++result.ExactRecords;
        ConvertRecord(Input, values);
        converted = 1;
      }
      // A running total: turns converting 5, 0 and 3 records note 5, 6 and 9, the zero counting as
      // the one exact record.
      records += converted;
      handBackAfter.push_back(records);
      looked.push_back(TakeState());
    } while (!FileEof(Input) && values[1] != 0);
    fast = EndWay(-1);
  } catch (const HeadlessExit& end) {
    // The turn cut short by the exit has noted no point; those before it are still compared.
    fast = EndWay(end.Status);
  }
  result.HandBacks = static_cast<int>(handBackAfter.size());

  // The exact way, record by record, compared at the same points.
  WayEnd exact;
  StartPass(pass);
  std::size_t next = 0;
  try {
    Int16 values[3] = {};
    do {
      ConvertRecord(Input, values);
      ++result.Records;
      // The totals rise strictly, so one index walking forward meets them in order. Records
      // between two points are not compared, as the fast way shows no state there.
      if (next < handBackAfter.size() && handBackAfter[next] == result.Records) {
        const std::string difference = Differ(looked[next], TakeState());
        // The first difference is kept, but the run goes on to its end, so that Records and Status
        // cover the whole exact pass.
        if (!difference.empty() && result.Difference.empty())
          result.Difference = "after record " + std::to_string(result.Records) + ": " + difference;
        ++next;
      }
    } while (!FileEof(Input) && values[1] != 0);
    exact = EndWay(-1);
  } catch (const HeadlessExit& end) {
    exact = EndWay(end.Status);
  }
  result.Status = exact.Status;
  if (result.Difference.empty()) {
    const std::string difference = DifferEnds(fast, exact);
    if (!difference.empty()) result.Difference = "at the end: " + difference;
  }

  // ConvertPass itself, the fast way, to the same end.
  if (result.Difference.empty()) {
    // The loop above imitates ConvertPass; this run checks the real one, by its end alone, against
    // the exact way.
    WayEnd whole;
    StartPass(pass);
    try {
      ConvertPass(Input);
      whole = EndWay(-1);
    } catch (const HeadlessExit& end) {
      whole = EndWay(end.Status);
    }
    const std::string difference = DifferEnds(whole, exact);
    if (!difference.empty()) result.Difference = "ConvertPass at the end: " + difference;
  }
  result.Same = result.Difference.empty();
  return result;
}
