// Put instructions: each case is a listing run as a query from the bottom
// environment (E = the bottom environment, B above it), the machine state
// set before it, and the state checked after it.
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

class MachinePut : public MachineTest {};

TEST_F(MachinePut, VariablesAndValues) {
  Addr y1 = 0, y2 = 0;
  // Each case gives a name, a listing, a setup step (nullptr when none is needed) and a check. h0
  // is the heap top once the setup is done, so heap_growth counts only what the listing itself
  // allocates.
  run_cases({
      {"put_variable_a2 makes a heap variable",
       {{"put_variable_a2"}},
       nullptr,
       [&] {
         EXPECT_EQ(A(2), h0);
         // An unbound variable is a cell that holds its own address, so one new variable costs a
         // single 4-byte cell.
         EXPECT_EQ(word(h0), h0);
         EXPECT_EQ(heap_growth(), 4u);
       }},
      {"put_variable_x names an X slot",
       {{"put_variable_x", {X(6)}}},
       nullptr,
       [&] {
         EXPECT_EQ(A(6), h0);
         EXPECT_EQ(heap_growth(), 4u);
       }},
      {"put_variable_y2_a3 makes a permanent variable, no heap cell",
       {{"put_variable_y2_a3"}},
       [&] { y2 = bottom_e + y_offset(2); },
       [&] {
         EXPECT_EQ(word(y2), y2);
         EXPECT_EQ(A(3), y2);
         EXPECT_EQ(heap_growth(), 0u);
         // Making a variable is no binding, so nothing is trailed even though this environment
         // lies below B.
         EXPECT_EQ(trail_entries(), 0u);
       }},
      {"put_variable_y_x: register operand first, then Y",
       {{"put_variable_y_x", {X(5), Y(3)}}},
       nullptr,
       [&] { EXPECT_EQ(A(5), bottom_e + y_offset(3)); }},
      {"put_value_x_a2 copies without dereferencing",
       {{"put_value_x_a2", {X(5)}}},
       [&] { A(5) = bottom_e + y_offset(1); },
       [&] { EXPECT_EQ(A(2), bottom_e + y_offset(1)); }},
      {"put_value_x_x: destination first",
       {{"put_value_x_x", {X(7), X(5)}}},
       [&] { A(5) = atom("q"); },
       [&] { EXPECT_EQ(A(7), atom("q")); }},
      {"put_value_y_x copies a Y variable",
       {{"put_value_y_x", {X(6), Y(4)}}},
       [&] { Yv(4) = integer(-3); },
       [&] { EXPECT_EQ(A(6), integer(-3)); }},
      {"init_y3 makes Y3 unbound",
       {{"init_y3"}},
       [&] { Yv(3) = atom("junk"); },
       [&] { EXPECT_EQ(Yv(3), bottom_e + y_offset(3)); }},
      {"put_unsafe_value_y1_a2 moves an unbound local variable to the heap",
       {{"put_unsafe_value_y1_a2"}},
       [&] { y1 = local_var(1); },
       [&] {
         EXPECT_EQ(A(2), h0);
         EXPECT_EQ(word(h0), h0);
         // The binding runs from the environment to the heap: Y1 now refers to the new cell, so A2
         // stays valid once the environment is dropped.
         EXPECT_EQ(word(y1), h0);
         EXPECT_EQ(trail_entries(), 1u);  // Y1 lies below B
         EXPECT_EQ(newest_trail_entry(), y1);
       }},
      {"put_unsafe_value on a heap variable makes no cell",
       {{"put_unsafe_value_y2_a1"}},
       [&] { Yv(2) = heap_var(); },
       [&] {
         // heap_var() took its cell during the setup, just below h0, so the instruction passes on
         // that existing cell.
         EXPECT_EQ(A(1), h0 - 4);
         EXPECT_EQ(heap_growth(), 0u);
         EXPECT_EQ(trail_entries(), 0u);
       }},
      {"put_unsafe_value twice finds the first heap cell",
       {{"put_unsafe_value_y1_a1"}, {"put_unsafe_value_y1_a2"}},
       [&] { local_var(1); },
       [&] {
         // The first put binds Y1 to a new heap cell; the second dereferences Y1, arrives at that
         // cell and allocates nothing, which leaves 4 bytes in all.
         EXPECT_EQ(A(1), A(2));
         EXPECT_EQ(heap_growth(), 4u);
       }},
      {"put_variable_y1_a1 then put_unsafe_value_y1_a2",
       {{"put_variable_y1_a1"}, {"put_unsafe_value_y1_a2"}},
       nullptr,
       [&] {
         EXPECT_EQ(A(1), bottom_e + y_offset(1));
         // A1 still holds the address of Y1, and only the slot behind it was bound to the heap;
         // both registers therefore lead to the same variable, A1 by one more step.
         EXPECT_EQ(word(A(1)), A(2));
         EXPECT_EQ(A(2), h0);
       }},
  });
}

