// The page's operations at the limits of their int arguments: cursor moves and
// windows with values far outside the screen leave the page as it was. These
// inputs came from fuzzing the write path (fuzz/page_fuzz.cpp).
#include <gtest/gtest.h>

#include <climits>

#include "console/page.h"
#include "support/headless_fixture.h"

namespace {

struct GotoCase {
  int X, Y;
};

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
                                           GotoCase{INT_MIN, 1}, GotoCase{1, INT_MIN}, GotoCase{80, 1},
                                           GotoCase{1, 24}, GotoCase{0, 0}));

TEST(PageGotoLimits, TheLastCellOfTheWindowIsReachable) {
  StartHeadlessConsole();
  ConsoleSetWindow(2, 3, 80, 25);
  ConsoleGotoXY(79, 23);
  EXPECT_EQ(ConsoleScreenCursorX(), 80);
  EXPECT_EQ(ConsoleScreenCursorY(), 25);
}

}  // namespace
