// Benchmarks of the text page's writing paths on the headless console: a
// record through the three windows of the conversion pass, line ends that
// scroll an 18 x 18 window, text that wraps, numbers, the listing's lines, and
// the snapshot of the page taken while windows are scrolled.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "console/page.h"
#include "passwrites.h"
#include "windows/windowtable.h"

namespace {

// One record of the default layout through windows 1, 2 and 3 (about 20
// scrolled rows once the windows are full).
void RecordThroughWindows(benchmark::State& state) {
  BenchStartScreen();
  constexpr std::string_view Record = "0001 0065 0123\r\n";
  for (auto _ : state) BenchWriteRecord(Record, 1, 65, 123);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RecordThroughWindows);

// A line of window 1 ("12  -  5" and a line end) at its bottom row: every line
// scrolls the window.
void ScrollingLines(benchmark::State& state) {
  BenchStartScreen();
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
  BenchStartScreen();
  SelectWindow(2, false);
  for (auto _ : state) ConsoleWriteText("0001 0065 0123 0001 0065 0123 0001 0065");
  state.SetBytesProcessed(state.iterations() * 40);
}
BENCHMARK(WrappingText);

// Decimal numbers of growing length, wrapping in window 3.
void WriteNumbers(benchmark::State& state) {
  BenchStartScreen();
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
  BenchStartScreen();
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
  BenchStartScreen();
  constexpr std::string_view Record = "0001 0065 0123\r\n";
  for (int i = 0; i < 20; ++i) BenchWriteRecord(Record, 1, 65, 123);
  uint8_t page[PageSize];
  for (auto _ : state) {
    BenchWriteRecord(Record, 1, 65, 123);
    ConsoleReadPage(page);
    benchmark::DoNotOptimize(page);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SnapshotAfterRecord);

}  // namespace
