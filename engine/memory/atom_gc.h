// Atom registration and the atom garbage collector.
//
// An atom stays alive while its reference count (bits 0..7 of its slot's
// link word) is not 0, or while a collection finds it named: on the local
// stack (every word that looks like an atom), on the global stack (stepped
// cell by cell), in the term stack of the C interface, in the code of every
// procedure and of the dead code still waiting to be reclaimed, in the
// pending exception's stored term, and in the roots that other parts of the
// engine register (root scanners: emulator frames, machine cells, ...).
// A count of 0x80 or more is permanent. Surviving atoms keep their indexes;
// collected slots go on the free list and are reused first.
//
// A collection runs when the Prolog system asks (garbage_collect_atoms,
// V9002453) or, with a margin set, at the first safe point of the emulator
// after that many atoms were made since the last collection (never inside
// atom creation). docs/atom_gc.md lists the roots and the trigger.
#pragma once

#include <cstdint>

#include "vr/arena.h"
#include "vr/term.h"

namespace vr {

// ---- registration --------------------------------------------------------------
// The new count; -2 with VR_errno 1010 for a word that is not a valid atom.
int32_t register_atom(TermCell w);
int32_t unregister_atom(TermCell w);

// ---- collection ----------------------------------------------------------------
void garbage_collect_atoms();

// Marking, for root scanners: the tested mark sets the mark of the atom a
// word names when the word is an atom or functor word below the atom limit;
// anything else is ignored.
void atom_gc_mark_word(TermCell w);
// The tested mark of every word in [from, to).
void atom_gc_mark_range(Addr from, Addr to);
// Heap cells in [from, to) as the global stack is walked: a box header
// skips its box, every other word with tag 111 names its atom.
void atom_gc_mark_heap_cells(Addr from, Addr to);
// The stored-term walk of a skeleton (dynamic clauses, the pending exception).
void atom_gc_mark_stored_term(Addr term);

// Extra roots: a scanner is called during each collection's marking and
// calls atom_gc_mark_word / atom_gc_mark_range on every atom word it holds.
using AtomRootScanner = void (*)();
// true when added (or already present); false when the table is full.
bool add_atom_root_scanner(AtomRootScanner scanner);
void remove_atom_root_scanner(AtomRootScanner scanner);

// ---- statistics ------------------------------------------------------------------
struct AtomGcStatistics {
  int64_t runs;
  int64_t bytes_freed;
  int64_t milliseconds;
};
const AtomGcStatistics& atom_gc_statistics();
void reset_atom_gc_statistics();
// (The table's own figures, atom_statistic, and the exports of both for
// statistics/2 are in atom_table_exports.h.)

// ---- the trigger and torture (atom_gc_trigger.cc) --------------------------------
// Atoms made since the last collection beyond which one is requested at the
// next safe point; 0 turns the trigger off.
constexpr uint32_t ATOM_GC_DEFAULT_MARGIN = 10000;
void set_atom_gc_margin(uint32_t atoms);
uint32_t atom_gc_margin();
// Counted by atom creation; requests a collection past the margin.
void note_atom_made();
// Called when a collection ends: the count starts again.
void atom_gc_count_restart();
// The emulator's safe point: runs a requested collection.
void run_requested_atom_gc();

// Torture: a collection at the first safe point after every nth atom made
// (0 off), whatever the margin; freed texts poisoned, and after each collection a check that every atom word the
// collection marked from names a live slot (a fatal error otherwise).
void set_atom_gc_torture(uint32_t every_nth);
uint32_t atom_gc_torture();

// Installs the collector: the stream hooks, the safe-point hook, the
// machine's root scanners, the trigger; reads VR_AGC_TORTURE.
void install_atom_collector();

}  // namespace vr

extern "C" {
int32_t VR_register_atom(uint32_t w);
int32_t VR_unregister_atom(uint32_t w);
void V9002453(void);  // garbage_collect_atoms
}
