// The command line (see arguments.h): the two answers and the choice between
// them. The texts are written in UTF-8 and put into the locale's set on their
// way out, as the screen is.
#include "startup/arguments.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/codec/charset.h"
#include "console/localecharset.h"

const char* const UsageText =
    "Aufruf: lektab [--help | --version]\n"
    "\n"
    "lektab setzt die Tabelle zorvinta.txt (Sätze fester Länge mit drei\n"
    "Zahlenspalten) in die Lektionstabelle lektion.lis (2000 Bytes) um. Vorher\n"
    "zeigt es die erste Zeile auf einem Spaltenlineal, dessen Marken sich mit den\n"
    "Pfeiltasten verschieben lassen, dann jeden Satz in drei Fenstern und zum\n"
    "Schluss die fertige Tabelle. Es braucht ein Terminal von mindestens 80 Spalten\n"
    "und 25 Zeilen.\n"
    "\n"
    "Dateien, im aktuellen Verzeichnis:\n"
    "  zorvinta.txt  die Eingabe; wird zum Lesen und Schreiben geöffnet\n"
    "  lektion.lis   die Ausgabe (2000 Bytes); erst geschrieben, wenn sie fertig ist\n"
    "  SysHelp.Hlp   wird geöffnet, wenn vorhanden; nichts wird daraus gelesen\n"
    "\n"
    "Vorzeitig beenden: Strg+Pause (Ctrl-Break), wo das Terminal sie senden kann,\n"
    "sonst \"kill -INT <Prozessnummer>\" aus einer anderen Shell, oder das Terminal\n"
    "schließen. Strg+C ist eine gewöhnliche Taste.\n"
    "\n"
    "  --help     diese Hilfe zeigen\n"
    "  --version  die Version zeigen\n"
    "Andere Argumente werden nicht beachtet.\n"
    "\n"
    "Ausführlich: man lektab\n";

const char* VersionText() { return "lektab " LEKTAB_VERSION "\n"; }

namespace {

// Writes text to stream in the character set of the user's locale; false
// when it cannot be written whole.
bool WriteInLocaleCharset(std::FILE* stream, const char* text) {
  Charset charset{};
  LocaleCharset(charset, nullptr);
  const std::string_view message = text;
  std::string out(message.size(), '\0');
  out.resize(static_cast<std::size_t>(CharsetMessage(charset, message, out)));
  // Every failed write sets the stream's error flag, also one that fwrite
  // makes itself and still reports as the whole count (a line-buffered
  // terminal's, whose buffer is then dropped): the flag after the flush tells.
  std::fwrite(out.data(), 1, out.size(), stream);
  return std::fflush(stream) == 0 && std::ferror(stream) == 0;
}

}  // namespace

int AnswerArguments(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const char* text = nullptr;
    if (std::strcmp(argv[i], "--help") == 0) text = UsageText;
    if (std::strcmp(argv[i], "--version") == 0) text = VersionText();
    if (text == nullptr) continue;
    if (WriteInLocaleCharset(stdout, text)) return 0;
    WriteInLocaleCharset(stderr, "lektab: die Standardausgabe lässt sich nicht schreiben.\n");
    return 1;
  }
  return -1;
}
