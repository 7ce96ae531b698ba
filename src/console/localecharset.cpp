// The character set of the user's locale (see localecharset.h).
#include "console/localecharset.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

bool NameSaysUtf8(const char* name) {
  // Matches anywhere in the name, as in "de_DE.UTF-8", but not a mixed spelling such as "Utf-8".
  for (const char* spelling : {"UTF-8", "utf-8", "UTF8", "utf8"})
    if (std::strstr(name, spelling) != nullptr) return true;
  return false;
}

}  // namespace

std::string LocaleCodeset() {
  // Copied because the next setlocale call may overwrite the returned string.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    // Also copied before the locale is put back, which may invalidate it.
    std::string codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, saved.c_str());
    return codeset;
  }
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(variable);
    // The first non-empty variable decides: LC_ALL=C hides a UTF-8 LANG.
    if (name != nullptr && name[0] != '\0') break;
  }
  return name != nullptr && NameSaysUtf8(name) ? "UTF-8" : "ANSI_X3.4-1968";
}

void LocaleCharset(Charset& charset, const char* acsc) { CharsetBuild(charset, LocaleCodeset().c_str(), acsc); }
