// The atom table's exports for the kernel's enumeration and statistics:
// first_atom/1, next_atom/2, atom_table_statistics/3 and
// atom_gc_statistics/3 (the last two are defined with the atom collector,
// atom_gc.cc).
#pragma once

#include <cstdint>

namespace vr {

// Atoms in use, bytes of their texts and records, and the record bytes of
// the allocated atom pages that are not in use. Returns the atoms in use.
int32_t atom_statistic(int32_t* in_use, int32_t* bytes_used, int32_t* bytes_free);

}  // namespace vr

extern "C" {
uint32_t V9002422(void);          // first_symbol: a term reference
uint32_t V9002632(uint32_t atom);  // next_symbol: a term reference
int32_t V9002217(int32_t* in_use, int32_t* bytes_used, int32_t* bytes_free);  // atom_statistic
void V9002215(int32_t* runs, int32_t* bytes, int32_t* time);                 // atom_gc_statistic
}
