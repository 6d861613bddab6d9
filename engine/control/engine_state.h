// The engine's run-state cells: whether the engine has started, what the
// emulator is doing, and the status the process exits with.
//
// Start-up, the emulator's entries and exits and the event dispatcher all
// read and write these; one instance per process.
#pragma once

#include <cstdint>

#include "control/engine_cells.h"

namespace vr {

enum EngineStateValue : int32_t {
  ENGINE_NOT_STARTED = -1,
  ENGINE_RUNNING_CODE = 0,
  ENGINE_IN_C = 1,
  ENGINE_IN_SERVICE_CALL = 2,
};

enum SystemStateValue : int32_t {
  SYSTEM_LOADED = 0,
  SYSTEM_DATA_READY = 1,     // engine data initialised
  SYSTEM_STOP_REQUESTED = 2, // the emulator asked to stop (event 12)
  SYSTEM_REGISTERS_READY = 3 // the first register block is written
};

// EngineState (the exported cell V9000039 in the engine cell page): -1 not
// started, 0 compiled code running, 1 back in C (C may call Prolog), 2 inside
// a service call.
inline int32_t& engine_state() { return engine_cells().engine_state; }

extern int32_t system_state;

// Set by event 2 (end of start-up); before it an interrupt or abort ends the
// process.
extern int32_t prolog_started;

// Status of the final exit; 0 unless halt/1 set another.
extern int32_t exit_status;

// halt/1 stores its status here before the exit event.
void set_exitstatus(int32_t status);

}  // namespace vr

extern "C" {
void V9002928(int32_t status);  // set_exitstatus
}
