// Walking the relocation chains of a VOF file: the lists of places that
// stand for one atom, functor, procedure or database reference.
//
// A text chain's head is a code-area offset; offsets at or above the code
// size name words of the procedure area (offset - code size), each holding
// the offset of the next place, 0 at the end. In the code and data areas a
// place holds the signed distance to the next place. Two forms meet there:
// chains that run backward and end in a 0 distance (the engine's writer), and
// rings whose first place leads to the last and every other place back to the
// one before (the compiler back end and the link editor). A walk stops at a
// 0 distance or when it is back at the place where it entered the area.
//
// Every place is checked to lie inside its area, and a walk takes no more
// steps than the area has places, so a damaged chain gives 3 ("Bad VOF
// file"), never a crash or a hang.
#pragma once

#include <cstdint>

namespace vr::tool {

struct VofFile;

enum VofChainKind { VOF_TEXT_CHAIN, VOF_DATA_CHAIN };

// Called with each place, as an offset in the chain's terms (text chains:
// code offsets, procedure-area words at code size and above).
using VofChainVisitor = void (*)(void* context, uint32_t place);

// Walks the chain from its head (0: no chain). Returns 0 or 3.
int32_t vof_walk_chain(const VofFile& file, VofChainKind kind, uint32_t head, VofChainVisitor visit,
                       void* context);

}  // namespace vr::tool
