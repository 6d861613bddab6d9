// The stack shifter: after the planner has added blocks to a region, or
// trimming has taken some away, the regions own other blocks than the ones
// their contents occupy. The shifter moves each in-use block to the block of
// the same rank in the new arrangement and rewrites every pointer into a
// moved block: heap cells, trail entries, local-stack frames, register blocks,
// the emulator frames of every entry from C, the machine's saved registers,
// the query cells and the term stack.
#pragma once

#include <cstdint>

#include "memory/stack_area.h"

namespace vr {

enum ShiftCode : int32_t {
  SHIFT_NULL = 2,   // nothing moves
  SHIFT_LOCAL = 3,  // the local region moves
  SHIFT_BOTH = 4,   // the global and the local region move
};
enum ShiftMode : int32_t { SHIFT_MODE_EXPAND = 0, SHIFT_MODE_TRIM = 1 };

// Moves the regions. `reason` is the OverflowReason being served (0 for a
// trim). The caller holds critical region class 1, has set the region counts
// (and merged new blocks into all_blocks) and relinks the headers afterwards.
// The saved tops describe the arrangement before the shift.
void shift_stacks(uint32_t reason, StackArea& area, ShiftMode mode, int32_t code);

// Milliseconds spent shifting: expansions, a total no shift updates, trims.
void shift_times(int32_t* expand, int32_t* unused, int32_t* trim);

// A pointer relocated by the current shift's block delta table (tests).
uint32_t relocate_for_shift(uint32_t v);

}  // namespace vr

extern "C" {
void V9002945(int32_t* first, int32_t* second, int32_t* third);  // shift_times
}
