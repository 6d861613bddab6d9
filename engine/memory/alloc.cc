// The allocation paths, filing of free blocks, the front end and the C
// clients' VR_malloc/VR_free (see alloc.h; records in heap_state.h).
//
// Every change of a list, the cache, the tree or the counters runs inside
// critical region class 1. Trace lines ("+T" 0x20, "Mem") are printed outside
// it, except free_mem's lines for the remainders a step files, which keep
// their place before the step's own line.
#include "memory/alloc.h"

#include <cstring>

#include "control/regions.h"
#include "control/report.h"
#include "memory/heap_services.h"
#include "memory/heap_state.h"
#include "vr/stream.h"
#include "vr/vr_streams.h"

namespace vr {

Addr heap_state_address = 0;

namespace {

bool trace_mem() { return tracing(TRACE_MEM); }

// Unlinks the first block of a list head word.
Addr pop(uint32_t& head) {
  Addr b = head;
  head = block_next(b);
  return b;
}

void push(uint32_t& head, Addr b) {
  block_next(b) = head;
  head = b;
}

// ---- the steps --------------------------------------------------------------------

// Exact list of the size, else the exact cache (refilled from the lowest power list).
Addr exact_step(uint32_t s) {
  HeapState& h = heap();
  uint32_t k = exact_list_of(s);
  if (h.exact_lists[k] != HEAP_END) {
    Addr b;
    {
      CriticalRegion region;
      b = pop(h.exact_lists[k]);
      h.free_estimate -= s;
    }
    if (trace_mem()) trace_line("Mem", "Exact list -> %lx", (unsigned long)b);
    return b;
  }
  Addr carved;
  {
    CriticalRegion region;
    if (h.exact_cache == HEAP_END) {
      for (uint32_t p = 0; p < POWER_LISTS; ++p) {
        if (h.power_lists[p] == HEAP_END) continue;
        Addr b = pop(h.power_lists[p]);
        uint32_t size = block_size(b);
        if (size > EXACT_CACHE_MAX) {
          free_mem_in_region(b + EXACT_CACHE_MAX, size - EXACT_CACHE_MAX);
          block_size(b) = EXACT_CACHE_MAX;
        }
        block_next(b) = HEAP_END;
        h.exact_cache = b;
        break;
      }
    }
    if (h.exact_cache == HEAP_END) return 0;
    carved = h.exact_cache;
    uint32_t rest = block_size(carved) - s;
    h.free_estimate -= s;
    if (rest > EXACT_MAX) {
      Addr cache = carved + s;
      block_next(cache) = HEAP_END;
      block_size(cache) = rest;
      h.exact_cache = cache;
    } else {
      h.exact_cache = HEAP_END;
      free_mem_in_region(carved + s, rest);
    }
  }
  if (trace_mem()) trace_line("Mem", "Exact cache -> %lx", (unsigned long)carved);
  return carved;
}

// Files the pieces after and before an allocation taken from a free block.
void file_pieces(Addr block, uint64_t block_end, Addr start, uint32_t s) {
  uint64_t after = block_end - (uint64_t(start) + s);
  if (after >= 4) free_mem_in_region(start + s, uint32_t(after));
  if (start - block >= 4) free_mem_in_region(block, start - block);
}

// First fit from the size's own power list upwards.
Addr power_step(uint32_t s, uint32_t a) {
  HeapState& h = heap();
  for (uint32_t p = power_index_of(s); p < POWER_LISTS; ++p) {
    uint32_t* link = &h.power_lists[p];
    for (Addr b = *link; b != HEAP_END; link = &block_next(b), b = *link) {
      uint64_t end = uint64_t(b) + block_size(b);
      uint64_t start = round_up_to(b, a);
      if (start + s > end) continue;
      {
        CriticalRegion region;
        *link = block_next(b);
        h.free_estimate -= s;
        file_pieces(b, end, Addr(start), s);
      }
      if (trace_mem()) trace_line("Mem", "Power list %d -> %lx", int(p), (unsigned long)start);
      return Addr(start);
    }
  }
  return 0;
}

// A block from the smallest non-empty exact list larger than s, from 128 bytes down.
Addr split_step(uint32_t s) {
  HeapState& h = heap();
  for (int k = EXACT_LISTS - 1; k >= 0 && exact_list_size(k) > s; --k) {
    if (h.exact_lists[k] == HEAP_END) continue;
    Addr b;
    {
      CriticalRegion region;
      b = pop(h.exact_lists[k]);
      h.free_estimate -= s;
      free_mem_in_region(b + s, exact_list_size(k) - s);
    }
    if (trace_mem())
      trace_line("Mem", "From exact list of size %2d -> %lx", int(exact_list_size(k)), (unsigned long)b);
    return b;
  }
  return 0;
}

Addr power_path(uint32_t s, uint32_t a) {
  for (int round = 0; round < 2; ++round) {
    if (Addr b = power_step(s, a)) return b;
    if (Addr b = tree_step(s, a, 0)) return b;
    if (round == 0 && !congeal_if_worthwhile()) break;
  }
  return 0;
}

Addr large_path(uint32_t s, uint32_t a, Addr hint) {
  if (Addr b = tree_step(s, a, hint)) return b;
  if (congeal_if_worthwhile()) return tree_step(s, a, hint);
  return 0;
}

void trace_tree_insertion(Addr block, uint32_t size) {
  if (size > EXACT_MAX && holds_segment_piece(block, size))
    trace_line("Mem", "Inserting into tree with %d nodes", int(memtree_count(heap().memtree)));
}

}  // namespace

// ---- shared with the other allocator files ----------------------------------------

void file_block(Addr block, uint32_t size) {
  HeapState& h = heap();
  if (size < 4) return;
  if (size <= EXACT_MAX) {
    push(h.exact_lists[exact_list_of(size)], block);
  } else if (holds_segment_piece(block, size)) {
    block_size(block) = size;
    memtree_insert(block);
  } else {
    block_size(block) = size;
    push(h.power_lists[power_index_of(size)], block);
  }
}

Addr small_path(uint32_t s) {
  for (int round = 0; round < 2; ++round) {
    if (Addr b = exact_step(s)) return b;
    if (Addr b = power_step(s, 4)) return b;
    if (Addr b = split_step(s)) return b;
    if (Addr b = tree_step(s, 4, 0)) return b;
    if (round == 0 && !congeal_if_worthwhile()) break;
  }
  return 0;
}

Addr tree_step(uint32_t s, uint32_t a, Addr hint) {
  HeapState& h = heap();
  if (h.memtree == HEAP_END) return 0;
  Addr b;
  if (s <= SEGMENT_PIECE && a <= SEGMENT_ALIGN) {
    b = memtree_lowest_at_or_above(hint);
    if (b == 0) b = h.memtree;
  } else {
    b = memtree_first_fit(s, a);
    if (b == 0) return 0;
  }
  uint64_t end = uint64_t(b) + block_size(b);
  uint64_t start = round_up_to(b, a);
  if (start + s > end) {  // only for an alignment that is no power of two
    if ((b = memtree_first_fit(s, a)) == 0) return 0;
    end = uint64_t(b) + block_size(b);
    start = round_up_to(b, a);
  }
  if (start < hint) {
    uint64_t at_hint = round_up_to(hint, a);
    if (at_hint + s <= end) start = at_hint;
  }
  {
    CriticalRegion region;
    memtree_remove(b);
    h.free_estimate -= s;
    file_pieces(b, end, Addr(start), s);
  }
  if (trace_mem()) trace_line("Mem", "Large list -> %lx", (unsigned long)start);
  return Addr(start);
}

// ---- the allocator proper -----------------------------------------------------------

Addr get_memory(uint32_t size, uint32_t alignment, Addr hint, int may_expand) {
  if (trace_mem())
    trace_line("Mem", "get_memory(%ld, %ld, %lx)", long(size), long(alignment), (unsigned long)hint);
  // No block can reach beyond the arena's offsets.
  if (size >= ARENA_END - ARENA_FIRST || alignment > ARENA_END / 2) return HEAP_END;
  uint32_t s = size < 4 ? 4 : uint32_t(round_up_to(size, 4));
  uint32_t a = alignment < 4 ? 4 : alignment;
  Addr b;
  if (s <= EXACT_MAX && a == 4) {
    b = small_path(s);
  } else if (s == SEGMENT_PIECE && a == SEGMENT_ALIGN) {
    b = large_path(s, a, hint);
  } else if (s < POWER_PATH_LIMIT) {
    b = power_path(s, a);
  } else {
    b = large_path(s, a, 0);
  }
  if (b == 0 && may_expand == 1 && expand_heap(s, a) == 1) b = tree_step(s, a, hint);
  return b == 0 ? HEAP_END : b;
}

void free_mem(Addr block, uint32_t size) {
  CriticalRegion region;
  free_mem_in_region(block, size);
}

void free_mem_in_region(Addr block, uint32_t size) {
  if (trace_mem()) {
    trace_line("Mem", "free_mem(%lx, %ld)", (unsigned long)block, long(size));
    trace_tree_insertion(block, size);
  }
  file_block(block, size);
}

void free_memory(Addr block, uint32_t size) {
  // Rounded as get_memory rounds: a block asked for with 0 to 3 bytes holds 4.
  uint32_t rounded = size < 4 ? 4 : uint32_t(round_up_to(size, 4));
  if (trace_mem()) {
    trace_line("Mem", "free_memory(%lx, %ld)", (unsigned long)block, long(size));
    trace_line("Mem", "free_mem(%lx, %ld)", (unsigned long)block, long(rounded));
    trace_tree_insertion(block, rounded);
  }
  CriticalRegion region;
  file_block(block, rounded);
  heap().free_estimate += int32_t(rounded);
  freed_since_congeal() += rounded;
}

// ---- the front end -------------------------------------------------------------------

Addr raw_align_space(uint32_t size, uint32_t alignment) {
  Addr b = try_raw_align_space(size, alignment);
  if (b == HEAP_END) heap_out_of_space("out of space");
  return b;
}

Addr try_raw_align_space(uint32_t size, uint32_t alignment) {
  Addr b;
  if (size > SEGMENT_PIECE) {
    if ((b = get_memory(size, alignment, 0, 1)) != HEAP_END) return b;
    if (stacks_movable()) trim_core();
  } else {
    if ((b = get_memory(size, alignment, 0, 0)) != HEAP_END) return b;
    if (stacks_movable()) {
      save_stack_tops();
      purge_global_block();
      if ((b = get_memory(size, alignment, 0, 1)) != HEAP_END) return b;
      trim_core();
    }
  }
  return get_memory(size, alignment, 0, 1);
}

// ---- statistics and diagnostics ------------------------------------------------------

namespace {
Addr image_data_lo = 0, image_data_hi = 0;
}

void set_image_data_bounds(Addr lo, Addr hi) {
  image_data_lo = lo;
  image_data_hi = hi;
}

bool image_data_contains(Addr a) {
  Addr lo = image_data_lo < image_data_hi ? image_data_lo : image_data_hi;
  Addr hi = image_data_lo < image_data_hi ? image_data_hi : image_data_lo;
  return a >= lo && uint64_t(a) + 4 <= hi;
}

void code_statistic(int32_t* code, int32_t* zero) {
  int32_t used, free;
  memory_statistic(&used, &free);
  *code = used - int32_t(stack_region_bytes());
  *zero = 0;
}

void memory_statistic(int32_t* used, int32_t* free) {
  HeapState& h = heap();
  uint32_t image = image_data_hi > image_data_lo ? image_data_hi - image_data_lo
                                                 : image_data_lo - image_data_hi;
  *free = h.free_estimate;
  *used = int32_t(image + h.arena_total - uint32_t(h.free_estimate));
}

// ---- small routines -----------------------------------------------------------------------

int compare_strings(const char* a, const char* b) {
  auto* x = reinterpret_cast<const unsigned char*>(a);
  auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) ++x, ++y;
  return int(*x) - int(*y);
}

