// What the conversion pass writes to the screen, for the benchmarks: the five
// windows drawn on a fresh headless page, and one record through windows 1 to
// 3 in the pass's own calls (window 1 byte by byte, window 2 the line, window 3
// the three numbers).
#pragma once
#include <string_view>

void BenchStartScreen();
void BenchWriteRecord(std::string_view record, long v1, long v2, long v3);
