// ForeignStubs run by the emulator: hand-assembled stubs call small C
// functions through the call layer (libffi) and unify what they return with
// the procedure's arguments; wrong argument types and invalid atoms go to
// the error procedure in the name of the called procedure.
#include <cstring>
#include <string>
#include <vector>

#include "control/engine_state.h"
#include "control/foreign_call.h"
#include "control/toplevel.h"
#include "memory/atoms.h"
#include "memory/pseudo_cells.h"
#include "support/tables_fixture.h"
#include "support/test_machine.h"
#include "vr/symbol_table.h"
#include "vr/vr.h"

namespace vr::test {
namespace {

// What the C functions saw.
std::string seen_text;
int32_t seen_int = 0;
uint32_t seen_ref = 0;
int32_t seen_state = 0;
uint32_t atom_to_return = 0;

extern "C" {
static int add_ints(int a, int b) {
  seen_state = engine_state();
  return a + b;
}
static double halve(double x) { return x / 2; }
static float third(float x) { return x / 3; }
static int take_address(uint32_t a) { return int(a) ^ 1; }
static const char* echo_text(const char* s) {
  seen_text = s;
  return s;
}
static const char* null_text() { return nullptr; }
static const char* long_text() {
  static const std::string text(70000, 'a');
  return text.c_str();
}
static int take_fixed(const char* s) {
  seen_text.assign(s, 8);
  return 0;
}
static void fill_outputs(int* i, double* d, VR_term t) {
  *i = 268435456;
  *d = 2.5;
  VR_put_integer(t, 9);
}
static void leave_outputs(int*, VR_term) {}
static void fill_fixed(char* buffer, int n) {
  seen_int = n;
  std::memcpy(buffer, "ab", 2);
}
static void take_term(VR_term t) { seen_ref = word(t); }
static uint32_t give_atom() { return atom_to_return; }
static double give_double() { return 1.0; }
// Returns leaving the solution block of an open query above the call's own
// register block (as VR_open_query and a first solution would).
static int leave_query_open() {
  Addr own = engine_cells().register_block_ptr;
  Addr solution = own + 2000;
  word(solution - 12) = static_cell_address(StaticCell(STATIC_FIRST_EXIT + 2));
  word(solution - 28) = own;
  engine_cells().register_block_ptr = solution;
  return 0;
}
}

template <class F>
uint32_t handle_of(F* fn) {
  return register_foreign_function(reinterpret_cast<void (*)()>(fn));
}

class MachineForeign : public TablesFixture, public TestMachine {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    start();
    engine_state() = ENGINE_RUNNING_CODE;
    engine_cells().register_block_ptr = 0;
    engine_cells().term_stack_top = 0;
    init_term_stack();
    install_error_procedure();
  }
  // The error procedure hands its four arguments straight back to C.
  void install_error_procedure() {
    Label error_entry = a.label();
    a.bind(error_entry);
    a.op("c_export_done");
    pseudo_word(PSEUDO_ERROR_PROCEDURE) = procedure(4, error_entry);
  }
  // A fresh machine for the next case of a table.
  void fresh() {
    reset();
    engine_cells().register_block_ptr = 0;
    install_error_procedure();
  }
  void TearDown() override {
    engine_cells().register_block_ptr = 0;
    engine_cells().term_stack_top = 0;
    stop();
    TablesFixture::TearDown();
  }

