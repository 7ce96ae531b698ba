// The command line, run as a user would: lektab --help and --version answer on
// standard output and end with status 0 without touching the terminal or a
// file (run once with no terminal at all, once in a pseudo-terminal whose
// screen, modes and working folder must stay as they were); the help text in
// the locale's character set; any other argument is ignored and lektab runs
// as ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "support/required.h"

namespace {

constexpr const char* SmallTable =
    "0001 0065 0123\r\n"
    "0002 0300 2000\r\n";

// "lektab 1.x.y" and a line end.
bool IsVersionLine(const std::string& text) {
  int dots = 0;
  if (!text.starts_with("lektab 1.") || !text.ends_with("\n")) return false;
  for (std::size_t i = 8; i + 1 < text.size(); ++i) {
    if (text[i] == '.' && text[i - 1] != '.' && text[i + 1] != '.' && text[i + 1] != '\n') {
      ++dots;
    } else if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  return dots == 2;
}

class ArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (LektabBinary().empty()) GTEST_SKIP() << "LEKTAB_BINARY is not set: run these tests through ctest";
    ASSERT_TRUE(ScratchDirMake(dir));
  }

  // Runs lektab with args in the scratch folder to its end (with underFaults,
  // args are those of the fault launcher, lektab's among them); returns how it
  // ended.
  PtyExit Run(PtySession& s, const std::vector<std::string>& args, PtyOptions options, bool underFaults = false) {
    std::vector<std::string> argv = {underFaults ? FaultRunBinary() : LektabBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    options.workDir = dir.path;
    PtyExit exit;
    EXPECT_TRUE(PtyStart(s, argv, options)) << s.error;
    EXPECT_TRUE(PtyWaitForExit(s, &exit)) << "still running\n" << PtyDump(s);
    return exit;
  }

  // The names in the scratch folder, sorted, one a line.
  std::string Listing() const {
    std::string text;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) text += name + "\n";
    return text;
  }

  ScratchDir dir;
};

// With no terminal at all (a new session, standard input /dev/null), and in
// a pseudo-terminal with standard output to a pipe: the same answer, and
// nothing of the terminal or the folder changed. The folder holds no table,
// so a run that went on to the conversion would end with status 1 or 2.
TEST_F(ArgumentsTest, HelpAndVersionAnswerWithoutTouchingTheTerminalOrAFile) {
  struct Case {
    std::vector<std::string> Args;
    bool Version;  // the version line, else the usage text
  };
  const Case cases[] = {
      {{"--version"}, true},
      {{"--help"}, false},
      {{"eins", "--version", "--help"}, true},
      {{"-x", "--help", "--version"}, false},
  };
  for (const Case& c : cases) {
    for (const bool terminal : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(c.Args) + (terminal ? " in a pseudo-terminal" : " with no terminal"));
      const std::string before = Listing();
      PtySession s;
      PtyOptions options;
      options.noTerminal = !terminal;
      options.stdoutTo = PtyStream::Pipe;
      options.stderrTo = PtyStream::Pipe;
      const PtyExit exit = Run(s, c.Args, options);
      EXPECT_TRUE(exit.exited) << "signal " << exit.signal;
      EXPECT_EQ(exit.code, 0) << "standard error: " << s.err;
      if (c.Version) {
        EXPECT_TRUE(IsVersionLine(s.out)) << s.out;
      } else {
        EXPECT_TRUE(s.out.starts_with("Aufruf: lektab [--help | --version]\n") && s.out.ends_with("man lektab\n"))
            << s.out;
      }
      EXPECT_EQ(s.err, "");
      EXPECT_EQ(Listing(), before) << "a file was made in the working folder";
      if (terminal) {
        EXPECT_EQ(s.transcript, "") << "bytes written to the terminal";
        termios after;
        ASSERT_TRUE(PtyModes(s, &after));
        std::string diff;
        EXPECT_TRUE(PtyModesEqual(s.startModes, after, &diff)) << diff;
      }
    }
  }
}

