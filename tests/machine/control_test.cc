// Control instructions: returns, environments and their placement in the
// local stack, calls with the heap margin, service calls, calls through
// terms, and the fatal reports of dispatch.
#include "machine/instruction_set.h"
#include "control/engine_state.h"
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

// Each test assembles a short instruction sequence with `a`, calls `finish()`, sets registers and
// memory by hand, then runs from a label and compares the registers, the block words and the
// recorded service reasons with computed values. A run that ends normally returns 0, and a failing
// one returns -1.
class MachineControl : public MachineTest {};

TEST_F(MachineControl, ProceedContinuesBehindTheSizeWord) {
  Label callee = a.label(), caller = a.label();
  a.align4();
  a.bind(callee);
  a.op("proceed");
  Addr p = procedure(0, callee);
  a.bind(caller);
  a.op("allocate");
  a.op("call", {Proc(p), Imm(16)});
  // `here()` is the address just past the call, so the size word 16 occupies the two bytes before
  // it. `proceed` has to step over that word to reach the next instruction.
  Addr behind_call = a.here();
  a.op("put_constant_a1", {C(atom("back"))});
  a.op("deallocate_proceed");
  finish();
  ASSERT_EQ(run(caller), 0);
  EXPECT_EQ(A(1), atom("back"));
  // CP still names the return point inside the caller, although `deallocate_proceed` has since
  // returned through the continuation saved in the environment.
  EXPECT_EQ(reg(frame::CP), behind_call - 2);  // the call's size word
  EXPECT_EQ(machine.acc, p);
}

TEST_F(MachineControl, AllocatePlacement) {
  struct Placement {
    const char* title;
    const char* instruction;
    bool b_above_e;
    uint32_t prefix;
  };
  const Placement cases[] = {
      {"allocate with B above E goes at B", "allocate", true, 0},
      {"allocate with B at E goes at E + the size word at CP", "allocate", false, 0},
      {"allocate_debug lays a two-word prefix", "allocate_debug", false, 8},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.title);
    reset();
    // There is no deallocate in this listing, so E still points at the new environment when the
    // run ends and its cells can be inspected.
    Label start = listing({{c.instruction}, {"put_value_a1_a1"}});
    finish();
    // Making B equal to E selects the other placement rule, where the size of the current
    // environment comes from the code at CP instead of from B.
    if (!c.b_above_e) reg(frame::B) = reg(frame::E);
    uint32_t e = reg(frame::E), b = reg(frame::B);
    // The size word is read as a signed 16-bit value, and all of this is computed before the run
    // because `allocate` changes E. A size word of 16, for example, puts the environment at E +
    // 16.
    uint32_t expected = c.b_above_e ? b : e + uint32_t(int16_t(half(reg(frame::CP))));
    engine_cells().call_site = 77;
    ASSERT_EQ(run(start), 0);
    uint32_t new_e = reg(frame::E);
    EXPECT_EQ(new_e, expected + c.prefix);
    EXPECT_EQ(word(new_e + env::PREV_E), e);
    EXPECT_EQ(word(new_e + env::CP), continuation);
    if (c.prefix) {
      // The prefix lies directly below the new environment: a zero word first, then the call site,
      // here the 77 stored before the run. That is why E ends up 8 bytes higher than without it.
      EXPECT_EQ(word(new_e - 8), 0u);
      EXPECT_EQ(word(new_e - 4), 77u);
    }
  }
}

