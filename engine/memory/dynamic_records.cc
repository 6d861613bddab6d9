// A new DynClause record laid in one call for the kernel (clause_store.pl):
// the block of code space, its header (born in the current generation,
// alive, not linked) and the source-file word of a multifile procedure's
// clause. The kernel then writes the stored term's skeleton where the call
// says; or one call lays the record, writes the skeleton and links the
// record into its procedure's chain, as an assert does.
#include <cstdint>

#include "control/engine_cells.h"
#include "machine/instruction_set.h"
#include "memory/alloc.h"
#include "machine/term_walk.h"
#include "memory/dynamic_clauses.h"

namespace vr {

Addr new_clause_record(uint32_t skeleton_bytes, int32_t file_number, Addr* term_at) {
  const uint32_t head = sizeof(DynRecordHead);
  const uint32_t size = head + skeleton_bytes + (file_number >= 0 ? 2 : 0);
  Addr block = raw_get_space(size);
  EngineCellPage& cells = engine_cells();
  DynRecordHead& r = *reinterpret_cast<DynRecordHead*>(arena_base() + block);
  r.size = size;
  r.prev = 0;
  r.opcode = 0;
  r.body_opcode = opcode_of(I_dynamic_clause);
  r.birth = cells.db_generation;
  r.death = cells.live_death_stamp;
  r.next = 0;
  if (file_number >= 0) half(block + size - 2) = uint16_t(file_number);
  *term_at = block + head;
  return block + dyn::HEAD_BYTES;
}

Addr store_clause_record(uint32_t term_ref, int32_t file_number, Addr pred_ref, int32_t end) {
  TermCell t = word(term_ref);
  uint32_t bytes = 0;
  if (skeleton_size(t, &bytes) != WalkOutcome::done) return 0;
  Addr term_at = 0;
  Addr clause = new_clause_record(bytes, file_number, &term_at);
  store_sized_skeleton(t, term_at);
  V9002667(end, pred_ref, clause);
  return clause;
}

}  // namespace vr

extern "C" {
uint32_t V9003091(uint32_t term_ref, int32_t file_number, uint32_t pred_ref, int32_t end) {
  return vr::store_clause_record(term_ref, file_number, pred_ref, end);
}
uint32_t V9003072(int32_t skeleton_bytes, int32_t file_number, uint32_t* term_at) {
  return vr::new_clause_record(uint32_t(skeleton_bytes), file_number, term_at);
}
}
