// The heap collector's driver: the context set-up (what is live in each
// OverflowReason), the generation boundary, the root set, and the work done
// before and after marking and compaction.
//
// Roots are words outside the collected segment (and, in contexts 7 and 16,
// a few cells inside it): the live part of the newest emulator frame, the
// frames of older register blocks (read in place: frames live in the arena),
// the saved accumulators, the permanent variables of every environment on a
// live chain, the saved arguments of every choice point above the boundary,
// the old cells named by newer trail entries, the push-down list and the term
// stack. A root word is followed and relocated only when it names a cell of
// the segment the way its tag says (root_fits), so stale registers are
// harmless.
#include "memory/heap_gc.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "control/events.h"
#include "control/report.h"
#include "control/services.h"
#include "memory/dynamic_clauses.h"
#include "memory/frame_marks.h"
#include "memory/heap_gc_state.h"
#include "memory/heap_services.h"
#include "memory/stack_machine.h"
#include "memory/stack_planner.h"
#include "vr/instructions.h"
#include "vr/symbol_table.h"

namespace vr {

namespace gc {
State st;
BlockKind block_map[ARENA_END >> 16];
}  // namespace gc

using namespace gc;
using namespace stack_block;

namespace {

// Register-block words, counted down from register_block_ptr.
namespace rb = regblock_word;
// Choice-point words, counted down from B.
constexpr uint32_t CP_H = 4, CP_TR = 8, CP_ALT = 12, CP_PREV_B = 16, CP_CP = 20, CP_E = 24,
                   CP_A1 = 28;
constexpr uint32_t ENV_MAX = 1032;
constexpr uint32_t FRAME_BYTES = EMULATOR_FRAME_BYTES;
constexpr uint32_t FRAME_TEMP2 = 2044;
constexpr uint32_t X_AREA_END = 2032;  // A5; the X area runs down from it

int32_t depth = 0;
int32_t deferred_event = 0;

// ---- the stack blocks ---------------------------------------------------------

// The first global and first local blocks: the stack area's, or (a machine
// without one) the first blocks along the previous-block links from the
// blocks of H and of the newest register block.
Addr first_block_from(Addr a) {
  Addr blk = stack_block_of(a);
  for (uint32_t guard = 0; guard < (1u << 15); ++guard) {
    Addr prev = word(blk + PREV);
    if (prev == NO_BLOCK || prev >= blk) return blk;
    blk = prev;
  }
  return blk;
}

void find_first_blocks(Addr& first_global, Addr& first_local) {
  if (StackArea* s = stack_area()) {
    first_global = s->first_global;
    first_local = s->first_local;
    return;
  }
  first_global = first_block_from(word(st.rbp - regblock_word::H));
  first_local = first_block_from(st.rbp - 4);
}

// Blocks along a region's ring from `first` up to the one holding `last`.
template <class F>
void walk_region(Addr first, Addr last_address, uint32_t data, F f) {
  Addr last = stack_block_of(last_address);
  for (Addr blk = first;;) {
    f(blk);
    if (blk == last) return;
    Addr next = stack_block_of(word(blk + RING));
    if (next <= blk || word(blk + RING) == NO_BLOCK) fatal_error("Stack block chain broken at %lx", (unsigned long)blk);
    (void)data;
    blk = next;
  }
}

uint32_t env_size_at(Addr cp) { return cp ? uint32_t(half(cp)) & ~3u : 0; }

// ---- context set-up -------------------------------------------------------------

void setup_context(uint32_t context) {
  if (context > OVERFLOW_REASON_LAST || context == OVERFLOW_TERM_STACK)
    fatal_error("Garbage collector invoked in the wrong context");
  const StackMachineLinks& m = stack_machine();
  State& s = st;
  s.context = context;
  s.rbp = register_block_pointer();
  if (!s.rbp) fatal_error("Garbage collector invoked without a register block");
  s.e = word(s.rbp - rb::E) & ~3u;
  s.b = word(s.rbp - rb::B);
  Addr cp = word(s.rbp - CP_CP);
  Addr fw = word(s.rbp - rb::MACHINE_SP);
  uint32_t w0 = fw ? word(fw) : 0;

  bool whole_env = false, pdl = false;
  s.k = 0;
  switch (context) {
    case 0:
    case OVERFLOW_FUNCTOR:
    case OVERFLOW_APPEND:
      whole_env = context == OVERFLOW_FUNCTOR;
      break;
    case OVERFLOW_EXECUTE: {
      Addr pred = m.saved_acc ? word(m.saved_acc) : 0;
      uint32_t arity = pred >= ARENA_FIRST && pred < ARENA_END ? word(pred - 12) >> 24 : 0;
      s.k = arity > 4 ? arity - 4 : 0;
      break;
    }
    case OVERFLOW_CHECK_HEAP:
    case OVERFLOW_ERROR:
    case OVERFLOW_LOCAL:
    case OVERFLOW_TRAIL_OUTER_UNIFY:
    case OVERFLOW_ENSURE_HEAP:
      s.k = 508;
      whole_env = true;
      break;
    case OVERFLOW_GET_SKELETON:
    case OVERFLOW_PDL_GET_SKELETON:
      pdl = true;
      break;
    case OVERFLOW_PDL_UNIFY:
    case 16:
      s.k = 508;
      whole_env = pdl = true;
      break;
    case OVERFLOW_FOR_CODE:
    case OVERFLOW_TERM_CREATION:
      s.k = fw == 0 || w0 >= X_AREA_END ? 0 : (X_AREA_END - w0) / 4;
      break;
    default:  // 9 to 14, 17, 18
      whole_env = pdl = true;
      break;
  }
  s.live_end_e = s.e + (whole_env ? ENV_MAX : env_size_at(cp));
  s.pdl_top = s.pdl_bottom = NO_PDL;
  // A routine that keeps a push-down list saves its top; zero means the
  // overflow came from one that keeps none (the copy of a dynamic clause).
  if (pdl && m.saved_base && word(m.saved_base) != 0) {
    s.pdl_top = word(m.saved_base);
    s.pdl_bottom = int32_t(s.b) > int32_t(s.e) ? s.b : s.e + ENV_MAX;
  }
  if (context == OVERFLOW_GET_SKELETON || context == OVERFLOW_PDL_GET_SKELETON)
    if (s.pdl_top != NO_PDL) gc_fill_dead_pdl(s.pdl_top, s.pdl_bottom);
}

// Trailed constants of store_skeleton and vr_numbervars: the cells named by
// the trail entries since the newest choice point that hold a constant are
// lowered by 4 during the collection (and raised back after it).
void adjust_trailed_constants(int32_t delta) {
  if (st.context != 9 && st.context != 14 && st.context != 17 && st.context != 18) return;
  Addr tr = word(st.rbp - rb::TR);
  Addr b = word(st.rbp - rb::B);
  Addr stop = b ? word(b - CP_TR) : 0;
  for (uint32_t guard = 0; tr != stop && tr != 0 && guard < (1u << 26); ++guard) {
    if ((tr & 0xFFFF) == TRAIL_BOTTOM) {
      tr = word(stack_block_of(tr) + TRAIL_LINK);
      continue;
    }
    Addr cell = word(tr);
    if (cell >= ARENA_FIRST && cell < ARENA_END && (word(cell) & 3) == 3) word(cell) += uint32_t(delta);
    tr += 4;
  }
}

void find_boundary() {
  State& s = st;
  Addr fg = 0, fl = 0;
  find_first_blocks(fg, fl);
  s.local_bottom = fl + LOCAL_DATA;
  s.trail_bottom = fg + TRAIL_BOTTOM;
  s.heap_bottom = fg + GLOBAL_DATA;
  s.boundary = s.local_bottom;
  s.chain.clear();
  // The oldest choice point (whose previous-B link is the local bottom) is
  // never examined: reaching it, the boundary is the local bottom.
  for (Addr b = s.rbp; b > s.local_bottom;) {
    Addr prev = word(b - CP_PREV_B);
    if (b != s.rbp && prev > s.local_bottom && prev < b && (word(b - CP_E) & 1)) {
      s.boundary = b;
      break;
    }
    s.chain.push_back(b);
    if (prev <= s.local_bottom || prev >= b) break;
    b = prev;
  }
  std::reverse(s.chain.begin(), s.chain.end());
  if (s.boundary == s.local_bottom) {
    s.trail_boundary = s.trail_bottom;
    s.L = s.heap_bottom;
  } else {
    s.trail_boundary = word(s.boundary - CP_TR);
    s.L = word(s.boundary - CP_H);
  }
  s.h = word(s.rbp - rb::H);
  s.tr = word(s.rbp - rb::TR);
  s.s = word(s.rbp - rb::S);
  if (s.h > s.tr) fatal_error("The heap (or pdl) stack and the trail stack have overlapped");

  // The block map and the bit areas.
  std::memset(block_map, 0, sizeof block_map);
  s.global_blocks.clear();
  walk_region(fg, s.h, GLOBAL_DATA, [&](Addr blk) {
    block_map[blk >> 16] = GLOBAL_BLOCK;
    std::memset(ptr<uint8_t>(blk + MARK_BITS), 0, GLOBAL_DATA - MARK_BITS);
    s.global_blocks.push_back(blk);
  });
  walk_region(fl, s.rbp - 4, LOCAL_DATA, [&](Addr blk) { block_map[blk >> 16] = LOCAL_BLOCK; });
}

// Every choice point from the newest register block down to the boundary
// now counts as old for the next collection (unless it opts out with bit 1).
void set_generation_marks() {
  for (Addr b : st.chain)
    if (!(word(b - CP_E) & 2)) word(b - CP_E) |= 1;
}

// ---- roots --------------------------------------------------------------------

// The environments the current root collection has walked.
FrameMarks visited_envs;

struct RootCollector {
  std::vector<Addr>& out;

