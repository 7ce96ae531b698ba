// Benchmarks of cutting the three fields out of a record and reading them as
// numbers, the per-record parsing of the conversion pass.
#include <benchmark/benchmark.h>

#include <string_view>

#include "conversion/fields.h"

namespace {

constexpr std::string_view NumberTexts[] = {"0123", " 12", "$1F", "-5", "12 ", "2147483647", "$FFFFFFFF", ""};

// ReadNumber on one text of the table above, chosen by the argument.
void ReadNumberOf(benchmark::State& state) {
  const std::string_view text = NumberTexts[state.range(0)];
  state.SetLabel(std::string("\"") + std::string(text) + "\"");
  for (auto _ : state) benchmark::DoNotOptimize(ReadNumber(text));
}
BENCHMARK(ReadNumberOf)->DenseRange(0, 7);

// The exact reading alone, byte by byte, on the same texts.
void ReadNumberExactOf(benchmark::State& state) {
  const std::string_view text = NumberTexts[state.range(0)];
  state.SetLabel(std::string("\"") + std::string(text) + "\"");
  for (auto _ : state) benchmark::DoNotOptimize(ReadNumberExact(text));
}
BENCHMARK(ReadNumberExactOf)->DenseRange(0, 7);

// The three fields of the default layout cut from a record and read.
void CutAndReadRecord(benchmark::State& state) {
  const std::string record = "0001 0065 0123\r\n";
  for (auto _ : state) {
    int sum = 0;
    sum += ReadNumber(CutField(record, 1, 4));
    sum += ReadNumber(CutField(record, 6, 4));
    sum += ReadNumber(CutField(record, 11, 4));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CutAndReadRecord);

}  // namespace
