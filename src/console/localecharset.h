// The character set of the user's locale: the one place of the program that
// reads it, for the three that write in it (the terminal's screen and keys,
// the sentence of a failed start, the answers to --help and --version). The
// process itself stays in the C locale, so that nothing else in it changes
// with the user's locale; the codec (codec/charset.h) only builds the table of
// the set named here.
#pragma once
#include <string>

#include "console/codec/charset.h"

// The character set of the user's locale (LC_ALL, LC_CTYPE or LANG), as
// nl_langinfo(CODESET) names it. The process's own locale is set to it for
// the look and put back at once. A locale that is named but not installed is
// judged by its name: "UTF-8" when the name says so, ASCII ("ANSI_X3.4-1968")
// otherwise.
std::string LocaleCodeset();

// Fills charset with the table of the locale's set (LocaleCodeset) for a
// terminal whose line-drawing set holds the characters of acsc (terminfo's
// pairs; null or empty: none; messages never draw with it): Utf8Charset for
// UTF-8, otherwise as CharsetBuild makes it, ASCII for a set iconv does not
// know.
void LocaleCharset(Charset& charset, const char* acsc);
