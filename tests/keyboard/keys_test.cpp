// The key reader: the extended key map (its groups, gaps and the skipped 225)
// and GetKey over the headless console's scripted keys.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/framedue.h"
#include "keyboard/keys.h"
#include "support/headless_fixture.h"

namespace {

// Checks the extended key table from two sides, then the key reader built over it. Literal scan
// and code pairs fix the values callers compare against, and a second set of formulas recomputes
// the code of each scan from 0 to 255, so a slip in the table shows as a disagreement. The GetKey
// tests queue scripted bytes on a fresh headless console and read them back, checking both the
// code returned and how much input was consumed.
TEST(ExtendedKeyMap, MapsTheKeysCallersCompareAgainst) {
  const struct {
    const char* Key;
    int Scan;
    int Code;
    // clang-format off
  } cases[] = {
      {"Left", 75, 158},      {"Right", 77, 159},     {"Up", 72, 161},        {"Down", 80, 160},
      {"Home", 71, 173},      {"End", 79, 171},       {"PgUp", 73, 172},      {"PgDn", 81, 170},
      {"Ins", 82, 163},       {"Del", 83, 162},       {"F1", 59, 250},        {"F10", 68, 241},
      {"Shift+F1", 84, 240},  {"Shift+F10", 93, 231}, {"Ctrl+F1", 94, 230},   {"Ctrl+F5", 98, 226},
      {"Ctrl+F6", 99, 224},   {"Ctrl+F7", 100, 223},  {"Ctrl+F10", 103, 220}, {"Alt+F1", 104, 219},
      {"Alt+F10", 113, 210},  {"Alt+Q", 16, 209},     {"Alt+P", 25, 200},     {"Alt+A", 30, 199},
      {"Alt+L", 38, 191},     {"Alt+Z", 44, 190},     {"Alt+M", 50, 184},     {"Alt+1", 120, 183},
      {"Alt+9", 128, 175},    {"Alt+0", 129, 174},    {"Ctrl+PrtSc", 114, 165}, {"Ctrl+Left", 115, 169},
      {"Ctrl+Right", 116, 168}, {"Ctrl+End", 117, 167}, {"Ctrl+PgDn", 118, 166}, {"Ctrl+Home", 119, 157},
      // Not in the table: 0.
      {"Shift+Tab", 15, 0},   {"Ctrl+2", 3, 0},       {"Alt+-", 130, 0},      {"Alt+=", 131, 0},
      {"Ctrl+PgUp", 132, 0},  {"scan 0", 0, 0},       {"Esc scan", 1, 0},     {"between P and A", 26, 0},
      {"keypad 5", 76, 0},    {"between L and Z", 39, 0}, {"after Alt+M", 51, 0}, {"F11", 133, 0},
      {"Ctrl+Up", 141, 0},    {"scan 255", 255, 0},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(MapExtendedKey(static_cast<uint8_t>(c.Scan)), c.Code) << c.Key << " (scan " << c.Scan << ")";
}

// The code of a scan code by the groups' formulas, independent of the table.
int CodeByFormula(int scan) {
  // Codes fall as scans rise: 16 gives 225 - 16 = 209 and 25 gives 200.
  if (scan >= 16 && scan <= 25) return 225 - scan;
  if (scan >= 30 && scan <= 38) return 229 - scan;
  if (scan >= 44 && scan <= 50) return 234 - scan;
  if (scan >= 59 && scan <= 68) return 309 - scan;
  if (scan >= 84 && scan <= 98) return 324 - scan;
  // The formula of the line above would give 324 - 99 = 225 here, the code of sharp s. This key
  // takes 224 instead, and the group after it uses 323, so that 100 gives 223 and no code is used
  // twice.
  if (scan == 99) return 224;
  if (scan >= 100 && scan <= 113) return 323 - scan;
  if (scan >= 120 && scan <= 129) return 303 - scan;
  const struct {
    int Scan, Code;
  } single[] = {{71, 173}, {72, 161}, {73, 172},  {75, 158},  {77, 159},  {79, 171},  {80, 160},  {81, 170},
                {82, 163}, {83, 162}, {114, 165}, {115, 169}, {116, 168}, {117, 167}, {118, 166}, {119, 157}};
  for (const auto& s : single)
    if (s.Scan == scan) return s.Code;
  // Zero stands for a scan code outside the groups and the single keys, such as 26 or 76, matching
  // what the table lookup returns for a gap.
  return 0;
}

TEST(ExtendedKeyMap, AgreesWithTheGroupFormulasForEveryScanCode) {
  int mapped = 0;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int scan = 0; scan < 256; ++scan) {
    const int code = MapExtendedKey(static_cast<uint8_t>(scan));
    EXPECT_EQ(code, CodeByFormula(scan)) << "scan " << scan;
    EXPECT_NE(code, 225) << "scan " << scan << " gives the code of sharp s";
    if (code != 0) ++mapped;
  }
  // The groups hold 10 + 9 + 7 + 10 + 15 + 1 + 14 + 10 = 76 keys, and the 16 single keys make 92.
  EXPECT_EQ(mapped, 92);
}

TEST(ExtendedKeyMap, Has92DistinctPairsInRisingScanOrderWithin157To250) {
  ASSERT_EQ(std::size(ExtendedKeyMap), 92u);
  std::set<int> codes;
  // One below the lowest scan code, so the first entry passes whatever its scan is.
  int previousScan = -1;
  for (const ExtendedKey& key : ExtendedKeyMap) {
    EXPECT_GT(key.Scan, previousScan) << "scan " << int(key.Scan);
    previousScan = key.Scan;
    EXPECT_GE(key.Code, 157) << "scan " << int(key.Scan);
    EXPECT_LE(key.Code, 250) << "scan " << int(key.Scan);
    // insert reports false in second when the code is already in the set, which names the
    // duplicate at the entry that repeats it.
    EXPECT_TRUE(codes.insert(key.Code).second) << "code " << int(key.Code) << " twice";
  }
  // 157 to 250 is 94 codes: all but 225 and the escape key's 164 are used.
  EXPECT_EQ(codes.count(225), 0u);
  EXPECT_EQ(codes.count(KeyEsc), 0u);
  EXPECT_EQ(codes.size(), 92u);
}

struct GetKeyCase {
  const char* Name;
  std::string Platform;  // what the console delivers
  int Code;
};

TEST(GetKey, TurnsEveryKeyIntoOneByte) {
  const GetKeyCase cases[] = {
      {"Left", Extended(75), KeyLeft},
      {"Right", Extended(77), KeyRight},
      {"Enter", "\r", KeyEnter},
      {"Esc", "\x1b", KeyEsc},
      {"F1", Extended(59), 250},
      {"F10", Extended(68), 241},
      {"Shift+F1", Extended(84), 240},
      {"Ctrl+F5", Extended(98), 226},
      {"Ctrl+F6", Extended(99), 224},
      {"Ctrl+F7", Extended(100), 223},
      {"Alt+F10", Extended(113), 210},
      {"Alt+0", Extended(129), 174},
      {"Shift+Tab", Extended(15), 0},
      {"Ctrl+2", Extended(3), 0},
      {"Alt+-", Extended(130), 0},
      {"Alt+=", Extended(131), 0},
      {"Ctrl+PgUp", Extended(132), 0},
      {"Backspace", "\x08", 8},
      {"Ctrl+C", "\x03", 3},
      {"a", "a", 'a'},
      {"a umlaut", "\x84", 132},
      {"sharp s", "\xe1", 225},
      {"n tilde reads as Esc", "\xa4", KeyEsc},
      {"a acute reads as Down", "\xa0", KeyDown},
      {"i acute reads as Up", "\xa1", KeyUp},
  };
  for (const GetKeyCase& c : cases) {
    StartHeadlessConsole();
    HeadlessPushKeys(c.Platform);
    EXPECT_EQ(GetKey(), c.Code) << c.Name;
    EXPECT_EQ(HeadlessPendingKeys(), 0) << c.Name << ": bytes of the key left unread";
  }
}

TEST(GetKey, ReadsTheScanCodeOfAnUnmappedKeySoTheNextKeyIsIntact) {
  StartHeadlessConsole();
  // Two unmapped keys come first. If GetKey returned 0 without reading the scan code, the second
  // call would give 15 instead of 0 and the later keys would be shifted.
  HeadlessPushKeys(Extended(15) + Extended(3) + "x" + Extended(72));
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_EQ(GetKey(), KeyUp);
}

TEST(GetKey, EndsTheProgramOnCtrlBreakInsteadOfReturning) {
  StartHeadlessConsole();
  HeadlessPushKeys("a");
  ConsoleRequestBreak();
  // The queued "a" is there so that GetKey has a key it could return; the break request must win
  // over it and end the program with status 255.
  EXPECT_EQ(ExitStatusOf([] { GetKey(); }), 255);
}

}  // namespace
