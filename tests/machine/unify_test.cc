// Unify instructions in read mode (S walks an existing term) and in write
// mode (cells pushed at H), and the passage of write mode through allocate.
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

// Runs short listings of unify instructions against a small term and looks at argument registers,
// Y variables, heap cells, heap growth and trail entries afterwards. A leading get or put
// instruction picks the mode: a get on an existing term reads its cells in order, while a put, or
// a get_structure on an unbound variable, pushes new cells from h0 on. The table cases give a
// listing, an optional setup, an optional check and, where failure is expected, the status -1. The
// last two tests lay their code by hand because they need control of S or a box inside the code.
class MachineUnify : public MachineTest {};

TEST_F(MachineUnify, ReadMode) {
  // Shared by a case's setup and check, which both capture it by reference: the setup stores the
  // variable's address and the check compares with it.
  Addr v = 0;
  run_cases({
      {"unify_void_n 4 skips one cell like unify_void_1",
       {{"get_structure_a1", {F(functor("f", 2))}}, {"unify_void_n", {Imm(4)}}, {"unify_variable_a2"}},
       [&] { A(1) = term("f(a, b)"); },
       [&] { EXPECT_EQ(A(2), atom("b")); }},
      {"unify_variable_a1 copies a reference unchanged",
       {{"get_structure_a1", {F(functor("f", 1))}}, {"unify_variable_a1"}},
       [&] {
         v = heap_var();
         A(1) = term("f(X)");
         // Without this store the argument would be its own unbound cell. The extra reference
         // shows that the cell's content is copied, neither dereferenced nor replaced by the
         // cell's address.
         word(struct_address(A(1)) + 4) = v;  // the argument cell refers to v
       },
       [&] { EXPECT_EQ(A(1), v); }},
      {"unify_variable_a1_a1 leaves the second cell",
       {{"get_structure_a1", {F(functor("f", 2))}}, {"unify_variable_a1_a1"}},
       [&] { A(1) = term("f(a, b)"); },
       [&] { EXPECT_EQ(A(1), atom("b")); }},
      {"unify_variable_x_x: the first operand names the first cell",
       {{"get_list_a1"}, {"unify_variable_x_x", {X(6), X(5)}}},
       [&] { A(1) = term("[h|t]"); },
       [&] {
         // The operands are given as X6, X5, so a swap of the two would leave h in A5 and t in A6.
         EXPECT_EQ(A(6), atom("h"));
         EXPECT_EQ(A(5), atom("t"));
       }},
      {"unify_variable_y1 in read mode: no trail entry",
       {{"get_list_a1"}, {"unify_variable_y1"}, {"unify_void_1"}},
       [&] { A(1) = term("[h|t]"); },
       [&] {
         EXPECT_EQ(Yv(1), atom("h"));
         EXPECT_EQ(trail_entries(), 0u);
       }},
      {"unify_value_a2 unifies with the cell",
       {{"get_list_a1"}, {"unify_value_a2"}, {"unify_value_a2"}},
       [&] {
         // Both cells share X: the first unify_value_a2 binds it to k through the head, and the
         // second must then meet k in the tail.
         A(1) = term("[X|X]");
         A(2) = atom("k");
       },
       [&] { EXPECT_EQ(show(A(1)), "[k|k]"); }},
      {"unify_local_value_y1 reads like unify_value",
       {{"get_list_a1"}, {"unify_local_value_y1"}, {"unify_void_1"}},
       [&] {
         // The head a differs from Y1's c, so the run has to end in failure; an instruction that
         // merely loaded Y1 would succeed.
         A(1) = term("[a|b]");
         Yv(1) = atom("c");
       },
       nullptr, -1},
      {"unify_constant binds a heap variable at HB: no trail",
       {{"get_list_a1"}, {"unify_constant", {C(integer(3))}}, {"unify_void_1"}},
       [&] { A(1) = term("[X|t]"); },
       [&] {
         EXPECT_EQ(show(A(1)), "[3|t]");
         EXPECT_EQ(trail_entries(), 0u);
       }},
      {"unify_constant binds a heap variable below HB: one entry",
       {{"get_list_a1"}, {"unify_constant", {C(integer(3))}}, {"unify_void_1"}},
       [&] {
         A(1) = term("[X|t]");
         // Raising HB to the heap top makes X older than the choice point, so its binding must be
         // trailed. In the previous case HB is left alone and nothing is trailed.
         reg(frame::HB) = machine.H;
       },
       [&] { EXPECT_EQ(trail_entries(), 1u); }},
      {"unify_nil against a non-empty list fails",
       {{"get_list_a1"}, {"unify_void_1"}, {"unify_nil"}},
       [&] { A(1) = term("[a, b]"); },
       nullptr, -1},
      {"unify_structure on another functor fails",
       {{"get_list_a1"}, {"unify_void_1"}, {"unify_structure", {F(functor("g", 1))}}, {"unify_void_1"}},
       [&] { A(1) = term("[a|h(b)]"); },
       nullptr, -1},
      {"unify_structure on an unbound cell builds behind the functor",
       {{"get_list_a1"}, {"unify_void_1"}, {"unify_structure", {F(functor("g", 1))}},
        {"unify_constant", {C(atom("z"))}}},
       [&] { A(1) = term("[a|T]"); },
       [&] {
         EXPECT_EQ(show(A(1)), "[a|g(z)]");
         // One functor word and one argument cell, 4 bytes each. The functor lies at h0 itself, so
         // the list's tail is bound to the new structure without any extra cell.
         EXPECT_EQ(heap_growth(), 8u);
         EXPECT_EQ(word(h0), functor("g", 1));
       }},
      {"unify_list walks a list in one straight sequence",
       {{"get_list_a1"}, {"unify_constant", {C(integer(1))}}, {"unify_list"},
        {"unify_constant", {C(integer(2))}}, {"unify_nil"}},
       [&] { A(1) = term("[1, 2]"); },
       [&] { EXPECT_EQ(heap_growth(), 0u); }},
  });
}