  // A procedure of `arity` whose body is the ForeignStub: reserve_term_refs
  // with the operands T, O, R, C, 0, then `lines`; runs it by an execute
  // and returns the exit status.
  struct Reserve {
    uint16_t units, slots, area, list;
  };
  Addr stub_pred = 0;
  int run_stub(unsigned arity, Reserve r, const std::vector<Line>& lines) {
    Label body = a.label();
    stub_pred = procedure(arity, body);
    word(stub_pred - PRED_REF_OFFSET + offsetof(ProcRecord, key)) = functor("f", arity);
    a.bind(body);
    a.op("reserve_term_refs", {Imm(r.units), Imm(r.slots), Imm(r.area), Imm(r.list), Imm(0)});
    for (const Line& l : lines) a.op(l.name, l.operands);
    Label caller = a.label();
    a.bind(caller);
    a.op("execute", {Proc(stub_pred)});
    finish();
    return run(caller);
  }
  Operand fn(uint32_t handle) { return Operand::u32(handle); }
  // The error the error procedure received: "code/culprit".
  std::string error_seen() { return show(A(4)) + "/" + show(A(3)); }
};

TEST_F(MachineForeign, ArgumentsAndResultsConvert) {
  struct ResultCase {
    const char* title;
    unsigned arity;
    Reserve reserve;
    std::vector<Line> code;
    std::vector<const char*> args;  // A1..: text, or null for a fresh variable
    const char* shown;              // every argument afterwards
  };
  const ResultCase cases[] = {
      {"integers, one boxed",
       3,
       {0, 0, 0, 8},
       {{"foreign_arg_integer_a1"},
        {"foreign_arg_integer_a2"},
        {"foreign_call", {fn(handle_of(add_ints)), Imm(-8)}},
        {"foreign_return_integer_a3"},
        {"foreign_proceed"}},
       {"2", "268435456", nullptr},
       "2 268435456# 268435458#"},
      {"a small negative result",
       3,
       {0, 0, 0, 8},
       {{"foreign_arg_integer_a1"},
        {"foreign_arg_integer_a2"},
        {"foreign_call", {fn(handle_of(add_ints)), Imm(-8)}},
        {"foreign_return_integer_a3"},
        {"foreign_proceed"}},
       {"-268435455", "-1", nullptr},
       "-268435455 -1 -268435456"},
      {"a double parameter given an integer",
       2,
       {0, 0, 0, 8},
       {{"foreign_arg_double_a1"},
        {"foreign_call", {fn(handle_of(halve)), Imm(-8)}},
        {"foreign_return_double_a2"},
        {"foreign_proceed"}},
       {"3", nullptr},
       "3 1.5#"},
      {"single",
       2,
       {0, 0, 0, 4},
       {{"foreign_arg_single_a1"},
        {"foreign_call", {fn(handle_of(third)), Imm(-4)}},
        {"foreign_return_single_a2"},
        {"foreign_proceed"}},
       {"1.5", nullptr},
       "1.5# 0.5#"},
      {"address",
       2,
       {0, 0, 0, 4},
       {{"foreign_arg_address_a1"},
        {"foreign_call", {fn(handle_of(take_address)), Imm(-4)}},
        {"foreign_return_address_a2"},
        {"foreign_proceed"}},
       {"6", nullptr},
       "6 7"},
      {"outputs: word, double, term",
       3,
       {256, 16, 0, 12},
       {{"foreign_slot_integer"},
        {"foreign_slot_double"},
        {"foreign_slot_term"},
        {"foreign_call", {fn(handle_of(fill_outputs)), Imm(-12)}},
        {"foreign_out_integer_a1"},
        {"foreign_out_double_a2"},
        {"foreign_out_term_a3"},
        {"foreign_pop_proceed", {Imm(4)}}},
       {nullptr, nullptr, nullptr},
       "268435456# 2.5# 9"},
      {"a term output left alone is []",
       2,
       {256, 8, 0, 8},
       {{"foreign_slot_integer"},
        {"foreign_slot_term"},
        {"foreign_call", {fn(handle_of(leave_outputs)), Imm(-8)}},
        {"foreign_out_integer_a1"},
        {"foreign_out_term_a2"},
        {"foreign_pop_proceed", {Imm(4)}}},
       {nullptr, nullptr},
       "0 []"},
      {"the fifth argument through an X register",
       5,
       {0, 0, 0, 8},
       {{"foreign_arg_integer_x", {X(5)}},
        {"foreign_arg_integer_a1"},
        {"foreign_call", {fn(handle_of(add_ints)), Imm(-8)}},
        {"foreign_return_integer_a2"},
        {"foreign_proceed"}},
       {"1", nullptr, "a", "b", "40"},
       "1 41 a b 40"},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.title);
    fresh();
    for (unsigned k = 0; k < c.args.size(); ++k)
      A(k + 1) = c.args[k] ? term(c.args[k]) : heap_var();
    uint32_t top = engine_cells().term_stack_top;
    seen_state = -9;
    ASSERT_EQ(run_stub(c.arity, c.reserve, c.code), 0);
    std::string shown;
    for (unsigned k = 1; k <= c.args.size(); ++k) shown += (k > 1 ? " " : "") + show(A(k));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(engine_cells().term_stack_top, top);
    EXPECT_EQ(engine_cells().register_block_ptr, 0u);
    if (seen_state != -9) {
      EXPECT_EQ(seen_state, ENGINE_IN_C);
    }
  }
}

