// A unit test run under failing system calls: the test runs again, alone, in
// a process of its own under lektab_faultrun (tests/e2e/faultrun.cpp) with
// the rules given, and goes on there; the first process waits for it and
// takes its result. For the paths of the file layer that only a failing or
// interrupted call leads to, where the whole program would hide what the
// layer did (a pause, a retry).
#pragma once
#include <string>
#include <vector>

namespace lektabtest {

// False in the test's first process, after the test has run again under the
// rules (CALL=ERRNO[,CONDITION]..., as lektab_faultrun takes them) and ended:
// a failure there, a death, or a rule whose fault was never met fails the
// test here. True in that second process, where the test goes on.
//   if (!RunsUnderFaults({"read=EINTR,call=1"})) return;
[[nodiscard]] bool RunsUnderFaults(const std::vector<std::string>& rules);

}  // namespace lektabtest
