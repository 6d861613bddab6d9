// Killing dynamic clauses and reclaiming them: a retract or an erase puts
// the clause in its procedure's kill group (src/kernel/reclaim.pl,
// docs/kernel_database.md), and the groups' clauses are freed in one pass.
//
// A kill group is {procedure, killed-clause nodes, newest node, lowest
// referring generation, next group}; a node is {clause, 0, next node},
// oldest kill first. A clause dies in the generation current at its kill,
// so the death stamps of a group's nodes never fall along the list. The
// walk of the choice points (traverse_stack) leaves in a group's fourth
// word the oldest generation a waiting call of its procedure holds
// (0x7FFFFFFF when there is none): the clauses of the group that died
// before it, a run from the list's head, can go; the rest wait for a later
// pass. A pass costs the choice points it walks, the groups it visits and
// the clauses it frees.
//
// A kill by retract or erase may start a pass: one runs once the kills
// since the last pass,
// times PASS_COST_PER_KILL, reach the cost of the last pass. With few
// choice points that is every kill, so a clause is freed at the first kill
// after the last call that could see it has gone, and the head of a chain
// that is retracted from the front carries at most the clause the running
// retract still sees. Under deep choice-point stacks the walk runs less
// often, at a bounded cost per kill.
//
// Removing a clause needs the list that holds it: the procedure's chain or
// the clause list of one of its indexes. The clause's own links tell that
// at once when it is the first or last of its list, which is where retracts
// that follow the order of the clauses leave their dead; the group's clauses
// are freed oldest kill first so that a run of retracts from either end
// keeps meeting that case. A clause in the middle of an index's list is
// found through the index's key table; only a clause in the middle of a
// list that no key reaches costs a walk to its list's end.
#include <cstdint>

#include "control/engine_cells.h"
#include "control/regions.h"
#include "memory/alloc.h"
#include "memory/dbrefs.h"
#include "memory/dynamic_clauses.h"
#include "memory/stack_area.h"
#include "vr/term.h"

