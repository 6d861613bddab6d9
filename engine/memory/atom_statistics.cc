// The atom table's statistics for statistics/2: atoms in use, bytes used
// and free, and the atom collector's counters.
#include "memory/atom_table_exports.h"

#include "memory/atoms.h"

namespace vr {

AtomGcCounters atom_gc_counters{0, 0, 0};

int32_t atom_statistic(int32_t* in_use, int32_t* bytes_used, int32_t* bytes_free) {
  const SymbolTable& t = symbol_table();
  const uint32_t used = t.atom_index_count - t.free_slot_count;
  const uint32_t pages = t.atom_index_count == 0 ? 0 : ((t.atom_index_count - 1) >> 13) + 1;
  *in_use = int32_t(used);
  *bytes_used = int32_t((t.text_bytes & 0x7FFFFFFFu) + 8u * used);
  *bytes_free = int32_t((pages * ATOM_SLOTS_PER_PAGE - used) * 8u);
  return int32_t(used);
}

}  // namespace vr

extern "C" {
int32_t V9002217(int32_t* in_use, int32_t* bytes_used, int32_t* bytes_free) {
  return vr::atom_statistic(in_use, bytes_used, bytes_free);
}
void V9002215(int32_t* runs, int32_t* bytes, int32_t* time) {
  *runs = vr::atom_gc_counters.runs;
  *bytes = vr::atom_gc_counters.bytes_freed;
  *time = vr::atom_gc_counters.milliseconds;
}
}
