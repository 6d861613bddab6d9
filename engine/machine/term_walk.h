// The term walkers behind the term built-ins: the standard order of terms,
// the ground test, variable numbering, the term hash, and term skeletons
// (the stored form of a term in code space and its copy back to the heap).
//
// Every walker keeps the work still to do on an explicit list, never on the
// machine stack, and ends on cyclic terms: the standard order takes a pair
// of compound terms met again as equal (the walk of two rational trees ends
// and the order is total), the ground test and numbering visit each compound
// once, and a cyclic term has no hash and no skeleton (WalkOutcome::cyclic).
// Walks count the compound terms they enter and look for a cycle only past
// a large count, so ordinary terms pay one counter test per compound.
#pragma once

#include <cstdint>

#include "machine/machine.h"
#include "vr/term.h"

namespace vr {

enum class WalkOutcome { done, unbound, cyclic, too_large };

// Compound terms a walk enters before it looks for cycles.
constexpr uint32_t WALK_CYCLE_CHECK_AFTER = 100000;

// Whether a cycle can be reached from t (a compound that contains itself).
bool term_is_cyclic(TermCell t);

// ---- the standard order --------------------------------------------------------
// Variables (by address) < database references (second word, then first, signed)
// < numbers (by value; an integer before an equal float; a NaN before every
// other number, NaNs equal) < atoms (by their bytes, unsigned, a prefix first)
// < compound terms (arity, then name, then arguments left to right; a list cell
// is '.'/2). Negative, zero or positive; only the sign is defined.
int compare_terms(TermCell a, TermCell b);

// ---- ground test and numbering --------------------------------------------------
bool term_is_ground(TermCell t);

// The variable marker of the n-th variable numbered (n from 0): an atom-tagged
// word above every atom word.
constexpr TermCell variable_marker(uint32_t n) { return 0x40000007u + 8 * n; }
constexpr bool is_variable_marker(TermCell w) { return has_tag_111(w) && w >= 0x40000007u; }

// Binds every unbound variable of the term in frame register A1 to the next
// marker (the counter in A2 counts 4 per marker), trailing each binding
// whatever its age; a full trail renews the heap margin (OverflowReason 18).
void number_variables(EmulatorRun& run);

// ---- the term hash ----------------------------------------------------------------
// done: *hash is the 29-bit hash; unbound: the term has a variable; cyclic.
WalkOutcome hash_term_value(TermCell t, int32_t* hash);

// ---- skeletons --------------------------------------------------------------------
// Skeleton words (pre-order, one word per heap cell of the copy):
constexpr uint32_t SKELETON_LIST = 1;
constexpr uint32_t SKELETON_PROC_REF = 0x02000075;  // functor of atom 14/2, minus 2
constexpr FunctorWord PROC_REF_FUNCTOR = functor_word(atom_word(14), 3);
static_assert(PROC_REF_FUNCTOR == 0x03000077 && SKELETON_PROC_REF == functor_word(atom_word(14), 2) - 2);
// Offsets of the copy count bytes from its first heap word; a first occurrence
// of a variable is written as its cell's offset, a later one as offset + 2.
// Self-relative words: target - (address of the word + 4), bit 31 and bit 1 set.
uint32_t encode_self_relative(Addr at, Addr target);
Addr decode_self_relative(Addr at);

// Largest skeleton the walkers make (bytes).
constexpr uint32_t SKELETON_MAX_BYTES = 0x40000000;

// Bytes of the term's skeleton, in *bytes; cyclic or too_large otherwise.
WalkOutcome skeleton_size(TermCell t, uint32_t* bytes);
// Writes the skeleton of t at `at` (which has room for skeleton_size bytes).
// Changes no machine state.
WalkOutcome store_skeleton(TermCell t, Addr at);
// Copies the skeleton at `skeleton` to the heap at H and returns the root
// term. Crosses into the next global block when the heap margin runs out
// (service calls with OverflowReason 4 when none is free); later
// occurrences of variables find their first cell through the blocks'
// copy_base and copy_offset words, which the shifter keeps.
TermCell copy_skeleton(EmulatorRun& run, Addr skeleton);

}  // namespace vr

namespace vr {

// An error of class error_class with its culprit for the error procedure
// (a raw address outside the arena's usable part gives the permission
// error); run.P is set to its entry.
void raise_walk_error(EmulatorRun& run, int32_t error_class, TermCell culprit);

// A term that has no skeleton (cyclic, or one whose skeleton would exceed
// SKELETON_MAX_BYTES; the outcome cyclic or too_large): the error
// procedure raises representation_error(0, 0, 'cyclic term') or
// representation_error(0, 0, 'term too large'); run.P is set to its entry.
void raise_unstorable_term(EmulatorRun& run, WalkOutcome outcome);

// Whether [address, address + bytes) lies where Prolog code may read and
// write raw memory: inside the arena and above its first 64 KB.
constexpr bool raw_range_ok(uint32_t address, uint32_t bytes) {
  return address >= 0x10000u && uint64_t(address) + bytes <= 0x80000000u;
}

}  // namespace vr
