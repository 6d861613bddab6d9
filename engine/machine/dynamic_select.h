// The out-of-line parts of dynamic-clause selection (handlers_dynamic.inc):
// the index lookups for collision lists and boxed keys, the copy of a
// stored clause to the heap with its unification against A1, the room for a
// dynamic choice point, and the generation a call takes.
#pragma once

#include <cstdint>

#include "machine/machine.h"
#include "memory/dynamic_clauses.h"

namespace vr {

// Local-stack room a dynamic choice point needs behind its base.
constexpr uint32_t DYN_CHOICE_ROOM = 148;

// The key entry with key `key` in the collision list starting at bucket
// cell `cell`, or 0.
Addr dynamic_bucket_walk(Addr cell, uint32_t key);
// The key entry of the index `index` whose boxed key equals the box at
// `box` (header first), or 0.
Addr dynamic_boxed_key_lookup(Addr index, Addr box);

// Whether a call of the dynamic (or interpreted) procedure `pred_ref`
// whose first argument is the atom `key` might find a clause: false only
// when no clause of its chain, dead or alive, has `key` or a variable as
// its first argument. A chain of more than `limit` elements, or a
// procedure of another kind, answers true.
bool dynamic_atom_key_may_match(Addr pred_ref, AtomWord key, uint32_t limit);

// Whether the module data hold no import of `name` and no module imported
// by `module` (import_probe.cc): resolve_import/4 then answers `module`
// without its lookups (V9003092).
bool import_tables_silent(AtomWord name, AtomWord module);

// Builds the stored clause of the record at `clause` (code address) on the
// heap and unifies it with A1; false when the unification fails. The heap
// grows block by block as needed (service calls with OverflowReason 4).
bool dynamic_copy_clause(EmulatorRun& run, Addr clause);

// A dynamic choice point that does not fit at `a`: the place in the next
// local block, or 0 after a service call for room (OverflowReason 6), after
// which the caller places it again. The generation in A4 is held outside
// the stacks during the call.
Addr dynamic_place_choice_slow(EmulatorRun& run, Addr a);

// The generation a call takes when V9000009 has reached the renumbering
// mark: renumbered, or a resource error when the generations are exhausted.
uint32_t dynamic_generation_for_call(EmulatorRun& run);

}  // namespace vr

extern "C" {
int32_t V9003092(uint32_t name, uint32_t module);  // import_tables_silent
}
