// The default colours (see colours.h).
#include "common/colours.h"

#include "console/page.h"

namespace {

// The module's state, for the whole run.
struct ColourState {
  Byte DefaultForeground = White;
  Byte DefaultBackground = Black;
};
ColourState Colours;

}  // namespace

Byte DefaultForeground() { return Colours.DefaultForeground; }
Byte DefaultBackground() { return Colours.DefaultBackground; }

// Only stores the pair; the console keeps its current colours until ApplyDefaultColours is called.
void SetDefaultColours(Byte foreground, Byte background) {
  Colours.DefaultForeground = foreground;
  Colours.DefaultBackground = background;
}

// Assigning a fresh state brings back the member initialisers, white on black, so a field added
// there is reset too.
void ResetDefaultColours() { Colours = {}; }

void ApplyDefaultColours() {
  ConsoleSetForeground(Colours.DefaultForeground);
  ConsoleSetBackground(Colours.DefaultBackground);
}

bool IsColourDisplay() { return ConsoleColourCapable(); }
