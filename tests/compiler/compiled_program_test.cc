// Prolog compiled by the stage-0 clause compiler, run on the emulator:
// tests/compiler/programs/lists.pl is laid into the test machine by two
// routes, from its item stream and from the VOF file that the compiler back
// end wrote from it, and queried.
#include <string>
#include <vector>

#include "memory/clause_chains.h"
#include "memory/pseudo_cells.h"
#include "support/ci_skips.h"
#include "support/compiled_program.h"
#include "support/machine_fixture.h"
#include "support/vof_code_loader.h"

#ifdef VR_COMPILED_LISTS
namespace vr::test {
namespace {

enum class Route { item_stream, vof_file };

using Answers = std::vector<std::string>;

struct ProgramCase {
  const char* title;
  const char* pred;
  std::vector<std::string> inputs;
  bool output;       // the last argument is the answer
  Answers expected;  // an answer ending in '*' matches by its prefix
  bool via_vof;      // the VOF route can run it (see below)
};

// Naive reverse runs the recursive append clause through the append step
// by both routes. The VOF test loader takes no boxes after a clause's end,
// so the boxed constants are in a program of their own
// (tests/compiler/programs/boxes.pl).
const ProgramCase kCases[] = {
    {"naive reverse", "nrev", {"[1, 2, 3, 4, 5, 6, 7, 8]"}, true, {"[8,7,6,5,4,3,2,1]"}, true},
    {"member backtracks through each element", "elements", {"[a, b, c]"}, true, {"a", "b", "c"}, true},
    {"a cut commits to the first solution", "first_of", {"[b, c]"}, true, {"b"}, true},
    {"a disjunction gives each branch", "either", {}, true, {"left", "middle", "right"}, true},
    {"a variable bound on one branch is usable after", "maybe", {"a"}, true,
     {"pair(a,found)", "pair(a,_*"}, true},
    {"symbolic derivative", "d", {"plus(times(x, x), y)", "x"}, true,
     {"plus(plus(times(1,x),times(x,1)),0)"}, true},
    {"Takeuchi's function", "tak", {"18", "12", "6"}, true, {"7"}, true},
    {"quicksort", "sorted", {"[27, 74, 17, 33, 94, 18, 46, 83, 65, 2]"}, true,
     {"[2,17,18,27,33,46,65,74,83,94]"}, true},
    {"type tests in a condition", "classify", {"7"}, true, {"number"}, true},
    {"type tests, else branch", "classify", {"abc"}, true, {"word"}, true},
    {"deep terms", "swap", {"f(p, g(q, [r, s]), e)"}, true, {"h([s],r,q,p,[[]])"}, true},
};

class CompiledPrograms : public MachineTest, public ::testing::WithParamInterface<Route> {
 protected:
  std::map<std::string, Addr> procedures;
  void SetUp() override {
    MachineTest::SetUp();
    if (GetParam() == Route::item_stream) {
      procedures = lay_compiled_program(*this, code + 0x10000, VR_COMPILED_LISTS).procedures;
    } else {
#ifdef VR_COMPILED_LISTS_VOF
      LoadedVof loaded = load_vof_code(*this, VR_COMPILED_LISTS_VOF, code + 0x10000);
      ASSERT_EQ(loaded.error, "");
      procedures = loaded.procedures;
#else
      VR_SKIP_WITHOUT("no compiler back end in this build");
#endif
    }
  }
  void TearDown() override {
    set_code_space({nullptr, nullptr});
    MachineTest::TearDown();
  }

