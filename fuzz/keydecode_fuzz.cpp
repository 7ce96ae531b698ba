// Fuzz target for the key decoder. The input holds the capacity of a small key
// buffer, a list of points in the byte stream where the feed is cut or the
// escape delay passes, and the byte stream itself:
//
//   [small max] [count c] [c points] [stream ...]
//
// A point's low bit chooses a timeout (1) or a cut (0); the rest of it is the
// distance from the previous point. The stream is decoded three ways: cut only
// at the timeouts, cut at every point, and byte by byte (the timeouts at the
// same places in all three), each with room for 2 * n + 4 bytes, which must
// always be enough. All three must give the same keys. Every result
// must be whole keys (0 is always followed by a scan code), held bytes and the
// kept text of a control string stay within the decoder's buffers, and a
// timeout leaves nothing pending. A fourth
// decoding into a buffer of exactly the small capacity (on the heap, so that a
// write past it is caught) must never return more than that capacity.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/codec/keydecode.h"

namespace {

constexpr size_t StreamMax = 4096;

struct Point {
  size_t At;  // stream position before which it acts
  bool Timeout;
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// A result must consist of whole keys: a plain byte, or 0 and a scan code.
void CheckWholeKeys(const uint8_t* keys, int n) {
  for (int i = 0; i < n; ++i)
    if (keys[i] == 0) {
      Check(i + 1 < n);
      ++i;
    }
}

void CheckHeld(const KeyDecoder& decoder) {
  Check(decoder.HeldLength >= 0 && decoder.HeldLength <= static_cast<int>(sizeof decoder.Held));
  Check(decoder.String.Length >= 0 && decoder.String.Length <= static_cast<int>(sizeof decoder.String.Text) + 1);
  Check(DecoderPending(decoder) == (decoder.HeldLength > 0 || decoder.String.Kind != 0 || decoder.AfterCr));
}

void Append(std::vector<uint8_t>& keys, const uint8_t* out, int n, int max) {
  Check(n >= 0 && n <= max);
  CheckWholeKeys(out, n);
  keys.insert(keys.end(), out, out + n);
}

void Timeout(KeyDecoder& decoder, std::vector<uint8_t>& keys, uint8_t* out, int max) {
  if (!DecoderPending(decoder)) return;
  Append(keys, out, DecoderTimeout(decoder, std::span<uint8_t>(out, static_cast<std::size_t>(max))), max);
  Check(!DecoderPending(decoder));
}

// Feeds stream[from, to) in pieces of at most step bytes (0: all at once).
void FeedPieces(KeyDecoder& decoder, const uint8_t* stream, size_t from, size_t to, size_t step,
                std::vector<uint8_t>& keys, uint8_t* out, int max) {
  while (from < to) {
    const size_t n = step == 0 || to - from < step ? to - from : step;
    Append(keys, out,
           DecoderFeed(decoder, std::span<const uint8_t>(stream + from, n),
                       std::span<uint8_t>(out, static_cast<std::size_t>(max))),
           max);
    CheckHeld(decoder);
    from += n;
  }
}

// Decodes the stream, cutting at the points (cuts are used only when useCuts),
// in pieces of at most step bytes, with a timeout at the end.
std::vector<uint8_t> Decode(const uint8_t* stream, size_t size, const std::vector<Point>& points, bool useCuts,
                            size_t step, uint8_t* out, int max) {
  KeyDecoder decoder;
  DecoderReset(decoder);
  CheckHeld(decoder);
  std::vector<uint8_t> keys;
  size_t from = 0;
  for (const Point& point : points) {
    if (!point.Timeout && !useCuts) continue;
    FeedPieces(decoder, stream, from, point.At, step, keys, out, max);
    from = point.At;
    if (point.Timeout) Timeout(decoder, keys, out, max);
  }
  FeedPieces(decoder, stream, from, size, step, keys, out, max);
  Timeout(decoder, keys, out, max);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int smallMax = 1 + data[0] % 16;
  const size_t count = data[1] % 32;
  if (size < 2 + count) return 0;
  const uint8_t* stream = data + 2 + count;
  const size_t streamSize = size - 2 - count;
  if (streamSize > StreamMax) return 0;

  std::vector<Point> points;
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    at += data[2 + i] >> 1;
    if (at > streamSize) break;
    points.push_back({at, (data[2 + i] & 1) != 0});
  }

  // Room for every key of one feed: 2 bytes a byte, and 4 for bytes held before.
  const int room = static_cast<int>(2 * streamSize + 4);
  uint8_t* out = new uint8_t[static_cast<size_t>(room)];
  const std::vector<uint8_t> whole = Decode(stream, streamSize, points, false, 0, out, room);
  const std::vector<uint8_t> cut = Decode(stream, streamSize, points, true, 0, out, room);
  const std::vector<uint8_t> single = Decode(stream, streamSize, points, true, 1, out, room);
  delete[] out;
  Check(cut == whole);
  Check(single == whole);

  uint8_t* small = new uint8_t[static_cast<size_t>(smallMax)];
  Decode(stream, streamSize, points, true, 0, small, smallMax);
  delete[] small;
  return 0;
}
