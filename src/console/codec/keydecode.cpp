// The key decoder (see keydecode.h): a parser of what terminals send, in three
// layers. ScanSequence reads the generic shape of a CSI or SS3 sequence
// (parameters, intermediates, final byte) without knowing any key; the tables
// below say which final byte or number is which key; PcScans says which PC scan
// code a key has with each modifier. Keys with no PC code are dropped. Control
// strings are not held: their bytes are counted and dropped as they come, only
// the first few kept for the replies read from them.
//
// Where a reply and a key share a form, the key wins: CSI 1 ; m R is F3 with
// modifiers m (xterm) and also a cursor position report in row 1, column m, and
// reads as F3 for m up to 16 (the largest xterm modifier); in a column beyond
// that it is a report, swallowed. lektab itself never asks for the cursor's
// position.
//
// Modifiers follow the PC BIOS: Alt wins over Ctrl, Ctrl over Shift, and Shift on
// the cursor block gives the plain key. Where the PC has a scan code that the key
// reader's table does not map (Ctrl+Up 141, Alt+Left 155 and the like), that scan
// code is still delivered, so the key reads as 0, exactly as on the PC.
//
// The divisions of this file, in order; new code goes into the one it serves:
//   Keys as bytes of the PC form
//   Tables: which key, and which PC scan code it has
//   The generic shape of a sequence
//   From sequences to keys
//   Units: what one key (or one dropped piece) takes from the held bytes
//   Output
//   the operations of keydecode.h
#include "console/codec/keydecode.h"

#include <cstring>

#include "console/codec/cp437.h"

