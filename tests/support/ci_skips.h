// Skipping a test whose tool or device this machine lacks (binutils, a C++
// compiler, pseudo-terminals, /dev/full). In CI (the environment variable
// CI set to "true") every test must run, so there the skip fails instead:
// scripts/deps.sh installs what the tests need.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vr::test {

inline bool skips_fail() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace vr::test

#define VR_SKIP_WITHOUT(reason)                                    \
  do {                                                             \
    if (::vr::test::skips_fail()) FAIL() << "needed in CI: " << (reason); \
    GTEST_SKIP() << (reason);                                      \
  } while (0)
