// The character set of the user's locale, read from the environment: installed
// locales as the C library names their set, others by their name, and the
// process's own locale left as it was.
#include "console/localecharset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

struct LocaleCase {
  const char* LcAll;  // null: unset
  const char* LcCtype;
  const char* Lang;
  const char* Codeset;
};

void SetOrUnset(const char* name, const char* value) {
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

TEST(LocaleCodeset, AsTheLocaleNamesItOrByItsNameWhenItIsNotInstalled) {
  // clang-format off
  const LocaleCase cases[] = {
      {"C.UTF-8", nullptr, nullptr, "UTF-8"},
      {"C", nullptr, nullptr, "ANSI_X3.4-1968"},
      {"POSIX", "C.UTF-8", "C.UTF-8", "ANSI_X3.4-1968"},
      {nullptr, "C.UTF-8", "C", "UTF-8"},
      {"", "", "C.UTF-8", "UTF-8"},
      {nullptr, nullptr, nullptr, "ANSI_X3.4-1968"},
      {"xx_YY.UTF-8", nullptr, nullptr, "UTF-8"},
      {nullptr, "xx_YY.utf8", nullptr, "UTF-8"},
      {nullptr, nullptr, "xx_YY.ISO-8859-1", "ANSI_X3.4-1968"},
      {"xx_YY", nullptr, "C.UTF-8", "ANSI_X3.4-1968"},
      // Set but empty counts as unset, as for the C library.
      {"", "xx_YY.UTF-8", "xx_YY.ISO-8859-1", "UTF-8"},
      {"", "", "xx_YY.UTF-8", "UTF-8"},
      {"", "xx_YY.ISO-8859-1", "xx_YY.UTF-8", "ANSI_X3.4-1968"},
  };
  // clang-format on
  for (const LocaleCase& c : cases) {
    SetOrUnset("LC_ALL", c.LcAll);
    SetOrUnset("LC_CTYPE", c.LcCtype);
    SetOrUnset("LANG", c.Lang);
    const std::string what = std::string("LC_ALL=") + (c.LcAll ? c.LcAll : "(unset)") +
                             " LC_CTYPE=" + (c.LcCtype ? c.LcCtype : "(unset)") +
                             " LANG=" + (c.Lang ? c.Lang : "(unset)");
    EXPECT_EQ(LocaleCodeset(), c.Codeset) << what;
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << what << ": the process's locale stays";
  }
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
}

TEST(LocaleCharset, TheTableOfTheLocalesSet) {
  Charset charset{};
  setenv("LC_ALL", "C", 1);
  LocaleCharset(charset, nullptr);
  EXPECT_FALSE(charset.Utf8);
  EXPECT_EQ(std::string(charset.Of[132].Bytes, charset.Of[132].Length), "a") << "\u00e4 as its nearest letter";
  setenv("LC_ALL", "C.UTF-8", 1);
  LocaleCharset(charset, nullptr);
  EXPECT_TRUE(charset.Utf8);
  EXPECT_EQ(std::string(charset.Of[132].Bytes, charset.Of[132].Length), "\u00e4");
  unsetenv("LC_ALL");
}

}  // namespace