  void add(Addr a) { out.push_back(a); }
  void add_range(Addr from, Addr to) {  // [from, to)
    for (Addr a = from; a < to; a += 4) add(a);
  }
  bool in_local(Addr a) const { return kind_of(a) == LOCAL_BLOCK && a >= st.local_bottom; }

  // Words from `from` down to the first 0 word (that word excluded), none
  // below `floor`.
  Addr add_down_to_zero(Addr from, Addr floor = 0) {
    Addr a = from;
    while (a >= floor && in_local(a) && word(a) != 0) add(a), a -= 4;
    return a;
  }

  // An environment chain from e, whose live size is `bytes`.
  void add_env_chain(Addr e, uint32_t bytes) {
    for (uint32_t guard = 0; guard < (1u << 24); ++guard) {
      if (e < st.boundary || !in_local(e)) return;
      if (!visited_envs.mark(e)) return;
      if (bytes > ENV_MAX) bytes = ENV_MAX;
      if (bytes > 12) add_range(e + 12, e + bytes);
      Addr prev = word(e) & ~3u;
      bytes = env_size_at(word(e + 4));
      if (prev >= e) return;
      e = prev;
    }
  }

  void add_choice_point(Addr b, Addr older) {
    Addr alt = word(b - CP_ALT);
    Addr e = word(b - CP_E) & ~3u;
    uint32_t bytes = env_size_at(word(b - CP_CP));
    if (alt & 1) bytes = e >= older ? 258 * 4 : env_size_at(word(older - CP_CP));
    add_env_chain(e, bytes);
    add_saved_arguments(b, alt);
  }

