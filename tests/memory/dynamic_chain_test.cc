// The chain of a dynamic procedure and its first-argument index: where
// asserted clauses go, the opcodes and links the selection instructions
// rely on, removal, the table's doubling and halving, and iteration by
// source file.
#include <gtest/gtest.h>

#include "machine/instruction_set.h"
#include "support/dynamic_fixture.h"

namespace vr::test {
namespace {

using K = DynKey;

class DynamicChain : public DynamicFixture {
 protected:
  // The head element is either a clause or an index; once the chain is empty this word holds the
  // no_clauses_code sentinel instead, so callers must not follow links from it.
  Addr first(Addr pred) { return word(pred + proc::CLAUSE_CODE); }
  static uint16_t op(unsigned row) { return opcode_of(row); }
  // Slots of an index's table.
  static uint32_t slots(Addr index) { return word(index + dyn::MASK) / 4 + 1; }
};

TEST_F(DynamicChain, TheFirstClauseOfAnEmptyProcedureIsItsOnlyElement) {
  Addr p = dynamic_procedure("p", 2);
  // Read before the assert, because asserting advances the generation by one: the clause is born
  // at the old value g and the counter then stands at g + 1.
  uint32_t g = generation();
  Addr c = assert_clause(p, 1, {K::VAR}, 1);
  EXPECT_EQ(first(p), c);
  EXPECT_EQ(half(c + dyn::OPCODE), op(I_dynamic_enter));
  EXPECT_EQ(dyn_prev(c), c);
  // The end link is the procedure reference with its low bit set, which tells it apart from the
  // address of another element.
  EXPECT_EQ(dyn_next(c), p + 1);
  EXPECT_EQ(generation(), g + 1);
  EXPECT_EQ(word(c + dyn::BIRTH), g);
}

struct AssertCase {
  const char* name;
  std::vector<std::pair<int32_t, K>> asserts;  // (end, key), ids 1, 2, ...
  // Expected chain_text: ids in chain order, with the clauses of one index inside one pair of
  // brackets.
  const char* chain;
  bool kill_last_index_before_last_assert;
};

// In the asserts, end 0 is the front and 1 the back. For the third case: key 1 opens an index,
// p(X) follows it as a plain clause, and key 4 at the front finds the index there and goes before
// clause 1, giving "[3 1] 2".
TEST_F(DynamicChain, AssertedClausesJoinTheLiveIndexAtTheirEndOrStartANewOne) {
  const AssertCase cases[] = {
      {"two keys at the back share one index", {{1, {K::ATOM, 1}}, {1, {K::ATOM, 2}}}, "[1 2]", false},
      {"an unbound first argument stands alone", {{1, {K::ATOM, 1}}, {1, {K::ATOM, 2}}, {1, {K::VAR}}}, "[1 2] 3", false},
      {"front of [index, p(X)] joins the index", {{1, {K::ATOM, 1}}, {1, {K::VAR}}, {0, {K::ATOM, 4}}}, "[3 1] 2", false},
      {"back of [index, p(X)] starts a second index", {{1, {K::ATOM, 1}}, {1, {K::VAR}}, {1, {K::ATOM, 4}}}, "[1] 2 [3]", false},
      {"a dead index at the back takes no clause", {{1, {K::ATOM, 1}}, {1, {K::ATOM, 2}}}, "[1] [2]", true},
      {"every key kind", {{1, {K::INT, 3}}, {1, {K::COMPOUND, 3}}, {1, {K::LIST, 3}}, {1, {K::FLOAT, 3}}, {1, {K::BIGINT, 3}}},
       "[1 2 3 4 5]", false},
      {"front inserts go first", {{0, {K::VAR}}, {0, {K::ATOM, 1}}, {0, {K::ATOM, 1}}, {0, {K::VAR}}}, "4 [3 2] 1", false},
  };
  for (const AssertCase& c : cases) {
    Addr p = dynamic_procedure(c.name, 2);
    int id = 0;
    for (auto& [end, key] : c.asserts) {
      // id still counts the clauses already asserted, so this holds just before the final one. The
      // head's prev leads to the last element, whose death word is set to the current generation;
      // the next keyed clause must then open an index of its own.
      if (c.kill_last_index_before_last_assert && id + 1 == int(c.asserts.size()))
        word(word(first(p) + dyn::PREV) + dyn::DEATH) = generation();
      assert_clause(p, end, key, ++id);
    }
    EXPECT_EQ(chain_text(p), c.chain) << c.name;
    // One element: its own entry opcode; several: all dynamic_retry.
    Addr f = first(p);
    // A sole element is its own predecessor, so this tells one element from several without
    // walking the chain.
    bool alone = dyn_prev(f) == f;
    // The loop has no condition of its own: it ends at the element whose next link has the low bit
    // set, where the closing links are checked.
    for (Addr e = f;; e = dyn_next(e)) {
      uint16_t want = !alone ? op(I_dynamic_retry) : dyn_is_index(e) ? op(I_dynamic_switch_enter) : op(I_dynamic_enter);
      EXPECT_EQ(half(e + dyn::OPCODE), want) << c.name;
      if (dyn_next(e) & 1) {
        EXPECT_EQ(dyn_prev(f), e) << c.name << ": the first element's prev names the last";
        EXPECT_EQ(dyn_next(e), p + 1) << c.name;
        break;
      }
    }
  }
}

TEST_F(DynamicChain, AnIndexCreatedWithOneClauseTestsItAndLaterOnesRetry) {
  Addr p = dynamic_procedure("p", 2);
  Addr c1 = assert_clause(p, 1, {K::ATOM, 1}, 1);
  Addr x = first(p);
  ASSERT_TRUE(dyn_is_index(x));
  EXPECT_EQ(half(c1 + dyn::OPCODE), op(I_dynamic_test));
  // The assert has already advanced the generation past the clause's birth, so the clause was born
  // at generation() - 1 and the index at generation() - 2.
  EXPECT_EQ(word(x + dyn::BIRTH), generation() - 2) << "born one before the clause";
  Addr c2 = assert_clause(p, 1, {K::ATOM, 1}, 2);
  EXPECT_EQ(half(c1 + dyn::OPCODE), op(I_dynamic_retry_2));
  EXPECT_EQ(half(c2 + dyn::OPCODE), op(I_dynamic_retry_2));
  // One key with two clauses: a key entry whose further cell names c2.
  EXPECT_EQ(word(x + dyn::KEY_COUNT), 1u);
  // One key means a table of one slot, so the entry must be in the first word. Its low bit has to
  // be clear before k can be used as the address of a key entry.
  Addr k = word(word(x + dyn::TABLE));
  ASSERT_EQ(k & 1, 0u);
  EXPECT_EQ(half(k + dyn_key::OPCODE), op(I_dynamic_retry_bucket));
  // Targets in entries and cells point at a clause's birth word, not at its start.
  EXPECT_EQ(word(k + dyn_key::TARGET), c1 + dyn::BIRTH);
  Addr n = word(k + dyn_key::FURTHER);
  EXPECT_EQ(word(n + dyn_cell::TARGET), c2 + dyn::BIRTH);
  EXPECT_EQ(word(n + dyn_cell::NEXT), 0u);
  // Taking c1 out moves c2 up into the entry, which goes back to dynamic_goto.
  V9002670(c1, x);
  EXPECT_EQ(word(k + dyn_key::TARGET), c2 + dyn::BIRTH);
  EXPECT_EQ(half(k + dyn_key::OPCODE), op(I_dynamic_goto));
  EXPECT_EQ(chain_text(p), "[2]");
}

TEST_F(DynamicChain, RemovingElementsRelinksTheChain) {
  struct Case {
    const char* name;
    std::vector<K> keys;  // all at the back
    // Each position is counted from the head as it stands after the earlier removals.
    std::vector<int> remove;  // element positions, in turn
    const char* chain;
  };
  const Case cases[] = {
      {"first of two clauses", {{K::VAR}, {K::VAR}}, {0}, "2"},
      {"last of two clauses", {{K::VAR}, {K::VAR}}, {1}, "1"},
      {"middle of three", {{K::VAR}, {K::VAR}, {K::VAR}}, {1}, "1 3"},
      {"clause before an index", {{K::VAR}, {K::ATOM, 1}}, {0}, "[2]"},
      {"the only element", {{K::VAR}}, {0}, ""},
  };
  for (const Case& c : cases) {
    Addr p = dynamic_procedure(c.name, 2);
    int id = 0;
    for (const K& k : c.keys) assert_clause(p, 1, k, ++id);
    for (int pos : c.remove) {
      Addr e = first(p);
      for (int i = 0; i < pos; ++i) e = dyn_next(e);
      // The second argument is 0 for an element linked directly into the procedure's chain; a
      // clause inside an index is removed by passing that index.
      V9002670(e, 0);
    }
    EXPECT_EQ(chain_text(p), c.chain) << c.name;
    Addr f = first(p);
    if (*c.chain == 0) {
      EXPECT_EQ(f, chain_sentinels.no_clauses_code) << c.name;
      continue;
    }
    if (dyn_prev(f) == f) {
      // A clause left alone by a removal keeps dynamic_retry, unlike one asserted into an empty
      // procedure, which gets dynamic_enter. An index left alone does go back to its entry opcode.
      EXPECT_EQ(half(f + dyn::OPCODE), dyn_is_index(f) ? op(I_dynamic_switch_enter) : op(I_dynamic_retry)) << c.name;
      EXPECT_EQ(dyn_next(f), p + 1) << c.name;
    }
  }
}

TEST_F(DynamicChain, TheTableDoublesWithTheKeysAndHalvesAsTheyGo) {
  Addr p = dynamic_procedure("p", 2);
  std::vector<Addr> clauses;
  // The smallest power of two that holds the keys: the third key takes the table from 2 slots to
  // 4, the fifth to 8, the ninth to 16 and the seventeenth to 32.
  const uint32_t slots_after[] = {1, 2, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32};
  for (int i = 0; i < 17; ++i) {
    // Atom and float keys alternate, so both kinds have to survive each change of table size.
    clauses.push_back(assert_clause(p, 1, {i % 2 ? K::FLOAT : K::ATOM, i}, i + 1));
    EXPECT_EQ(slots(first(p)), slots_after[i]) << i + 1 << " keys";
  }
  Addr x = first(p);
  EXPECT_EQ(word(x + dyn::KEY_COUNT), 17u);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(all_ids(p, {i % 2 ? K::FLOAT : K::ATOM, i}), std::vector<int>{i + 1});
  // Keys leave from the front: the table halves when twice the key count
  // reaches the slots, down to one slot.
  for (int i = 0; i < 17; ++i) {
    V9002670(clauses[size_t(i)], x);
    uint32_t left = 16 - uint32_t(i);
    // For example, the first removal leaves 16 keys and 32 slots become 16; with 8 left there are
    // 8, and with none left one slot remains.
    uint32_t want = 1;
    while (want < left) want *= 2;
    EXPECT_EQ(slots(x), want) << left << " keys left";
    // Every key still present is looked up after each removal, since a halving that misplaced an
    // entry would leave the slot count right but lose the clause.
    for (int j = i + 1; j < 17; ++j)
      EXPECT_EQ(all_ids(p, {j % 2 ? K::FLOAT : K::ATOM, j}), std::vector<int>{j + 1}) << "after " << i + 1 << " removals";
  }
  // The index's own clause list ends in the index address with the low bit set, so an empty list
  // has that end link as its first clause.
  EXPECT_EQ(word(x + dyn::FIRST_CLAUSE), x + 1) << "the empty index stays in the chain";
  EXPECT_EQ(word(x + dyn::LIST_ENTRY), chain_sentinels.no_clauses_code);
  // An empty index at the back still takes keyed clauses.
  assert_clause(p, 1, {K::ATOM, 3}, 30);
  EXPECT_EQ(all_ids(p, {K::ATOM, 3}), std::vector<int>{30});
  EXPECT_EQ(all_ids(p, {K::VAR}), std::vector<int>{30});
}

TEST_F(DynamicChain, StatusOfTheEnds) {
  Addr p = dynamic_procedure("p", 2);
  // A value the call does not use as a status, so that a write of 0 can be told from no write at
  // all.
  int32_t status = -1;
  EXPECT_EQ(V9002669(0, p, &status), 0u);
  EXPECT_EQ(status, 0);
  status = -1;
  EXPECT_EQ(V9002669(2, p, &status), 0u);
  EXPECT_EQ(status, -1) << "another end leaves the status alone";
  Addr c = assert_clause(p, 1, {K::VAR}, 1);
  assert_clause(p, 1, {K::ATOM, 1}, 2);
  // The status describes the element at the chosen end: 0 for an empty chain, 3 for a clause, 2
  // for a live index and 4 for a dead one.
  EXPECT_EQ(V9002669(0, p, &status), c);
  EXPECT_EQ(status, 3);
  Addr x = V9002669(1, p, &status);
  EXPECT_TRUE(dyn_is_index(x));
  EXPECT_EQ(status, 2);
  word(x + dyn::DEATH) = generation();
  V9002669(1, p, &status);
  EXPECT_EQ(status, 4) << "a dead index counts as a clause";
  EXPECT_EQ(V9002667(5, p, make_clause({K::VAR}, 9)), 0u);
  EXPECT_EQ(chain_text(p), "1 [2]") << "an unknown end links nothing";
}

TEST_F(DynamicChain, IterationByFileDeliversLiveClausesOfThatFile) {
  Addr p = dynamic_procedure("p", 2);
  // The third argument is the file number: clauses 1, 3 and 4 belong to file 7 and clause 2 to
  // file 3.
  Addr p1 = make_clause({K::VAR}, 1, 7);
  Addr p2 = make_clause({K::ATOM, 1}, 2, 3);
  Addr p3 = make_clause({K::ATOM, 2}, 3, 7);
  Addr p4 = make_clause({K::VAR}, 4, 7);
  for (Addr c : {p1, p2, p3, p4}) V9002667(1, p, c);
  ASSERT_EQ(chain_text(p), "1 [2 3] 4");
  // Clause 4 matches the file but is dead, so the iteration must end after clause 3.
  kill(p4);
  uint32_t index = 1, clause = 1;
  // A first argument of 1 starts the iteration and 0 continues it from the position held in index
  // and clause. Both begin nonzero to show that the call overwrites them.
  V9002684(1, p, 7, &index, &clause);
  EXPECT_EQ(clause, p1);
  EXPECT_EQ(index, 0u);
  V9002684(0, p, 7, &index, &clause);
  EXPECT_EQ(clause, p3);
  // Clause 3 lies inside the index that follows clause 1, so index names that element; for a
  // clause directly in the chain it is 0.
  EXPECT_EQ(index, dyn_next(p1));
  V9002684(0, p, 7, &index, &clause);
  EXPECT_EQ(clause, 0u);
  EXPECT_EQ(index, 0u);
  Addr empty = dynamic_procedure("q", 2);
  index = clause = 1;
  V9002684(1, empty, 7, &index, &clause);
  EXPECT_EQ(clause, 0u);
  EXPECT_EQ(index, 0u);
}

TEST_F(DynamicChain, RenumberingFilesDissolvesTheIndexes) {
  Addr p = dynamic_procedure("p", 2);
  // Odd ids get file 1 and even ids file 2; the unbound second clause splits the keyed ones into
  // two indexes.
  for (int i = 1; i <= 4; ++i) V9002667(1, p, make_clause({i == 2 ? K::VAR : K::ATOM, i}, i, i % 2 ? 1 : 2));
  ASSERT_EQ(chain_text(p), "[1] 2 [3 4]");
  // Indexed by the old file number: 1 becomes 5 and 2 becomes 6. The new numbers in use come back
  // in used, closed by 0xFFFFFFFF.
  uint32_t map[3] = {0, 5, 6};
  uint32_t used[4];
  remap_dynamic_clause_files(p, map, used, 2, true);
  EXPECT_EQ(chain_text(p), "1 2 3 4");
  EXPECT_EQ(used[0], 5u);
  EXPECT_EQ(used[1], 6u);
  EXPECT_EQ(used[2], 0xFFFFFFFFu);
  Addr f = first(p);
  EXPECT_EQ(dyn_file_number(f), 5);
  EXPECT_EQ(dyn_file_number(dyn_next(f)), 6);
  EXPECT_EQ(all_ids(p, {K::ATOM, 3}), (std::vector<int>{2, 3})) << "p(X, 2) matches too";
  EXPECT_EQ(all_ids(p, {K::VAR}), (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace vr::test
