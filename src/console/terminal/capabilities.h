// The terminal's capabilities: what its type (TERM, looked up in terminfo) and
// the environment (NO_COLOR, COLORTERM, the locale's character set) say it can
// show, decided once at start as a value. Terminfo is asked only for what it
// knows better than the ANSI defaults assumed elsewhere: whether the terminal
// can place its cursor, how many colours it has, whether it takes direct
// colour, and which line-drawing characters it has; a type terminfo does not
// know is refused. No terminal is touched: the probe reads the database and
// the environment, so its tests need no pseudo-terminal.
#pragma once
#include <string>

#include "console/codec/charset.h"
#include "console/terminal/startresult.h"

// What the probe reads from the environment.
struct TerminalEnvironment {
  std::string Term;        // TERM; empty when unset
  std::string NoColour;    // NO_COLOR
  std::string ColourTerm;  // COLORTERM
  std::string Codeset;     // the locale's character set (console/localecharset.h)
};

// The process's environment as the probe reads it.
TerminalEnvironment TerminalEnvironmentNow();

struct TerminalCapabilities {
  // TerminalStarted, or why the terminal cannot be used: TERM unset or empty,
  // dumb, a type terminfo does not know, a hard-copy one or one that cannot
  // place its cursor, or no descriptor free to read terminfo with.
  TerminalStartResult Result = TerminalStarted;
  bool LinuxConsole = false;  // TERM linux*: bell pitch sequences, no DECSCUSR, no questions
  bool Colour = true;         // colours at all: terminfo colors >= 8 (or no terminfo in this build), no NO_COLOR
  bool BoldBright = false;    // colors < 16: bright foregrounds as bold
  bool DirectColour = false;  // the VGA palette as RGB (COLORTERM, terminfo RGB or Tc)
  char Acsc[256] = {};        // terminfo's line-drawing pairs; empty: none
  Charset Glyphs{};           // the locale's set for this terminal; Glyphs.Utf8 for UTF-8
};

// Decides from env and terminfo whether the terminal can be used and what it
// can show. fd is the terminal (or any open file), for terminfo's look at its
// size and the test of a free descriptor; the values other than Result are
// meaningful only when Result is TerminalStarted.
TerminalCapabilities ProbeCapabilities(const TerminalEnvironment& env, int fd);
