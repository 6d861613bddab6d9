// Redirecting procedure entries to the debugger's entry stubs (see
// debugger_entries.h).
#include "memory/debugger_entries.h"

#include "control/regions.h"
#include "memory/procs.h"
#include "memory/pseudo_cells.h"
#include "vr/symbol_table.h"

namespace vr {
namespace {

constexpr uint32_t MODE_NODEBUG = 1;
constexpr uint32_t MODE_PROFILE = 9;

// Walks one chain until 0 or PROC_CHAIN_END. The critical region is entered anew for each
// procedure, so it is not held across the whole walk.
void trap_all_in(Addr (*first)(), Addr (*next)(Addr), int32_t mode) {
  for (Addr pred = first(); pred != 0 && pred != PROC_CHAIN_END; pred = next(pred)) {
    CriticalRegion region;
    uint16_t flags = proc_record(record_of(pred)).flags;
    uint16_t kind = flags & PROC_KIND_MASK;
    // Mode 9 adds static system procedures to the usual choice; non-system procedures of any
    // nonzero kind qualify in every mode.
    if ((mode == int32_t(MODE_PROFILE) && kind == PROC_KIND_STATIC) || (!(flags & PROC_SYSTEM) && kind != 0))
      choose_debugger_entry(pred);
  }
}

Addr first_table_proc() { return V9002421(); }
Addr next_table_proc(Addr p) { return V9002631(p); }
Addr first_extra_proc() { return V9002417(); }
Addr next_extra_proc(Addr p) { return V9002627(p); }

}  // namespace

void restore_direct_entry(Addr pred_ref) {
  if (pred_ref == 0) return;
  CriticalRegion region;
  ProcRecord& p = proc_record(record_of(pred_ref));
  // The saved entry counts only while this flag is set, so a repeated call changes nothing.
  if (p.flags & PROC_REDIRECTED) {
    p.entry = p.saved_entry;
    p.flags = uint16_t(p.flags & ~PROC_REDIRECTED);
  }
}

void set_trap(Addr record, Addr stub) {
  ProcRecord& p = proc_record(record);
  if ((p.flags & PROC_KIND_MASK) == 0 || (p.flags & PROC_CALLABLE_FROM_C)) return;
  if (stub == 0) {
    restore_direct_entry(pred_ref_of(record));
    return;
  }
  CriticalRegion region;
  // Save only on the first redirection. When stub A is replaced by stub B, the entry already holds
  // A, and saving it again would lose the real entry.
  if (!(p.flags & PROC_REDIRECTED)) {
    p.saved_entry = p.entry;
    p.flags = uint16_t(p.flags | PROC_REDIRECTED);
  }
  p.entry = stub;
}

// The order of the tests decides: mode 9 overrides the class bits, and class 100 gets its stub
// even in mode 1 or for a system procedure.
Addr debugger_stub_for(Addr pred_ref) {
  if (pred_ref == 0 || V9PSEUDO_ptr == 0) return 0;
  uint16_t flags = proc_record(record_of(pred_ref)).flags;
  uint32_t mode = pseudo_word(PSEUDO_DEBUG_ENTRY_MODE);
  if (mode == MODE_PROFILE) return pseudo_word(PSEUDO_DEBUG_STUB_1);
  if (flags & PROC_DEBUG_CLASS_800) return mode == MODE_NODEBUG ? KEEP_ENTRY : pseudo_word(PSEUDO_DEBUG_STUB_3);
  if (flags & PROC_DEBUG_CLASS_4) return mode == MODE_NODEBUG ? KEEP_ENTRY : pseudo_word(PSEUDO_DEBUG_STUB_2);
  if (flags & PROC_DEBUG_CLASS_100) return pseudo_word(PSEUDO_DEBUG_STUB_4);
  if (mode == MODE_NODEBUG || (flags & PROC_SYSTEM)) return 0;
  return pseudo_word(PSEUDO_DEBUG_STUB_1);
}

void redirect_debugger_entry(Addr pred_ref) {
  Addr stub = debugger_stub_for(pred_ref);
  // This must come before set_trap, which would install 0xFFFFFFFF as the entry address.
  if (stub == KEEP_ENTRY) return;
  if (stub == 0) restore_direct_entry(pred_ref);
  else set_trap(record_of(pred_ref), stub);
}

void choose_debugger_entry(Addr pred_ref) { redirect_debugger_entry(pred_ref); }

// The argument only filters procedures; the stub depends on PSEUDO_DEBUG_ENTRY_MODE, which must
// already hold the wanted mode.
void trap_all_procs(int32_t mode) {
  trap_all_in(first_table_proc, next_table_proc, mode);
  trap_all_in(first_extra_proc, next_extra_proc, mode);
}

}  // namespace vr

extern "C" {
void V9002846(uint32_t pred_ref) { vr::restore_direct_entry(pred_ref); }
void V9002253(uint32_t pred_ref) { vr::choose_debugger_entry(pred_ref); }
void V9003035(int32_t mode) { vr::trap_all_procs(mode); }
}