TEST_F(MachineUnify, WriteMode) {
  Addr l = 0;
  run_cases({
      {"unify_void_n 12 pushes three cells",
       {{"put_structure_a1", {F(functor("f", 3))}}, {"unify_void_n", {Imm(12)}}},
       nullptr,
       [&] {
         // The operand counts bytes: 12 gives three cells, and with the functor word 4 + 12 = 16.
         // Each cell must refer to itself, which is how an unbound variable is stored.
         EXPECT_EQ(heap_growth(), 16u);
         for (Addr c = h0 + 4; c < h0 + 16; c += 4) EXPECT_EQ(word(c), c);
       }},
      {"unify_void_n 4 behaves like unify_void_1",
       {{"put_structure_a1", {F(functor("f", 1))}}, {"unify_void_n", {Imm(4)}}},
       nullptr,
       [&] { EXPECT_EQ(heap_growth(), 8u); }},
      {"two write-mode unify_variable_y1 with E below B: two trail entries",
       {{"put_structure_a1", {F(functor("f", 2))}}, {"unify_variable_y1"}, {"unify_variable_y1"}},
       nullptr,
       [&] {
         EXPECT_EQ(trail_entries(), 2u);
         // The second instruction overwrites Y1, which ends up referring to the second argument
         // cell: functor at h0, arguments at h0 + 4 and h0 + 8.
         EXPECT_EQ(Yv(1), h0 + 8);
       }},
      {"unify_variable_y1 with E at or above B: none",
       {{"put_structure_a1", {F(functor("f", 1))}}, {"unify_variable_y1"}},
       [&] { reg(frame::B) = bottom_e; },
       [&] { EXPECT_EQ(trail_entries(), 0u); }},
      {"unify_value_a1 pushes a reference unchanged",
       {{"put_structure_a2", {F(functor("f", 1))}}, {"unify_value_a1"}},
       [&] { A(1) = l = local_var(3); },
       [&] { EXPECT_EQ(word(h0 + 4), l); }},
      {"unify_local_value_a1 moves an unbound local variable to the heap",
       {{"put_structure_a2", {F(functor("f", 1))}}, {"unify_local_value_a1"}},
       [&] { A(1) = l = local_var(3); },
       [&] {
         // The binding runs from the local variable to the new heap cell, so the heap holds no
         // reference into the environment. unify_value_a1 in the case before does leave such a
         // reference.
         EXPECT_EQ(word(l), h0 + 4);
         EXPECT_EQ(word(h0 + 4), h0 + 4);
         EXPECT_EQ(trail_entries(), 1u);
         EXPECT_EQ(heap_growth(), 8u);
       }},
      {"unify_local_value_a1 pushes an atom found through references",
       {{"put_structure_a2", {F(functor("f", 1))}}, {"unify_local_value_a1"}},
       [&] {
         // The pushed cell must hold the atom itself rather than a reference to c.
         Addr c = heap_var();
         word(c) = atom("m");
         A(1) = c;
       },
       [&] { EXPECT_EQ(word(h0 + 4), atom("m")); }},
      {"unify_local_value_a1 refers to an unbound heap variable",
       {{"put_structure_a2", {F(functor("f", 1))}}, {"unify_local_value_a1"}},
       [&] { A(1) = l = heap_var(); },
       [&] {
         // A variable already on the heap needs no move: the new cell refers to it, and it stays
         // unbound.
         EXPECT_EQ(word(h0 + 4), l);
         EXPECT_EQ(word(l), l);
         EXPECT_EQ(heap_growth(), 8u);
       }},
      {"unify_structure and unify_list nest in place",
       {{"put_structure_a1", {F(functor("f", 1))}}, {"unify_structure", {F(functor("g", 1))}},
        {"unify_list"}, {"unify_constant", {C(atom("a"))}}, {"unify_nil"}},
       nullptr,
       [&] {
         EXPECT_EQ(show(A(1)), "f(g([a]))");
         // Three pieces of 8 bytes: f/1 with its argument, g/1 with its argument, and one list
         // cell of head and tail.
         EXPECT_EQ(heap_growth(), 24u);
       }},
      {"allocate passes write mode on",
       {{"get_structure_a1", {F(functor("f", 2))}}, {"allocate"}, {"unify_variable_y1"},
        {"unify_variable_y2"}, {"deallocate"}},
       [&] { A(1) = heap_var(); },
       [&] {
         // Only the start is compared, since the rest of the text shows unbound variables. The
         // growth of 12, a functor and two cells, proves that both unify instructions after
         // allocate still pushed.
         EXPECT_EQ(show(A(1)).substr(0, 2), "f(");
         EXPECT_EQ(heap_growth(), 12u);
       }},
      {"allocate_unify_variable_y1 in write mode keeps write mode",
       {{"put_list_a1"}, {"allocate_unify_variable_y1"}, {"unify_constant", {C(atom("t"))}},
        {"put_value_y1_a2"}, {"deallocate"}},
       nullptr,
       [&] {
         EXPECT_EQ(show(A(1)).substr(0, 1), "[");
         EXPECT_EQ(word(A(2)), A(2));  // Y1 referred to the new head cell
         // The head is the first cell pushed, so Y1, passed on through A2, must be h0. The atom t
         // at h0 + 4 shows that the instruction after the allocation still wrote.
         EXPECT_EQ(A(2), h0);
         EXPECT_EQ(word(h0 + 4), atom("t"));
       }},
  });
}

