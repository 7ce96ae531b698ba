// The headless backend (see headless.h).
#include "console/headless/headless.h"

#include <poll.h>

#include <deque>

#include "console/page.h"

namespace {

// One instance holds everything the backend functions share: key reads consume Script, the sound
// and delay calls append to SoundLog, and the two Frame fields drive the due-frame sequence.
struct HeadlessState {
  std::deque<uint8_t> Script;
  std::string SoundLog;
  bool Colour = true;
  unsigned FrameSeed = 0;
  unsigned FrameOneIn = 0;
};

HeadlessState Headless;

void HeadlessPresent(bool force) {
  // An unforced offer leaves the dirty flag alone; only a forced one counts as the page having
  // been shown.
  if (force) ConsoleMarkClean();
}

int HeadlessReadKeys(uint8_t* out, int max) {
  // The throw leaves ConsoleReadKey before it fills its queue, so no made-up key is ever
  // delivered.
  if (Headless.Script.empty()) throw HeadlessExit{HeadlessScriptEmptyStatus};
  // One byte at a time, so that what stays in the script is what was not read.
  (void)max;
  out[0] = Headless.Script.front();
  Headless.Script.pop_front();
  return 1;
}

// KeyQueueDrop calls this, so a break taken by the page also empties the rest of the script.
void HeadlessDiscard() { Headless.Script.clear(); }

void HeadlessSound(int hz) {
  if (hz > 0) {
    Headless.SoundLog += "sound ";
    Headless.SoundLog += std::to_string(hz);
    Headless.SoundLog += ';';
  } else {
    Headless.SoundLog += "nosound;";
  }
}

// Nothing sleeps. A bell written to the page logs "sound 800;delay 50;nosound;" at once.
void HeadlessDelay(int ms) { Headless.SoundLog += "delay " + std::to_string(ms) + ";"; }

// A signal ends the wait too (poll fails with EINTR): the caller acts on a
// break it requested and otherwise waits again.
void HeadlessWaitReadable(int fd) {
  pollfd wanted{fd, POLLIN, 0};
  poll(&wanted, 1, -1);
}

bool HeadlessColour() { return Headless.Colour; }

void HeadlessFinish() { HeadlessPresent(true); }

void HeadlessNothing() {}

void HeadlessRestore() {}

void HeadlessEnd(int status) { throw HeadlessExit{status}; }

bool HeadlessFrameDue() {
  // Zero must return here, as it would be a division by zero below.
  if (Headless.FrameOneIn == 0) return false;
  Headless.FrameSeed = Headless.FrameSeed * 1103515245u + 12345u;
  // The low bits of such a generator repeat quickly, so they are shifted out. From seed 0 with one
  // in 4, the first state is 12345, 12345 >> 8 is 48, and 48 % 4 is 0: due.
  return (Headless.FrameSeed >> 8) % Headless.FrameOneIn == 0;
}

}  // namespace

const ConsoleBackend HeadlessBackend = {
    .Present = HeadlessPresent,
    .ReadKeys = HeadlessReadKeys,
    .DiscardTypeahead = HeadlessDiscard,
    .Sound = HeadlessSound,
    .Delay = HeadlessDelay,
    .WaitReadable = HeadlessWaitReadable,
    .ColourCapable = HeadlessColour,
    .Finish = HeadlessFinish,
    .ShowBreak = HeadlessNothing,
    .Restore = HeadlessRestore,
    .Exit = HeadlessEnd,
    .FrameDue = HeadlessFrameDue,
};

void HeadlessStart(bool colour) {
  Headless.Script.clear();
  Headless.SoundLog.clear();
  Headless.Colour = colour;
  // FrameSeed may keep its old value, since it is not read while this is 0.
  Headless.FrameOneIn = 0;
  ConsoleSetBackend(&HeadlessBackend);
  ConsoleResetPage();
}

void HeadlessPushKeys(std::string_view platformBytes) {
  // Appends behind unread keys. The view needs an explicit length when it holds an extended key's
  // 0 byte.
  for (char c : platformBytes) Headless.Script.push_back(static_cast<uint8_t>(c));
}

int HeadlessPendingKeys() { return static_cast<int>(Headless.Script.size()); }
const std::string& HeadlessSoundLog() { return Headless.SoundLog; }
void HeadlessClearSoundLog() { Headless.SoundLog.clear(); }

void HeadlessScheduleFrames(unsigned seed, unsigned oneIn) {
  Headless.FrameSeed = seed;
  Headless.FrameOneIn = oneIn;
}