TEST_F(MachinePut, ConstantsStructuresAndLists) {
  run_cases({
      {"put_constant_a1 with an atom", {{"put_constant_a1", {C(atom("abc"))}}}, nullptr,
       [&] { EXPECT_EQ(A(1), atom("abc")); }},
      {"put_constant_a4 with a negative integer", {{"put_constant_a4", {C(integer(-7))}}}, nullptr,
       [&] { EXPECT_EQ(A(4), integer(-7)); }},
      {"put_constant_x", {{"put_constant_x", {X(9), C(integer(5))}}}, nullptr,
       [&] { EXPECT_EQ(A(9), integer(5)); }},
      {"put_nil_x stores []", {{"put_nil_x", {X(8)}}}, nullptr, [&] { EXPECT_EQ(A(8), ATOM_NIL); }},
      {"put_structure_a1 f/2 and two arguments",
       {{"put_structure_a1", {F(functor("f", 2))}}, {"unify_variable_a2"}, {"unify_value_a2"}},
       nullptr,
       [&] {
         // A structure pointer is the address of the functor word plus tag 1. The functor at h0
         // and the arguments at h0 + 4 and h0 + 8 make up the 12 bytes.
         EXPECT_EQ(A(1), h0 + 1);
         EXPECT_EQ(word(h0), functor("f", 2));
         EXPECT_EQ(heap_growth(), 12u);
         EXPECT_EQ(word(h0 + 8), h0 + 4);  // the second argument refers to the first
       }},
      {"put_list_a3 alone leaves H", {{"put_list_a3"}, {"noop"}}, nullptr,
       [&] {
         // put_list only tags the current heap top with 2; the head and tail cells are pushed by
         // the unify instructions that follow, so without them H does not move.
         EXPECT_EQ(A(3), h0 + 2);
         EXPECT_EQ(heap_growth(), 0u);
       }},
      {"put_list_a3 with head and tail",
       {{"put_list_a3"}, {"unify_constant", {C(atom("h"))}}, {"unify_nil"}},
       nullptr,
       [&] {
         EXPECT_EQ(show(A(3)), "[h]");
         EXPECT_EQ(heap_growth(), 8u);
       }},
      {"the list [1,2] occupies four cells",
       {{"put_list_a1"},
        {"unify_constant", {C(integer(1))}},
        {"unify_list"},
        {"unify_constant", {C(integer(2))}},
        {"unify_nil"}},
       nullptr,
       [&] {
         EXPECT_EQ(A(1), h0 + 2);
         EXPECT_EQ(word(h0), integer(1));
         // unify_list fills the tail of the first pair with a list pointer to the very next cell:
         // the second pair begins at h0 + 8, and tag 2 is added. A pair has no functor word, so
         // two elements take 4 cells, or 16 bytes.
         EXPECT_EQ(word(h0 + 4), h0 + 8 + 2);
         EXPECT_EQ(word(h0 + 8), integer(2));
         EXPECT_EQ(word(h0 + 12), ATOM_NIL);
         EXPECT_EQ(heap_growth(), 16u);
       }},
  });
}

TEST_F(MachinePut, BoxesAreCopiedAfreshEachTime) {
  // The layout puts put_boxed_a2 and put_boxed_a1 in different variants.
  Label ibox = a.label(), fbox = a.label(), start = a.label();
  // Aligning before the noop fixes where start falls relative to a 4-byte boundary, whatever was
  // assembled earlier; dropping either would change which variants are exercised.
  a.align4();
  a.op("noop");
  a.bind(start);
  a.op("put_boxed_a2", {Operand::box(ibox)});
  a.op("put_boxed_a1", {Operand::box(ibox)});
  a.op("put_boxed_x", {X(5), Operand::box(fbox)});
  a.op("proceed");
  // The boxes are data placed after proceed, so control never runs into them. Each begins with its
  // kind word, followed by one word for an integer or two for a double.
  a.align4();
  a.bind(ibox);
  a.word32(BOX_INTEGER);
  a.word32(123456789);
  a.bind(fbox);
  a.word32(BOX_FLOAT);
  // The low word of the double comes first: 0x3FF80000 above a zero word has exponent 0x3FF, a
  // scale of 1, and a top fraction bit worth 0.5.
  a.word32(0);
  a.word32(0x3FF80000);  // 1.5
  finish();
  // Taken before the run, as the boxes are copied upwards from this address.
  uint32_t h = machine.H;
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(A(2), h + 1);
  // Both instructions name the same box in the code, yet the second copy starts 8 bytes after the
  // first: h + 8 plus tag 1 gives h + 9.
  EXPECT_EQ(A(1), h + 9);
  EXPECT_EQ(show(A(1)), "123456789#");
  EXPECT_EQ(show(A(2)), "123456789#");
  EXPECT_EQ(show(A(5)), "1.5#");
  EXPECT_EQ(heap_growth(), 8u + 8u + 12u);
}

TEST_F(MachinePut, FusedConstantCallsAndExecutes) {
  Label callee = a.label(), q1 = a.label(), q2 = a.label(), q3 = a.label();
  a.align4();
  a.bind(callee);
  // This checks the argument: had a fused form not loaded A1 with k, the callee would fail and run
  // would not return 0.
  a.op("get_constant_a1", {C(atom("k"))});
  a.op("proceed");
  Addr p = procedure(1, callee);
  a.bind(q1);
  a.op("allocate");
  // The call form overwrites CP with its own return point, so it needs the environment, from which
  // deallocate_proceed restores the caller's continuation.
  a.op("put_constant_a1_call", {C(atom("k")), Proc(p), Imm(16)});
  a.op("deallocate_proceed");
  a.bind(q2);
  a.op("put_constant_a1_execute", {C(atom("k")), Proc(p)});
  a.bind(q3);
  a.op("allocate");
  // The environment is given up before control passes to the callee, whose proceed then returns
  // straight to the query's continuation.
  a.op("put_constant_a1_deallocate_execute", {C(atom("k")), Proc(p)});
  finish();
  for (Label q : {q1, q2, q3}) {
    reg(frame::CP) = continuation;
    EXPECT_EQ(run(q), 0);
    EXPECT_EQ(machine.acc, p);  // the callee's pred_ref
    // Holds for all three forms: q1 drops its environment after the call, q3 before the jump, and
    // q2 never makes one.
    EXPECT_EQ(reg(frame::E), bottom_e);
  }
  // The execute forms leave CP as the continuation they were given.
  EXPECT_EQ(reg(frame::CP), continuation);
}

}  // namespace
}  // namespace vr::test
