// The atom collector with a running machine: a collection asked for by the
// margin runs at the next safe point of the emulator and keeps the atoms the
// program holds in its registers and on its stacks; the atoms of a dynamic
// procedure's clauses live as long as the clauses.
#include <gtest/gtest.h>

#include <string>

#include "memory/atom_gc.h"
#include "support/dynamic_fixture.h"
#include "support/programs.h"

namespace vr::test {
namespace {

class AtomGcMachine : public DynamicFixture {
 protected:
  uint32_t torture_was = 0;
  void SetUp() override {
    DynamicFixture::SetUp();
    install_atom_collector();
    // The collections these tests count are their own.
    torture_was = atom_gc_torture();
    set_atom_gc_torture(0);
    reset_atom_gc_statistics();
  }
  void TearDown() override {
    set_atom_gc_torture(torture_was);
    set_atom_gc_margin(ATOM_GC_DEFAULT_MARGIN);
    atom_gc_count_restart();
    DynamicFixture::TearDown();
  }
  bool collected(AtomWord w) { return atom_record(atom_index(w)).text == atom_record(ATOM_INDEX_ANON).text; }
};

TEST_F(AtomGcMachine, TheMarginsCollectionRunsAtASafePointAndKeepsTheProgramsAtoms) {
  Programs p = lay_programs(*this, code + 0x10000);
  Label q = a.label();
  a.bind(q);
  a.op("execute", {Proc(p.nrev)});
  finish();
  const char* kept_texts[] = {"kept first", "kept second", "kept third"};
  AtomWord kept[3];
  for (int i = 0; i < 3; ++i) kept[i] = TablesFixture::atom(kept_texts[i]);
  // The input list [kept first, kept second, kept third] on the heap.
  A(1) = ATOM_NIL;
  for (int i = 2; i >= 0; --i) {
    Addr pair = machine.H;
    word(pair) = kept[i];
    word(pair + 4) = A(1);
    machine.H += 8;
    A(1) = pair + TAG_LIST;
  }
  A(2) = local_var(1);
  AtomWord dropped = TablesFixture::atom("dropped before the run");
  // The next atom made passes the margin: a collection is asked for.
  set_atom_gc_margin(1);
  AtomWord asked = TablesFixture::atom("passes the margin");
  set_atom_gc_margin(0);
  ASSERT_EQ(run(q), 0);
  EXPECT_EQ(atom_gc_statistics().runs, 1) << "no collection ran at the safe point";
  EXPECT_TRUE(collected(dropped));
  EXPECT_TRUE(collected(asked));
  std::string out;
  for (TermCell l = deref(word(bottom_e + y_offset(1))); l != ATOM_NIL; l = deref(word(l - TAG_LIST + 4)))
    out += text_of(deref(word(l - TAG_LIST))) + ",";
  EXPECT_EQ(out, "kept third,kept second,kept first,");
}

TEST_F(AtomGcMachine, AnAtomOfADynamicClauseLivesAsLongAsTheClause) {
  Addr pred = dynamic_procedure("holder", 2);
  Addr clause = assert_clause(pred, 1, DynKey{DynKey::ATOM, 4242}, 1);
  AtomWord key = TablesFixture::atom("k4242");
  garbage_collect_atoms();
  EXPECT_FALSE(collected(key));
  kill(clause);
  garbage_collect_atoms();
  EXPECT_FALSE(collected(key)) << "a dead clause stays in the chain until it is removed";
  // The clause went into the procedure's first-argument index (an atom key).
  Addr first = word(pred + proc::CLAUSE_CODE);
  p_dyn_remove_clause(clause, dyn_is_index(first) ? first : 0);
  garbage_collect_atoms();
  EXPECT_TRUE(collected(key));
}

}  // namespace
}  // namespace vr::test
