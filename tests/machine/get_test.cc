// Get instructions: matching, binding with conditional trailing, read and
// write mode, boxes and the fused fact endings.
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

class MachineGet : public MachineTest {};

// Every case gives a title, the instructions, a setup lambda, a check lambda (or nullptr) and,
// where the code must fail, the status -1. `v` lives outside the table because the lambdas capture
// it by reference: setup stores a variable's address there and the check reads it back.
TEST_F(MachineGet, VariablesValuesAndConstants) {
  Addr v = 0;
  run_cases({
      {"get_variable_y1_a1 stores a reference unchanged",
       {{"get_variable_y1_a1"}},
       [&] { A(1) = v = heap_var(); },
       [&] {
         // The Y cell must hold the very reference that was in A1. No variable is bound by the
         // move, hence the empty trail.
         EXPECT_EQ(Yv(1), v);
         EXPECT_EQ(trail_entries(), 0u);
       }},
      {"get_variable_y_x: register first, then Y",
       {{"get_variable_y_x", {X(5), Y(2)}}},
       [&] { A(5) = atom("w"); },
       [&] { EXPECT_EQ(Yv(2), atom("w")); }},
      {"get_value_a1_a1 binds nothing",
       {{"get_value_a1_a1"}},
       [&] { A(1) = heap_var(); },
       [&] {
         EXPECT_EQ(heap_growth(), 0u);
         EXPECT_EQ(trail_entries(), 0u);
       }},
      {"get_value_a2_a1 unifies two structures",
       {{"get_value_a2_a1"}},
       [&] {
         // Each side holds a variable where the other has a constant, so bindings have to go both
         // ways: X takes a from A2, and Y takes b from A1.
         A(1) = term("f(X, g(b))");
         A(2) = term("f(a, g(Y))");
       },
       [&] { EXPECT_EQ(show(A(1)), "f(a,g(b))"); }},
      {"get_value_y_x fails on different atoms",
       {{"get_value_y_x", {X(5), Y(1)}}},
       [&] {
         A(5) = atom("a");
         Yv(1) = atom("b");
       },
       nullptr, -1},
      {"get_constant_a1 binds a heap variable below HB: one trail entry",
       {{"get_constant_a1", {C(atom("a"))}}},
       [&] {
         A(1) = v = heap_var();
         // Raised only after the variable exists, which puts its cell below HB. Such a cell is
         // older than the choice point, so its binding must be recorded to be undone on
         // backtracking.
         reg(frame::HB) = machine.H;
       },
       [&] {
         EXPECT_EQ(word(v), atom("a"));
         EXPECT_EQ(trail_entries(), 1u);
         EXPECT_EQ(newest_trail_entry(), v);
       }},
      {"get_constant_a1 binds a heap variable at HB: no trail entry",
       {{"get_constant_a1", {C(atom("a"))}}},
       [&] { A(1) = v = heap_var(); },
       [&] {
         // HB was not raised here, so the same binding needs no trail entry: backtracking would
         // discard the cell itself.
         EXPECT_EQ(word(v), atom("a"));
         EXPECT_EQ(trail_entries(), 0u);
       }},
      {"get_constant_a1 binds a local variable below B: trailed",
       {{"get_constant_a1", {C(integer(4))}}},
       [&] { A(1) = v = local_var(2); },
       [&] {
         EXPECT_EQ(word(v), integer(4));
         EXPECT_EQ(trail_entries(), 1u);
       }},
      {"get_constant_a1 binds a local variable at or above B: not trailed",
       {{"get_constant_a1", {C(integer(4))}}},
       [&] {
         A(1) = v = local_var(2);
         // B is set to the variable's own address to test the exact boundary: a cell at B already
         // counts as not older than the choice point.
         reg(frame::B) = v;
       },
       [&] { EXPECT_EQ(trail_entries(), 0u); }},
      {"get_constant_a1 matches the same atom without side effects",
       {{"get_constant_a1", {C(atom("a"))}}},
       [&] { A(1) = atom("a"); },
       [&] {
         EXPECT_EQ(heap_growth(), 0u);
         EXPECT_EQ(trail_entries(), 0u);
       }},
      {"get_constant_a1 against a list fails", {{"get_constant_a1", {C(atom("a"))}}},
       [&] { A(1) = term("[a]"); }, nullptr, -1},
      {"get_constant_a1 against a structure fails", {{"get_constant_a1", {C(atom("a"))}}},
       [&] { A(1) = term("a(a)"); }, nullptr, -1},
      {"get_constant_x against a boxed integer fails", {{"get_constant_x", {X(6), C(integer(1))}}},
       [&] { A(6) = term("1000000000"); }, nullptr, -1},
      {"get_constant_a1 follows a reference chain", {{"get_constant_a1", {C(atom("a"))}}},
       [&] {
         // Builds outer -> inner -> a. A dereference that stopped after one step would find
         // another reference instead of the atom.
         Addr inner = heap_var();
         word(inner) = atom("a");
         Addr outer = heap_var();
         word(outer) = inner;
         A(1) = outer;
       },
       nullptr},
      {"get_nil_a1 on []", {{"get_nil_a1"}}, [&] { A(1) = ATOM_NIL; }, nullptr},
      {"get_nil_a1 on [a] fails", {{"get_nil_a1"}}, [&] { A(1) = term("[a]"); }, nullptr, -1},
  });
}

