// Benchmarks of the key decoder: typed text, arrow sequences, a mix of
// modified keys and UTF-8, and sequences that arrive one byte at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "console/codec/keydecode.h"

namespace {

// Feeds input in pieces of at most chunk bytes through one decoder. It is reset only once, before
// timing, so its state carries over from piece to piece and from one iteration to the next; input
// should therefore end on a complete key.
void Decode(benchmark::State& state, const std::string& input, int chunk) {
  KeyDecoder decoder;
  DecoderReset(decoder);
  uint8_t out[2 * 4096 + 8];
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  const int n = static_cast<int>(input.size());
  for (auto _ : state) {
    int keys = 0;
    for (int at = 0; at < n; at += chunk) {
      // The last piece may be shorter: 10 bytes with a chunk of 4 go in as 4, 4 and 2.
      const int part = n - at < chunk ? n - at : chunk;
      keys += DecoderFeed(decoder, std::span<const uint8_t>(bytes + at, static_cast<std::size_t>(part)), out);
    }
    benchmark::DoNotOptimize(keys);
  }
  state.SetBytesProcessed(state.iterations() * n);
}

std::string Repeat(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

void PlainText(benchmark::State& state) { Decode(state, Repeat("0001 0065 0123 jn\r", 32), 4096); }
BENCHMARK(PlainText);

void Arrows(benchmark::State& state) { Decode(state, Repeat("\x1b[C\x1b[D\x1bOC\x1bOD", 64), 4096); }
BENCHMARK(Arrows);

void ModifiedKeysAndUtf8(benchmark::State& state) {
  Decode(state, Repeat("\x1b[1;5C\x1b[15~\x1bOP\xc3\xa4\xc3\xbc\x1bx\x1b[1;3D", 32), 4096);
}
BENCHMARK(ModifiedKeysAndUtf8);

// A chunk of 1 turns the 576 bytes into 576 feeds, spreading each sequence over 3 or 6 calls.
void ArrowsByteByByte(benchmark::State& state) { Decode(state, Repeat("\x1b[C\x1b[1;5D", 64), 1); }
BENCHMARK(ArrowsByteByByte);

}  // namespace
