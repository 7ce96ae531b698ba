// Test helpers over the headless console (see headless_fixture.h).
#include "support/headless_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/colours.h"
#include "console/page.h"
#include "windows/windowtable.h"

void StartHeadlessConsole(bool colour) {
  HeadlessStart(colour);
  DefaultForeground = 15;
  DefaultBackground = 0;
  InitWindowTable();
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
  folder.Path = mkdtemp(pattern);
  folder.Previous = std::filesystem::current_path().string();
  std::filesystem::current_path(folder.Path);
}

void LeaveScratchFolder(ScratchFolder& folder) {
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
