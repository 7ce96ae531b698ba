// The console with no backend chosen (the null backend): the page works, nothing
// is shown or sounded, and a key read or the end ends the process at once. Its
// own executable, since any headless start would make that backend current for
// the rest of the process.
#include <gtest/gtest.h>

#include "console/backend.h"
#include "console/ending.h"
#include "console/input.h"
#include "console/page.h"
#include "console/tones.h"

namespace {

TEST(NullBackendTest, PageWorksNothingShownAndReadsAndEndsExitAtOnce) {
  ConsoleResetPage();
  ConsoleWriteText("Hallo\x07");
  ConsoleWriteLineEnd();
  ConsoleSound(440);
  ConsoleDelay(10000);  // waits for nothing
  ConsoleNoSound();
  EXPECT_EQ(ConsoleScreenChar(1, 1), 'H');
  EXPECT_EQ(ConsoleScreenCursorY(), 2);
  EXPECT_TRUE(ConsolePageDirty()) << "no frame was made of the page";
  EXPECT_FALSE(ConsoleColourCapable());
  EXPECT_FALSE(ConsoleGetBackend().FrameDue());
  EXPECT_EXIT(ConsoleReadKey(), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ConsoleExit(7), testing::ExitedWithCode(7), "");
}

}  // namespace
