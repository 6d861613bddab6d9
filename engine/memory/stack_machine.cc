// The stack areas' links to the machine (see stack_machine.h).
#include "memory/stack_machine.h"

#include <sys/resource.h>

#include "machine/layout.h"
#include "memory/stack_area.h"
#include "vr/instructions.h"

namespace vr {

// The stack areas and the emulator read one StackBlock and register-block layout.
static_assert(stack_block::SLOT == block::SIZE && stack_block::RING == block::RING &&
              stack_block::SAVED_TOP == block::SAVED_TOP && stack_block::NUMBER == block::NUMBER &&
              stack_block::PREV == block::PREV && stack_block::LOCAL_DATA == block::LOCAL_DATA &&
              stack_block::GLOBAL_DATA == block::GLOBAL_DATA &&
              stack_block::TRAIL_BOTTOM == block::TRAIL_BOTTOM &&
              stack_block::TRAIL_LINK == block::TRAIL_LINK);
// The regblock_word offsets count down from the block's end and the regblock ones up from its
// start, so each pair must add up to regblock::SIZE; H at 4 is the block's last word.
static_assert(regblock_word::H == regblock::SIZE - regblock::H &&
              regblock_word::TR == regblock::SIZE - regblock::TR &&
              regblock_word::ALT == regblock::SIZE - regblock::ALT &&
              regblock_word::B == regblock::SIZE - regblock::B &&
              regblock_word::E == regblock::SIZE - regblock::E &&
              regblock_word::A1 == regblock::SIZE - regblock::A1 &&
              regblock_word::PREV_BLOCK == regblock::SIZE - regblock::PREV &&
              regblock_word::MACHINE_SP == regblock::SIZE - regblock::FRAME_WORD);
static_assert(EMULATOR_FRAME_BYTES == frame::SIZE);
namespace {

StackMachineLinks links = {};
uint32_t own_overflow_reason = 0;

// User time only, cut to whole milliseconds: 2 s and 345678 us give 2345. A failed getrusage gives
// 0.
int32_t user_cpu_ms() {
  rusage u{};
  if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
  return int32_t(u.ru_utime.tv_sec * 1000 + u.ru_utime.tv_usec / 1000);
}

}  // namespace

const StackMachineLinks& stack_machine() { return links; }
// Replaces the whole set, so a field left 0 in `l` drops an earlier link.
void set_stack_machine_links(const StackMachineLinks& l) { links = l; }

// The cell is chosen on each call; a reason stored before linking stays in the own cell and is not
// carried over.
uint32_t& overflow_reason() {
  return links.overflow_reason ? word(links.overflow_reason) : own_overflow_reason;
}

Addr register_block_pointer() {
  // The link holds the cell's address, so the pointer is read afresh on each call.
  return links.register_block_ptr ? word(links.register_block_ptr) : 0;
}

int32_t cpu_time_ms() { return links.cpu_time_ms ? links.cpu_time_ms() : user_cpu_ms(); }

int instruction_at(Addr code) {
  // The range test must precede the read through half().
  if (code < ARENA_FIRST || code >= ARENA_END) return -1;
  uint16_t v = virtual_opcode_of(half(code));
  // Virtual opcodes pair up: 6 and 7 both give instruction 3.
  return v == kNoVirtualOpcode ? -1 : v / 2;
}

}  // namespace vr
