// The terminal's capabilities (see capabilities.h). The terminfo lookup is
// the one part that differs in a build without terminfo, where every type but
// dumb is taken as an ANSI terminal with the VT100's line drawing; each build
// has its own whole LookUpTerminfo below.
#include "console/terminal/capabilities.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/localecharset.h"

#if defined(LEKTAB_HAVE_TINFO)
#include <term.h>
#endif

namespace {

// What terminfo says of a type.
struct TerminfoFacts {
  TerminalStartResult Result = TerminalStarted;  // TerminalStarted: the type was found
  bool CursorAddressing = false;                 // cup
  int Colours = 0;                               // colors; -1 or 0: none
  bool DirectColour = false;
  char Acsc[256] = {};  // line drawing, only where the terminal has an alternate set to select
};

#if defined(LEKTAB_HAVE_TINFO)

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// True when a file could be opened now: the root folder opens unless the
// process has no descriptor left (EMFILE) or the system no open file (ENFILE,
// its table full), which is then why terminfo's file could not be read. (A
// copy of a descriptor would find only the first: it takes no open file.)
bool DescriptorFree() {
  const int spare = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (spare < 0) return !OutOfDescriptors(errno);
  close(spare);
  return true;
}

// A terminfo string capability, or null when the terminal has none.
const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

// The terminal takes 24-bit colour, as terminfo says it: RGB (ncurses' -direct
// types; a flag, a number or a string) or tmux's Tc.
bool TerminfoDirectColour() {
  return tigetflag("RGB") > 0 || tigetnum("RGB") > 0 || Capability("RGB") != nullptr || tigetflag("Tc") > 0;
}

TerminfoFacts LookUpTerminfo(const char* term, int fd) {
  TerminfoFacts facts;
  // Error 1 is a hard-copy terminal; 0 and -1 a type (or a database) not found,
  // or a terminfo file that could not be opened for want of a descriptor.
  int error = 0;
  if (setupterm(term, fd, &error) != 0) {
    facts.Result = error == 1         ? TerminalTypeUnsuitable
                   : DescriptorFree() ? TerminalTypeUnknown
                                      : TerminalTooFewDescriptors;
    return facts;
  }
  facts.CursorAddressing = Capability("cup") != nullptr;
  facts.Colours = tigetnum("colors");
  facts.DirectColour = TerminfoDirectColour();
  const char* acsc = Capability("smacs") != nullptr ? Capability("acsc") : nullptr;
  if (acsc != nullptr) std::snprintf(facts.Acsc, sizeof facts.Acsc, "%s", acsc);
  del_curterm(cur_term);
  return facts;
}

#else

// Without terminfo: an ANSI terminal with 16 colours (the bright ones as
// colours, not bold) and the VT100's own line-drawing characters.
TerminfoFacts LookUpTerminfo(const char*, int) {
  TerminfoFacts facts;
  facts.CursorAddressing = true;
  facts.Colours = 16;
  std::snprintf(facts.Acsc, sizeof facts.Acsc, "%s", "jjkkllmmnnqqttuuvvwwxx``aaffggyyzz{{||}}~~");
  return facts;
}

#endif

// How colours are sent, from what terminfo said (colours at all, direct
// colour) and the environment: NO_COLOR set and not empty draws as on a
// terminal without colours; on a colour terminal COLORTERM=truecolor or 24bit
// or terminfo's word gives the VGA palette as RGB, otherwise the ANSI colours.
void ChooseColourMode(const TerminalEnvironment& env, const TerminfoFacts& facts, TerminalCapabilities& can) {
  can.Colour = facts.Colours >= 8;
  can.BoldBright = can.Colour && facts.Colours < 16;
  if (!env.NoColour.empty()) {
    can.Colour = false;
    can.BoldBright = false;
  }
  const bool saysDirect = env.ColourTerm == "truecolor" || env.ColourTerm == "24bit";
  can.DirectColour = can.Colour && (facts.DirectColour || saysDirect);
  if (can.DirectColour) can.BoldBright = false;
}

}  // namespace

TerminalEnvironment TerminalEnvironmentNow() {
  TerminalEnvironment env;
  const char* term = std::getenv("TERM");
  env.Term = term != nullptr ? term : "";
  const char* noColour = std::getenv("NO_COLOR");
  env.NoColour = noColour != nullptr ? noColour : "";
  const char* colourTerm = std::getenv("COLORTERM");
  env.ColourTerm = colourTerm != nullptr ? colourTerm : "";
  env.Codeset = LocaleCodeset();
  return env;
}

TerminalCapabilities ProbeCapabilities(const TerminalEnvironment& env, int fd) {
  TerminalCapabilities can;
  if (env.Term.empty()) {
    can.Result = TerminalTypeUnset;
    return can;
  }
  if (env.Term == "dumb") {
    can.Result = TerminalTypeUnsuitable;
    return can;
  }
  can.LinuxConsole = env.Term.rfind("linux", 0) == 0;
  const TerminfoFacts facts = LookUpTerminfo(env.Term.c_str(), fd);
  can.Result = facts.Result;
  if (can.Result == TerminalStarted && !facts.CursorAddressing) can.Result = TerminalTypeUnsuitable;
  if (can.Result != TerminalStarted) return can;
  std::memcpy(can.Acsc, facts.Acsc, sizeof can.Acsc);
  ChooseColourMode(env, facts, can);
  CharsetBuild(can.Glyphs, env.Codeset.c_str(), can.Acsc[0] != '\0' ? can.Acsc : nullptr);
  return can;
}
