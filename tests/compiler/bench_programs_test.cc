// The benchmark programs of bench/prolog/, compiled by the stage-0 clause
// compiler and laid into the test machine from their item streams, give
// the answers any Prolog gives for them. Queens is asked for its
// solutions by backtracking (its bench/1 collects them with findall/3,
// which the test machine does not have).
#include <string>
#include <vector>

#include "memory/clause_chains.h"
#include "support/compiled_program.h"
#include "support/machine_fixture.h"

#ifdef VR_BENCH_PROLOG_ITEMS
namespace vr::test {
namespace {

// Each row of the case table drives one run: the item stream is laid into the test machine, a
// short query is assembled that loads the argument registers and jumps to the predicate, and the
// solutions are gathered as text. Inputs and the answer travel through registers well apart from
// the argument registers. Only the number of answers and the first and last of them are compared,
// so the order of solutions matters at both ends.
struct BenchCase {
  const char* program;  // bench/prolog/<program>.pl
  const char* pred;     // called with one unbound argument, or two for queens
  // Prolog texts that become the leading arguments; the unbound answer argument always follows
  // them.
  std::vector<std::string> inputs;
  std::string first, last;  // the first and the last answer
  size_t answers;
};

// Compared as text, so the prefix operators and the absence of spaces must match exactly what show
// prints.
const char* const kDeriv =
    "[+(*(+(1,0),*(+(^(x,2),2),+(^(x,3),3))),*(+(x,1),+(*(+(*(*(1,2),^(x,1)),0),+(^(x,3),3)),"
    "*(+(^(x,2),2),+(*(*(1,3),^(x,2)),0))))),"
    "/(-(*(/(-(*(/(-(*(/(-(*(/(-(*(/(-(*(/(-(*(/(-(*(/(-(*(1,x),*(x,1)),^(x,2)),x),*(/(x,x),1)),"
    "^(x,2)),x),*(/(/(x,x),x),1)),^(x,2)),x),*(/(/(/(x,x),x),x),1)),^(x,2)),x),"
    "*(/(/(/(/(x,x),x),x),x),1)),^(x,2)),x),*(/(/(/(/(/(x,x),x),x),x),x),1)),^(x,2)),x),"
    "*(/(/(/(/(/(/(x,x),x),x),x),x),x),1)),^(x,2)),x),*(/(/(/(/(/(/(/(x,x),x),x),x),x),x),x),1)),"
    "^(x,2)),x),*(/(/(/(/(/(/(/(/(x,x),x),x),x),x),x),x),x),1)),^(x,2)),"
    "/(/(/(/(/(/(/(/(/(/(1,x),log(x)),log(log(x))),log(log(log(x)))),log(log(log(log(x))))),"
    "log(log(log(log(log(x)))))),log(log(log(log(log(log(x))))))),log(log(log(log(log(log(log(x)))))))),"
    "log(log(log(log(log(log(log(log(x))))))))),log(log(log(log(log(log(log(log(log(x)))))))))),"
    "+(*(+(*(+(*(+(*(+(*(+(*(+(*(+(*(+(*(1,x),*(x,1)),x),*(*(x,x),1)),x),*(*(*(x,x),x),1)),x),"
    "*(*(*(*(x,x),x),x),1)),x),*(*(*(*(*(x,x),x),x),x),1)),x),*(*(*(*(*(*(x,x),x),x),x),x),1)),x),"
    "*(*(*(*(*(*(*(x,x),x),x),x),x),x),1)),x),*(*(*(*(*(*(*(*(x,x),x),x),x),x),x),x),1)),x),"
    "*(*(*(*(*(*(*(*(*(x,x),x),x),x),x),x),x),x),1))]";

// A row with one answer repeats it as first and last; only queens, with the 92 boards of size 8,
// has two different ones.
const BenchCase kCases[] = {
    {"nrev", "bench", {}, "[30,29,28,27,26,25,24,23,22,21,20,19,18,17,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1]",
     "[30,29,28,27,26,25,24,23,22,21,20,19,18,17,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1]", 1},
    {"tak", "bench", {}, "7", "7", 1},
    {"quicksort", "bench", {},
     "[0,2,4,6,7,8,10,11,11,17,18,18,21,27,27,28,28,28,29,31,32,33,37,39,40,46,47,51,53,53,55,59,61,63,65,66,"
     "74,74,75,81,82,83,85,85,90,92,94,95,99,99]",
     "[0,2,4,6,7,8,10,11,11,17,18,18,21,27,27,28,28,28,29,31,32,33,37,39,40,46,47,51,53,53,55,59,61,63,65,66,"
     "74,74,75,81,82,83,85,85,90,92,94,95,99,99]",
     1},
    {"crypt", "bench", {}, "[9,5,6,7,1,0,8,2]", "[9,5,6,7,1,0,8,2]", 1},
    {"deriv", "bench", {}, kDeriv, kDeriv, 1},
    {"queens", "queens", {"8"}, "[1,5,8,6,3,7,2,4]", "[8,4,1,3,6,2,7,5]", 92},
};

class BenchPrograms : public MachineTest, public ::testing::WithParamInterface<BenchCase> {
 protected:
  // The code space is reset before the base class tears down, so this setting does not outlast the
  // test.
  void TearDown() override {
    set_code_space({nullptr, nullptr});
    MachineTest::TearDown();
  }

  std::vector<std::string> ask(const BenchCase& c) {
    std::string path = std::string(VR_BENCH_PROLOG_ITEMS) + "/" + c.program + ".items";
    CompiledProgram program = lay_compiled_program(*this, code + 0x10000, path);
    // One more than the inputs, for the answer: queens has one input and is called as queens/2,
    // the others as bench/1.
    unsigned arity = unsigned(c.inputs.size()) + 1;
    Label q = a.label();
    a.bind(q);
    // The argument number is part of the instruction name: input 1 goes from X(21) to the first
    // argument by put_value_x_a1.
    for (unsigned i = 1; i <= c.inputs.size(); ++i) a.op("put_value_x_a" + std::to_string(i), {X(20 + i)});
    a.op("put_variable_x", {X(9)});
    a.op("put_value_x_a" + std::to_string(arity), {X(9)});
    a.op("execute", {Proc(program.pred(c.pred, arity))});
    finish();
    // Fills the registers the query reads its inputs from; for queens, register 21 gets the
    // integer 8.
    for (unsigned i = 1; i <= c.inputs.size(); ++i) A(20 + i) = term(c.inputs[i - 1]);
    // The closure turns register 9 into text for each solution.
    return solutions(q, [&] { return show(A(9)); });
  }
};

TEST_P(BenchPrograms, GiveTheProgramsAnswers) {
  const BenchCase& c = GetParam();
  std::vector<std::string> got = ask(c);
  // Must be an ASSERT: front and back below are undefined on an empty vector.
  ASSERT_EQ(got.size(), c.answers);
  EXPECT_EQ(got.front(), c.first);
  EXPECT_EQ(got.back(), c.last);
}

// The program name becomes the test name, so it must be unique in the table and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Compiled, BenchPrograms, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BenchCase>& i) { return std::string(i.param.program); });

}  // namespace
}  // namespace vr::test
#endif  // VR_BENCH_PROLOG_ITEMS
