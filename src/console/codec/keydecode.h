// The key decoder: turns the bytes a terminal sends into keys in the PC's form
// (a plain byte, or 0 followed by the scan code of an extended key). Pure: bytes
// and the passing of time in, keys out; no I/O, so tests feed it strings.
//
// What it reads: plain bytes and UTF-8 (characters of code page 437 become their
// byte, others are dropped), CSI and SS3 sequences in the xterm, VTE, konsole,
// kitty (its keyboard protocol included), tmux, screen, rxvt and Linux console
// forms, and ESC before a character as Alt. A key the PC has no code for is
// dropped, as is any well-formed sequence it does not know; a malformed one
// (a parameter byte after an intermediate byte, a byte outside the standard's
// ranges) is read through its final byte and dropped whole, without a key (a
// C0 control cuts a sequence off and is read itself). It never emits a plain
// 0: Ctrl+Space and Ctrl+@ come out as the PC's Ctrl+2 (0, 3).
//
// What is not a key is never read as one: control strings (OSC, DCS, APC, PM,
// SOS, in their 7-bit and raw 8-bit forms) are swallowed up to BEL or ST,
// keeping only their first bytes; mouse reports (X10's ESC [ M and three bytes,
// urxvt's and SGR's), focus reports, bracketed-paste marks (the pasted text
// stays typed text) and the terminal's replies to queries are swallowed whole.
// Replies the terminal backend asked for, and Ctrl+Pause, are noted in the
// decoder's report.
//
// Return: a CR followed at once by an LF (telnet, some serial terminals) is
// one Enter; a lone LF is Enter too.
#pragma once
#include <cstdint>
#include <span>

// What the decoder learnt besides keys, since the caller last took it. The
// device attributes close the start's questions: a keyboard-flags or
// cursor-style reply after them (since the report was last taken) is not noted.
struct DecoderReport {
  bool KeyboardFlags;     // CSI ? flags u: the terminal speaks the kitty keyboard protocol
  bool DeviceAttributes;  // CSI ? ... c: primary device attributes
  int CursorStyle;        // DCS 1 $ r Ps SP q ST (DECRQSS of DECSCUSR): the first one's Ps, 0 to 6; -1: none
  bool Break;             // Ctrl+Pause in the kitty form: Ctrl-Break
};

// A control string being swallowed.
struct DecoderString {
  uint8_t Kind;      // 0: none; else its introducer's 7-bit final byte: ']' 'P' '_' '^' 'X'
  bool EightBit;     // began with a raw C1 byte: the byte 0x9C (ST) ends it too
  bool Escape;       // the last byte was ESC: a '\' after it ends the string
  uint8_t Text[32];  // its first bytes, all that is kept of it
  int Length;        // bytes of it so far, counted up to sizeof Text + 1
};

struct KeyDecoder {
  uint8_t Held[64];  // bytes of a sequence (or UTF-8 character) not yet complete
  int HeldLength;
  bool Skipping;  // Held is full of a sequence too long to hold: dropping up to its final byte
  DecoderString String;
  bool AfterCr;  // the last key was a CR byte: an LF right after it belongs to it
  DecoderReport Report;
};

void DecoderReset(KeyDecoder& decoder);

// Feeds the bytes of in; puts the keys they complete into out (an extended key
// takes two bytes) and returns how many bytes were written. Bytes of an
// unfinished sequence are held for the next call, so a sequence split across
// calls decodes as if it came in one. Room for 2 * in.size() + 4 bytes is always enough
// (bytes held from the last call complete at most two keys of their own); a key
// that does not fit is dropped whole, never cut in half.
int DecoderFeed(KeyDecoder& decoder, std::span<const uint8_t> in, std::span<uint8_t> out) noexcept;

// True while what comes next may still change what the bytes so far mean
// (bytes held, a control string unfinished, a CR whose LF may follow): the
// caller waits DecoderDelayMs for more before calling DecoderTimeout.
bool DecoderPending(const KeyDecoder& decoder);
constexpr int EscapeDelayMs = 40;
constexpr int SequenceDelayMs = 1000;
constexpr int LineFeedDelayMs = 40;

// How long to wait for the next byte while pending: EscapeDelayMs while the
// bytes may still be a lone Esc or Alt with a letter (ESC, ESC ESC, ESC O, and
// ESC with the letter of a control string: P X ] ^ _); SequenceDelayMs once they
// can only be the rest of a sequence, string or character (ESC [ ..., a UTF-8
// lead byte), so that a sequence split across a slow link is never cut into
// plain keys; LineFeedDelayMs after a CR.
int DecoderDelayMs(const KeyDecoder& decoder);

// No byte followed within the delay: a held lone ESC becomes the escape key
// (27), ESC ESC two of them, ESC O is Alt+O (ESC P Alt+P, and so on); any other
// unfinished sequence or string is dropped, and an LF now is an Enter of its
// own. Returns the bytes written to out (at most 2, never more than it holds).
int DecoderTimeout(KeyDecoder& decoder, std::span<uint8_t> out) noexcept;

// What the decoder noted since the last call; clears it.
DecoderReport DecoderTakeReport(KeyDecoder& decoder);