TEST_F(MachineControl, EnvironmentsCrossIntoTheNextLocalBlock) {
  // The environment goes at B; B is moved so that B + 1136 reaches exactly
  // the end of its block (crosses) or stops one word short (stays).
  for (uint32_t gap : {1136u, 1140u}) {
    SCOPED_TRACE(gap);
    reset();
    // `put_variable_y1_a1` leaves the address of Y1 in A1, which outlives the deallocate and so
    // shows afterwards where the environment had been.
    Label start = listing({{"allocate"}, {"put_variable_y1_a1"}, {"deallocate"}});
    finish();
    Addr b = local[0] + block::SIZE - gap;
    // A choice point at b (copy of the bottom one) keeps backtracking sound.
    for (uint32_t k = 4; k <= 24; k += 4) word(b - k) = word(bottom_b - k);
    reg(frame::B) = b;
    ASSERT_EQ(run(start), 0);
    // A1 names Y1 of the environment that was made.
    if (gap == 1136u) {
      EXPECT_EQ(A(1), local[1] + block::LOCAL_DATA + y_offset(1));
      // The block that was left records b as its saved top, while the environment starts at the
      // data area of the next block.
      EXPECT_EQ(word(local[0] + block::SAVED_TOP), b);
    } else {
      EXPECT_EQ(A(1), b + y_offset(1));
    }
  }
}

TEST_F(MachineControl, NoBlockAboveMeansAServiceCallWithReason6) {
  link_local_ring(false);
  Label start = listing({{"allocate"}, {"put_value_y1_a1"}, {"deallocate"}});
  finish();
  // Only 1000 bytes remain above b, less than the 1136 an environment needs to stay, and the
  // unlinked ring offers no next block to move to.
  Addr b = local[0] + block::SIZE - 1000;
  for (uint32_t k = 4; k <= 24; k += 4) word(b - k) = word(bottom_b - k);
  reg(frame::B) = b;
  // An arbitrary marker: the service call must bring B0 back unchanged.
  reg(frame::B0) = 12345;
  ASSERT_EQ(run(start), 0);
  ASSERT_EQ(service_reasons.size(), 1u);
  EXPECT_EQ(service_reasons[0], 6u);
  EXPECT_EQ(reg(frame::B0), 12345u);  // restored from temporary 1
}

TEST_F(MachineControl, HeapMarginAtCalls) {
  Label callee = a.label(), caller = a.label();
  a.align4();
  a.bind(callee);
  a.op("proceed");
  Addr p = procedure(0, callee);
  a.bind(caller);
  a.op("execute", {Proc(p)});
  finish();
  Addr tr = reg(frame::TR);
  // H + 2072 equal to TR passes without a move.
  machine.H = tr - margin::HEAP;
  ASSERT_EQ(run(caller), 0);
  EXPECT_EQ(machine.H, tr - margin::HEAP);
  // One word more: the heap moves to the next global block without C.
  machine.H = tr - margin::HEAP + 4;
  ASSERT_EQ(run(caller), 0);
  EXPECT_EQ(machine.H, global[1] + block::GLOBAL_DATA);
  EXPECT_EQ(reg(frame::TR), global[1] + block::TRAIL_BOTTOM);
  EXPECT_EQ(word(global[1] + block::TRAIL_LINK), tr);
  EXPECT_EQ(word(global[0] + block::SAVED_TOP), tr - margin::HEAP + 4);
  // With a linked block available, the move must not involve the service handler.
  EXPECT_TRUE(service_reasons.empty());
}

TEST_F(MachineControl, HeapMarginWithoutABlockAboveMakesAServiceCall) {
  link_global_ring(false);
  Label callee = a.label(), caller = a.label();
  a.align4();
  a.bind(callee);
  a.op("proceed");
  Addr p = procedure(0, callee);
  a.bind(caller);
  a.op("put_constant_a1_execute", {C(atom("x")), Proc(p)});
  finish();
  machine.H = reg(frame::TR) - margin::HEAP + 4;
  reg(frame::B0) = 999;
  machine.acc2 = 5;
  ASSERT_EQ(run(caller), 0);
  ASSERT_EQ(service_reasons.size(), 1u);
  EXPECT_EQ(service_reasons[0], 1u);
  EXPECT_EQ(machine.H, global[1] + block::GLOBAL_DATA);  // the handler linked the spare block
  EXPECT_EQ(machine.acc, p);
  EXPECT_EQ(engine_state(), 1);  // back in C after the exit
  EXPECT_EQ(engine_cells().register_block_ptr, 0u);  // the block was popped
}

