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

#include "common/colours.h"
#include "console/codec/cp437.h"
#include "console/files/files.h"
#include "console/looks.h"
#include "console/page.h"
#include "conversion/layout.h"
#include "conversion/record.h"
#include "conversion/run.h"
#include "screen/display.h"
#include "startup/startup.h"
#include "windows/screenstack.h"

namespace {

// A Ctrl-Break requested and not yet acted on ends the next output; acting on
// it here (looks released), on a page reset afterwards, clears the request.
void DropPendingBreak() {
  HeadlessStart();
  ConsoleHoldLooks(false);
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
  ResetDefaultColours();
  ResetDisplayServices();
  InitDisplayServices();
  ResetScreenStack();
  ResetWindowTable();
  InitWindowTable();
  ResetConversionRun();
  ResetColumnLayout();
  ClearLessonTable();
  ResetStartup();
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

bool WindowDefined(Byte number) { return number >= 1 && number <= MaxWindows && WindowTable().Defined[number]; }
const WindowRecord& WindowAt(Byte number) { return WindowTable().Records[number <= MaxWindows ? number : 0]; }
int ScreenDepth() { return SnapshotStack().Depth; }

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