TEST_F(MachineForeign, TextsAtomsAndTerms) {
  TermCell abc = VR_atom_from_string("abc");
  A(1) = abc;
  A(2) = heap_var();
  ASSERT_EQ(run_stub(2, {0, 0, 0, 4},
                     {{"foreign_arg_string_a1"},
                      {"foreign_call", {fn(handle_of(echo_text)), Imm(-4)}},
                      {"foreign_return_string_a2"},
                      {"foreign_proceed"}}),
            0);
  EXPECT_EQ(seen_text, "abc");
  EXPECT_EQ(deref(A(2)), abc);

  fresh();
  A(1) = ATOM_NIL;
  A(2) = heap_var();
  ASSERT_EQ(run_stub(2, {0, 0, 0, 4},
                     {{"foreign_arg_string_a1"},
                      {"foreign_call", {fn(handle_of(echo_text)), Imm(-4)}},
                      {"foreign_return_string_a2"},
                      {"foreign_proceed"}}),
            0);
  EXPECT_EQ(seen_text, "[]");

  fresh();
  A(1) = heap_var();
  ASSERT_EQ(run_stub(1, {0, 0, 0, 0},
                     {{"foreign_call", {fn(handle_of(null_text)), Imm(0)}},
                      {"foreign_return_string_a1"},
                      {"foreign_proceed"}}),
            0);
  EXPECT_EQ(deref(A(1)), VR_atom_from_string(""));

  // Fixed strings: blank-padded copies in, trailing blanks stripped out.
  const struct {
    const char* text;
    const char* passed;
  } fixed[] = {{"abc", "abc     "}, {"abcdefghijkl", "abcdefgh"}};
  for (const auto& f : fixed) {
    fresh();
    A(1) = VR_atom_from_string(f.text);
    ASSERT_EQ(run_stub(1, {0, 0, 8, 4},
                       {{"foreign_arg_string_fixed_a1", {Imm(8)}},
                        {"foreign_call", {fn(handle_of(take_fixed)), Imm(-4)}},
                        {"foreign_proceed"}}),
              0);
    EXPECT_EQ(seen_text, f.passed);
  }
  fresh();
  A(1) = heap_var();
  ASSERT_EQ(run_stub(1, {0, 16, 0, 8},
                     {{"foreign_slot_string_length", {Imm(8)}},
                      {"foreign_call", {fn(handle_of(fill_fixed)), Imm(-8)}},
                      {"foreign_out_string_fixed_a1", {Imm(8)}},
                      {"foreign_proceed"}}),
            0);
  EXPECT_EQ(seen_int, 8);
  EXPECT_EQ(deref(A(1)), VR_atom_from_string("ab"));

  // An unbound variable passed as a term: the TermRef's cell is its reference.
  fresh();
  TermCell v = heap_var();
  A(1) = v;
  ASSERT_EQ(run_stub(1, {256, 0, 0, 4},
                     {{"foreign_arg_term_a1"},
                      {"foreign_call", {fn(handle_of(take_term)), Imm(-4)}},
                      {"foreign_pop_proceed", {Imm(4)}}}),
            0);
  EXPECT_EQ(seen_ref, v);
}

// A text result too long for an atom goes to the error procedure in the
// name of the called procedure, with the machine back in the stub's frame.
TEST_F(MachineForeign, ATooLongStringResultRaisesAnError) {
  A(1) = heap_var();
  ASSERT_EQ(run_stub(1, {0, 0, 0, 0},
                     {{"foreign_call", {fn(handle_of(long_text)), Imm(0)}},
                      {"foreign_return_string_a1"},
                      {"foreign_proceed"}}),
            0);
  EXPECT_EQ(show(A(2)), std::to_string(int32_t(stub_pred)));
  EXPECT_EQ(engine_cells().register_block_ptr, 0u);
}

