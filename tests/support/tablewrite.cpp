/*
 * Overwrites a short earlier file with a patterned table through the file layer, then gathers the
 * bytes on disk, the position after each write and the file's identity.
 */
#include "support/tablewrite.h"

#include <sys/stat.h>

#include <cstdint>

#include "console/files/files.h"
#include "support/headless_fixture.h"

namespace lektabtest {
namespace {

// Neighbours differ by 13, or by 14 where i / 256 steps; places 256 apart differ by 1, as 13 * 256
// is 0 in a byte.
std::string TableBytes(int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 13 + i / 256));
  return bytes;
}

}  // namespace

TableReplaced ReplaceAnEarlierTable(const std::string& path, int size) {
  TableReplaced result;
  WriteFileBytes(path, "earlier");
  struct stat before, after;
  const bool lookedBefore = stat(path.c_str(), &before) == 0;
  result.Written = TableBytes(size);
  static RecordFile file;  // a buffer's worth: kept off the stack
  FileCreateReplacing(file, path);
  for (const char c : result.Written) {
    FileWriteByte(file, static_cast<uint8_t>(c));
    if (!FileEof(file)) ++result.NotAtEnd;
  }
  FileClose(file);
  result.Read = ReadFileBytes(path);
  result.Looked = lookedBefore && stat(path.c_str(), &after) == 0;
  // Looked is tested first because after is unset when either stat failed.
  result.SameFile = result.Looked && after.st_ino == before.st_ino && after.st_dev == before.st_dev;
  return result;
}

}  // namespace lektabtest
