// Dynamic-clause selection under the logical update view: the selection
// instructions over chains, index lookups by every key kind, a model of
// random assert, retract, call and backtrack sequences (with and without
// the index, across index growth and shrink and forced stack shifts), the
// generation held across a service call that moves the stacks, and the
// renumbering of generations near their limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

#include "control/errors.h"
#include "control/services.h"
#include "memory/alloc.h"
#include "memory/stack_area.h"
#include "memory/stack_planner.h"
#include "memory/stack_shifter.h"
#include "support/dynamic_fixture.h"

namespace vr::test {
namespace {

using K = DynKey;

// The overflow handler of these tests: every service call first moves both
// regions (a new block joins the global region below them), then the
// planner handles the overflow as usual.
int forced_shifts = 0;
void shift_then_handle_overflow() {
  uint32_t reason = machine_cells().overflow_reason;
  StackArea& s = *stack_area();
  take_stack_tops();
  Addr x = get_memory(stack_block::BYTES, stack_block::SLOT, 0, 1);
  if (x != NO_BLOCK) {
    word(x + stack_block::NEXT_ALL) = NO_BLOCK;
    word(x + stack_block::FLAGS) = 0;
    s.new_blocks = x;
    s.new_count = 1;
    perform_shift(reason, REGION_GLOBAL, SHIFT_BOTH);
    ++forced_shifts;
  }
  handle_overflow();
}

class DynamicSelect : public DynamicFixture {
 protected:
  void force_shifts() {
    forced_shifts = 0;
    engine_services.overflow_handler = shift_then_handle_overflow;
  }
};

TEST_F(DynamicSelect, ACallSeesTheClausesAliveWhenItStarted) {
  Addr p = dynamic_procedure("p", 2);
  Addr c1 = assert_clause(p, 1, {K::VAR}, 1);
  assert_clause(p, 1, {K::VAR}, 2);
  Addr c3 = assert_clause(p, 1, {K::VAR}, 3);
  ASSERT_EQ(call(p, {K::VAR}, 10), 0);
  EXPECT_EQ(solution_id(10), 1);
  // While the call waits at its choice point: a clause asserted after it
  // started, one retracted before it reaches it, and the one it runs next
  // taken out of the chain's middle... only the stamps decide.
  assert_clause(p, 1, {K::VAR}, 4);
  assert_clause(p, 0, {K::VAR}, 0);
  kill(c3);
  kill(c1);
  ASSERT_EQ(next(), 0);
  EXPECT_EQ(solution_id(10), 2);
  ASSERT_EQ(next(), 0);
  EXPECT_EQ(solution_id(10), 3) << "retracted after the call began: still seen";
  EXPECT_EQ(next(), -1) << "asserted after the call began: not seen";
  EXPECT_EQ(all_ids(p, {K::VAR}), (std::vector<int>{0, 2, 4})) << "a new call sees the new state";
}

TEST_F(DynamicSelect, TheLastVisibleClauseLeavesNoChoicePoint) {
  Addr p = dynamic_procedure("p", 2);
  std::vector<Addr> cs;
  for (int i = 1; i <= 6; ++i) cs.push_back(assert_clause(p, 1, {K::VAR}, i));
  for (int i = 0; i < 5; ++i) {
    kill(cs[size_t(i)]);
  }
  Addr b = reg(frame::B);
  ASSERT_EQ(call(p, {K::VAR}, 10), 0);
  EXPECT_EQ(solution_id(10), 6);
  EXPECT_EQ(reg(frame::B), b);
  EXPECT_EQ(next(), -1);
  // Through the index, the same for one key among many.
  Addr q = dynamic_procedure("q", 2);
  for (int i = 1; i <= 4; ++i) assert_clause(q, 1, {K::ATOM, i % 2}, i);
  ASSERT_EQ(call(q, {K::ATOM, 1}, 10), 0);
  EXPECT_EQ(solution_id(10), 1);
  ASSERT_EQ(next(), 0);
  EXPECT_EQ(solution_id(10), 3);
  EXPECT_EQ(reg(frame::B), b);
}

TEST_F(DynamicSelect, TheIndexSelectsByEveryKeyKind) {
  Addr p = dynamic_procedure("p", 2);
  const K keys[] = {{K::ATOM, 1}, {K::INT, 1},    {K::COMPOUND, 1}, {K::LIST, 1},   {K::FLOAT, 1},
                    {K::BIGINT, 1}, {K::ATOM, 2}, {K::INT, -7},     {K::FLOAT, 2},  {K::BIGINT, 2},
                    {K::VAR},       {K::ATOM, 1}, {K::LIST, 2},     {K::FLOAT, 1},  {K::COMPOUND, 2}};
  int id = 0;
  for (const K& k : keys) assert_clause(p, 1, k, ++id);
  struct Case {
    K goal;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {{K::ATOM, 1}, {1, 11, 12}},   {{K::INT, 1}, {2, 11}},    {{K::COMPOUND, 1}, {3, 11}},
      {{K::LIST, 1}, {4, 11}},       {{K::LIST, 2}, {11, 13}},  {{K::FLOAT, 1}, {5, 11, 14}},
      {{K::FLOAT, 2}, {9, 11}},      {{K::BIGINT, 1}, {6, 11}}, {{K::BIGINT, 2}, {10, 11}},
      {{K::INT, -7}, {8, 11}},       {{K::ATOM, 9}, {11}},      {{K::FLOAT, 5}, {11}},
      {{K::VAR}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  for (const Case& c : cases) EXPECT_EQ(all_ids(p, c.goal), c.ids) << c.goal.text();
  // Without clauses of its own besides the index, an absent key fails at
  // once and leaves no choice point.
  Addr q = dynamic_procedure("q", 2);
  for (int i = 1; i <= 3; ++i) assert_clause(q, 1, {K::ATOM, i}, i);
  Addr b = reg(frame::B);
  EXPECT_EQ(call(q, {K::ATOM, 8}, 10), -1);
  EXPECT_EQ(call(q, {K::BIGINT, 1}, 10), -1) << "an integer box never matches";
  EXPECT_EQ(call(q, {K::LIST, 1}, 10), -1) << "no list clauses";
  EXPECT_EQ(reg(frame::B), b);
}

TEST_F(DynamicSelect, ApplySingletonRunsADeadClause) {
  Addr p = dynamic_procedure("p", 2);
  Addr c = assert_clause(p, 1, {K::ATOM, 1}, 5);
  kill(c);
  EXPECT_EQ(call(p, {K::VAR}, 10), -1);
  Label l = a.label();
  a.align4();
  a.bind(l);
  a.op("apply_singleton");
  finish();
  TermCell t = goal_term({K::ATOM, 1});
  keep_goal(10, t);
  A(1) = t;
  A(2) = make_small_int(int32_t(c));
  reg(frame::CP) = continuation;
  ASSERT_EQ(run(l), 0);
  EXPECT_EQ(solution_id(10), 5);
}

TEST_F(DynamicSelect, AnAtomKeyProbeAnswersNoOnlyWhenNoClauseCouldMatch) {
  auto k = [](int n) { return atom_from_cstring(("k" + std::to_string(n)).c_str()); };
  Addr p = dynamic_procedure("p", 2);
  EXPECT_FALSE(dynamic_atom_key_may_match(p, k(1), 16)) << "no clauses";
  std::vector<Addr> cs;
  for (int i = 1; i <= 3; ++i) cs.push_back(assert_clause(p, 1, {K::ATOM, i}, i));
  assert_clause(p, 1, {K::INT, 9}, 4);
  EXPECT_TRUE(dynamic_atom_key_may_match(p, k(2), 16));
  EXPECT_FALSE(dynamic_atom_key_may_match(p, k(9), 16)) << "an integer key is no atom's";
  kill(cs[1]);
  EXPECT_TRUE(dynamic_atom_key_may_match(p, k(2), 16)) << "a dead clause may still be seen";
  assert_clause(p, 1, {K::VAR}, 5);
  EXPECT_TRUE(dynamic_atom_key_may_match(p, k(9), 16)) << "a variable first argument matches every key";
  Addr q = dynamic_procedure("q", 2);
  for (int i = 1; i <= 3; ++i) assert_clause(q, 1, {K::ATOM, i}, i);
  EXPECT_FALSE(dynamic_atom_key_may_match(q, k(8), 16));
  EXPECT_TRUE(dynamic_atom_key_may_match(q, k(8), 0)) << "a chain longer than the limit";
  Addr r = dynamic_procedure("r", 0);
  assert_clause(r, 1, {K::ATOM, 1}, 1);
  EXPECT_TRUE(dynamic_atom_key_may_match(r, k(8), 16)) << "no first argument to go by";
}

// ---- the model: every call sees exactly the clauses alive when it started ----------

struct ModelClause {
  Addr clause;
  int id;
  K key;
  uint32_t birth, death;
};

bool keys_match(const K& goal, const K& clause) {
  return goal.kind == K::VAR || clause.kind == K::VAR || goal == clause;
}

struct ModelRun {
  uint32_t seed;
  bool indexed;
  bool shifts;
};

class DynamicModel : public DynamicSelect, public ::testing::WithParamInterface<ModelRun> {};

TEST_P(DynamicModel, EveryCallSeesExactlyTheClausesAliveWhenItStarted) {
  const ModelRun param = GetParam();
  std::mt19937 rng(param.seed);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  if (param.shifts) {
    force_shifts();
    // Generations that look like addresses of the moving stack blocks.
    generation() = stack_area()->first_local + 0x100;
  }
  // A procedure record of arity 0 keeps every clause out of the index.
  Addr p = dynamic_procedure("p", param.indexed ? 2 : 0);
  std::vector<ModelClause> chain;  // in chain order
  struct OpenCall {
    std::deque<int> expected;
    unsigned slot;
    uint32_t generation;
  };
  std::vector<OpenCall> open;
  int next_id = 1;
  uint32_t live = engine_cells().live_death_stamp;
  uint32_t most_slots = 1;
  bool halved = false;
  auto random_key = [&]() -> K {
    uint32_t r = pick(20);
    if (r < 3) return {K::VAR};
    static const K::Kind kinds[] = {K::ATOM, K::INT, K::COMPOUND, K::LIST, K::FLOAT, K::BIGINT};
    return {kinds[pick(6)], int(pick(12))};
  };
  // The solution the machine gave against the model's expectation.
  auto check = [&](int status, const char* what) {
    while (!open.empty() && open.back().expected.empty()) open.pop_back();
    if (open.empty()) {
      ASSERT_EQ(status, -1) << what;
      return;
    }
    ASSERT_EQ(status, 0) << what;
    EXPECT_EQ(solution_id(open.back().slot), open.back().expected.front()) << what;
    open.back().expected.pop_front();
  };
  auto index_slots = [&]() {
    for (Addr e = word(p + proc::CLAUSE_CODE); e != chain_sentinels.no_clauses_code;) {
      if (dyn_is_index(e)) {
        uint32_t slots = word(e + dyn::MASK) / 4 + 1, keys = word(e + dyn::KEY_COUNT);
        uint32_t want = 1;
        while (want < keys) want *= 2;
        EXPECT_EQ(slots, want) << keys << " keys";
        most_slots = std::max(most_slots, slots);
      }
      Addr n = dyn_next(e);
      if (n & 1) break;
      e = n;
    }
  };
  const int steps = param.shifts ? 700 : 2500;
  for (int step = 0; step < steps && !HasFatalFailure(); ++step) {
    uint32_t r = pick(100);
    if (r < 30) {
      int32_t end = int32_t(pick(2));
      K key = random_key();
      ModelClause m{0, next_id++, key, generation(), live};
      m.clause = assert_clause(p, end, key, m.id);
      if (end == 0) chain.insert(chain.begin(), m);
      else chain.push_back(m);
    } else if (r < 45) {
      std::vector<size_t> alive;
      for (size_t i = 0; i < chain.size(); ++i)
        if (chain[i].death == live) alive.push_back(i);
      if (alive.empty()) continue;
      ModelClause& m = chain[alive[pick(uint32_t(alive.size()))]];
      m.death = generation();
      kill(m.clause);
    } else if (r < 65 && open.size() < 80) {
      K key = random_key();
      bool fill = param.shifts && pick(4) == 0;
      if (fill) {
        // The generation may jump ahead: it then looks like a pointer into
        // the local region that the service call of this call moves.
        uint32_t aim = (stack_area()->first_local + 0x400) & ~3u;
        if (generation() < aim) generation() = aim;
      }
      uint32_t g = generation();
      OpenCall c{{}, 10 + unsigned(open.size()), g};
      for (const ModelClause& m : chain)
        if (dyn_visible(m.birth, m.death, g) && keys_match(key, m.key)) c.expected.push_back(m.id);
      open.push_back(c);
      if (fill) fill_last_local_block();
      check(call(p, key, c.slot), "a new call");
    } else if (r < 90) {
      check(next(), "backtracking");
    } else if (r < 92) {
      if (param.shifts) service_call_now();
    } else if (r < 95) {
      // Reclaim, while calls wait, the dead clauses that no waiting call can
      // see: they leave the chain, their index and its table.
      auto seen = [&](const ModelClause& m) {
        for (const OpenCall& c : open)
          if (dyn_visible(m.birth, m.death, c.generation)) return true;
        return false;
      };
      std::vector<Addr> gone;
      for (const ModelClause& m : chain)
        if (m.death != live && !seen(m)) gone.push_back(m.clause);
      for (Addr e = word(p + proc::CLAUSE_CODE); e != chain_sentinels.no_clauses_code;) {
        Addr n = dyn_next(e);
        if (dyn_is_index(e)) {
          for (Addr c = word(e + dyn::FIRST_CLAUSE); (c & 1) == 0;) {
            Addr cn = dyn_next(c);
            if (std::find(gone.begin(), gone.end(), c) != gone.end()) V9002670(c, e);
            c = cn;
          }
        } else if (std::find(gone.begin(), gone.end(), e) != gone.end()) {
          V9002670(e, 0);
        }
        if (n & 1) break;
        e = n;
      }
      chain.erase(std::remove_if(chain.begin(), chain.end(),
                                 [&](const ModelClause& m) {
                                   return std::find(gone.begin(), gone.end(), m.clause) != gone.end();
                                 }),
                  chain.end());
      index_slots();
    } else if (r < 98) {
      // Drain every open call, then reclaim the dead clauses.
      while (!open.empty() && !HasFatalFailure()) check(next(), "draining");
      if (HasFatalFailure()) break;
      ASSERT_EQ(next(), -1);
      uint32_t slots_before = most_slots;
      index_slots();
      for (Addr e = word(p + proc::CLAUSE_CODE); e != chain_sentinels.no_clauses_code;) {
        Addr n = dyn_next(e);
        if (dyn_is_index(e)) {
          for (Addr c = word(e + dyn::FIRST_CLAUSE); (c & 1) == 0;) {
            Addr cn = dyn_next(c);
            if (!dyn_live(c)) V9002670(c, e);
            c = cn;
          }
          uint32_t slots = word(e + dyn::MASK) / 4 + 1;
          if (slots < slots_before) halved = true;
          if (word(e + dyn::FIRST_CLAUSE) == e + 1 && pick(2)) V9002670(e, 0);
        } else if (!dyn_live(e)) {
          V9002670(e, 0);
        }
        if (n & 1) break;
        e = n;
      }
      chain.erase(std::remove_if(chain.begin(), chain.end(), [&](const ModelClause& m) { return m.death != live; }),
                  chain.end());
      index_slots();
    }
  }
  while (!open.empty() && !HasFatalFailure()) check(next(), "the end");
  if (HasFatalFailure()) return;
  EXPECT_EQ(next(), -1);
  std::vector<int> alive;
  for (const ModelClause& m : chain) {
    if (m.death == live) alive.push_back(m.id);
  }
  EXPECT_EQ(all_ids(p, {K::VAR}), alive);
  if (param.indexed) {
    EXPECT_GE(most_slots, 8u) << "the index grew";
    EXPECT_TRUE(halved) << "the index shrank";
  }
  if (param.shifts) {
    EXPECT_GT(forced_shifts, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, DynamicModel,
                         ::testing::Values(ModelRun{1, true, false}, ModelRun{2, true, false},
                                           ModelRun{3, false, false}, ModelRun{4, true, true},
                                           ModelRun{5, false, true}, ModelRun{6, true, true}),
                         [](const ::testing::TestParamInfo<ModelRun>& info) {
                           const ModelRun& r = info.param;
                           return "Seed" + std::to_string(r.seed) + (r.indexed ? "Indexed" : "Unindexed") +
                                  (r.shifts ? "WithShifts" : "");
                         });

// ---- the generation held across a service call, and its limit ------------------------

TEST_F(DynamicSelect, TheGenerationSurvivesAServiceCallThatMovesTheStacks) {
  // The generation the call takes looks like a pointer into the moving
  // local region: a relocated generation would see other clauses.
  generation() = stack_area()->first_local + 0x400 - 3;
  Addr p = dynamic_procedure("p", 2);
  for (int i = 1; i <= 3; ++i) assert_clause(p, 1, {K::VAR}, i);
  force_shifts();
  fill_last_local_block();
  Addr first_local = stack_area()->first_local;
  ASSERT_EQ(call(p, {K::VAR}, 10), 0);
  EXPECT_GT(forced_shifts, 0);
  EXPECT_NE(stack_area()->first_local, first_local) << "the stacks moved during the call";
  EXPECT_EQ(solution_id(10), 1);
  assert_clause(p, 1, {K::VAR}, 4);
  ASSERT_EQ(next(), 0);
  EXPECT_EQ(solution_id(10), 2);
  service_call_now();
  ASSERT_EQ(next(), 0);
  EXPECT_EQ(solution_id(10), 3);
  EXPECT_EQ(next(), -1);
}

TEST_F(DynamicSelect, AGenerationNearItsLimitIsRenumberedAndCallsKeepTheirView) {
  Addr p = dynamic_procedure("p", 2);
  generation() = GENERATION_RENUMBER_AT - 10;
  std::vector<Addr> cs;
  for (int i = 1; i <= 4; ++i) cs.push_back(assert_clause(p, 1, {i % 2 ? K::VAR : K::ATOM, i}, i));
  ASSERT_EQ(chain_text(p), "1 [2] 3 [4]");
  // Two calls wait at their choice points, each with its own view.
  ASSERT_EQ(call(p, {K::VAR}, 10), 0);
  EXPECT_EQ(solution_id(10), 1);
  kill(cs[1]);
  assert_clause(p, 1, {K::VAR}, 5);
  ASSERT_EQ(call(p, {K::VAR}, 11), 0);
  EXPECT_EQ(solution_id(11), 1);
  kill(cs[2]);
  generation() = GENERATION_RENUMBER_AT + 5;
  // The next assert renumbers: the generation becomes small again.
  assert_clause(p, 1, {K::VAR}, 6);
  EXPECT_LT(generation(), 10u);
  auto solutions = [&](unsigned slot, int n) {
    std::vector<int> ids;
    for (int i = 0; i < n; ++i) {
      if (next() != 0) break;
      ids.push_back(solution_id(slot));
    }
    return ids;
  };
  ASSERT_EQ(call(p, {K::VAR}, 12), 0);
  EXPECT_EQ(solution_id(12), 1);
  EXPECT_EQ(solutions(12, 3), (std::vector<int>{4, 5, 6})) << "a call entered after the renumbering";
  EXPECT_EQ(solutions(11, 3), (std::vector<int>{3, 4, 5})) << "the second waiting call";
  EXPECT_EQ(solutions(10, 3), (std::vector<int>{2, 3, 4})) << "the first waiting call";
  EXPECT_EQ(next(), -1);
}

TEST_F(DynamicSelect, ARenumberingAlsoRestampsTheClausesOfAnInterpretedProcedure) {
  // Consulted procedures keep their clauses as dynamic ones do (kind 2):
  // stamps left unrenumbered would lie in the future of every new call.
  Addr p = dynamic_procedure("p", 2);
  Addr q = dynamic_procedure("q", 2);
  generation() = GENERATION_RENUMBER_AT - 10;
  for (int i = 1; i <= 3; ++i) assert_clause(q, 1, {K::ATOM, i}, i);
  uint16_t& q_flags = proc_record(record_of(q)).flags;
  q_flags = uint16_t((q_flags & ~PROC_KIND_MASK) | PROC_KIND_INTERPRETED);
  generation() = GENERATION_RENUMBER_AT + 5;
  assert_clause(p, 1, {K::VAR}, 4);
  ASSERT_LT(generation(), 10u) << "the assert renumbered";
  EXPECT_EQ(all_ids(q, {K::VAR}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(all_ids(p, {K::VAR}), (std::vector<int>{4}));
}

TEST_F(DynamicSelect, ARenumberingAtACallKeepsWaitingCallsAndAnExhaustedGenerationRaises) {
  Addr p = dynamic_procedure("p", 2);
  std::vector<Addr> cs;
  for (int i = 1; i <= 3; ++i) cs.push_back(assert_clause(p, 1, {K::ATOM, i}, i));
  ASSERT_EQ(call(p, {K::VAR}, 10), 0);
  EXPECT_EQ(solution_id(10), 1);
  // Retracts alone (no assert passes the engine) drive the generation up.
  kill(cs[1]);
  generation() = 0x7FFFFFF0;
  ASSERT_EQ(call(p, {K::VAR}, 11), 0);
  EXPECT_LT(generation(), 10u) << "renumbered when the call took it";
  EXPECT_EQ(solution_id(11), 1);
  ASSERT_EQ(next(), 0);
  EXPECT_EQ(solution_id(11), 3);
  ASSERT_EQ(next(), 0);
  EXPECT_EQ(solution_id(10), 2) << "the waiting call still sees the retracted clause";
  ASSERT_EQ(next(), 0);
  EXPECT_EQ(solution_id(10), 3);
  EXPECT_EQ(next(), -1);
  // At the limit the stamps cannot be told apart any more: a resource error
  // from the call, never a silent failure.
  generation() = 0x7FFFFFFF;
  try {
    call(p, {K::VAR}, 10);
    ADD_FAILURE() << "no error";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.code, ERROR_CLASS_RESOURCE);
  }
}

TEST_F(DynamicSelect, AnAssertAtTheLimitRaisesAResourceError) {
  Addr p = dynamic_procedure("p", 2);
  generation() = 0x80000005;
  try {
    assert_clause(p, 1, {K::VAR}, 1);
    ADD_FAILURE() << "no error";
  } catch (const RaisedError& e) {
    EXPECT_EQ(e.code, ERROR_CLASS_RESOURCE);
  }
  EXPECT_EQ(chain_text(p), "") << "nothing was linked";
}

}  // namespace
}  // namespace vr::test