int compare_strings_signed(const char* a, const char* b) {
  auto* x = reinterpret_cast<const signed char*>(a);
  auto* y = reinterpret_cast<const signed char*>(b);
  while (*x && *x == *y) ++x, ++y;
  return int(*x) - int(*y);
}

int32_t round_up(int32_t n, int32_t m) {
  int32_t r = n % m;
  if (r == 0) return n;
  return n > 0 ? n + (m - r) : n - r;
}

}  // namespace vr

// ---- exports ------------------------------------------------------------------------------

extern "C" {

uint32_t V9002813(uint32_t size, uint32_t alignment) { return vr::raw_align_space(size, alignment); }
uint32_t V9002815(uint32_t size) { return vr::raw_get_space(size); }
void V9002814(uint32_t size, uint32_t block) { vr::raw_free_space(size, block); }
void V9002616(int32_t* used, int32_t* free) { vr::memory_statistic(used, free); }
void V9002265(int32_t* code, int32_t* zero) { vr::code_statistic(code, zero); }

// The header's first word holds the size the client asked for; the client's
// pointer is the block plus 8, keeping the block's 8-byte alignment.
// A size the arena cannot hold, or memory that cannot be had, gives a null
// pointer with VR_errno 1024 ("Not enough memory"), as C callers of an
// allocator expect; it never ends the process.
void* VR_malloc(uint32_t n) {
  constexpr uint32_t header = 8;
  vr::Addr block = n > vr::ARENA_END - vr::ARENA_FIRST - header ? vr::HEAP_END : vr::try_raw_align_space(n + header, 8);
  if (block == vr::HEAP_END) {
    VR_errno = vr::ERR_NO_MEMORY;
    return nullptr;
  }
  vr::word(block) = n;
  return vr::ptr<unsigned char>(block + header);
}

void VR_free(void* p) {
  if (!p) return;
  vr::Addr block = vr::addr_of(p) - 8;
  vr::raw_free_space(vr::word(block) + 8, block);
}
}
