// The stack shifter's own behaviour: null shifts, the passes and their trace
// lines, what is never relocated, and the time totals.
#include "memory/stack_shifter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "control/report.h"
#include "memory/stack_planner.h"
#include "support/stack_fixture.h"

namespace vr::test {
namespace {

using namespace stack_block;

class StackShifter : public StackFixture {};

TEST_F(StackShifter, ALocalExpansionAboveTheRegionIsANullShift) {
  start_machine();
  for (int i = 0; i < 3000; ++i) allocate(1);
  std::string before = dump();
  trace_flags = TRACE_SHIFT;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3000; ++i) allocate(1);  // crosses into a second local block
  std::string err = testing::internal::GetCapturedStderr();
  trace_flags = 0;
  EXPECT_NE(err.find("[ Shift: null stack shift ]\n[ Shift: stack shift finished ]\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("shifting"), std::string::npos) << "nothing is copied";
  EXPECT_EQ(planner.shift_speed, SPEED_NOT_MEASURED);
  for (int i = 0; i < 3000; ++i) deallocate();
  EXPECT_EQ(dump(), before);
  int32_t t[3] = {-1, -1, -1};
  V9002945(&t[0], &t[1], &t[2]);
  EXPECT_EQ(t[1], 0);
}

TEST_F(StackShifter, AGlobalShiftTracesBothPassesAndMovesEveryInUseBlock) {
  setenv("PROLOGGLOBALMIN", "128K", 1);  // three global blocks: no expansion below
  start_machine(true);
  unsetenv("PROLOGGLOBALMIN");
  build_list(0, 12000);  // two global blocks in use
  Addr first_global = stack_area()->first_global, first_local = stack_area()->first_local;
  trace_flags = TRACE_SHIFT;
  testing::internal::CaptureStderr();
  force_global_shift();
  std::string err = testing::internal::GetCapturedStderr();
  trace_flags = 0;
  char line[128];
  EXPECT_NE(err.find("[ Shift: shifting global and local regions ]\n"), std::string::npos) << err;
  std::snprintf(line, sizeof line, "[ Shift: forward pass: global block at %x ]\n",
                unsigned(first_global));
  EXPECT_NE(err.find(line), std::string::npos) << err;
  std::snprintf(line, sizeof line, "[ Shift: shifting %x to %x ]\n", unsigned(first_global),
                unsigned(stack_area()->first_global));
  EXPECT_NE(err.find(line), std::string::npos) << err;
  std::snprintf(line, sizeof line, "[ Shift: backward pass: local block at %x ]\n",
                unsigned(first_local));
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.substr(err.size() - 32), "[ Shift: stack shift finished ]\n") << err;
  EXPECT_EQ(check_list(A(3), 0), 12000);
}

TEST_F(StackShifter, TaggedWordsAndPointersOutsideTheStacksStayAsTheyAre) {
  start_machine(true);
  heap_margin();
  Addr g = stack_area()->first_global;
  // A small integer whose word looks like a heap address, a pointer into code
  // space (a heap block outside the stacks), and a box whose payload looks
  // like stack addresses.
  Addr small = push_heap((g + GLOBAL_DATA) | 3);
  Addr outside = push_heap(code);
  Addr box = push_heap(BOX_FLOAT);
  push_heap(g + GLOBAL_DATA);
  Addr local_data = stack_area()->first_local + LOCAL_DATA;
  push_heap(local_data);
  Addr inside = push_heap(small);
  A(1) = small;  // keeps the cells' address known after the shift
  force_global_shift();
  Addr moved = A(1);
  ASSERT_NE(moved, small);
  EXPECT_EQ(word(moved), (g + GLOBAL_DATA) | 3);
  EXPECT_EQ(word(moved + (outside - small)), code);
  EXPECT_EQ(word(moved + (box - small) + 4), g + GLOBAL_DATA);
  EXPECT_EQ(word(moved + (box - small) + 8), local_data);
  EXPECT_EQ(word(moved + (inside - small)), moved) << "a pointer into a moved block follows it";
}

TEST_F(StackShifter, RelocationTableCoversTheWholeArena) {
  start_machine(true);
  build_list(0, 100);
  force_global_shift();
  // After a shift the table answers for any word: words outside the moved
  // range, including the arena's last slot, are their own relocation.
  EXPECT_EQ(relocate_for_shift(0x7FFFFFF0u), 0x7FFFFFF0u);
  EXPECT_EQ(relocate_for_shift(0xFFFFFFF0u), 0xFFFFFFF0u);
  EXPECT_EQ(relocate_for_shift(0), 0u);
}

}  // namespace
}  // namespace vr::test
