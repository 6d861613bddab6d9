// Argument-error cells and the goal terms of arithmetic reports, built in a
// small stack area: heap at the bottom, a local-stack cell above, the trail
// at the top.
#include <gtest/gtest.h>

#include "control/errors.h"
#include "control/instruction_errors.h"
#include "vr/libvr.h"

using namespace vr;

namespace {

class ControlInstructionErrors : public testing::Test {
 protected:
  void SetUp() override {
    base = VU_alloc_mem(0x10000, 0, &size);
    ASSERT_NE(base, 0u);
    h = base;
    local = base + 0x8000;
    tr = base + size;
  }
  void TearDown() override { VU_free_mem(base, size); }
  uint32_t base = 0, size = 0;
  Addr h = 0, local = 0, tr = 0;
};

}  // namespace

TEST_F(ControlInstructionErrors, CulpritIsTheAccumulatorOrTheArgumentNumber) {
  struct Case {
    TermCell accumulator;
    int16_t operand;
    TermCell culprit;
  } cases[] = {
      {0, 2048, make_small_int(1)},  // A1
      {0, 2036, make_small_int(4)},  // A4
      {0, 2012, make_small_int(10)},
      {atom_word(9), 2048, atom_word(9)},
  };
  for (const Case& c : cases) {
    record_argument_error(INLINE_ATOM_EXPECTED, c.accumulator, c.operand);
    EXPECT_EQ(error_code, make_small_int(INLINE_ATOM_EXPECTED));
    EXPECT_EQ(error_culprit, c.culprit) << c.operand;
  }
}

TEST_F(ControlInstructionErrors, ReportGoalLaysFunctorArgumentsAndCode) {
  Addr start = h;
  TermCell goal = build_report_goal(h, atom_word(5), make_small_int(7), REPORT_OPERATION_ATOM);
  EXPECT_EQ(goal, make_struct_ptr(start));
  EXPECT_EQ(h, start + 16);
  EXPECT_EQ(word(start), 0x3000017u);
  EXPECT_EQ(word(start + 4), atom_word(5));
  EXPECT_EQ(word(start + 8), make_small_int(7));
  EXPECT_EQ(word(start + 12), make_small_int(37));
}

TEST_F(ControlInstructionErrors, IntegerConstantsOutsideTwentyNineBitsAreBoxed) {
  struct Case {
    int32_t value;
    bool boxed;
  } cases[] = {{1000, false}, {SMALL_INT_MAX, false}, {SMALL_INT_MIN, false},
               {SMALL_INT_MAX + 1, true}, {SMALL_INT_MIN - 1, true}, {INT32_MIN, true}};
  for (const Case& c : cases) {
    Addr before = h;
    TermCell t = report_integer(h, c.value);
    if (!c.boxed) {
      EXPECT_EQ(t, make_small_int(c.value));
      EXPECT_EQ(h, before);
    } else {
      EXPECT_EQ(t, make_struct_ptr(before));
      EXPECT_EQ(word(before), BOX_INTEGER);
      EXPECT_EQ(static_cast<int32_t>(word(before + 4)), c.value);
      EXPECT_EQ(h, before + 8);
    }
  }
}

TEST_F(ControlInstructionErrors, FloatConstantIsCopiedWhole) {
  Addr box = local + 0x100;  // a constant in code space, as far as the copy cares
  word(box) = BOX_FLOAT;
  store_double(box + 4, 2.5);
  Addr before = h;
  TermCell t = report_float_copy(h, box);
  EXPECT_EQ(t, make_struct_ptr(before));
  EXPECT_EQ(word(before), BOX_FLOAT);
  EXPECT_EQ(load_double(before + 4), 2.5);
  EXPECT_EQ(h, before + 12);
}

TEST_F(ControlInstructionErrors, GlobalisingMovesOnlyLocalVariablesToTheHeap) {
  TermCell heap_var = push_unbound(h);
  word(local) = local;                  // an unbound local-stack variable
  word(local + 4) = local;              // a Y slot referring to it
  word(local + 8) = atom_word(3);
  Addr tr_before = tr;

  EXPECT_EQ(globalise(heap_var, h, tr), heap_var);  // already global
  EXPECT_EQ(globalise(local + 8, h, tr), atom_word(3));
  EXPECT_EQ(tr, tr_before);

  Addr h_before = h;
  TermCell moved = globalise(local + 4, h, tr);
  EXPECT_EQ(moved, h_before);
  EXPECT_EQ(word(moved), moved);  // a new unbound heap cell
  EXPECT_EQ(word(local), moved);  // the local variable is bound to it
  EXPECT_EQ(tr, tr_before - 4);   // and trailed
  EXPECT_EQ(word(tr), local);
}