TEST_F(MachineGet, StructuresAndLists) {
  Addr v = 0;
  run_cases({
      {"get_structure_a1 reads an existing term",
       {{"get_structure_a1", {F(functor("f", 2))}}, {"unify_variable_a2"}, {"unify_variable_a3"}},
       [&] { A(1) = term("f(x, y)"); },
       [&] {
         EXPECT_EQ(A(2), atom("x"));
         EXPECT_EQ(A(3), atom("y"));
         // Read mode takes the arguments out of the existing structure, so nothing may be built.
         EXPECT_EQ(heap_growth(), 0u);
       }},
      {"get_structure_a1 compares the whole functor word",
       {{"get_structure_a1", {F(functor("f", 2))}}, {"unify_void_2"}},
       [&] { A(1) = term("f(x)"); },
       nullptr, -1},
      {"get_structure_a1 against a list fails",
       {{"get_structure_a1", {F(functor(".", 2))}}, {"unify_void_2"}},
       [&] { A(1) = term("[x]"); },
       nullptr, -1},
      {"get_structure_a1 on an unbound A1 builds in write mode",
       {{"get_structure_a1", {F(functor("f", 2))}}, {"unify_variable_a2"}, {"unify_nil"}},
       [&] { A(1) = v = heap_var(); },
       [&] {
         // A structure reference is the address of its functor word plus tag 1. The functor goes
         // to h0 and the arguments to h0 + 4 and h0 + 8, which makes the 12 bytes checked below.
         EXPECT_EQ(word(v), h0 + 1);
         EXPECT_EQ(word(h0), functor("f", 2));
         // In write mode unify_variable makes a new unbound cell, and the register receives that
         // cell's address.
         EXPECT_EQ(A(2), h0 + 4);
         EXPECT_EQ(heap_growth(), 12u);
         // The first argument is still unbound, so the comparison stops before its printed form.
         EXPECT_EQ(show(v).substr(0, 2), "f(");
       }},
      {"get_list_a1 on an unbound A1 leaves H unchanged",
       {{"get_list_a1"}, {"noop"}},
       [&] { A(1) = v = heap_var(); },
       [&] {
         // A list reference carries tag 2 and has no functor word. The variable is therefore bound
         // to the current top, while the two cells are left to the unify instructions that would
         // normally follow; noop takes their place here.
         EXPECT_EQ(word(v), h0 + 2);
         EXPECT_EQ(heap_growth(), 0u);
       }},
      {"get_list_x reads a list",
       {{"get_list_x", {X(5)}}, {"unify_variable_a1"}, {"unify_variable_a2"}},
       [&] { A(5) = term("[p, q]"); },
       [&] {
         EXPECT_EQ(A(1), atom("p"));
         EXPECT_EQ(show(A(2)), "[q]");
       }},
      {"get_list_a2 against an atom fails", {{"get_list_a2"}, {"unify_void_2"}},
       [&] { A(2) = atom("p"); }, nullptr, -1},
  });
}

