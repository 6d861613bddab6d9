// Errors and interrupts meeting a running program: errors raised by C code
// below the emulator come back into the run as calls of the error
// procedure (or, for an exhausted resource, as status -2); console
// interrupts are delivered at the emulator's safe points and answered
// through the interrupt menu; events that arrive inside a critical region
// wait until it is left.
//
// The C code under the run is the overflow handler of a service call (the
// one passage to C that compiled code makes without the foreign-call
// instructions); it plays a foreign function by leaving the pred_ref of the
// procedure being called in the frame's first temporary, as a foreign call
// does, before it raises.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "control/control_fixture.h"
#include "control/interrupt_bridge.h"
#include "control/instruction_errors.h"
#include "control/interrupt_menu.h"
#include "control/signals.h"
#include "memory/procs.h"
#include "support/test_machine.h"
#include "vr/interrupts.h"
#include "vr/symbol_table.h"

namespace vr::test {
namespace {

class MachineReentry : public vr_test::ControlFixture, public TestMachine {
 protected:
  void SetUp() override {
    vr_test::ControlFixture::SetUp();
    start();
    engine_state() = ENGINE_RUNNING_CODE;
    engine_cells().register_block_ptr = 0;
    current = this;
    raised = false;
    // The error procedure hands its four arguments straight back to C.
    Label error_entry = a.label();
    a.bind(error_entry);
    a.op("c_export_done");
    pseudo_word(PSEUDO_ERROR_PROCEDURE) = procedure(4, error_entry);
  }
  void TearDown() override {
    set_service_dispatcher(nullptr);
    engine_cells().register_block_ptr = 0;
    stop();
    vr_test::ControlFixture::TearDown();
  }

  // Sends a procedure's entry to `stub`, as the debugger redirects it: the
  // real entry kept in the saved-entry word, the redirected flag set.
  void redirect_entry(Addr pred, Addr stub) {
    ProcRecord& r = proc_record(pred - PRED_REF_OFFSET);
    r.saved_entry = r.entry;
    r.entry = stub;
    r.flags = uint16_t(r.flags | PROC_REDIRECTED);
  }

  // The functor word of a procedure record made by procedure().
  void name_procedure(Addr pred, const char* name, unsigned arity) {
    word(pred - PRED_REF_OFFSET + offsetof(ProcRecord, key)) = functor(name, arity);
  }

  // Makes the next `allocate` find no room in the only local block, so that
  // it makes a service call (B just below the block's end).
  void force_service_call_at_allocate() {
    link_local_ring(false);
    Addr b = local[0] + block::SIZE - 1000;
    for (uint32_t k = 4; k <= 24; k += 4) word(b - k) = word(bottom_b - k);
    reg(frame::B) = b;
  }

  // The "foreign" procedure f/2 whose call raises, and the program that
  // calls it: allocate (the service call), then the rest.
  Addr foreign_pred = 0;
  Label program_calling_foreign() {
    Label body = a.label();
    foreign_pred = procedure(2, body);
    name_procedure(foreign_pred, "f", 2);
    a.bind(body);
    a.op("allocate");
    a.op("deallocate");
    a.op("proceed");
    finish();
    return body;
  }

