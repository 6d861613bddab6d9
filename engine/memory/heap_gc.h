// The heap garbage collector: a mark-and-compact collector of the global
// stack, generational by choice points. Only the segment of the heap above
// the boundary (the H saved in the newest choice point that already existed
// at an earlier collection) is collected; the cells below it are old.
//
// A collection runs while the emulator is stopped in a service call or in a
// call out of Prolog: the newest register block describes the machine. Its
// context is the OverflowReason of the service call (0 for an explicit
// collection), which says which registers and push-down-list words are live.
//
// Settings live in PSEUDO (gc_off, gc_margin, gc_quiet, gc_no_heap_plus);
// the statistics are engine counters read through V9002457.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// Collects the heap in the given context; returns the bytes found dead.
uint32_t heap_gc(uint32_t context);

// Fills the dead runs of the skeleton routines' push-down list (and the
// half-built structure between S and A3) with [] so that every heap cell
// holds a valid term; used before a collection or a shift in contexts 4 and 8.
void gc_fill_dead_pdl(Addr pdl_top, Addr pdl_bottom);

// Clears the visit bits (bit 0 of the previous-E word) of the environments
// on the current E chain at or above `limit`, then along the E chains of
// the choice points from `chain` following the previous-B links until
// `limit`.
void gc_clear_env_marks(Addr limit, Addr chain);

// Cells between two heap addresses a <= p; a block before the last counts
// the word at its top as well.
int32_t gc_cells_between(Addr a, Addr p);

// ---- settings and statistics ----------------------------------------------
void init_gc_settings();
struct GcStatistics {
  int64_t collections;
  int64_t collected_cells;
  int64_t milliseconds;
};
const GcStatistics& gc_statistics();

// Torture: collect at every opportunity (every heap-margin test of a call
// and every service call that may collect). A testing aid; off by default.
void set_gc_torture(bool on);
// Set while torture is requested; the emulator's heap-margin test reads it.
extern bool gc_torture_on;
bool gc_torture_requested();
// True while torture applies: requested, and the planner serves the machine.
bool gc_torture_active();

// The collector's depth counter (above 0 while a collection runs) and the
// event held back while it is.
int32_t gc_depth();
// Raise and lower the depth around other walks that write into frames (the
// in-use marking); lowering it to 0 delivers the event held meanwhile.
void gc_depth_raise();
void gc_depth_lower();

// Links the collector to the planner, the shifter and engine control.
void install_heap_collector();

}  // namespace vr

extern "C" {
int32_t V9002454(void);                                      // garbage_collect/0
void V9002457(int32_t* count, int32_t* bytes, int32_t* ms);  // collector statistics
}
