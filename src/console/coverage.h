// The counters of a coverage build (LEKTAB_COVERAGE, scripts/coverage), written
// also at the ends that leave by _exit or by a signal, which skip exit's.
#pragma once

// Writes gcov's counters now in a coverage build; does nothing otherwise.
void FlushCoverage();
