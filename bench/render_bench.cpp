// Benchmarks of the renderer: the page diff and frame encoding for a full
// screen, an unchanged one, the frame after some records have scrolled the
// three windows of the pass, and one changed cell (a key in the dialogue).
// Each reports the frame's size as the counter "bytes".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/codec/render.h"
#include "console/page.h"
#include "passwrites.h"

namespace {

struct Pages {
  uint8_t Before[PageSize];
  uint8_t After[PageSize];
};

// Records with other digits every time, written as the pass writes them.
void WriteRecords(int count) {
  static int serial = 0;
  for (int r = 0; r < count; ++r) {
    char record[32];
    std::snprintf(record, sizeof record, "%04d %04d %04d\r\n", serial % 10000, (serial * 7 + 1) % 10000,
                  serial % 2000 + 1);
    BenchWriteRecord(record, serial % 10000, (serial * 7 + 1) % 10000, serial % 2000 + 1);
    ++serial;
  }
}

// The screen of the pass after warm-up records, and after `more` further ones.
void MakePages(Pages& pages, int more) {
  BenchStartScreen();
  WriteRecords(20);
  ConsoleReadPage(pages.Before);
  WriteRecords(more);
  ConsoleReadPage(pages.After);
}

constexpr RenderOptions Options = {true, true};
constexpr RenderCursor Cursor = {1, 1, true, 6, 7};

void ReportBytes(benchmark::State& state, long bytes, long frames) {
  state.counters["bytes"] = frames > 0 ? static_cast<double>(bytes) / static_cast<double>(frames) : 0;
  state.SetBytesProcessed(bytes);
}

// Every cell drawn, as for the first frame or after a resize.
void FullFrame(benchmark::State& state) {
  Pages pages;
  MakePages(pages, 0);
  std::vector<char> out(RenderFrameMax);
  RenderShadow shadow{};
  long bytes = 0;
  for (auto _ : state) {
    RenderInvalidate(shadow);
    bytes += RenderFrame(pages.Before, Cursor, Options, shadow, out);
  }
  ReportBytes(state, bytes, state.iterations());
}
BENCHMARK(FullFrame);

// Nothing changed: the cost of the diff alone.
void UnchangedFrame(benchmark::State& state) {
  Pages pages;
  MakePages(pages, 0);
  std::vector<char> out(RenderFrameMax);
  RenderShadow shadow{};
  RenderInvalidate(shadow);
  RenderFrame(pages.Before, Cursor, Options, shadow, out);
  long bytes = 0;
  for (auto _ : state) bytes += RenderFrame(pages.Before, Cursor, Options, shadow, out);
  ReportBytes(state, bytes, state.iterations());
}
BENCHMARK(UnchangedFrame);

// Renders the frames between pages.Before and pages.After, one after the other.
void AlternateFrames(benchmark::State& state, const Pages& pages) {
  std::vector<char> out(RenderFrameMax);
  RenderShadow shadow{};
  RenderInvalidate(shadow);
  RenderFrame(pages.Before, Cursor, Options, shadow, out);
  long bytes = 0;
  bool after = true;
  for (auto _ : state) {
    bytes += RenderFrame(after ? pages.After : pages.Before, Cursor, Options, shadow, out);
    after = !after;
  }
  ReportBytes(state, bytes, state.iterations());
}

// The frame between two screens of the pass that lie range(0) records apart
// (alternating, so that every frame has the same changes).
void ScrolledFrame(benchmark::State& state) {
  Pages pages;
  MakePages(pages, static_cast<int>(state.range(0)));
  AlternateFrames(state, pages);
}
BENCHMARK(ScrolledFrame)->Arg(1)->Arg(3)->Arg(100);

// One cell changes (a marker moves), the cursor stays.
void OneCellFrame(benchmark::State& state) {
  Pages pages;
  MakePages(pages, 0);
  std::memcpy(pages.After, pages.Before, PageSize);
  const int cell = ((4 - 1) * ScreenColumns + (3 - 1)) * 2;
  pages.After[cell] = pages.Before[cell] == '^' ? '.' : '^';
  AlternateFrames(state, pages);
}
BENCHMARK(OneCellFrame);

}  // namespace
