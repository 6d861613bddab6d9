// A fresh compilation unit of the back end for each test, and the virtual
// opcodes of instructions by row.
#pragma once

#include <gtest/gtest.h>

#include "compiler/backend.h"
#include "compiler/unit.h"
#include "vr/instructions.h"

namespace vr::test {

constexpr uint32_t vop(unsigned row) { return 2 * row; }

class BackEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vrc::reset_unit();
    vrc::start_unit();
  }
  void TearDown() override { vrc::reset_unit(); }

  static uint32_t word_at(uint32_t offset) { return vrc::read32(offset); }
  static uint16_t half_at(uint32_t offset) { return vrc::read16(offset); }
  // Appends 16-bit zeros until the cursor is at the offset.
  static void pad_to(uint32_t offset) {
    while (vrc::current_offset() < offset) vrc::emit16(0);
  }
};

}  // namespace vr::test