namespace vr {
namespace {

constexpr uint32_t GROUP_PROCEDURE = 0;
constexpr uint32_t GROUP_NODES = 4;
constexpr uint32_t GROUP_NEWEST = 8;
constexpr uint32_t GROUP_LOWEST = 12;
constexpr uint32_t GROUP_NEXT = 16;
constexpr uint32_t GROUP_BYTES = 20;
constexpr uint32_t NODE_CLAUSE = 0;
constexpr uint32_t NODE_NEXT = 8;
constexpr uint32_t NODE_BYTES = 12;
constexpr uint32_t UNREFERRED = 0x7FFFFFFF;
// The procedure record's word that names its kill group.
constexpr uint32_t PROC_KILL_GROUP = 12;

// A pass of the walk and the groups may cost this much per kill since the
// last pass.
constexpr uint32_t PASS_COST_PER_KILL = 16;
uint32_t kills_since_pass = 0;
uint32_t last_pass_cost = 0;

// The holder an end link names: the index, or 0 for the procedure's chain
// (pred_ref + 1) and a free chain (its first element + 3).
Addr end_link_holder(uint32_t link, Addr pred_ref) {
  if ((link & 3) == 3) return 0;
  Addr e = link - 1;
  return e == pred_ref ? 0 : e;
}

}  // namespace

uint64_t dyn_records_stepped_count = 0;

Addr dyn_clause_holder(Addr c, Addr pred_ref) {
  uint32_t n = word(c + dyn::NEXT);
  if (n & 1) return end_link_holder(n, pred_ref);
  // The first element's prev names the last, whose next is the end link.
  uint32_t pn = word(word(c + dyn::PREV) + dyn::NEXT);
  if (pn & 1) return end_link_holder(pn, pred_ref);
  Addr e = word(pred_ref + proc::CLAUSE_CODE);
  if (e != chain_sentinels.no_clauses_code && e != chain_sentinels.undefined_code) {
    for (;;) {
      ++dyn_records_stepped_count;
      if (e == c) return 0;
      if (dyn_is_index(e) && dyn_index_holds(e, c)) return e;
      uint32_t next = word(e + dyn::NEXT);
      if (next & 1) break;
      e = next;
    }
  }
  for (uint32_t l = n;; l = word(l + dyn::NEXT)) {
    ++dyn_records_stepped_count;
    if (l & 1) return end_link_holder(l, pred_ref);
  }
}

int32_t kill_dynamic_clause(Addr c, Addr pred_ref, Addr count_word, Addr groups_word) {
  EngineCellPage& cells = engine_cells();
  const uint32_t g = cells.db_generation;
  if (int32_t(word(c + dyn::DEATH)) <= int32_t(g)) return 0;
  block_events();
  word(c + dyn::DEATH) = g;
  word(count_word) += 1;
  Addr group = word(pred_ref + PROC_KILL_GROUP);
  if (group == 0) {
    group = raw_get_space(GROUP_BYTES);
    word(group + GROUP_PROCEDURE) = pred_ref;
    word(group + GROUP_NODES) = 0;
    word(group + GROUP_NEWEST) = 0;
    word(group + GROUP_LOWEST) = UNREFERRED;
    word(group + GROUP_NEXT) = word(groups_word);
    word(groups_word) = group;
    word(pred_ref + PROC_KILL_GROUP) = group;
  }
  Addr node = raw_get_space(NODE_BYTES);
  word(node + NODE_CLAUSE) = c;
  word(node + 4) = 0;
  word(node + NODE_NEXT) = 0;
  Addr newest = word(group + GROUP_NEWEST);
  word(newest ? newest + NODE_NEXT : group + GROUP_NODES) = node;
  word(group + GROUP_NEWEST) = node;
  cells.db_generation = g + 1;
  unblock_events();
  return 1;
}

int32_t kill_and_reclaim_dynamic_clause(Addr c, Addr pred_ref, Addr count_word, Addr groups_word) {
  if (kill_dynamic_clause(c, pred_ref, count_word, groups_word) == 0) return 0;
  if (++kills_since_pass * PASS_COST_PER_KILL < last_pass_cost) return 1;
  kills_since_pass = 0;
  block_events();
  uint32_t walked = traverse_stack(word(groups_word));
  uint32_t groups = 0;
  word(count_word) -= reclaim_groups(groups_word, &groups);
  last_pass_cost = walked + groups;
  unblock_events();
  return 1;
}

uint32_t reclaim_groups(Addr head, uint32_t* visited) {
  uint32_t freed = 0;
  Addr link = head;
  for (Addr g = word(link); g != 0; g = word(link)) {
    ++*visited;
    uint32_t lowest = word(g + GROUP_LOWEST);
    Addr p = word(g + GROUP_PROCEDURE);
    // A clause that died before the oldest generation a waiting call of
    // the procedure holds is visible to no call (and so no choice point's
    // alternative); the newer kills stay in the group.
    Addr n = word(g + GROUP_NODES);
    while (n != 0) {
      Addr c = word(n + NODE_CLAUSE);
      if (lowest != UNREFERRED && word(c + dyn::DEATH) >= lowest) break;
      Addr next = word(n + NODE_NEXT);
      raw_free_space(NODE_BYTES, n);
      Addr index = dyn_clause_holder(c, p);
      table_remove(c);
      p_dyn_remove_clause(c, index);
      ++freed;
      n = next;
    }
    word(g + GROUP_NODES) = n;
    if (n != 0) {
      link = g + GROUP_NEXT;
      continue;
    }
    word(p + PROC_KILL_GROUP) = 0;
    word(link) = word(g + GROUP_NEXT);
    raw_free_space(GROUP_BYTES, g);
  }
  return freed;
}

uint32_t reclaim_kill_groups(Addr head) {
  uint32_t visited = 0;
  return reclaim_groups(head, &visited);
}

uint64_t dyn_records_stepped() { return dyn_records_stepped_count; }

}  // namespace vr

extern "C" {
int32_t V9003075(uint32_t clause, uint32_t pred_ref, uint32_t count_word, uint32_t groups_word) {
  return vr::kill_dynamic_clause(clause, pred_ref, count_word, groups_word);
}
int32_t V9003071() {
  uint64_t n = vr::dyn_records_stepped();
  return n > 0x0FFFFFFF ? 0x0FFFFFFF : int32_t(n);
}
}
