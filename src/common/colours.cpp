// The default colours (see colours.h).
#include "common/colours.h"

#include "console/input.h"
#include "console/page.h"

Byte DefaultForeground = 15;
Byte DefaultBackground = 0;

void ApplyDefaultColours() {
  ConsoleSetForeground(DefaultForeground);
  ConsoleSetBackground(DefaultBackground);
}

bool IsColourDisplay() { return ConsoleColourCapable(); }
