// Test helpers over the headless console (see headless_fixture.h).
#include "support/headless_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "console/codec/cp437.h"
#include "console/framedue.h"
#include "console/page.h"

// The resets of the modules above the console, and the start-up steps that
// follow two of them. A unit test links only the module it tests and what
// that links; the fixture resets those of them that are in the test program.
// The references are weak: a module that is not linked in leaves its reset
// null, instead of being pulled in by the fixture.
[[gnu::weak]] void ResetDefaultColours();
[[gnu::weak]] void ResetDisplayServices();
[[gnu::weak]] void InitDisplayServices();
[[gnu::weak]] void ResetScreenStack();
[[gnu::weak]] void ResetWindowTable();
[[gnu::weak]] void InitWindowTable();
[[gnu::weak]] void ResetConversionRun();
[[gnu::weak]] void ResetColumnLayout();
[[gnu::weak]] void ClearLessonTable();
[[gnu::weak]] void ResetStartup();

namespace {

// In the order of the modules from the bottom up, as start-up sets them.
void (*const ModuleResets[])() = {
    ResetDefaultColours, ResetDisplayServices, InitDisplayServices, ResetScreenStack, ResetWindowTable,
    InitWindowTable,     ResetConversionRun,   ResetColumnLayout,   ClearLessonTable, ResetStartup,
};

// A Ctrl-Break requested and not yet acted on ends the next output; acting on
// it here (frames released), on a page reset afterwards, clears the request.
void DropPendingBreak() {
  HeadlessStart();
  ConsoleHoldFrames(false);
  try {
    ConsoleCheckBreak();
  } catch (const HeadlessExit&) {}
}

void AppendUtf8(std::string& text, char32_t c) {
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (c >> 6)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xE0 | (c >> 12)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

void StartHeadlessConsole(bool colour) {
  DropPendingBreak();
  HeadlessStart(colour);
  for (void (*reset)() : ModuleResets)
    if (reset != nullptr) reset();
}

std::string ScreenText(int y, int x1, int x2) {
  std::string text;
  for (int x = x1; x <= x2; ++x) text.push_back(static_cast<char>(ConsoleScreenChar(x, y)));
  return text;
}

std::string ScreenDump() {
  std::string dump;
  for (int y = 1; y <= 25; ++y) dump += ScreenText(y) + "\n";
  return dump;
}

std::string ScreenBlock(int x1, int y1, int x2, int y2) {
  std::string rows;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) AppendUtf8(rows, Cp437ToUnicode[ConsoleScreenChar(x, y)]);
    rows.push_back('\n');
  }
  return rows;
}

std::string Repeated(int count, std::string_view text) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

std::string ColourBlock(int x1, int y1, int x2, int y2, std::initializer_list<ColourLetter> legend) {
  std::string rows;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      char letter = '?';
      for (const ColourLetter& entry : legend)
        if (entry.Attribute == ConsoleScreenAttr(x, y)) letter = entry.Letter;
      rows.push_back(letter);
    }
    rows.push_back('\n');
  }
  return rows;
}

int ExitStatusOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const HeadlessExit& end) {
    return end.Status;
  }
  return -1;
}

std::string Extended(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

void EnterScratchFolder(ScratchFolder& folder) {
  char pattern[] = "/tmp/lektab-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  folder.Path = pattern;
  folder.Previous = std::filesystem::current_path().string();
  std::filesystem::current_path(folder.Path);
}

void LeaveScratchFolder(ScratchFolder& folder) {
  if (folder.Path.empty()) return;  // never made
  std::filesystem::current_path(folder.Previous);
  std::error_code ignored;
  std::filesystem::remove_all(folder.Path, ignored);
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileIsThere(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}