  // Calls pred(inputs..., Out) and returns every solution's Out as text
  // (with no output argument, "yes" per solution).
  Answers ask(const ProgramCase& c) {
    unsigned arity = unsigned(c.inputs.size()) + (c.output ? 1 : 0);
    Label q = a.label();
    a.bind(q);
    for (unsigned i = 1; i <= c.inputs.size(); ++i) a.op("put_value_x_a" + std::to_string(i), {X(20 + i)});
    if (c.output) {
      a.op("put_variable_x", {X(9)});
      a.op("put_value_x_a" + std::to_string(arity), {X(9)});
    }
    a.op("execute", {Proc(procedures.at(std::string(c.pred) + "/" + std::to_string(arity)))});
    finish();
    for (unsigned i = 1; i <= c.inputs.size(); ++i) A(20 + i) = term(c.inputs[i - 1]);
    return solutions(q, [&] { return c.output ? show(A(9)) : std::string("yes"); });
  }
};

bool matches(const std::string& expected, const std::string& got) {
  if (!expected.empty() && expected.back() == '*')
    return got.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
  return expected == got;
}

TEST_P(CompiledPrograms, AnswersAsOnAnyProlog) {
  for (const ProgramCase& c : kCases) {
    if (GetParam() == Route::vof_file && !c.via_vof) continue;
    SCOPED_TRACE(c.title);
    Answers got = ask(c);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(matches(c.expected[i], got[i])) << got[i];
  }
}

// What only the item-stream route runs today (see above).
class ItemStreamPrograms : public CompiledPrograms {};

TEST_P(ItemStreamPrograms, NaiveReverseLeavesNoChoicePoint) {
  ASSERT_EQ(ask(kCases[0]).size(), 1u);
  EXPECT_EQ(reg(frame::B), bottom_b);
}

TEST_P(ItemStreamPrograms, BoxedConstantsInHeadsAndBuiltTerms) {
  procedures = lay_compiled_program(*this, code + 0x18000, VR_COMPILED_BOXES).procedures;
  ProgramCase c{"boxes", "swap", {"f(p, g(q, [r, s]), 2.5)"}, true, {"h([s],r,q,p,1000000000#)"}, false};
  EXPECT_EQ(ask(c), c.expected);
}

// The raw-memory accessors (tests/compiler/programs/memory.pl) on a scratch
// word of the code area: an atom word stored and fetched back (and
// compared with a constant), an integer stored through := and read back.
// Fetching checks the word against the atom limit of the PSEUDO record,
// which this fixture lays in the code area for the test's run.
TEST_P(ItemStreamPrograms, RawMemoryAccessorsStoreAndFetch) {
  std::string lists = VR_COMPILED_LISTS;
  std::string memory = lists.substr(0, lists.rfind('/') + 1) + "memory.items";
  procedures = lay_compiled_program(*this, code + 0x18000, memory).procedures;
  uint32_t saved_pseudo = V9PSEUDO_ptr;
  V9PSEUDO_ptr = code + 0x9000;
  atom_limit() = 0x7FFFFFFFu;
  std::string at = std::to_string(code + 0x8000);
  const ProgramCase cases[] = {
      {"an atom word read back", "atom_word", {at, "bar"}, true, {"bar"}, false},
      {"the fetched atom compared with a constant", "atom_word_is_foo", {at, "foo"}, false, {"yes"}, false},
      {"another atom fails the comparison", "atom_word_is_foo", {at, "baz"}, false, {}, false},
      {"an integer stored by := and read back", "poke", {at, "12345"}, true, {"12345"}, false},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(ask(c), c.expected);
  }
  V9PSEUDO_ptr = saved_pseudo;
}

INSTANTIATE_TEST_SUITE_P(Routes, CompiledPrograms, ::testing::Values(Route::item_stream, Route::vof_file),
                         [](const ::testing::TestParamInfo<Route>& i) {
                           return i.param == Route::item_stream ? std::string("ItemStream")
                                                                : std::string("VofFile");
                         });
INSTANTIATE_TEST_SUITE_P(Routes, ItemStreamPrograms, ::testing::Values(Route::item_stream),
                         [](const ::testing::TestParamInfo<Route>&) { return std::string("ItemStream"); });

}  // namespace
}  // namespace vr::test
#endif  // VR_COMPILED_LISTS
