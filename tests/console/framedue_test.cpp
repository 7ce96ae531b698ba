// Frames due on the headless console: whether one is due (a pending break, a frame
// the backend would show), and holding them while the page passes through
// states nobody may see: no break acted on, no frame offered, until released.
#include <gtest/gtest.h>

#include "console/backend.h"
#include "console/framedue.h"
#include "console/headless/headless.h"
#include "console/page.h"
#include "support/headless_fixture.h"

namespace {

struct Offers {
  int Optional = 0;  // Present(false): the backend may show a frame
  int Forced = 0;
};

Offers Seen;

class FrameDue : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadlessConsole();
    Seen = {};
    Spy = ConsoleGetBackend();
    Spy.Present = [](bool force) { ++(force ? Seen.Forced : Seen.Optional); };
    ConsoleSetBackend(&Spy);
  }
  void TearDown() override {
    ConsoleHoldFrames(false);
    ConsoleSetBackend(&HeadlessBackend);
  }

  // Enough scrolling output for the page to offer frames several times.
  static void ScrollALot() {
    for (int i = 0; i < 3000; ++i) {
      ConsoleWriteText("line");
      ConsoleWriteLineEnd();
    }
  }

  ConsoleBackend Spy{};
};

TEST_F(FrameDue, ABreakOrAFrameTheBackendWouldShowMakesAFrameDue) {
  EXPECT_FALSE(ConsoleFrameDue());
  HeadlessScheduleFrames(1, 1);
  EXPECT_TRUE(ConsoleFrameDue()) << "a frame due at every query";
  HeadlessScheduleFrames(1, 0);
  EXPECT_FALSE(ConsoleFrameDue());
  ConsoleRequestBreak();
  EXPECT_TRUE(ConsoleFrameDue());
  EXPECT_EQ(ExitStatusOf([] { ConsoleCheckBreak(); }), 255);
  EXPECT_FALSE(ConsoleFrameDue()) << "the break was taken";
}

TEST_F(FrameDue, HeldFramesAreNotOfferedAndTheReleaseOffersOne) {
  ScrollALot();
  EXPECT_GT(Seen.Optional, 0) << "scrolling output offers frames";
  Seen = {};
  ConsoleHoldFrames(true);
  EXPECT_TRUE(ConsoleFramesHeld());
  ScrollALot();
  EXPECT_EQ(Seen.Optional, 0);
  ConsoleHoldFrames(false);
  EXPECT_EQ(Seen.Optional, 1);
  EXPECT_EQ(Seen.Forced, 0);
}

// A whole page written back (a window's save restored) is one change, as a
// scrolled row is: a series of restores is offered frames as often as the same
// number of scrolls, no more often.
TEST_F(FrameDue, AWholePageWrittenBackCountsAsMuchAsAScrolledRow) {
  // The scrolls from one offer to the next.
  ConsoleGotoXY(1, 25);
  int scrolls = 0;
  for (int i = 0; i < 100000 && Seen.Optional < 2; ++i) {
    const bool counting = Seen.Optional == 1;
    ConsoleWriteLineEnd();
    if (counting) ++scrolls;
  }
  ASSERT_EQ(Seen.Optional, 2) << "scrolling offers frames";
  ASSERT_GT(scrolls, 2);

  uint8_t saved[PageSize];
  ConsoleReadPage(saved);
  Seen = {};
  for (int i = 1; i < scrolls; ++i) ConsoleWritePage(saved);
  EXPECT_EQ(Seen.Optional, 0) << "one write fewer than the scrolls between two offers";
  ConsoleWritePage(saved);
  EXPECT_EQ(Seen.Optional, 1) << "as many writes as scrolls";
  for (int i = 1; i < scrolls; ++i) ConsoleWritePage(saved);
  ConsoleWriteLineEnd();
  EXPECT_EQ(Seen.Optional, 2) << "writes and scrolls count alike";
  EXPECT_EQ(Seen.Forced, 0);
}

// Scrolling output is offered frames at an even rate from the start on: as
// many scrolls before the first offer as between any two after it.
TEST_F(FrameDue, ScrollingIsOfferedFramesAtAnEvenRateFromTheStart) {
  ConsoleGotoXY(1, 25);
  int scrolls[3] = {};  // scrolls[k]: those after the k-th offer, up to and with the next one
  for (int i = 0; i < 100000 && Seen.Optional < 3; ++i) {
    const int offers = Seen.Optional;
    ConsoleWriteLineEnd();
    ++scrolls[offers];
  }
  ASSERT_EQ(Seen.Optional, 3) << "scrolling offers frames";
  EXPECT_GT(scrolls[0], 1);
  EXPECT_EQ(scrolls[1], scrolls[0]) << "the first interval";
  EXPECT_EQ(scrolls[2], scrolls[0]) << "the second interval";
  EXPECT_EQ(Seen.Forced, 0);
}

TEST_F(FrameDue, ABreakWhileFramesAreHeldWaitsForTheNextOutputAfterTheRelease) {
  ConsoleHoldFrames(true);
  ConsoleRequestBreak();
  EXPECT_EQ(ExitStatusOf([] { ConsoleWriteText("held"); }), -1);
  ConsoleHoldFrames(false);
  EXPECT_EQ(ScreenText(1, 1, 4), "held");
  EXPECT_TRUE(ConsoleFrameDue());
  EXPECT_EQ(ExitStatusOf([] { ConsoleWriteText("next"); }), 255);
  EXPECT_EQ(ScreenText(1, 5, 6), "^C") << "written at the cursor before the output";
}

}  // namespace
