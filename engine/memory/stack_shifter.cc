// The stack shifter (see stack_shifter.h).
//
// Relocation: every block that moves has an entry (new - old) in the block
// delta table, indexed by the 64 KB slot above `lo`, the first block of the
// moving range; every other slot (heap memory between stack blocks included)
// holds 0. A word v in [lo, hi) becomes v + its slot's delta; since deltas are
// multiples of 64 KB the tag bits survive. The table covers the whole arena
// (32768 slots of 64 KB), so no range of stack blocks can outgrow it; it is a
// static array, so a shift allocates nothing and needs no room on the C stack.
//
// Moving: the in-use blocks are chained through their ring links (the used
// global blocks, then the local blocks) and copied in a forward pass, which
// moves the blocks whose target is free, and a backward pass along the
// reversed chain, which moves the rest after the blocks above them have gone.
// Block flags tell whether a block still holds data that must not be
// overwritten (FLAG_LIVE) and whether it already holds final data (FLAG_DONE).
//
// Database generations: the dynamic-clause choice points keep the database
// generation as a raw untagged word, which the copy would take for a pointer
// when its value falls among the moved blocks' addresses. Before copying, the
// choice-point chain is walked and those words are remembered; after the copy
// they are written back unchanged at their new addresses. A selection that
// makes a service call holds its generation outside the stacks (see
// memory/dynamic_clauses.h), so no frame or register-block word holds one.
#include "memory/stack_shifter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "control/report.h"
#include "memory/stack_machine.h"
#include "vr/instructions.h"

