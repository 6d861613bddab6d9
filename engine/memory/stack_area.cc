// The stack areas (see stack_area.h): start-up, placing the blocks that an
// expansion asks for, the region headers, purging and trimming.
//
// Blocks are 64 KB-aligned heap blocks of 0xFFFC bytes from the code-space
// allocator. all_blocks keeps every stack block in ascending address order;
// the first global_count blocks are the global region and the next
// local_count the local region, so every global block lies below every local
// block. The relinking writes each region's numbers, previous-block words and
// ring links from that rule.
#include "memory/stack_area.h"

#include <algorithm>

#include "control/regions.h"
#include "control/report.h"
#include "io/token_buffer.h"
#include "memory/alloc.h"
#include "memory/stack_machine.h"
#include "memory/stack_planner.h"
#include "memory/stack_shifter.h"

namespace vr {

SavedTops saved_tops = {};

namespace {

using namespace stack_block;

Addr area_at = 0;

// The placement lists of the request being served.
Addr fit_blocks = NO_BLOCK;
Addr local_move_blocks = NO_BLOCK;
Addr both_move_blocks = NO_BLOCK;

Addr& next_of(Addr block) { return word(block + NEXT_ALL); }

void push(Addr& list, Addr block) {
  CriticalRegion region;
  next_of(block) = list;
  list = block;
}

// Gives every block of a list back to the heap; `trace` names each one.
void discharge(Addr& list, bool trace) {
  while (list != NO_BLOCK) {
    Addr b = list;
    list = next_of(b);
    if (trace && tracing(TRACE_SHIFT))
      trace_printf("[ Shift: discharged a block at %lx ]\n", (unsigned long)b);
    raw_free_space(BYTES, b);
  }
}

// The region's block that a saved top lies in (its first block before the machine runs).
Addr top_block(Addr top, Addr first) { return top ? stack_block_of(top) : first; }

int32_t blocks_for(uint32_t bytes) { return int32_t((uint64_t(bytes) + BYTES - 1) / BYTES); }

}  // namespace

StackArea* stack_area() { return area_at ? ptr<StackArea>(area_at) : nullptr; }
Addr stack_area_address() { return area_at; }

Addr nth_stack_block(const StackArea& area, int32_t n) {
  Addr b = area.all_blocks;
  for (int32_t i = 0; i < n && b != NO_BLOCK; ++i) b = next_of(b);
  return b;
}

// ---- sorting and merging -------------------------------------------------------------

Addr merge_block_lists(Addr a, Addr b) {
  Addr head = NO_BLOCK;
  Addr* tail = &head;
  while (a != NO_BLOCK && b != NO_BLOCK) {
    Addr& lower = b < a ? b : a;  // on a tie the first operand's element
    *tail = lower;
    tail = &next_of(lower);
    lower = next_of(lower);
  }
  *tail = a != NO_BLOCK ? a : b;
  return head;
}

// Natural merge sort: runs grow at their tail with larger blocks and at their
// head with smaller ones; runs are then merged pairwise.
Addr sort_block_list(Addr list) {
  if (list == NO_BLOCK) return list;
  constexpr int MAX_RUNS = 64;
  Addr runs[MAX_RUNS];
  int n = 0;
  while (list != NO_BLOCK) {
    Addr head = list, tail = list;
    list = next_of(list);
    next_of(head) = NO_BLOCK;
    while (list != NO_BLOCK && (list > tail || list < head)) {
      Addr b = list;
      list = next_of(b);
      if (b > tail) {
        next_of(tail) = b;
        next_of(b) = NO_BLOCK;
        tail = b;
      } else {
        next_of(b) = head;
        head = b;
      }
    }
    // Keep the run stack short by merging as runs arrive (binary counter).
    runs[n++] = head;
    while (n == MAX_RUNS || (n >= 2 && list == NO_BLOCK)) {
      runs[n - 2] = merge_block_lists(runs[n - 2], runs[n - 1]);
      --n;
    }
  }
  while (n >= 2) {
    runs[n - 2] = merge_block_lists(runs[n - 2], runs[n - 1]);
    --n;
  }
  return runs[0];
}

// ---- start-up ---------------------------------------------------------------------------

void alloc_initial_stacks() {
  // Minimums not read yet count as the smallest region, one block.
  uint64_t size =
      uint64_t(std::max(global_minimum_bytes, BYTES)) + std::max(local_minimum_bytes, BYTES) + 4096;
  if (size >= ARENA_END || init_memory(uint32_t(size), 0x10000) < 0)
    fatal_error("Not enough memory to start up");
}

namespace {

StackArea& new_stack_area(int32_t l, int32_t g) {
  Addr a = get_memory(sizeof(StackArea), 4, 0, 1);
  if (a == NO_BLOCK)
    fatal_error("Failed to obtain memory (%ld bytes) when starting up", long(sizeof(StackArea)));
  StackArea& s = *ptr<StackArea>(a);
  s = StackArea{NO_BLOCK, NO_BLOCK, NO_BLOCK, g, g, NO_BLOCK, NO_BLOCK, l, l, NO_BLOCK, 0};
  area_at = a;
  return s;
}

}  // namespace

void init_stack_area() {
  if (area_at) fatal_error("Attempted to reinitialize the stack area");
  int32_t g = blocks_for(global_minimum_bytes);
  int32_t l = blocks_for(local_minimum_bytes);
  StackArea& s = new_stack_area(l, g);
  if (obtain_stack_blocks(s, BlockRequest{0, 0, REGION_GLOBAL, g, g, g}) == PLACED_NOTHING)
    fatal_error("Not enough global region memory to start up");
  adopt_new_blocks(s);
  if (obtain_stack_blocks(s, BlockRequest{0, 0, REGION_LOCAL, l, l, l}) == PLACED_NOTHING)
    fatal_error("Not enough local region memory to start up");
  adopt_new_blocks(s);
  link_global_region(s);
  link_local_region(s);
}

void start_stack_areas() {
  read_stack_minimums();
  alloc_initial_stacks();
  init_stack_area();
  install_stack_services();
  reset_memplan();
}

void discard_stack_area() {
  if (!area_at) return;
  StackArea& s = *stack_area();
  discharge(fit_blocks, false);
  discharge(local_move_blocks, false);
  discharge(both_move_blocks, false);
  discharge(s.new_blocks, false);
  discharge(s.all_blocks, false);
  free_memory(area_at, sizeof(StackArea));
  area_at = 0;
  saved_tops = {};
}

// ---- placing blocks --------------------------------------------------------------------

PlacerResult obtain_stack_blocks(StackArea& area, const BlockRequest& rq) {
  {
    CriticalRegion region;
    discharge(fit_blocks, false);
    discharge(local_move_blocks, false);
    discharge(both_move_blocks, false);
    discharge(area.new_blocks, false);
    area.new_count = 0;
  }
  int32_t a = 0, b = 0, c = 0;
  while (a != rq.minimum && b != rq.wanted && c != rq.maximum) {
    Addr x = get_memory(BYTES, SLOT, rq.after, 1);
    if (x == NO_BLOCK) break;
    if (tracing(TRACE_SHIFT))
      trace_printf("[ Shift: allocated new block at %lx ]\n", (unsigned long)x);
    word(x + FLAGS) = 0;
    if (rq.kind == REGION_GLOBAL) {
      if (x <= rq.after) {
        push(both_move_blocks, x);
        ++c;
      } else if (x <= rq.before) {
        push(fit_blocks, x);
        ++a, ++b, ++c;
      } else {
        push(local_move_blocks, x);
        ++b, ++c;
      }
    } else {
      if (x > rq.after) {
        push(fit_blocks, x);
        ++a, ++b, ++c;
      } else if (x > rq.before) {
        push(local_move_blocks, x);
        ++b, ++c;
      } else {
        push(both_move_blocks, x);
        ++c;
      }
    }
  }
  PlacerResult result;
  if (a == rq.minimum)
    result = PLACED_FIT;
  else if (b == rq.wanted)
    result = PLACED_LOCAL_MOVES;
  else if (c == rq.maximum)
    result = PLACED_BOTH_MOVE;
  else if (a > 0)
    result = PLACED_FIT;
  else if (b > 0)
    result = PLACED_LOCAL_MOVES;
  else if (c > 0)
    result = PLACED_BOTH_MOVE;
  else
    result = PLACED_NOTHING;

  CriticalRegion region;
  switch (result) {
    case PLACED_FIT:
      discharge(local_move_blocks, true);
      discharge(both_move_blocks, true);
      area.new_blocks = fit_blocks;
      area.new_count = a;
      break;
    case PLACED_LOCAL_MOVES:
      discharge(both_move_blocks, true);
      area.new_blocks =
          merge_block_lists(sort_block_list(fit_blocks), sort_block_list(local_move_blocks));
      area.new_count = b;
      break;
    case PLACED_BOTH_MOVE:
      area.new_blocks = merge_block_lists(
          merge_block_lists(sort_block_list(fit_blocks), sort_block_list(local_move_blocks)),
          sort_block_list(both_move_blocks));
      area.new_count = c;
      break;
    case PLACED_NOTHING:
      area.new_blocks = NO_BLOCK;
      area.new_count = 0;
      break;
  }
  fit_blocks = local_move_blocks = both_move_blocks = NO_BLOCK;
  area.new_blocks = sort_block_list(area.new_blocks);
  return result;
}

void adopt_new_blocks(StackArea& area) {
  CriticalRegion region;
  area.all_blocks = merge_block_lists(area.all_blocks, sort_block_list(area.new_blocks));
  area.new_blocks = NO_BLOCK;
  area.new_count = 0;
}

// ---- region headers --------------------------------------------------------------------

namespace {

// Writes the headers of `count` blocks from `first`; returns the last block.
Addr link_region(Addr first, int32_t count, uint32_t data_start, bool global) {
  Addr prev = NO_BLOCK, b = first;
  for (int32_t i = 0; i < count && b != NO_BLOCK; ++i) {
    word(b + NUMBER) = uint32_t(i);
    word(b + FLAGS) |= FLAG_LIVE;
    if (global) {
      word(b + TRAIL_BOTTOM) = 0;
      if (i == 0) word(b + TRAIL_LINK) = 0;
    }
    if (prev != NO_BLOCK) word(prev + RING) = b + data_start;
    word(b + PREV) = prev;
    prev = b;
    b = next_of(b);
  }
  if (prev != NO_BLOCK) word(prev + RING) = first + data_start;
  return prev;
}

}  // namespace

void link_global_region(StackArea& area) {
  CriticalRegion region;
  area.first_global = area.all_blocks;
  area.last_global = link_region(area.first_global, area.global_count, GLOBAL_DATA, true);
}

void link_local_region(StackArea& area) {
  CriticalRegion region;
  area.first_local = area.last_global == NO_BLOCK ? area.all_blocks : next_of(area.last_global);
  area.last_local = link_region(area.first_local, area.local_count, LOCAL_DATA, false);
}

void take_stack_tops() {
  StackArea* s = stack_area();
  if (!s) return;
  saved_tops.first_global = s->first_global;
  saved_tops.first_local = s->first_local;
  Addr r = register_block_pointer();
  saved_tops.register_block = r;
  saved_tops.H = r ? word(r - regblock_word::H) : 0;
  saved_tops.TR = r ? word(r - regblock_word::TR) : 0;
  saved_tops.h_number = r ? int32_t(block_number(saved_tops.H)) : -1;
  saved_tops.register_block_number = r ? int32_t(block_number(r)) : -1;
}

// ---- purging and trimming ----------------------------------------------------------------

void purge_block(StackArea& area, int which) {
  bool global = which == 1;
  Addr top = global ? top_block(saved_tops.H, area.first_global)
                    : top_block(saved_tops.register_block, area.first_local);
  Addr victim;
  {
    CriticalRegion region;
    victim = next_of(top);
    if (victim == NO_BLOCK) return;
    next_of(top) = next_of(victim);
    if (global)
      --area.global_count;
    else
      --area.local_count;
  }
  free_memory(victim, BYTES);
  if (tracing(TRACE_MEMPLAN))
    trace_printf("[ Memplan: purged %s block at %lx ]\n", global ? "global" : "local",
                 (unsigned long)victim);
}

void purge_global_block(StackArea& area) {
  if (tracing(TRACE_MEMPLAN)) trace_printf("[ Memplan: trying to purge a global block ]\n");
  int32_t in_use = saved_tops.h_number + 1;
  int32_t u = in_use > area.global_min ? in_use : area.global_min;
  if (area.global_count - u < 1) {
    overflow_reason() = 19;
    handle_overflow();
    take_stack_tops();
  }
  purge_block(area, 1);
  link_global_region(area);
}

void trim_stack_area(StackArea& area) {
  int32_t gu = saved_tops.h_number + 1;  // none in use before the machine runs
  int32_t lu = saved_tops.register_block_number + 1;
  int32_t fg = area.global_count - (gu > area.global_min ? gu : area.global_min);
  int32_t fl = area.local_count - (lu > area.local_min ? lu : area.local_min);
  if (fg < 0) fg = 0;
  if (fl < 0) fl = 0;
  if (tracing(TRACE_TRIM)) {
    trace_printf("[ Trim: stack area manager freeing %d of %d global blocks ]\n", int(fg),
                 int(area.global_count));
    trace_printf("[ Trim: stack area manager freeing %d of %d local blocks ]\n", int(fl),
                 int(area.local_count));
  }
  Addr cut_off;
  {
    CriticalRegion region;
    area.global_count -= fg;
    area.local_count -= fl;
    if (fg > 0) {
      Addr b = area.last_global;
      for (int32_t i = 0; i < fg; ++i) {
        word(b + FLAGS) = (word(b + FLAGS) & ~FLAG_LIVE) | FLAG_DONE;
        b = word(b + PREV);
      }
      shift_stacks(0, area, SHIFT_MODE_TRIM, SHIFT_LOCAL);
    }
    Addr last = nth_stack_block(area, area.global_count + area.local_count - 1);
    cut_off = next_of(last);
    next_of(last) = NO_BLOCK;
    link_global_region(area);
    link_local_region(area);
  }
  discharge(cut_off, false);
}

// The steps run in this order: the stack tops are taken before the stacks are
// trimmed (a trim may shift the local region), and the term stack and the
// stack blocks are given back before the heap is trimmed, so that the heap can
// return their memory too. Before the stack areas exist only the stack steps
// are left out.
void trimcore() {
  if (tracing(TRACE_TRIM)) trace_printf("[ Trim: trimming core ]\n");
  StackArea* s = stack_area();
  if (s) take_stack_tops();
  free_token_buffer();
  if (s) trim_stack_area(*s);
  if (stack_machine().term_stack_reset) stack_machine().term_stack_reset();
  trim_heap();
  reset_memplan();
}

}  // namespace vr

extern "C" void V9003045(void) { vr::trimcore(); }
