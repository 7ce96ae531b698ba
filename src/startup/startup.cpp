// Start-up services (see startup.h).
#include "startup/startup.h"

#include <unistd.h>

#include <vector>

#include "common/colours.h"
#include "console/page.h"
#include "screen/display.h"
#include "windows/screenstack.h"
#include "windows/windowtable.h"

namespace {

// The module's state, for the whole run.
struct StartupState {
  std::string HelpFileName = "SysHelp.Hlp";
  TextFile HelpFile;
};
StartupState Startup;

// The file FileExists opens for its test: its read buffer is too large for
// the stack.
RecordFile Probe;

}  // namespace

const std::string& HelpFileName() { return Startup.HelpFileName; }
const TextFile& HelpFile() { return Startup.HelpFile; }

void ResetStartup() {
  if (Startup.HelpFile.Fd >= 0) FileCloseText(Startup.HelpFile);
  Startup = {};
}

bool FileExists(std::string_view name) {
  std::string probe = CutShort(name);
  if (probe.empty()) probe = " ";
  if (FileTryOpenRecord(Probe, probe, 128) != FileOk) return false;
  FileClose(Probe);
  return true;
}

std::string ExpandFileName(std::string_view name, std::string_view currentFolder) {
  std::string path;
  if (!name.starts_with('/')) {
    path = currentFolder;
    path += '/';
  }
  path += name;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  if (result.empty()) result = "/";
  return CutShort(result);
}

void OpenHelpFile(TextFile& file, std::string& name) {
  // A relative name has no full path when the current folder has no name
  // (it was removed, or its path is longer than a path can be): no help file
  // is looked for then, and the name stays as it was given.
  char folder[4096];
  const bool relative = !name.starts_with('/');
  if (relative && getcwd(folder, sizeof folder) == nullptr) return;
  name = ExpandFileName(name, relative ? folder : "/");
  if (FileExists(name)) FileOpenText(file, name);
}

void ColourStartup() {
  SetDefaultColours(White, Black);
  ApplyDefaultColours();
  ConsoleClear();
}

void HelpFileStartup() {
  OpenHelpFile(Startup.HelpFile, Startup.HelpFileName);
  FullScreen();
  PushScreen();
}

void RunStartup() {
  // A terminal has no video modes to switch: the page starts in text mode with
  // the start-up attribute light grey on black.
  ConsoleTakeStartupAttribute();
  ColourStartup();
  HelpFileStartup();
  InitDisplayServices();
  InitWindowTable();
}
