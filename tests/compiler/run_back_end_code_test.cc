// Code assembled through the back end, written as a VOF file, read back and
// run on the emulator: naive reverse, and an indexed procedure of five
// clauses.
#include <cstdlib>
#include <string>

#include "compiler/sample_units.h"
#include "memory/clause_chains.h"
#include "support/machine_fixture.h"
#include "support/programs.h"
#include "support/vof_code_loader.h"

namespace vr::test {
namespace {

// Takes code from the back end to the emulator: a test assembles a unit, write_and_load writes it
// to a temporary file and loads it, and a short query assembled in the test then runs the loaded
// procedures. The order matters: the unit must be ended before it is written, and the query can
// name a procedure's address only after loading. SetUp and TearDown reset the back end's unit,
// which is shared by the whole process.
class VrcRun : public MachineTest {
 protected:
  std::string dir;
  // Filled by write_and_load; its maps are keyed by name and arity, as in "app/3".
  LoadedVof loaded;
  void SetUp() override {
    MachineTest::SetUp();
    std::string t = ::testing::TempDir() + "vrcrunXXXXXX";
    // mkdtemp replaces the X characters in place, so the name is copied to dir only afterwards.
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir = t;
    // Drops whatever an earlier test in this process left in the unit.
    vrc::reset_unit();
    vrc::start_unit();
  }
  void TearDown() override {
    vrc::reset_unit();
    // The file goes first because rmdir removes only an empty directory.
    std::remove((dir + "/unit.vof").c_str());
    ::rmdir(dir.c_str());
    // Cleared while the base fixture is still set up, before its own teardown runs.
    set_code_space({nullptr, nullptr});
    MachineTest::TearDown();
  }
  void write_and_load() {
    std::string path = dir + "/unit.vof";
    vrc::write_unit(path.c_str());
    loaded = load_vof_code(*this, path, code + 0x10000);
    ASSERT_EQ(loaded.error, "");
  }
};

TEST_F(VrcRun, NaiveReverse) {
  assemble_nrev();
  write_and_load();
  // Asserted before the run, so a clause lost in writing or loading shows up here and not as a
  // wrong answer.
  ASSERT_EQ(loaded.clauses["app/3"].size(), 2u);
  ASSERT_EQ(loaded.clauses["nrev/2"].size(), 2u);
  Label q = a.label();
  a.bind(q);
  a.op("put_value_x_a1", {X(10)});
  a.op("put_variable_x", {X(9)});
  a.op("put_value_x_a2", {X(9)});
  // A jump rather than a call: the query has nothing left to do afterwards and needs no
  // environment.
  a.op("execute", {Proc(loaded.procedures["nrev/2"])});
  finish();
  A(10) = int_list(*this, 30);
  ASSERT_EQ(run(q), 0);
  std::string expected = "[";
  // Counts down with a comma after every number but 1, giving [30,29,...,1].
  for (int i = 30; i >= 1; --i) expected += std::to_string(i) + (i > 1 ? "," : "");
  EXPECT_EQ(show(A(9)), expected + "]");
  EXPECT_EQ(reg(frame::B), bottom_b);  // indexing left no choice point
}

TEST_F(VrcRun, IndexedProcedureEnumeratesItsClausesInOrder) {
  assemble_kind();
  write_and_load();
  EXPECT_EQ(loaded.clauses["kind/2"].size(), 5u);
  Label q = a.label();
  a.bind(q);
  // Both variables must survive the call, so they live in an environment, unlike in the queries
  // that end with execute.
  a.op("allocate");
  a.op("put_variable_y1_a1");
  a.op("put_variable_y2_a2");
  a.op("call", {Proc(loaded.procedures["kind/2"]), Imm(20)});
  a.op("put_structure_x", {X(9), F(functor("-", 2))});
  // The second argument is unified first, so the answers read number first: kind(a, 1) shows as
  // -(1,a).
  a.op("unify_local_value_y2");
  a.op("unify_local_value_y1");
  a.op("deallocate_proceed");
  finish();
  std::vector<std::string> found = solutions(q, [&] { return show(A(9)); });
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0], "-(1,a)");
  EXPECT_EQ(found[1], "-(2,b)");
  // Only a prefix is compared here and in the next line, because what follows contains an unbound
  // variable whose printed name is not fixed.
  EXPECT_EQ(found[2].substr(0, 6), "-(3,f(");
  EXPECT_EQ(found[3].substr(0, 6), "-(4,[_");
  EXPECT_EQ(found[4], "-(5,7)");
}