// Both instructions are tried exactly at their margin (extra 0, no service call) and one word past
// it (extra 4, one call). With the ring unlinked, a shortage has to reach the handler, and the
// reason number tells the two instructions apart.
TEST_F(MachineControl, CheckHeapAndEnsureHeapReasons) {
  struct MarginCase {
    const char* instruction;
    uint32_t margin;
    uint32_t reason;
  };
  const MarginCase cases[] = {{"check_heap", margin::HEAP, 2}, {"ensure_heap", margin::ENSURE_HEAP, 22}};
  for (const MarginCase& c : cases) {
    SCOPED_TRACE(c.instruction);
    for (uint32_t extra : {0u, 4u}) {
      reset();
      link_global_ring(false);
      Label start = listing({{c.instruction}});
      finish();
      machine.H = reg(frame::TR) - c.margin + extra;
      ASSERT_EQ(run(start), 0);
      EXPECT_EQ(service_reasons.size(), extra ? 1u : 0u);
      if (extra) {
        EXPECT_EQ(service_reasons[0], c.reason);
      }
    }
  }
}

TEST_F(MachineControl, DeallocateExecuteArgs2CopiesY1AndY2) {
  Label callee = a.label(), caller = a.label();
  a.align4();
  a.bind(callee);
  a.op("proceed");
  Addr p = procedure(2, callee);
  a.bind(caller);
  a.op("allocate");
  a.op("put_constant_a1", {C(atom("one"))});
  a.op("get_variable_y1_a1");
  // A1 is reused for the second value, so it holds "two" when the final instruction starts.
  // Finding "one" there afterwards proves that Y1 was copied.
  a.op("put_constant_a1", {C(atom("two"))});
  a.op("get_variable_y2_a1");
  a.op("put_constant_a3", {C(atom("three"))});
  a.op("deallocate_execute_args2", {Proc(p)});
  finish();
  A(4) = atom("four");
  ASSERT_EQ(run(caller), 0);
  EXPECT_EQ(A(1), atom("one"));
  EXPECT_EQ(A(2), atom("two"));
  EXPECT_EQ(A(3), atom("three"));
  EXPECT_EQ(A(4), atom("four"));
  // The environment is gone by the time the callee returns, so Y1 and Y2 had to be fetched through
  // the old E.
  EXPECT_EQ(reg(frame::E), bottom_e);
}

TEST_F(MachineControl, FusedAllocateStoresA1) {
  // The stored value is read back from its Y slot into a different register, A3 or A5, so a store
  // to the wrong slot would show. The first case uses the form with a fixed slot, the second
  // passes the slot as an operand.
  run_cases({
      {"allocate_get_variable_y2_a1", {{"allocate_get_variable_y2_a1"}, {"put_value_y2_a3"}, {"deallocate"}},
       [&] { A(1) = atom("v"); }, [&] { EXPECT_EQ(A(3), atom("v")); }},
      {"allocate_get_variable_y_a1 with Y5",
       {{"allocate_get_variable_y_a1", {Y(5)}}, {"put_value_y_x", {X(5), Y(5)}}, {"deallocate"}},
       [&] { A(1) = atom("w"); }, [&] { EXPECT_EQ(A(5), atom("w")); }},
  });
}

