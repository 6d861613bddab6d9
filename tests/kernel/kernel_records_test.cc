// The generated clause-record facts the kernel's Prolog builds DynClause
// records from (kernel_records.pl): a record laid only through those facts,
// the way the kernel lays one (size word, stamps, body opcode read from
// the opcode table by its virtual opcode, the stored term), is a clause the
// engine links and runs; the index body opcode they name is the one the
// engine recognises; and a detached free chain, as abolish leaves one, is
// freed without touching its former procedure.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "control/engine_cells.h"
#include "control/engine_state.h"
#include "machine/instruction_set.h"
#include "memory/stack_area.h"
#include "support/dynamic_fixture.h"

namespace vr::test {
namespace {

using K = DynKey;

// name(arg, value). and name(value). facts of the generated file.
std::map<std::string, int64_t> read_facts() {
  std::ifstream in(VR_KERNEL_RECORDS_PL);
  EXPECT_TRUE(in.good()) << VR_KERNEL_RECORDS_PL;
  std::map<std::string, int64_t> facts;
  std::regex two(R"(^(\w+)\((\w+), (-?\d+)\)\.$)"), one(R"(^(\w+)\((-?\d+)\)\.$)");
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, m, two)) facts[m[1].str() + "/" + m[2].str()] = std::stoll(m[3]);
    else if (std::regex_match(line, m, one)) facts[m[1].str()] = std::stoll(m[2]);
  }
  return facts;
}

class KernelRecords : public DynamicFixture {
 protected:
  void SetUp() override {
    DynamicFixture::SetUp();
    facts = read_facts();
  }
  int64_t fact(const std::string& key) {
    EXPECT_TRUE(facts.count(key)) << key;
    return facts[key];
  }
  // A copy of `model` (a record the fixture stored) whose header is written
  // through the facts alone.
  Addr lay_from_facts(Addr model) {
    uint32_t term = uint32_t(fact("dynclause_offset/term"));
    uint32_t size = dyn_size(model);
    Addr block = code_space_alloc(size);
    for (uint32_t i = term; i < size; i += 4) word(block + i) = word(dyn_record(model) + i);
    word(block + uint32_t(fact("dynclause_offset/size"))) = size;
    word(block + uint32_t(fact("dynclause_offset/prev"))) = 0;
    half(block + uint32_t(fact("dynclause_offset/chain_opcode"))) = 0;
    half(block + uint32_t(fact("dynclause_offset/body_opcode"))) =
        opcode_of_virtual(unsigned(fact("dynclause_body_vop")));
    word(block + uint32_t(fact("dynclause_offset/birth"))) = generation();
    word(block + uint32_t(fact("dynclause_offset/death"))) = engine_cells().live_death_stamp;
    word(block + uint32_t(fact("dynclause_offset/next"))) = 0;
    return block + uint32_t(fact("dynclause_offset/chain_opcode"));
  }
  Addr attach(Addr pred, int32_t end, Addr clause) {
    int32_t state = engine_state();
    push_service_block(machine);
    V9002667(end, pred, clause);
    pop_register_block(machine);
    engine_state() = state;
    return clause;
  }
  std::map<std::string, int64_t> facts;
};

// Records laid from the facts run like the fixture's own, whatever their
// first argument (so whether or not the engine indexes them).
TEST_F(KernelRecords, ARecordLaidFromTheFactsIsAClauseTheEngineRuns) {
  const K keys[] = {{K::ATOM, 3}, {K::INT, 7}, {K::COMPOUND, 2}, {K::FLOAT, 1}};
  Addr p = dynamic_procedure("p", 2);
  int id = 1;
  for (const K& key : keys) {
    SCOPED_TRACE(key.text());
    Addr c = attach(p, 1, lay_from_facts(make_clause(key, id)));
    EXPECT_FALSE(dyn_is_index(c));
    EXPECT_EQ(all_ids(p, key), std::vector<int>{id});
    ++id;
  }
  // An unbound first argument at the front: every call meets it first.
  attach(p, 0, lay_from_facts(make_clause({K::VAR}, id)));
  EXPECT_EQ(all_ids(p, {K::INT, 7}), (std::vector<int>{id, 2}));
}

// The clause reference (the record + the chain-opcode offset) is the code
// address the engine's chain functions take, and the term follows the
// header where the engine copies it from.
TEST_F(KernelRecords, TheFactsNameTheEnginesReferenceAndTermPlaces) {
  Addr c = make_clause({K::ATOM, 1}, 1);
  EXPECT_EQ(dyn_record(c) + uint32_t(fact("dynclause_offset/chain_opcode")), c);
  EXPECT_EQ(dyn_record(c) + uint32_t(fact("dynclause_offset/term")), c + dyn::TERM);
  EXPECT_EQ(word(dyn_record(c) + uint32_t(fact("dynclause_offset/birth"))), word(c + dyn::BIRTH));
  EXPECT_EQ(word(dyn_record(c) + uint32_t(fact("dynclause_offset/death"))), word(c + dyn::DEATH));
}

// The kernel tells an index from a clause in a chain by the body opcode
// of dynindex_body_vop; its first clause lies at dynindex_offset.
TEST_F(KernelRecords, TheIndexFactsMatchTheEnginesIndexRecords) {
  Addr p = dynamic_procedure("p", 2);
  for (int i = 1; i <= 3; ++i) assert_clause(p, 1, {K::ATOM, i}, i);
  Addr index = word(p + proc::CLAUSE_CODE);
  ASSERT_TRUE(dyn_is_index(index)) << chain_text(p);
  Addr record = dyn_record(index);
  EXPECT_EQ(half(record + uint32_t(fact("dynclause_offset/body_opcode"))),
            opcode_of_virtual(unsigned(fact("dynindex_body_vop"))));
  EXPECT_EQ(word(record + uint32_t(fact("dynindex_offset/first_clause"))),
            word(index + dyn::FIRST_CLAUSE));
  Addr clause = word(index + dyn::FIRST_CLAUSE);
  EXPECT_NE(half(dyn_record(clause) + uint32_t(fact("dynclause_offset/body_opcode"))),
            opcode_of_virtual(unsigned(fact("dynindex_body_vop"))));
}

// Abolishing a dynamic procedure detaches its chain after making it a free
// chain (the last element's end link names the first element + 3); freeing
// the detached clauses one by one later must never touch the procedure,
// which by then holds a new chain.
TEST_F(KernelRecords, ClausesOfADetachedFreeChainAreFreedWithoutTouchingTheProcedure) {
  Addr p = dynamic_procedure("p", 2);
  Addr old[3];
  for (int i = 0; i < 3; ++i) old[i] = assert_clause(p, 1, {K::VAR}, i + 1);
  Addr first = word(p + proc::CLAUSE_CODE);
  ASSERT_EQ(first, old[0]);
  Addr last = dyn_prev(first);
  word(last + dyn::NEXT) = first + 3;
  word(p + proc::CLAUSE_CODE) = chain_sentinels.no_clauses_code;
  assert_clause(p, 1, {K::VAR}, 9);
  for (int order : {1, 0, 2}) {
    V9002670(old[order], 0);
    EXPECT_EQ(all_ids(p, {K::ATOM, 1}), std::vector<int>{9}) << order;
  }
}

}  // namespace
}  // namespace vr::test
