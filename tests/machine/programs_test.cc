// Whole programs on the emulator: naive reverse and append forwards and
// backwards, laid as indexed clause chains.
#include "memory/clause_chains.h"
#include "support/machine_fixture.h"
#include "support/programs.h"

namespace vr::test {
namespace {

class MachinePrograms : public MachineTest {
 protected:
  // Filled anew in SetUp, as GoogleTest builds a new fixture object for each test; the queries
  // take their procedure references from it.
  Programs p;
  void SetUp() override {
    MachineTest::SetUp();
    p = lay_programs(*this, code + 0x10000);
  }
  void TearDown() override {
    set_code_space({nullptr, nullptr});  // back to the code-space allocator
    MachineTest::TearDown();
  }
};

TEST_F(MachinePrograms, NaiveReverse) {
  Label q = a.label();
  a.bind(q);
  a.op("put_value_x_a1", {X(10)});
  // The result variable stays in X9 as well as in A2, so the answer can still be read from X9
  // after nrev has reused the argument registers.
  a.op("put_variable_x", {X(9)});
  a.op("put_value_x_a2", {X(9)});
  a.op("execute", {Proc(p.nrev)});
  finish();
  A(10) = int_list(*this, 30);
  ASSERT_EQ(run(q), 0);
  std::string expected = "[";
  for (int i = 30; i >= 1; --i) expected += std::to_string(i) + (i > 1 ? "," : "");
  EXPECT_EQ(show(A(9)), expected + "]");
  EXPECT_EQ(reg(frame::B), bottom_b);  // indexing left no choice point
}

TEST_F(MachinePrograms, AppendBackwardsGivesEverySplit) {
  Label q = a.label();
  a.bind(q);
  a.op("allocate");
  a.op("put_variable_y1_a1");
  a.op("put_variable_y2_a2");
  a.op("put_value_x_a3", {X(10)});
  a.op("call", {Proc(p.app), Imm(20)});
  // The answer is built in X9 while the environment still exists, since Y1 and Y2 are gone after
  // deallocate_proceed. Append tries the empty prefix first, so a three-element list gives four
  // splits, shortest prefix first.
  a.op("put_structure_x", {X(9), F(functor("-", 2))});
  a.op("unify_local_value_y1");
  a.op("unify_local_value_y2");
  a.op("deallocate_proceed");
  finish();
  A(10) = term("[a, b, c]");
  EXPECT_EQ(solutions(q, [&] { return show(A(9)); }),
            (std::vector<std::string>{"-([],[a,b,c])", "-([a],[b,c])", "-([a,b],[c])", "-([a,b,c],[])"}));
}

}  // namespace
}  // namespace vr::test
