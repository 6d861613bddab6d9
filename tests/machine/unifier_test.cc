// The general unifier: binding direction, conditional trailing, compound
// terms through the push-down list (frame reuse for last arguments, block
// crossing, service calls), and the box comparisons. Cases run both through
// get_value_a2_a1 (the emulator's inline outer layer) and through the
// out-of-line unifier directly.
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

class MachineUnifier : public MachineTest {
 protected:
  // Unifies A1 and A2 through the emulator; returns the exit status.
  int unify_in_emulator() {
    Label start = listing({{"get_value_a2_a1"}});
    finish();
    return run(start);
  }
};

TEST_F(MachineUnifier, BindingDirectionAndTrailing) {
  struct DirectionCase {
    const char* title;
    bool first_local;   // first variable in the bottom environment, else on the heap
    bool second_local;
    bool hb_above;      // HB above both heap variables (they are older than a choice point)
    const char* bound;  // "first" or "second": the one expected bound
    unsigned trail;
  };
  const DirectionCase cases[] = {
      {"local against heap: the local is bound, trailed below B", true, false, false, "first", 1},
      {"two heap variables: the younger is bound, not trailed at HB", false, false, false, "second", 0},
      {"two heap variables below HB: the younger is bound and trailed", false, false, true, "second", 1},
      {"two local variables: the higher is bound", true, true, false, "second", 1},
  };
  for (bool direct : {false, true}) {
    for (const DirectionCase& c : cases) {
      SCOPED_TRACE(std::string(c.title) + (direct ? " (direct)" : " (emulator)"));
      reset();
      TermCell v1 = c.first_local ? local_var(1) : heap_var();
      TermCell v2 = c.second_local ? local_var(2) : heap_var();
      if (c.hb_above) reg(frame::HB) = machine.H;
      A(1) = v1;
      A(2) = v2;
      uint32_t tr = reg(frame::TR);
      if (direct) {
        ASSERT_TRUE(general_unify(machine, v1, v2));
      } else {
        ASSERT_EQ(unify_in_emulator(), 0);
      }
      bool first_bound = word(v1) != v1;
      EXPECT_EQ(first_bound, std::string(c.bound) == "first");
      EXPECT_EQ((tr - reg(frame::TR)) / 4, c.trail);
    }
  }
}

TEST_F(MachineUnifier, AVariableWithItselfBindsNothing) {
  TermCell v = heap_var();
  TermCell r1 = heap_var(), r2 = heap_var();
  word(r1) = v;
  word(r2) = r1;
  uint32_t tr = reg(frame::TR);
  EXPECT_TRUE(general_unify(machine, r1, r2));
  EXPECT_EQ(word(v), v);
  EXPECT_EQ(reg(frame::TR), tr);
}

TEST_F(MachineUnifier, CompoundTerms) {
  struct TermCase {
    const char* left;
    const char* right;
    bool unifies;
    const char* result;  // the left term after success
  };
  const TermCase cases[] = {
      {"f(X, g(Y))", "f(a, g(b))", true, "f(a,g(b))"},
      {"f(X, X)", "f(a, b)", false, nullptr},
      {"[1, 2, X]", "[A, 2, 3|T]", true, "[1,2,3]"},
      {"f(a)", "g(a)", false, nullptr},
      {"f(a)", "f(a, b)", false, nullptr},
      {"[a]", "f(a)", false, nullptr},
      {"f(500000000)", "f(500000000)", true, "f(500000000#)"},
      {"f(500000000)", "f(500000001)", false, nullptr},
      {"f(7)", "f(7.0)", false, nullptr},
      {"f(0.0)", "f(-0.0)", false, nullptr},  // boxes compare by bit pattern here
      {"g(h(X, [Y|Z]), Z)", "g(h(1, [2]), W)", true, "g(h(1,[2]),[])"},
  };
  for (bool direct : {false, true}) {
    for (const TermCase& c : cases) {
      SCOPED_TRACE(std::string(c.left) + " = " + c.right);
      reset();
      A(1) = term(c.left);
      A(2) = term(c.right);
      Addr s = machine.S = 0x1234;
      TermCell a1 = A(1);
      bool ok = direct ? general_unify(machine, A(1), A(2)) : unify_in_emulator() == 0;
      EXPECT_EQ(ok, c.unifies);
      if (ok) {
        EXPECT_EQ(show(A(1)), c.result);
      }
      if (direct) {
        EXPECT_EQ(machine.S, s);
        EXPECT_EQ(A(1), a1) << "A1 is given back after success and failure alike";
      }
    }
  }
}

TEST_F(MachineUnifier, LongListsReuseOnePushDownFrame) {
  link_local_ring(false);  // a push-down list that grew would need a service call
  std::string list = "[";
  for (int i = 0; i < 2500; ++i) list += (i ? "," : "") + std::to_string(i);
  list += "]";
  A(1) = term(list);
  A(2) = term(list);
  EXPECT_EQ(unify_in_emulator(), 0);
  EXPECT_TRUE(service_reasons.empty());
}

TEST_F(MachineUnifier, DeepTermsCrossIntoTheNextLocalBlock) {
  // f(f(...f(a, b)..., b), c): every level but the innermost keeps a frame.
  auto nested = [](int depth, const char* inner, const char* last) {
    std::string t = inner;
    for (int i = 0; i < depth; ++i) t = "f(" + t + ", b)";
    return "f(" + t + ", " + last + ")";
  };
  struct DeepCase {
    bool ring_has_block;
    const char* left_last;
    const char* right_last;
    bool unifies;
    uint32_t room = 300;  // bytes between the list's base and the block's end
  };
  const DeepCase cases[] = {
      {true, "c", "c", true},
      {true, "c", "d", false},  // the difference lies behind the block crossing
      {false, "c", "X", true},  // no block above: a service call with reason 7 first
      {true, "c", "c", true, 100},  // the bottom frame itself goes to the next block
      {true, "c", "d", false, 100},
  };
  for (const DeepCase& c : cases) {
    reset();
    link_local_ring(c.ring_has_block);
    // Put the push-down list's base 300 bytes short of the end of the block.
    Addr b = local[0] + block::SIZE - c.room;
    for (uint32_t k = 4; k <= 24; k += 4) word(b - k) = word(bottom_b - k);
    reg(frame::B) = b;
    TermCell left = A(1) = term(nested(60, "a", c.left_last));
    A(2) = term(nested(60, "a", c.right_last));
    EXPECT_EQ(general_unify(machine, A(1), A(2)), c.unifies);
    EXPECT_EQ(A(1), left) << "A1 is given back";
    if (!c.ring_has_block) {
      ASSERT_EQ(service_reasons.size(), 1u);
      EXPECT_EQ(service_reasons[0], 7u);
    }
    if (c.unifies) {
      EXPECT_EQ(show(word(struct_address(A(2)) + 8)), "c");
    }
  }
}

}  // namespace
}  // namespace vr::test