  void add_saved_arguments(Addr b, Addr alt) {
    int row = instruction_at(alt & ~1u);
    Addr a1 = b - CP_A1;
    auto counted = [&](uint32_t n, uint32_t extra_below) {
      add_range(a1 - 4 * (n - 1), a1 + 4);
      if (extra_below) add(a1 - 4 * n - 4 * extra_below);
    };
    switch (row) {
      case I_retry_arity0: case I_trust_arity0: case I_retry_arity0_profiled:
      case I_trust_arity0_profiled: case I_retry_me_else: case I_trust_me:
      case I_retry_me_else_debug: case I_trust_me_debug: case I_pop_choice_fail:
      case I_illegal_alternative: case I_return_to_c_pop_2: case I_return_to_c_1:
        return;
      case I_retry_arity1: case I_trust_arity1: case I_retry_arity1_profiled:
      case I_trust_arity1_profiled: case I_return_to_c_2:
        return counted(1, 0);
      case I_retry_arity2: case I_trust_arity2: case I_retry_arity2_profiled:
      case I_trust_arity2_profiled: case I_return_to_c_3: case I_dynamic_retry:
      case I_dynamic_retry_2: case I_dynamic_retry_bucket: case I_dynamic_retry_hooked:
      case I_dynamic_retry_2_hooked: case I_dynamic_retry_bucket_hooked:
        return counted(2, 0);
      case I_retry_arity3: case I_trust_arity3: case I_retry_arity3_profiled:
      case I_trust_arity3_profiled: case I_return_to_c_4:
        return counted(3, 0);
      case I_retry_arity4: case I_trust_arity4: case I_retry_arity4_profiled:
      case I_trust_arity4_profiled: case I_return_to_c_5:
        return counted(4, 0);
      case I_retry_label_arity1: case I_trust_label_arity1: return counted(1, 1);
      case I_retry_label_arity2: case I_trust_label_arity2: return counted(2, 1);
      case I_retry_label_arity3: case I_trust_label_arity3: return counted(3, 1);
      case I_retry_label_arity4: case I_trust_label_arity4: return counted(4, 1);
      case I_retry_label_arity1_profiled: case I_trust_label_arity1_profiled: return counted(1, 3);
      case I_retry_label_arity2_profiled: case I_trust_label_arity2_profiled: return counted(2, 3);
      case I_retry_label_arity3_profiled: case I_trust_label_arity3_profiled: return counted(3, 3);
      case I_retry_label_arity4_profiled: case I_trust_label_arity4_profiled: return counted(4, 3);
      case I_retry_arityn: case I_trust_arityn: case I_retry_arityn_profiled:
      case I_trust_arityn_profiled: case I_return_to_c_6:
        add_down_to_zero(a1);
        return;
      case I_retry_label_arityn: case I_trust_label_arityn: case I_retry_label_arityn_profiled:
      case I_trust_label_arityn_profiled: {
        Addr zero = add_down_to_zero(a1);
        if (in_local(zero - 8)) add(zero - 8);
        return;
      }
      case I_return_to_c_pop:
        add_range(b - 56, b - 24);
        // The words a routine keeps below its block (a push-down list) end
        // at a 0 word. A service call's block often has none below it: the
        // walk then stops at the choice point the block saved, whose words
        // are not terms (saved registers, and a dynamic call's generation,
        // which taken for a heap pointer would be moved with the heap and
        // hide the procedure's later clauses from that call).
        add_down_to_zero(b - 60, word(b - CP_PREV_B));
        return;
      default:
        if (alt & 1) {
          // A hook frame: its saved registers down to the 0 word below its
          // X registers, except the A4 word of a dynamic instruction's frame,
          // which holds the call's raw generation.
          Addr generation = dyn_choice_generation_slot(b);
          for (Addr a = a1; in_local(a) && word(a) != 0; a -= 4)
            if (a != generation) add(a);
          return;
        }
        fatal_error("Unrecognized choice point");
    }
  }