// Boxes are compared word by word, header included, and not by numeric value: 0.0 and -0.0 differ
// in the sign bit and so do not match. Binding a variable copies the whole box, 8 bytes for an
// integer (header and one word) and 12 for a float (header and two words).
TEST_F(MachineGet, BoxedConstants) {
  struct BoxCase {
    const char* title;
    std::vector<uint32_t> code_box;
    const char* argument;  // null: an unbound variable
    int status;
    uint32_t heap_bytes;
  };
  const BoxCase cases[] = {
      {"equal integer boxes", {BOX_INTEGER, 500000000}, "500000000", 0, 0},
      {"different integer boxes", {BOX_INTEGER, 500000000}, "500000001", -1, 0},
      {"a box never equals a small integer", {BOX_INTEGER, 5}, "5", -1, 0},
      {"0.0 against -0.0 fails", {BOX_FLOAT, 0, 0}, "-0.0", -1, 0},
      {"1.5 against 1.5", {BOX_FLOAT, 0, 0x3FF80000}, "1.5", 0, 0},
      {"a list fails", {BOX_FLOAT, 0, 0x3FF80000}, "[a]", -1, 0},
      {"an unbound variable gets a copy of an integer box", {BOX_INTEGER, 500000000}, nullptr, 0, 8},
      {"an unbound variable gets a copy of a float box", {BOX_FLOAT, 1, 2}, nullptr, 0, 12},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.title);
    reset();
    Label start = a.label(), box = a.label();
    a.bind(start);
    a.op("get_boxed_a1", {Operand::box(box)});
    // Ends execution before the box, which is data placed in the code area right behind it.
    a.op("proceed");
    // The box is addressed with a tag in the low bits, as in `a.address(box) + 1` below, so its
    // address must be a multiple of 4.
    a.align4();
    a.bind(box);
    for (uint32_t w : c.code_box) a.word32(w);
    finish();
    Addr v = 0;
    A(1) = c.argument ? term(c.argument) : (v = heap_var());
    // Read after the argument is built, since a boxed argument takes heap space too; the
    // difference then counts only what the instruction allocates.
    uint32_t h = machine.H;
    ASSERT_EQ(run(start), c.status);
    if (c.status == 0) {
      EXPECT_EQ(machine.H - h, c.heap_bytes);
    }
    // `v` is nonzero only in the cases with an unbound argument, where the new box starts at the
    // old heap top.
    if (v) {
      EXPECT_EQ(word(v), h + 1);
      EXPECT_EQ(word(h), c.code_box[0]);
      EXPECT_NE(word(v), a.address(box) + 1);  // a copy, not the code's box
    }
  }
}

TEST_F(MachineGet, FusedFactEndings) {
  Addr v4 = 0;
  run_cases({
      {"get_constants_proceed_a2 returns behind the size word",
       {{"get_constants_proceed_a2", {C(atom("x"))}}},
       [&] { A(2) = atom("x"); },
       [&] { EXPECT_EQ(reg(frame::E), bottom_e); }},
      {"get_constants_proceed_a4 matches all three",
       {{"get_constants_proceed_a4", {C(atom("x")), C(atom("y")), C(atom("z"))}}},
       [&] {
         A(2) = atom("x");
         // An unbound argument between two matching ones is bound to its constant instead of
         // compared.
         A(3) = heap_var();
         A(4) = atom("z");
       },
       [&] { EXPECT_EQ(show(A(3)), "y"); }},
      {"get_constants_proceed_a4: A4 bound, then A3 mismatches, binding undone",
       {{"get_constants_proceed_a4", {C(atom("x")), C(atom("y")), C(atom("z"))}}},
       [&] {
         A(2) = atom("x");
         A(3) = atom("other");
         A(4) = v4 = heap_var();
         // Puts A4's variable below HB so that its binding is trailed; without an entry the
         // failure could not restore it. An unbound cell refers to itself, which is what the check
         // on v4 looks for.
         reg(frame::HB) = machine.H;
       },
       [&] { EXPECT_EQ(word(v4), v4); }, -1},
  });
}

TEST_F(MachineGet, DebugEndingRestoresTheCallSiteFromAPrefix) {
  Label fact = a.label(), caller = a.label(), after_call = a.label();
  a.align4();
  a.bind(fact);
  a.op("get_constants_proceed_a2_debug", {C(atom("x"))});
  Addr p = procedure(2, fact);
  a.bind(caller);
  a.op("allocate_debug");
  a.op("put_constant_a2", {C(atom("x"))});
  a.op("call", {Proc(p), Imm(16)});
  a.bind(after_call);
  a.op("deallocate_proceed_debug");
  finish();
  // Set before the run because allocate_debug saves the cell's value at that moment.
  engine_cells().call_site = 1234;
  ASSERT_EQ(run(caller), 0);
  // The environment made by allocate_debug carried the call site 1234; the
  // debug ending put it back, and so did the return from the caller (the
  // bottom environment has no prefix, so the cell keeps that value).
  EXPECT_EQ(engine_cells().call_site, 1234u);
}

}  // namespace
}  // namespace vr::test
