// Instrumenting compiled programs for the profiler and the debugger, and
// restoring them: restoring gives back byte-identical code, instrumented
// code gives the same answers, and the profile blocks count calls, tries and
// retries where they happen.
#include <cstring>
#include <string>
#include <vector>

#include "debug/clause_inspection.h"
#include "debug/instrumentation.h"
#include "debug/profile_blocks.h"
#include "memory/clause_chains.h"
#include "memory/procs.h"
#include "vr/instructions.h"
#include "support/compiled_program.h"
#include "support/machine_fixture.h"
#include "vr/symbol_table.h"

#ifdef VR_COMPILED_LISTS
namespace vr::test {
namespace {

// Other programs are looked up beside the configured list file: its name is cut off after the last
// slash. Without a slash, npos + 1 wraps to 0 and the name is used alone.
std::string program_path(const char* name) {
  std::string lists = VR_COMPILED_LISTS;
  return lists.substr(0, lists.rfind('/') + 1) + name;
}

// Lays a compiled program into code space, converts its procedures and either compares the bytes
// or runs queries against them. lay() must come first, since it sets the range that snapshot()
// copies and the procedure table that convert_all() and ask() use. Tests that lay several programs
// call reset() before each one and detach the code space after it.
class Instrumentation : public MachineTest {
 protected:
  CompiledProgram program;
  Addr from = 0, end = 0;
  void lay(const std::string& path) {
    from = code + 0x10000;
    program = lay_compiled_program(*this, from, path);
    // The small allocation serves as a marker: its address closes the range, which stays fixed
    // while queries are added later.
    end = code_space_alloc(4);  // everything laid lies below
  }
  void TearDown() override {
    // The code space is detached before the base class takes the machine down, so no later test
    // allocates from it.
    set_code_space({nullptr, nullptr});
    MachineTest::TearDown();
  }
  std::vector<uint8_t> snapshot() {
    return std::vector<uint8_t>(ptr<uint8_t>(from), ptr<uint8_t>(from) + (end - from));
  }
  void convert_all(int32_t op) {
    for (auto& [name, pred] : program.procedures) convert_proc(op, 0, pred);
  }
  // Profile blocks stay with their procedures after a restore: their words
  // are taken out of the comparison.
  void forget_profile_blocks() {
    // The word at offset 20 holds the address of the procedure's profile block, the same word that
    // the counting tests read.
    for (auto& [name, pred] : program.procedures) word(pred + 20) = 0;
  }
  // Asks pred with the inputs as its first arguments and a fresh variable as its last, and returns
  // that variable's value for each solution. For tak with 18, 12 and 6 the arity is 4: the inputs
  // wait in X21 to X23, are copied to arguments 1 to 3, and X9 becomes argument 4.
  std::vector<std::string> ask(const std::string& pred, const std::vector<std::string>& inputs) {
    unsigned arity = unsigned(inputs.size()) + 1;
    Label q = a.label();
    a.bind(q);
    for (unsigned i = 1; i <= inputs.size(); ++i) a.op("put_value_x_a" + std::to_string(i), {X(20 + i)});
    a.op("put_variable_x", {X(9)});
    a.op("put_value_x_a" + std::to_string(arity), {X(9)});
    a.op("execute", {Proc(program.pred(pred, arity))});
    finish();
    // The inputs are loaded after the query is assembled, into registers away from the argument
    // registers that its instructions fill.
    for (unsigned i = 1; i <= inputs.size(); ++i) A(20 + i) = term(inputs[i - 1]);
    return solutions(q, [&] { return show(A(9)); });
  }
};

TEST_F(Instrumentation, InstrumentThenRestoreLeavesEveryProgramByteIdentical) {
  const char* programs[] = {"lists.items", "boxes.items", "memory.items", "bench/nrev.items",
                            "bench/queens.items", "bench/crypt.items", "bench/deriv.items",
                            "bench/quicksort.items", "bench/tak.items"};
  for (const char* name : programs) {
    for (int32_t op : {OP_PROFILE, OP_DEBUG}) {
      SCOPED_TRACE(testing::Message() << name << " op " << op);
      reset();
      lay(program_path(name));
      std::vector<uint8_t> before = snapshot();
      convert_all(op);
      // A procedure without a definition has no code to convert, so it may lack the flag.
      for (auto& [n, pred] : program.procedures)
        EXPECT_TRUE(proc_record(record_of(pred)).flags & PROC_INSTRUMENTED || word(pred) == chain_sentinels.undefined_code) << n;
      std::vector<uint8_t> instrumented = snapshot();
      EXPECT_NE(instrumented, before);
      convert_all(op);  // a second instrumentation changes nothing
      EXPECT_EQ(snapshot(), instrumented);
      // A single restore has to undo both conversions, which works because the second one changed
      // nothing.
      convert_all(OP_RESTORE);
      // This must precede the snapshot; otherwise the blocks left by profiling would count as a
      // difference.
      forget_profile_blocks();
      EXPECT_EQ(snapshot(), before);
      set_code_space({nullptr, nullptr});
    }
  }
}

TEST_F(Instrumentation, InstrumentedCodeGivesTheSameAnswers) {
  struct Case {
    const char* pred;
    std::vector<std::string> inputs;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nrev", {"[1, 2, 3, 4, 5, 6]"}, {"[6,5,4,3,2,1]"}},
      {"elements", {"[a, b, c]"}, {"a", "b", "c"}},
      {"d", {"plus(times(x, x), y)", "x"}, {"plus(plus(times(1,x),times(x,1)),0)"}},
      {"classify", {"7"}, {"number"}},
      {"classify", {"abc"}, {"word"}},
      {"tak", {"18", "12", "6"}, {"7"}},
      {"sorted", {"[27, 74, 17, 33, 2]"}, {"[2,17,27,33,74]"}},
  };
  // Each case runs on a newly laid program, so no conversion or profile block carries over from
  // the case before.
  for (int32_t op : {OP_PROFILE, OP_DEBUG}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.pred << " op " << op);
      reset();
      lay(program_path("lists.items"));
      convert_all(op);
      // The query is assembled after the conversion and is not among the program's procedures, so
      // plain code calls instrumented code here.
      EXPECT_EQ(ask(c.pred, c.inputs), c.expected);
      set_code_space({nullptr, nullptr});
    }
  }
}

