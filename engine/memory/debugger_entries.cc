// A procedure's entry as the debugger sees it: direct, or redirected to the
// debugger stub that the debugger mode and the procedure's class bits ask
// for (the real entry then waits in the record's saved-entry word).
//
// The debugger's stubs are not part of the engine yet, so choosing an entry
// can only ever leave it direct: a procedure that would need a stub runs
// plainly. The database and the kind changers call both exports after every
// change of a procedure's code, so they must exist and be harmless.

#include "memory/debugger_entries.h"

#include "control/regions.h"
#include "memory/procs.h"
#include "vr/symbol_table.h"

namespace vr {

// Undoes a redirection: the saved entry becomes the entry again.
void restore_direct_entry(Addr pred_ref) {
  if (pred_ref == 0) return;
  CriticalRegion region;
  ProcRecord& p = proc_record(record_of(pred_ref));
  if (p.flags & PROC_REDIRECTED) {
    p.entry = p.saved_entry;
    p.flags = uint16_t(p.flags & ~PROC_REDIRECTED);
  }
}

// Points the entry at the stub the debugger asks for; with no stubs to
// point at, every procedure keeps (or gets back) its direct entry.
void choose_debugger_entry(Addr pred_ref) { restore_direct_entry(pred_ref); }

}  // namespace vr

extern "C" {
void V9002846(uint32_t pred_ref) { vr::restore_direct_entry(pred_ref); }
void V9002253(uint32_t pred_ref) { vr::choose_debugger_entry(pred_ref); }
}
