// The call-count profiler's counters as the profiler's Prolog part sees
// them: the layout of a procedure's ProfileBlock (its header counts and the
// open-addressed table of the call sites that call it), the reset and the
// freeing of every block, and the report that the Prolog part turns into
// sorted results (profile_counters.cc).
//
// The blocks are made, and call sites registered into them, when code is
// instrumented; the emulator counts into them (the counted call forms, the
// profiled try, retry and trust forms).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vr/arena.h"

namespace vr {

// The 24-byte header of a block; `capacity` (mask + 1, a power of two)
// entries of 32 bytes follow it.
struct ProfileBlockHeader {
  uint32_t base_calls;   // added to the report's calls; nothing counts into it
  uint32_t tries;        // profiled try forms
  uint32_t retries;      // profiled retry and trust forms
  uint32_t other_calls;  // added to the report's fifth field; nothing counts into it
  uint32_t used;         // entries in use
  uint32_t mask;         // capacity - 1
};
static_assert(sizeof(ProfileBlockHeader) == 24);
static_assert(offsetof(ProfileBlockHeader, tries) == 4);
static_assert(offsetof(ProfileBlockHeader, retries) == 8);
static_assert(offsetof(ProfileBlockHeader, used) == 16);
static_assert(offsetof(ProfileBlockHeader, mask) == 20);

// One call site of the procedure; site 0 marks an empty entry.
struct CallSiteEntry {
  uint32_t site;           // the word behind the call's opcode
  uint32_t other_count;    // profiling-timer ticks taken by calls from the site
  uint32_t calls;          // counted calls from the site
  uint32_t clause_number;  // the calling clause's number in its procedure
  uint32_t call_number;    // the call's number among the clause's calls of the callee
  uint32_t caller;         // pred_ref of the calling procedure
  uint32_t spare[2];
};
static_assert(sizeof(CallSiteEntry) == 32);
static_assert(offsetof(CallSiteEntry, calls) == 8);
static_assert(offsetof(CallSiteEntry, caller) == 20);

constexpr uint32_t profile_block_bytes(uint32_t capacity) {
  return sizeof(ProfileBlockHeader) + sizeof(CallSiteEntry) * capacity;
}
static_assert(profile_block_bytes(1) == 56);

// The block of a procedure record, 0 when it has none.
Addr profile_block_of(Addr record);
inline ProfileBlockHeader& profile_header(Addr block) { return *ptr<ProfileBlockHeader>(block); }
inline uint32_t profile_capacity(Addr block) { return profile_header(block).mask + 1; }
inline CallSiteEntry& call_site_entry(Addr block, uint32_t slot) {
  return *ptr<CallSiteEntry>(block + profile_block_bytes(slot));
}

// Every procedure gets a block or has its counts cleared; the sites, their
// origins and the capacities stay, so instrumented code goes on counting.
void reset_profile_counters();
// Frees every procedure's block.
void free_profile_counters();

// The profiling timer: every `interval` microseconds of the clock the
// signal number names (1 real time, 2 virtual time, 3 profiling time) one
// tick is counted; stopping it puts the signal's previous action back.
void start_profile_timer(int32_t interval, int32_t signal_number);
void stop_profile_timer();
// The ticks counted since the last call (added to the report's total).
uint32_t take_profile_ticks();

// Builds in the term reference `out` the list
// proc(PredRef, Calls, Tries, Retries, Others, CalledBy) of the procedures
// the report type keeps (1 called, 2 with other counts, 3 tried, 4 retried,
// any other type every procedure with a block). Returns the ticks counted
// since the counters were last reset.
int profile_report(int32_t type, uint32_t out);

}  // namespace vr

extern "C" {
void V9002534(void);                              // init_profile_tables
void V9002448(void);                              // free_profile_tables
int32_t V9002487(int32_t type, uint32_t out);     // get_profile_info
void V9002974(int32_t interval, int32_t signal);  // start_timer
void V9002983(void);                              // stop_timer
}
