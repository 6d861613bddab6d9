/*
 * Builds the first register block from the test machine's registers, starting at its bottom choice
 * point, and marks the engine as being in C. leave_from_c() clears the block and query pointers
 * again but does not change engine_state().
 */
#include "support/c_caller.h"

#include "control/engine_cells.h"
#include "control/engine_state.h"
#include "control/term_stack.h"
#include "machine/layout.h"
#include "machine/query_cells.h"

namespace vr::test {

Addr enter_from_c(TestMachine& tm) {
  engine_cells().term_stack_top = 0;
  init_term_stack();
  Addr blk = tm.bottom_b;
  word(blk + regblock::FRAME_WORD) = 0;
  word(blk + regblock::PREV) = 0;
  word(blk + regblock::TERM_TOP) = engine_cells().term_stack_top;
  word(blk + regblock::E) = tm.bottom_e;
  word(blk + regblock::CP) = tm.continuation;
  word(blk + regblock::B) = tm.bottom_b;
  word(blk + regblock::ALT) = static_cell_address(STATIC_FIRST_EXIT);
  word(blk + regblock::TR) = tm.reg(frame::TR);
  word(blk + regblock::H) = tm.machine.H;
  // The pointer stands just past the block, so the fields filled above lie below it.
  engine_cells().register_block_ptr = blk + regblock::SIZE;
  query_cells().query_frame_ptr = 0;
  query_cells().open_query_frame = 0;
  engine_state() = ENGINE_IN_C;
  return blk + regblock::SIZE;
}

void leave_from_c() {
  query_cells().innermost_open_query = 0;
  engine_cells().register_block_ptr = 0;
  engine_cells().term_stack_top = 0;
  query_cells().query_frame_ptr = 0;
}

}  // namespace vr::test
