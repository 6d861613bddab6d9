// Image cells and PSEUDO word access (see image_cells.h).
#include "control/image_cells.h"

#include "vr/arena.h"

extern "C" {
uint32_t V9PSEUDO_ptr = 0;
uint32_t V9LOTEXT_ptr = 0;
}

namespace vr {

uint32_t pseudo_get(PseudoWord w) { return V9PSEUDO_ptr ? word(V9PSEUDO_ptr + w) : 0; }

void pseudo_set(PseudoWord w, uint32_t value) {
  if (V9PSEUDO_ptr) word(V9PSEUDO_ptr + w) = value;
}

}  // namespace vr
