// The column layout dialogue: the ruler in window 5 (scale, first line, markers)
// and the editing of the six field values with the arrow keys.
#pragma once
#include <string>

#include "conversion/layout.h"

// The marker line for a layout: 69 full stops, carets under the first and last
// byte of each field, the less-than sign at the record length. Markers outside
// the line are dropped.
std::string BuildMarkerLine(const ColumnLayoutRecord& layout);

// Draws the three lines of the ruler into window 5.
void DrawRuler();

// Asks whether to change the layout and lets the user move the markers, until
// the answer is N.
void EditColumns();
