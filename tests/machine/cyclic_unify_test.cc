// The general unifier on rational trees and on very long terms, over the
// stack areas (a cycle through a first argument deepens the push-down list
// far past the fixed blocks before the unifier starts watching for cycles).
// Cyclic terms unify exactly when the infinite trees they denote are equal;
// a long acyclic unification binds and trails as it always has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/alloc.h"
#include "memory/pseudo_cells.h"
#include "memory/stack_planner.h"
#include "support/heap_fixture.h"
#include "support/test_machine.h"

namespace vr::test {
namespace {

class MachineCyclicUnify : public HeapFixture, public TestMachine {
 protected:
  void SetUp() override {
    HeapFixture::SetUp();
    V9PSEUDO_ptr = 0;
    start_on_stack_areas();
  }
  void TearDown() override {
    stop();
    planner = PlannerState{0, 0, 0, 0, 0, 0, 0, SPEED_NOT_MEASURED};
    HeapFixture::TearDown();
  }

  // Builds the term from text and ties it into a cycle: every argument cell
  // holding the atom self is made to refer to the whole term.
  TermCell cyclic(const std::string& text) {
    TermCell t = term(text);
    TermCell self = atom("self");
    auto tie = [&](auto& walk, TermCell c) -> void {
      c = deref(c);
      Addr first;
      uint32_t n;
      if ((c & 3) == TAG_LIST) {
        first = list_address(c);
        n = 2;
      } else if (is_struct_ptr(c) && !is_box_header(word(struct_address(c)))) {
        first = struct_address(c) + 4;
        n = functor_arity(word(struct_address(c)));
      } else {
        return;
      }
      for (uint32_t k = 0; k < n; ++k) {
        Addr cell = first + 4 * k;
        if (word(cell) == self)
          word(cell) = t;
        else
          walk(walk, word(cell));
      }
    };
    tie(tie, t);
    return t;
  }

  // Unifies A1 and A2 through the emulator's outer layer; true on success.
  bool unify_in_emulator() {
    Label start = listing({{"get_value_a2_a1"}});
    finish();
    return run(start) == 0;
  }
};

TEST_F(MachineCyclicUnify, RationalTrees) {
  struct CyclicCase {
    const char* left;
    const char* right;
    bool unifies;
    const char* right_first = nullptr;  // the right term's first argument after success
  };
  const CyclicCase cases[] = {
      {"f(self)", "f(self)", true},
      {"f(a, self)", "f(a, f(a, self))", true},
      {"f(a, self)", "f(b, self)", false},
      {"f(a, f(b, self))", "f(a, f(b, f(a, self)))", false},
      {"g(self, self)", "g(g(self, self), self)", true},  // the cycle runs through first arguments
      {"g(self, a)", "g(g(self, a), b)", false},
      {"f(self)", "f(f(f(a)))", false},
      {"[a|self]", "[a, a|self]", true},
      {"[a, b|self]", "[a, b, a|self]", false},
      {"[a|self]", "[X|self]", true, "a"},
      {"[self|self]", "[[self|self], self|self]", true},
      {"h(1.5, self)", "h(1.5, h(1.5, self))", true},
      {"h(1.5, self)", "h(1.5, h(2.5, self))", false},
  };
  for (bool direct : {true, false}) {
    for (const CyclicCase& c : cases) {
      SCOPED_TRACE(std::string(c.left) + " = " + c.right + (direct ? " (direct)" : " (emulator)"));
      TermCell left = A(1) = cyclic(c.left);
      A(2) = cyclic(c.right);
      bool ok = direct ? general_unify(machine, A(1), A(2)) : unify_in_emulator();
      EXPECT_EQ(ok, c.unifies);
      if (direct) {
        EXPECT_EQ(A(1), left) << "A1 is given back";
      }
      if (ok && c.right_first) {
        TermCell r = deref(A(2));
        Addr first = (r & 3) == TAG_LIST ? list_address(r) : struct_address(r) + 4;
        EXPECT_EQ(show(word(first)), c.right_first);
      }
    }
  }
}

// [X1, ..., Xn] = [1, ..., n] with every Xi older than the choice point: the
// unification passes the cycle watch's threshold many times over, yet binds
// each Xi to i and trails it in order, as the plain walk does.
TEST_F(MachineCyclicUnify, MillionLongListTrailsAsBefore) {
  constexpr int32_t N = 1000000;
  // Builds a list in A(slot), its elements made by `element`; the heap margin
  // is renewed as a built-in would, the tail cell kept in A12 so that it is
  // relocated when the stacks move.
  auto build = [&](unsigned slot, auto element) {
    A(slot) = ATOM_NIL;
    A(12) = 0;
    for (int32_t i = 1; i <= N; ++i) {
      if (i % 200 == 1) heap_overflow(machine, 1);
      Addr pair = machine.H;
      word(pair) = element(pair, i);
      word(pair + 4) = ATOM_NIL;
      machine.H += 8;
      if (A(12) == 0)
        A(slot) = pair + TAG_LIST;
      else
        word(A(12)) = pair + TAG_LIST;
      A(12) = pair + 4;
    }
    A(12) = ATOM_NIL;
  };
  build(1, [](Addr pair, int32_t) { return TermCell(pair); });  // unbound variables
  build(2, [](Addr, int32_t i) { return make_small_int(i); });
  heap_overflow(machine, 1);
  reg(frame::HB) = machine.H;  // every variable is older than the choice point
  ASSERT_TRUE(general_unify(machine, A(1), A(2)));

  // The trail, newest entry first: down each global block's trail from TR
  // to its bottom, then on from the top saved for the previous block, until
  // the choice point's saved top.
  std::vector<Addr> entries;
  Addr trail_base = word(reg(frame::B) - 8);
  for (Addr tr = reg(frame::TR); tr != trail_base;) {
    if (tr == block_base(tr) + block::TRAIL_BOTTOM) {
      tr = word(block_base(tr) + block::TRAIL_LINK);
      continue;
    }
    entries.push_back(word(tr));
    tr += 4;
  }
  ASSERT_EQ(entries.size(), size_t(N));
  TermCell list = deref(A(1));
  for (int32_t i = 1; i <= N; ++i) {
    Addr cell = list_address(list);
    if (entries[size_t(N - i)] != cell || word(cell) != make_small_int(i)) {
      FAIL() << "trail entry " << i << " is not the list's element " << i;
    }
    list = deref(word(cell + 4));
  }
  EXPECT_EQ(list, ATOM_NIL);
}

}  // namespace
}  // namespace vr::test
