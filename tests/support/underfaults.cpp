/*
 * Runs the current test a second time in a child process under the fault runner, then checks the
 * child's exit status and its log of faults. An environment variable tells the two processes
 * apart: the child finds it set and goes on with the test body, while the parent gets false on
 * every path.
 */
#include "support/underfaults.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace lektabtest {

namespace {

// Set in the second process: the path of its log of the faults met.
constexpr const char* UnderFaultsVariable = "LEKTAB_UNDER_FAULTS";

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

bool RunsUnderFaults(const std::vector<std::string>& rules) {
  // Without this early return the second process would start a third, and so on.
  if (std::getenv(UnderFaultsVariable) != nullptr) return true;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    ADD_FAILURE() << "/proc/self/exe: " << std::strerror(errno);
    return false;
  }
  // readlink writes no terminator; the buffer kept one byte free for it.
  self[length] = '\0';
  char log[] = "/tmp/lektab-faults-XXXXXX";
  const int logFd = mkstemp(log);
  if (logFd < 0) {
    ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
    return false;
  }
  close(logFd);
  std::vector<std::string> words = {LEKTAB_FAULTRUN, std::string("--log=") + log};
  words.insert(words.end(), rules.begin(), rules.end());
  words.insert(words.end(), {"--", self, filter});
  std::vector<char*> argv;
  // These pointers lead into the strings of words, which must not change or grow before execv.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Flushed before the fork so that earlier output stands ahead of the child's.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv(UnderFaultsVariable, log, 1);
    execv(argv[0], argv.data());
    // Reached only when execv fails; 127 then fails the status check in the parent.
    _exit(127);
  }
  int status = 0;
  // A failed fork gives -1, which waitpid would take as any child.
  const bool waited = child > 0 && waitpid(child, &status, 0) == child;
  EXPECT_TRUE(waited) << "the test never ran under the faults: " << std::strerror(errno);
  EXPECT_TRUE(waited && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test failed under the faults (its output above), status " << status;
  // Each rule's fault was met: its line ("read EINTR") is in the log.
  const std::string met = ReadWhole(log);
  for (const std::string& rule : rules) {
    const std::size_t equals = rule.find('=');
    const std::size_t comma = rule.find(',');
    // "read=EINTR,call=1" gives "read EINTR"; without a comma the count is huge and substr stops
    // at the rule's end.
    const std::string line = rule.substr(0, equals) + " " + rule.substr(equals + 1, comma - equals - 1) + "\n";
    if (line.find("TRACE") == std::string::npos) {
      EXPECT_NE(met.find(line), std::string::npos) << "never met: " << rule << "; the faults met:\n" << met;
    }
  }
  unlink(log);
  return false;
}

}  // namespace lektabtest
