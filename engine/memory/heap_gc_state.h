// The heap collector's working state, shared by its set-up and roots, its
// marking and its compaction (one collection at a time; one engine thread).
#pragma once

#include <cstdint>
#include <vector>

#include "memory/stack_area.h"
#include "vr/arena.h"
#include "vr/term.h"

namespace vr::gc {

constexpr Addr NO_PDL = 0xFFFFFFFFu;
constexpr uint32_t X_ROOT_WORDS = 14 + 508;

enum BlockKind : uint8_t { NOT_MAPPED = 0, GLOBAL_BLOCK = 1, LOCAL_BLOCK = 2 };

struct State {
  uint32_t context;
  Addr h, tr, s;       // working copies from the newest register block
  Addr rbp;            // register_block_ptr at set-up
  Addr local_bottom;   // first local block + 24
  Addr heap_bottom;    // first global block + 4136
  Addr trail_bottom;   // first global block + 0xFFF4
  Addr boundary;       // the boundary choice point, or local_bottom
  Addr L;              // heap boundary: cells in [L, h) are collected
  Addr trail_boundary;
  Addr pdl_top, pdl_bottom;  // pdl_bottom NO_PDL when the context keeps none
  Addr live_end_e;
  Addr e, b;           // E (marks cleared) and B of the newest register block
  bool e_unprotected;
  uint32_t k;          // live X registers beyond A4
  Addr x_start, x_end; // live part of the newest block's emulator frame
  int64_t garbage_cells;
  int64_t cells_before;
  int32_t started_ms;
  // Choice points above the boundary, oldest first (the newest register block last).
  std::vector<Addr> chain;
  // Global blocks from the first one up to the one holding h, ascending.
  std::vector<Addr> global_blocks;
};
extern State st;

// One byte per 64 KB slot of the arena.
extern BlockKind block_map[ARENA_END >> 16];
inline BlockKind kind_of(Addr a) { return a < ARENA_END ? block_map[a >> 16] : NOT_MAPPED; }

// Top (one past the last cell) of a global block during the collection.
inline Addr block_top(Addr blk) {
  return blk == stack_block_of(st.h) ? st.h : word(blk + stack_block::SAVED_TOP);
}

// An address of the collected segment: a heap cell of a mapped global block,
// in [L, h), at or above its block's first cell and below its top.
inline bool in_segment(Addr a) {
  if (a < st.L || a >= st.h || kind_of(a) != GLOBAL_BLOCK) return false;
  Addr blk = stack_block_of(a);
  return a >= blk + stack_block::GLOBAL_DATA && a < block_top(blk);
}

// ---- mark and glue bits -----------------------------------------------------
// The mark bit of a cell is in its block's first bit area; the glue bit (the
// cell must stay right behind the cell before it: structure arguments, the
// tail of a list pair, box payload) in the second.
inline uint8_t& bit_byte(Addr a, uint32_t area) {
  Addr blk = stack_block_of(a);
  return byte(blk + area + ((a - blk) >> 5));
}
inline uint8_t bit_mask(Addr a) { return uint8_t(0x80u >> (((a - stack_block_of(a)) >> 2) & 7)); }
inline bool marked(Addr a) { return bit_byte(a, stack_block::MARK_BITS) & bit_mask(a); }
inline void set_mark(Addr a) { bit_byte(a, stack_block::MARK_BITS) |= bit_mask(a); }
inline bool glued(Addr a) { return bit_byte(a, stack_block::SECOND_BITS) & bit_mask(a); }
inline void set_glue(Addr a) { bit_byte(a, stack_block::SECOND_BITS) |= bit_mask(a); }

inline bool functor_or_box(uint32_t w) { return is_functor_word(w) || is_box_header(w); }

// Whether a root word names a cell of the segment the way its tag says: a
// structure pointer a functor word or box header, any other pointer a cell
// that is neither. Only such words are followed and relocated.
inline bool root_fits(uint32_t w) {
  uint32_t t = w & 3;
  if (t == 3) return false;
  Addr r = w & ~3u;
  if (!in_segment(r)) return false;
  uint32_t c = word(r);
  return t == TAG_STRUCT ? functor_or_box(c) : !functor_or_box(c);
}

// ---- phases -----------------------------------------------------------------
// The root words (addresses, each once, ascending) and the general
// unifier's heap cells that count as roots in contexts 7 and 16.
struct Roots {
  std::vector<Addr> words;
  std::vector<Addr> unifier_cells;
};
void collect_roots(Roots& roots);
// Marks every cell reachable from the roots; returns the number of marked cells.
int64_t mark_from_roots(const Roots& roots);
// Drops the trail entries of dead cells and slides the live cells down,
// relocating every pointer to them; false when the compacted layout would
// need a global block beyond the last one in use (nothing is then moved).
bool compact(const Roots& roots);

// Settings and statistics (heap_gc_settings.cc).
bool gc_quiet();
void gc_report_after_marking();
void gc_count_collection(int64_t cells, int32_t ms);

}  // namespace vr::gc
