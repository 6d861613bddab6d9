// Hand-assembled programs on the emulator over the stack areas: a million
// nested environments and lists of millions of heap cells outgrow the
// smallest stacks many times; every expansion and shift happens in service
// calls of the running code, and the results are checked cell by cell.
#include <gtest/gtest.h>

#include "memory/clause_chains.h"
#include "memory/pseudo_cells.h"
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