  static inline MachineReentry* current = nullptr;
  static inline bool raised = false;
  static inline std::function<void()> raise_from_c;
  // Raises once, as the foreign function would; later service calls (for
  // room) are served as usual.
  static int raising_dispatcher(int) {
    if (raised) {
      current->link_local_ring(true);
      return 0;
    }
    raised = true;
    word(current->frame + frame::TEMP1) = current->foreign_pred;
    raise_from_c();
    return 0;
  }
};

TEST_F(MachineReentry, EachErrorClassArrivesAtTheErrorProcedure) {
  struct Case {
    const char* title;
    int errno_value;  // 0: raise_error with the class itself
    int32_t expected_class;
    bool in_region;   // the C code raises inside a critical region
  } cases[] = {
      {"existence", ENOENT, ERROR_CLASS_EXISTENCE, false},
      {"permission", EACCES, ERROR_CLASS_PERMISSION, false},
      {"resource", ENOMEM, ERROR_CLASS_RESOURCE, false},
      {"system", EIO, ERROR_CLASS_SYSTEM, true},
      {"explicit class", 0, ERROR_CLASS_PERMISSION, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    reset();
    engine_state() = ENGINE_RUNNING_CODE;
    current = this;
    raised = false;
    Label error_entry = a.label();
    a.bind(error_entry);
    a.op("c_export_done");
    pseudo_word(PSEUDO_ERROR_PROCEDURE) = procedure(4, error_entry);
    Label start = program_calling_foreign();
    TermCell culprit = term("g(x)");
    raise_from_c = [&c, culprit] {
      if (c.in_region) {
        block_events();
        block_events();
      }
      if (c.errno_value) {
        errno = c.errno_value;
        raise_errno_error(2, culprit);
      }
      raise_error(c.expected_class, 1, culprit, make_small_int(7), 0);
    };
    set_service_dispatcher(raising_dispatcher);
    force_service_call_at_allocate();
    A(1) = local_var(3);  // a local variable: the goal gets a heap cell for it
    A(2) = atom("b");
    ASSERT_EQ(run(start), 0);
    EXPECT_TRUE(raised);
    EXPECT_EQ(critical_regions.depth[1], 0);  // regions entered by the raiser are left
    EXPECT_EQ(engine_cells().register_block_ptr, 0u);  // the service call's block is popped
    EXPECT_EQ(show(A(1)).substr(0, 3), "f(_");
    TermCell first = deref(word(A(1) - 1 + 4));
    EXPECT_LT(first, machine.H);  // on the heap
    EXPECT_EQ(deref(word(bottom_e + y_offset(3))), first);
    EXPECT_EQ(A(2), make_small_int(int32_t(foreign_pred)));
    EXPECT_EQ(A(3), make_small_int(c.errno_value ? 2 : 1));
    EXPECT_EQ(A(4), make_small_int(c.expected_class));
    // The error procedure collects the culprit and values (V9002316).
    TermCell cells = term("t(C, V1, V2)") - 1;
    V9002316(cells + 4, cells + 8, cells + 12);
    EXPECT_EQ(show(word(cells + 4)), "g(x)");
    EXPECT_EQ(word(cells + 8), make_small_int(c.errno_value ? 0 : 7));
    EXPECT_EQ(word(cells + 12), make_small_int(c.errno_value));
    EXPECT_EQ(last_error.code, 0);
  }
  raise_from_c = nullptr;
}

TEST_F(MachineReentry, AnErrorGoesToTheRunThatPassedToC) {
  // The outer run's service call enters a nested run in a frame of its own;
  // C code below the nested run raises. The nested run takes the error and
  // returns to the outer C code, which goes on as usual.
  Label start = program_calling_foreign();
  static int calls;
  static Addr inner_frame, inner_entry;
  static uint32_t inner_status, inner_code;
  calls = 0;
  inner_status = inner_code = 99;
  set_service_dispatcher([](int) -> int {
    MachineReentry& m = *current;
    switch (++calls) {
      case 1: {
        inner_frame = push_emulator_frame();
        std::memcpy(ptr<uint8_t>(inner_frame), ptr<uint8_t>(m.frame), frame::SIZE);
        Addr rb = engine_cells().register_block_ptr;  // reads as a choice point returning to C
        word(inner_frame + frame::B) = rb;
        word(inner_frame + frame::B0) = rb;
        EmulatorRun inner{inner_frame, inner_entry, m.machine.H, 0, 0, 0, nullptr};
        inner_status = uint32_t(run_emulator(inner));
        inner_code = word(inner_frame + frame::A4);
        pop_emulator_frame(inner_frame);
        return 0;
      }
      case 2:
        raise_error(ERROR_CLASS_EXISTENCE, 1, 0, 0, 0);
      default:
        m.link_local_ring(true);
        return 0;
    }
  });
  Label inner_start = a.label();
  a.bind(inner_start);
  a.op("allocate");  // no room either: the nested run's own service call
  a.op("deallocate");
  a.op("proceed");
  finish();
  inner_entry = a.address(inner_start);
  force_service_call_at_allocate();
  EXPECT_EQ(run(start), 0);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(inner_status, 0u);  // the error procedure's exit
  EXPECT_EQ(inner_code, make_small_int(ERROR_CLASS_EXISTENCE));
  EXPECT_EQ(engine_cells().register_block_ptr, 0u);
}

TEST_F(MachineReentry, ResourceErrorFromCFailsToTheBoundaryWithMinusTwo) {
  Label start = program_calling_foreign();
  raise_from_c = [] { raise_resource_error("test"); };
  set_service_dispatcher(raising_dispatcher);
  force_service_call_at_allocate();
  interface_error = 0;
  EXPECT_EQ(run(start), -2);
  EXPECT_TRUE(raised);
  EXPECT_EQ(interface_error, INTERFACE_OUT_OF_SPACE);
  EXPECT_EQ(engine_cells().register_block_ptr, 0u);
  // The boundary's choice point returns -1 again on a later failure.
  EXPECT_EQ(run(next_solution), -1);
  raise_from_c = nullptr;
}

TEST_F(MachineReentry, ACleanupCallbackThatRaisesLeavesNoRegionEntered) {
  Label start = listing({{"fail"}});
  finish();
  // Backtracking meets a cleanup entry whose callback raises inside a
  // critical region; it names no procedure, so the goal is 0.
  set_cleanup_popper([]() -> int {
    block_events();
    raise_error(ERROR_CLASS_SYSTEM, 3, 0, 0, 0);
  });
  reg(frame::TR) -= 4;
  word(reg(frame::TR)) = 0;
  ASSERT_EQ(run(start), 0);
  set_cleanup_popper(nullptr);
  EXPECT_EQ(critical_regions.depth[1], 0);
  EXPECT_EQ(engine_cells().register_block_ptr, 0u);
  EXPECT_EQ(A(1), make_small_int(0));
  EXPECT_EQ(A(3), make_small_int(3));
  EXPECT_EQ(A(4), make_small_int(ERROR_CLASS_SYSTEM));
}

TEST_F(MachineReentry, RaiseOrCallJumpsWithWordZeroAndCallsTheNamedProcedureOtherwise) {
  Label callee = a.label();
  Addr p = procedure(1, callee);
  name_procedure(p, "h", 1);
  // The procedure a non-zero word names (as the undefined-procedure trap)
  // receives the goal and the pred_ref of the procedure in the accumulator.
  Label trap_code = a.label();
  Addr trap = procedure(2, trap_code);
  name_procedure(trap, "trap", 2);
  Label jump = a.label();
  a.bind(jump);
  a.op("raise_or_call", {Operand::u32(0)});
  Label named = a.label();
  a.bind(named);
  a.op("raise_or_call", {Operand::u32(trap)});
  a.bind(callee);
  a.op("put_constant_a2", {C(atom("called"))});
  a.op("proceed");
  a.bind(trap_code);
  a.op("put_constant_a3", {C(atom("trapped"))});
  a.op("proceed");
  finish();

  machine.acc = p;
  A(1) = atom("x");
  ASSERT_EQ(run(jump), 0);
  EXPECT_EQ(show(A(2)), "called");

  error_code = make_small_int(3);
  error_culprit = make_small_int(1);
  machine.acc = p;
  A(1) = atom("x");
  A(3) = atom("none");
  ASSERT_EQ(run(named), 0);
  EXPECT_EQ(show(A(1)), "h(x)");
  EXPECT_EQ(A(2), make_small_int(int32_t(p)));
  EXPECT_EQ(show(A(3)), "trapped");
}

// A procedure whose entry is redirected to a debugger stub that names no
// trap procedure (its word is 0) runs its own code: the jump through the
// entry would land on the stub again, and the run would never return.
TEST_F(MachineReentry, AStubWithWordZeroRunsTheRedirectedProcedureItself) {
  Label body = a.label();
  Addr p = procedure(1, body);
  Label stub = a.label();
  a.bind(stub);
  a.op("raise_or_call", {Operand::u32(0)});
  Label start = a.label();
  a.bind(start);
  a.op("execute", {Proc(p)});
  a.bind(body);
  a.op("put_constant_a2", {C(atom("ran"))});
  a.op("proceed");
  finish();

  redirect_entry(p, a.address(stub));
  A(1) = atom("x");
  A(2) = atom("none");
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(show(A(2)), "ran");
}

// An operand that is a procedure (the image's undefined-procedure and
// dynamic-entry codes name the trap and the interpreter hook) receives the
// called procedure's goal and reference, not the error procedure.
TEST_F(MachineReentry, RaiseOrCallWithAProcedureOperandCallsThatProcedure) {
  Label trap_entry = a.label();
  Addr trap = procedure(2, trap_entry);
  name_procedure(trap, "trap", 2);
  Label never = a.label();
  Addr p = procedure(2, never);
  name_procedure(p, "undefined", 2);
  Label code = a.label();
  a.bind(code);
  a.op("raise_or_call", {Operand::u32(trap)});
  a.bind(trap_entry);
  a.op("put_constant_a4", {C(atom("trapped"))});
  a.op("c_export_done");
  a.bind(never);
  a.op("c_export_done");
  finish();

  machine.acc = p;
  A(1) = atom("x");
  A(2) = atom("y");
  ASSERT_EQ(run(code), 0);
  EXPECT_EQ(show(A(1)), "undefined(x,y)");
  EXPECT_EQ(A(2), make_small_int(int32_t(p)));
  EXPECT_EQ(show(A(4)), "trapped");
}

// A debugger stub's handler runs from its real entry even when it is
// redirected to the stub itself (while profiling every static procedure
// is): through its entry the stub would call the procedure in the
// accumulator again, for ever. The stub knows no caller: A3 is 0.
TEST_F(MachineReentry, AStubEntersItsRedirectedHandlerByItsRealEntry) {
  Label trap_entry = a.label();
  Addr trap = procedure(3, trap_entry);
  name_procedure(trap, "trap", 3);
  Label never = a.label();
  Addr p = procedure(2, never);
  name_procedure(p, "traced", 2);
  Label stub = a.label();
  a.bind(stub);
  a.op("raise_or_call", {Operand::u32(trap)});
  a.bind(trap_entry);
  a.op("put_constant_a4", {C(atom("trapped"))});
  a.op("c_export_done");
  a.bind(never);
  a.op("c_export_done");
  finish();

  for (Addr x : {p, trap}) redirect_entry(x, a.address(stub));
  machine.acc = p;
  A(1) = atom("x");
  A(2) = atom("y");
  A(3) = atom("stale");
  ASSERT_EQ(run(stub), 0);
  EXPECT_EQ(show(A(1)), "traced(x,y)");
  EXPECT_EQ(A(2), make_small_int(int32_t(p)));
  EXPECT_EQ(A(3), make_small_int(0));
  EXPECT_EQ(show(A(4)), "trapped");
}

TEST_F(MachineReentry, ArgumentErrorRaisersNameTheCulprit) {
  Label callee = a.label();
  Addr p = procedure(2, callee);
  name_procedure(p, "k", 2);
  a.bind(callee);
  a.op("proceed");
  finish();
  struct Case {
    const char* title;
    TermCell accumulator;
    int16_t operand;
    TermCell culprit;
  } cases[] = {
      {"the term in the accumulator", atom("oops"), int16_t(arg_slot(6)), atom("oops")},
      {"the register named by the operand: A6", 0, int16_t(arg_slot(6)), make_small_int(6)},
      {"the register named by the operand: A7", 0, int16_t(arg_slot(7)), make_small_int(7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    A(1) = atom("u");
    A(2) = atom("v");
    reg(frame::TEMP1) = p;
    machine.acc = c.accumulator;
    raise_argument_error(machine, INLINE_ATOM_EXPECTED, c.operand);
    ASSERT_EQ(run(machine.P), 0);
    EXPECT_EQ(show(A(1)), "k(u,v)");
    EXPECT_EQ(A(3), c.culprit);
    EXPECT_EQ(A(4), make_small_int(INLINE_ATOM_EXPECTED));
  }
}

TEST_F(MachineReentry, MarshalErrorsPopTheForeignCallsBlockOrUnwindToIt) {
  Label callee = a.label();
  Addr p = procedure(1, callee);
  name_procedure(p, "m", 1);
  a.bind(callee);
  a.op("proceed");
  finish();
  // The foreign call's own register block, above the bottom choice point.
  Addr call_block = bottom_b + 64;
  push_register_block(machine, call_block);
  Addr call_rb = engine_cells().register_block_ptr;
  A(1) = atom("q");
  reg(frame::TEMP1) = p;

  // Its block is the newest: reloaded and popped, the culprit kept.
  machine.acc = 0;
  raise_marshal_error(machine, INLINE_INTEGER_EXPECTED, int16_t(arg_slot(5)));
  EXPECT_EQ(engine_cells().register_block_ptr, 0u);
  ASSERT_EQ(run(machine.P), 0);
  EXPECT_EQ(A(3), make_small_int(5));
  EXPECT_EQ(A(4), make_small_int(INLINE_INTEGER_EXPECTED));

  // A query that the C function opened is still open: a solution block and
  // a query's block lie above; both are discarded and error 5 is raised.
  A(1) = atom("q");
  push_register_block(machine, call_block);
  Addr query_block = call_rb + 64;
  word(query_block - 12) = static_cell_address(StaticCell(STATIC_FIRST_EXIT + 4));
  word(query_block - 16) = call_rb;  // its B word
  Addr solution_block = query_block + 64;
  word(solution_block - 12) = static_cell_address(StaticCell(STATIC_FIRST_EXIT + 2));
  word(solution_block - 28) = query_block;
  engine_cells().register_block_ptr = solution_block;
  machine.acc = atom("bad");
  raise_marshal_error(machine, INLINE_NUMBER_EXPECTED, int16_t(arg_slot(5)));
  EXPECT_EQ(engine_cells().register_block_ptr, 0u);
  ASSERT_EQ(run(machine.P), 0);
  EXPECT_EQ(A(3), make_small_int(0));  // the culprit of the unwinding
  EXPECT_EQ(A(4), make_small_int(INLINE_FOREIGN_RETURN));
  EXPECT_EQ(show(A(1)), "m(q)");
}

TEST_F(MachineReentry, PseudoProcedureCallKeepsOrReplacesTheContinuation) {
  Label fallback = a.label();
  pseudo_word(PSEUDO_BUILTIN_FALLBACK) = procedure(4, fallback);
  a.bind(fallback);
  a.op("c_export_done");
  finish();
  // No choice point above the environment: CP becomes the static cell.
  reg(frame::E) = bottom_b + 100;
  reg(frame::CP) = continuation;
  call_pseudo_procedure(machine);
  EXPECT_EQ(reg(frame::CP), static_cell_address(STATIC_SIZE_1032));
  EXPECT_EQ(reg(frame::B0), reg(frame::B));
  EXPECT_EQ(machine.P, a.address(fallback));
  // A choice point above it: CP stays.
  reg(frame::E) = bottom_e;
  reg(frame::CP) = continuation;
  call_pseudo_procedure(machine);
  EXPECT_EQ(reg(frame::CP), continuation);
}

using MachineReentryDeathTest = MachineReentry;

TEST_F(MachineReentryDeathTest, RaisesWithNoRunTakingThemAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  engine_state() = ENGINE_IN_C;
  // No register block at all.
  EXPECT_EXIT(raise_error(ERROR_CLASS_SYSTEM, 1, 0, 0, 0), testing::ExitedWithCode(1),
              "FATAL ERROR: Error raised outside Prolog execution");
  // A register block whose run has returned.
  push_register_block(machine, bottom_b + 64);
  EXPECT_EXIT(raise_error(ERROR_CLASS_SYSTEM, 1, 0, 0, 0), testing::ExitedWithCode(1),
              "FATAL ERROR: Error raised outside Prolog execution");
  EXPECT_EXIT(raise_resource_error("x"), testing::ExitedWithCode(1),
              "FATAL ERROR: Out of memory outside Prolog execution");
}

// ---- report forms ---------------------------------------------------------------

// Each report form entered in report mode, with the expression rebuilt so
// far in the accumulator: the goal it hands to the fallback procedure (whose
// body returns to C at once) and what it leaves behind.
TEST_F(MachineReentry, ReportFormsBuildTheGoalForTheFallbackProcedure) {
  struct Case {
    const char* title;
    std::vector<Line> code;
    std::function<void()> before;
    std::function<void(TermCell first)> check_first;  // the goal's first argument
    int32_t operation;
  };
  Addr y1 = bottom_e + y_offset(1);
  TermCell local = 0;
  std::vector<Case> cases = {
      {"arith_result_new_x: a new heap variable, also in X6", {{"arith_result_new_x", {X(6)}}}, nullptr,
       [&](TermCell first) {
         EXPECT_EQ(deref(first), first);
         EXPECT_LT(first, machine.H);
         EXPECT_EQ(A(6), first);
       },
       REPORT_OPERATION_ARITHMETIC},
      {"arith_result_new_y1: Y1 set unbound, then bound to a new heap cell", {{"arith_result_new_y1"}},
       [&] { word(y1) = atom("old"); },
       [&](TermCell first) {
         EXPECT_EQ(deref(first), first);
         EXPECT_EQ(word(y1), first);
         EXPECT_EQ(newest_trail_entry(), y1);  // trailed without comparing with B
       },
       REPORT_OPERATION_ARITHMETIC},
      {"arith_unify_x: the register's term", {{"arith_unify_x", {X(5)}}}, [&] { A(5) = atom("seven"); },
       [&](TermCell first) { EXPECT_EQ(first, atom("seven")); }, REPORT_OPERATION_ARITHMETIC},
      {"arith_unify_a1: a local variable is globalised", {{"arith_unify_a1"}},
       [&] { A(1) = local = local_var(4); },
       [&](TermCell first) {
         EXPECT_LT(first, machine.H);
         EXPECT_EQ(word(local), first);
       },
       REPORT_OPERATION_ARITHMETIC},
      {"arith_discard: a new variable", {{"arith_discard"}}, nullptr,
       [&](TermCell first) { EXPECT_EQ(deref(first), first); }, REPORT_OPERATION_ARITHMETIC},
      {"arith_eq_small: the immediate", {{"arith_eq_small", {Imm(-3)}}}, nullptr,
       [&](TermCell first) { EXPECT_EQ(first, make_small_int(-3)); }, REPORT_OPERATION_ARITHMETIC},
      {"arith_eq_constant: 1000 is a small integer", {{"arith_eq_constant", {Operand::u32(1000)}}}, nullptr,
       [&](TermCell first) { EXPECT_EQ(first, make_small_int(1000)); }, REPORT_OPERATION_ARITHMETIC},
      {"arith_eq_constant: beyond 29 bits an integer box",
       {{"noop"}, {"arith_eq_constant", {Operand::u32(0x40000000)}}}, [&] { machine.P += 2; },
       [&](TermCell first) {
         ASSERT_EQ(first & 3, uint32_t(TAG_STRUCT));
         EXPECT_EQ(word(first - TAG_STRUCT), BOX_INTEGER);
         EXPECT_EQ(word(first - TAG_STRUCT + 4), 0x40000000u);
       },
       REPORT_OPERATION_ARITHMETIC},
      {"arith_eq_atom_constant: the constant, operation 37",
       {{"arith_eq_atom_constant", {C(atom("k"))}}}, nullptr,
       [&](TermCell first) { EXPECT_EQ(first, atom("k")); }, REPORT_OPERATION_ATOM},
      {"arith_result_atom_x: a new variable in X7, operation 37", {{"arith_result_atom_x", {X(7)}}},
       nullptr, [&](TermCell first) { EXPECT_EQ(A(7), first); }, REPORT_OPERATION_ATOM},
      {"arith_result_a1 passes the expression on to the next report form",
       {{"arith_result_a1"}, {"arith_unify_atom_a1"}}, nullptr,
       [&](TermCell first) { EXPECT_EQ(show(first), "plus(y,1)"); }, REPORT_OPERATION_ATOM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    reset();
    engine_state() = ENGINE_RUNNING_CODE;
    Label fallback = a.label();
    a.bind(fallback);
    a.op("c_export_done");
    pseudo_word(PSEUDO_BUILTIN_FALLBACK) = procedure(4, fallback);
    Label start = listing(c.code);
    finish();
    TermCell expression = term("plus(y, 1)");
    machine.acc = expression;
    machine.P = a.address(start);
    error_code = make_small_int(6);
    if (c.before) c.before();
    machine.report_mode = true;
    Addr report_at = machine.P + 2;
    ASSERT_EQ(run_emulator(machine), 0);
    TermCell goal = A(1);
    ASSERT_EQ(goal & 3, uint32_t(TAG_STRUCT));
    EXPECT_EQ(word(goal - TAG_STRUCT), REPORT_GOAL_FUNCTOR);
    c.check_first(word(goal - TAG_STRUCT + 4));
    EXPECT_EQ(show(word(goal - TAG_STRUCT + 8)), "plus(y,1)");
    EXPECT_EQ(word(goal - TAG_STRUCT + 12), make_small_int(c.operation));
    EXPECT_EQ(A(2), make_small_int(0));
    EXPECT_EQ(A(3), make_small_int(0));
    EXPECT_EQ(A(4), make_small_int(6));
    if (c.code.size() == 1) {
      EXPECT_EQ(report_p, report_at);
    }
  }
}

TEST_F(MachineReentry, ReportFormOfAFloatConstantCopiesTheBox) {
  Label fallback = a.label();
  a.bind(fallback);
  a.op("c_export_done");
  pseudo_word(PSEUDO_BUILTIN_FALLBACK) = procedure(4, fallback);
  Label box = a.box({BOX_FLOAT, 0x11223344, 0x55667788});
  Label start = a.label();
  a.bind(start);
  a.op("arith_eq_float_constant", {Operand::box(box)});
  finish();
  machine.acc = atom("e");
  machine.P = a.address(start);
  machine.report_mode = true;
  error_code = make_small_int(6);
  ASSERT_EQ(run_emulator(machine), 0);
  Addr copy = word(A(1) - TAG_STRUCT + 4) - TAG_STRUCT;
  EXPECT_NE(copy, a.address(box));
  EXPECT_LT(copy, machine.H);
  for (uint32_t k = 0; k < 12; k += 4) EXPECT_EQ(word(copy + k), word(a.address(box) + k));
}

// ---- interrupts ---------------------------------------------------------------

std::atomic<int> menu_answers{0};
std::atomic<int> answers_wanted{0};
int32_t state_at_answer = -1;
int32_t region_depth_at_answer = -1;
Addr block_at_answer = 0;

// Continues until the wanted number of interrupts was answered, then aborts.
const MenuInput counting_input = {[] { return true; },
                                  [] {
                                    state_at_answer = engine_state();
                                    region_depth_at_answer = critical_regions.depth[1];
                                    block_at_answer = engine_cells().register_block_ptr;
                                    int n = ++menu_answers;
                                    return n >= answers_wanted ? int('a') : int('c');
                                  }};

class MachineInterrupts : public MachineReentry {
 protected:
  void SetUp() override {
    MachineReentry::SetUp();
    sigaction(SIGINT, nullptr, &original_);
    init_interrupt_bridge();
    init_events(saved_);
    menu_answers = 0;
    set_menu_input(&counting_input);
  }
  void TearDown() override {
    restore_signals(saved_);
    sigaction(SIGINT, &original_, nullptr);
    set_menu_input(nullptr);
    MachineReentry::TearDown();
  }
  SavedSignals saved_{};
  struct sigaction original_ {};
};

TEST_F(MachineInterrupts, RepeatedInterruptsAreAnsweredAtSafePoints) {
  ASSERT_TRUE(bridge_handler_installed(SIGINT));
  // loop :- loop.
  Label loop = a.label();
  Addr p = procedure(0, loop);
  a.bind(loop);
  a.op("execute", {Proc(p)});
  finish();
  constexpr int SIGNALS = 5;
  answers_wanted = SIGNALS;
  // Each signal is sent once the previous one was answered; the sender never
  // waits for the engine thread to take a signal.
  // The loop ends only through an interrupt. Should none arrive within 10
  // seconds, a watchdog turns its instruction into an exit so that the test
  // fails instead of hanging.
  uint16_t* loop_opcode = ptr<uint16_t>(a.address(loop));
  std::thread sender([loop_opcode] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < SIGNALS; ++i) {
      while (menu_answers < i && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      kill(getpid(), SIGINT);
    }
    while (menu_answers < SIGNALS && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (menu_answers < SIGNALS) __atomic_store_n(loop_opcode, opcode("c_export_done"), __ATOMIC_RELAXED);
  });
  int code = abort_code_of([&] { run(loop); });
  sender.join();
  EXPECT_EQ(code, EVENT_ABORT);
  EXPECT_EQ(menu_answers, SIGNALS);
  EXPECT_EQ(state_at_answer, ENGINE_IN_SERVICE_CALL);  // a safe point's passage to C
  EXPECT_NE(block_at_answer, 0u);
  EXPECT_FALSE(interrupt_pending());
}

TEST_F(MachineInterrupts, EventsInsideACriticalRegionArriveWhenItIsLeft) {
  Label start = program_calling_foreign();
  struct Case {
    const char* title;
    bool interrupt;  // a console interrupt, else an abort event
    int abort_code;
  } cases[] = {
      {"console interrupt, continued", true, 0},
      {"abort event", false, EVENT_ABORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    answers_wanted = 100;  // continue
    menu_answers = 0;
    raised = false;
    region_depth_at_answer = -1;
    static int answers_inside;
    static bool interrupt_case;
    answers_inside = -1;
    interrupt_case = c.interrupt;
    raise_from_c = [] {
      block_events();
      if (interrupt_case) raise(SIGINT);
      else prolog_event(EVENT_ABORT);
      answers_inside = menu_answers;
      unblock_events();
    };
    set_service_dispatcher(raising_dispatcher);
    force_service_call_at_allocate();
    int code = abort_code_of([&] { run(start); });
    EXPECT_EQ(code, c.abort_code);
    EXPECT_EQ(answers_inside, 0);  // nothing arrived inside the region
    if (c.interrupt) {
      EXPECT_EQ(menu_answers, 1);
      EXPECT_EQ(region_depth_at_answer, 0);
    }
    EXPECT_EQ(critical_regions.pending[1], 0);
    engine_cells().register_block_ptr = 0;
  }
  raise_from_c = nullptr;
}

}  // namespace
}  // namespace vr::test
