// Skeletons, the term hash, the ground test and numbervars: sizes and words
// as the compiler's assert code relies on them, round trips of large terms
// with boxes and shared variables across heap blocks, hash values that are
// stable from run to run, and cyclic inputs to every walker.
#include <map>

#include "machine/term_fixture.h"
#include "vr/libvr.h"

namespace vr::test {
namespace {

class TermWalkers : public TermMachine {
 protected:
  // The term as text with its variables named by first occurrence.
  std::string shape(TermCell t) {
    std::map<Addr, std::string> names;
    std::string out;
    std::vector<TermCell> todo{t};
    shape_into(t, names, out);
    return out;
  }
  void shape_into(TermCell t, std::map<Addr, std::string>& names, std::string& out) {
    t = deref(t);
    if (is_ref(t)) {
      auto it = names.find(t);
      if (it == names.end()) it = names.emplace(t, "V" + std::to_string(names.size())).first;
      out += it->second;
      return;
    }
    if (is_list_ptr(t)) {
      out += "[";
      shape_into(word(list_address(t)), names, out);
      out += "|";
      shape_into(word(list_address(t) + 4), names, out);
      out += "]";
      return;
    }
    if (is_struct_ptr(t) && !is_box_header(word(struct_address(t)))) {
      FunctorWord f = word(struct_address(t));
      out += functor_name(f) == atom_word(14) ? "$14" : show(functor_name(f));
      out += "(";
      for (uint32_t k = 1; k <= functor_arity(f); ++k) {
        if (k > 1) out += ",";
        shape_into(word(struct_address(t) + 4 * k), names, out);
      }
      out += ")";
      return;
    }
    out += show(t);
  }
  uint32_t size_of(TermCell t) {
    uint32_t bytes = 0;
    EXPECT_EQ(skeleton_size(t, &bytes), WalkOutcome::done);
    return bytes;
  }
  // Stores t in the code area and copies it back to the heap.
  TermCell round_trip(TermCell t, Addr where) {
    EXPECT_EQ(store_skeleton(t, where), WalkOutcome::done);
    return copy_skeleton(machine, where);
  }
  Addr scratch() { return (a.here() + 0x8000) & ~3u; }  // unused code-area room
};

TEST_F(TermWalkers, SkeletonSizes) {
  struct Case {
    const char* text;
    uint32_t bytes;
  };
  const Case cases[] = {{"a", 4},          {"7", 4},         {"f(X,X)", 12},  {"[a]", 12},
                        {"1000000000", 12}, {"2.5", 16},      {"f(X,g(X),Y)", 20},
                        {"[1,2]", 20},     {"f(1.5,[])", 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(size_of(term(c.text)), c.bytes);
  }
}

TEST_F(TermWalkers, StoredWordsAndTheCopy) {
  TermCell t = term("f(X,g(X),Y)");
  Addr at = scratch();
  ASSERT_EQ(store_skeleton(t, at), WalkOutcome::done);
  const uint32_t expected[] = {functor("f", 3) - 2, 4, functor("g", 1) - 2, 6, 12};
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(word(at + 4 * i), expected[i]) << i;
  Addr h = machine.H;
  TermCell copy = copy_skeleton(machine, at);
  EXPECT_EQ(copy, make_struct_ptr(h));
  EXPECT_EQ(shape(copy), "f(V0,g(V0),V1)");
  EXPECT_EQ(word(h + 16), functor("g", 1));  // g/1 at offset 16
  EXPECT_EQ(deref(word(h + 20)), h + 4);     // its argument is A's cell at offset 4
  EXPECT_EQ(machine.H - h, 24u);
  // The stored term itself is untouched.
  EXPECT_EQ(shape(t), "f(V0,g(V0),V1)");
}

TEST_F(TermWalkers, RoundTrips) {
  const char* texts[] = {"foo", "-5", "1000000000", "-2.5", "[a,B,B|C]", "f(X,Y,[X,Y],g(Y,1.5,-1000000000))",
                         "[[[x]]]", "h(f(A),f(A),A,B,B)",
                         // More variables than the store's short list holds, met again after it
                         // has grown into a table; then a short term again.
                         "f(A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,R,S,T,A,T,Q,[B,S|U],U)", "g(X,Y,X)"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    fresh();
    TermCell t = term(text);
    uint32_t bytes = size_of(t);
    Addr at = scratch();
    word(at + bytes) = 0xDEADBEEF;
    TermCell copy = round_trip(t, at);
    EXPECT_EQ(word(at + bytes), 0xDEADBEEFu);  // exactly the counted bytes written
    EXPECT_EQ(shape(copy), shape(t));
    if (term_is_ground(t)) EXPECT_EQ(compare_terms(copy, t), 0);
  }
}

TEST_F(TermWalkers, ProcedureReferenceTerms) {
  Addr s = machine.H;
  machine.H += 16;
  word(s) = PROC_REF_FUNCTOR;
  word(s + 4) = make_small_int(0x12);
  word(s + 8) = make_small_int(0x3450);
  word(s + 12) = term("f(Z,Z)");
  TermCell t = make_struct_ptr(s);
  EXPECT_EQ(size_of(t), 20u);  // marker, self-relative word, f/2 and its two cells
  Addr at = scratch();
  TermCell copy = round_trip(t, at);
  EXPECT_EQ(word(at), SKELETON_PROC_REF);
  EXPECT_EQ(decode_self_relative(at + 4), 0x123450u);
  EXPECT_EQ(shape(copy), "$14(18,13392,f(V0,V0))");
  EXPECT_EQ(show(word(struct_address(copy) + 4)), "18");
}

TEST_F(TermWalkers, SelfRelativeWords) {
  const Addr places[] = {0x10000, 0x7FFF0000, 0x20000};
  const Addr targets[] = {0x10010, 0x100, 0x7FFFFFFC, 0x20000};
  for (Addr at : places)
    for (Addr target : targets) {
      uint32_t w = encode_self_relative(at, target);
      EXPECT_EQ(w & 0x80000003u, 0x80000002u);
      uint32_t saved = word(scratch());
      word(scratch()) = w;
      // decode reads the word in place: relocate the arithmetic to `at`.
      uint32_t past = at + 4;
      EXPECT_EQ((((w & 0x7FFFFFFCu) + past) & 0x7FFFFFFFu) | (past & 0x80000000u), target);
      word(scratch()) = saved;
    }
}

// A list of shared variables, boxes and compounds whose copy does not fit in
// one heap block: the copy continues in the next block, and a variable whose
// first occurrence is in the first block is found from the second.
TEST_F(TermWalkers, LargeCopyCrossesHeapBlocks) {
  const uint32_t n = 1500;  // about 72 KB of heap
  uint32_t got = 0;
  Addr src = VU_alloc_mem(0x40000, 0, &got);
  ASSERT_NE(src, 0u);
  // e(X, Int, Float, X) per element: list cell, functor, four argument
  // cells, an integer box and a float box.
  Addr p = src;
  Addr first_var = 0;
  std::vector<Addr> list_cells;
  for (uint32_t i = 0; i < n; ++i) {
    Addr lc = p, f = p + 8, ib = f + 20, fb = ib + 8;
    p = fb + 12;
    word(lc) = make_struct_ptr(f);
    word(f) = functor("e", 4);
    word(f + 4) = f + 4;  // X: a variable in place
    if (i == 0) first_var = f + 4;
    if (i == n - 1) word(f + 4) = first_var;  // the last element shares the first's X
    word(f + 8) = make_struct_ptr(ib);
    word(f + 12) = make_struct_ptr(fb);
    word(f + 16) = f + 4;
    word(ib) = BOX_INTEGER;
    word(ib + 4) = 1000000000u + i;
    word(fb) = BOX_FLOAT;
    store_double(fb + 4, i + 0.5);
    list_cells.push_back(lc);
  }
  for (uint32_t i = 0; i < n; ++i)
    word(list_cells[i] + 4) = i + 1 < n ? make_list_ptr(list_cells[i + 1]) : ATOM_NIL;
  TermCell t = make_list_ptr(list_cells[0]);
  uint32_t bytes = size_of(t);
  uint32_t code_room = 0;
  Addr stored = VU_alloc_mem(bytes + 0x10000, 0, &code_room);
  ASSERT_NE(stored, 0u);
  Addr h = machine.H;
  TermCell copy = round_trip(t, stored);
  EXPECT_NE(block_base(machine.H), block_base(h));  // the copy went on in the next block
  EXPECT_EQ(shape(copy), shape(t));
  TermCell last = copy;
  TermCell first_elem = word(list_address(copy));
  for (uint32_t i = 1; i < n; ++i) last = word(list_address(last) + 4);
  TermCell last_elem = word(list_address(last));
  EXPECT_EQ(deref(word(struct_address(last_elem) + 16)), deref(word(struct_address(first_elem) + 4)));
  EXPECT_LT(block_base(deref(word(struct_address(first_elem) + 4))), block_base(struct_address(last_elem)));
  VU_free_mem(stored, code_room);
  VU_free_mem(src, got);
}

TEST_F(TermWalkers, CyclicTermsHaveNoSkeletonAndNoHash) {
  Addr f = machine.H;
  word(f) = functor("f", 2);
  word(f + 4) = make_struct_ptr(f);
  word(f + 8) = atom("a");
  machine.H += 12;
  TermCell cyclic = make_struct_ptr(f);
  uint32_t bytes = 0;
  EXPECT_EQ(skeleton_size(cyclic, &bytes), WalkOutcome::cyclic);
  EXPECT_EQ(store_skeleton(cyclic, scratch()), WalkOutcome::cyclic);
  int32_t h = 0;
  EXPECT_EQ(hash_term_value(cyclic, &h), WalkOutcome::cyclic);
  EXPECT_TRUE(term_is_ground(cyclic));
  word(f + 8) = heap_var();
  EXPECT_FALSE(term_is_ground(cyclic));
  // The instructions: an error for the skeleton, hash left unbound.
  A(1) = cyclic;
  A(2) = heap_var();
  ASSERT_EQ(run_listing({{"hash_term_2"}}), 0);
  EXPECT_EQ(reached(), "error");
  fresh();
  A(1) = term("g(Q)");
  word(deref(A(1)) + 3) = A(1);  // g(g(g(...)))
  TermCell result = A(2) = heap_var();
  ASSERT_EQ(run_listing({{"hash_term"}}), 0);
  EXPECT_TRUE(is_ref(deref(result)));
  EXPECT_EQ(run_listing({{"numbervars"}, {"ground"}}), 0);
  // A cyclic term with a variable: numbered once, and then ground.
  fresh();
  Addr g = machine.H;
  machine.H += 12;
  word(g) = functor("f", 2);
  word(g + 4) = make_struct_ptr(g);
  TermCell v = word(g + 8) = heap_var();
  A(1) = make_struct_ptr(g);
  EXPECT_FALSE(term_is_ground(A(1)));
  ASSERT_EQ(run_listing({{"numbervars"}, {"ground"}}), 0);
  EXPECT_EQ(word(v), variable_marker(0));
  EXPECT_EQ(show(A(2)), "1");
}

// Lists of `prefix` cells followed by a cycle of `cycle` cells (the last
// tail points back to the first cell of the cycle), or, without a cycle,
// ending in `end`: Brent's search must meet every cycle, whatever its
// length and wherever it starts (around the powers of two at which the
// saved cell moves), and count every other list.
TEST_F(TermWalkers, ListShapesFindEveryCycleAndCountEveryOtherList) {
  uint32_t got = 0;
  Addr room = VU_alloc_mem(0x20000, 0, &got);
  ASSERT_NE(room, 0u);
  auto build = [&](uint32_t prefix, uint32_t cycle, TermCell end) {
    uint32_t n = prefix + cycle;
    Addr first = room;
    for (uint32_t i = 0; i < n; ++i) {
      word(first + 8 * i) = make_small_int(int32_t(i));
      word(first + 8 * i + 4) = make_list_ptr(first + 8 * (i + 1));
    }
    word(first + 8 * (n - 1) + 4) = cycle ? make_list_ptr(first + 8 * prefix) : end;
    return make_list_ptr(first);
  };
  for (uint32_t prefix : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 1000u})
    for (uint32_t cycle : {1u, 2u, 3u, 4u, 5u, 63u, 64u, 65u, 4097u}) {
      SCOPED_TRACE("prefix " + std::to_string(prefix) + ", cycle " + std::to_string(cycle));
      uint32_t length = 0;
      TermCell list = build(prefix, cycle, 0);
      EXPECT_EQ(list_shape(list, &length), ListShape::cyclic);
      EXPECT_TRUE(term_has_cycle(list));
    }
  struct {
    uint32_t cells;
    const char* end;
    ListShape shape;
  } ends[] = {{1, "[]", ListShape::proper},   {64, "[]", ListShape::proper},
              {65, "V", ListShape::partial},  {3, "a", ListShape::improper},
              {2, "f(x)", ListShape::improper}};
  for (const auto& e : ends) {
    SCOPED_TRACE(e.end);
    fresh();
    TermCell end = std::string(e.end) == "V" ? heap_var() : term(e.end);
    uint32_t length = 0;
    EXPECT_EQ(list_shape(build(e.cells, 0, end), &length), e.shape);
    EXPECT_EQ(length, e.cells);
  }
  fresh();
  uint32_t length = 7;
  EXPECT_EQ(list_shape(atom("[]"), &length), ListShape::proper);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(list_shape(heap_var(), &length), ListShape::partial);
  VU_free_mem(room, got);
}

// The cycle test walks plainly up to its count, then decides exactly: a
// long list, a cycle found past the count, and a term that shares one
// subterm so often that the plain walk gives up, yet has no cycle.
TEST_F(TermWalkers, CycleTestPastThePlainWalk) {
  constexpr uint32_t N = 2 * WALK_CYCLE_CHECK_AFTER;
  uint32_t got = 0;
  Addr first = VU_alloc_mem(8 * N, 0, &got);
  ASSERT_NE(first, 0u);
  for (uint32_t i = 0; i < N; ++i) {
    word(first + 8 * i) = atom("a");
    word(first + 8 * i + 4) = i + 1 < N ? make_list_ptr(first + 8 * (i + 1)) : atom("[]");
  }
  TermCell list = make_list_ptr(first);
  EXPECT_FALSE(term_has_cycle(list));
  word(first + 8 * (N - 1) + 4) = make_list_ptr(first + 8 * (N - 2));
  EXPECT_TRUE(term_has_cycle(list));
  VU_free_mem(first, got);
  // g(T, T) nested 20 deep: 2^20 paths through 20 compounds.
  fresh();
  TermCell t = atom("x");
  for (int i = 0; i < 20; ++i) {
    Addr g = machine.H;
    machine.H += 12;
    word(g) = functor("g", 2);
    word(g + 4) = word(g + 8) = t;
    t = make_struct_ptr(g);
  }
  EXPECT_FALSE(term_has_cycle(t));
  EXPECT_FALSE(term_has_cycle(atom("a")));
}

TEST_F(TermWalkers, StoreSkeletonInstructionFailsAfterWriting) {
  Addr at = scratch();
  TermCell x = heap_var();
  A(1) = make_struct_ptr(machine.H);
  word(machine.H) = functor("f", 2);
  word(machine.H + 4) = x;
  word(machine.H + 8) = x;
  machine.H += 12;
  A(2) = make_small_int(int32_t(at));
  EXPECT_EQ(run_listing({{"store_skeleton"}}), -1);  // into the bottom choice point
  EXPECT_EQ(word(at), functor("f", 2) - 2);
  EXPECT_EQ(word(at + 4), 4u);
  EXPECT_EQ(word(at + 8), 6u);
  EXPECT_EQ(word(x), x);  // the variable is unbound
  // An address in the first 64 KB is refused.
  fresh();
  A(1) = term("f(a)");
  A(2) = make_small_int(0x100);
  EXPECT_EQ(run_listing({{"store_skeleton"}}), 0);
  EXPECT_EQ(reached(), "error");
}

TEST_F(TermWalkers, SkeletonSizeInstruction) {
  A(1) = term("f(X,g(X),Y)");
  A(2) = heap_var();
  ASSERT_EQ(run_listing({{"hash_term_2"}}), 0);
  EXPECT_EQ(show(A(2)), "20");
  fresh();
  A(1) = term("f(X)");
  A(2) = term("9");
  EXPECT_EQ(run_listing({{"hash_term_2"}}), -1);
}

// Values fixed by the definition of the hash: the same in every run and for
// every atom table layout.
TEST_F(TermWalkers, HashValues) {
  struct Case {
    const char* text;
    int32_t hash;
  };
  const Case cases[] = {{"ab", 196}, {"5", 2}, {"-3", -6}, {"f(a)", 192}, {"f(1,2)", 115}, {"[a]", 272},
                        {"1000000000", -73741817}};  // 1000000007 in 29 bits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t h = 0;
    ASSERT_EQ(hash_term_value(term(c.text), &h), WalkOutcome::done);
    EXPECT_EQ(h, c.hash);
  }
  int32_t h = 0;
  EXPECT_EQ(hash_term_value(term("f(X)"), &h), WalkOutcome::unbound);
  struct InstrCase {
    const char* term;
    const char* hash;
    int status;
  };
  const InstrCase runs[] = {{"ab", "H", 0}, {"ab", "196", 0}, {"ab", "195", -1}, {"f(X)", "7", 0}, {"f(X)", "H", 0}};
  for (const InstrCase& c : runs) {
    SCOPED_TRACE(std::string(c.term) + " " + c.hash);
    fresh();
    A(1) = term(c.term);
    TermCell result = A(2) = term(c.hash);
    ASSERT_EQ(run_listing({{"hash_term"}}), c.status);
    if (std::string(c.term) == "ab" && c.status == 0) EXPECT_EQ(show(result), "196");
    if (std::string(c.term) == "f(X)" && std::string(c.hash) == "H") EXPECT_TRUE(is_ref(deref(result)));
  }
}

TEST_F(TermWalkers, GroundTest) {
  struct Case {
    const char* text;
    bool ground;
  };
  const Case cases[] = {{"f(a,[1,2.5])", true}, {"f(a,[1,X])", false}, {"X", false}, {"[]", true},
                        {"1000000000", true},  {"g(f(h(Y)))", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fresh();
    A(1) = term(c.text);
    std::string before = shape(A(1));
    EXPECT_EQ(run_listing({{"ground"}}), c.ground ? 0 : -1);
    EXPECT_EQ(shape(A(1)), before);  // nothing bound
  }
}

TEST_F(TermWalkers, NumbervarsMarkers) {
  TermCell x = heap_var(), y = heap_var();
  reg(frame::HB) = h0 = machine.H;  // the variables are older than HB ...
  Addr f = machine.H;
  word(f) = functor("f", 3);
  word(f + 4) = x;
  word(f + 8) = y;
  word(f + 12) = x;
  machine.H += 16;
  TermCell fresh_var = heap_var();  // ... and this one newer: trailed too
  A(1) = make_struct_ptr(f);
  word(f + 12) = fresh_var;
  ASSERT_EQ(run_listing({{"numbervars"}}), 0);
  EXPECT_EQ(word(x), variable_marker(0));
  EXPECT_EQ(word(y), variable_marker(1));
  EXPECT_EQ(word(fresh_var), variable_marker(2));
  EXPECT_EQ(trail_entries(), 3u);
  EXPECT_EQ(show(A(2)), "3");
  EXPECT_TRUE(term_is_ground(A(1)));
  // Numbering again adds nothing.
  uint32_t tr = reg(frame::TR);
  ASSERT_EQ(run_listing({{"numbervars"}}), 0);
  EXPECT_EQ(reg(frame::TR), tr);
  EXPECT_EQ(show(A(2)), "0");
}


// More variables than one heap block's trail holds: the trail goes on in the
// next global block and every variable gets its own marker.
TEST_F(TermWalkers, NumbervarsContinuesInTheNextBlock) {
  const uint32_t n = 20000;
  uint32_t got = 0;
  Addr area = VU_alloc_mem(8 * n + 16, 0, &got);
  ASSERT_NE(area, 0u);
  for (uint32_t i = 0; i < n; ++i) {
    Addr c = area + 8 * i;
    word(c) = c;  // a variable
    word(c + 4) = i + 1 < n ? make_list_ptr(c + 8) : ATOM_NIL;
  }
  A(1) = make_list_ptr(area);
  Addr first_block = block_base(machine.H);
  ASSERT_EQ(run_listing({{"numbervars"}}), 0);
  EXPECT_NE(block_base(machine.H), first_block);
  EXPECT_EQ(show(A(2)), std::to_string(n));
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(word(area + 8 * i), variable_marker(i)) << i;
  EXPECT_TRUE(term_is_ground(A(1)));
  VU_free_mem(area, got);
}

}  // namespace
}  // namespace vr::test
