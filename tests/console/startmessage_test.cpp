// The start's messages with a TERM longer than they have room for: the value
// is cut where a whole character of it ends (a byte shown as \xHH is never
// cut inside), and the sentence around it stays whole, so that what reaches
// the terminal is still one readable line without a control byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/terminal/terminal.h"

namespace {

// How the message shows value: printable ASCII as it is, every other byte
// and the backslash as \xHH.
std::string Shown(const std::string& value) {
  std::string text;
  for (const unsigned char c : value) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

TEST(StartMessage, ALongTermIsCutAtAWholeCharacterAndTheSentenceStaysWhole) {
  struct Case {
    const char* name;
    std::string term;
  };
  const Case cases[] = {
      {"printable", std::string(300, 'x')},
      {"controls", std::string(300, '\x1b')},
      {"mixed",
       [] {
         std::string t;
         for (int i = 0; i < 100; ++i) t += i % 3 == 0 ? "\x9b" : "ab";
         return t;
       }()},
      {"backslashes after a letter", "y" + std::string(200, '\\')},
  };
  const std::string before = "lektab: Terminaltyp \"";
  const std::string after = "\" unbekannt; bitte TERM setzen (z. B. xterm-256color).";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(setenv("TERM", c.term.c_str(), 1), 0);
    const std::string message = TerminalStartMessage(TerminalTypeUnknown);
    ASSERT_GE(message.size(), before.size() + after.size()) << message;
    EXPECT_EQ(message.substr(0, before.size()), before) << message;
    EXPECT_EQ(message.substr(message.size() - after.size()), after) << message;
    const std::string quoted = message.substr(before.size(), message.size() - before.size() - after.size());
    // As much of TERM as fits, and only whole characters of it.
    bool whole = false;
    for (std::size_t n = 0; n <= c.term.size() && !whole; ++n) whole = Shown(c.term.substr(0, n)) == quoted;
    EXPECT_TRUE(whole) << quoted;
    EXPECT_GE(quoted.size(), 150u) << quoted;
    EXPECT_LT(quoted.size(), Shown(c.term).size());
  }
  unsetenv("TERM");
}

}  // namespace
