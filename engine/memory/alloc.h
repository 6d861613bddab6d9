// The code-space allocator: code, clauses, atoms, tables, buffers, stack
// blocks and the C clients' VR_malloc blocks all come from here.
//
// Blocks carry no header: whoever frees a block names its size. Free blocks
// are filed by size on 32 exact lists, an exact cache, 10 power lists and the
// `memtree` of large blocks (heap_state.h). A request that finds nothing
// congeals when enough has been freed, then grows the arena through libvr's
// big-memory functions. The front end (raw_align_space) adds the retry order
// that borrows stack blocks and trims core, and finally raises the resource
// error "out of space".
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// ---- the allocator proper -----------------------------------------------------

// A block of `size` bytes at `alignment` (a power of two), at or above `hint`
// when it is a stack block; may_expand 1 allows an arena expansion. Returns
// the block or HEAP_END (0xFFFFFFFF).
Addr get_memory(uint32_t size, uint32_t alignment, Addr hint, int may_expand);

// Gives a block back; `size` is the size it was allocated with (rounded or not).
void free_memory(Addr block, uint32_t size);

// Files a block by its size class, counters untouched (for remainders).
void free_mem(Addr block, uint32_t size);

// ---- the front end ------------------------------------------------------------

// The engine's allocator: never returns failure. When every retry fails it
// raises the resource error "out of space" (fatal inside a critical region).
// Callers that change a shared table allocate before they enter critical
// region class 1, so that running out of space stays an ordinary error.
Addr raw_align_space(uint32_t size, uint32_t alignment);
// The same retry order, but HEAP_END instead of a resource error when no
// block can be had (for callers that report failure by value).
Addr try_raw_align_space(uint32_t size, uint32_t alignment);
inline Addr raw_get_space(uint32_t size) { return raw_align_space(size, 4); }
inline void raw_free_space(uint32_t size, Addr block) { free_memory(block, size); }

// ---- arena growth, congeal and trim (arena_growth.cc) ----------------------------

int init_memory(uint32_t size, uint32_t alignment);  // 1, or -1 when libvr refuses
int expand_heap(uint32_t size, uint32_t alignment);  // 1 or -1
void trim_heap();
void congeal();
int congeal_if_worthwhile();  // 1 when it congealed

// ---- statistics and diagnostics -----------------------------------------------

// *free := free bytes; *used := linked image data + arena bytes - free bytes.
void memory_statistic(int32_t* used, int32_t* free);

// *code := the used bytes of memory_statistic less the stack regions; *zero := 0.
void code_statistic(int32_t* code, int32_t* zero);

// The linked image's data area, for memory_statistic; start-up sets it.
void set_image_data_bounds(Addr lo, Addr hi);
bool image_data_contains(Addr a);

// 1 when the free structures are sound, else prints the first failed test on
// standard error and returns -1.
int check_heap_consistency();

// Calls `visit` for every free block (exact lists, cache, power lists,
// memtree) with its address and size. For diagnostics and tests.
using FreeBlockVisitor = void (*)(void* context, Addr block, uint32_t size);
void for_each_free_block(FreeBlockVisitor visit, void* context);

// ---- small routines kept with the allocator ----------------------------------------

int compare_strings(const char* a, const char* b);         // bytes as unsigned
int compare_strings_signed(const char* a, const char* b);  // bytes as signed
int32_t round_up(int32_t n, int32_t m);                    // smallest multiple of m >= n

}  // namespace vr

extern "C" {
uint32_t V9002813(uint32_t size, uint32_t alignment);  // raw_align_space
uint32_t V9002815(uint32_t size);                      // raw_get_space
void V9002814(uint32_t size, uint32_t block);          // raw_free_space
void V9002616(int32_t* used, int32_t* free);           // memory_statistic
void V9002265(int32_t* code, int32_t* zero);           // code_statistic
void V9002655(void);                                   // congeal

// C clients: blocks with an 8-byte header holding the size asked for.
void* VR_malloc(uint32_t n);
void VR_free(void* p);
}
