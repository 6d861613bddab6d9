// Hand-assembled programs on the emulator over the stack areas: a million
// nested environments and lists of millions of heap cells outgrow the
// smallest stacks many times; every expansion and shift happens in service
// calls of the running code, and the results are checked cell by cell.
#include <gtest/gtest.h>

#include "memory/clause_chains.h"
#include "memory/pseudo_cells.h"
#include "control/services.h"
#include "memory/alloc.h"
#include "memory/stack_area.h"
#include "memory/stack_shifter.h"
#include "memory/stack_planner.h"
#include "support/heap_fixture.h"
#include "support/programs.h"
#include "support/test_machine.h"

namespace vr::test {
namespace {

class StackEmulator : public HeapFixture, public TestMachine {
 protected:
  Programs p;
  void SetUp() override {
    HeapFixture::SetUp();
    V9PSEUDO_ptr = 0;
    start_on_stack_areas();
    p = lay_programs(*this, code + 0x10000);
  }
  void TearDown() override {
    set_code_space({nullptr, nullptr});
    stop();
    planner = PlannerState{0, 0, 0, 0, 0, 0, 0, SPEED_NOT_MEASURED};
    HeapFixture::TearDown();
  }

  // The list [1, ..., n] in A10, built from C the way a built-in does: the
  // heap margin renewed every 200 cells (which may move the stacks), the tail
  // cell kept in X11 so that it is relocated with the frame.
  void build_input(int32_t n) {
    A(10) = ATOM_NIL;
    A(11) = 0;
    for (int32_t i = 1; i <= n; ++i) {
      if (i % 200 == 1) heap_overflow(machine, 1);
      Addr pair = machine.H;
      word(pair) = make_small_int(i);
      word(pair + 4) = ATOM_NIL;
      machine.H += 8;
      if (A(11) == 0)
        A(10) = pair + TAG_LIST;
      else
        word(A(11)) = pair + TAG_LIST;
      A(11) = pair + 4;
    }
    A(11) = ATOM_NIL;
  }

  // The length of a list of 1, 2, ... (then `tail`), or -1 at the first wrong cell.
  static int64_t checked_length(TermCell list, TermCell tail = ATOM_NIL) {
    int64_t n = 0;
    for (list = deref(list); list != tail; list = deref(word(list - TAG_LIST + 4))) {
      if ((list & 3) != TAG_LIST || deref(word(list - TAG_LIST)) != make_small_int(int32_t(n + 1)))
        return -1;
      ++n;
    }
    return n;
  }