TEST_F(Instrumentation, ProfiledCodeCountsCallsTriesAndRetries) {
  lay(program_path("lists.items"));
  convert_all(OP_PROFILE);
  // elements(L, X) :- mem(X, L). mem/2 has two clauses: for [a, b, c] one
  // try and three retries (the last finds no clause), one call from elements.
  EXPECT_EQ(ask("elements", {"[a, b, c]"}).size(), 3u);
  Addr mem = program.pred("mem", 2);
  Addr block = word(mem + 20);
  ASSERT_NE(block, 0u);
  EXPECT_GE(word(block + profile::TRIES), 1u);
  EXPECT_GE(word(block + profile::RETRIES), 1u);
  uint32_t calls_from_elements = 0;
  Addr elements = program.pred("elements", 2);
  // MASK counts slots here, not bytes as in a dynamic index: a mask of 7 means 8 entries.
  for (uint32_t i = 0; i <= word(block + profile::MASK); ++i) {
    Addr entry = block + profile::ENTRIES + profile::ENTRY_BYTES * i;
    // A site of 0 marks an unused slot. Calls of mem from other procedures have their own entries
    // and are passed over.
    if (word(entry + profile::SITE) && word(entry + profile::CALLER) == elements) {
      calls_from_elements += word(entry + profile::CALLS);
      // elements/2 has one clause with one call in its body, so both numbers are 1.
      EXPECT_EQ(word(entry + profile::CLAUSE_NUMBER), 1u);
      EXPECT_EQ(word(entry + profile::CALL_NUMBER), 1u);
    }
  }
  EXPECT_EQ(calls_from_elements, 1u);
}

TEST_F(Instrumentation, DebugInstrumentationKeepsCallsPlain) {
  lay(program_path("lists.items"));
  Addr nrev = program.pred("nrev", 2);
  convert_proc(OP_DEBUG, 0, nrev);
  // Type 2 would count calls: type 3 (a system procedure) keeps them plain.
  half(nrev + 8) = uint16_t(half(nrev + 8) | PROC_SYSTEM);
  // The procedure is already instrumented, and converting it again would change nothing; it must
  // be restored first for the new flag to take effect.
  convert_proc(OP_RESTORE, 0, nrev);
  convert_proc(OP_DEBUG, 0, nrev);
  Addr clause = nth_clause(nrev, 2);
  ASSERT_NE(clause, 0u);
  Addr operand = 0, instruction = 0;
  // Finds the first call of app/3 in the second clause of nrev/2. The opcode is read from
  // `instruction` below, so a failed search must end the test.
  ASSERT_TRUE(call_address(program.pred("app", 3), clause, 1, &operand, &instruction));
  uint16_t v = virtual_opcode_of(half(instruction));
  // The opcode is taken to its virtual number and back through the plain map; getting the same 16
  // bits shows that the call was not replaced by a counting twin.
  EXPECT_EQ(plain_map[v] & 0xFFFF, half(instruction));
}

}  // namespace
}  // namespace vr::test
#endif

