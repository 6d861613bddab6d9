// Code the emulator cannot execute: an opcode beyond the instruction table,
// a trap opcode, an opcode dispatched through an alternate entry it lacks,
// and a continuation that reaches opcode 0. The compilers never produce
// these; raw stores into the code space (assign/2 through integer_at/1 and
// its kin) or a hand-made code block can. Such code raises
// system_error(Text) in the running program, Text naming what was found and
// where, so that the program (or the listener) takes it as any other error.
#pragma once

#include "machine/machine.h"

namespace vr {

enum class BadCode {
  unknown_opcode,       // beyond the instruction table
  missing_alternate,    // no alternate entry
  missing_alternate2,   // no second alternate entry
  trap,                 // a trap opcode (an illegal instruction)
  opcode_zero,          // a continuation at opcode 0
};

// Called by the emulator with its registers spilled to `run` and `at` the
// address of the opcode. Delivers the error to the error procedure (run.P is
// set to its entry). Ends the process with the report instead when no error
// procedure is defined or the bad code is that procedure's own entry: the
// error could never be delivered.
void raise_bad_code(EmulatorRun& run, Addr at, BadCode kind);

}  // namespace vr
