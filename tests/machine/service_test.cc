// Service calls: the register block that C sees, and the registers reloaded
// from it afterwards (the overflow handling may move the stacks and rewrite
// the block and the service saved registers).
#include "control/engine_state.h"
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

class MachineService : public MachineTest {
 protected:
  static inline Addr seen_block = 0;
  static inline uint32_t seen_state = 0, seen_b0 = 0, seen_acc = 0;
  static inline Addr frame_at = 0, local0 = 0, local1 = 0;
  // Records the block, then plays a collector that moved things: new H in
  // the block, new accumulator and HB in the service cells.
  static int moving_handler(int) {
    MachineCells& c = machine_cells();
    seen_block = engine_cells().register_block_ptr - regblock::SIZE;
    seen_state = uint32_t(engine_state());
    seen_b0 = word(frame_at + frame::B0);
    seen_acc = c.saved_acc;
    word(seen_block + regblock::H) -= 8;
    c.saved_acc = 4242;
    c.saved_hb = 0x123450;
    word(local0 + block::RING) = local1 + block::LOCAL_DATA;  // a block above now
    return 7;
  }
};

TEST_F(MachineService, RegistersTravelThroughTheRegisterBlock) {
  frame_at = frame;
  local0 = local[0];
  local1 = local[1];
  set_service_dispatcher(moving_handler);
  link_local_ring(false);
  Label start = listing({{"allocate"}, {"deallocate"}});
  finish();
  // Force the service call: B near the end of the only local block.
  Addr b = local[0] + block::SIZE - 1000;
  for (uint32_t k = 4; k <= 24; k += 4) word(b - k) = word(bottom_b - k);
  reg(frame::B) = b;
  reg(frame::B0) = 31337;
  machine.acc = 99;
  uint32_t h = machine.H;
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(seen_state, 2u);
  EXPECT_EQ(seen_b0, 0u);     // cleared while C runs
  EXPECT_EQ(seen_acc, 99u);   // the accumulator in its service cell
  EXPECT_EQ(word(seen_block + regblock::FRAME_WORD), frame);  // displacement 0
  EXPECT_EQ(word(seen_block + regblock::B), b);
  EXPECT_EQ(word(seen_block + regblock::ALT), static_cell_address(STATIC_FIRST_EXIT));
  EXPECT_EQ(seen_block, b + 4);  // one word above the local-stack top
  EXPECT_EQ(reg(frame::B0), 31337u);  // restored from temporary 1
  EXPECT_EQ(machine.H, h - 8);        // reloaded from the block
  EXPECT_EQ(machine.acc, 4242u);      // from the service cell
  EXPECT_EQ(reg(frame::HB), 0x123450u);
  EXPECT_EQ(machine_cells().service_result, 7u);
  EXPECT_EQ(engine_cells().register_block_ptr, 0u);
}

}  // namespace
}  // namespace vr::test