  // The frame of a register block: from its second word up to its end.
  void add_frame(Addr fw, Addr start_offset) {
    if (!fw) return;
    uint32_t w0 = word(fw);
    if (w0 >= FRAME_BYTES) return;
    Addr end = fw + FRAME_BYTES - (w0 & ~3u);
    Addr start = start_offset ? start_offset : fw + 4;
    add_range(start, end);
  }

  void add_older_frames() {
    std::unordered_set<Addr> frames;
    Addr newest_fw = word(st.rbp - rb::MACHINE_SP);
    frames.insert(newest_fw);
    Addr r = word(st.rbp - rb::PREV_BLOCK);
    for (uint32_t guard = 0; r != 0 && guard < (1u << 20); ++guard) {
      int row = instruction_at(word(r - rb::ALT));
      if (row == I_return_to_c_pop) {
        Addr fw = word(r - rb::MACHINE_SP);
        if (fw && frames.insert(fw).second) add_frame(fw, 0);
        r = word(r - rb::PREV_BLOCK);
      } else if (row == I_return_to_c_pop_2) {
        r = word(r - rb::A1);
      } else {
        r = word(r - CP_PREV_B);
      }
    }
  }

  void add_trail_roots() {
    Addr tr = st.tr;
    Addr stop = st.trail_boundary;
    for (uint32_t guard = 0; tr != stop && guard < (1u << 28); ++guard) {
      if ((tr & 0xFFFF) == TRAIL_BOTTOM) {
        if (stack_block_of(tr) <= stack_block_of(stop)) break;
        tr = word(stack_block_of(tr) + TRAIL_LINK);
        continue;
      }
      Addr cell = word(tr);
      bool old_local = cell > st.local_bottom && cell < st.boundary && in_local(cell);
      bool old_heap = cell > st.heap_bottom && cell < st.L && kind_of(cell) == GLOBAL_BLOCK;
      if (old_local || old_heap) add(cell);
      tr += 4;
    }
  }