TEST_F(MachineUnify, LoadAccEndsWriteMode) {
  Label start = listing({{"put_structure_a1", {F(functor("f", 1))}},
                         {"unify_variable_a2"},
                         {"load_acc_a2"},
                         {"unify_variable_a3"}});  // read mode again: a copy of the cell at S
  finish();
  uint32_t h = machine.H;
  // S is aimed well above the 8 bytes the listing pushes, so the structure cannot overwrite the
  // cell prepared there.
  machine.S = h + 100;
  word(h + 100) = atom("read");
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(machine.acc, A(2));
  EXPECT_EQ(A(3), atom("read"));
  // Functor and one argument only. Had write mode lasted past load_acc_a2, the final instruction
  // would have pushed a third cell, giving 12, and A3 would not hold the atom.
  EXPECT_EQ(machine.H - h, 8u);
}

// Three listings refer to one box in the code area: shared and copied build f/1 in write mode, and
// readq matches an existing f/1 against the box.
TEST_F(MachineUnify, Boxes) {
  // f(B) with B a float box laid in code: unify_boxed_shared shares it, unify_boxed copies it.
  Label shared = a.label(), copied = a.label(), readq = a.label(), box = a.label();
  a.bind(shared);
  a.op("put_structure_a1", {F(functor("f", 1))});
  a.op("unify_boxed_shared", {Operand::box(box)});
  a.op("proceed");
  a.bind(copied);
  a.op("put_structure_a2", {F(functor("f", 1))});
  a.op("unify_boxed", {Operand::box(box)});
  a.op("proceed");
  a.bind(readq);
  a.op("get_structure_a1", {F(functor("f", 1))});
  a.op("unify_boxed_shared", {Operand::box(box)});
  a.op("proceed");
  // Term pointers carry their tag in the low address bits, as the + 1 in the check below shows, so
  // the box has to start on a multiple of 4.
  a.align4();
  a.bind(box);
  a.word32(BOX_FLOAT);
  // The double 1.5 with its low word first: 0, then 0x3FF80000.
  a.word32(0);
  a.word32(0x3FF80000);
  finish();
  uint32_t h = machine.H;
  ASSERT_EQ(run(shared), 0);
  EXPECT_EQ(machine.H - h, 8u);
  EXPECT_EQ(word(h + 4), a.address(box) + 1);  // points into code space
  // Taken again because the first run moved the heap top by 8.
  h = machine.H;
  ASSERT_EQ(run(copied), 0);
  // 8 bytes for the structure and 12 for the box, a header word and the two words of the double.
  EXPECT_EQ(machine.H - h, 8u + 12u);
  // The box begins at h + 8, and the structure tag adds 1.
  EXPECT_EQ(word(h + 4), h + 9);  // the copy lies right behind the structure
  EXPECT_EQ(show(A(2)), "f(1.5#)");
  // Read mode: the copy matches the code's box word for word.
  A(1) = A(2);
  EXPECT_EQ(run(readq), 0);
  // 2.5 also has a zero low word, so the header and the first value word agree and only the high
  // word can make the match fail.
  A(1) = term("f(2.5)");
  EXPECT_EQ(run(readq), -1);
}

}  // namespace
}  // namespace vr::test
