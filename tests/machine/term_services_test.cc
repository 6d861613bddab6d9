// The services that make terms from C in one call (the sorts, univ, fresh
// lists, copy_term and the solution store) on a machine whose collector
// runs whenever the heap needs room: terms far larger than the global
// blocks in hand, so that the services run out of blocks half way, ask for
// room (a collection, under torture) and start again, and must still give
// terms equal to their input.
#include <gtest/gtest.h>

#include <vector>

#include "control/term_stack.h"
#include "machine/term_walk.h"
#include "memory/heap_gc.h"
#include "support/c_caller.h"
#include "support/tables_fixture.h"
#include "support/test_machine.h"
#include "vr/vr.h"

namespace vr::test {
namespace {

class TermServices : public TablesFixture {
 protected:
  TestMachine tm;
  bool was_torture = false;

  void SetUp() override {
    TablesFixture::SetUp();
    was_torture = gc_torture_requested();
    set_gc_torture(true);
    tm.start_on_stack_areas();
    tm.finish();
    enter_from_c(tm);
  }
  void TearDown() override {
    leave_from_c();
    tm.stop();
    set_gc_torture(was_torture);
    TablesFixture::TearDown();
  }

  // [g(N, V, W), ..., g(1, V, W)] in `l`, V and W in `v` and `w`.
  void shared_list(VR_term l, VR_term v, VR_term w, int n) {
    VR_put_variable(v);
    VR_put_variable(w);
    VR_term i = VR_new_term_ref(), g = VR_new_term_ref();
    VR_put_nil(l);
    for (int k = 1; k <= n; ++k) {
      VR_put_integer(i, k);
      VR_cons_functor(g, VR_atom_from_string("g"), 3, i, v, w);
      VR_cons_list(l, g, l);
    }
  }
  // Whether `t` is [g(N, V, W), ..., g(1, V, W)] with V and W two distinct
  // unbound variables, V not the variable `not_v` (0: any).
  static bool is_shared_list(TermCell t, int n, TermCell not_v) {
    TermCell v = 0, w = 0;
    if (not_v) not_v = deref(not_v);
    for (int k = n; k >= 1; --k) {
      t = deref(t);
      if (!is_list_ptr(t)) return false;
      TermCell g = deref(word(list_address(t)));
      if (!is_struct_ptr(g) || functor_arity(word(struct_address(g))) != 3) return false;
      Addr a = struct_address(g) + 4;
      TermCell i = deref(word(a)), gv = deref(word(a + 4)), gw = deref(word(a + 8));
      if (i != make_small_int(k) || !is_ref(gv) || !is_ref(gw) || word(gv) != gv) return false;
      if (k == n) {
        v = gv;
        w = gw;
      }
      if (gv != v || gw != w || gv == gw || gv == not_v) return false;
      t = word(list_address(t) + 4);
    }
    return deref(t) == ATOM_NIL;
  }
  static int64_t collections() { return gc_statistics().collections; }
};

constexpr int LONG = 30000;  // 360 KB of structures: several global blocks

TEST_F(TermServices, ACopyOutgrowingTheBlocksInHandKeepsItsVariablesOrLeavesTheOriginal) {
  VR_term l = VR_new_term_ref(), v = VR_new_term_ref(), w = VR_new_term_ref();
  shared_list(l, v, w, LONG);
  int64_t before = collections();
  for (int round = 0; round < 4; ++round) {
    // 1: no room without a collection in the middle; the kernel then
    // copies through a skeleton.
    VR_term copy = VR_new_term_ref();
    if (VR_copy_term(word(l), copy) == 0) {
      EXPECT_TRUE(is_shared_list(word(copy), LONG, word(v))) << "round " << round;
    }
    EXPECT_TRUE(is_shared_list(word(l), LONG, 0)) << "the original, round " << round;
  }
  EXPECT_GT(collections(), before) << "no collection ran while the copies were made";
}

TEST_F(TermServices, StoredSolutionsComeBackInOrderAcrossCollections) {
  VR_term l = VR_new_term_ref(), v = VR_new_term_ref(), w = VR_new_term_ref();
  shared_list(l, v, w, LONG);
  VR_solution_mark();
  for (int k = 0; k < 3; ++k) ASSERT_EQ(VR_solution_push(word(l)), 0);
  VR_solution_mark();  // an inner call with one solution
  ASSERT_EQ(VR_solution_push(make_small_int(7)), 0);
  VR_term inner = VR_new_term_ref(), outer = VR_new_term_ref();
  VR_solutions_collect(inner);
  EXPECT_EQ(deref(word(list_address(deref(word(inner))))), make_small_int(7));
  int64_t before = collections();
  VR_solutions_collect(outer);
  TermCell s = deref(word(outer));
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(is_list_ptr(s));
    EXPECT_TRUE(is_shared_list(word(list_address(s)), LONG, word(v))) << "solution " << k;
    s = deref(word(list_address(s) + 4));
  }
  EXPECT_EQ(s, ATOM_NIL);
  EXPECT_GT(collections(), before) << "no collection ran while the solutions were made";
  // The store is empty: a new call collects nothing.
  VR_solution_mark();
  VR_term none = VR_new_term_ref();
  VR_solutions_collect(none);
  EXPECT_EQ(word(none), ATOM_NIL);
}

TEST_F(TermServices, SortsOfLongListsAfterTheirCellsAreMade) {
  // LONG pairs K-I with K = I mod 7, made in descending I.
  VR_term l = VR_new_term_ref(), k = VR_new_term_ref(), i = VR_new_term_ref(),
          p = VR_new_term_ref();
  VR_put_nil(l);
  for (int n = 1; n <= LONG; ++n) {
    VR_put_integer(k, n % 7);
    VR_put_integer(i, n);
    VR_cons_functor(p, VR_atom_from_string("-"), 2, k, i);
    VR_cons_list(l, p, l);
  }
  VR_term sorted = VR_new_term_ref();
  ASSERT_EQ(VR_sort_list(word(l), 2, sorted), 0);
  // Keys ascending; within a key the order of the input (descending I).
  TermCell s = deref(word(sorted));
  int count = 0, last_key = -1, last_i = 0;
  for (; is_list_ptr(s); s = deref(word(list_address(s) + 4)), ++count) {
    Addr pair = struct_address(deref(word(list_address(s))));
    int key = small_int_value(deref(word(pair + 4))), n = small_int_value(deref(word(pair + 8)));
    ASSERT_GE(key, last_key);
    if (key == last_key) {
      ASSERT_LT(n, last_i) << "keysort is stable";
    }
    last_key = key;
    last_i = n;
  }
  EXPECT_EQ(count, LONG);
  VR_term unique = VR_new_term_ref(), keys = VR_new_term_ref();
  VR_put_nil(keys);
  for (int n = 0; n < LONG; ++n) {
    VR_put_integer(k, n % 7);
    VR_cons_list(keys, k, keys);
  }
  ASSERT_EQ(VR_sort_list(word(keys), 0, unique), 0);
  s = deref(word(unique));
  for (int n = 0; n < 7; ++n, s = deref(word(list_address(s) + 4))) {
    ASSERT_TRUE(is_list_ptr(s));
    EXPECT_EQ(deref(word(list_address(s))), make_small_int(n));
  }
  EXPECT_EQ(s, ATOM_NIL);
}

TEST_F(TermServices, FreshListsAndUnivAcrossBlocks) {
  VR_term l = VR_new_term_ref();
  ASSERT_EQ(VR_fresh_list(LONG, l), 0);
  uint32_t n = 0;
  EXPECT_EQ(list_shape(word(l), &n), ListShape::proper);
  EXPECT_EQ(n, uint32_t(LONG));
  // f(A1, ..., A255) built from a list and taken apart again.
  VR_term args = VR_new_term_ref(), name = VR_new_term_ref(), t = VR_new_term_ref(),
          back = VR_new_term_ref();
  ASSERT_EQ(VR_fresh_list(255, args), 0);
  VR_put_atom(name, VR_atom_from_string("f"));
  VR_cons_list(args, name, args);
  ASSERT_EQ(VR_univ_term(word(args), t), 0);
  VR_univ_list(word(t), back);
  TermCell a = deref(word(args)), b = deref(word(back));
  for (int k = 0; k < 256; ++k) {
    ASSERT_TRUE(is_list_ptr(a) && is_list_ptr(b));
    EXPECT_EQ(deref(word(list_address(a))), deref(word(list_address(b)))) << k;
    a = deref(word(list_address(a) + 4));
    b = deref(word(list_address(b) + 4));
  }
  EXPECT_EQ(a, ATOM_NIL);
  EXPECT_EQ(b, ATOM_NIL);
  // 256 arguments are refused, for the kernel to raise the error.
  VR_term more = VR_new_term_ref(), refused = VR_new_term_ref();
  ASSERT_EQ(VR_fresh_list(256, more), 0);
  VR_cons_list(more, name, more);
  EXPECT_EQ(VR_univ_term(word(more), refused), 1);
}

}  // namespace
}  // namespace vr::test
