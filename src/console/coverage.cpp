// See coverage.h.
#include "console/coverage.h"

#if LEKTAB_COVERAGE
// Declared by hand, with C linkage, to match libgcov's own symbol.
extern "C" void __gcov_dump();
#endif

void FlushCoverage() {
#if LEKTAB_COVERAGE
  __gcov_dump();
#endif
}