namespace vr {
namespace {

using namespace stack_block;

constexpr uint32_t TABLE_SLOTS = uint32_t(ARENA_END / SLOT);
int32_t delta_table[TABLE_SLOTS];
Addr lo = 0, hi = 0;

int32_t totals[3] = {0, 0, 0};

// Raw words that must not be relocated: their old addresses and values.
struct RawWord {
  Addr at;
  uint32_t value;
};
std::vector<RawWord> raw_words;

inline uint32_t relocate(uint32_t v) {
  return v - lo < hi - lo ? v + uint32_t(delta_table[(v - lo) >> 16]) : v;
}
inline void relocate_cell(Addr a) { word(a) = relocate(word(a)); }
inline void relocate_cell_untagged(Addr a) {
  uint32_t w = word(a);
  if ((w & 3) != 3) word(a) = relocate(w);
}

uint32_t& flags(Addr block) { return word(block + FLAGS); }

void shift_trace(const char* fmt, Addr a, Addr b = 0) {
  if (tracing(TRACE_SHIFT)) trace_printf(fmt, (unsigned long)a, (unsigned long)b);
}

// Pairs the old blocks of a region (from its old first block along the ring)
// with the blocks of all_blocks from `new_start`.
void pair_region(Addr old_first, Addr top, Addr new_start) {
  Addr old = old_first, target = new_start;
  for (;;) {
    if (old <= top) {
      if (target == NO_BLOCK)
        fatal_error("Stack shift without a target for the block at %lx", (unsigned long)old);
      delta_table[(old - lo) >> 16] = int32_t(target - old);
      flags(old) = (flags(old) & ~FLAG_DONE) | FLAG_LIVE;
    } else {
      flags(old) = (flags(old) & ~FLAG_LIVE) | FLAG_DONE;
    }
    Addr next = stack_block_of(word(old + RING));
    if (target != NO_BLOCK) target = word(target + NEXT_ALL);
    if (next <= old) break;
    old = next;
  }
}

void copy_global_block(Addr block, Addr target) {
  bool h_block = block == stack_block_of(saved_tops.H);
  uint32_t end = (h_block ? saved_tops.H : word(block + SAVED_TOP)) - block;
  if (end < GLOBAL_DATA || end > TRAIL_LINK)
    end = GLOBAL_DATA;  // a block never left holds no cells
  word(target + SAVED_TOP) = relocate(word(block + SAVED_TOP));
  uint32_t base = word(block + SKELETON_BASE), off = word(block + SKELETON_OFFSET);
  word(target + SKELETON_BASE) = relocate(base + off) - off;
  word(target + SKELETON_OFFSET) = off;
  uint32_t i = GLOBAL_DATA;
  while (i < end) {
    uint32_t w = word(block + i);
    if ((w & 3) != 3) {
      word(target + i) = relocate(w);
      i += 4;
    } else if (is_box_header(w)) {
      uint32_t bytes = box_bytes(w);
      if (bytes < 4) bytes = 4;
      if (i + bytes > end) bytes = end - i;
      if (target != block) std::memcpy(ptr<uint8_t>(target + i), ptr<uint8_t>(block + i), bytes);
      i += bytes;
    } else {
      word(target + i) = w;
      i += 4;
    }
  }
  // The free gap, the trail, its 0 word and its link: no tag test.
  for (; i <= TRAIL_LINK; i += 4) word(target + i) = relocate(word(block + i));
}

void copy_local_block(Addr block, Addr target) {
  bool top_block = block == stack_block_of(saved_tops.register_block);
  uint32_t end = top_block ? saved_tops.register_block - block : BYTES;
  word(target + SAVED_TOP) = relocate(word(block + SAVED_TOP));
  for (uint32_t i = LOCAL_DATA; i < end; i += 4) {
    uint32_t w = word(block + i);
    word(target + i) = (w & 3) == 3 ? w : relocate(w);
  }
}

void shift_block(Addr block, bool global) {
  Addr target = block + uint32_t(delta_table[(block - lo) >> 16]);
  if (flags(block) & FLAG_DONE) {
    shift_trace("[ Shift: can't shift %lx to %lx: source already done ]\n", block, target);
    return;
  }
  if ((flags(target) & FLAG_LIVE) && target != block) {
    shift_trace("[ Shift: can't shift %lx to %lx: target in use ]\n", block, target);
    return;
  }
  shift_trace("[ Shift: shifting %lx to %lx ]\n", block, target);
  if (global)
    copy_global_block(block, target);
  else
    copy_local_block(block, target);
  flags(block) &= ~FLAG_LIVE;
  flags(target) |= FLAG_LIVE | FLAG_DONE;
}

void copy_passes(Addr chain_start) {
  Addr prev = NO_BLOCK;
  for (Addr d = chain_start; d != NO_BLOCK;) {
    bool global = d < saved_tops.first_local;
    Addr block = d - (global ? GLOBAL_DATA : LOCAL_DATA);
    shift_trace(global ? "[ Shift: forward pass: global block at %lx ]\n"
                       : "[ Shift: forward pass: local block at %lx ]\n",
                block);
    d = word(block + RING);
    shift_block(block, global);
    word(block + RING) = prev;  // reversed for the backward pass
    prev = block;
  }
  for (Addr block = prev; block != NO_BLOCK; block = word(block + RING)) {
    bool global = block < saved_tops.first_local;
    shift_trace(global ? "[ Shift: backward pass: global block at %lx ]\n"
                       : "[ Shift: backward pass: local block at %lx ]\n",
                block);
    shift_block(block, global);
  }
}

// Trail entries of the global blocks, which stay where they are in a local shift.
void relocate_trail() {
  Addr tr = saved_tops.TR;
  while (tr != 0) {
    Addr blk = stack_block_of(tr);
    for (Addr a = tr; a < blk + TRAIL_BOTTOM; a += 4) relocate_cell(a);
    tr = word(blk + TRAIL_LINK);
  }
}

bool is_dynamic_generation_keeper(int row) {
  return row >= I_dynamic_enter && row <= I_dynamic_retry_bucket_hooked && row != I_dynamic_switch;
}
bool is_dynamic_retry(int row) {
  return row == I_dynamic_retry || row == I_dynamic_retry_hooked || row == I_dynamic_retry_2 ||
         row == I_dynamic_retry_2_hooked || row == I_dynamic_retry_bucket ||
         row == I_dynamic_retry_bucket_hooked;
}

// Remembers the generation words of the dynamic-clause choice points, walking
// the choice points (register blocks included) from the newest register block.
void remember_generations() {
  raw_words.clear();
  Addr floor = saved_tops.first_local + LOCAL_DATA;
  Addr b = saved_tops.register_block;
  while (b > floor && b <= saved_tops.register_block) {
    Addr alt = word(b - 12);
    Addr slot = 0;
    if ((alt & 1) == 0 && is_dynamic_retry(instruction_at(alt)))
      slot = b - 36;
    else if ((alt & 1) != 0 && is_dynamic_generation_keeper(instruction_at(alt & ~1u)))
      slot = b - 44;
    if (slot) raw_words.push_back({slot, word(slot)});
    Addr prev = word(b - 16);
    if (prev >= b) break;  // the chain only goes down
    b = prev;
  }
}

void restore_generations() {
  for (const RawWord& r : raw_words) word(relocate(r.at)) = r.value;
  raw_words.clear();
}

// The term stack's top (V9000043) names the next free cell: the cells in use
// run from word 1 of the first block up to, not including, the top.
void relocate_term_stack(const StackMachineLinks& m) {
  if (!m.term_stack_first || !m.term_stack_top) return;
  Addr top = word(m.term_stack_top);
  for (Addr blk = word(m.term_stack_first); blk != 0; blk = word(blk)) {
    bool last = (top & ~1023u) == blk;
    Addr end = last ? top : blk + 1024;
    for (Addr a = blk + 4; a < end; a += 4) relocate_cell_untagged(a);
    if (last) return;
  }
}

void relocate_emulator_frames(const StackMachineLinks& m) {
  uint16_t exit_pop = opcode_of_row(I_return_to_c_pop);
  uint16_t exit_pop_2 = opcode_of_row(I_return_to_c_pop_2);
  Addr r = m.register_block_ptr ? word(m.register_block_ptr) : 0;
  while (r != 0) {
    uint16_t op = half(word(r - regblock_word::ALT));
    if (op == exit_pop) {
      Addr f = word(r - regblock_word::MACHINE_SP);
      if (f != 0) {
        // f addresses a word of the frame that holds its own displacement
        // from the frame's start (0: f is the start).
        if (word(f) >= EMULATOR_FRAME_BYTES)
          fatal_error("Register block at %lx names no emulator frame", (unsigned long)r);
        uint32_t end = (EMULATOR_FRAME_BYTES - word(f)) & ~3u;
        for (uint32_t i = 4; i < end; i += 4) relocate_cell_untagged(f + i);
      }
      r = word(r - regblock_word::PREV_BLOCK);
    } else if (op == exit_pop_2) {
      r = word(r - regblock_word::A1);
    } else {
      r = word(r - regblock_word::B);
    }
  }
}

void relocate_roots() {
  const StackMachineLinks& m = stack_machine();
  for (Addr cell : {m.saved_base, m.saved_hb})
    if (cell) relocate_cell(cell);
  for (Addr cell : {m.saved_acc, m.saved_acc2})
    if (cell) relocate_cell_untagged(cell);
  for (Addr cell : {m.query_frame, m.query_chain, m.register_block_ptr})
    if (cell) relocate_cell(cell);
  if (m.open_query)
    for (Addr q = word(m.open_query); q != 0; q = word(q + 8)) relocate_cell(q);
  relocate_term_stack(m);
  relocate_emulator_frames(m);
}

}  // namespace

uint32_t relocate_for_shift(uint32_t v) { return relocate(v); }

void shift_stacks(uint32_t reason, StackArea& area, ShiftMode mode, int32_t code) {
  int32_t t0 = cpu_time_ms();
  Addr top = saved_tops.register_block;
  if (code == SHIFT_NULL) {
    shift_trace("[ Shift: null stack shift ]\n", 0);
  } else if (top != 0) {
    bool both = code == SHIFT_BOTH;
    lo = both ? saved_tops.first_global : saved_tops.first_local;
    hi = stack_block_of(top) + BYTES;
    uint32_t slots = ((hi - lo) >> 16) + 1;
    if (hi <= lo || slots > TABLE_SLOTS)
      fatal_error("Stack shift over %lx to %lx is beyond the arena", (unsigned long)lo,
                  (unsigned long)hi);
    std::fill(delta_table, delta_table + slots, 0);
    remember_generations();
    Addr new_local = nth_stack_block(area, area.global_count);
    Addr top_block = stack_block_of(top);
    if (both) {
      shift_trace("[ Shift: shifting global and local regions ]\n", 0);
      if (reason == 4 || reason == 8) {
        const StackMachineLinks& m = stack_machine();
        Addr e = word(top - regblock_word::E) & ~3u;
        Addr b = word(top - regblock_word::B);
        Addr bottom = int32_t(b) > int32_t(e) ? b : e + 1032;
        if (m.gc_fill_dead_pdl && m.saved_base && word(m.saved_base) != 0)
          m.gc_fill_dead_pdl(word(m.saved_base), bottom);
      }
      pair_region(saved_tops.first_global, stack_block_of(saved_tops.H), area.all_blocks);
      pair_region(saved_tops.first_local, top_block, new_local);
      word(stack_block_of(saved_tops.H) + RING) = saved_tops.first_local + LOCAL_DATA;
      word(top_block + RING) = NO_BLOCK;
      copy_passes(saved_tops.first_global + GLOBAL_DATA);
    } else {
      shift_trace("[ Shift: shifting local region ]\n", 0);
      pair_region(saved_tops.first_local, top_block, new_local);
      word(top_block + RING) = NO_BLOCK;
      copy_passes(saved_tops.first_local + LOCAL_DATA);
      relocate_trail();
    }
    restore_generations();
    relocate_roots();
  }
  int32_t elapsed = cpu_time_ms() - t0;
  totals[mode == SHIFT_MODE_TRIM ? 2 : 0] += elapsed;
  shift_trace("[ Shift: stack shift finished ]\n", 0);
}

void shift_times(int32_t* expand, int32_t* unused, int32_t* trim) {
  *expand = totals[0];
  *unused = totals[1];
  *trim = totals[2];
}

}  // namespace vr

extern "C" void V9002945(int32_t* first, int32_t* second, int32_t* third) {
  vr::shift_times(first, second, third);
}
