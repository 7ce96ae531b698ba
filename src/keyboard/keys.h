// The key reader: every key press as one byte. Plain keys keep their code page
// 437 byte; the escape key and the extended keys (function keys, cursor block,
// Alt and Ctrl combinations) become single codes from 157 upward through
// ExtendedKeyMap. The key codes below are what callers compare against.
#pragma once
#include <cstdint>

constexpr uint8_t KeyBackspace = 8;
constexpr uint8_t KeyTab = 9;
constexpr uint8_t KeyEnter = 13;
constexpr uint8_t KeyEsc = 164;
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
constexpr uint8_t KeyF1 = 250;   // F2 to F10 follow downward: KeyF1 - 1 ... 241
constexpr uint8_t KeyF10 = 241;

// One extended key: the PC scan code the console delivers after a 0 byte, and the
// code the key reader returns for it.
struct ExtendedKey {
  uint8_t Scan;
  uint8_t Code;
};

// Every extended key the reader knows, by rising scan code. No code is 225, so
// the plain byte 225 (sharp s) never reads as an extended key.
inline constexpr ExtendedKey ExtendedKeyMap[92] = {
    // Alt+Q W E R T Y U I O P
    {16, 209}, {17, 208}, {18, 207}, {19, 206}, {20, 205},
    {21, 204}, {22, 203}, {23, 202}, {24, 201}, {25, 200},
    // Alt+A S D F G H J K L
    {30, 199}, {31, 198}, {32, 197}, {33, 196}, {34, 195},
    {35, 194}, {36, 193}, {37, 192}, {38, 191},
    // Alt+Z X C V B N M
    {44, 190}, {45, 189}, {46, 188}, {47, 187}, {48, 186}, {49, 185}, {50, 184},
    // F1 to F10
    {59, 250}, {60, 249}, {61, 248}, {62, 247}, {63, 246},
    {64, 245}, {65, 244}, {66, 243}, {67, 242}, {68, 241},
    // Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del
    {71, 173}, {72, 161}, {73, 172}, {75, 158}, {77, 159},
    {79, 171}, {80, 160}, {81, 170}, {82, 163}, {83, 162},
    // Shift+F1 to Shift+F10
    {84, 240}, {85, 239}, {86, 238}, {87, 237}, {88, 236},
    {89, 235}, {90, 234}, {91, 233}, {92, 232}, {93, 231},
    // Ctrl+F1 to Ctrl+F5, Ctrl+F6 (224: 225 is skipped), Ctrl+F7 to Ctrl+F10
    {94, 230}, {95, 229}, {96, 228}, {97, 227}, {98, 226},
    {99, 224}, {100, 223}, {101, 222}, {102, 221}, {103, 220},
    // Alt+F1 to Alt+F10
    {104, 219}, {105, 218}, {106, 217}, {107, 216}, {108, 215},
    {109, 214}, {110, 213}, {111, 212}, {112, 211}, {113, 210},
    // Ctrl+PrtSc, Ctrl+Left, Ctrl+Right, Ctrl+End, Ctrl+PgDn, Ctrl+Home
    {114, 165}, {115, 169}, {116, 168}, {117, 167}, {118, 166}, {119, 157},
    // Alt+1 to Alt+9, Alt+0
    {120, 183}, {121, 182}, {122, 181}, {123, 180}, {124, 179},
    {125, 178}, {126, 177}, {127, 176}, {128, 175}, {129, 174},
};

// The code of the extended key with this scan code; 0 when the table has none.
uint8_t MapExtendedKey(uint8_t scan);

// Blocks until a key is pressed and returns it as one byte: a plain byte as it
// is (27 becomes KeyEsc), an extended key as its code from ExtendedKeyMap, or 0
// for an extended key the table does not have. Ctrl-Break ends the program
// inside the read and never returns here.
uint8_t GetKey();
