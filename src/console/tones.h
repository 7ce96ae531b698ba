// Tones through the console: start a tone, stop it, wait a given time. The
// backend sounds them (an emulator's bell, the Linux console's pitch).
#pragma once

void ConsoleSound(int hz);
void ConsoleNoSound();
// Waits ms milliseconds; a complete frame is shown first, and a break
// requested meanwhile is acted on afterwards.
void ConsoleDelay(int ms);
