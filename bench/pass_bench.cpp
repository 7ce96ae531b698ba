// Benchmark of the conversion pass's fast way alone: 1,000,000 records of the
// default layout (and 100,000 of 79 bytes) from a table file, on the headless
// console with no frame falling due, so what is timed is reading, the search
// for a byte 7, cutting, the three numbers and the store, and the one replay
// at the end. The whole run with its terminal is lektab_runbench's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "console/files/files.h"
#include "conversion/layout.h"
#include "conversion/run.h"
#include "passwrites.h"

namespace {

// A table of records of length bytes in a scratch folder, made once per
// shape: random values as lektab_runbench writes them, V2 never 0.
std::string TableOf(long records, int length) {
  char folder[] = "/tmp/lektab-passbench-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  const std::string path = std::string(folder) + "/zorvinta.txt";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::mt19937 random(static_cast<unsigned>(records));
  std::uniform_int_distribution<int> any(0, 9999), nonzero(1, 9999), position(1, 2000);
  std::string filler;
  for (int i = 14; i < length - 2; ++i) filler.push_back(static_cast<char>('a' + i % 26));
  for (long i = 1; i <= records; ++i)
    std::fprintf(f, "%04d %04d %04d%s\r\n", any(random), nonzero(random), position(random), filler.c_str());
  if (std::fclose(f) != 0) std::abort();
  return path;
}

RecordFile Input;

void FastPassOverTable(benchmark::State& state) {
  const long records = state.range(0);
  const int length = static_cast<int>(state.range(1));
  const std::string path = TableOf(records, length);
  for (auto _ : state) {
    state.PauseTiming();
    BenchStartScreen();
    ColumnLayoutRecord layout = DefaultColumnLayout;
    layout.RecordLength = static_cast<Int16>(length);
    SetColumnLayout(layout);
    FileOpenRecord(Input, path, 1);
    state.ResumeTiming();
    ConvertPass(Input);
    state.PauseTiming();
    FileClose(Input);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * records);
  unlink(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
}
BENCHMARK(FastPassOverTable)->Args({1000000, 16})->Args({100000, 79})->Unit(benchmark::kMillisecond);

}  // namespace
