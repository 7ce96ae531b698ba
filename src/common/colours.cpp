// The default colours (see colours.h).
#include "common/colours.h"

#include "console/input.h"
#include "console/page.h"

Byte DefaultForeground = White;
Byte DefaultBackground = Black;

void ApplyDefaultColours() {
  ConsoleSetForeground(DefaultForeground);
  ConsoleSetBackground(DefaultBackground);
}

bool IsColourDisplay() { return ConsoleColourCapable(); }
