// The table of call/1's plain targets (see call_targets.h): open addressing
// over a power-of-two number of slots, kept at most half full.
#include "machine/call_targets.h"

#include <cstdlib>
#include <cstring>

#include "control/report.h"
#include "memory/atoms.h"
#include "memory/procs.h"
#include "memory/well_known_atoms.h"

namespace vr {

// Remembers, per goal functor and calling module, the procedure reached, so later calls can skip
// the search. Adding a target allocates or doubles the slot array when needed, then probes
// linearly for the pair's slot. Forgetting frees the array and also drops the separately cached
// '$meta_call'/2 reference. Both live in unsynchronized globals.
CallTargetTable call_target_table;

namespace {

constexpr uint32_t FIRST_SLOTS = 64;

// The '$meta_call'/2 procedure once found (a procedure record never moves).
Addr meta_call_pred_ref = 0;

CallTargetSlot* new_slots(uint32_t count) {
  // Zeroed memory makes each slot free, since key 0 marks a free one.
  auto* s = static_cast<CallTargetSlot*>(std::calloc(count, sizeof(CallTargetSlot)));
  if (!s) fatal_error("No memory for the call targets");
  return s;
}

void insert(CallTargetTable& t, FunctorWord key, AtomWord module, Addr pred_ref) {
  // Has no bound of its own: the caller must leave a free slot, or a new pair would probe forever.
  for (uint32_t i = call_target_hash(key, module) & t.mask;; i = (i + 1) & t.mask) {
    CallTargetSlot& s = t.slots[i];
    if (s.key == 0) {
      s = {key, module, pred_ref};
      ++t.used;
      return;
    }
    if (s.key == key && s.module == module) {
      s.pred_ref = pred_ref;
      return;
    }
  }
}

void grow(CallTargetTable& t) {
  uint32_t old_count = t.slots ? t.mask + 1 : 0;
  CallTargetSlot* old = t.slots;
  uint32_t count = old_count ? old_count * 2 : FIRST_SLOTS;
  t.slots = new_slots(count);
  t.mask = count - 1;
  t.used = 0;
  // Slots depend on the mask, so entries are hashed again; insert also recounts used.
  for (uint32_t i = 0; i < old_count; ++i)
    if (old[i].key) insert(t, old[i].key, old[i].module, old[i].pred_ref);
  std::free(old);
}

}  // namespace

void remember_call_target(FunctorWord key, AtomWord module, Addr pred_ref) {
  CallTargetTable& t = call_target_table;
  if (key == 0 || pred_ref == 0) return;
  // With 64 slots, the 33rd entry gives 66 > 64 and doubles the table first. Replacing an entry at
  // that point grows it too.
  if (!t.slots || 2 * (t.used + 1) > t.mask + 1) grow(t);
  if (!t.colon) t.colon = functor_word(well_known_atom(WellKnownAtom::COLON), 2);
  insert(t, key, module, pred_ref);
}

void forget_remembered_call_targets() {
  CallTargetTable& t = call_target_table;
  std::free(t.slots);
  // Also zeroes colon, which the next remembered target sets again.
  t = CallTargetTable{};
  meta_call_pred_ref = 0;
}

Addr meta_call_entry() {
  if (meta_call_pred_ref) return meta_call_pred_ref;
  Addr record = find_proc(atom_from_cstring("$meta_call"), 2, atom_from_cstring("debugger"), 0);
  // A failed search is not cached, so the next call searches again.
  if (record) meta_call_pred_ref = pred_ref_of(record);
  return meta_call_pred_ref;
}

}  // namespace vr

extern "C" {

void VR_remember_call_target(uint32_t name, int32_t arity, uint32_t module, uint32_t pred_ref) {
  if (arity < 0 || uint32_t(arity) > vr::ARITY_MAX) return;
  vr::remember_call_target(vr::functor_word(name, uint32_t(arity)), module, pred_ref);
}

void VR_forget_call_targets(void) { vr::forget_remembered_call_targets(); }

}
