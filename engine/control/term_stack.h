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

// Whether t is a reference the term stack handed out and still holds: the
// C interface refuses every other value (VR_errno 1010) instead of reading
// or writing through it.
bool term_ref_valid(uint32_t t);

}  // namespace vr
