// The machine's cells and the emulator frame stack (in the arena), local-stack frame placement across 64 KB blocks,
// and ChoicePointRef encoding.
#include <algorithm>
#include <cstddef>
#include <vector>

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

// The emulator frame stack: one frame for each entry into the emulator that
// has not returned, frames pushed in order. It grows on demand by arena
// chunks of FRAMES_PER_CHUNK frames; a frame never moves (register blocks,
// runs and the top-level driver name frames by address), so a new chunk
// need not follow the last one. Chunks stay once made, for the next deep
// nesting. How deep entries may nest is decided before each entry by
// emulator_nesting_room (the native stack is the bound).
constexpr uint32_t CHUNK_BYTES = 0x20000;
constexpr uint32_t FRAMES_PER_CHUNK = CHUNK_BYTES / frame::SIZE;

Addr cells_at = 0;
std::vector<Addr> frame_chunks;
uint32_t frames_in_use = 0;

Addr frame_at(uint32_t i) { return frame_chunks[i / FRAMES_PER_CHUNK] + (i % FRAMES_PER_CHUNK) * frame::SIZE; }

// The index of the frame at f, or -1 when f is no frame's address.
int64_t frame_index(Addr f) {
  for (size_t c = 0; c < frame_chunks.size(); ++c) {
    Addr base = frame_chunks[c];
    if (f < base || f >= base + FRAMES_PER_CHUNK * frame::SIZE) continue;
    if ((f - base) % frame::SIZE != 0) return -1;
    return int64_t(c * FRAMES_PER_CHUNK + (f - base) / frame::SIZE);
  }
  return -1;
}

// A frame is free for the next push, taking one more chunk if needed.
bool frame_free() {
  if (frames_in_use < frame_chunks.size() * FRAMES_PER_CHUNK) return true;
  uint32_t got = 0;
  Addr chunk = VU_alloc_mem(CHUNK_BYTES, 0x10000, &got);
  if (!chunk) return false;
  frame_chunks.push_back(chunk);
  return true;
}

// The frames of emulator runs (their X registers and temporaries, also of
// runs waiting in C) and the machine's cells hold atom words the atom
// collector must keep; read conservatively.
void mark_machine_atoms() {
  for (size_t c = 0; c < frame_chunks.size(); ++c) {
    uint64_t first = c * FRAMES_PER_CHUNK;
    if (first >= frames_in_use) break;
    uint64_t n = std::min<uint64_t>(FRAMES_PER_CHUNK, frames_in_use - first);
    atom_gc_mark_range(frame_chunks[c], frame_chunks[c] + uint32_t(n) * frame::SIZE);
  }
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
  if (!frame_free()) fatal_error("Not enough memory to start up");
  add_atom_root_scanner(mark_machine_atoms);
  link_machine_to_stacks();
  EmulatorRun init{};
  emulate(init);  // a run with frame 0 builds the dispatch tables
  install_machine_services();
}

MachineCells& machine_cells() { return *ptr<MachineCells>(cells_at); }

Addr push_emulator_frame() {
  machine_init();
  if (!frame_free()) fatal_error("Emulator entries nested too deeply");
  return frame_at(frames_in_use++);
}

void clear_argument_registers(Addr f) {
  for (uint32_t at = frame::X_FIRST; at <= frame::A5; at += 4) word(f + at) = ATOM_NIL;
  for (uint32_t at = frame::A1; at <= frame::A4; at += 4) word(f + at) = ATOM_NIL;
}

bool emulator_frame_room() {
  machine_init();
  return frame_free();
}

bool emulator_frame_in_use(Addr f) {
  int64_t i = frame_index(f);
  return i >= 0 && i < int64_t(frames_in_use);
}

void release_emulator_frames_above(Addr f) {
  if (emulator_frame_in_use(f)) frames_in_use = uint32_t(frame_index(f)) + 1;
}

void pop_emulator_frame(Addr f) {
  if (frames_in_use == 0 || frame_index(f) != int64_t(frames_in_use) - 1)
    fatal_error("Emulator frames released out of order");
  --frames_in_use;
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
  // An if-then-else cuts back to the choice point it saw when it began,
  // nearly always one or two links down the chain of choice points; below a
  // deep recursion without choice points the walk over the local blocks
  // would cost one step a block, at every cut.
  Addr b = current_b;
  for (int steps = 0; steps < 8 && b > block_base(b) + block::LOCAL_DATA; ++steps) {
    if (choice_point_ref(b) == ref) return b;
    b = word(b - cp::PREV_B);
  }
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
  return frames_in_use;
}

void release_emulator_frames(Addr mark) {
  if (mark <= frames_in_use) frames_in_use = mark;
}

}  // namespace vr
