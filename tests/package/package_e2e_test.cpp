// End-to-end test of the program as the Debian package installs it: the binary
// unpacked from the .deb (LEKTAB_PACKAGED_BINARY, set by the package_e2e CTest
// after package_deb has built and unpacked the package) runs a whole
// conversion in an 80 x 25 pseudo-terminal, so a package whose program is
// broken, lacks a library or cannot find its terminal description fails here.
//
// Built and registered with the other package tests (tests/package); run by
// hand without the variable, it skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness.h"
#include "lektab_fixture.h"

namespace {

// Two records of the default layout (14 characters and CR LF each): 65 goes to
// position 123, 300 mod 256 = 44 to position 2000.
constexpr const char* SmallTable =
    "0001 0065 0123\r\n"
    "0002 0300 2000\r\n";

std::string PackagedBinary() {
  const char* path = std::getenv("LEKTAB_PACKAGED_BINARY");
  return path != nullptr ? path : "";
}

bool TextOnScreen(const PtySession& s, const char* utf8) { return PtyFindText(s, utf8); }

TEST(PackagedProgram, ConvertsASmallTableToTheEnd) {
  const std::string binary = PackagedBinary();
  if (binary.empty()) GTEST_SKIP() << "LEKTAB_PACKAGED_BINARY is not set: run through the package_e2e CTest";
  ASSERT_TRUE(binary.ends_with("/usr/bin/lektab")) << "not an unpacked package: " << binary;

  ScratchDir dir;
  ASSERT_TRUE(ScratchDirMake(dir));
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  PtyOptions options;
  options.workDir = dir.path;
  PtySession s;
  ASSERT_TRUE(PtyStart(s, {binary}, options)) << s.error;

  ASSERT_TRUE(lektabtest::SettledAtQuestion(s, lektabtest::Question)) << PtyDump(s) << s.err;
  EXPECT_TRUE(TextOnScreen(s, "Tabulatoren")) << PtyDump(s);
  EXPECT_TRUE(TextOnScreen(s, "0001~0065~0123")) << "the ruler shows the first line\n" << PtyDump(s);
  // Frames in line-drawing glyphs, and colours: the terminal description was found.
  EXPECT_EQ(PtyCell(s, 1, 6).glyph, U'\u250C') << PtyDump(s);
  EXPECT_EQ(PtyCell(s, 2, 7).bg, 1) << "window 1 white on blue";
  lektabtest::ExpectFrames(s, {lektabtest::QuestionBox});

  ASSERT_TRUE(PtyType(s, "n"));
  ASSERT_TRUE(lektabtest::SettledAtFirstWait(s, "2 * 300 * 2000")) << "the second record in window Analyse\n"
                                                                   << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "\r"));
  ASSERT_TRUE(lektabtest::SettledAtListing(s, "2000 * 44")) << "the end of the listing in window Ergebnis\n"
                                                            << PtyDump(s);
  ASSERT_TRUE(PtyType(s, "\r"));

  PtyExit exit;
  ASSERT_TRUE(PtyWaitForExit(s, &exit)) << PtyDump(s);
  EXPECT_TRUE(exit.exited) << "signal " << exit.signal;
  EXPECT_EQ(exit.code, 0) << "standard output: " << s.out << "\nstandard error: " << s.err;

  std::string table;
  ASSERT_TRUE(ScratchRead(dir, "lektion.lis", &table));
  ASSERT_EQ(table.size(), 2000u);
  EXPECT_EQ(static_cast<unsigned char>(table[122]), 65u) << "position 123";
  EXPECT_EQ(static_cast<unsigned char>(table[1999]), 44u) << "position 2000";
  EXPECT_EQ(table.find_first_not_of('\0', 123), 1999u) << "every other position holds 0";
  EXPECT_EQ(table.find_first_not_of('\0'), 122u);
}

}  // namespace