// A result that does not unify gives the call's TermRefs back: the proceed
// that pops them never runs, and left on the term stack they would pile up
// in every failure-driven loop (a write of a compound term fails such a
// result) and keep dead heap cells as roots.
TEST_F(MachineForeign, FailedUnificationGivesBackTheTermRefs) {
  A(1) = TablesFixture::atom("foo");
  A(2) = heap_var();
  uint32_t top = engine_cells().term_stack_top;
  EXPECT_EQ(run_stub(2, {256, 8, 0, 8},
                     {{"foreign_slot_integer"},
                      {"foreign_slot_term"},
                      {"foreign_call", {fn(handle_of(leave_outputs)), Imm(-8)}},
                      {"foreign_out_term_a1"},
                      {"foreign_pop_proceed", {Imm(4)}}}),
            -1);
  EXPECT_EQ(engine_cells().term_stack_top, top);
  // A double result does not unify with an integer.
  fresh();
  A(1) = term("1");
  EXPECT_EQ(run_stub(1, {0, 0, 0, 0},
                     {{"foreign_call", {fn(handle_of(give_double)), Imm(0)}},
                      {"foreign_return_double_a1"},
                      {"foreign_proceed"}}),
            -1);
}

TEST_F(MachineForeign, MarshallingErrorsNameTheArgument) {
  struct ErrorCase {
    const char* title;
    const char* instruction;
    std::vector<Operand> operands;
    unsigned reg;       // the argument register it reads
    const char* arg;    // its content; null for an unbound variable
    const char* error;  // code/culprit
  };
  const ErrorCase cases[] = {
      {"a float to an integer", "foreign_arg_integer_a1", {}, 1, "1.5", "1/1"},
      {"an unbound variable to an address", "foreign_arg_address_a2", {}, 2, nullptr, "1/2"},
      {"an atom to a double", "foreign_arg_double_a3", {}, 3, "x", "2/3"},
      {"a list to a single", "foreign_arg_single_a4", {}, 4, "[1]", "2/4"},
      {"an integer to an atom", "foreign_arg_atom_x", {X(5)}, 5, "3", "3/5"},
      {"a structure to a string", "foreign_arg_string_x", {X(6)}, 6, "f(a)", "3/6"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.title);
    fresh();
    for (unsigned k = 1; k <= 6; ++k) A(k) = term("0");
    A(c.reg) = c.arg ? term(c.arg) : heap_var();
    uint32_t h = machine.H;
    ASSERT_EQ(run_stub(6, {0, 0, 0, 8},
                       {{"foreign_arg_integer_a1"},
                        {c.instruction, c.operands},
                        {"foreign_call", {fn(handle_of(add_ints)), Imm(-8)}},
                        {"foreign_proceed"}}),
              0);
    EXPECT_EQ(error_seen(), c.error);
    EXPECT_EQ(show(A(2)), std::to_string(int32_t(stub_pred)));
    EXPECT_EQ(engine_cells().register_block_ptr, 0u);
    EXPECT_EQ(engine_state(), ENGINE_IN_C);
    EXPECT_GE(machine.H, h);
  }
}

// A stub that needs a service call for local-stack room still raises its
// errors in the name of the called procedure (the service call uses the
// frame's first temporary too).
TEST_F(MachineForeign, ErrorsAfterALocalStackServiceCallNameTheProcedure) {
  link_local_ring(false);
  Addr b = local[0] + block::SIZE - 100;
  for (uint32_t k = 4; k <= 24; k += 4) word(b - k) = word(bottom_b - k);
  reg(frame::B) = b;
  reg(frame::B0) = 12345;
  A(1) = TablesFixture::atom("x");
  ASSERT_EQ(run_stub(1, {0, 0, 0, 4},
                     {{"foreign_arg_integer_a1"},
                      {"foreign_call", {fn(handle_of(add_ints)), Imm(-4)}},
                      {"foreign_proceed"}}),
            0);
  ASSERT_EQ(service_reasons.size(), 1u);
  EXPECT_EQ(service_reasons[0], 6u);
  EXPECT_EQ(error_seen(), "1/1");
  EXPECT_EQ(show(A(2)), std::to_string(int32_t(stub_pred)));
}

TEST_F(MachineForeign, TermRefsThatDoNotFitGoToTheNextBlock) {
  const struct {
    uint32_t used;   // bytes used in the current 1 KB block (4: empty)
    uint16_t units;  // T
    bool moves;
  } cases[] = {{4, 254 * 256, false}, {1016, 256, false}, {1020, 256, true}, {8, 254 * 256, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used);
    fresh();
    Addr block = engine_cells().term_stack_top & ~1023u;
    engine_cells().term_stack_top = block + c.used;
    A(1) = heap_var();
    ASSERT_EQ(run_stub(1, {c.units, 4, 0, 4},
                       {{"foreign_slot_term"},
                        {"foreign_call", {fn(handle_of(leave_outputs)), Imm(-4)}},
                        {"foreign_out_term_a1"},
                        {"foreign_proceed"}}),
              0);
    Addr after = engine_cells().term_stack_top;
    EXPECT_EQ((after & ~1023u) != block, c.moves);
    EXPECT_EQ(after, c.moves ? word(block) + 8 : block + c.used + 4);
  }
}

