// Code the emulator cannot execute, raised as an error (see bad_code.h).
#include "machine/bad_code.h"

#include <cstdio>

#include "control/engine_state.h"
#include "control/errors.h"
#include "control/image_cells.h"
#include "control/report.h"
#include "machine/instruction_set.h"
#include "memory/atoms.h"

namespace vr {

namespace {

// The error code whose Prolog form is system_error(Culprit).
constexpr int ERROR_SYSTEM_TERM = 16;

// The text of the error (and of the fatal report that stands in for it).
void bad_code_text(Addr at, BadCode kind, char* text, size_t size) {
  switch (kind) {
    case BadCode::unknown_opcode:
      std::snprintf(text, size, "Unknown opcode %u at %#x", unsigned(half(at)), at);
      break;
    case BadCode::missing_alternate:
    case BadCode::missing_alternate2: {
      bool padded = false;
      int n = instruction_of_opcode(word(at) & 0xFFFF, &padded);
      const char* name =
          n >= 0 && instruction_info(unsigned(n)).name ? instruction_info(unsigned(n)).name : "?";
      std::snprintf(text, size, "Dispatch through a missing %s entry at %#x (instruction %d, %s)",
                    kind == BadCode::missing_alternate2 ? "second alternate" : "alternate", at, n, name);
      break;
    }
    case BadCode::trap:
      std::snprintf(text, size, "Illegal instruction at %#x", at);
      break;
    case BadCode::opcode_zero:
      std::snprintf(text, size, "Continuation at %#x reached: opcode 0 is no instruction", at);
      break;
  }
}

}  // namespace

void raise_bad_code(EmulatorRun& run, Addr at, BadCode kind) {
  char text[160];
  bad_code_text(at, kind, text, sizeof text);
  // The error procedure must run for the error to arrive: without one, or
  // when its own entry is the bad code, the error would come back here.
  Addr error_procedure = pseudo_get(PSEUDO_ERROR_PROCEDURE);
  if (error_procedure == 0 || word(error_procedure) == at) fatal_error("%s", text);
  // The atom is made with the machine in a register block, as any C code
  // that may make atoms runs.
  uint32_t b0 = frame_word(run, frame::B0);
  push_service_block(run);
  AtomWord culprit = atom_from_cstring(text);
  pop_register_block(run);
  engine_state() = ENGINE_RUNNING_CODE;
  frame_word(run, frame::B0) = b0;
  record_error(ERROR_SYSTEM_TERM, 0, culprit, 0, 0);
  // No procedure is known to be running the code: the goal is 0.
  run.acc = 0;
  deliver_error(run);
}

}  // namespace vr
