// A procedure's entry as the debugger sees it (debugger_entries.cc): direct,
// or redirected to one of the four debugger entry stubs of the linked
// Prolog system (their addresses are PSEUDO words) that the debugger mode
// and the procedure's class bits ask for; the real entry then waits in the
// record's saved-entry word. The database and the kind changers call both
// exports after changing a procedure's code.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// Undoes a debugger redirection of the procedure's entry.
void restore_direct_entry(Addr pred_ref);
// The stub the debugger mode and the class bits ask for: 0 for the direct
// entry, KEEP_ENTRY to leave the entry as it is.
constexpr Addr KEEP_ENTRY = 0xFFFFFFFFu;
Addr debugger_stub_for(Addr pred_ref);
// Redirects the entry to that stub (or undoes the redirection).
void redirect_debugger_entry(Addr pred_ref);
// What V9002253 does: redirect_debugger_entry.
void choose_debugger_entry(Addr pred_ref);
// Redirects the entry to `stub` (procedures without code and those callable
// from C are never redirected). A stub address of 0 (the image has no
// debugger stubs) leaves the entry direct.
void set_trap(Addr record, Addr stub);
// choose_debugger_entry for every procedure the mode concerns: with mode 9
// every static procedure, else every procedure with code outside the system.
void trap_all_procs(int32_t mode);

}  // namespace vr

extern "C" {
void V9002846(uint32_t pred_ref);  // remove_trap
void V9002253(uint32_t pred_ref);  // check_traps
void V9003035(int32_t mode);       // trap_all_procs
}