// A block appended for a stub's TermRefs is linked at the end of the chain,
// so later growth links after it instead of over it, and the cells the stub
// skipped at the end of the full block hold [] (every cell below the top is
// walked when the stacks move).
TEST_F(MachineForeign, TermRefsInANewBlockStayOnTheChain) {
  Addr first = engine_cells().term_stack_top & ~1023u;
  ASSERT_EQ(word(first), 0u);
  engine_cells().term_stack_top = first + 1016;
  word(first + 1016) = 0x12345;  // a stale word above the top
  word(first + 1020) = 0x12345;
  A(1) = heap_var();
  ASSERT_EQ(run_stub(1, {2 * 256, 4, 0, 4},
                     {{"foreign_slot_term"},
                      {"foreign_call", {fn(handle_of(leave_outputs)), Imm(-4)}},
                      {"foreign_out_term_a1"},
                      {"foreign_proceed"}}),
            0);
  Addr moved = engine_cells().term_stack_top & ~1023u;
  ASSERT_NE(moved, first);
  EXPECT_EQ(word(first + 1016), ATOM_NIL);
  EXPECT_EQ(word(first + 1020), ATOM_NIL);
  // Fill the new block and go on into a third.
  Addr last = 0;
  for (int k = 0; k < 300; ++k) last = VR_new_term_ref();
  std::vector<Addr> chain;
  for (Addr b = first; b != 0 && chain.size() < 10; b = word(b)) chain.push_back(b);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[1], moved);
  EXPECT_EQ(chain[2], last & ~1023u);
}

TEST_F(MachineForeign, AQueryLeftOpenRaisesErrorFive) {
  A(1) = heap_var();
  ASSERT_EQ(run_stub(1, {0, 0, 0, 0},
                     {{"foreign_call", {fn(handle_of(leave_query_open)), Imm(0)}},
                      {"foreign_return_integer_a1"},
                      {"foreign_proceed"}}),
            0);
  EXPECT_EQ(error_seen(), "5/0");
  EXPECT_EQ(show(A(2)), std::to_string(int32_t(stub_pred)));
  EXPECT_EQ(engine_cells().register_block_ptr, 0u);
}

TEST_F(MachineForeign, InvalidAtomResultsRaiseErrorFour) {
  const struct {
    uint32_t word;
    int status;  // 0: error delivered (or unified)
    const char* error;
  } cases[] = {{make_small_int(0), 0, "4/1"}, {ATOM_NIL, 0, nullptr}, {0x80000007u, 0, "4/1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    fresh();
    atom_to_return = c.word;
    A(1) = heap_var();
    ASSERT_EQ(run_stub(1, {0, 0, 0, 0},
                       {{"foreign_call", {fn(handle_of(give_atom)), Imm(0)}},
                        {"foreign_return_atom_a1"},
                        {"foreign_proceed"}}),
              c.status);
    if (c.error) {
      EXPECT_EQ(error_seen(), c.error);
    } else {
      EXPECT_EQ(deref(A(1)), c.word);
    }
  }
}

TEST_F(MachineForeign, EngineExportsHaveAdapters) {
  EXPECT_EQ(engine_export_handle(9002928), engine_export_operand(9002928));
  EXPECT_EQ(engine_export_handle(9000062), engine_export_operand(9000062));
  EXPECT_EQ(engine_export_handle(1234567), 0u);
  EXPECT_FALSE(foreign_handle_valid(0x12340));
  EXPECT_FALSE(foreign_handle_valid(engine_export_operand(1234567)));
  int32_t saved = exit_status;
  A(1) = term("7");
  ASSERT_EQ(run_stub(1, {0, 0, 0, 4},
                     {{"foreign_arg_integer_a1"},
                      {"foreign_call", {fn(engine_export_operand(9002928)), Imm(-4)}},
                      {"foreign_proceed"}}),
            0);
  EXPECT_EQ(exit_status, 7);
  exit_status = saved;
}

}  // namespace
}  // namespace vr::test
