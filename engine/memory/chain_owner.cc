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

// A stored clause term is (Head :- Body) with the head's functor word (or
// atom) right after the root's: a head that names the former holder takes
// the new holder's name, its tag bits as they were stored.
void rename_head(Addr clause, FunctorWord from, FunctorWord to) {
  uint32_t& w = word(clause + dyn::TERM + 4);
  if ((w & ~7u) == (from & ~7u)) w = (to & ~7u) | (w & 7u);
}

// Every clause record of the dynamic chain from `first`, the lists of its
// indexes included.
void rename_stored_heads(Addr first, FunctorWord from, FunctorWord to) {
  for (Addr e = first; (e & 1) == 0; e = word(e + dyn::NEXT)) {
    if (!dyn_is_index(e)) {
      rename_head(e, from, to);
      continue;
    }
    for (Addr c = word(e + dyn::FIRST_CLAUSE); (c & 1) == 0; c = word(c + dyn::NEXT)) rename_head(c, from, to);
  }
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
    // The stored heads name the procedure too: a call of the new holder
    // unifies its goal with them, so they take the holder's name.
    rename_stored_heads(code, word(former + Addr(proc::FUNCTOR)), word(pred_ref + Addr(proc::FUNCTOR)));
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
