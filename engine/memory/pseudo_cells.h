// The words of the system-variable record PSEUDO that the memory tables read
// and write. PSEUDO lies in the linked image's data; start-up points
// `V9PSEUDO_ptr` at it. A system started without an image (and the
// tests) uses a zeroed stand-in record from code space instead.
#pragma once

#include <cstdint>

#include "vr/arena.h"
#include "vr/pseudo.h"

namespace vr {

inline uint32_t& pseudo_word(PseudoWord w) { return word(V9PSEUDO_ptr + w); }

// The atom limit: every valid atom word lies below it.
inline uint32_t& atom_limit() { return pseudo_word(PSEUDO_ATOM_LIMIT); }

// A zeroed PSEUDO record from code space, with an empty extra procedure list,
// made the current record. For a system started without a linked image.
Addr make_standalone_pseudo();

}  // namespace vr
