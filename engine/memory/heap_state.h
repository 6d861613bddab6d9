// The code-space allocator's records: HeapState, the BMNODE chunk records and
// the layout of free blocks. Everything here lives in the arena and is named
// by 32-bit offsets; every list, link and tree pointer ends with HEAP_END.
//
// Private to engine/memory: alloc.cc (the allocation paths and filing),
// memtree.cc (the tree of large free blocks), arena_growth.cc (chunks,
// congeal and trim) and heap_check.cc (the consistency walker) share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vr/arena.h"

namespace vr {

constexpr Addr HEAP_END = 0xFFFFFFFFu;  // ends every list; also the public failure value

constexpr uint32_t EXACT_LISTS = 32;         // exact list k: blocks of 4k+4 bytes
constexpr uint32_t EXACT_MAX = 128;          // largest exact-list size
constexpr uint32_t POWER_LISTS = 10;         // over 128 bytes, not in memtree
constexpr uint32_t EXACT_CACHE_MAX = 8192;   // the cache never holds more
constexpr uint32_t SEGMENT_PIECE = 0xFFFC;   // a stack block's size
constexpr uint32_t SEGMENT_ALIGN = 0x10000;  // and its alignment
constexpr uint32_t POWER_PATH_LIMIT = 0x1FFF8;
constexpr uint32_t BMNODE_BYTES = 12;

// The allocator's record: 48 words.
struct HeapState {
  int32_t free_estimate;               // bytes in free blocks, kept exact
  uint32_t arena_total;                // bytes of all chunks (each rounded down to 4)
  uint32_t exact_lists[EXACT_LISTS];   // free blocks of exactly 4k+4 bytes
  uint32_t exact_cache;                // one block of 129..8192 bytes, or HEAP_END
  uint32_t power_lists[POWER_LISTS];   // by power index
  uint32_t memtree;                    // root of the AVL tree of large free blocks
  uint32_t bmnodes;                    // chunk records, newest first
  uint32_t spare_bmnode;               // 12 bytes ready for the next chunk's record
};
static_assert(sizeof(HeapState) == 48 * 4);
static_assert(offsetof(HeapState, exact_lists) == 2 * 4);
static_assert(offsetof(HeapState, exact_cache) == 34 * 4);
static_assert(offsetof(HeapState, power_lists) == 35 * 4);
static_assert(offsetof(HeapState, memtree) == 45 * 4);
static_assert(offsetof(HeapState, bmnodes) == 46 * 4);
static_assert(offsetof(HeapState, spare_bmnode) == 47 * 4);

// One arena chunk: the size libvr reported (not rounded), its base, the next record.
struct BmNode {
  uint32_t size;
  uint32_t base;
  uint32_t next;
};
static_assert(sizeof(BmNode) == BMNODE_BYTES);

// The heap's own header in the first bytes of the initial chunk: that chunk's
// BMNODE, then HeapState, then the word freed_since_congeal.
constexpr uint32_t HEAP_HEADER_BYTES = BMNODE_BYTES + sizeof(HeapState) + 4;

// Address of the HeapState record; 0 until init_memory has run.
extern Addr heap_state_address;

inline HeapState& heap() { return *ptr<HeapState>(heap_state_address); }
inline uint32_t& freed_since_congeal() { return word(heap_state_address + sizeof(HeapState)); }
inline BmNode& bmnode(Addr a) { return *ptr<BmNode>(a); }

// Free-block words. Lists link through word 0; power lists, the cache and the
// tree keep the size in word 1; tree nodes keep balance, lower and higher
// subtrees in words 2, 3 and 4.
inline uint32_t& block_next(Addr b) { return word(b); }
inline uint32_t& block_size(Addr b) { return word(b + 4); }
inline int32_t& node_balance(Addr b) { return *ptr<int32_t>(b + 8); }
inline uint32_t& node_lower(Addr b) { return word(b + 12); }
inline uint32_t& node_higher(Addr b) { return word(b + 16); }

inline uint64_t round_up_to(uint64_t v, uint64_t m) { return (v + m - 1) / m * m; }

// Size classes of a free block.
inline uint32_t exact_list_of(uint32_t size) { return (size - 4) / 4; }
inline uint32_t exact_list_size(uint32_t k) { return 4 * k + 4; }
inline uint32_t power_index_of(uint32_t size) {
  uint32_t p = 0;
  for (uint32_t v = size >> 8; v != 0; v >>= 1) ++p;
  return p;
}
// True when the block contains the 0xFFFC bytes that begin at the first 64 KB
// boundary at or above its address: such blocks belong in memtree.
inline bool holds_segment_piece(Addr block, uint32_t size) {
  uint64_t first_piece_end = (uint64_t(block - 1) & ~uint64_t(SEGMENT_ALIGN - 1)) + 0x1FFFC;
  return uint64_t(block) + size >= first_piece_end;
}

// ---- shared between the allocator's files ------------------------------------

// Files a block by its size class without touching the counters, without a
// critical region and without a trace.
void file_block(Addr block, uint32_t size);
// free_mem for a caller that holds critical region class 1: files the block
// with free_mem's trace lines ("+T" 0x20).
void free_mem_in_region(Addr block, uint32_t size);

// memtree (memtree.cc). Insert and remove are fatal on a duplicate or missing
// address. The caller holds critical region class 1.
void memtree_insert(Addr block);
void memtree_remove(Addr block);
uint32_t memtree_count(Addr root);
// Lowest-addressed node at or above `hint`, or 0 when none.
Addr memtree_lowest_at_or_above(Addr hint);
// First node in pre-order whose block holds `size` bytes at `alignment`, or 0.
Addr memtree_first_fit(uint32_t size, uint32_t alignment);
// Empties the tree into a list linked through word 0 in descending address order.
Addr memtree_flatten_descending();

// The allocation steps (alloc.cc) that growth and congeal reuse; 0 when nothing fits.
Addr small_path(uint32_t size);
Addr tree_step(uint32_t size, uint32_t alignment, Addr hint);

// Natural merge sort of a list into descending key order (arena_growth.cc):
// the link is the word at `link_offset`; the key is the element's own address
// when key_offset is negative, else the word at key_offset.
Addr natural_merge_sort(Addr list, uint32_t link_offset, int key_offset);

}  // namespace vr
