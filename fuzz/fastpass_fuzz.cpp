// Fuzz target for the pass's fast way against the exact way
// (tests/support/passcompare.h) on arbitrary tables and layouts:
//
//   [record length] [flags] [six field values] [seed] [odds] [zorvinta.txt ...]
//
// The record length and the six field values (start and length of fields 1
// to 3) are signed bytes; flags bit 0 a colour display, bit 1 the record
// length times three (beyond 255 the fast way hands every record to the exact
// way). Frames fall due by the seed, once in odds queries (0 never). Any
// difference in what the two ways leave aborts.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/passcompare.h"

namespace {

std::string Scratch;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

void RemoveScratch() {
  unlink((Scratch + "/zorvinta.txt").c_str());
  rmdir(Scratch.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char shm[] = "/dev/shm/lektab-fastpass-XXXXXX";
  char tmp[] = "/tmp/lektab-fastpass-XXXXXX";
  const char* made = mkdtemp(shm);
  if (made == nullptr) made = mkdtemp(tmp);
  Check(made != nullptr, "no scratch folder");
  Scratch = made;
  Check(chdir(made) == 0, "cannot enter the scratch folder");
  std::atexit(RemoveScratch);
  // The reports of failed reads are not wanted among libFuzzer's output.
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY);
  Check(null >= 0, "no /dev/null");
  dup2(null, STDOUT_FILENO);
  close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  PassCase pass;
  const int length = static_cast<int8_t>(data[0]);
  pass.Layout.RecordLength = static_cast<Int16>((data[1] & 2) != 0 ? length * 3 : length);
  pass.Colour = (data[1] & 1) != 0;
  for (int k = 0; k < 3; ++k) {
    pass.Layout.Fields[k].FieldStart = static_cast<int8_t>(data[2 + 2 * k]);
    pass.Layout.Fields[k].FieldLength = static_cast<int8_t>(data[3 + 2 * k]);
  }
  pass.FrameSeed = data[8];
  pass.FrameOneIn = data[9] % 32;
  pass.Table.assign(reinterpret_cast<const char*>(data + 10), size - 10);
  const PassComparison result = ComparePassWays(pass);
  if (!result.Same) std::fprintf(stderr, "the two ways differ: %s\n", result.Difference.c_str());
  Check(result.Same, "fast and exact ways differ");
  return 0;
}
