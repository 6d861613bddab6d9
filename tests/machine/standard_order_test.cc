// The standard order of terms: one order for the compare instruction and
// VR_compare, across every kind of term, with NaNs ordered consistently and
// cyclic and very deep terms compared without recursion.
#include <cmath>
#include <limits>

#include "machine/term_fixture.h"
#include "vr/libvr.h"

namespace vr::test {
namespace {

class StandardOrder : public TermMachine {
 protected:
  TermCell dbref(uint32_t first, uint32_t second) {
    Addr b = machine.H;
    word(b) = BOX_DBREF;
    word(b + 4) = first;
    word(b + 8) = second;
    machine.H += 12;
    return make_struct_ptr(b);
  }
  TermCell float_box(double d) {
    Addr b = machine.H;
    word(b) = BOX_FLOAT;
    store_double(b + 4, d);
    machine.H += 12;
    return make_struct_ptr(b);
  }
  static int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }
};

TEST_F(StandardOrder, PairsFromText) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"1", "1.0", -1},               // an integer before an equal float
      {"1.0", "1", 1},
      {"2", "1.5", 1},
      {"-3", "2", -1},
      {"1000000000", "5", 1},         // boxed against small integers
      {"-1000000000", "-5", -1},
      {"1000000000", "1000000000", 0},
      {"1000000000", "1000000000.0", -1},
      {"2.5", "2.5", 0},
      {"abc", "abd", -1},
      {"ab", "abc", -1},              // a prefix first
      {"b", "abc", 1},
      {"zzz", "f(x)", -1},            // atoms before compounds
      {"9", "a", -1},                 // numbers before atoms
      {"f(a)", "g", 1},
      {"f(a,b)", "g(a)", 1},          // arity first
      {"f(b)", "g(a)", -1},           // then the name
      {"f(a,b)", "f(a,c)", -1},       // then the arguments, left to right
      {"f(b,a)", "f(a,c)", 1},
      {"[1,2]", "[1,3]", -1},
      {"[1,2]", "[1,2]", 0},
      {"[a]", "f(a)", 1},             // '.'/2 after any compound of arity 1
      {"[a]", "g(a,b)", -1},          // '.' before g
      {"[a]", "a(a,b)", -1},          // '.' before 'a'
      {"f(x,[y])", "f(x,[y])", 0},
      {"[]", "a", -1},                // '[]' is an atom: '[' before 'a'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    TermCell a = term(c.a), b = term(c.b);
    EXPECT_EQ(sign(compare_terms(a, b)), c.order);
    EXPECT_EQ(sign(compare_terms(b, a)), -c.order);
  }
}

TEST_F(StandardOrder, KindsInOrder) {
  // One term of each kind, in the standard order; every pair is checked.
  TermCell v1 = heap_var(), v2 = heap_var();
  std::vector<TermCell> ordered = {
      v1, v2,                               // variables by address
      dbref(9, 1), dbref(1, 2), dbref(5, 2),  // second word, then first
      float_box(std::nan("")),              // a NaN before every number
      float_box(-std::numeric_limits<double>::infinity()),
      term("-1000000000"), term("-7"), term("-7.0"), term("0"), term("0.5"), term("1"),
      term("268435456"), float_box(1e300),
      atom(""), atom("[]"), atom("a"), atom("ab"), atom("b"), atom("\xe9t\xe9"),  // bytes unsigned
      term("z(1)"), term("[a]"), term("a(1,2)"), term("f(1,2,3)"),
  };
  for (size_t i = 0; i < ordered.size(); ++i)
    for (size_t j = 0; j < ordered.size(); ++j) {
      SCOPED_TRACE(std::to_string(i) + " against " + std::to_string(j));
      int expected = i < j ? -1 : i > j ? 1 : 0;
      EXPECT_EQ(sign(compare_terms(ordered[i], ordered[j])), expected);
    }
}

TEST_F(StandardOrder, NaNsCompareConsistently) {
  TermCell n1 = float_box(std::nan("")), n2 = float_box(-std::nan("1"));
  EXPECT_EQ(compare_terms(n1, n2), 0);
  EXPECT_EQ(compare_terms(n2, n1), 0);
  EXPECT_LT(compare_terms(n1, term("-5")), 0);
  EXPECT_GT(compare_terms(term("-5"), n1), 0);
  // 0.0 and -0.0 are equal doubles.
  EXPECT_EQ(compare_terms(float_box(0.0), float_box(-0.0)), 0);
}