TEST_F(MachineControl, ApplySpreadsTheGoalOverTheArguments) {
  Label callee = a.label(), start = a.label();
  a.align4();
  a.bind(callee);
  a.op("proceed");
  Addr p = procedure(5, callee);
  a.bind(start);
  a.op("apply");
  finish();
  struct ApplyCase {
    const char* goal;
    std::vector<const char*> args;
    int status;
  };
  // A structure gives its arguments, a list its head and tail, and an atom none, although the
  // procedure was made with arity 5. The null goal stands for an unbound variable, which makes
  // `apply` fail.
  const ApplyCase cases[] = {
      {"foo(a, b, c, d, e)", {"a", "b", "c", "d", "e"}, 0},
      {"[x|y]", {"x", "y"}, 0},
      {"foo", {}, 0},
      {nullptr, {}, -1},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.goal ? c.goal : "unbound");
    // The procedure reference travels as a small integer in A1 and the goal in A2. Spreading the
    // goal overwrites these registers, so they are set again for each case.
    A(1) = make_small_int(int32_t(p));
    A(2) = c.goal ? term(c.goal) : heap_var();
    ASSERT_EQ(run(start), c.status);
    for (size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(show(A(unsigned(i + 1))), c.args[i]);
    if (c.status == 0) {
      EXPECT_EQ(machine.acc, p);
    }
  }
}

// Three code pieces each leave their own atom in A3, which shows the one that was entered. The
// procedure's normal entry is the stub, and neither instruction may end up there.
TEST_F(MachineControl, DebugApplyEntersTheSavedEntryAndApplyInterpretedTheClauseCode) {
  Label stub = a.label(), real = a.label(), clauses = a.label(), s1 = a.label(), s2 = a.label();
  a.align4();
  a.bind(stub);  // the debugger stub the entry points at
  a.op("put_constant_a3", {C(atom("stub"))});
  a.op("proceed");
  a.bind(real);
  a.op("put_constant_a3", {C(atom("real"))});
  a.op("proceed");
  a.bind(clauses);  // the clause code, entered through its alternate entry
  a.op("put_constant_a3", {C(atom("clauses"))});
  a.op("proceed");
  Addr p = procedure(1, stub);
  a.bind(s1);
  a.op("debug_apply");
  a.bind(s2);
  a.op("apply_interpreted");
  finish();
  word(p + 16) = a.address(real);     // the saved entry
  word(p + 4) = a.address(clauses);   // the clause code
  A(1) = make_small_int(int32_t(p));
  A(2) = term("g(x)");
  ASSERT_EQ(run(s1), 0);
  EXPECT_EQ(A(3), atom("real"));
  EXPECT_EQ(A(1), atom("x"));
  // `apply_interpreted` takes the procedure from A2 and leaves A1 as it was, unlike `debug_apply`,
  // which has just replaced A1 with the goal's argument x.
  A(1) = atom("kept");
  A(2) = make_small_int(int32_t(p));
  ASSERT_EQ(run(s2), 0);
  EXPECT_EQ(A(3), atom("clauses"));
  EXPECT_EQ(A(1), atom("kept"));
}

using MachineControlDeathTest = MachineControl;

TEST_F(MachineControlDeathTest, DispatchFaultsAreFatal) {
  // In this style the child process runs the test again from its start instead of continuing from
  // a fork, so the code above is assembled anew for each death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Label missing = a.label(), zero = a.label(), illegal = a.label(), trap = a.label();
  a.bind(missing);  // write mode running into an instruction without an alternate entry
  a.op("put_list_a1");
  a.op("apply");
  a.bind(zero);
  a.op("proceed");
  a.bind(illegal);
  a.op("illegal");
  a.bind(trap);  // write mode running into an instruction illegal in write mode
  a.op("put_list_a1");
  a.op("pop_choice_fail");
  finish();
  EXPECT_DEATH(run(missing), "FATAL ERROR: Dispatch through a missing alternate entry");
  EXPECT_DEATH(run(illegal), "FATAL ERROR: Illegal instruction");
  EXPECT_DEATH(run(trap), "FATAL ERROR: Illegal instruction");
  // The continuation cell of the fallback calls: a size word 1032, then opcode 0.
  reg(frame::CP) = static_cell_address(STATIC_SIZE_1032);
  // `proceed` skips the two-byte size word at CP and so lands on opcode 0. The pattern leaves the
  // address open with `.*`.
  EXPECT_DEATH(run(zero), "FATAL ERROR: Continuation at .* reached: opcode 0 is no instruction");
}

}  // namespace
}  // namespace vr::test
