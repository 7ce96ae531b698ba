// Key reads, line input, tones, Ctrl-Break, looks (due and held) and the end
// of the process, over the current backend. Keys read ahead by the backend
// wait in a small queue here.
#include "console/input.h"

#include <csignal>
#include <cstdlib>

#include "console/backend.h"
#include "console/ending.h"
#include "console/page.h"

namespace {

struct InputState {
  uint8_t Queue[256];
  int Head = 0;
  int Count = 0;
};

InputState Input;
volatile std::sig_atomic_t BreakRequested = 0;
bool LooksHeld = false;

void DropTypeahead() {
  Input.Head = 0;
  Input.Count = 0;
  ConsoleGetBackend().DiscardTypeahead();
}

}  // namespace

uint8_t ConsoleReadKey() {
  ConsoleCheckBreak();
  if (Input.Count == 0) {
    const ConsoleBackend& backend = ConsoleGetBackend();
    backend.Present(true);
    uint8_t keys[sizeof Input.Queue];
    const int n = backend.ReadKeys(keys, static_cast<int>(sizeof keys));
    ConsoleCheckBreak();
    for (int i = 0; i < n; ++i) Input.Queue[i] = keys[i];
    Input.Head = 0;
    Input.Count = n;
  }
  --Input.Count;
  return Input.Queue[Input.Head++];
}

std::string ConsoleReadLine() {
  constexpr std::size_t MaxLine = 126;
  std::string line;
  for (;;) {
    const uint8_t c = ConsoleReadKey();
    if (c == 0) {
      ConsoleReadKey();  // the scan code of an extended key: never stored
      continue;
    }
    if (c == 13) {
      ConsoleWriteLineEnd();
      return line;
    }
    if (c == 8 || c == 27) {
      std::size_t drop = c == 8 ? 1 : line.size();
      for (; drop > 0 && !line.empty(); --drop) {
        line.pop_back();
        ConsoleWriteText("\b \b");
      }
      continue;
    }
    if (c < 32) continue;
    if (line.size() < MaxLine) {
      line.push_back(static_cast<char>(c));
      ConsoleWriteChar(c);
    }
  }
}

void ConsoleSound(int hz) { ConsoleGetBackend().Sound(hz); }
void ConsoleNoSound() { ConsoleGetBackend().Sound(0); }

void ConsoleDelay(int ms) {
  const ConsoleBackend& backend = ConsoleGetBackend();
  backend.Present(true);
  backend.Delay(ms);
  ConsoleCheckBreak();
}

bool ConsoleColourCapable() { return ConsoleGetBackend().ColourCapable(); }

void ConsoleRequestBreak() { BreakRequested = 1; }

bool ConsoleLookDue() { return BreakRequested != 0 || ConsoleGetBackend().FrameDue(); }

void ConsoleHoldLooks(bool hold) {
  LooksHeld = hold;
  if (!hold) ConsoleGetBackend().Present(false);
}

bool ConsoleLooksHeld() { return LooksHeld; }

void ConsoleCheckBreak() {
  if (!BreakRequested || LooksHeld) return;
  BreakRequested = 0;
  DropTypeahead();
  ConsoleWriteText("^C");
  ConsoleWriteLineEnd();
  ConsoleExit(255);
}

[[noreturn]] void ConsoleExit(int status) { EndProgram(EndNormally, status); }
