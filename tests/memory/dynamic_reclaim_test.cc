// Killing dynamic clauses and freeing them: the kill groups, the list that
// holds a clause being freed, the clauses a waiting generation keeps, the
// pass that a retract's kill makes as soon as no waiting call can see a
// killed clause, and a key entry's last cell as clauses of one key come
// and go.
#include <gtest/gtest.h>

#include <vector>

#include "control/engine_state.h"
#include "control/services.h"
#include "memory/alloc.h"
#include "support/dynamic_fixture.h"

namespace vr::test {
namespace {

using K = DynKey;

class DynamicReclaim : public DynamicFixture {
 protected:
  void SetUp() override {
    DynamicFixture::SetUp();
    count_word = raw_get_space(4);
    groups_word = raw_get_space(4);
    word(count_word) = 0;
    word(groups_word) = 0;
  }
  bool kill_now(Addr c, Addr pred) { return kill_dynamic_clause(c, pred, count_word, groups_word) == 1; }
  // A retract's kill, as from Prolog through a foreign call (the walk of the
  // choice points starts at the register block's B).
  bool retract_kill(Addr c, Addr pred) {
    int32_t state = engine_state();
    push_service_block(machine);
    int32_t killed = kill_and_reclaim_dynamic_clause(c, pred, count_word, groups_word);
    pop_register_block(machine);
    engine_state() = state;
    return killed == 1;
  }
  // The groups as the walk of the choice points leaves them when a waiting
  // call of generation `lowest` refers to every procedure.
  void refer_all(uint32_t lowest) {
    for (Addr g = word(groups_word); g != 0; g = word(g + 16)) word(g + 12) = lowest;
  }
  std::vector<Addr> clauses(Addr pred, int n, K key) {
    std::vector<Addr> cs;
    for (int i = 1; i <= n; ++i) cs.push_back(assert_clause(pred, 1, key, i));
    return cs;
  }
  Addr count_word = 0;
  Addr groups_word = 0;
};

TEST_F(DynamicReclaim, ClausesAreFreedFromTheirListWhereverTheyStand) {
  struct Case {
    const char* name;
    K key;                     // of every clause (VAR: the procedure's chain)
    std::vector<int> killed;   // clause ids, in the order of the kills
    const char* left;
  };
  const Case cases[] = {
      {"chain, from the front", {K::VAR}, {1, 2, 3}, "4 5"},
      {"chain, from the back", {K::VAR}, {5, 4}, "1 2 3"},
      {"chain, the middle", {K::VAR}, {3, 2}, "1 4 5"},
      {"index, from the front", {K::INT, 7}, {1, 2}, "[3 4 5]"},
      {"index, the middle", {K::INT, 7}, {4, 2}, "[1 3 5]"},
      {"index, every clause", {K::INT, 7}, {3, 1, 5, 2, 4}, "[]"},
  };
  for (const Case& c : cases) {
    Addr p = dynamic_procedure(c.name, 2);
    std::vector<Addr> cs = clauses(p, 5, c.key);
    for (int id : c.killed) ASSERT_TRUE(kill_now(cs[id - 1], p)) << c.name;
    EXPECT_FALSE(kill_now(cs[c.killed[0] - 1], p)) << c.name << ": a dead clause is killed once";
    EXPECT_EQ(word(count_word), c.killed.size()) << c.name;
    EXPECT_EQ(reclaim_kill_groups(groups_word), c.killed.size()) << c.name;
    EXPECT_EQ(chain_text(p), c.left) << c.name;
    EXPECT_EQ(word(groups_word), 0u) << c.name << ": the emptied group is gone";
    word(count_word) = 0;
  }
}

TEST_F(DynamicReclaim, AWaitingCallKeepsTheClausesItCanSee) {
  Addr p = dynamic_procedure("p", 2);
  std::vector<Addr> cs = clauses(p, 6, {K::INT, 1});
  ASSERT_TRUE(kill_now(cs[0], p));
  ASSERT_TRUE(kill_now(cs[1], p));
  uint32_t waiting = generation();  // a call that starts now sees 3..6
  ASSERT_TRUE(kill_now(cs[2], p));
  ASSERT_TRUE(kill_now(cs[3], p));
  refer_all(waiting);
  EXPECT_EQ(reclaim_kill_groups(groups_word), 2u);
  EXPECT_EQ(chain_text(p), "[3 4 5 6]");
  ASSERT_NE(word(groups_word), 0u) << "the group keeps the two the call sees";
  refer_all(0x7FFFFFFF);
  EXPECT_EQ(reclaim_kill_groups(groups_word), 2u);
  EXPECT_EQ(chain_text(p), "[5 6]");
  EXPECT_EQ(all_ids(p, {K::INT, 1}), (std::vector<int>{5, 6}));
}

TEST_F(DynamicReclaim, ARetractFreesWhatNoWaitingCallCanSeeAtOnce) {
  for (K key : {K{K::VAR}, K{K::INT, 1}}) {
    Addr p = dynamic_procedure(key.kind == K::VAR ? "chain" : "index", 2);
    std::vector<Addr> cs = clauses(p, 6, key);
    const std::string open = key.kind == K::VAR ? "" : "[", close = key.kind == K::VAR ? "" : "]";
    // No call waits: the killed clause goes with its kill.
    ASSERT_TRUE(retract_kill(cs[0], p));
    EXPECT_EQ(chain_text(p), open + "2 3 4 5 6" + close) << key.text();
    EXPECT_EQ(word(count_word), 0u) << key.text();
    EXPECT_EQ(word(groups_word), 0u) << key.text() << ": the emptied group is gone";
    // A waiting call sees 2..6: what it can see stays, dead, until it is
    // gone; as retract(p(_)) in a loop, each kill frees the one before.
    ASSERT_EQ(call(p, {K::VAR}, 10), 0);
    EXPECT_EQ(solution_id(10), 2);
    ASSERT_TRUE(retract_kill(cs[1], p));
    ASSERT_TRUE(retract_kill(cs[2], p));
    EXPECT_EQ(chain_text(p), open + "2 3 4 5 6" + close) << key.text();
    EXPECT_EQ(word(count_word), 2u) << key.text();
    ASSERT_EQ(next(), 0);
    EXPECT_EQ(solution_id(10), 3) << key.text() << ": the waiting call still sees a clause killed after it began";
    ASSERT_EQ(next(), 0);
    EXPECT_EQ(solution_id(10), 4);
    ASSERT_EQ(next(), 0);
    ASSERT_EQ(next(), 0);
    EXPECT_EQ(solution_id(10), 6);
    EXPECT_EQ(next(), -1);
    ASSERT_TRUE(retract_kill(cs[3], p));
    EXPECT_EQ(chain_text(p), open + "5 6" + close) << key.text() << ": the call is gone, so are the three";
    EXPECT_EQ(word(count_word), 0u) << key.text();
    EXPECT_EQ(all_ids(p, {K::VAR}), (std::vector<int>{5, 6})) << key.text();
  }
}

TEST_F(DynamicReclaim, AKeyOfManyClausesTakesNewOnesAtItsEndAsOthersGo) {
  struct Case {
    const char* name;
    std::vector<int> removed;  // ids taken out of the index, in turn
    std::vector<int> ids;      // a call's answers after 7 at the back and 0 at the front
  };
  const Case cases[] = {
      {"none", {}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"the last", {6}, {0, 1, 2, 3, 4, 5, 7}},
      {"the last two, newest first", {6, 5}, {0, 1, 2, 3, 4, 7}},
      {"the middle", {3}, {0, 1, 2, 4, 5, 6, 7}},
      {"the first", {1}, {0, 2, 3, 4, 5, 6, 7}},
      {"all but the first", {2, 3, 4, 5, 6}, {0, 1, 7}},
      {"all", {1, 2, 3, 4, 5, 6}, {0, 7}},
  };
  for (const Case& c : cases) {
    Addr p = dynamic_procedure(c.name, 2);
    std::vector<Addr> cs = clauses(p, 6, {K::ATOM, 1});
    assert_clause(p, 1, {K::ATOM, 2}, 100);
    Addr x = word(p + proc::CLAUSE_CODE);
    ASSERT_TRUE(dyn_is_index(x)) << c.name;
    for (int id : c.removed) {
      EXPECT_EQ(dyn_clause_holder(cs[id - 1], p), x) << c.name;
      V9002670(cs[id - 1], x);
    }
    assert_clause(p, 1, {K::ATOM, 1}, 7);
    assert_clause(p, 0, {K::ATOM, 1}, 0);
    EXPECT_EQ(all_ids(p, {K::ATOM, 1}), c.ids) << c.name;
    EXPECT_EQ(all_ids(p, {K::ATOM, 2}), (std::vector<int>{100})) << c.name;
  }
}

}  // namespace
}  // namespace vr::test
