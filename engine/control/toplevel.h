// The top-level driver and the cleanup callbacks (see toplevel.cc).
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// One driver: 1 runs the start-up goal _initialize_prolog/0, 0 the first
// top level (or a break level when a driver already runs). Returns the
// last goal's query result (0, -1, -2).
int run_top_level(int starting);
bool top_level_active();
[[noreturn]] void throw_to_top_level(int32_t code);
// Push a cleanup callback with its 0 trail entry; pop and run the newest;
// pop and run down to a list head.
void add_trail_hook(void (*fn)(int), int arg);
void pop_cleanup();
void pop_cleanups_to(Addr mark);

// The term stack's first block, made once (start-up).
void init_term_stack();

// Leaves the class-1 critical regions entered since the innermost driver
// started (the ones its level's Prolog code entered with block_events/1
// and abandoned by an error or an abort); what waited for them is
// delivered. Nothing happens without a driver.
void leave_level_regions();

}  // namespace vr

extern "C" {
void VR_leave_level_regions(void);  // leave_level_regions
}
