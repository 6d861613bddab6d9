// The procedures that call/1 found for plain goals, kept where the apply
// instruction can reach them: apply(M, G) with a module atom M runs G's
// procedure at once when the kernel told the engine which one the name and
// arity of G reach from M (src/kernel/interpreter.pl, engine_meta_call/2),
// and hands the goal to the kernel's '$meta_call'/2 otherwise.
//
// The table mirrors the plain entries of the kernel's own cache
// (modsys_data:call_target/6): an entry is added when the kernel finds a
// target that is not a meta predicate's, and every entry goes when the
// kernel forgets its cache (forget_call_targets/0: imports, exports,
// shadowing or meta declarations changed). The kernel's facts hold the
// atoms of every key, so atom reclamation never reuses one of them while
// the table holds it; a hit also checks that the procedure still bears the
// goal's name and arity.
#pragma once

#include <cstdint>

#include "vr/arena.h"
#include "vr/term.h"

namespace vr {

struct CallTargetSlot {
  FunctorWord key;  // the goal's functor word (an atom goal: its atom word); 0: free
  AtomWord module;  // the module the goal is called in
  Addr pred_ref;    // the procedure it reaches
};

struct CallTargetTable {
  CallTargetSlot* slots = nullptr;
  uint32_t mask = 0;   // slot count - 1; slots is null while the table is empty
  uint32_t used = 0;
  FunctorWord colon = 0;  // ':'/2, stripped from the goal as call/1 strips it
};

extern CallTargetTable call_target_table;

inline uint32_t call_target_hash(FunctorWord key, AtomWord module) {
  return (key * 0x9E3779B1u) ^ (module * 0x85EBCA77u) ^ (key >> 15);
}

// The pred_ref remembered for the goal functor `key` called in `module`, or 0.
inline Addr remembered_call_target(FunctorWord key, AtomWord module) {
  const CallTargetTable& t = call_target_table;
  if (!t.slots) return 0;
  for (uint32_t i = call_target_hash(key, module) & t.mask;; i = (i + 1) & t.mask) {
    const CallTargetSlot& s = t.slots[i];
    if (s.key == key && s.module == module) return s.pred_ref;
    if (s.key == 0) return 0;
  }
}

// Adds or replaces the entry of `key` in `module`.
void remember_call_target(FunctorWord key, AtomWord module, Addr pred_ref);
// Empties the table.
void forget_remembered_call_targets();
// The pred_ref of debugger:'$meta_call'/2, where apply(M, G) sends a goal
// whose procedure the table does not give; 0 when the image has none.
Addr meta_call_entry();

}  // namespace vr

extern "C" {
// remember_call_target/4 of the kernel: Name, Arity, Module, PredRef.
void VR_remember_call_target(uint32_t name, int32_t arity, uint32_t module, uint32_t pred_ref);
// forget_remembered_call_targets/0 of the kernel.
void VR_forget_call_targets(void);
}
