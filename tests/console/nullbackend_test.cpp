// The console with no backend chosen (the null backend): the page works, nothing
// is shown or sounded, and a key read or the end ends the process at once. Its
// own executable, since any headless start would make that backend current for
// the rest of the process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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

// A report, a runtime error's say, reaches standard output whole when the end
// comes before any backend was chosen, also where that output is a pipe and
// so kept in the C library's buffer until it is flushed: the null backend's
// end is an _exit, which flushes nothing.
TEST(NullBackendTest, AnEndWithAReportWritesItWholeToAPipe) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(out[0]);
    dup2(out[1], STDOUT_FILENO);
    close(out[1]);
    EndProgram(EndNormally, 5, "Runtime error 161 at 0000:0A6B.\r\n");
  }
  close(out[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_EQ(got, "Runtime error 161 at 0000:0A6B.\r\n");
}

}  // namespace
