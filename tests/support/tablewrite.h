// A table written through the file layer as the program writes its lesson
// table, over an earlier one, for the file layer's tests: what is then on
// disk.
#pragma once
#include <string>

namespace lektabtest {

struct TableReplaced {
  std::string Written;    // the bytes written: none equal to the one before it, nor to
                          // the byte 256 places earlier (a byte lost, doubled or moved shows)
  std::string Read;       // the file's bytes afterwards
  int NotAtEnd = 0;       // writes after which the file was anywhere but at its end
  bool Looked = false;    // the file could be looked at (stat) before and after
  bool SameFile = false;  // still the earlier file (the same inode)
};

// An earlier table of 7 bytes at path, then size bytes written there as the
// program writes its table: FileCreateReplacing, FileWriteByte for each byte,
// FileClose.
TableReplaced ReplaceAnEarlierTable(const std::string& path, int size);

}  // namespace lektabtest
