// The state of the foreign call being marshalled and the out-of-line work
// of the foreign-call handlers (handlers_foreign.inc): term-stack room, the
// call itself, and atoms made from C text through a register block.
#pragma once

#include <cstdint>
#include <cstring>

#include "control/foreign_call.h"
#include "machine/machine.h"

namespace vr {

struct ForeignCallCells {
  Addr arglist = 0;     // the first word of the C argument list
  Addr arg_area = 0;    // argument_area_ptr: the next free byte of the argument area
  Addr arg_area_end = 0;  // the end of the argument area (the output slots begin)
  ForeignValue result;  // what the function returned
  // The term-stack top before the call's TermRefs were pushed: a result
  // that fails to unify gives them back there, as the proceed that pops
  // them is never reached.
  Addr term_top_before = 0;
};
ForeignCallCells& foreign_cells();

// An IEEE single in the arena, widened.
inline double load_single(Addr a) {
  float f;
  std::memcpy(&f, ptr<void>(a), 4);
  return double(f);
}

// What the function returns, from the opcode of the instruction after the
// foreign_call (the return-family instruction comes first when there is one).
ForeignResult foreign_result_kind(uint16_t next_opcode);

// Moves the term-stack top to the start of the next 1 KB block (linking a
// new one when there is none) so that `units` (1/64 byte) of TermRefs fit.
void foreign_term_room(uint32_t units);

// Calls the function of a foreign call whose register block is the newest,
// with the registers spilled into `run`. On return the machine is reloaded
// from that block, which is popped, and the result is in foreign_cells() and
// run.acc; or, when the function left a query open, error 5 has been raised
// (run.P is the error procedure's entry). `site` is the foreign_call.
void foreign_call_out(EmulatorRun& run, uint32_t handle, ForeignResult result, Addr site);

// The atom of a NUL-terminated C text (null: the empty atom), made through
// a register block with EngineState 2.
TermCell foreign_text_atom(EmulatorRun& run, const char* text);
// The fixed-string result: VR_atom_from_padded_string(closing, text, length)
// through a register block; returns the atom stored in the closing word.
TermCell foreign_padded_atom(EmulatorRun& run, Addr closing, Addr text, Addr length);

}  // namespace vr
