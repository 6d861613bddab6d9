// The choice-point accessors (see choice_point_access.h).
#include "machine/choice_point_access.h"

#include <cstring>

#include "control/engine_cells.h"
#include "machine/machine.h"
#include "vr/vr.h"

namespace vr {

Addr choice_point_of(uint32_t ref) {
  Addr newest = engine_cells().register_block_ptr;
  if (newest == 0) return 0;
  // A B lies word-aligned above the six words of the smallest choice point.
  uint32_t offset = (ref >> 13) & 0xFFFF;
  if ((offset & 3) != 0 || offset < block::LOCAL_DATA + cp::A1 - 4) return 0;
  return choice_point_of_ref(newest, ref);
}

Addr choice_point_word_address(uint32_t ref, int32_t i) {
  Addr b = choice_point_of(ref);
  if (b == 0) return 0;
  // A stale or forged reference, or a word outside the choice point's own
  // block, names nothing: such a word is neither read nor written.
  if (i < 1 || uint32_t(i) > ((b & 0xFFFF) - block::LOCAL_DATA) / 4) return 0;
  return b - 4 * uint32_t(i);
}

uint32_t choice_point_word(uint32_t ref, int32_t i) {
  Addr a = choice_point_word_address(ref, i);
  return a ? word(a) : 0;
}

uint32_t choice_point_word_as_term(uint32_t ref, int32_t i) {
  Addr a = choice_point_word_address(ref, i);
  if (a == 0) return 0;
  VR_term t = VR_new_term_ref();
  word(t) = word(a);
  return t;
}

void set_choice_point_word(uint32_t ref, int32_t i, uint32_t value) {
  if (Addr a = choice_point_word_address(ref, i)) word(a) = value;
}

void set_choice_point_word_from_term(uint32_t ref, int32_t i, uint32_t term) {
  if (Addr a = choice_point_word_address(ref, i)) word(a) = word(term);
}

void set_choice_point_double(uint32_t ref, int32_t i, double value) {
  if (i < 2) return;  // word i - 1 must lie in the choice point too
  if (Addr a = choice_point_word_address(ref, i)) std::memcpy(ptr<unsigned char>(a), &value, sizeof value);
}

}  // namespace vr

uint32_t V9002649(uint32_t ref, int32_t i) { return vr::choice_point_word(ref, i); }
uint32_t V9002650(uint32_t ref, int32_t i) { return vr::choice_point_word(ref, i); }
uint32_t V9002652(uint32_t ref, int32_t i) { return vr::choice_point_word_as_term(ref, i); }
void V9002712(uint32_t ref, int32_t i, uint32_t atom) { vr::set_choice_point_word(ref, i, atom); }
void V9002713(uint32_t ref, int32_t i, double value) { vr::set_choice_point_double(ref, i, value); }
void V9002714(uint32_t ref, int32_t i, int32_t value) { vr::set_choice_point_word(ref, i, uint32_t(value)); }
void V9002715(uint32_t ref, int32_t i, uint32_t term) { vr::set_choice_point_word_from_term(ref, i, term); }
