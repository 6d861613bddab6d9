// The definition swap moves clause chains between procedure records: the
// end link of every moved chain must name the record that holds it now,
// after the swap and again after the pop, for static chains (plain and
// indexed) and for dynamic ones.
#include <gtest/gtest.h>

#include "control/regions.h"
#include "machine/instruction_set.h"
#include "memory/clause_chains.h"
#include "support/dynamic_fixture.h"
#include "vr/instructions.h"

namespace vr::test {
namespace {

// The end link of the chain a procedure holds.
Addr static_chain_end(Addr pred_ref) {
  Addr last = word(pred_ref + proc::CLAUSE_CODE);
  if (is_switch_block(last)) last = word(last + switch_block::LAST_CLAUSE);
  return word(last + clause::NEXT);
}

Addr dynamic_chain_end(Addr pred_ref) {
  Addr first = word(pred_ref + proc::CLAUSE_CODE);
  Addr last = word(first + Addr(dyn::PREV));
  return word(last + dyn::NEXT);
}

class DefinitionSwapChains : public DynamicFixture {
 protected:
  // A static clause with a plain body (no first-argument key), or one
  // whose first instruction is get_constant_a1 (indexable).
  Addr static_clause(bool keyed) {
    constexpr uint32_t size = 24;
    Addr c = code_space_alloc(size);
    for (uint32_t i = 0; i < size; i += 4) word(c + i) = 0;
    half(c + clause::SIZE) = uint16_t(size);
    half(c + clause::BODY) = keyed ? opcode_of(I_get_constant_a1, true) : opcode_of(I_proceed);
    if (keyed) word(c + clause::KEY_WORD) = atom_from_cstring("k");
    return c;
  }
  Addr static_procedure(const char* name, int clauses, bool keyed) {
    Addr pred = pred_ref_of(find_proc(atom_from_cstring(name), 1, atom_from_cstring("user"), 1));
    half(pred + proc::FLAGS) = PROC_KIND_STATIC;
    word(pred + proc::ENTRY) = chain_sentinels.undefined_code;
    word(pred + proc::CLAUSE_CODE) = chain_sentinels.undefined_code;
    CriticalRegion region;
    for (int i = 0; i < clauses; ++i) add_static_clause(pred, static_clause(keyed));
    return pred;
  }
  Addr undefined_procedure(const char* name) { return pred_ref_of(find_proc(atom_from_cstring(name), 1, atom_from_cstring("user"), 1)); }
};

TEST_F(DefinitionSwapChains, StaticChainEndsNameTheirHolder) {
  struct Case {
    const char* what;
    int clauses;
    bool keyed;
  } cases[] = {{"one plain clause", 1, false}, {"three plain clauses", 3, false}, {"an index block", 2, true}};
  int n = 0;
  for (const Case& c : cases) {
    std::string suffix = std::to_string(n++);
    Addr a = static_procedure(("sa" + suffix).c_str(), c.clauses, c.keyed);
    Addr b = static_procedure(("sb" + suffix).c_str(), c.clauses, c.keyed);
    Addr saved = undefined_procedure(("sc" + suffix).c_str());
    ASSERT_EQ(static_chain_end(a), a + 1) << c.what;
    V9002730(a, b, saved);
    EXPECT_EQ(static_chain_end(saved), saved + 1) << c.what << ": the saved copy holds a's chain";
    EXPECT_EQ(static_chain_end(a), a + 1) << c.what << ": a holds b's chain";
    uint32_t pa, pb, pc;
    ASSERT_EQ(V9002709(&pa, &pb, &pc), 1);
    EXPECT_EQ(static_chain_end(a), a + 1) << c.what << " after the pop";
    EXPECT_EQ(static_chain_end(b), b + 1) << c.what << " after the pop";
    EXPECT_EQ(word(saved + proc::CLAUSE_CODE), word(saved + proc::ENTRY)) << c.what;
  }
}

TEST_F(DefinitionSwapChains, DynamicChainEndsNameTheirHolder) {
  Addr a = dynamic_procedure("da", 2);
  Addr b = dynamic_procedure("db", 2);
  Addr saved = pred_ref_of(find_proc(atom_from_cstring("dc"), 2, atom_from_cstring("user"), 1));
  for (int i = 0; i < 3; ++i) {
    assert_clause(a, 1, DynKey{DynKey::ATOM, i}, i);
    assert_clause(b, 1, DynKey{DynKey::INT, i}, 10 + i);
  }
  V9002730(a, b, saved);
  EXPECT_EQ(dynamic_chain_end(saved), saved + 1);
  EXPECT_EQ(dynamic_chain_end(a), a + 1);
  uint32_t pa, pb, pc;
  ASSERT_EQ(V9002709(&pa, &pb, &pc), 1);
  EXPECT_EQ(dynamic_chain_end(a), a + 1);
  EXPECT_EQ(dynamic_chain_end(b), b + 1);
  EXPECT_EQ(all_ids(a, DynKey{}), (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace vr::test