TEST_F(VrcRun, IndexedProcedureSelectsByFirstArgument) {
  assemble_kind();
  write_and_load();
  Addr kind = loaded.procedures["kind/2"];
  struct Case {
    const char* first;
    int status;
    const char* second;
  };
  // Status 0 is success and -1 failure. The failing rows have keys that no clause has: another
  // atom, another integer, and g/1 where only f/1 exists.
  const Case cases[] = {
      {"b", 0, "2"}, {"f(z)", 0, "3"}, {"[x]", 0, "4"}, {"7", 0, "5"},
      {"a", 0, "1"}, {"c", -1, ""},    {"8", -1, ""},   {"g(z)", -1, ""},
  };
  Label q = a.label();
  a.bind(q);
  a.op("put_value_x_a1", {X(10)});
  a.op("put_variable_x", {X(9)});
  a.op("put_value_x_a2", {X(9)});
  a.op("execute", {Proc(kind)});
  finish();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // Set again for each run, since the one query is reused for all cases.
    A(10) = term(c.first);
    ASSERT_EQ(run(q), c.status);
    // After a failure there is no binding to show.
    if (c.status != 0) continue;
    EXPECT_EQ(show(A(9)), c.second);
    EXPECT_EQ(reg(frame::B), bottom_b);  // the index chose the one clause
  }
}

// col(red, 1). col(blue, 2). col(_, 0).  The first two clauses are indexed,
// the third is plain: the switch block's inner chain is spliced into the
// procedure's chain.
TEST_F(VrcRun, APlainClauseAfterAnIndexedRunKeepsTheClauseOrder) {
  using namespace vr::vrc;
  Handle col = new_procedure(new_functor(new_atom("col"), 2), new_atom("user"));
  set_kind(col, 1);
  Handle red = new_atom("red");
  Handle blue = new_atom("blue");
  auto fact = [&](Handle first, int32_t n) {
    // Captures by value: the returned closure runs after fact has returned, when its parameters
    // are gone.
    return [=] {
      emit_opcode(vop(I_get_constant_a1));
      emit_use(first);
      emit_opcode(vop(I_get_constant_a2));
      emit_small_integer(n);
      emit_opcode(vop(I_proceed));
    };
  };
  emit_static_clause(col, 2, true, fact(red, 1));
  emit_static_clause(col, 2, true, fact(blue, 2));
  // The first argument is not examined, so this clause has no key and is emitted as not indexed.
  emit_static_clause(col, 2, false, [] {
    emit_opcode(vop(I_get_constant_a2));
    emit_small_integer(0);
    emit_opcode(vop(I_proceed));
  });
  // Needed here because the clauses are emitted directly; assemble_nrev and assemble_kind end the
  // unit themselves.
  end_unit();
  write_and_load();
  EXPECT_EQ(loaded.clauses["col/2"].size(), 3u);
  Label q = a.label();
  a.bind(q);
  a.op("put_value_x_a1", {X(10)});
  a.op("put_variable_x", {X(9)});
  a.op("put_value_x_a2", {X(9)});
  a.op("execute", {Proc(loaded.procedures["col/2"])});
  finish();
  struct Case {
    const char* first;
    std::vector<std::string> seconds;
  };
  // blue finds its indexed clause and then the plain one; green has no key and gets just the plain
  // one; the variable K visits all three. The vectors are compared whole, so order counts too.
  const Case cases[] = {{"blue", {"2", "0"}}, {"green", {"0"}}, {"K", {"1", "2", "0"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    A(10) = term(c.first);
    EXPECT_EQ(solutions(q, [&] { return show(A(9)); }), c.seconds);
  }
}

}  // namespace
}  // namespace vr::test
