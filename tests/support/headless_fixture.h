// Helpers for tests on the headless console: a fresh page and window table, the
// text of a row, a cell's attribute, a script of keys, and running code that
// ends the program.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "console/headless.h"

// A fresh headless page (colour or monochrome), window table and default colours.
void StartHeadlessConsole(bool colour = true);

// Characters of row y from column x1 to x2 (screen coordinates), as bytes.
std::string ScreenText(int y, int x1 = 1, int x2 = 80);
// The whole page as 25 lines of text.
std::string ScreenDump();

// Runs body; returns the exit status it ended the program with, or -1 when it
// returned normally.
int ExitStatusOf(const std::function<void()>& body);

// Platform-form bytes of an extended key: 0 followed by its scan code.
std::string Extended(int scan);

// A scratch folder that is removed at destruction; the process works in it
// while it lives.
struct ScratchFolder {
  std::string Path;
  std::string Previous;
};
void EnterScratchFolder(ScratchFolder& folder);
void LeaveScratchFolder(ScratchFolder& folder);
void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);
bool FileIsThere(const std::string& path);