// The help text says what lektab does, its files, how to stop it and where
// the manual is, in lines that fit an 80-column terminal; under C its letters
// are the nearest ASCII, under Latin-1 the locale's own bytes.
TEST_F(ArgumentsTest, HelpSaysWhatAUserNeedsInTheLocalesCharacterSet) {
  struct Locale {
    std::string Name;
    std::string LocalePath;  // LOCPATH, or empty
    const char* Wanted;      // a piece of the text in that set
    bool Utf8;               // else single bytes
    bool EightBit;           // bytes of 0x80 and up may appear
  };
  std::vector<Locale> locales = {
      {"C.UTF-8", "", "S\xC3\xA4tze fester L\xC3\xA4nge", true, true},
      {"C", "", "Satze fester Lange", false, false},
      {"POSIX", "", "Terminal\nschliesen.", false, false},
  };
  ScratchDir built;
  const bool latin1 =
      ScratchDirMake(built) &&
      std::system(("localedef -i de_DE -f ISO-8859-1 '" + ScratchPath(built, "de_DE.ISO-8859-1") + "' >/dev/null 2>&1")
                      .c_str()) == 0;
  if (latin1) locales.push_back({"de_DE.ISO-8859-1", built.path, "S\xE4tze fester L\xE4nge", false, true});
  for (const Locale& locale : locales) {
    SCOPED_TRACE(locale.Name);
    PtySession s;
    PtyOptions options;
    options.noTerminal = true;
    options.env = {"LC_ALL=" + locale.Name};
    if (!locale.LocalePath.empty()) options.env.push_back("LOCPATH=" + locale.LocalePath);
    const PtyExit exit = Run(s, {"--help"}, options);
    EXPECT_EQ(exit.code, 0);
    EXPECT_NE(s.out.find(locale.Wanted), std::string::npos) << s.out;
    for (const char* needed : {"zorvinta.txt", "lektion.lis", "SysHelp.Hlp", "kill -INT", "Ctrl-Break", "Terminal",
                               "man lektab", "--version"})
      EXPECT_NE(s.out.find(needed), std::string::npos) << needed << " not in\n" << s.out;
    ASSERT_TRUE(s.out.ends_with("\n"));
    std::size_t start = 0;
    for (std::size_t end = s.out.find('\n'); end != std::string::npos; end = s.out.find('\n', start)) {
      const std::string line = s.out.substr(start, end - start);
      EXPECT_LE(locale.Utf8 ? Utf8Decode(line).size() : line.size(), 79u) << line;
      start = end + 1;
    }
    const auto bad = std::find_if(s.out.begin(), s.out.end(), [&locale](char c) {
      const auto b = static_cast<unsigned char>(c);
      return b != '\n' && (b < 0x20 || b == 0x7F || (b >= 0x80 && !locale.EightBit));
    });
    EXPECT_EQ(bad, s.out.end()) << "byte " << int{static_cast<unsigned char>(*bad)} << " in\n" << s.out;
  }
  if (!latin1) GTEST_SKIP() << lektabtest::MissingPackage("locales", "localedef cannot build de_DE.ISO-8859-1 here");
}

// An answer that cannot be written (standard output on /dev/full) is an
// error, said on standard error.
TEST_F(ArgumentsTest, HelpThatCannotBeWrittenEndsWithStatus1) {
  PtySession s;
  PtyOptions options;
  options.noTerminal = true;
  options.stdoutTo = PtyStream::File;
  options.stdoutPath = "/dev/full";
  options.stderrTo = PtyStream::Pipe;
  const PtyExit exit = Run(s, {"--help"}, options);
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.code, 1);
  EXPECT_NE(s.err.find("Standardausgabe"), std::string::npos) << s.err;
}

// An answer whose write fails on the terminal (the first write to it, EIO;
// standard output is then line-buffered, and the failed write drops what it
// held) is an error too, said on standard error, although every later write
// would succeed.
TEST_F(ArgumentsTest, HelpWhoseWriteToTheTerminalFailsEndsWithStatus1) {
  ScratchDir logDir;
  ASSERT_TRUE(ScratchDirMake(logDir));
  const std::string log = ScratchPath(logDir, "faults.log");
  for (const char* argument : {"--help", "--version"}) {
    ASSERT_TRUE(ScratchWrite(logDir, "faults.log", ""));
    PtySession s;
    PtyOptions options;
    options.stderrTo = PtyStream::Pipe;
    const PtyExit exit =
        Run(s, {"--log=" + log, "write=EIO,fd~/dev/pts/,call=1", "--", LektabBinary(), argument}, options, true);
    EXPECT_TRUE(exit.exited) << argument;
    EXPECT_EQ(exit.code, 1) << argument;
    EXPECT_NE(s.err.find("Standardausgabe"), std::string::npos) << argument << ": " << s.err;
    std::string met;
    ASSERT_TRUE(ScratchRead(logDir, "faults.log", &met));
    EXPECT_EQ(met, "write EIO\n") << argument;
  }
}

// Arguments other than the two are ignored, and so is the program's own name:
// lektab started under the name --help or --version (its argv[0], as exec -a
// gives it) runs its dialogue and its conversion as without them.
TEST_F(ArgumentsTest, OtherArgumentsAreIgnored) {
  ASSERT_TRUE(ScratchWrite(dir, "zorvinta.txt", SmallTable));
  const std::vector<std::string> cases[] = {
      {LektabBinary(), "-h", "help", "--", "lektion.lis", "--versions"},
      {"--help"},
      {"--version", "-v"},
  };
  const std::string program = LektabBinary();
  for (const std::vector<std::string>& argv : cases) {
    SCOPED_TRACE(argv[0]);
    std::filesystem::remove(dir.path + "/lektion.lis");
    std::vector<char*> pointers;
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    const std::function<void()> child = [&] {
      execv(program.c_str(), pointers.data());
      _exit(127);
    };
    PtySession s;
    PtyOptions options;
    options.workDir = dir.path;
    options.stdoutTo = PtyStream::Pipe;
    ASSERT_TRUE(PtyStartFunction(s, child, options)) << s.error;
    ASSERT_TRUE(PtyWaitForText(s, "Tabs ändern (J/N)?")) << PtyDump(s) << s.out << s.err;
    ASSERT_TRUE(PtyType(s, "n"));
    ASSERT_TRUE(PtyWaitForText(s, "2 * 300 * 2000")) << PtyDump(s);
    ASSERT_TRUE(PtyType(s, "\r"));
    ASSERT_TRUE(PtyWaitForText(s, "2000 * 44")) << PtyDump(s);
    ASSERT_TRUE(PtyType(s, "\r"));
    PtyExit exit;
    ASSERT_TRUE(PtyWaitForExit(s, &exit)) << PtyDump(s);
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(s.out, "");
    std::string table;
    ASSERT_TRUE(ScratchRead(dir, "lektion.lis", &table));
    EXPECT_EQ(table.size(), 2000u);
  }
}

}  // namespace
