// The two modal boxes: the error report and the yes/no question. Both leave the
// output window, the cursor and its visibility as they found them and the
// colours at the defaults; the screen under them comes back from the stack.
#pragma once
#include <string_view>

#include "common/types.h"

// Shows message (cut to 79) in the red box on rows 23 to 25 until Esc.
void ShowError(std::string_view message);

// Asks question (" (J/N)?" appended) in a green box at (x, y); true for J.
bool AskYesNo(Byte x, Byte y, std::string_view title, std::string_view question);
