// The term stack of the C term interface as the rest of the engine sees it
// (see term_refs.cc): made at start-up, grown by the overflow handler for
// reason 21, cut back to its top by core trimming.
#pragma once

#include <cstdint>

namespace vr {

// Makes the first block once, and links the term stack's cells and its grow
// and reset operations to the stack areas (so that a shift relocates its
// cells).
void init_term_stack();
void link_term_stack_to_stacks();
// Appends a 1 KB block to the chain.
void term_stack_grow();
// Frees the blocks after the one that holds the top.
void term_stack_reset();

// Room for one construction step from C: 2072 bytes between the H and TR of
// the newest register block, moving into the next global block or asking
// the overflow handler (`reason`). Every push from C onto the heap or the
// trail checks it first.
void ensure_term_space(uint32_t reason);

// `bytes` (at most 2072) of the global stack at the H of the newest register
// block, after ensure_term_space: the overflow handler may run first, and
// then every term not held in a term reference may have moved.
uint32_t c_heap_alloc(uint32_t bytes);

// `bytes` (at most 2072) from the global blocks already in hand, leaving
// the margin above; 0 when they are used up. Never runs the overflow
// handler, so no term moves: a caller that gets 0 drops what it made, asks
// c_heap_more_room() (which may collect, and so move every term not held
// in a term reference) and starts again.
uint32_t c_heap_take(uint32_t bytes);
void c_heap_more_room();
// The bytes c_heap_take can still give (less what a cell too large for the
// rest of a block leaves unused there).
uint64_t c_heap_room();
// Asks c_heap_more_room() until the blocks in hand hold `bytes`, and some
// to spare for the ends of blocks, or until it gives no more (the handler
// may see room enough elsewhere, and raises the resource error when the
// stacks can grow no more). When c_heap_take has answered 0, the blocks in
// hand are used up and c_heap_more_room() always gives some.
void c_heap_room_for(uint64_t bytes);

// A list of n fresh variables, made in the term reference `out` (a
// collection during the making moves it with the term stack). Nothing else
// is allocated, so a caller that reads its input terms from term references
// only after this can fill the list's elements without another check.
void c_fresh_list(uint32_t n, uint32_t out);

// Whether t is a reference the term stack handed out and still holds: the
// C interface refuses every other value (VR_errno 1010) instead of reading
// or writing through it.
bool term_ref_valid(uint32_t t);

}  // namespace vr
