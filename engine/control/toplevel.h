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

}  // namespace vr
