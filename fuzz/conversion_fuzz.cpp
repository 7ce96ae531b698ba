// Fuzz target for a whole conversion run on the headless console. The input's
// first bytes choose the run, the rest is the table:
//
//   [flags] [six signed steps] [k] [k raw keys] [zorvinta.txt ...]
//
// flags: bit 0 answers J to "Tabs ändern" and moves each of the six field
// values by its step (arrow keys, Enter after each); bit 1 a colour display;
// bit 2 an earlier lektion.lis; bit 3 types the raw keys first. Then N and the
// two Enters of the waits follow.
//
// The run works in one scratch folder per process (under /dev/shm or /tmp,
// removed at the end), its "Runtime error" reports go to /dev/null. After the run: its status is
// 0, 100 (read past the end) or that of the script running out; lektion.lis is
// there, empty (emptied or created when the run opened its files) or exactly
// 2000 bytes, and after
// status 0 it holds the lesson table; no temporary table is left after a run
// that ended by itself. What the ended run left open (files, snapshots) is put
// away, as the end of the process would.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "common/colours.h"
#include "console/files/files.h"
#include "console/headless/headless.h"
#include "conversion/run.h"
#include "windows/screenstack.h"
#include "windows/windowtable.h"

namespace {

constexpr uint8_t KeyRightCode = 159;
constexpr uint8_t KeyLeftCode = 158;
constexpr int WatchedDescriptors = 64;
const std::string EarlierTable = "earlier table";

struct FuzzState {
  std::string Scratch;  // the process's scratch folder
  std::string Home;     // the folder libFuzzer was started in
};

FuzzState State;

void Check(bool ok) {
  if (!ok) std::abort();
}

void RemoveScratch() {
  if (State.Scratch.empty()) return;
  if (DIR* dir = opendir(State.Scratch.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((State.Scratch + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(State.Scratch.c_str());
}

// In memory (/dev/shm) when the system has it: the run syncs its table to disk.
void MakeScratch() {
  char shm[] = "/dev/shm/lektab-fuzz-XXXXXX";
  char tmp[] = "/tmp/lektab-fuzz-XXXXXX";
  const char* made = mkdtemp(shm);
  if (made == nullptr) made = mkdtemp(tmp);
  Check(made != nullptr);
  State.Scratch = made;
  char home[4096];
  Check(getcwd(home, sizeof home) != nullptr);
  State.Home = home;
  std::atexit(RemoveScratch);
}

// The reports of failed file operations are not wanted among libFuzzer's output.
void SilenceStandardOutput() {
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY);
  Check(null >= 0);
  dup2(null, STDOUT_FILENO);
  close(null);
}

void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Check(out.good());
}

bool ReadFile(const std::string& name, std::string& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool TemporaryTableLeft() {
  bool found = false;
  if (DIR* dir = opendir(".")) {
    while (const dirent* entry = readdir(dir))
      if (std::strncmp(entry->d_name, ".lektion-", 9) == 0) found = true;
    closedir(dir);
  }
  return found;
}

struct OpenDescriptors {
  bool Open[WatchedDescriptors];
};

OpenDescriptors TakeDescriptors() {
  OpenDescriptors d;
  for (int fd = 0; fd < WatchedDescriptors; ++fd) d.Open[fd] = fcntl(fd, F_GETFD) != -1;
  return d;
}

// Closes what the run opened and left open (the end of the process would).
void CloseOpenedSince(const OpenDescriptors& before) {
  for (int fd = 0; fd < WatchedDescriptors; ++fd)
    if (!before.Open[fd] && fcntl(fd, F_GETFD) != -1) close(fd);
}

std::string DialogueKeys(const uint8_t* steps) {
  std::string keys = "j";
  for (int i = 0; i < 6; ++i) {
    const int step = static_cast<int8_t>(steps[i]);
    keys.append(static_cast<size_t>(step < 0 ? -step : step), static_cast<char>(step < 0 ? KeyLeftCode : KeyRightCode));
    keys.push_back('\r');
  }
  return keys;
}

int RunOnce() {
  try {
    RunConversion();
  } catch (const HeadlessExit& end) {
    return end.Status;
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeScratch();
  SilenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint8_t flags = data[0];
  const uint8_t* steps = data + 1;
  const size_t rawCount = data[7] % 16;
  if (size < 8 + rawCount) return 0;
  const uint8_t* raw = data + 8;
  const uint8_t* table = raw + rawCount;
  const size_t tableSize = size - 8 - rawCount;

  Check(chdir(State.Scratch.c_str()) == 0);
  unlink("lektion.lis");
  WriteFile("zorvinta.txt", table, tableSize);
  const bool earlier = (flags & 4) != 0;
  if (earlier) WriteFile("lektion.lis", reinterpret_cast<const uint8_t*>(EarlierTable.data()), EarlierTable.size());

  HeadlessStart((flags & 2) != 0);
  SetDefaultColours(White, Black);
  InitWindowTable();
  std::string keys;
  if (flags & 8) keys.assign(reinterpret_cast<const char*>(raw), rawCount);
  if (flags & 1) keys += DialogueKeys(steps);
  keys += "n\r\r";
  HeadlessPushKeys(keys);

  const OpenDescriptors before = TakeDescriptors();
  const int status = RunOnce();
  CloseOpenedSince(before);
  while (SnapshotStack().Depth > 0) PopScreen();

  Check(status == 0 || status == FileExitStatus(ReadPastEnd) || status == HeadlessScriptEmptyStatus);
  if (status != HeadlessScriptEmptyStatus) Check(!TemporaryTableLeft());
  FileRemoveTemporaries();

  std::string result;
  Check(ReadFile("lektion.lis", result));
  Check(result.empty() || result.size() == static_cast<size_t>(LessonTableSize));
  if (status == 0) {
    Check(result.size() == static_cast<size_t>(LessonTableSize));
    Check(std::memcmp(result.data(), LessonTable() + 1, LessonTableSize) == 0);
  }
  Check(chdir(State.Home.c_str()) == 0);
  return 0;
}
