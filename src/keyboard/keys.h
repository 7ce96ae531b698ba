// The key reader: every key press as one byte. Plain keys keep their code page
// 437 byte; the escape key and the extended keys (function keys, cursor block,
// Alt and Ctrl combinations) become single codes from 157 upward through
// ExtendedKeyMap. The key codes below are what callers compare against.
#pragma once
#include <cstdint>

constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyEsc = 164;
// The cursor block and its Ctrl combinations.
constexpr uint8_t KeyLeft = 158;
constexpr uint8_t KeyRight = 159;
constexpr uint8_t KeyDown = 160;
constexpr uint8_t KeyUp = 161;
constexpr uint8_t KeyDel = 162;
constexpr uint8_t KeyIns = 163;
constexpr uint8_t KeyPgDn = 170;
constexpr uint8_t KeyEnd = 171;
constexpr uint8_t KeyPgUp = 172;
constexpr uint8_t KeyHome = 173;
constexpr uint8_t KeyCtrlHome = 157;
constexpr uint8_t KeyCtrlPrtSc = 165;
constexpr uint8_t KeyCtrlPgDn = 166;
constexpr uint8_t KeyCtrlEnd = 167;
constexpr uint8_t KeyCtrlRight = 168;
constexpr uint8_t KeyCtrlLeft = 169;
// The first key of each run of the table; the keys after it in the run have
// the codes below it, one lower each.
constexpr uint8_t KeyAltQ = 209;     // Alt+Q W E R T Y U I O P: 209 to 200
constexpr uint8_t KeyAltA = 199;     // Alt+A S D F G H J K L: 199 to 191
constexpr uint8_t KeyAltZ = 190;     // Alt+Z X C V B N M: 190 to 184
constexpr uint8_t KeyAlt1 = 183;     // Alt+1 to Alt+9, Alt+0: 183 to 174
constexpr uint8_t KeyF1 = 250;       // F1 to F10: 250 to 241
constexpr uint8_t KeyShiftF1 = 240;  // Shift+F1 to Shift+F10: 240 to 231
constexpr uint8_t KeyCtrlF1 = 230;   // Ctrl+F1 to Ctrl+F5: 230 to 226
constexpr uint8_t KeyCtrlF6 = 224;   // Ctrl+F6 to Ctrl+F10: 224 to 220 (225 is skipped)
constexpr uint8_t KeyAltF1 = 219;    // Alt+F1 to Alt+F10: 219 to 210

// One extended key: the PC scan code the console delivers after a 0 byte, and the
// code the key reader returns for it.
struct ExtendedKey {
  uint8_t Scan;
  uint8_t Code;
};

// Every extended key the reader knows, by rising scan code. No code is 225, so
// the plain byte 225 (sharp s) never reads as an extended key.
// clang-format off
inline constexpr ExtendedKey ExtendedKeyMap[92] = {
    // Alt+Q W E R T Y U I O P
    {16, KeyAltQ}, {17, KeyAltQ - 1}, {18, KeyAltQ - 2}, {19, KeyAltQ - 3}, {20, KeyAltQ - 4},
    {21, KeyAltQ - 5}, {22, KeyAltQ - 6}, {23, KeyAltQ - 7}, {24, KeyAltQ - 8}, {25, KeyAltQ - 9},
    // Alt+A S D F G H J K L
    {30, KeyAltA}, {31, KeyAltA - 1}, {32, KeyAltA - 2}, {33, KeyAltA - 3}, {34, KeyAltA - 4},
    {35, KeyAltA - 5}, {36, KeyAltA - 6}, {37, KeyAltA - 7}, {38, KeyAltA - 8},
    // Alt+Z X C V B N M
    {44, KeyAltZ}, {45, KeyAltZ - 1}, {46, KeyAltZ - 2}, {47, KeyAltZ - 3}, {48, KeyAltZ - 4},
    {49, KeyAltZ - 5}, {50, KeyAltZ - 6},
    // F1 to F10
    {59, KeyF1}, {60, KeyF1 - 1}, {61, KeyF1 - 2}, {62, KeyF1 - 3}, {63, KeyF1 - 4},
    {64, KeyF1 - 5}, {65, KeyF1 - 6}, {66, KeyF1 - 7}, {67, KeyF1 - 8}, {68, KeyF1 - 9},
    // Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del
    {71, KeyHome}, {72, KeyUp}, {73, KeyPgUp}, {75, KeyLeft}, {77, KeyRight},
    {79, KeyEnd}, {80, KeyDown}, {81, KeyPgDn}, {82, KeyIns}, {83, KeyDel},
    // Shift+F1 to Shift+F10
    {84, KeyShiftF1}, {85, KeyShiftF1 - 1}, {86, KeyShiftF1 - 2}, {87, KeyShiftF1 - 3}, {88, KeyShiftF1 - 4},
    {89, KeyShiftF1 - 5}, {90, KeyShiftF1 - 6}, {91, KeyShiftF1 - 7}, {92, KeyShiftF1 - 8}, {93, KeyShiftF1 - 9},
    // Ctrl+F1 to Ctrl+F5, Ctrl+F6 to Ctrl+F10
    {94, KeyCtrlF1}, {95, KeyCtrlF1 - 1}, {96, KeyCtrlF1 - 2}, {97, KeyCtrlF1 - 3}, {98, KeyCtrlF1 - 4},
    {99, KeyCtrlF6}, {100, KeyCtrlF6 - 1}, {101, KeyCtrlF6 - 2}, {102, KeyCtrlF6 - 3}, {103, KeyCtrlF6 - 4},
    // Alt+F1 to Alt+F10
    {104, KeyAltF1}, {105, KeyAltF1 - 1}, {106, KeyAltF1 - 2}, {107, KeyAltF1 - 3}, {108, KeyAltF1 - 4},
    {109, KeyAltF1 - 5}, {110, KeyAltF1 - 6}, {111, KeyAltF1 - 7}, {112, KeyAltF1 - 8}, {113, KeyAltF1 - 9},
    // Ctrl+PrtSc, Ctrl+Left, Ctrl+Right, Ctrl+End, Ctrl+PgDn, Ctrl+Home
    {114, KeyCtrlPrtSc}, {115, KeyCtrlLeft}, {116, KeyCtrlRight}, {117, KeyCtrlEnd}, {118, KeyCtrlPgDn},
    {119, KeyCtrlHome},
    // Alt+1 to Alt+9, Alt+0
    {120, KeyAlt1}, {121, KeyAlt1 - 1}, {122, KeyAlt1 - 2}, {123, KeyAlt1 - 3}, {124, KeyAlt1 - 4},
    {125, KeyAlt1 - 5}, {126, KeyAlt1 - 6}, {127, KeyAlt1 - 7}, {128, KeyAlt1 - 8}, {129, KeyAlt1 - 9},
};
// clang-format on

// The code of the extended key with this scan code; 0 when the table has none.
uint8_t MapExtendedKey(uint8_t scan);

// Blocks until a key is pressed and returns it as one byte: a plain byte as it
// is (27 becomes KeyEsc), an extended key as its code from ExtendedKeyMap, or 0
// for an extended key the table does not have. Ctrl-Break ends the program
// inside the read and never returns here.
uint8_t GetKey();
