// Byte-order conversion of damaged code areas: the filler chain comes from
// the file before any other check, so every filler offset, however large, is
// refused without reading or writing outside the area.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "toollib/status.h"
#include "toollib/vof_swap.h"
#include "vr/instructions.h"

namespace vr::test {
namespace {

TEST(VofSwap, FillerOffsetsNearTheTopOfTheRangeAreRefused) {
  uint8_t classes[2200] = {};
  tool::VofCodeShapes shapes{classes, 2200u, operand_layouts, uint32_t(kOperandClassCount)};
  for (uint32_t filler : {0xFFFFFFFCu, 0xFFFFFFFEu, 0xFFFFFFF8u, 0x80000000u, 64u, 62u, 3u}) {
    SCOPED_TRACE(filler);
    std::vector<uint8_t> area(64, 0);
    EXPECT_EQ(tool::vof_swap_static_area(area.data(), 64, filler, shapes), VOF_BAD_FILE);
  }
}

TEST(VofSwap, AFillerDistanceThatWouldWrapIsRefused) {
  uint8_t classes[2200] = {};
  tool::VofCodeShapes shapes{classes, 2200u, operand_layouts, uint32_t(kOperandClassCount)};
  // A first filler at 8 whose distance (swapped) leads past the area.
  std::vector<uint8_t> area(64, 0);
  const uint8_t distance[4] = {0x7F, 0xFF, 0xFF, 0xFC};  // 0x7FFFFFFC once swapped
  for (int i = 0; i < 4; ++i) area[8 + i] = distance[i];
  EXPECT_EQ(tool::vof_swap_static_area(area.data(), 64, 8, shapes), VOF_BAD_FILE);
}

}  // namespace
}  // namespace vr::test
