// The GoogleTest fixture over a TestMachine, with tables of cases: a listing,
// the machine state before it and the state expected after it.
#pragma once

#include <gtest/gtest.h>

#include "support/test_machine.h"

namespace vr::test {

// The GoogleTest fixture over a TestMachine.
class MachineTest : public ::testing::Test, public TestMachine {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
  // A table of cases: a listing (ending in proceed), the state set before it
  // and the state checked after it, with the exit status expected.
  struct Case {
    const char* title;
    std::vector<Line> code;
    std::function<void()> before;
    std::function<void()> after;
    int status = 0;
  };
  void run_cases(const std::vector<Case>& cases);
};

}  // namespace vr::test