namespace {

constexpr uint8_t Esc = 27;

// Modifier bits, as the xterm parameter m carries them in m - 1.
constexpr int ModShift = 1;
constexpr int ModAlt = 2;
constexpr int ModCtrl = 4;
constexpr int ModKnown = ModShift | ModAlt | ModCtrl;  // lock, Super, Hyper, Meta dropped

// ---------------------------------------------------------------------------
// Keys as bytes of the PC form

struct KeyBytes {
  uint8_t Bytes[2];
  int Count;  // 0: nothing, 1: a plain byte, 2: 0 and a scan code
};

constexpr KeyBytes NoKey = {{0, 0}, 0};

KeyBytes Plain(uint8_t b) { return {{b, 0}, 1}; }

// Scan 0 means the PC has no such key: nothing.
KeyBytes Extended(uint8_t scan) { return scan == 0 ? NoKey : KeyBytes{{0, scan}, 2}; }

// A single byte as the keyboard of a PC gives it: LF (Enter in some modes) is
// Enter, DEL is Backspace, and NUL (Ctrl+Space) is the PC's Ctrl+2, since a plain
// 0 would read as the start of an extended key.
KeyBytes PlainByte(uint8_t b) {
  if (b == 0) return Extended(3);
  if (b == 10) return Plain(13);
  if (b == 127) return Plain(8);
  return Plain(b);
}

// A Unicode character typed as text: its byte of code page 437, when that byte
// is one of the upper 128 (the glyphs of 0-31 and 127 stand for controls).
KeyBytes CharacterByte(char32_t c) {
  const int b = UnicodeToCp437(c);
  return b >= 128 ? Plain(static_cast<uint8_t>(b)) : NoKey;
}

// ---------------------------------------------------------------------------
// Tables: which key, and which PC scan code it has

// clang-format off
enum class PcKey : uint8_t {
  None, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, BackTab, PrtSc,
};
// clang-format on

struct PcScans {
  PcKey Key;
  uint8_t Plain, Shifted, Ctrl, Alt;  // 0: no such key on the PC
};

// Indexed by PcKey.
// clang-format off
constexpr PcScans PcScanTable[] = {
    {PcKey::None, 0, 0, 0, 0},
    {PcKey::Up, 72, 72, 141, 152},
    {PcKey::Down, 80, 80, 145, 160},
    {PcKey::Left, 75, 75, 115, 155},
    {PcKey::Right, 77, 77, 116, 157},
    {PcKey::Home, 71, 71, 119, 151},
    {PcKey::End, 79, 79, 117, 159},
    {PcKey::PgUp, 73, 73, 132, 153},
    {PcKey::PgDn, 81, 81, 118, 161},
    {PcKey::Ins, 82, 82, 146, 162},
    {PcKey::Del, 83, 83, 147, 163},
    {PcKey::F1, 59, 84, 94, 104},
    {PcKey::F2, 60, 85, 95, 105},
    {PcKey::F3, 61, 86, 96, 106},
    {PcKey::F4, 62, 87, 97, 107},
    {PcKey::F5, 63, 88, 98, 108},
    {PcKey::F6, 64, 89, 99, 109},
    {PcKey::F7, 65, 90, 100, 110},
    {PcKey::F8, 66, 91, 101, 111},
    {PcKey::F9, 67, 92, 102, 112},
    {PcKey::F10, 68, 93, 103, 113},
    {PcKey::BackTab, 15, 15, 15, 15},
    {PcKey::PrtSc, 0, 0, 114, 0},  // alone it prints the screen: no key
};
// clang-format on

constexpr bool PcScanTableInOrder() {
  int i = 0;
  for (const PcScans& row : PcScanTable)
    if (static_cast<int>(row.Key) != i++) return false;
  return i == static_cast<int>(PcKey::PrtSc) + 1;
}
static_assert(PcScanTableInOrder(), "PcScanTable is indexed by PcKey");

// A key named by the final byte of a sequence; Mods are implied by the form.
struct FinalKey {
  uint8_t Final;
  PcKey Key;
  int Mods;
};

// clang-format off
constexpr FinalKey CsiFinalKeys[] = {
    {'A', PcKey::Up, 0},       {'B', PcKey::Down, 0},     {'C', PcKey::Right, 0},
    {'D', PcKey::Left, 0},     {'H', PcKey::Home, 0},     {'F', PcKey::End, 0},
    {'P', PcKey::F1, 0},       {'Q', PcKey::F2, 0},       {'R', PcKey::F3, 0},
    {'S', PcKey::F4, 0},       {'Z', PcKey::BackTab, 0},
    // rxvt: Shift+arrows
    {'a', PcKey::Up, ModShift}, {'b', PcKey::Down, ModShift},
    {'c', PcKey::Right, ModShift}, {'d', PcKey::Left, ModShift},
};
// clang-format on

// clang-format off
constexpr FinalKey Ss3FinalKeys[] = {
    {'A', PcKey::Up, 0},      {'B', PcKey::Down, 0},    {'C', PcKey::Right, 0},
    {'D', PcKey::Left, 0},    {'H', PcKey::Home, 0},    {'F', PcKey::End, 0},
    {'P', PcKey::F1, 0},      {'Q', PcKey::F2, 0},      {'R', PcKey::F3, 0},
    {'S', PcKey::F4, 0},
    // rxvt: Ctrl+arrows
    {'a', PcKey::Up, ModCtrl}, {'b', PcKey::Down, ModCtrl},
    {'c', PcKey::Right, ModCtrl}, {'d', PcKey::Left, ModCtrl},
};
// clang-format on

// Linux console: ESC [ [ A to ESC [ [ E.
// clang-format off
constexpr FinalKey LinuxFunctionKeys[] = {
    {'A', PcKey::F1, 0}, {'B', PcKey::F2, 0}, {'C', PcKey::F3, 0},
    {'D', PcKey::F4, 0}, {'E', PcKey::F5, 0},
};
// clang-format on

// A key named by the number of CSI n ~ (VT220, xterm, rxvt, Linux console).
struct NumberKey {
  int Number;
  PcKey Key;
  int Mods;
};

// clang-format off
constexpr NumberKey TildeKeys[] = {
    {1, PcKey::Home, 0},   {2, PcKey::Ins, 0},    {3, PcKey::Del, 0},
    {4, PcKey::End, 0},    {5, PcKey::PgUp, 0},   {6, PcKey::PgDn, 0},
    {7, PcKey::Home, 0},   {8, PcKey::End, 0},  // rxvt
    {11, PcKey::F1, 0},    {12, PcKey::F2, 0},    {13, PcKey::F3, 0},
    {14, PcKey::F4, 0},    {15, PcKey::F5, 0},    {17, PcKey::F6, 0},
    {18, PcKey::F7, 0},    {19, PcKey::F8, 0},    {20, PcKey::F9, 0},
    {21, PcKey::F10, 0},
    // rxvt and the Linux console: Shift+F1 to Shift+F10 (xterm's F11, F12 share 23, 24)
    {23, PcKey::F1, ModShift}, {24, PcKey::F2, ModShift}, {25, PcKey::F3, ModShift},
    {26, PcKey::F4, ModShift}, {28, PcKey::F5, ModShift}, {29, PcKey::F6, ModShift},
    {31, PcKey::F7, ModShift}, {32, PcKey::F8, ModShift}, {33, PcKey::F9, ModShift},
    {34, PcKey::F10, ModShift},
};
// clang-format on

// The kitty keyboard protocol's numbers (CSI number ; m u) of keys that have no
// character: those the PC has (the keypad's cursor block as the grey one, as
// the PC's keyboard gives them with Num Lock off). Its other functional keys,
// from 57344 up, are dropped.
// clang-format off
constexpr NumberKey KittyKeys[] = {
    {57361, PcKey::PrtSc, 0},  {57417, PcKey::Left, 0},  {57418, PcKey::Right, 0},
    {57419, PcKey::Up, 0},     {57420, PcKey::Down, 0},  {57421, PcKey::PgUp, 0},
    {57422, PcKey::PgDn, 0},   {57423, PcKey::Home, 0},  {57424, PcKey::End, 0},
    {57425, PcKey::Ins, 0},    {57426, PcKey::Del, 0},
};
// clang-format on
constexpr int KittyKeypadEnter = 57414;
constexpr int KittyPause = 57362;  // with Ctrl: Break

// rxvt ends CSI n with a marker of its modifiers instead of ~.
struct FinalMods {
  uint8_t Final;
  int Mods;
};

// clang-format off
constexpr FinalMods NumberFinals[] = {
    {'~', 0}, {'$', ModShift}, {'^', ModCtrl}, {'@', ModCtrl | ModShift},
};
// clang-format on

// The application keypad (SS3 final byte) as the characters of its keys.
struct FinalChar {
  uint8_t Final;
  uint8_t Char;
};

// clang-format off
constexpr FinalChar Ss3KeypadChars[] = {
    {'M', 13},  {'I', 9},   {'X', '='}, {'j', '*'}, {'k', '+'},
    {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'}, {'p', '0'}, {'q', '1'},
    {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'},
    {'x', '8'}, {'y', '9'},
};
// clang-format on

// Alt with a character: the PC's scan codes (letters by their QWERTY place).
struct CharScan {
  uint8_t Char;
  uint8_t Scan;
};

// clang-format off
constexpr CharScan AltScans[] = {
    {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22},
    {'i', 23}, {'o', 24}, {'p', 25}, {'a', 30}, {'s', 31}, {'d', 32}, {'f', 33},
    {'g', 34}, {'h', 35}, {'j', 36}, {'k', 37}, {'l', 38}, {'z', 44}, {'x', 45},
    {'c', 46}, {'v', 47}, {'b', 48}, {'n', 49}, {'m', 50}, {'1', 120}, {'2', 121},
    {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125}, {'7', 126}, {'8', 127}, {'9', 128},
    {'0', 129}, {'-', 130}, {'=', 131},
};
// clang-format on

// Ctrl with a character other than a letter, as the PC's keyboard gives it
// (0 stands for the extended Ctrl+2).
// clang-format off
constexpr FinalChar CtrlChars[] = {
    {'@', 0},  {' ', 0},  {'2', 0},  {'[', 27}, {'\\', 28}, {']', 29},
    {'^', 30}, {'6', 30}, {'_', 31}, {'-', 31},
};
// clang-format on

template <typename Row, std::size_t N>
const Row* FindFinal(const Row (&table)[N], uint8_t final) {
  for (const Row& row : table)
    if (row.Final == final) return &row;
  return nullptr;
}

// The key with mods as the PC has it; nothing when the PC has no such key.
KeyBytes PcKeyWith(PcKey key, int mods) {
  const PcScans& row = PcScanTable[static_cast<int>(key)];
  if (mods & ModAlt) return Extended(row.Alt);
  if (mods & ModCtrl) return Extended(row.Ctrl);
  if (mods & ModShift) return Extended(row.Shifted);
  return Extended(row.Plain);
}

bool IsLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char32_t LowerCase(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

KeyBytes AltCharacter(char32_t c) {
  const char32_t lower = LowerCase(c);
  for (const CharScan& row : AltScans)
    if (row.Char == lower) return Extended(row.Scan);
  return NoKey;
}

// Ctrl with c: its control byte (as that byte reads: Ctrl+J's LF is Enter);
// nothing when Ctrl does not change c.
KeyBytes CtrlCharacter(char32_t c) {
  if (IsLetter(c)) return PlainByte(static_cast<uint8_t>(c & 0x1F));
  for (const FinalChar& row : CtrlChars)
    if (row.Final == c) return row.Char == 0 ? Extended(3) : Plain(row.Char);
  return NoKey;
}

// A character with modifiers, as the forms CSI 27;m;c ~, CSI c;m u and ESC c give
// it. c < 0 (a missing parameter) gives nothing. A parameter is at most
// MaxValue, far below U+10FFFF, so c is a code point or a number no glyph has.
KeyBytes CharacterWith(int c, int mods) {
  if (c < 0) return NoKey;
  char32_t ch = static_cast<char32_t>(c);
  if (mods & ModAlt) return AltCharacter(ch);
  if (ch == 9 && (mods & ModShift)) return PcKeyWith(PcKey::BackTab, 0);
  if (mods & ModCtrl) {
    const KeyBytes key = CtrlCharacter(ch);
    if (key.Count > 0) return key;
  }
  if ((mods & ModShift) && ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  if (ch < 0x80) return PlainByte(static_cast<uint8_t>(ch));
  return CharacterByte(ch);
}

// ---------------------------------------------------------------------------
// The generic shape of a sequence

constexpr int MaxParams = 4;     // parameters kept; further ones are counted only
constexpr int MaxValue = 99999;  // larger numbers are held at this
// A sequence is read from the held bytes only, so its counts of parameters and
// intermediate bytes stay below their size.
static_assert(sizeof(KeyDecoder::Held) < MaxValue);

struct Sequence {
  int Length;  // bytes from the ESC through the final byte
  uint8_t Final;
  bool Private;           // a parameter byte < = > ? was present
  uint8_t Leader;         // that byte when it came first (CSI ? ... and the like); 0: none
  bool SubParams;         // a ':' was present
  int Intermediates;      // bytes 0x20 to 0x2F before the final byte
  int Count;              // parameters given, 0 when there were no parameter bytes
  int Params[MaxParams];  // first value of each; -1 when empty
  int Subs[MaxParams];    // value after the first ':' of each; -1 when none
};

// Done: a sequence in the standard's order. Malformed: one that broke the order
// (a parameter byte after an intermediate byte, a byte outside the ranges),
// read through its final byte, to be dropped whole. Broken: cut off by a C0
// control (ESC among them), which begins what follows.
enum class Scan { NeedMore, Done, Malformed, Broken };

bool IsParameterByte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediateByte(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

void AddDigit(int& value, uint8_t digit) {
  const int v = (value < 0 ? 0 : value) * 10 + (digit - '0');
  value = v > MaxValue ? MaxValue : v;
}

// rxvt's ESC [ n $ (Shift): a '$' after one plain number ends the sequence.
// (One parameter without ':' and a private marker is all digits, and there is
// at least one.)
bool EndsWithRxvtShift(const Sequence& seq) {
  return seq.Intermediates == 0 && !seq.Private && !seq.SubParams && seq.Count == 1;
}

// A C0 control inside a sequence cuts it off; every other byte that is not a
// final byte (a parameter byte out of order, DEL, a byte of 0x80 or more)
// belongs to a malformed sequence.
bool CutsOffASequence(uint8_t b) { return b < 0x20; }

// Reads the sequence whose parameters start at p[start]. Done: seq is filled.
// Malformed: seq.Length takes the sequence through its final byte. NeedMore:
// p[0..n) is a proper beginning (of a malformed sequence too). Broken:
// seq.Length is the index of the C0 control that cut it off (at least start).
Scan ScanSequence(const uint8_t* p, int n, int start, Sequence& seq) {
  seq = Sequence{};
  for (int k = 0; k < MaxParams; ++k) seq.Params[k] = seq.Subs[k] = -1;
  int i = start;
  int sub = 0;  // which value of the current parameter the digits belong to
  for (; i < n && IsParameterByte(p[i]); ++i) {
    const uint8_t b = p[i];
    if (seq.Count == 0) seq.Count = 1;
    const int k = seq.Count - 1;
    if (b <= '9') {  // a parameter byte is at least '0'
      if (k < MaxParams && sub == 0) AddDigit(seq.Params[k], b);
      if (k < MaxParams && sub == 1) AddDigit(seq.Subs[k], b);
    } else if (b == ';') {
      ++seq.Count;
      sub = 0;
    } else if (b == ':') {
      seq.SubParams = true;
      ++sub;
    } else {
      seq.Private = true;
      if (i == start) seq.Leader = b;
    }
  }
  for (; i < n && IsIntermediateByte(p[i]); ++i) {
    if (p[i] == '$' && EndsWithRxvtShift(seq)) {
      seq.Final = '$';
      seq.Length = i + 1;
      return Scan::Done;
    }
    ++seq.Intermediates;
  }
  if (i == n) return Scan::NeedMore;
  seq.Length = i;
  if (IsFinalByte(p[i])) {
    seq.Final = p[i];
    seq.Length = i + 1;
    return Scan::Done;
  }
  for (; i < n && !IsFinalByte(p[i]); ++i) {
    if (CutsOffASequence(p[i])) {
      seq.Length = i;
      return Scan::Broken;
    }
  }
  if (i == n) return Scan::NeedMore;
  seq.Length = i + 1;
  return Scan::Malformed;
}

// Parameter k (0, 1 or 2 at every call, always one that is kept), -1 when absent.
int Param(const Sequence& seq, int k) { return k < seq.Count ? seq.Params[k] : -1; }

// The modifier bits of parameter k (1 + bits, lock bits ignored); 0 when absent.
int ModsOf(const Sequence& seq, int k) {
  const int m = Param(seq, k);
  return m >= 1 ? (m - 1) & ModKnown : 0;
}

// kitty's event type after the modifiers (CSI ... ; m:3 X): 3 is a release.
bool IsRelease(const Sequence& seq, int k) { return k < seq.Count && seq.Subs[k] == 3; }

// ---------------------------------------------------------------------------
// From sequences to keys

// Keys of CSI n ~ and rxvt's CSI n $ ^ @; 27 is xterm's CSI 27;m;c ~.
KeyBytes NumberKeyOf(const Sequence& seq, int finalMods, int mods) {
  const int number = Param(seq, 0);
  if (seq.Final == '~' && number == 27) return CharacterWith(Param(seq, 2), ModsOf(seq, 1) | mods);
  for (const NumberKey& row : TildeKeys)
    if (row.Number == number) return PcKeyWith(row.Key, row.Mods | finalMods | ModsOf(seq, 1) | mods);
  return NoKey;
}

// CSI number ; m u: a character by its code point, or one of kitty's
// functional keys.
KeyBytes KittyKeyOf(const Sequence& seq, int mods) {
  const int number = Param(seq, 0);
  mods |= ModsOf(seq, 1);
  for (const NumberKey& row : KittyKeys)
    if (row.Number == number) return PcKeyWith(row.Key, row.Mods | mods);
  if (number == KittyKeypadEnter) return CharacterWith(13, mods);
  return CharacterWith(number, mods);
}

// mods: Alt when rxvt's leading ESC came first.
KeyBytes CsiKeyOf(const Sequence& seq, int mods) {
  if (seq.Private || seq.Intermediates > 0 || IsRelease(seq, 1)) return NoKey;
  if (const FinalMods* marker = FindFinal(NumberFinals, seq.Final)) return NumberKeyOf(seq, marker->Mods, mods);
  if (seq.Final == 'u') return KittyKeyOf(seq, mods);
  // Letter forms are CSI X or CSI 1;m X; anything else (a cursor position report
  // CSI row;col R among them) is not a key.
  const int first = Param(seq, 0);
  if (seq.Count > 2 || (first != -1 && first != 1)) return NoKey;
  if (seq.Final == 'R' && Param(seq, 1) > 16) return NoKey;  // a report in row 1, see the head of this file
  if (const FinalKey* row = FindFinal(CsiFinalKeys, seq.Final))
    return PcKeyWith(row->Key, row->Mods | ModsOf(seq, 1) | mods);
  return NoKey;
}

// SS3 carries its modifiers as SS3 m X (konsole) or SS3 1;m X.
KeyBytes Ss3KeyOf(const Sequence& seq, int mods) {
  if (seq.Private || seq.Intermediates > 0 || seq.Count > 2) return NoKey;
  mods |= ModsOf(seq, seq.Count == 2 ? 1 : 0);
  if (const FinalKey* row = FindFinal(Ss3FinalKeys, seq.Final)) return PcKeyWith(row->Key, row->Mods | mods);
  if (const FinalChar* row = FindFinal(Ss3KeypadChars, seq.Final)) return CharacterWith(row->Char, mods);
  return NoKey;
}

// ---------------------------------------------------------------------------
// Units: what one key (or one dropped piece) takes from the held bytes

// What a unit tells besides a key.
enum class Note : uint8_t { None, KeyboardFlags, DeviceAttributes, Break };

struct Unit {
  bool NeedMore;  // the bytes are a proper beginning: wait for more
  int Length;     // bytes taken, at least 1 unless NeedMore
  KeyBytes Key;
  Note Told = Note::None;
  uint8_t String = 0;     // the unit introduces a control string of this kind (see DecoderString)
  bool EightBit = false;  // ... with a raw C1 byte
};

constexpr Unit NeedMoreUnit = {true, 0, NoKey};

Unit Taken(int length, KeyBytes key) { return {false, length, key}; }

Unit TakenNote(int length, Note note) { return {false, length, NoKey, note}; }

Unit TakenString(int length, uint8_t kind, bool eightBit) { return {false, length, NoKey, Note::None, kind, eightBit}; }

// Replies and the one key that is no key: CSI ? flags u (the kitty keyboard
// protocol's flags), CSI ? ... c (primary device attributes), and Pause with
// Ctrl in kitty's form (a release excepted).
Note NoteOf(const Sequence& seq) {
  if (seq.Intermediates > 0) return Note::None;
  if (seq.Leader == '?' && seq.Final == 'u') return Note::KeyboardFlags;
  if (seq.Leader == '?' && seq.Final == 'c') return Note::DeviceAttributes;
  if (!seq.Private && seq.Final == 'u' && Param(seq, 0) == KittyPause && (ModsOf(seq, 1) & ModCtrl) != 0 &&
      !IsRelease(seq, 1))
    return Note::Break;
  return Note::None;
}

// One UTF-8 character at p[0] (a byte of 0x80 or more). Bytes that cannot begin or
// continue a character are dropped; the byte that broke a character starts
// afresh, unless it is a continuation byte (one of the raw C1 bytes among them),
// which goes with the broken character.
Unit ParseUtf8(const uint8_t* p, int n) {
  const uint8_t lead = p[0];
  int need = 0;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    c = lead & 0x07;
  } else {
    return Taken(1, NoKey);
  }
  for (int i = 1; i < need; ++i) {
    if (i >= n) return NeedMoreUnit;
    const uint8_t b = p[i];
    bool fits = (b & 0xC0) == 0x80;
    if (i == 1) {  // no overlong forms, no surrogates, nothing above U+10FFFF
      if (lead == 0xE0) fits = fits && b >= 0xA0;
      if (lead == 0xED) fits = fits && b < 0xA0;
      if (lead == 0xF0) fits = fits && b >= 0x90;
      if (lead == 0xF4) fits = fits && b < 0x90;
    }
    if (!fits) return Taken((b & 0xC0) == 0x80 ? i + 1 : i, NoKey);
    c = (c << 6) | (b & 0x3F);
  }
  return Taken(need, CharacterByte(c));
}

// Pre: p[0..start) is ESC [ or the raw C1 byte CSI.
Unit ParseCsi(const uint8_t* p, int n, int start, int mods) {
  if (n <= start) return NeedMoreUnit;
  if (p[start] == '[') {  // Linux console function keys
    if (n < start + 2) return NeedMoreUnit;
    if (!IsFinalByte(p[start + 1])) return Taken(start + 1, NoKey);
    const FinalKey* row = FindFinal(LinuxFunctionKeys, p[start + 1]);
    return Taken(start + 2, row ? PcKeyWith(row->Key, row->Mods | mods) : NoKey);
  }
  if (p[start] == 'M') {  // an X10 mouse report: three bytes of any value follow
    if (n < start + 4) return NeedMoreUnit;
    return Taken(start + 4, NoKey);
  }
  Sequence seq;
  const Scan scan = ScanSequence(p, n, start, seq);
  if (scan == Scan::NeedMore) return NeedMoreUnit;
  if (scan == Scan::Broken || scan == Scan::Malformed) return Taken(seq.Length, NoKey);
  const Note note = NoteOf(seq);
  if (note != Note::None) return TakenNote(seq.Length, note);
  return Taken(seq.Length, CsiKeyOf(seq, mods));
}

// The 7-bit finals of the control-string introducers: OSC, DCS, APC, PM, SOS.
bool IntroducesString(uint8_t b) { return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X'; }

// The raw C1 byte of a control-string introducer as its 7-bit final; 0: none.
uint8_t StringOfC1(uint8_t b) {
  switch (b) {
    case 0x9D:
      return ']';
    case 0x90:
      return 'P';
    case 0x9F:
      return '_';
    case 0x9E:
      return '^';
    case 0x98:
      return 'X';
    default:
      return 0;
  }
}

constexpr uint8_t C1Csi = 0x9B;

bool ContinuesSs3(uint8_t b) { return IsParameterByte(b) || IsFinalByte(b); }

// Pre: p[0] is ESC, p[1] is 'O', p[2] continues an SS3 sequence.
Unit ParseSs3(const uint8_t* p, int n, int mods) {
  Sequence seq;
  const Scan scan = ScanSequence(p, n, 2, seq);
  if (scan == Scan::NeedMore) return NeedMoreUnit;
  if (scan == Scan::Broken || scan == Scan::Malformed) return Taken(seq.Length, NoKey);
  return Taken(seq.Length, Ss3KeyOf(seq, mods));
}

// Pre: p[0] is ESC.
Unit ParseEscape(const uint8_t* p, int n) {
  if (n < 2) return NeedMoreUnit;
  const uint8_t b = p[1];
  if (b == '[') return ParseCsi(p, n, 2, 0);
  if (IntroducesString(b)) {
    // Alone, it is Alt with the letter (Alt+Shift+P sends ESC P); with anything
    // after it in the same burst, a string the terminal sends.
    if (n < 3) return NeedMoreUnit;
    return TakenString(2, b, false);
  }
  if (b == 'O') {
    if (n < 3) return NeedMoreUnit;
    if (!ContinuesSs3(p[2])) return Taken(2, AltCharacter('O'));
    return ParseSs3(p, n, 0);
  }
  if (b == Esc) {
    // rxvt sends Alt with a sequence as ESC before it; otherwise the first ESC is
    // the escape key.
    if (n < 3) return NeedMoreUnit;
    if (p[2] == 'O' && n < 4) return NeedMoreUnit;
    Unit inner = NeedMoreUnit;
    if (p[2] == '[') {
      inner = ParseCsi(p + 1, n - 1, 2, ModAlt);
    } else if (p[2] == 'O' && ContinuesSs3(p[3])) {
      inner = ParseSs3(p + 1, n - 1, ModAlt);
    } else {
      return Taken(1, Plain(Esc));
    }
    if (!inner.NeedMore) ++inner.Length;
    return inner;
  }
  if (b >= 0x80) {  // Alt with a character beyond ASCII: the PC has no such key
    const Unit character = ParseUtf8(p + 1, n - 1);
    if (character.NeedMore) return NeedMoreUnit;
    return Taken(1 + character.Length, NoKey);
  }
  return Taken(2, AltCharacter(b));
}

// The first unit of the held bytes p[0..n), n >= 1.
Unit ParseUnit(const uint8_t* p, int n) {
  if (p[0] == Esc) return ParseEscape(p, n);
  if (p[0] == C1Csi) return ParseCsi(p, n, 1, 0);
  if (const uint8_t kind = StringOfC1(p[0])) return TakenString(1, kind, true);
  if (p[0] >= 0x80) return ParseUtf8(p, n);
  return Taken(1, PlainByte(p[0]));
}

// ---------------------------------------------------------------------------
// Output

struct Output {
  uint8_t* Out;
  int Max;
  int Written;
};

void Emit(Output& output, const KeyBytes& key) {
  if (key.Count == 0 || output.Written + key.Count > output.Max) return;
  for (int i = 0; i < key.Count; ++i) output.Out[output.Written++] = key.Bytes[i];
}

void DropHeld(KeyDecoder& decoder, int count) {
  decoder.HeldLength -= count;
  std::memmove(decoder.Held, decoder.Held + count, static_cast<std::size_t>(decoder.HeldLength));
}

void FeedByte(KeyDecoder& decoder, uint8_t b, Output& output);

// Replies count in the order they came: the device attributes close the
// start's questions, and what answers them after that is not noted.
void NoteReport(KeyDecoder& decoder, Note note) {
  if (note == Note::KeyboardFlags && !decoder.Report.DeviceAttributes) decoder.Report.KeyboardFlags = true;
  if (note == Note::DeviceAttributes) decoder.Report.DeviceAttributes = true;
  if (note == Note::Break) decoder.Report.Break = true;
}

// Takes every complete unit off the held bytes. A sequence that fills the whole
// buffer without ending is dropped, and so are its further bytes: the buffer
// stays full (the decoder pending) until the sequence ends or the delay passes.
// A unit that begins a control string hands the bytes after it to the string.
void DrainHeld(KeyDecoder& decoder, Output& output) {
  while (decoder.HeldLength > 0) {
    const Unit unit = ParseUnit(decoder.Held, decoder.HeldLength);
    if (unit.NeedMore) {
      decoder.Skipping = decoder.HeldLength == static_cast<int>(sizeof decoder.Held);
      return;
    }
    decoder.AfterCr = unit.Length == 1 && decoder.Held[0] == 13;
    Emit(output, unit.Key);
    NoteReport(decoder, unit.Told);
    DropHeld(decoder, unit.Length);
    if (unit.String != 0) {
      decoder.String = DecoderString{};
      decoder.String.Kind = unit.String;
      decoder.String.EightBit = unit.EightBit;
      uint8_t rest[sizeof decoder.Held];
      const int n = decoder.HeldLength;
      std::memcpy(rest, decoder.Held, static_cast<std::size_t>(n));
      decoder.HeldLength = 0;
      for (int i = 0; i < n; ++i) FeedByte(decoder, rest[i], output);
      return;
    }
  }
}

// DCS 1 $ r Ps SP q (the string's text): the cursor style Ps of a DECRQSS
// reply; -1 for any other text. Some terminals mark a valid reply with 0.
int CursorStyleReply(const DecoderString& string) {
  const uint8_t* t = string.Text;
  const int n = string.Length;
  if (n < 6 || n > 7) return -1;  // within Text
  if ((t[0] != '1' && t[0] != '0') || t[1] != '$' || t[2] != 'r' || t[n - 2] != ' ' || t[n - 1] != 'q') return -1;
  int style = 0;
  for (int i = 3; i < n - 2; ++i) {
    if (t[i] < '0' || t[i] > '9') return -1;
    style = style * 10 + (t[i] - '0');
  }
  return style <= 6 ? style : -1;
}

// The string ended with its terminator (whole) or was cut off. Of two cursor
// styles told before the device attributes the first is noted, as the
// terminal takes the first of two told in separate reads.
void EndString(KeyDecoder& decoder, bool whole) {
  if (whole && decoder.String.Kind == 'P') {
    const int style = CursorStyleReply(decoder.String);
    if (style >= 0 && !decoder.Report.DeviceAttributes && decoder.Report.CursorStyle < 0) {
      decoder.Report.CursorStyle = style;
    }
  }
  decoder.String = DecoderString{};
}

// One byte inside a control string. Returns false when the byte is not part of
// it: an ESC came before it and it is not the '\' of ST, so the string was cut
// off there and the ESC and this byte begin what follows. BEL, ST and (after a
// C1 introducer) the byte 0x9C end the string; CAN and SUB cancel it.
bool TakeStringByte(KeyDecoder& decoder, uint8_t b) {
  DecoderString& string = decoder.String;
  if (string.Escape) {
    string.Escape = false;
    if (b == '\\') {
      EndString(decoder, true);
      return true;
    }
    EndString(decoder, false);
    return false;
  }
  if (b == Esc) {
    string.Escape = true;
  } else if (b == 7 || (b == 0x9C && string.EightBit)) {
    EndString(decoder, true);
  } else if (b == 0x18 || b == 0x1A) {
    EndString(decoder, false);
  } else if (string.Length <= static_cast<int>(sizeof string.Text)) {
    if (string.Length < static_cast<int>(sizeof string.Text)) string.Text[string.Length] = b;
    ++string.Length;
  }
  return true;
}

// While skipping an over-long sequence: true when b belongs to it (its final
// byte included, which ends the skip, and any byte out of order, which makes
// it malformed); false when b must be read afresh (a C0 control cut it off).
bool SkipByte(KeyDecoder& decoder, uint8_t b) {
  if (!IsFinalByte(b) && !CutsOffASequence(b)) return true;
  decoder.Skipping = false;
  decoder.HeldLength = 0;
  return IsFinalByte(b);
}

void HoldByte(KeyDecoder& decoder, uint8_t b, Output& output) {
  decoder.Held[decoder.HeldLength++] = b;
  DrainHeld(decoder, output);
}

void FeedByte(KeyDecoder& decoder, uint8_t b, Output& output) {
  const bool afterCr = decoder.AfterCr;
  decoder.AfterCr = false;
  if (decoder.String.Kind != 0) {
    if (TakeStringByte(decoder, b)) return;
    HoldByte(decoder, Esc, output);
  }
  if (decoder.Skipping && SkipByte(decoder, b)) return;
  // CR LF: one Enter. (A CR is always a unit of its own, taken as it comes:
  // nothing is held after it.)
  if (afterCr && b == 10) return;
  HoldByte(decoder, b, output);
}

// The held bytes without an escape key before them (ESC ESC ...).
bool StartsWithEscapeKey(const uint8_t* p, int n) { return n >= 2 && p[0] == Esc && p[1] == Esc; }

// ESC O, or ESC and the letter of a control string: Alt with that letter once
// nothing follows.
bool IsAltLetterAlone(const uint8_t* p, int n) {
  return n == 2 && p[0] == Esc && (p[1] == 'O' || IntroducesString(p[1]));
}

}  // namespace

void DecoderReset(KeyDecoder& decoder) {
  decoder.HeldLength = 0;
  decoder.Skipping = false;
  decoder.String = DecoderString{};
  decoder.AfterCr = false;
  decoder.Report = DecoderReport{false, false, -1, false};
}

int DecoderFeed(KeyDecoder& decoder, std::span<const uint8_t> in, std::span<uint8_t> out) noexcept {
  Output output = {out.data(), static_cast<int>(out.size()), 0};
  for (const uint8_t byte : in) FeedByte(decoder, byte, output);
  return output.Written;
}

bool DecoderPending(const KeyDecoder& decoder) {
  return decoder.HeldLength > 0 || decoder.String.Kind != 0 || decoder.AfterCr;
}

int DecoderDelayMs(const KeyDecoder& decoder) {
  const uint8_t* p = decoder.Held;
  int n = decoder.HeldLength;
  if (n == 0) return decoder.String.Kind != 0 ? SequenceDelayMs : LineFeedDelayMs;
  if (StartsWithEscapeKey(p, n)) {
    ++p;
    --n;
  }
  if (n == 1 && p[0] == Esc) return EscapeDelayMs;
  if (IsAltLetterAlone(p, n)) return EscapeDelayMs;
  return SequenceDelayMs;
}

int DecoderTimeout(KeyDecoder& decoder, std::span<uint8_t> out) noexcept {
  Output output = {out.data(), static_cast<int>(out.size()), 0};
  const uint8_t* p = decoder.Held;
  int n = decoder.Skipping ? 0 : decoder.HeldLength;
  if (StartsWithEscapeKey(p, n)) {  // an escape key before the rest
    Emit(output, Plain(Esc));
    ++p;
    --n;
  }
  if (n == 1 && p[0] == Esc) Emit(output, Plain(Esc));
  if (IsAltLetterAlone(p, n)) Emit(output, AltCharacter(p[1]));
  const DecoderReport report = decoder.Report;
  DecoderReset(decoder);
  decoder.Report = report;
  return output.Written;
}

DecoderReport DecoderTakeReport(KeyDecoder& decoder) {
  const DecoderReport report = decoder.Report;
  decoder.Report = DecoderReport{false, false, -1, false};
  return report;
}
