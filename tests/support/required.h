// What a test needs from the machine. A test that cannot run because a Debian
// package is missing skips only where no one promised the package: under
// scripts/test, which installs every package the tests need and sets
// LEKTAB_REQUIRE_PACKAGES=1, the missing package is a failure of the test.
// Skips for a reason of the machine (no root, no mount, a file system without
// a feature) stay skips; scripts/test counts and lists them at its end.
#pragma once
#include <string>

namespace lektabtest {

// scripts/test promised every package the tests need.
bool PackagesRequired();

// The reason to skip for the missing package, as the skip's message:
//   if (!built) GTEST_SKIP() << MissingPackage("locales", "localedef cannot build de_DE.ISO-8859-1");
// When packages are required, it also records a failure, so the test fails
// instead of skipping.
std::string MissingPackage(const std::string& package, const std::string& why);

}  // namespace lektabtest
