// What events, signals and error raising need of the engine's other parts.
//
// Each subsystem fills in its own members when it starts (the stream layer
// its stream operations, the top-level driver its jump, the emulator its
// re-entry points, and so on). A member left null has the stated default,
// so that events and errors behave sensibly in a process where a part is
// not running (a tool, a test, or start-up before that part exists).
#pragma once

#include <cstdint>

#include "vr/term.h"

namespace vr {

struct EngineServices {
  // ---- stream layer --------------------------------------------------------
  // Drop whatever the three standard streams hold in their buffers (abort,
  // interrupt menu). Default: nothing.
  void (*empty_std_streams)();
  // Flush every registered stream (exit). Default: nothing.
  int (*flush_all_streams)();

  // ---- host services -------------------------------------------------------
  // Delete the registered temporary files and clear the registry (exit).
  void (*delete_temp_files)();

  // ---- memory and code store -----------------------------------------------
  // The overflow handler of a service call (event 9); it reads the
  // OverflowReason itself. Default: a fatal error, since a service call that
  // nobody serves cannot continue.
  void (*overflow_handler)();
  // The garbage collector's depth counter. Default: 0 (no collection).
  int32_t (*gc_depth)();
  // Park an abort or fault as the collector's deferred event, raised when the
  // collection ends.
  void (*park_gc_event)(int32_t event);
  // Clear the collector's depth counter and its deferred event (an abort
  // leaves the collection it interrupted). Default: nothing.
  void (*clear_collector_state)();
  // Give a code-space block back (V9002814). Default: the block is kept.
  void (*release_code_block)(uint32_t size, uint32_t block);
  // pred_ref of debug_interrupt_trap/3 in module debugger, found without
  // creating it; 0 when absent.
  uint32_t (*find_debug_interrupt_trap)();
  // Route every eligible procedure through the debugger stub for the mode
  // (V9003035).
  void (*route_debug_entries)(int32_t mode);

  // ---- top-level driver ----------------------------------------------------
  // 1 while a top-level driver runs. Default: none runs.
  bool (*top_level_active)();
  // Non-local jump to the innermost driver with the code; never returns.
  void (*throw_to_top_level)(int32_t code);
  // 1 when the outermost driver started outside any C query.
  bool (*outermost_on_base)();
  // Pop the newest cleanup callback and call it (exit runs one).
  void (*pop_cleanup)();

  // ---- emulator ------------------------------------------------------------
  // The emulator's opcode base and the address just past its last handler,
  // for the bad-engine report. Default: both 0.
  void (*engine_code_bounds)(uint32_t* base, uint32_t* end);
  // 1 when the newest register block names a run of the emulator that C
  // code below it may escape back into. Default: no run.
  bool (*can_reenter)();
  // Depth of critical region class 1 when that run handed control to C; an
  // error raised from C leaves the regions entered since. Default: 0.
  int32_t (*reentry_region_depth)();
  // The two re-entries from C (raise_error_entry, resource_error_entry);
  // neither returns.
  void (*raise_error_entry)();
  void (*resource_error_entry)();

  // ---- editor interface ----------------------------------------------------
  // Ask the editor to restore its reading mode (after an interrupt).
  void (*editor_restore_reading)();
};

extern EngineServices engine_services;

}  // namespace vr
