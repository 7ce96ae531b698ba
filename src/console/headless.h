// The headless backend: the same text page with a scripted keyboard and no
// terminal, for tests. Keys are queued in the platform's form (a byte, or 0 and a
// scan code). When the script runs out, a key read ends the run as if the
// terminal had gone away. The end of the process becomes a C++ exception.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "console/backend.h"

// Thrown where the program would end: the exit status it would end with.
struct HeadlessExit {
  int Status;
};

// Status a key read ends with when the script is empty.
constexpr int HeadlessScriptEmptyStatus = 250;

extern const ConsoleBackend HeadlessBackend;

// Makes the headless backend current, with an empty script and log, a fresh
// page and colour capability on (or off).
void HeadlessStart(bool colour = true);
void HeadlessPushKeys(std::string_view platformBytes);
int HeadlessPendingKeys();
// What the console asked of the speaker and the clock, e.g. "sound 500;delay 200;nosound;".
const std::string& HeadlessSoundLog();
void HeadlessClearSoundLog();
// When a frame falls due (the backend's FrameDue): from now on each query is
// answered by a pseudo-random sequence from seed, due once in oneIn queries
// on average (0: never, as after HeadlessStart; 1: always).
void HeadlessScheduleFrames(unsigned seed, unsigned oneIn);
