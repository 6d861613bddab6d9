// The machine's cells, the emulator frame stack and the static continuation
// cells (all in the arena), local-stack frame placement across 64 KB blocks,
// and ChoicePointRef encoding.
#include <cstddef>

#include "control/engine_state.h"
#include "control/report.h"
#include "machine/instruction_set.h"
#include "machine/machine.h"
#include "vr/libvr.h"

namespace vr {
namespace {

// One arena chunk: the cells at its start, then the frame stack.
constexpr uint32_t MACHINE_CHUNK = 0x40000;
constexpr uint32_t FRAME_STACK_START = 0x100;

Addr cells_at = 0;
Addr frame_top = 0;

}  // namespace

void machine_init() {
  if (cells_at) return;
  uint32_t got = 0;
  Addr chunk = VU_alloc_init_mem(MACHINE_CHUNK, 0x10000, &got);
  if (!chunk) fatal_error("Not enough memory to start up");
  cells_at = chunk;
  MachineCells& c = machine_cells();
  c = MachineCells{};
    c.static_cells[static_cell::SIZE_1032] = env::MAX_SIZE;
  c.static_cells[static_cell::OPCODE_ZERO] = 0;
  c.static_cells[static_cell::COMMIT_IF_THEN] = opcode_of(I_commit_if_then);
  c.static_cells[static_cell::POP_CHOICE_FAIL] = opcode_of(I_pop_choice_fail);
  for (unsigned k = 0; k < 8; ++k) {
    // Each exit's failure form, then its error form (a handler without a row).
    c.static_cells[static_cell::FIRST_EXIT + 2 * k] = opcode_of(I_return_to_c_pop + k);
    c.static_cells[static_cell::FIRST_EXIT + 2 * k + 1] =
        unlisted_opcode(Unlisted(unsigned(Unlisted::return_to_c_pop_error) + k));
  }
  frame_top = chunk + FRAME_STACK_START;
  EmulatorRun init{};
  emulate(init);  // a run with frame 0 builds the dispatch tables
}

MachineCells& machine_cells() { return *ptr<MachineCells>(cells_at); }
Addr machine_cells_address() { return cells_at; }

Addr static_cell_address(unsigned k) {
  return cells_at + offsetof(MachineCells, static_cells) + 2 * k;
}

Addr push_emulator_frame() {
  machine_init();
  if (frame_top + frame::SIZE > cells_at + MACHINE_CHUNK) fatal_error("Emulator entries nested too deeply");
  Addr f = frame_top;
  frame_top += frame::SIZE;
  return f;
}

void pop_emulator_frame(Addr f) {
  if (f + frame::SIZE != frame_top) fatal_error("Emulator frames released out of order");
  frame_top = f;
}

Addr place_frame_slow(EmulatorRun& run, Addr a, uint32_t room) {
  (void)room;
  Addr base = block_base(a);
  word(base + block::SAVED_TOP) = a;
  Addr next = word(base + block::RING);
  if (next > a) return next;
  uint32_t b0 = frame_word(run, frame::B0);
  frame_word(run, frame::TEMP1) = b0;
  machine_cells().overflow_reason = 6;
  service_call(run);
  frame_word(run, frame::B0) = frame_word(run, frame::TEMP1);
  return 0;
}

uint32_t choice_point_ref(Addr b) {
  return ((b & 0xFFFF) << 13) | (word(block_base(b) + block::NUMBER) & 0x1FFF);
}

Addr choice_point_of_ref(Addr current_b, uint32_t ref) {
  uint32_t number = ref & 0x1FFF;
  uint32_t offset = (ref >> 13) & 0xFFFF;
  Addr blk = block_base(current_b);
  while (word(blk + block::NUMBER) != number) {
    Addr prev = word(blk + block::PREV);
    if (prev == 0xFFFFFFFFu || prev == 0) return 0;
    blk = prev;
  }
  return blk + offset;
}

}  // namespace vr
