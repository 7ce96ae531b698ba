// The key decoder: turns the bytes a terminal sends into keys in the PC's form
// (a plain byte, or 0 followed by the scan code of an extended key). Pure: bytes
// and the passing of time in, keys out; no I/O, so tests feed it strings.
#pragma once
#include <cstdint>

struct KeyDecoder {
  uint8_t Held[64];  // bytes of a sequence (or UTF-8 character) not yet complete
  int HeldLength;
};

void DecoderReset(KeyDecoder& decoder);

// Feeds n bytes; appends the keys they complete to out (at most max bytes; an
// extended key takes two) and returns how many bytes were written. Bytes of an
// unfinished sequence are held for the next call.
int DecoderFeed(KeyDecoder& decoder, const uint8_t* in, int n, uint8_t* out, int max);

// True while bytes are held: the caller waits EscapeDelayMs for more before
// calling DecoderTimeout.
bool DecoderPending(const KeyDecoder& decoder);
constexpr int EscapeDelayMs = 40;

// No byte followed within the delay: a held lone ESC becomes the escape key
// (27), an unfinished sequence is dropped. Returns the bytes written to out.
int DecoderTimeout(KeyDecoder& decoder, uint8_t* out, int max);
