// Body goals bound to their procedures in the clause records a linked
// image holds (see image_bound_goals.h).
#include "vof/image_bound_goals.h"

#include "machine/term_walk.h"
#include "memory/clause_chains.h"
#include "memory/dynamic_clauses.h"
#include "memory/procs.h"
#include "memory/pseudo_cells.h"
#include "vof/vof_loader.h"
#include "vr/symbol_table.h"
#include "vr/term.h"

namespace vr {
namespace {

// The bytes of the box whose header is at `at` (after the cell that
// points to it), as the stored terms lay them.
uint32_t box_bytes(Addr at) {
  uint32_t h = word(at);
  if (h == BOX_INTEGER) return 8;
  if (h == BOX_FLOAT || h == BOX_DBREF) return 12;
  return 4;
}

// One clause's stored term: each bound goal whose first number still holds
// a self-relative procedure use gets the procedure's address back as its
// two numbers.
void bind_clause(Addr c, bool multifile, uint32_t bound) {
  // A multifile clause's source-file half-word follows the stored term.
  const Addr end = dyn_record(c) + dyn_size(c) - (multifile ? 2 : 0);
  for (Addr at = c + dyn::TERM; at + 4 <= end;) {
    uint32_t w = word(at);
    at += 4;
    if ((w & 7) == 5 && w + 2 == bound && at + 8 <= end && bind_goal_use(at)) {
      at += 8;
      continue;
    }
    if (int32_t(w) < 0 && (w & 3) == 0 && at + 4 <= end) at += box_bytes(at);
  }
}

}  // namespace

bool bind_goal_use(Addr at) {
  uint32_t use = word(at);
  if (int32_t(use) >= 0 || (use & 3) != 2) return false;
  Addr pred_ref = decode_self_relative(at);
  word(at) = make_small_int(int32_t(pred_ref >> 16));
  word(at + 4) = make_small_int(int32_t(pred_ref & 0xFFFF));
  return true;
}

void bind_image_goals() {
  // Without a symbol table there are no procedures to walk.
  if (pseudo_word(PSEUDO_SYMBOL_TABLE) == 0) return;
  const uint32_t bound = bound_goal_functor();
  for (Addr r = first_proc_record(); r != PROC_CHAIN_END; r = next_proc_record(r)) {
    const ProcRecord& p = proc_record(r);
    if ((p.flags & PROC_KIND_MASK) < PROC_KIND_INTERPRETED) continue;
    if (p.clause_code == chain_sentinels.no_clauses_code || p.clause_code == chain_sentinels.undefined_code)
      continue;
    const bool multifile = p.flags & PROC_MULTIFILE;
    for (Addr e = p.clause_code; e && !(e & 1); e = word(e + dyn::NEXT)) {
      if (dyn_is_index(e)) {
        for (Addr c = word(e + dyn::FIRST_CLAUSE); c && !(c & 1); c = word(c + dyn::NEXT))
          bind_clause(c, multifile, bound);
      } else {
        bind_clause(e, multifile, bound);
      }
    }
  }
}

}  // namespace vr
