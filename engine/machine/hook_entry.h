// Entering the head hook from an instrumented clause header: the hook frame
// that keeps the machine while the hook procedure runs (hook_frames.cc).
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace vr {

// The head hook: the engine cell V9000021, the pred_ref of the procedure
// called at clause entry, or 0.
inline uint32_t& head_hook_cell() { return engine_cells().interrupt_debug; }

// Lays a hook frame whose alternative resumes the instruction at opcode_at,
// with the given status and accumulator word (I1).
void push_hook_frame(EmulatorRun& run, Addr opcode_at, uint32_t status, uint32_t i1);
// Lays a hook frame for the instruction at opcode_at (the accumulator as its
// I1) and sets run.P to the entry of the head hook, whose pred_ref goes into
// the accumulator; B0 := the frame.
void enter_head_hook(EmulatorRun& run, Addr opcode_at);
// The same for any hook procedure, with the frame's status and I1 word.
void enter_hook(EmulatorRun& run, Addr opcode_at, uint32_t status, uint32_t i1, Addr hook);

}  // namespace vr
