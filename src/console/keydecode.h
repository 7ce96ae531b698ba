// The key decoder: turns the bytes a terminal sends into keys in the PC's form
// (a plain byte, or 0 followed by the scan code of an extended key). Pure: bytes
// and the passing of time in, keys out; no I/O, so tests feed it strings.
//
// What it reads: plain bytes and UTF-8 (characters of code page 437 become their
// byte, others are dropped), CSI and SS3 sequences in the xterm, VTE, konsole,
// kitty, tmux, screen, rxvt and Linux console forms, and ESC before a character
// as Alt. A key the PC has no code for is dropped, as is any well-formed
// sequence it does not know. It never emits a plain 0: Ctrl+Space and Ctrl+@
// come out as the PC's Ctrl+2 (0, 3).
#pragma once
#include <cstdint>

struct KeyDecoder {
  uint8_t Held[64];  // bytes of a sequence (or UTF-8 character) not yet complete
  int HeldLength;
  bool Skipping;     // Held is full of a sequence too long to hold: dropping up to its final byte
};

void DecoderReset(KeyDecoder& decoder);

// Feeds n bytes; appends the keys they complete to out (at most max bytes; an
// extended key takes two) and returns how many bytes were written. Bytes of an
// unfinished sequence are held for the next call, so a sequence split across
// calls decodes as if it came in one. Room for 2 * n + 4 bytes is always enough
// (bytes held from the last call complete at most two keys of their own); a key
// that does not fit is dropped whole, never cut in half.
int DecoderFeed(KeyDecoder& decoder, const uint8_t* in, int n, uint8_t* out, int max);

// True while bytes are held: the caller waits DecoderDelayMs for more before
// calling DecoderTimeout.
bool DecoderPending(const KeyDecoder& decoder);
constexpr int EscapeDelayMs = 40;
constexpr int SequenceDelayMs = 1000;

// How long to wait for the next byte while bytes are held: EscapeDelayMs while
// they may still be a lone Esc (ESC, ESC ESC, ESC O); SequenceDelayMs once they
// can only be the rest of a sequence or character (ESC [ ..., a UTF-8 lead byte),
// so that a sequence split across a slow link is never cut into plain keys.
int DecoderDelayMs(const KeyDecoder& decoder);

// No byte followed within the delay: a held lone ESC becomes the escape key
// (27), ESC ESC two of them, ESC O is Alt+O; any other unfinished sequence is
// dropped. Returns the bytes written to out (at most 2, never more than max).
int DecoderTimeout(KeyDecoder& decoder, uint8_t* out, int max);
