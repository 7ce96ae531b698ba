// The error report's box itself: drawn on the bottom three rows, centred on
// column 40, white on red, closed by Esc. Shared by the report with a snapshot
// (boxes.h) and the screen stack's fatal reports, which may take none.
#pragma once
#include <string_view>

// Steps of the report between taking and putting back the snapshot: full
// screen, the box, the message, cursor hidden, one tone, wait for Esc, cursor
// shown again when wasVisible.
void DrawErrorAndWait(std::string_view message, bool wasVisible);

// The report without a snapshot: nothing under it is restored.
void ShowErrorNoSnapshot(std::string_view message);
