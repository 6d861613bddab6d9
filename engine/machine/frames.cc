// The machine's cells and the emulator frame stack (in the arena), local-stack frame placement across 64 KB blocks,
// and ChoicePointRef encoding.
#include <cstddef>

#include "control/engine_state.h"
#include "control/report.h"
#include "machine/instruction_set.h"
#include "machine/machine.h"
#include "memory/stack_machine.h"
#include "memory/atom_gc.h"
#include "machine/query_cells.h"
#include "vr/libvr.h"

namespace vr {
namespace {

// The emulator frame stack: one arena chunk, frames pushed upward.
constexpr uint32_t FRAME_STACK_BYTES = 0x40000;

Addr cells_at = 0;
Addr frame_chunk = 0;
Addr frame_top = 0;

// The frames of emulator runs (their X registers and temporaries, also of
// runs waiting in C) and the machine's cells hold atom words the atom
// collector must keep; read conservatively.
void mark_machine_atoms() {
  if (frame_chunk) atom_gc_mark_range(frame_chunk, frame_top);
  if (cells_at) atom_gc_mark_range(cells_at, cells_at + sizeof(MachineCells));
}

}  // namespace

void link_machine_to_stacks() {
  // The stack planner reads the OverflowReason here; the shifter relocates
  // the service saved registers and the query cells (the current query
  // frame, the head of the query-frame chain, the open queries).
  StackMachineLinks links = stack_machine();
  MachineCells& c = machine_cells();
  links.overflow_reason = addr_of(&c.overflow_reason);
  links.saved_base = addr_of(&c.saved_base);
  links.saved_hb = addr_of(&c.saved_hb);
  links.saved_acc = addr_of(&c.saved_acc);
  links.saved_acc2 = addr_of(&c.saved_acc2);
  QueryCells& q = query_cells();
  links.query_frame = addr_of(&q.open_query_frame);
  links.query_chain = addr_of(&q.query_frame_ptr);
  links.open_query = addr_of(&q.innermost_open_query);
  set_stack_machine_links(links);
}

void machine_init() {
  if (cells_at) {
    install_machine_services();
    return;
  }
  cells_at = engine_cell_block(sizeof(MachineCells));
  uint32_t got = 0;
  frame_chunk = VU_alloc_mem(FRAME_STACK_BYTES, 0x10000, &got);
  if (!frame_chunk) fatal_error("Not enough memory to start up");
  frame_top = frame_chunk;
  add_atom_root_scanner(mark_machine_atoms);
  link_machine_to_stacks();
  EmulatorRun init{};
  emulate(init);  // a run with frame 0 builds the dispatch tables
  install_machine_services();
}

MachineCells& machine_cells() { return *ptr<MachineCells>(cells_at); }

Addr push_emulator_frame() {
  machine_init();
  if (frame_top + frame::SIZE > frame_chunk + FRAME_STACK_BYTES) fatal_error("Emulator entries nested too deeply");
  Addr f = frame_top;
  frame_top += frame::SIZE;
  return f;
}

bool emulator_frame_in_use(Addr f) {
  return f >= frame_chunk && f + frame::SIZE <= frame_top && (f - frame_chunk) % frame::SIZE == 0;
}

void release_emulator_frames_above(Addr f) {
  if (emulator_frame_in_use(f)) frame_top = f + frame::SIZE;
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

namespace vr {

Addr emulator_frame_mark() {
  machine_init();
  return frame_top;
}

void release_emulator_frames(Addr mark) {
  if (mark >= frame_chunk && mark <= frame_top) frame_top = mark;
}

}  // namespace vr
