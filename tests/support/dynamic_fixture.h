// Dynamic procedures for engine tests: a test machine on the stack areas
// with the tables, dynamic procedures p/2 in the procedure table, clauses
// p(Key, Id) :- true stored the way the assert built-ins store them, calls
// through apply_interpreted with the goal (p(Key, Id) :- Body) in A1, and
// the solution's Id read back.
#pragma once

#include <string>
#include <vector>

#include "machine/dynamic_select.h"
#include "memory/dynamic_clauses.h"
#include "support/tables_fixture.h"
#include "support/test_machine.h"

namespace vr::test {

// A first argument: unbound, an atom kN, a small integer, f(N), [xN], a
// float N + 0.5, or the boxed integer 2^28 + N.
struct DynKey {
  enum Kind { VAR, ATOM, INT, COMPOUND, LIST, FLOAT, BIGINT } kind = VAR;
  int n = 0;
  bool operator==(const DynKey&) const = default;
  std::string text() const;
};

class DynamicFixture : public TablesFixture, public TestMachine {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A dynamic procedure name/arity in module user, without clauses.
  Addr dynamic_procedure(const char* name, unsigned arity);
  // A clause record p(key, id) :- true, born now, not linked; `file`: a
  // trailing source-file number.
  Addr make_clause(DynKey key, int id, int file = -1);
  // assert at the front (0) or back (1) through V9002667.
  Addr assert_clause(Addr pred, int32_t end, DynKey key, int id);
  // Stamps the clause dead and advances the generation, as retract does.
  void kill(Addr clause);
  uint32_t& generation() { return engine_cells().db_generation; }

  // Calls pred with first argument `key` (the goal kept in goal slot
  // `slot`, and in X register `slot`); returns the run's status. next() asks
  // for the next solution.
  int call(Addr pred, DynKey key, unsigned slot);
  // Keeps `goal` in goal slot `slot` until backtracking goes past this
  // point. The slots are the arguments of a term that the bottom
  // environment holds, so a collection or a stack shift finds and moves
  // what they name; X registers beyond the arguments of a call are no roots.
  void keep_goal(unsigned slot, TermCell goal);
  // The goal (p(key, Id) :- Body) built at H.
  TermCell goal_term(DynKey key);
  int next() { return run(next_solution); }
  // The Id of the goal in goal slot `slot`, or -1 when unbound.
  int solution_id(unsigned slot);
  // Every Id a call of pred with `key` gives, in order.
  std::vector<int> all_ids(Addr pred, DynKey key);

  // The chain's elements and, for an index, its clauses, as text:
  // "c1 [c2 c3] c4" with clause ids and brackets around an index.
  std::string chain_text(Addr pred);
  int id_of(Addr clause);

  // A choice point whose alternative pops it, placed so that the next
  // dynamic choice point does not fit in the last local block.
  void fill_last_local_block();
  // A service call from C (reason 6) while the machine rests.
  void service_call_now();

  Addr call_code = 0;
  Addr user_ = 0;
  static constexpr unsigned GOAL_SLOTS = 128;
};

}  // namespace vr::test