  // Runs Proc(A10, A9) with A9 a new variable; returns the status.
  int run_on_input(Addr pred) {
    Label q = a.label();
    a.bind(q);
    a.op("put_value_x_a1", {X(10)});
    a.op("put_variable_x", {X(9)});
    a.op("put_value_x_a2", {X(9)});
    a.op("execute", {Proc(pred)});
    finish();
    return run(q);
  }
};

TEST_F(StackEmulator, CopyingAListThroughAMillionNestedEnvironments) {
  constexpr int32_t N = 1000000;
  build_input(N);
  ASSERT_EQ(run_on_input(p.copy), 0);
  EXPECT_EQ(checked_length(A(9)), N);
  EXPECT_EQ(checked_length(A(10)), N) << "the input survived every shift";
  // A million environments of 12 bytes and two million list cells.
  EXPECT_GT(stack_area()->local_count, 180);
  EXPECT_GT(stack_area()->global_count, 260);
  EXPECT_GT(planner.local_shifts, 0);
}

TEST_F(StackEmulator, AppendingToAListOfTwoMillionCells) {
  constexpr int32_t N = 2000000;
  build_input(N);
  Label q = a.label();
  a.bind(q);
  a.op("put_value_x_a1", {X(10)});
  a.op("put_list_a2");
  a.op("unify_constant", {C(make_small_int(N + 1))});
  a.op("unify_nil");
  a.op("put_variable_x", {X(9)});
  a.op("put_value_x_a3", {X(9)});
  a.op("execute", {Proc(p.app)});
  finish();
  ASSERT_EQ(run(q), 0);
  EXPECT_EQ(checked_length(A(9)), N + 1);
  EXPECT_EQ(checked_length(A(10)), N);
  EXPECT_GT(stack_area()->global_count, 480);
}

// Service calls for local-stack room (choice points, the unifier's push-down
// list) whose overflow handling moves
// the local stack (one new block joins the global region below it).
int forced_moves = 0;
void move_stacks_then_handle_overflow() {
  uint32_t reason = machine_cells().overflow_reason;
  if ((reason == 6 || reason == 7) && forced_moves < 3) {
    ++forced_moves;
    StackArea& s = *stack_area();
    take_stack_tops();
    Addr x = get_memory(stack_block::BYTES, stack_block::SLOT, 0, 1);
    ASSERT_NE(x, NO_BLOCK);
    word(x + stack_block::NEXT_ALL) = NO_BLOCK;
    word(x + stack_block::FLAGS) = 0;
    s.new_blocks = x;
    s.new_count = 1;
    perform_shift(reason, REGION_GLOBAL, SHIFT_BOTH);
    return;
  }
  handle_overflow();
}

// The general unifier on two terms nested to the left, g(g(...g(V, V0)...), Vn)
// against g(g(...g(leaf, 0)...), n): every level pushes a push-down frame and
// binds a variable older than the newest choice point, so the list outgrows
// many local blocks; the service calls for more room move the stacks while
// the push-down list is in use.
TEST_F(StackEmulator, UnifyingTermsNestedDeeperThanTheLocalStack) {
  constexpr int32_t N = 100000;
  FunctorWord g = functor_word(atom_word(200), 2);
  auto build = [&](TermCell leaf, unsigned reg, bool variables) {
    A(reg) = leaf;
    for (int32_t i = 0; i < N; ++i) {
      if (i % 200 == 0) heap_overflow(machine, 1);
      Addr s = machine.H;
      word(s) = g;
      word(s + 4) = A(reg);
      word(s + 8) = variables ? s + 8 : make_small_int(i);
      machine.H += 12;
      A(reg) = make_struct_ptr(s);
    }
  };
  heap_overflow(machine, 1);
  TermCell v = heap_var();
  build(v, 12, true);
  build(atom_word(201), 13, false);
  reg(frame::HB) = machine.H;
  Label q = a.label();
  a.bind(q);
  a.op("put_value_x_a1", {X(12)});
  a.op("put_value_x_a2", {X(13)});
  a.op("get_value_a2_a1");
  a.op("proceed");
  finish();
  forced_moves = 0;
  auto installed = engine_services.overflow_handler;
  engine_services.overflow_handler = move_stacks_then_handle_overflow;
  int status = run(q);
  engine_services.overflow_handler = installed;
  ASSERT_EQ(status, 0);
  EXPECT_EQ(forced_moves, 3);
  TermCell t = deref(A(12));
  int32_t depth = 0, bad = 0;
  while ((t & 3) == TAG_STRUCT) {
    if (deref(word(struct_address(t) + 8)) != make_small_int(N - 1 - depth)) ++bad;
    t = deref(word(struct_address(t) + 4));
    ++depth;
  }
  EXPECT_EQ(depth, N);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(t, atom_word(201)) << "the innermost variable is bound";
}

// r([_|T]) :- r(T).  r([]).  as a plain chain: every call leaves a choice
// point, so a long list fills local block after block with them, and the
// service calls for room that the try headers make move the local stack.
TEST_F(StackEmulator, ChoicePointsPlacedAfterServiceCallsThatMoveTheStacks) {
  constexpr int32_t N = 20000;
  build_input(N);
  Label again = a.label();
  Addr loop = procedure(1, again);
  Addr r = chain(1, {[&] {
                       a.op("get_list_a1");
                       a.op("unify_void_1");
                       a.op("unify_variable_a1");
                       a.op("execute", {Proc(loop)});
                     },
                     [&] {
                       a.op("get_nil_a1");
                       a.op("proceed");
                     }});
  a.align4();
  a.bind(again);
  a.op("execute", {Proc(r)});
  Label q = a.label();
  a.bind(q);
  a.op("put_value_x_a1", {X(10)});
  a.op("execute", {Proc(r)});
  finish();
  forced_moves = 0;
  auto installed = engine_services.overflow_handler;
  engine_services.overflow_handler = move_stacks_then_handle_overflow;
  int status = run(q);
  engine_services.overflow_handler = installed;
  ASSERT_EQ(status, 0);
  EXPECT_EQ(forced_moves, 3);
  // N choice points of r (the call on [] dropped its own), each saving the
  // rest of the list in A1, newest first.
  int32_t bad = 0;
  Addr b = reg(frame::B);
  for (int32_t count = 0; count < N; ++count, b = word(b - cp::PREV_B)) {
    TermCell saved = deref(word(b - cp::A1));
    if ((saved & 3) != TAG_LIST || deref(word(list_address(saved))) != make_small_int(N - count)) ++bad;
  }
  EXPECT_EQ(bad, 0);
  // Backtracking into them: every retry fails, down to the bottom choice point.
  EXPECT_EQ(run(next_solution), -1);
}

TEST_F(StackEmulator, NaiveReverseRunsThroughRepeatedExpansions) {
  build_input(400);
  ASSERT_EQ(run_on_input(p.nrev), 0);
  // nrev of 1..400 is 400..1: reverse it back through copy's check.
  TermCell r = deref(A(9));
  for (int32_t i = 400; i >= 1; --i) {
    ASSERT_EQ(deref(word(r - TAG_LIST)), make_small_int(i));
    r = deref(word(r - TAG_LIST + 4));
  }
  EXPECT_EQ(r, ATOM_NIL);
  EXPECT_GT(stack_area()->global_count, 5) << "80000 list cells outgrew the first block";
}

}  // namespace
}  // namespace vr::test
