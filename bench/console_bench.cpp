// Benchmarks of the text page's writing paths on the headless console: a
// record through the three windows of the conversion pass, line ends that
// scroll an 18 x 18 window, text that wraps, numbers, the listing's lines, and
// the snapshot of the page taken while windows are scrolled.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "console/headless.h"
#include "console/page.h"
#include "conversion/run.h"
#include "windows/windowtable.h"

namespace {

// The five windows of the run drawn on a fresh headless page.
void StartScreen() {
  HeadlessStart(true);
  InitWindowTable();
  InputName = "zorvinta.txt";
  OutputName = "lektion.lis";
  DefineScreenLayout();
}

// What the pass writes for one record, window by window.
void WriteRecord(const char* record, int length, int v1, int v2, int v3) {
  SelectWindow(1, false);
  for (int i = 1; i <= length; ++i) {
    ConsoleWriteNumber(i);
    ConsoleWriteText("  -  ");
    ConsoleWriteChar(static_cast<uint8_t>(record[i - 1]));
    ConsoleWriteLineEnd();
  }
  LeaveWindow(1);
  SelectWindow(2, false);
  ConsoleWriteText(std::string_view(record, length));
  ConsoleWriteLineEnd();
  LeaveWindow(2);
  SelectWindow(3, false);
  ConsoleWriteNumber(v1);
  ConsoleWriteText(" * ");
  ConsoleWriteNumber(v2);
  ConsoleWriteText(" * ");
  ConsoleWriteNumber(v3);
  ConsoleWriteLineEnd();
  LeaveWindow(3);
}

// One record of the default layout through windows 1, 2 and 3 (about 20
// scrolled rows once the windows are full).
void RecordThroughWindows(benchmark::State& state) {
  StartScreen();
  static constexpr char Record[] = "0001 0065 0123\r\n";
  for (auto _ : state) WriteRecord(Record, 16, 1, 65, 123);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RecordThroughWindows);

// A line of window 1 ("12  -  5" and a line end) at its bottom row: every line
// scrolls the window.
void ScrollingLines(benchmark::State& state) {
  StartScreen();
  SelectWindow(1, false);
  for (int i = 0; i < 18; ++i) ConsoleWriteLineEnd();
  for (auto _ : state) {
    ConsoleWriteNumber(12);
    ConsoleWriteText("  -  ");
    ConsoleWriteChar('5');
    ConsoleWriteLineEnd();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ScrollingLines);

// A 40-character text in the 18-column window 2: two wraps, and scrolling.
void WrappingText(benchmark::State& state) {
  StartScreen();
  SelectWindow(2, false);
  for (auto _ : state) ConsoleWriteText("0001 0065 0123 0001 0065 0123 0001 0065");
  state.SetBytesProcessed(state.iterations() * 40);
}
BENCHMARK(WrappingText);

// Decimal numbers of growing length, wrapping in window 3.
void WriteNumbers(benchmark::State& state) {
  StartScreen();
  SelectWindow(3, false);
  long value = 0;
  for (auto _ : state) {
    ConsoleWriteNumber(value);
    value = value * 7 + 3;
    if (value > 1000000000L) value = -value / 3;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WriteNumbers);

// A line of the listing in window 4 ("1234 * 255" and a line end).
void ListingLines(benchmark::State& state) {
  StartScreen();
  SelectWindow(4, false);
  long counter = 1;
  for (auto _ : state) {
    ConsoleWriteNumber(counter++);
    ConsoleWriteText(" * ");
    ConsoleWriteNumber(counter & 0xFF);
    ConsoleWriteLineEnd();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ListingLines);

// The 4000-byte snapshot (as a frame or a pushed screen takes it) after one
// more record has scrolled the windows.
void SnapshotAfterRecord(benchmark::State& state) {
  StartScreen();
  static constexpr char Record[] = "0001 0065 0123\r\n";
  for (int i = 0; i < 20; ++i) WriteRecord(Record, 16, 1, 65, 123);
  uint8_t page[PageSize];
  for (auto _ : state) {
    WriteRecord(Record, 16, 1, 65, 123);
    ConsoleReadPage(page);
    benchmark::DoNotOptimize(page);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SnapshotAfterRecord);

}  // namespace
