// The owner named at the end of a clause chain.
//
// The last element of a procedure's clause chain (static or dynamic) ends
// with the procedure's pred_ref + 1: clause_procedure, the debugger and
// the database find a clause's procedure through it. When a definition
// moves to another record (the definition swap), the end must name the
// new record. The stored clause terms of a dynamic or interpreted chain
// name their procedure in their heads: they take the new record's name.
#pragma once

#include "vr/arena.h"

namespace vr {

// The chain that `pred_ref` now holds ends with `former` + 1 (the record it
// came from): make it end with `pred_ref` + 1. Chains whose end names any
// other record, procedures without clauses and foreign procedures are
// left alone. The caller holds critical region class 1.
void retarget_chain_end(Addr pred_ref, Addr former);

}  // namespace vr
