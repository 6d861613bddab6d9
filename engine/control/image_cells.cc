// Image cells and PSEUDO word access (see image_cells.h).
#include "control/image_cells.h"

#include "vr/arena.h"

extern "C" {
// The cells start at 0, and pseudo_get and pseudo_set test V9PSEUDO_ptr on every access before
// they touch the arena.
uint32_t V9LOTEXT_ptr = 0;
uint32_t V9HITEXT_ptr = 0;
uint32_t V9LODATA_ptr = 0;
uint32_t V9HIDATA_ptr = 0;
uint32_t V9MFile_ptr = 0;
uint32_t V9FileAtoms_ptr = 0;
uint32_t V9Dbrefs_ptr = 0;
uint32_t V9ForeignSyms_ptr = 0;
uint32_t V9PSEUDO_ptr = 0;
uint32_t V9003789 = 0;
int32_t V9002826 = 0;
uint32_t V9IMAGE_fingerprint = 0;
}

namespace vr {

// The offset w is added unscaled, so it counts bytes, not words.
uint32_t pseudo_get(PseudoWord w) { return V9PSEUDO_ptr ? word(V9PSEUDO_ptr + w) : 0; }

void pseudo_set(PseudoWord w, uint32_t value) {
  if (V9PSEUDO_ptr) word(V9PSEUDO_ptr + w) = value;
}

}  // namespace vr
