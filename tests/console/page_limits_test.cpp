// The page at its limits: cursor moves with values far outside the window leave
// the page as it was (found by fuzzing the write path, fuzz/page_fuzz.cpp), and
// a page that no backend has reset is already in its start-up state (found by
// running lektab with AddressSanitizer: the terminal backend starts without a
// reset, and taking the start-up attribute read before the page).
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ostream>
#include <string>

#include "console/page.h"
#include "support/headless_fixture.h"

namespace {

struct GotoCase {
  int X, Y;
};

void PrintTo(const GotoCase& c, std::ostream* out) { *out << "GotoXY(" << c.X << ", " << c.Y << ")"; }

class PageGotoLimits : public ::testing::TestWithParam<GotoCase> {};

// The window starts at (2, 3), so that adding the position to its corner would
// overflow an int for the largest values.
TEST_P(PageGotoLimits, AMoveFarOutsideTheWindowIsIgnored) {
  const GotoCase& c = GetParam();
  StartHeadlessConsole();
  ConsoleSetWindow(2, 3, 80, 25);
  ConsoleGotoXY(4, 5);
  ConsoleGotoXY(c.X, c.Y);
  EXPECT_EQ(ConsoleWhereX(), 4) << "GotoXY(" << c.X << ", " << c.Y << ")";
  EXPECT_EQ(ConsoleWhereY(), 5) << "GotoXY(" << c.X << ", " << c.Y << ")";
}

INSTANTIATE_TEST_SUITE_P(Cases, PageGotoLimits,
                         ::testing::Values(GotoCase{INT_MAX, 1}, GotoCase{1, INT_MAX}, GotoCase{INT_MAX, INT_MAX},
                                           GotoCase{INT_MIN, 1}, GotoCase{1, INT_MIN}, GotoCase{80, 1}, GotoCase{1, 24},
                                           GotoCase{0, 0}),
                         [](const ::testing::TestParamInfo<GotoCase>& param) {
                           const auto number = [](int n) {
                             return n == INT_MAX   ? std::string("Max")
                                    : n == INT_MIN ? std::string("Min")
                                                   : std::to_string(n);
                           };
                           return "X" + number(param.param.X) + "Y" + number(param.param.Y);
                         });

TEST(PageGotoLimits, TheLastCellOfTheWindowIsReachable) {
  StartHeadlessConsole();
  ConsoleSetWindow(2, 3, 80, 25);
  ConsoleGotoXY(79, 23);
  EXPECT_EQ(ConsoleScreenCursorX(), 80);
  EXPECT_EQ(ConsoleScreenCursorY(), 25);
}

// Runs in a fresh process (the threadsafe death test style starts the binary
// anew), so that no earlier test has reset the page.
bool UntouchedPageIsInItsStartupState() {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ConsoleGetWindow(x1, y1, x2, y2);
  if (x1 != 1 || y1 != 1 || x2 != 80 || y2 != 25) return false;
  if (ConsoleScreenCursorX() != 1 || ConsoleScreenCursorY() != 1) return false;
  ConsoleTakeStartupAttribute();
  return ConsoleStartupAttribute() == StartupAttributeDefault && ConsoleScreenChar(80, 25) == ' ' &&
         ConsoleScreenAttr(1, 1) == StartupAttributeDefault && ConsoleCursorShown();
}

TEST(PageStart, APageNoBackendHasResetIsInItsStartupState) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(UntouchedPageIsInItsStartupState() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
