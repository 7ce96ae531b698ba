/*
 * Builds the reason for skipping a test and, when the environment variable is exactly "1", records
 * a failure too; unset or any other value leaves just the skip.
 */
#include "support/required.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace lektabtest {

bool PackagesRequired() {
  const char* required = std::getenv("LEKTAB_REQUIRE_PACKAGES");
  return required != nullptr && std::strcmp(required, "1") == 0;
}

std::string MissingPackage(const std::string& package, const std::string& why) {
  const std::string reason = why + " (Debian package " + package + ")";
  if (PackagesRequired()) ADD_FAILURE() << reason << ": scripts/test installs it, so this must not be missing";
  return reason;
}

}  // namespace lektabtest
