// Re-pointing the end link of a clause chain at the record that now holds
// the chain (see chain_owner.h).
#include "memory/chain_owner.h"

#include "memory/clause_chains.h"
#include "memory/dynamic_clauses.h"

namespace vr {
namespace {

bool holds_clauses(Addr code) {
  return code >= ARENA_FIRST && code < ARENA_END && code != chain_sentinels.undefined_code &&
         code != chain_sentinels.no_clauses_code;
}

void retarget_word(Addr link, Addr pred_ref, Addr former) {
  if (word(link) == former + 1) word(link) = pred_ref + 1;
}

}  // namespace

void retarget_chain_end(Addr pred_ref, Addr former) {
  if (pred_ref == former) return;
  const uint16_t flags = half(pred_ref + proc::FLAGS);
  const unsigned kind = flags & PROC_KIND_MASK;
  const Addr code = word(pred_ref + proc::CLAUSE_CODE);
  if (kind == 0 || (flags & PROC_FOREIGN) || !holds_clauses(code)) return;
  if (kind >= 2) {
    // Dynamic chain: the clause word names the first element, whose prev
    // word names the last.
    const Addr last = word(code + Addr(dyn::PREV));
    if (holds_clauses(last)) retarget_word(last + dyn::NEXT, pred_ref, former);
    return;
  }
  // Static chain: the clause word names the last element; an index block
  // there ends both itself and the list of clauses behind it.
  retarget_word(code + clause::NEXT, pred_ref, former);
  if (is_switch_block(code)) {
    const Addr last = word(code + switch_block::LAST_CLAUSE);
    if (holds_clauses(last)) retarget_word(last + clause::NEXT, pred_ref, former);
  }
}

}  // namespace vr