TEST_F(StandardOrder, InstructionLeavesTheSignInTheAccumulator) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {{"f(a)", "g(a,b)", -1}, {"foo", "f(x)", -1}, {"1", "1.0", -1},
                        {"2", "1.5", 1},       {"abc", "abd", -1},  {"f(a)", "f(a)", 0},
                        {"-3", "2", -1},       {"7", "7", 0},       {"[1,2]", "[1,3]", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    fresh();
    A(1) = term(c.a);
    A(2) = term(c.b);
    ASSERT_EQ(run_listing({{"compare"}}), 0);
    EXPECT_EQ(sign(int32_t(machine.acc)), c.order);
  }
}

TEST_F(StandardOrder, VariablesAgainstTheirOwnTerm) {
  TermCell x = heap_var();
  TermCell t = term("f(a)");
  EXPECT_LT(compare_terms(x, t), 0);
  EXPECT_EQ(compare_terms(t, t), 0);
}

// Lists long enough that a recursive comparison would exhaust the machine
// stack, differing only in their last elements (built outside the stacks).
TEST_F(StandardOrder, LongListsWithoutRecursion) {
  const uint32_t n = 100000;
  uint32_t got = 0;
  Addr area = VU_alloc_mem(2 * 8 * n, 0, &got);
  ASSERT_NE(area, 0u);
  auto long_list = [&](Addr cells, int last) {
    for (uint32_t i = 0; i < n; ++i) {
      Addr c = cells + 8 * i;
      word(c) = make_small_int(i == n - 1 ? last : int32_t(i));
      word(c + 4) = i == n - 1 ? ATOM_NIL : make_list_ptr(c + 8);
    }
    return make_list_ptr(cells);
  };
  TermCell a = long_list(area, 1), b = long_list(area + 8 * n, 2);
  EXPECT_LT(compare_terms(a, b), 0);
  EXPECT_GT(compare_terms(b, a), 0);
  word(area + 8 * n - 8) = make_small_int(2);
  EXPECT_EQ(compare_terms(a, b), 0);
  // Deep nesting in the first argument: f(f(f(...))) against the same.
  for (uint32_t i = 0; i < n; ++i) {
    Addr c = area + 8 * i;
    word(c) = functor("f", 1);
    word(c + 4) = i == n - 1 ? atom("x") : make_struct_ptr(c + 8);
  }
  EXPECT_EQ(compare_terms(make_struct_ptr(area), make_struct_ptr(area)), 0);
  EXPECT_GT(compare_terms(make_struct_ptr(area), make_struct_ptr(area + 8)), 0);
  VU_free_mem(area, got);
}

TEST_F(StandardOrder, CyclicTermsEnd) {
  // X = f(X) and Y = f(Y) are the same infinite tree; X = f(X) and
  // Z = f(g(Z)) differ at depth 1.
  auto cyclic = [&](const char* name, bool through_g) {
    Addr f = machine.H;
    if (!through_g) {
      word(f) = functor("f", 1);
      word(f + 4) = make_struct_ptr(f);
      machine.H += 8;
      return make_struct_ptr(f);
    }
    word(f) = functor("f", 1);
    word(f + 8) = functor(name, 1);
    word(f + 4) = make_struct_ptr(f + 8);
    word(f + 12) = make_struct_ptr(f);
    machine.H += 16;
    return make_struct_ptr(f);
  };
  TermCell x = cyclic("f", false), y = cyclic("f", false), z = cyclic("g", true);
  EXPECT_EQ(compare_terms(x, y), 0);
  EXPECT_LT(compare_terms(x, z), 0);  // f(f(..)) before f(g(..))
  EXPECT_GT(compare_terms(z, x), 0);
  EXPECT_TRUE(term_is_cyclic(x));
  EXPECT_FALSE(term_is_cyclic(term("f(X, g(X), [1, 2])")));
}

}  // namespace
}  // namespace vr::test
