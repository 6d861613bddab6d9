// Prolog compiled by the stage-0 clause compiler, run on the emulator: the
// item stream of tests/compiler/programs/lists.pl is laid into the test
// machine and queried.
#include <string>
#include <vector>

#include "memory/clause_chains.h"
#include "support/compiled_program.h"
#include "support/machine_fixture.h"

#ifdef VR_COMPILED_LISTS
namespace vr::test {
namespace {

class CompiledPrograms : public MachineTest {
 protected:
  CompiledProgram p;
  void SetUp() override {
    MachineTest::SetUp();
    p = lay_compiled_program(*this, code + 0x10000, VR_COMPILED_LISTS);
  }
  void TearDown() override {
    set_code_space({nullptr, nullptr});
    MachineTest::TearDown();
  }

  // Calls name(inputs..., Out) and returns every solution's Out as text
  // (with no output argument, "yes" per solution).
  std::vector<std::string> ask(const std::string& name, const std::vector<std::string>& inputs,
                               bool output = true) {
    unsigned arity = unsigned(inputs.size()) + (output ? 1 : 0);
    Label q = a.label();
    a.bind(q);
    for (unsigned i = 1; i <= inputs.size(); ++i)
      a.op("put_value_x_a" + std::to_string(i), {X(20 + i)});
    if (output) {
      a.op("put_variable_x", {X(9)});
      a.op("put_value_x_a" + std::to_string(arity), {X(9)});
    }
    a.op("execute", {Proc(p.pred(name, arity))});
    finish();
    for (unsigned i = 1; i <= inputs.size(); ++i) A(20 + i) = term(inputs[i - 1]);
    return solutions(q, [&] { return output ? show(A(9)) : std::string("yes"); });
  }
};

using Answers = std::vector<std::string>;

TEST_F(CompiledPrograms, NaiveReverse) {
  EXPECT_EQ(ask("nrev", {"[1, 2, 3, 4, 5, 6, 7, 8]"}), (Answers{"[8,7,6,5,4,3,2,1]"}));
}

TEST_F(CompiledPrograms, MemberGivesEachElementInTurn) {
  EXPECT_EQ(ask("elements", {"[a, b, c]"}), (Answers{"a", "b", "c"}));
}

TEST_F(CompiledPrograms, CutCommitsToTheFirstSolution) {
  EXPECT_EQ(ask("first_of", {"[b, c]"}), (Answers{"b"}));
}

TEST_F(CompiledPrograms, DisjunctionGivesEachBranch) {
  EXPECT_EQ(ask("either", {}), (Answers{"left", "middle", "right"}));
}

TEST_F(CompiledPrograms, VariableBoundOnOneBranchIsUsableAfter) {
  Answers answers = ask("maybe", {"a"});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], "pair(a,found)");
  EXPECT_EQ(answers[1].rfind("pair(a,_", 0), 0u) << answers[1];
}

TEST_F(CompiledPrograms, SymbolicDerivative) {
  EXPECT_EQ(ask("d", {"plus(times(x, x), y)", "x"}),
            (Answers{"plus(plus(times(1,x),times(x,1)),0)"}));
}

TEST_F(CompiledPrograms, DeepAndBoxedTerms) {
  EXPECT_EQ(ask("swap", {"f(p, g(q, [r, s]), 2.5)"}),
            (Answers{"h([s],r,q,p,1000000000#)"}));
}

}  // namespace
}  // namespace vr::test
#endif  // VR_COMPILED_LISTS