#ifdef VR_COMPILED_LISTS
namespace vr::test {
namespace {

// Label cells of the first-argument index: a key with several clauses.
TEST_F(Instrumentation, ProfiledLabelCellsKeepTheAnswersAndCount) {
  struct Case {
    const char* pred;
    std::vector<std::string> inputs;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"p", {"a"}, {"1", "3", "7"}},
      {"p", {"b"}, {"2"}},
      {"p", {"[x]"}, {"5"}},
      {"collect", {}, {"[1,3,7]"}},
  };
  // Op 0 leaves the code as laid, so the expected answers are also checked without
  // instrumentation.
  for (int32_t op : {0, int32_t(OP_PROFILE), int32_t(OP_DEBUG)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.pred << " op " << op);
      reset();
      lay(program_path("labels.items"));
      if (op) convert_all(op);
      EXPECT_EQ(ask(c.pred, c.inputs), c.expected);
      set_code_space({nullptr, nullptr});
    }
  }
  reset();
  lay(program_path("labels.items"));
  // Taken before the conversion and the query; the range was fixed by lay(), so the query's own
  // code does not enter the comparison.
  std::vector<uint8_t> before = snapshot();
  convert_all(OP_PROFILE);
  EXPECT_EQ(ask("p", {"a"}).size(), 3u);
  Addr block = word(program.pred("p", 2) + 20);
  // Key a has three clauses: the first is entered by the try, giving 1, and the other two by
  // retries, giving 3 and 7.
  EXPECT_EQ(word(block + profile::TRIES), 1u);
  EXPECT_EQ(word(block + profile::RETRIES), 2u);
  convert_all(OP_RESTORE);
  forget_profile_blocks();
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Instrumentation, GeneralArityLabelCells) {
  for (int32_t op : {0, int32_t(OP_PROFILE)}) {
    SCOPED_TRACE(op);
    reset();
    lay(program_path("labels.items"));
    if (op) convert_all(op);
    // ask() cannot build this query, because the answer is the second of six arguments and not the
    // last.
    Label q = a.label();
    a.bind(q);
    a.op("put_constant_a1", {C(atom("a"))});
    a.op("put_variable_x", {X(9)});
    a.op("put_value_x_a2", {X(9)});
    for (unsigned k = 3; k <= 4; ++k) a.op("put_constant_a" + std::to_string(k), {C(atom("x"))});
    // Arguments 5 and 6 are loaded by the general register instruction, while the first four have
    // instructions of their own.
    for (unsigned k = 5; k <= 6; ++k) a.op("put_constant_x", {X(k), C(atom("x"))});
    a.op("execute", {Proc(program.pred("q", 6))});
    finish();
    EXPECT_EQ(solutions(q, [&] { return show(A(9)); }), (std::vector<std::string>{"1", "3", "4"}));
    set_code_space({nullptr, nullptr});
  }
}

}  // namespace
}  // namespace vr::test
#endif

#ifdef VR_COMPILED_LISTS
#include "debug/choice_point_queries.h"

namespace vr::test {
namespace {

TEST_F(Instrumentation, TheAncestorChoicePointOfARecursion) {
  lay(program_path("labels.items"));
  Addr r = program.pred("r", 1);
  Label q = a.label();
  a.bind(q);
  a.op("put_constant_a1", {C(integer(3))});
  a.op("execute", {Proc(r)});
  finish();
  ASSERT_EQ(run(q), 0);
  // One disjunction choice point per level, the newest of the deepest call.
  std::vector<Addr> levels;
  // The walk goes from the newest choice point to older ones; the limit of 10 stops it if the
  // chain never reaches the bottom.
  for (Addr b = reg(frame::B); b != bottom_b && levels.size() < 10; b = word(b - cp::PREV_B)) levels.push_back(b);
  ASSERT_EQ(levels.size(), 4u);
  // Set after the last ASSERT, so an early exit cannot leave the pointer behind for another test.
  engine_cells().register_block_ptr = levels[0];
  for (size_t i = 0; i < levels.size(); ++i) {
    SCOPED_TRACE(i);
    uint32_t ref = choice_point_ref(levels[i]);
    EXPECT_EQ(choice_point_proc(ref), r);
    // Each level's ancestor is the next older one, and the oldest has none, which is reported as
    // 0. With r(3) there are four levels, so levels 0 to 2 have an ancestor and level 3 gives 0.
    EXPECT_EQ(ancestor_cp(ref), i + 1 < levels.size() ? choice_point_ref(levels[i + 1]) : 0u);
  }
  engine_cells().register_block_ptr = 0;
}

}  // namespace
}  // namespace vr::test
#endif
