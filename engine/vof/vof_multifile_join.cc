// Joining a loaded definition to a multifile procedure that already has
// clauses: the link phase chained the loaded clauses on the loader entry;
// installing moves them, in order, to the end of the procedure's own chain
// with the engine's chain routines, which index them as assert and
// consulting do. The loader entry's own index blocks are then given back.
#include <vector>

#include "control/regions.h"
#include "memory/clause_chains.h"
#include "memory/dynamic_clauses.h"
#include "memory/procs.h"
#include "vof/vof_loader.h"

namespace vr {

namespace {

// A chain word that holds no clause: one of the sentinels.
bool no_chain(Addr a) {
  return a == undefined_code() || a == no_clauses_code() || a == chain_sentinels.undefined_code ||
         a == chain_sentinels.no_clauses_code;
}

// The clause blocks of a linked static chain in order; the switch blocks
// met on the way are collected apart.
void static_chain(Addr first, std::vector<Addr>* clauses, std::vector<Addr>* switches) {
  for (Addr e = first;;) {
    Addr next;
    if (is_switch_block(e)) {
      switches->push_back(e);
      next = word(e + switch_block::NEXT);
      for (Addr c = word(e + switch_block::FIRST_CLAUSE);; c = word(c + clause::NEXT)) {
        clauses->push_back(c);
        if (word(c + clause::NEXT) == next) break;
      }
    } else {
      clauses->push_back(e);
      next = word(e + clause::NEXT);
    }
    if (next & 1) return;
    e = next;
  }
}

// The clause records of a linked dynamic chain in order; its index records
// are collected apart.
void dynamic_chain(Addr first, std::vector<Addr>* clauses, std::vector<Addr>* indexes) {
  for (Addr e = first; !(e & 1); e = word(e + dyn::NEXT)) {
    if (dyn_is_index(e)) {
      indexes->push_back(e);
      for (Addr c = word(e + dyn::FIRST_CLAUSE); !(c & 1); c = word(c + dyn::NEXT)) clauses->push_back(c);
    } else {
      clauses->push_back(e);
    }
  }
}

}  // namespace

void join_loaded_multifile(LoaderEntry& e) {
  Addr pred_ref = pred_ref_of(e.proc);
  std::vector<Addr> clauses, blocks;
  block_events();
  if (holds_clause_records(e.flags)) {
    if (!no_chain(e.clause_code)) {
      dynamic_chain(e.clause_code, &clauses, &blocks);
      for (Addr c : clauses) p_dyn_attach_to_proc_while_critical(1, pred_ref, c);
      for (Addr x : blocks) free_dyn_index(x);
    }
  } else if ((e.flags & PROC_KIND_MASK) == PROC_KIND_STATIC && !no_chain(e.entry)) {
    // Clauses still lying in the linked image are copied out first: the
    // chain is about to change.
    V9002607(pred_ref);
    static_chain(e.entry, &clauses, &blocks);
    for (Addr x : blocks) free_switch_block(x);
    for (Addr c : clauses) add_static_clause(pred_ref, c);
  }
  e.entry = e.clause_code = undefined_code();
  unblock_events();
}

}  // namespace vr
