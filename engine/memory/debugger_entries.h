// A procedure's entry as the debugger sees it (debugger_entries.cc): the
// exports the database and the kind changers call after changing a
// procedure's code.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// Undoes a debugger redirection of the procedure's entry.
void restore_direct_entry(Addr pred_ref);
// Points the entry at the debugger stub the mode and class bits ask for.
void choose_debugger_entry(Addr pred_ref);

}  // namespace vr

extern "C" {
void V9002846(uint32_t pred_ref);  // restore_entry
void V9002253(uint32_t pred_ref);  // instrument_entry
}
