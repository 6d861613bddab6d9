// Enumerating the atom table from Prolog: each answer is handed over in a
// new term reference, the small integer 0 after the last atom.
#include "memory/atom_table_exports.h"

#include "memory/atoms.h"
#include "vr/vr.h"

namespace vr {
namespace {

uint32_t in_new_term_ref(TermCell value) {
  const VR_term ref = VR_new_term_ref();
  word(ref) = value;
  return ref;
}

}  // namespace
}  // namespace vr

extern "C" {
uint32_t V9002422(void) { return vr::in_new_term_ref(vr::first_symbol_word()); }
uint32_t V9002632(uint32_t atom) {
  if (!vr::is_valid_atom_word(atom) || vr::is_functor_word(atom)) return vr::in_new_term_ref(vr::make_small_int(0));
  return vr::in_new_term_ref(vr::next_symbol_word(atom));
}
}
