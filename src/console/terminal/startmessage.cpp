// The sentences for standard error that name why the terminal could not be
// started (see TerminalStartMessage in terminal.h): German, in code page 437
// like every text of the system, written out in the locale's character set,
// with TERM quoted so that none of its bytes reaches the terminal as a control.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/codec/charset.h"
#include "console/localecharset.h"
#include "console/terminal/terminal.h"

namespace {
// TERM as it may be shown: printable ASCII as it is, every other byte (a
// control, a byte from 0x80) and the backslash as \xHH, so that no value of
// it reaches the terminal as a control.
void EscapeOutsideValue(const char* value, char* out, std::size_t size) {
  std::size_t n = 0;
  for (const char* c = value; *c != '\0' && n + 5 < size; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out[n++] = static_cast<char>(byte);
    } else {
      n += static_cast<std::size_t>(std::snprintf(out + n, size - n, "\\x%02X", byte));
    }
  }
  out[n] = '\0';
}

// The message for each result, in code page 437 (like every text of the
// system); %s is TERM, escaped.
struct StartMessage {
  TerminalStartResult Result;
  const char* Text;
};

// clang-format off
constexpr StartMessage StartMessages[] = {
    {TerminalStarted, ""},
    {TerminalNoTerminal, "lektab: kein Terminal vorhanden (/dev/tty l\x84sst sich nicht \x94""ffnen)."},
    {TerminalTooFewDescriptors,
     "lektab: zu wenige freie Dateideskriptoren, um das Terminal zu \x94""ffnen; bitte die Grenze (ulimit -n) "
     "erh\x94hen."},
    {TerminalTypeUnset, "lektab: TERM ist nicht gesetzt; bitte TERM setzen (z. B. xterm-256color)."},
    {TerminalTypeUnknown, "lektab: Terminaltyp \"%s\" unbekannt; bitte TERM setzen (z. B. xterm-256color)."},
    {TerminalTypeUnsuitable,
     "lektab: das Terminal (TERM=%s) kann den Cursor nicht setzen; lektab braucht ein Vollbild-Terminal."},
};
// clang-format on

}  // namespace

const char* TerminalStartMessage(TerminalStartResult result) {
  static char text[400];
  const char* pattern = StartMessages[0].Text;
  for (const StartMessage& m : StartMessages) {
    if (m.Result == result) pattern = m.Text;
  }
  const char* term = std::getenv("TERM");
  char escaped[4 * 40 + 8];
  EscapeOutsideValue(term != nullptr ? term : "", escaped, sizeof escaped);
  char cp437[sizeof text];
  std::snprintf(cp437, sizeof cp437, pattern, escaped);
  // In the locale's character set, as the screen is: UTF-8, the set's own
  // letters, or the nearest ASCII ones.
  static Charset glyphs;
  LocaleCharset(glyphs, nullptr);
  std::size_t n = 0;
  for (const char* c = cp437; *c != '\0'; ++c) {
    const CharsetGlyph& glyph = glyphs.Of[static_cast<unsigned char>(*c)];
    if (n + glyph.Length >= sizeof text) break;
    std::memcpy(text + n, glyph.Bytes, glyph.Length);
    n += glyph.Length;
  }
  text[n] = '\0';
  return text;
}