  void add_pdl() {
    if (st.pdl_bottom == NO_PDL) return;
    Addr a = st.pdl_top - 4;
    Addr jump = word(stack_block_of(a) + LOCAL_DATA);
    for (uint32_t guard = 0; a >= st.pdl_bottom && guard < (1u << 24); ++guard) {
      if (a == jump && in_local(a)) {
        Addr blk = stack_block_of(a);
        a = word(blk + LOCAL_DATA + 4);
        jump = word(stack_block_of(a) + LOCAL_DATA);
        continue;
      }
      if (!in_local(a)) break;
      add(a);
      a -= 4;
    }
  }

  void add_term_stack() {
    const StackMachineLinks& m = stack_machine();
    if (!m.term_stack_first || !m.term_stack_top) return;
    Addr top = word(m.term_stack_top);
    for (Addr blk = word(m.term_stack_first); blk != 0; blk = word(blk)) {
      bool last = (top & ~1023u) == blk;
      add_range(blk + 4, last ? top : blk + 1024);
      if (last) return;
    }
  }
};

void add_unifier_cells(std::vector<Addr>& out, std::vector<Addr>& cells) {
  if (st.context != OVERFLOW_PDL_UNIFY && st.context != 16) return;
  if (st.pdl_bottom == NO_PDL) return;
  Addr c = word(st.pdl_bottom) - 4;
  if ((c & 3) == 0 && in_segment(c)) {
    Addr blk = stack_block_of(c);
    Addr end = std::min<Addr>(c + 1020, blk == stack_block_of(st.h) ? st.h : block_top(blk));
    for (Addr a = c; a < end && !functor_or_box(word(a)); a += 4) cells.push_back(a);
  }
  out.push_back(st.pdl_bottom + 4);
}

}  // namespace

namespace gc {

void collect_roots(Roots& roots) {
  roots.words.clear();
  roots.unifier_cells.clear();
  RootCollector rc{roots.words};
  visited_envs.clear();
  const StackMachineLinks& m = stack_machine();
  if (st.e_unprotected && st.live_end_e > st.e + 12) rc.add_range(st.e + 12, st.live_end_e);
  if (st.e_unprotected) visited_envs.mark(st.e);
  Addr older = st.boundary;
  for (Addr b : st.chain) {
    rc.add_choice_point(b, older);
    older = b;
  }
  if (st.e_unprotected) rc.add_env_chain(word(st.e) & ~3u, env_size_at(word(st.e + 4)));
  if (m.saved_acc) rc.add(m.saved_acc);
  if (m.saved_acc2) rc.add(m.saved_acc2);
  if (st.x_end) rc.add_range(st.x_start, st.x_end);
  rc.add_older_frames();
  rc.add_trail_roots();
  add_unifier_cells(roots.words, roots.unifier_cells);
  rc.add_pdl();
  rc.add_term_stack();
  std::sort(roots.words.begin(), roots.words.end());
  roots.words.erase(std::unique(roots.words.begin(), roots.words.end()), roots.words.end());
}

}  // namespace gc

namespace {

// The live part of the newest block's emulator frame.
void set_x_root_range() {
  Addr fw = word(st.rbp - rb::MACHINE_SP);
  st.x_start = st.x_end = 0;
  if (!fw) return;
  uint32_t w0 = word(fw);
  if (w0 >= FRAME_BYTES) return;
  st.x_end = fw + FRAME_BYTES - (w0 & ~3u);
  st.x_start = st.x_end - 56 - 4 * st.k;
  if (st.x_start < fw - (w0 & ~3u) + 4) st.x_start = fw - (w0 & ~3u) + 4;
}

// Block words 8 and 9 of the skeleton routines after contexts 4 and 8.
void skeleton_offsets_after() {
  if (st.context != OVERFLOW_GET_SKELETON && st.context != OVERFLOW_PDL_GET_SKELETON) return;
  Addr fw = word(st.rbp - rb::MACHINE_SP);
  Addr frame = fw ? fw - (word(fw) & ~3u) : 0;
  Addr b = frame ? word(frame + FRAME_TEMP2) & ~3u : 0;
  if (b == 0) b = st.h;
  Addr blk = stack_block_of(b);
  if (kind_of(blk) != GLOBAL_BLOCK) return;
  word(blk + SKELETON_BASE) = b;
  word(blk + SKELETON_OFFSET) = 0;
  Addr last = stack_block_of(st.h);
  for (Addr prev = blk; prev != last;) {
    Addr next = stack_block_of(word(prev + RING));
    if (next <= prev) break;
    uint32_t off = word(prev + SAVED_TOP) - word(prev + SKELETON_BASE);
    word(next + SKELETON_OFFSET) = off;
    word(next + SKELETON_BASE) = next + GLOBAL_DATA - off;
    prev = next;
  }
}

void trace(const char* text) {
  if (gc_quiet()) return;
  trace_printf("%s", text);
}

}  // namespace

uint32_t heap_gc(uint32_t context) {
  if (!gc_quiet()) {
    flush_engine_output();
    trace_printf("[ * Garbage Collection of the Heap Started * ]\n");
  }
  setup_context(context);
  find_boundary();
  st.started_ms = cpu_time_ms();
  st.cells_before = gc_cells_between(st.L, st.h);
  st.garbage_cells = st.cells_before;
  set_x_root_range();
  ++depth;
  st.e_unprotected = st.e >= st.b;
  adjust_trailed_constants(-4);
  set_generation_marks();

  Roots roots;
  int32_t t0 = cpu_time_ms();
  int64_t live = 0;
  // The root list and the marker's work list come from the host's memory.
  // Marking changes only mark bits, which every collection clears first: a
  // collection that cannot get that memory collects nothing and leaves the
  // stacks as they were, so that the overflow handler goes on to expanding
  // (or reports that the space is exhausted).
  bool marked_all = true;
  try {
    collect_roots(roots);
    live = mark_from_roots(roots);
  } catch (const std::bad_alloc&) {
    marked_all = false;
    live = st.cells_before;
  }
  st.garbage_cells = st.cells_before - live;
  if (!gc_quiet()) trace_printf("[ %8ld : Tracing and Marking Time in Milliseconds ]\n", long(cpu_time_ms() - t0));
  if (marked_all) gc_report_after_marking();
  int64_t garbage = st.garbage_cells;
  if (garbage > st.cells_before) fatal_error("impossible garbage_cells count");
  if (garbage <= 0) {
    trace("[          : Compacting and Relocating Punted ]\n");
  } else if (!compact(roots)) {
    trace("[          : Compacting and Relocating Punted ]\n");
  } else if (live == 0) {
    trace("[          : Compacting and Relocating Optimized ]\n");
  }
  // Registers back into the newest register block.
  word(st.rbp - rb::H) = st.h;
  word(st.rbp - rb::TR) = st.tr;
  const StackMachineLinks& m = stack_machine();
  Addr b = word(st.rbp - rb::B);
  if (m.saved_hb && b) word(m.saved_hb) = word(b - CP_H);
  adjust_trailed_constants(4);
  skeleton_offsets_after();
  gc_count_collection(st.cells_before - gc_cells_between(st.L, st.h), cpu_time_ms() - st.started_ms);
  if (depth > 0 && --depth == 0 && deferred_event != 0) {
    int32_t event = deferred_event;
    deferred_event = 0;  // delivered once
    V9000062(event);
  }
  trace("[ Garbage Collection of the Heap Finished ]\n\n");
  return uint32_t(std::max<int64_t>(garbage, 0) * 4);
}

void gc_fill_dead_pdl(Addr top, Addr bottom) {
  Addr a = top - 4;
  for (uint32_t guard = 0; a >= bottom + 4 && guard < (1u << 24); ++guard) {
    Addr last = word(a), first = word(a - 4);
    if (first == 0) {
      if (last >= a) break;
      a = last - 4;
      continue;
    }
    if (first <= last && last - first < (1u << 26))
      for (Addr c = first; c <= last; c += 4) word(c) = ATOM_NIL;
    a -= 8;
  }
  Addr r = register_block_pointer();
  if (!r) return;
  Addr s = word(r - rb::S), a3 = word(r - rb::A3);
  if (s && s <= a3 && a3 - s < (1u << 26))
    for (Addr c = s; c <= a3; c += 4) word(c) = ATOM_NIL;
}

void gc_clear_env_marks(Addr limit, Addr chain) {
  Addr r = register_block_pointer();
  if (!r) return;
  for (Addr e = word(r - rb::E) & ~3u; e >= limit && e != 0;) {
    word(e) &= ~1u;
    Addr prev = word(e) & ~3u;
    if (prev >= e) break;
    e = prev;
  }
  for (Addr b = chain; b > limit && b != 0;) {
    for (Addr e = word(b - CP_E) & ~3u; e >= limit && e != 0 && (word(e) & 1);) {
      word(e) &= ~1u;
      Addr prev = word(e) & ~3u;
      if (prev >= e) break;
      e = prev;
    }
    Addr prev = word(b - CP_PREV_B);
    if (prev >= b) break;
    b = prev;
  }
}

int32_t gc_depth() { return depth; }

void gc_depth_raise() { ++depth; }

void gc_depth_lower() {
  if (depth > 0 && --depth == 0 && deferred_event != 0) {
    int32_t event = deferred_event;
    deferred_event = 0;  // delivered once
    V9000062(event);
  }
}

namespace {
void park_event(int32_t event) { deferred_event = event; }
void clear_state() {
  depth = 0;
  deferred_event = 0;
}
}  // namespace

void install_heap_collector() {
  StackMachineLinks links = stack_machine();
  links.heap_gc = heap_gc;
  links.gc_fill_dead_pdl = gc_fill_dead_pdl;
  set_stack_machine_links(links);
  engine_services.gc_depth = gc_depth;
  engine_services.park_gc_event = park_event;
  engine_services.clear_collector_state = clear_state;
  set_gc_depth_probe(gc_depth);
}

}  // namespace vr

extern "C" int32_t V9002454(void) { return int32_t(vr::heap_gc(0)); }
