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

// The same answer, after a plain walk that settles every acyclic term of up
// to WALK_CYCLE_CHECK_AFTER compounds without a table.
bool term_has_cycle(TermCell t);

// What the chain of tails of a term ends in (the values are the kernel's).
enum class ListShape : int32_t { proper = 0, partial = 1, improper = 2, cyclic = 3 };

// The shape of `list`; for all but cyclic, *length is its number of list
// cells. Brent's cycle finding: one comparison per cell, no table.
ListShape list_shape(TermCell list, uint32_t* length);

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
// The same for a term whose skeleton_size was `done`.
void store_sized_skeleton(TermCell t, Addr at);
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

extern "C" {
// list_shape(List, Length, Shape): the ListShape of List as an integer;
// Length is its number of list cells (0 for a cyclic list).
int32_t VR_list_shape(uint32_t list, int32_t* length);
// term_has_cycle(Term, Answer): 1 when Term is cyclic, else 0.
int32_t VR_term_has_cycle(uint32_t term);
// The term arguments these fill are term references (VR_term).
// sort_list(List, Kind, Sorted, Status): List sorted by the standard order;
// Kind 0 drops identical elements (sort/2), 1 keeps them (msort/2), 2 sorts
// Key-Value pairs by key (keysort/2); the sorts are stable. Status 1 when
// the list is not proper (or, for Kind 2, has an element that is not a
// pair): Sorted is then left as it is.
int32_t VR_sort_list(uint32_t list, int32_t kind, uint32_t sorted);
// univ_list(Term, List): List is [Name|Arguments] of a bound Term ([Term]
// for an atomic one).
void VR_univ_list(uint32_t term, uint32_t list);
// univ_term(List, Term, Status): Term built from a proper list [Name|Args]
// of an atom and at most 255 arguments, or [Atomic]; Status 1 for any
// other list.
int32_t VR_univ_term(uint32_t list, uint32_t term);
// fresh_list(N, List, Status): a list of N fresh variables; Status 1 when
// N is negative.
int32_t VR_fresh_list(int32_t n, uint32_t list);
// copy_term(Term, Copy, Status): Copy is Term with fresh variables, copied
// on the heap; Status 1 when Term has no copy (cyclic, or larger than a
// skeleton may be) or the heap could not be had without a collection in
// the middle of the copy: the kernel then copies through a skeleton, which
// also raises the error.
int32_t VR_copy_term(uint32_t term, uint32_t copy);
// The solution store of findall/3, bagof/3 and setof/3: solution_mark()
// pushes a call's marker; solution_push(Term) stores a copy of Term (0;
// 1 for a cyclic term, 2 for one too large, neither stored);
// solutions_collect(List) makes the list of the solutions above the newest
// marker, oldest first, and pops them and the marker; solutions_discard()
// pops them without a list; solutions_clear() empties the store.
void VR_solution_mark(void);
int32_t VR_solution_push(uint32_t term);
void VR_solutions_collect(uint32_t list);
void VR_solutions_discard(void);
void VR_solutions_clear(void);
}
