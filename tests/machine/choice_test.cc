// Choice points: clause chains tried in order with try, retry and trust,
// disjunctions, protected calls, backtracking with untrailing (also across
// trail blocks), and every cut form.
#include "control/engine_state.h"
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

class MachineChoice : public MachineTest {
 protected:
  // A query p(X) for a procedure of one argument: the answer is left in Y1
  // of the query's environment, which the choice points keep alive.
  Label query_of(Addr p, unsigned arity = 1) {
    Label q = a.label();
    a.bind(q);
    a.op("allocate");
    a.op("put_variable_y1_a1");
    for (unsigned k = 2; k <= arity; ++k) a.op("put_variable_x", {X(k + 4 > 9 ? k : k)});
    a.op("call", {Proc(p), Imm(16)});
    a.op("put_value_y1_x", {X(9)});
    a.op("deallocate_proceed");
    return q;
  }
  std::string answer() { return show(A(9)); }
  // A fact p(c): get_constant_a1 c then proceed.
  std::function<void()> fact(const char* c) {
    return [this, c] {
      a.op("get_constant_a1", {C(atom(c))});
      a.op("proceed");
    };
  }
};

TEST_F(MachineChoice, ClausesGiveAllSolutionsInOrder) {
  Addr p = chain(1, {fact("a"), fact("b"), fact("c")});
  Label q = query_of(p);
  finish();
  EXPECT_EQ(solutions(q, [&] { return answer(); }), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(reg(frame::B), bottom_b);  // trust popped the choice point
  EXPECT_EQ(reg(frame::TR), global[0] + block::TRAIL_BOTTOM);
}

TEST_F(MachineChoice, RetryAndTrustRestoreTheArguments) {
  // q(X, Y): clauses that clobber A2 before failing, then one that succeeds.
  auto clobber_and_fail = [&] {
    a.op("put_constant_a2", {C(atom("junk"))});
    a.op("fail");
  };
  Addr q2 = chain(2, {clobber_and_fail, clobber_and_fail, [&] {
                        a.op("get_value_a2_a1");
                        a.op("proceed");
                      }});
  Label start = a.label();
  a.bind(start);
  a.op("put_constant_a1", {C(atom("k"))});
  a.op("put_constant_a2", {C(atom("k"))});
  a.op("execute", {Proc(q2)});
  finish();
  EXPECT_EQ(run(start), 0);
  EXPECT_EQ(A(2), atom("k"));
  EXPECT_EQ(reg(frame::B0), bottom_b);  // trust set B0 to the B before the try
  EXPECT_EQ(reg(frame::HB), word(bottom_b - cp::H));
}

TEST_F(MachineChoice, ArityNSavesTheXArgumentsDownToTheZeroWord) {
  // r/7 with three clauses: the first two clobber A5-A7 and fail.
  auto clobber_and_fail = [&] {
    a.op("put_constant_x", {X(5), C(atom("junk"))});
    a.op("put_constant_x", {X(7), C(atom("junk"))});
    a.op("put_constant_x", {X(8), C(atom("untouched"))});
    a.op("fail");
  };
  Addr r = chain(7, {clobber_and_fail, clobber_and_fail, [&] { a.op("proceed"); }});
  Label start = a.label();
  a.bind(start);
  for (unsigned k = 1; k <= 7; ++k) a.op(k <= 4 ? "put_constant_a" + std::to_string(k) : "put_constant_x",
                                         k <= 4 ? std::vector<Operand>{C(integer(int(k)))}
                                                : std::vector<Operand>{X(k), C(integer(int(k)))});
  a.op("put_constant_x", {X(8), C(atom("eight"))});
  a.op("execute", {Proc(r)});
  finish();
  ASSERT_EQ(run(start), 0);
  for (unsigned k = 1; k <= 7; ++k) EXPECT_EQ(A(k), integer(int(k))) << k;
  EXPECT_EQ(A(8), atom("untouched"));  // A8 is not an argument of r/7
  EXPECT_EQ(machine.acc, r);           // trust_arityn leaves the pred_ref
}

TEST_F(MachineChoice, DisjunctionsRunTheirBranchesInOrder) {
  // d(X) :- ( X = a ; X = b ; X = c ).  The branches find X in Y1.
  Label d_entry = a.label(), alt2 = a.label(), alt3 = a.label();
  auto branch = [&](const char* c) {
    a.op("put_value_y1_a1");
    a.op("get_constant_a1", {C(atom(c))});
    a.op("deallocate_proceed");
  };
  a.align4();
  a.bind(d_entry);
  a.op("allocate_get_variable_y1_a1");
  a.op("push_choice", {Imm(16), Operand::to(alt2)});
  branch("a");
  a.bind(alt2);
  a.op("retry_me_else", {Operand::to(alt3)});
  branch("b");
  a.bind(alt3);
  a.op("trust_me", {Operand::u32(0)});
  branch("c");
  Addr d = procedure(1, d_entry);
  Label q = query_of(d);
  finish();
  EXPECT_EQ(solutions(q, [&] { return answer(); }), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(reg(frame::B), bottom_b);
}

TEST_F(MachineChoice, DebugDisjunctionsKeepTheCallSite) {
  // The debug forms save V9000023 below the choice point and put it back in
  // each later branch.
  Label d_entry = a.label(), alt2 = a.label();
  a.align4();
  a.bind(d_entry);
  a.op("allocate_get_variable_y1_a1");
  a.op("push_choice_debug", {Imm(16), Operand::to(alt2)});
  a.op("put_value_y1_a1");
  a.op("get_constant_a1", {C(atom("a"))});
  a.op("deallocate_proceed");
  a.bind(alt2);
  a.op("trust_me_debug", {Operand::u32(0)});
  a.op("put_value_y1_a1");
  a.op("get_constant_a1", {C(atom("b"))});
  a.op("deallocate_proceed");
  Addr d = procedure(1, d_entry);
  Label q = query_of(d);
  finish();
  engine_cells().call_site = 555;
  std::vector<std::string> got;
  for (int status = run(q); status == 0; status = run(next_solution)) {
    got.push_back(answer() + "@" + std::to_string(engine_cells().call_site));
    engine_cells().call_site = 1;  // changed between solutions
  }
  // trust_me_debug put the saved call site back before the second branch.
  EXPECT_EQ(got, (std::vector<std::string>{"a@555", "b@555"}));
}

TEST_F(MachineChoice, PushChoicePlacesAtEPlusItsOwnSize) {
  Label start = a.label(), alt = a.label();
  a.bind(start);
  a.op("push_choice", {Imm(100), Operand::to(alt)});
  a.op("proceed");
  a.bind(alt);
  a.op("trust_me", {Operand::u32(0)});
  a.op("proceed");
  finish();
  reg(frame::B) = reg(frame::E);  // B not above E
  reg(frame::CP) = continuation;
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(reg(frame::B), bottom_e + 100 + 24);
}

TEST_F(MachineChoice, BacktrackingUndoesBindingsThroughTheTrail) {
  // p(X, Y): first clause binds Y (an older heap variable) then fails.
  Addr p = chain(2, {[&] {
                       a.op("get_constant_a2", {C(atom("bound"))});
                       a.op("fail");
                     },
                     [&] { a.op("proceed"); }});
  Label start = a.label();
  a.bind(start);
  a.op("execute", {Proc(p)});
  finish();
  Addr y = heap_var();
  reg(frame::HB) = machine.H;
  A(2) = y;
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(word(y), y);
  EXPECT_EQ(reg(frame::TR), global[0] + block::TRAIL_BOTTOM);
}

TEST_F(MachineChoice, UntrailingFollowsTheLinkIntoThePreviousBlock) {
  // The first clause binds an old variable, moves the heap to the next block
  // (check_heap near the margin), binds another, then fails.
  Addr p = chain(2, {[&] {
                       a.op("get_constant_a1", {C(atom("one"))});
                       a.op("check_heap");
                       a.op("get_constant_a2", {C(atom("two"))});
                       a.op("fail");
                     },
                     [&] { a.op("proceed"); }});
  Label start = a.label();
  a.bind(start);
  a.op("execute", {Proc(p)});
  finish();
  Addr x = heap_var(), y = heap_var();
  reg(frame::HB) = machine.H;
  A(1) = x;
  A(2) = y;
  // Leave less than the margin after the try's choice point: check_heap moves.
  machine.H = reg(frame::TR) - margin::HEAP;
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(word(x), x);
  EXPECT_EQ(word(y), y);
  EXPECT_EQ(reg(frame::TR), global[0] + block::TRAIL_BOTTOM);
  EXPECT_EQ(word(global[1] + block::TRAIL_LINK), global[0] + block::TRAIL_BOTTOM - 4);
}

TEST_F(MachineChoice, CutFormsPruneExactly) {
  // m(X): three solutions a, b, c.
  Addr m = chain(1, {fact("a"), fact("b"), fact("c")});
  // first(X) :- m(X), !.       (cut through the environment's B0)
  Label first_entry = a.label();
  a.align4();
  a.bind(first_entry);
  a.op("allocate");
  a.op("call", {Proc(m), Imm(12)});
  a.op("cut_deallocate_proceed");
  Addr first = procedure(1, first_entry);
  // neck(X) :- !, m(X).  with a second clause neck(z): cut_neck drops it.
  Addr neck = chain(1, {[&] {
                          a.op("cut_neck");
                          a.op("execute", {Proc(m)});
                        },
                        fact("z")});
  // onlya(a) :- !.  onlya(b).  (cut_proceed)
  Addr onlya = chain(1, {[&] {
                           a.op("get_constant_a1", {C(atom("a"))});
                           a.op("cut_proceed");
                         },
                         fact("b")});
  // mid(X) :- m(X), cut back to B0 inside the body with `cut`, then proceed.
  Label mid_entry = a.label();
  a.align4();
  a.bind(mid_entry);
  a.op("allocate");
  a.op("call", {Proc(m), Imm(12)});
  a.op("cut");
  a.op("deallocate_proceed");
  Addr mid = procedure(1, mid_entry);
  Label q1 = query_of(first), q2 = query_of(neck), q3 = query_of(onlya), q4 = query_of(mid);
  finish();
  auto ans = [&] { return answer(); };
  EXPECT_EQ(solutions(q1, ans), (std::vector<std::string>{"a"}));
  EXPECT_EQ(solutions(q2, ans), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(solutions(q3, ans), (std::vector<std::string>{"a"}));
  EXPECT_EQ(solutions(q4, ans), (std::vector<std::string>{"a"}));
}

TEST_F(MachineChoice, CutKeepsOlderChoicePointsAndTidiesTheTrail) {
  // outer(X) has two clauses; its first calls first-like inner that binds an
  // old variable while a choice point exists, then cuts it.
  Addr m = chain(1, {fact("a"), fact("b")});
  Label inner_entry = a.label();
  a.align4();
  a.bind(inner_entry);
  a.op("allocate");
  a.op("call", {Proc(m), Imm(12)});
  a.op("cut_deallocate_proceed");
  Addr inner = procedure(1, inner_entry);
  Addr outer = chain(1, {[&] { a.op("execute", {Proc(inner)}); }, fact("second")});
  Label q = query_of(outer);
  finish();
  std::vector<std::string> got;
  int status = run(q);
  ASSERT_EQ(status, 0);
  got.push_back(answer());
  // After the cut, outer's choice point remains; the binding of X stays on
  // the trail (X is older than it), nothing newer does.
  uint32_t entries = (global[0] + block::TRAIL_BOTTOM - reg(frame::TR)) / 4;
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(reg(frame::HB), word(reg(frame::B) - cp::H));
  for (status = run(next_solution); status == 0; status = run(next_solution)) got.push_back(answer());
  EXPECT_EQ(got, (std::vector<std::string>{"a", "second"}));
}

TEST_F(MachineChoice, CutTidiesATrailSpreadOverTwoBlocks) {
  Label start = a.label(), alt = a.label();
  a.bind(start);
  a.op("push_choice", {Imm(16), Operand::to(alt)});
  a.op("get_constant_a1", {C(atom("one"))});  // X: older than the bottom choice point
  a.op("get_constant_a2", {C(atom("mid"))});  // Z: newer than it
  a.op("check_heap");                          // the heap and trail move to block 1
  a.op("get_constant_a3", {C(atom("two"))});  // Y: older than the bottom choice point
  a.op("cut_neck");
  a.op("proceed");
  a.bind(alt);
  a.op("trust_me", {Operand::u32(0)});
  a.op("proceed");
  finish();
  Addr x = heap_var(), y = heap_var();
  word(bottom_b - cp::H) = machine.H;  // x and y are older than the bottom choice point
  reg(frame::HB) = machine.H;
  Addr z = heap_var();
  A(1) = x;
  A(2) = z;
  A(3) = y;
  Addr tr0 = reg(frame::TR);
  machine.H = tr0 - margin::HEAP;
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(reg(frame::B), bottom_b);
  // Block 1 keeps y's entry; its link leads to block 0, which keeps only x's.
  EXPECT_EQ(reg(frame::TR), global[1] + block::TRAIL_BOTTOM - 4);
  EXPECT_EQ(word(reg(frame::TR)), y);
  Addr link = word(global[1] + block::TRAIL_LINK);
  EXPECT_EQ(link, tr0 - 4);
  EXPECT_EQ(word(link), x);
  // Backtracking to the bottom choice point undoes exactly those two.
  EXPECT_EQ(run(next_solution), -1);
  EXPECT_EQ(word(x), x);
  EXPECT_EQ(word(y), y);
  EXPECT_EQ(reg(frame::TR), tr0);
}

class MachineCleanup : public MachineChoice {
 protected:
  static inline std::vector<int32_t> states;
  static inline std::vector<Addr> blocks;
  static int popper() {
    states.push_back(engine_state());
    blocks.push_back(engine_cells().register_block_ptr);
    return 0;
  }
  void SetUp() override {
    MachineChoice::SetUp();
    states.clear();
    blocks.clear();
    set_cleanup_popper(popper);
  }
  void TearDown() override {
    set_cleanup_popper(nullptr);
    MachineChoice::TearDown();
  }
  void push_trail(uint32_t entry) {
    reg(frame::TR) -= 4;
    word(reg(frame::TR)) = entry;
  }
};

TEST_F(MachineCleanup, BacktrackingRunsCleanupEntriesOnTheWay) {
  Label start = a.label(), alt = a.label();
  a.bind(start);
  a.op("allocate");
  a.op("push_choice", {Imm(12), Operand::to(alt)});
  a.op("deallocate_proceed");
  a.bind(alt);
  a.op("trust_me", {Operand::u32(0)});
  a.op("deallocate_proceed");
  finish();
  ASSERT_EQ(run(start), 0);
  Addr tr = reg(frame::TR);
  Addr v = heap_var();
  word(v) = atom("bound");
  push_trail(0);
  push_trail(v);
  push_trail(0);
  ASSERT_EQ(run(next_solution), 0);
  EXPECT_EQ(states, (std::vector<int32_t>{2, 2}));
  // Each callback ran with the registers in a register block placed a
  // nested emulator frame above the local-stack top.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_GE(blocks[0], reg(frame::B) + frame::SIZE + regblock::SIZE);
  EXPECT_EQ(engine_cells().register_block_ptr, 0u);
  EXPECT_EQ(word(v), v);
  EXPECT_EQ(reg(frame::TR), tr);
}

TEST_F(MachineCleanup, CutRunsDroppedCleanupsAndCutNeckKeepsThem) {
  for (const char* cut : {"cut_proceed", "cut_neck"}) {
    SCOPED_TRACE(cut);
    reset();
    states.clear();
    set_cleanup_popper(popper);
    Label start = a.label(), alt = a.label(), cut_at = a.label();
    a.bind(start);
    a.op("push_choice", {Imm(16), Operand::to(alt)});
    a.op("proceed");
    a.bind(alt);
    a.op("trust_me", {Operand::u32(0)});
    a.op("proceed");
    a.bind(cut_at);
    a.op(cut);
    a.op("proceed");
    finish();
    ASSERT_EQ(run(start), 0);
    Addr tr = reg(frame::TR);
    push_trail(0);
    push_trail(0);
    reg(frame::B0) = bottom_b;
    ASSERT_EQ(run(cut_at), 0);
    EXPECT_EQ(reg(frame::B), bottom_b);
    EXPECT_EQ(machine_cells().pending_cleanups, 0u);
    if (std::string(cut) == "cut_neck") {
      EXPECT_TRUE(states.empty());
      EXPECT_EQ(reg(frame::TR), tr - 8);  // both entries stay for backtracking
    } else {
      EXPECT_EQ(states.size(), 2u);
      EXPECT_EQ(reg(frame::TR), tr);
    }
  }
}

TEST_F(MachineChoice, CutToAChoicePointValue) {
  // g(X) :- get_choice_value, m(X), cut_to_value: the accumulator carries the reference.
  Addr m = chain(1, {fact("a"), fact("b")});
  Label g_entry = a.label();
  a.align4();
  a.bind(g_entry);
  a.op("allocate");
  a.op("get_choice_value");
  a.op("call", {Proc(m), Imm(12)});
  a.op("deallocate");
  a.op("proceed");
  Addr g = procedure(1, g_entry);
  Label q = query_of(g);
  Label cut_entry = a.label();
  a.bind(cut_entry);
  a.op("cut_to_value");
  a.op("proceed");
  finish();
  ASSERT_EQ(run(q), 0);
  uint32_t ref = choice_point_ref(bottom_b);
  EXPECT_EQ(ref & 0x1FFF, 0u);  // block number 0
  EXPECT_EQ(choice_point_of_ref(reg(frame::B), ref), bottom_b);
  EXPECT_GT(reg(frame::B), bottom_b);
  machine.acc = make_small_int(int32_t(ref));
  reg(frame::CP) = continuation;
  ASSERT_EQ(run(cut_entry), 0);
  EXPECT_EQ(reg(frame::B), bottom_b);
}

TEST_F(MachineChoice, CommitIfThenAndFailToCBoundary) {
  // prot :- push_choice L, call m, commit_if_then L ... ; L: pop_choice_fail, error branch.
  Addr m = chain(1, {fact("a"), fact("b")});
  Label prot_entry = a.label(), handler = a.label(), error_branch = a.label();
  a.align4();
  a.bind(prot_entry);
  a.op("allocate");
  a.op("put_variable_y1_a1");
  a.op("push_choice", {Imm(16), Operand::to(handler)});
  a.op("call", {Proc(m), Imm(16)});
  a.op("commit_if_then", {Operand::to(handler)});
  a.op("put_value_y1_x", {X(9)});
  a.op("deallocate_proceed");
  a.bind(handler);
  a.op("pop_choice_fail");
  a.bind(error_branch);
  a.op("put_constant_x", {X(9), C(atom("error"))});
  a.op("deallocate_proceed");
  Addr prot = procedure(0, prot_entry);
  Label q = a.label();
  a.bind(q);
  a.op("execute", {Proc(prot)});
  // An error raised inside m: fail_to_c_boundary resumes the construct's error branch.
  Addr raising = chain(1, {[&] { a.op("fail_to_c_boundary"); }});
  Label prot2_entry = a.label(), handler2 = a.label();
  a.align4();
  a.bind(prot2_entry);
  a.op("allocate");
  a.op("push_choice", {Imm(16), Operand::to(handler2)});
  a.op("call", {Proc(raising), Imm(16)});
  a.op("commit_if_then", {Operand::to(handler2)});
  a.op("deallocate_proceed");
  a.bind(handler2);
  a.op("pop_choice_fail");
  a.op("put_constant_x", {X(9), C(atom("error"))});
  a.op("deallocate_proceed");
  Addr prot2 = procedure(0, prot2_entry);
  Label q2 = a.label();
  a.bind(q2);
  a.op("execute", {Proc(prot2)});
  // Outside any construct the boundary is the query's own: status -2.
  Label q3 = a.label();
  a.bind(q3);
  a.op("execute", {Proc(raising)});
  finish();
  // The call succeeded leaving a choice point: commit_if_then keeps it.
  EXPECT_EQ(solutions(q, [&] { return answer(); }), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(reg(frame::B), bottom_b);
  EXPECT_EQ(run(q2), 0);
  EXPECT_EQ(answer(), "error");
  EXPECT_EQ(run(q3), EXIT_ERROR_STATUS);
}

}  // namespace
}  // namespace vr::test
