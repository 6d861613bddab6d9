// The stack areas: the Prolog stacks in 64 KB blocks taken from the code-space
// heap, in two regions. The global region (heap cells growing up from the
// front of each block, trail entries growing down from its back) lies below
// the local region (environments, choice points, register blocks and the
// push-down list). The StackArea record lists every stack block in address
// order, the global region's first; block headers carry the links that the
// emulator, the collector and the shifter follow.
//
// Everything here changes inside critical region class 1. The routines that
// measure the stacks read the saved tops, which take_stack_tops() takes from
// the newest register block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vr/arena.h"

namespace vr {

constexpr Addr NO_BLOCK = 0xFFFFFFFFu;  // ends every block list

// ---- the StackBlock layout (shared with the emulator and the collector) ----------
namespace stack_block {
constexpr uint32_t SLOT = 0x10000;      // blocks are 64 KB-aligned
constexpr uint32_t BYTES = 0xFFFC;      // a block; the slot's last word stays with the heap
constexpr uint32_t NEXT_ALL = 0;        // next block of all_blocks
constexpr uint32_t FLAGS = 4;           // FLAG_LIVE, FLAG_DONE
constexpr uint32_t PREV = 8;            // previous block of its region (-1 for the first)
constexpr uint32_t RING = 12;           // data start of the next block of its region
constexpr uint32_t NUMBER = 16;         // number in its region, from 0
constexpr uint32_t SAVED_TOP = 20;      // where the used part ended when the machine moved on
constexpr uint32_t LOCAL_DATA = 24;     // local block: first word of frames
constexpr uint32_t GC_WORDS = 24;       // global block: four words of the collector
constexpr uint32_t SKELETON_BASE = 32;  // global block: get_skeleton's pointer is word 8 + word 9
constexpr uint32_t SKELETON_OFFSET = 36;
constexpr uint32_t MARK_BITS = 40;         // one bit per word of the block
constexpr uint32_t SECOND_BITS = 2088;     // the collector's second bit area
constexpr uint32_t GLOBAL_DATA = 4136;     // global block: first heap cell
constexpr uint32_t TRAIL_BOTTOM = 0xFFF4;  // a 0 word below which the trail grows down
constexpr uint32_t TRAIL_LINK = 0xFFF8;  // trail top in the previous global block (0 in the first)
constexpr uint32_t FLAG_LIVE = 1;        // holds data that must not be overwritten
constexpr uint32_t FLAG_DONE = 2;        // holds final data, or nothing to move
}  // namespace stack_block
static_assert(stack_block::MARK_BITS + 2048 == stack_block::SECOND_BITS);
static_assert(stack_block::SECOND_BITS + 2048 == stack_block::GLOBAL_DATA);
static_assert(stack_block::TRAIL_LINK + 4 == stack_block::BYTES);

constexpr Addr stack_block_of(Addr a) { return a & ~(stack_block::SLOT - 1); }

// ---- the register block, counted down from register_block_ptr ----------------------
namespace regblock_word {
constexpr uint32_t H = 4;
constexpr uint32_t TR = 8;
constexpr uint32_t ALT = 12;
constexpr uint32_t B = 16;
constexpr uint32_t CP = 20;
constexpr uint32_t E = 24;
constexpr uint32_t A1 = 28;
constexpr uint32_t A2 = 32;
constexpr uint32_t A3 = 36;
constexpr uint32_t A4 = 40;
constexpr uint32_t S = 44;
constexpr uint32_t TERM_TOP = 48;
constexpr uint32_t PREV_BLOCK = 52;
// The emulator frame's word: its value is its displacement from the frame's start.
constexpr uint32_t MACHINE_SP = 56;
}  // namespace regblock_word
constexpr uint32_t EMULATOR_FRAME_BYTES = 2092;

// ---- the StackArea record (44 bytes in the heap) -----------------------------------
struct StackArea {
  Addr all_blocks;  // every stack block, ascending, through block word 0
  Addr first_global;
  Addr last_global;
  int32_t global_count;
  int32_t global_min;  // in blocks
  Addr first_local;
  Addr last_local;
  int32_t local_count;
  int32_t local_min;  // in blocks
  Addr new_blocks;    // obtained for a pending expansion, ascending
  int32_t new_count;
};
static_assert(sizeof(StackArea) == 44);
static_assert(offsetof(StackArea, first_local) == 20 && offsetof(StackArea, new_count) == 40);

// Kinds of a block request.
enum RegionKind : int32_t { REGION_GLOBAL = 1, REGION_LOCAL = 2 };

// What an expansion asks the block placer for; blocks are counted in 64 KB blocks.
struct BlockRequest {
  Addr after;   // new blocks should follow this block (0: none)
  Addr before;  // and stay below this one (0: none)
  int32_t kind;
  int32_t minimum;
  int32_t wanted;
  int32_t maximum;
};
static_assert(sizeof(BlockRequest) == 24);

// Answers of the block placer.
enum PlacerResult : int32_t {
  PLACED_NOTHING = 0,  // not even the minimum
  PLACED_FIT = 1,      // no region moves
  PLACED_LOCAL_MOVES = 2,
  PLACED_BOTH_MOVE = 3,
};

// The machine's tops as take_stack_tops() took them.
// The numbers of H's block and of the register block's block are read from
// the block headers when the tops are taken: a shift keeps every block's
// number but may hand the old block to another rank or back to the heap.
struct SavedTops {
  Addr first_global;
  Addr H;
  Addr TR;
  Addr first_local;
  Addr register_block;  // just past the newest register block: the local-stack top
  int32_t h_number;
  int32_t register_block_number;
};
extern SavedTops saved_tops;

// The area; null before start-up.
StackArea* stack_area();
Addr stack_area_address();

// The stack minimums in bytes, from PROLOGGLOBALMIN and PROLOGLOCALMIN.
extern uint32_t global_minimum_bytes;
extern uint32_t local_minimum_bytes;
// The stack limits in bytes, from PROLOGGLOBALMAX and PROLOGLOCALMAX: the
// largest size of the global region (global stack and trail) and of the
// local region (local stack and push-down list).
constexpr uint32_t DEFAULT_GLOBAL_MAXIMUM = 256u << 20;  // 256 MB
constexpr uint32_t DEFAULT_LOCAL_MAXIMUM = 128u << 20;   // 128 MB
extern uint32_t global_maximum_bytes;
extern uint32_t local_maximum_bytes;

// ---- start-up ------------------------------------------------------------------
// A size in bytes from an environment text: digits after optional white space
// and sign, then white space; a following K or M multiplies by 1024 or
// 1048576. `ok` (when given) is false for a text without digits, a negative
// size or one that does not fit in 31 bits; the result is then 0.
int32_t parse_size(const char* text, bool* ok = nullptr);
// Reads the minimums and the limits.
void read_stack_minimums();
void alloc_initial_stacks();
void init_stack_area();
// The start-up steps above, in order (the engine's data initialisation).
void start_stack_areas();

// ---- blocks ----------------------------------------------------------------------
PlacerResult obtain_stack_blocks(StackArea& area, const BlockRequest& request);
void adopt_new_blocks(StackArea& area);
void link_global_region(StackArea& area);
void link_local_region(StackArea& area);
// save_stack_tops: the saved tops from the newest register block.
void take_stack_tops();
void purge_block(StackArea& area, int which);  // 1 global, otherwise local
void purge_global_block(StackArea& area);
void trimcore();
void trim_stack_area(StackArea& area);

// Sorting and merging of block lists linked through word 0, ascending.
Addr sort_block_list(Addr list);
Addr merge_block_lists(Addr a, Addr b);

// The n-th block (from 0) of all_blocks, or NO_BLOCK.
Addr nth_stack_block(const StackArea& area, int32_t n);
// Number of H's block, of TR's block, of the register block's block (saved tops).
inline uint32_t block_number(Addr a) { return word(stack_block_of(a) + stack_block::NUMBER); }

// ---- statistics ---------------------------------------------------------------------
void stack_statistic(int32_t* global, int32_t* local);
void local_statistic(int32_t* used, int32_t* free);
void global_statistic(int32_t* used, int32_t* free);
void trail_statistic(int32_t* used);
// Leaves in word 3 of each kill group on the list from `records` the oldest
// generation a waiting call of the group's procedure holds; returns the
// number of choice points walked.
uint32_t traverse_stack(Addr records);

// Drops the area (tests): every block back to the heap, the record freed, so
// that start-up may run again.
void discard_stack_area();

}  // namespace vr

extern "C" {
void V9003045(void);                             // trimcore
void V9002973(int32_t* global, int32_t* local);  // stack_statistic
void V9002576(int32_t* used, int32_t* free);     // local_statistic
void V9002499(int32_t* used, int32_t* free);     // global_statistic
void V9003034(int32_t* used);                    // trail_statistic
void V9003036(uint32_t records);                 // traverse_stack
}
