// End-to-end tests of the messages lektab writes to standard error when it
// cannot start: an outside value they quote (TERM) never reaches the terminal
// as control bytes, they come in the locale's character set, and a process
// out of file descriptors is told so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

namespace {

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (LektabBinary().empty()) GTEST_SKIP() << "LEKTAB_BINARY is not set: run these tests through ctest";
    ASSERT_TRUE(ScratchDirMake(dir));
  }

  // Runs argv to its end with options (standard error captured) and returns
  // what it wrote there; the status goes to status.
  std::string StandardError(const std::vector<std::string>& argv, PtyOptions options, int* status) {
    PtySession s;
    options.workDir = dir.path;
    options.stderrTo = PtyStream::Pipe;
    EXPECT_TRUE(PtyStart(s, argv, options)) << s.error;
    PtyExit e;
    EXPECT_TRUE(PtyWaitForExit(s, &e)) << "still running\n" << PtyDump(s);
    *status = e.exited ? e.code : -1;
    return s.err;
  }

  // Builds the locale name from source and charmap under the scratch folder.
  bool MakeLocale(const std::string& name, const std::string& source, const std::string& charmap) {
    const std::string folder = ScratchPath(dir, "locales");
    const std::string command = "mkdir -p '" + folder + "' && localedef -i " + source + " -f " + charmap + " '" +
                                folder + "/" + name + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  ScratchDir dir;
};

// Bytes of text that a terminal would take as controls: C0 but the line end,
// DEL, and the C1 bytes 0x80 to 0x9F.
std::string ControlBytes(const std::string& text) {
  std::string found;
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F))
      found += "\\x" + ::testing::PrintToString(static_cast<int>(c)) + " ";
  }
  return found;
}

TEST_F(Messages, TermIsQuotedWithItsControlBytesEscaped) {
  struct Case {
    const char* term;
    const char* shown;
  };
  // clang-format off
  const Case cases[] = {
      {"\x1b[2J", "Terminaltyp \"\\x1B[2J\" unbekannt"},
      {"\x9b" "2J\x1b]0;owned\x07", "Terminaltyp \"\\x9B2J\\x1B]0;owned\\x07\" unbekannt"},
      {"back\\slash\x7f", "Terminaltyp \"back\\x5Cslash\\x7F\" unbekannt"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.term)));
    PtyOptions options;
    options.env = {std::string("TERM=") + c.term};
    int status = 0;
    const std::string err = StandardError({LektabBinary()}, options, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ControlBytes(err), "") << err;
    EXPECT_NE(err.find(c.shown), std::string::npos) << err;
  }
}

TEST_F(Messages, MessagesComeInTheLocalesCharacterSet) {
  struct Case {
    const char* locale;
    const char* charmap;  // built with localedef; null: always there
    const char* words;
  };
  // clang-format off
  const Case cases[] = {
      {"C.UTF-8", nullptr, "/dev/tty l\xC3\xA4sst sich nicht \xC3\xB6""ffnen"},
      {"C", nullptr, "/dev/tty lasst sich nicht offnen"},
      {"de_DE.ISO-8859-1", "ISO-8859-1", "/dev/tty l\xE4sst sich nicht \xF6""ffnen"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    PtyOptions options;
    options.noTerminal = true;
    options.env = {std::string("LC_ALL=") + c.locale, std::string("LANG=") + c.locale};
    if (c.charmap != nullptr) {
      if (!MakeLocale(c.locale, "de_DE", c.charmap)) {
        std::printf("skipped %s: localedef cannot build it here (Debian package locales)\n", c.locale);
        continue;
      }
      options.env.push_back("LOCPATH=" + ScratchPath(dir, "locales"));
    }
    int status = 0;
    const std::string err = StandardError({LektabBinary()}, options, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(c.words), std::string::npos) << ::testing::PrintToString(err);
    if (std::string(c.locale) == "C") {
      const bool ascii =
          std::all_of(err.begin(), err.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
      EXPECT_TRUE(ascii) << ::testing::PrintToString(err);
    }
  }
}

// Each limit runs out at another step of the start: the terminal's pipe
// (4 descriptors: the terminal itself takes the last), or terminfo's file
// and the pipe (5).
TEST_F(Messages, TooFewFileDescriptorsAreNamedAsTheCause) {
  for (int limit : {4, 5}) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    int status = 0;
    const std::string err = StandardError(
        {"/bin/sh", "-c",
         // Descriptors inherited from whatever runs the test would take some
         // of the few numbers: closed first.
         "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n " + std::to_string(limit) + " && exec \"$0\"",
         LektabBinary()},
        {}, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("zu wenige freie Dateideskriptoren"), std::string::npos) << err;
  }
}

}  // namespace
