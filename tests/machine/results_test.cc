// Result unifiers: integers that fit a small integer and those that need a
// box, floats compared by value, constants, and boxes shared or copied.
#include <cmath>

#include "support/machine_fixture.h"

namespace vr::test {
namespace {

// Each test calls the unify functions directly, without running instructions, and checks the
// returned success together with what the call left behind: the shown term, the growth of H or the
// movement of TR. Bindings and heap cells last from one call to the next within a test, so the
// integer table calls reset() before each case.
class MachineResults : public MachineTest {};

TEST_F(MachineResults, Integers) {
  struct IntCase {
    int32_t value;
    const char* target;  // null: an unbound heap variable
    bool unifies;
    const char* shown;
    uint32_t heap_bytes;
  };
  const IntCase cases[] = {
      {268435455, nullptr, true, "268435455", 0},     // the largest small integer
      {268435456, nullptr, true, "268435456#", 8},    // one more needs a box
      {-268435456, nullptr, true, "-268435456", 0},
      {-268435457, nullptr, true, "-268435457#", 8},
      {5, "5", true, "5", 0},
      {5, "6", false, nullptr, 0},
      {500000000, "500000000", true, "500000000#", 0},
      {500000000, "500000001", false, nullptr, 0},
      {7, "[7]", false, nullptr, 0},
      {7, "7.0", false, nullptr, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.value);
    reset();
    TermCell t = c.target ? term(c.target) : heap_var();
    // Read after the target is built, so a box made for the target's own text is not counted:
    // 500000000 against "500000000" expects 0 bytes, 268435456 into a variable 8.
    uint32_t h = machine.H;
    EXPECT_EQ(unify_integer_result(machine, c.value, t), c.unifies);
    if (c.unifies) {
      EXPECT_EQ(show(t), c.shown);
      EXPECT_EQ(machine.H - h, c.heap_bytes);
    }
  }
}

TEST_F(MachineResults, FloatsCompareByValue) {
  TermCell t = heap_var();
  EXPECT_TRUE(unify_float_result(machine, 1.5, t));
  EXPECT_EQ(show(t), "1.5#");
  // The two zeros differ in their sign bit but are equal as doubles, so comparing the boxes word
  // by word would fail here.
  EXPECT_TRUE(unify_float_result(machine, 0.0, term("-0.0")));
  EXPECT_FALSE(unify_float_result(machine, std::nan(""), term("1.5")));
  EXPECT_FALSE(unify_float_result(machine, 1.5, term("2")));
}

TEST_F(MachineResults, ConstantsAndBoxes) {
  EXPECT_TRUE(unify_constant_result(machine, atom("a"), term("a")));
  EXPECT_FALSE(unify_constant_result(machine, atom("a"), term("[a]")));
  EXPECT_FALSE(unify_constant_result(machine, atom("a"), term("f(a)")));
  TermCell box = term("500000000");
  TermCell shared = heap_var();
  EXPECT_TRUE(unify_atomic_result(machine, box, shared));
  EXPECT_EQ(deref(shared), box);  // bound to the given box itself
  TermCell copied = heap_var();
  uint32_t h = machine.H;
  EXPECT_TRUE(unify_box_copy_result(machine, box, copied));
  EXPECT_EQ(deref(copied), h + 1);  // a copy at H
  EXPECT_EQ(machine.H - h, 8u);
  EXPECT_FALSE(unify_box_result(machine, box, term("5")));
  EXPECT_FALSE(unify_box_result(machine, box, term("1.5")));
}

TEST_F(MachineResults, BindingsAreTrailedBelowTheBoundaries) {
  TermCell old = heap_var();
  // Splits the heap by age: old lies below HB and must be trailed when bound, fresh does not.
  reg(frame::HB) = machine.H;
  TermCell fresh = heap_var();
  TermCell local = local_var(2);
  uint32_t tr = reg(frame::TR);
  EXPECT_TRUE(unify_constant_result(machine, atom("x"), fresh));
  EXPECT_EQ(reg(frame::TR), tr);
  EXPECT_TRUE(unify_constant_result(machine, atom("x"), old));
  // 1 << 29 is 536870912, above the largest small integer, so this binding also needs a box.
  EXPECT_TRUE(unify_integer_result(machine, 1 << 29, local));
  // The trail grows downwards in 4-byte entries, hence old TR minus new; the two entries are for
  // old and local.
  EXPECT_EQ((tr - reg(frame::TR)) / 4, 2u);
}

}  // namespace
}  // namespace vr::test
