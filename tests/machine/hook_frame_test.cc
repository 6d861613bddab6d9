// Hook frames of inline arithmetic: a compound operand or a database
// reference makes the report replay lay a hook frame and call the fallback
// procedure with code 11; the fallback writes values into the frame through
// the choice-point accessors and fails into it, and the interrupted result,
// comparison or test resumes from the frame as its status word says.
//
// The fallback here returns to C at once; the test plays the Prolog side:
// it reads and writes the frame, then runs `fail_to_hook`.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "control/control_fixture.h"
#include "control/engine_cells.h"
#include "machine/arith.h"
#include "machine/choice_point_access.h"
#include "machine/hook_frame.h"
#include "support/test_machine.h"

namespace vr::test {
namespace {

class MachineHookFrame : public vr_test::ControlFixture, public TestMachine {
 protected:
  void SetUp() override {
    vr_test::ControlFixture::SetUp();
    start();
    prepare();
  }
  void TearDown() override {
    machine_cells().hook_frame_active = 0;
    engine_cells().register_block_ptr = 0;
    stop();
    vr_test::ControlFixture::TearDown();
  }
  void prepare() {
    engine_state() = ENGINE_RUNNING_CODE;
    engine_cells().register_block_ptr = 0;
    Label fallback = a.label();
    a.bind(fallback);
    a.op("c_export_done");
    pseudo_word(PSEUDO_BUILTIN_FALLBACK) = procedure(4, fallback);
    restart = a.label();
    a.bind(restart);
    a.op("fail_to_hook");
    error_code = make_small_int(0);
  }

  TermCell operand(const char* text) {
    if (std::strcmp(text, "dbref") == 0) {
      Addr b = machine.H;
      word(b) = BOX_DBREF;
      word(b + 4) = 7;
      word(b + 8) = 0;
      machine.H += 12;
      return make_struct_ptr(b);
    }
    return term(text);
  }

  // Lays `code` (ending in proceed) and runs it with A2 and A3 from text,
  // A1 and A4 set to a mark and X registers A5 = 9, A6 = 0; with `b` set,
  // from a copy of the bottom choice point at b. Keeps B and the place the
  // hook frame is due at.
  int run_case(const std::vector<Line>& code, const char* a2, const char* a3, Addr b = 0) {
    reset();
    prepare();
    Label start = listing(code);
    finish();
    if (b) {
      for (uint32_t k = 4; k <= 24; k += 4) word(b - k) = word(bottom_b - k);
      reg(frame::B) = b;
    }
    A(1) = atom("unset");
    A(2) = operand(a2);
    A(3) = operand(a3);
    A(4) = atom("unset");
    A(5) = integer(9);
    A(6) = 0;
    saved_a2 = A(2);
    saved_a3 = A(3);
    b_before = reg(frame::B);
    frame_due = std::max(b_before, reg(frame::E) + env::MAX_SIZE);
    return run(start);
  }

  // The Prolog side's writes, through the accessors (which find the frame
  // from the newest register block's local block).
  uint32_t frame_ref() { return choice_point_ref(reg(frame::B)); }
  void with_block(const std::function<void()>& f) {
    engine_cells().register_block_ptr = reg(frame::B);
    f();
    engine_cells().register_block_ptr = 0;
  }

  Label restart;
  TermCell saved_a2 = 0, saved_a3 = 0;
  Addr b_before = 0, frame_due = 0;
};

std::vector<TestMachine::Line> sum_into_a1() {
  return {{"arith_load_a2"}, {"arith_load2_a3"}, {"arith_add"}, {"arith_result_new_a1"}};
}

TEST_F(MachineHookFrame, ACompoundOperandLaysTheFrameAndReportsCode11) {
  struct Case {
    const char* a2;
    const char* a3;
  };
  const Case cases[] = {{"f(1)", "1"}, {"1", "f(1)"}, {"dbref", "1"}, {"1.5", "dbref"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a2) + " + " + c.a3);
    ASSERT_EQ(run_case(sum_into_a1(), c.a2, c.a3), 0);
    // The fallback got the goal and code 11, with the frame as the newest
    // choice point just past max(B, E + 1032).
    EXPECT_EQ(A(4), make_small_int(11));
    Addr b = reg(frame::B);
    ASSERT_EQ(b, frame_due + hookframe::SIZE);
    EXPECT_EQ(reg(frame::B0), b);
    Addr f = frame_due;
    EXPECT_EQ(word(f + hookframe::STATUS), uint32_t(HOOK_RERUN));
    EXPECT_EQ(word(f + hookframe::I1), A(1));  // the goal
    // A1 is the new variable the result's report form put there.
    EXPECT_EQ(show(word(f + hookframe::A1))[0], '_');
    EXPECT_EQ(word(f + hookframe::A2), saved_a2);
    EXPECT_EQ(word(f + hookframe::A3), saved_a3);
    EXPECT_EQ(word(f + hookframe::PREV_B), b_before);
    EXPECT_EQ(word(f + hookframe::X_END), 0u);
    // An empty X slot is saved as the small integer 0.
    EXPECT_EQ(word(f + hookframe::X_FIRST + 4 * (hookframe::X_SLOTS - 1)), integer(9));
    EXPECT_EQ(word(f + hookframe::X_FIRST + 4 * (hookframe::X_SLOTS - 2)), integer(0));
    // The alternative is odd and names the result instruction.
    Addr alt = word(f + hookframe::ALT);
    EXPECT_EQ(alt & 1, 1u);
    EXPECT_EQ(half(alt & ~1u), opcode("arith_result_new_a1"));
    EXPECT_EQ(word(f + hookframe::H), reg(frame::HB));
  }
}

// What the Prolog side writes into the frame, and how the resumed code ends.
struct Resume {
  const char* title;
  std::vector<TestMachine::Line> tail;  // after the two operand loads
  uint32_t status;
  int32_t i1, i2;
  double f1, f2;
  int exit;            // the status of the run after fail_to_hook
  const char* result;  // A1 as text, or null when not looked at
};

TEST_F(MachineHookFrame, TheResumedInstructionGoesOnAsTheStatusSays) {
  const Resume cases[] = {
      {"integer result", {{"arith_add"}, {"arith_result_new_a1"}}, HOOK_RERUN, 7, 0, 0, 0, 0, "7"},
      {"negative integer result", {{"arith_add"}, {"arith_result_new_a1"}}, HOOK_RERUN, -3, 0, 0, 0,
       0, "-3"},
      {"float result", {{"arith_add"}, {"arith_result_new_a1"}}, HOOK_RERUN_FLOAT, 0, 0, 2.5, 0, 0,
       "2.5#"},
      {"skipped result", {{"arith_add"}, {"arith_result_new_a1"}}, HOOK_SKIP, 7, 0, 0, 0, 0, "_"},
      {"comparison holds", {{"arith_lt"}}, HOOK_RERUN, 1, 2, 0, 0, 0, nullptr},
      {"comparison fails", {{"arith_lt"}}, HOOK_RERUN, 3, 2, 0, 0, -1, nullptr},
      {"float comparison holds", {{"arith_lt"}}, HOOK_RERUN_FLOAT, 0, 0, 1.5, 2.5, 0, nullptr},
      {"float comparison fails", {{"arith_lt"}}, HOOK_RERUN_FLOAT, 0, 0, 2.5, 1.5, -1, nullptr},
      {"skipped comparison", {{"arith_lt"}}, HOOK_SKIP, 3, 2, 0, 0, 0, nullptr},
      {"failed result", {{"arith_add"}, {"arith_result_new_a1"}}, HOOK_FAIL, 7, 0, 0, 0, -1, nullptr},
      {"failed comparison whose values hold", {{"arith_lt"}}, HOOK_FAIL, 1, 2, 0, 0, -1, nullptr},
      {"failed float comparison whose values hold", {{"arith_lt"}}, HOOK_FAIL, 0, 0, 1.5, 2.5, -1,
       nullptr},
  };
  for (const Resume& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<Line> code = {{"arith_load_a2"}, {"arith_load2_a3"}};
    code.insert(code.end(), c.tail.begin(), c.tail.end());
    ASSERT_EQ(run_case(code, "f(1)", "1"), 0);
    ASSERT_EQ(A(4), make_small_int(11));
    with_block([&] {
      uint32_t ref = frame_ref();
      V9002714(ref, 8, c.i1);
      V9002714(ref, 526, c.i2);
      V9002713(ref, 525, c.f1);
      V9002713(ref, 523, c.f2);
      V9002714(ref, 529, int32_t(c.status));
    });
    // The fallback's registers, which the frame must undo.
    A(2) = atom("junk");
    A(5) = atom("junk");
    A(6) = atom("junk");
    EXPECT_EQ(run(restart), c.exit);
    EXPECT_EQ(machine_cells().hook_frame_active, 0u);
    if (c.exit != 0) continue;
    EXPECT_EQ(reg(frame::B), b_before);
    EXPECT_EQ(A(2), saved_a2);
    EXPECT_EQ(A(3), saved_a3);
    EXPECT_EQ(A(5), integer(9));
    EXPECT_EQ(A(6), integer(0));
    // A skipped result leaves A1 the new variable of the report form.
    if (c.result) {
      std::string shown = show(A(1));
      EXPECT_EQ(c.result[0] == '_' ? shown.substr(0, 1) : shown, c.result);
    }
  }
}

// A branch form: rerun, it tests the values; any other status takes the
// branch without testing.
TEST_F(MachineHookFrame, ABranchFormTakesItsLabelOnAnOtherStatus) {
  struct Case {
    uint32_t status;
    int32_t i1, i2;
    const char* outcome;
  };
  const Case cases[] = {{HOOK_RERUN, 1, 2, "true"}, {HOOK_RERUN, 2, 1, "false"}, {4, 1, 2, "false"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    reset();
    prepare();
    Label start = a.label(), otherwise = a.label();
    a.bind(start);
    a.op("arith_load_a2");
    a.op("arith_load2_a3");
    a.op("arith_lt_else", {Operand::to(otherwise)});
    a.op("put_constant_a1", {C(atom("true"))});
    a.op("proceed");
    a.bind(otherwise);
    a.op("put_constant_a1", {C(atom("false"))});
    a.op("proceed");
    finish();
    A(2) = operand("f(1)");
    A(3) = integer(1);
    Addr b0 = reg(frame::B);
    ASSERT_EQ(run(start), 0);
    ASSERT_EQ(A(4), make_small_int(11));
    with_block([&] {
      uint32_t ref = frame_ref();
      V9002714(ref, 8, c.i1);
      V9002714(ref, 526, c.i2);
      V9002714(ref, 529, int32_t(c.status));
    });
    ASSERT_EQ(run(restart), 0);
    EXPECT_EQ(show(A(1)), c.outcome);
    EXPECT_EQ(reg(frame::B), b0);
  }
}

// The hook twins of inline built-ins: the hook (here a return to C) runs
// first; the twin then leaves the frame and goes on as its kind and the
// status say. At HOOK_FAIL every twin backtracks without running its
// built-in, whatever the built-in would answer.
TEST_F(MachineHookFrame, HookTwinsGoOnAsTheStatusSays) {
  struct Case {
    const char* title;
    std::function<std::vector<Line>(Label otherwise)> code;
    const char *a1, *a2;
    uint32_t status;
    int exit;             // 0 success, -1 failure
    const char* outcome;  // X9 at success: "then", or "else" when the branch was taken
  };
  auto test = [](const char* twin) {
    return [twin](Label) { return std::vector<Line>{{"load_acc_a1"}, {twin}}; };
  };
  auto branch_test = [](const char* twin) {
    return [twin](Label otherwise) {
      return std::vector<Line>{{"load_acc_a1"}, {twin, {Operand::to(otherwise)}}};
    };
  };
  auto compare = [](const char* twin, const char* zero_test) {
    return [twin, zero_test](Label) { return std::vector<Line>{{twin}, {zero_test}}; };
  };
  auto compare_branch = [](const char* twin, const char* zero_test) {
    return [twin, zero_test](Label otherwise) {
      return std::vector<Line>{{twin}, {zero_test, {Operand::to(otherwise)}}};
    };
  };
  const Case cases[] = {
      {"type test rerun: it tests", test("test_atom_hook_a"), "abc", "0", HOOK_RERUN, 0, "then"},
      {"type test rerun on a failing test", test("test_atom_hook_b"), "1", "0", HOOK_RERUN, -1,
       nullptr},
      {"type test failed although it holds", test("test_atom_hook_a"), "abc", "0", HOOK_FAIL, -1,
       nullptr},
      {"branch type test at status 2 takes the branch", branch_test("test_atom_else_hook_a"), "abc",
       "0", 2, 0, "else"},
      {"branch type test rerun: it tests", branch_test("test_atom_else_hook_b"), "abc", "0",
       HOOK_RERUN, 0, "then"},
      {"functor rerun", test("functor_hook_a"), "f(x)", "_", HOOK_RERUN, 0, "then"},
      {"functor failed although it holds", test("functor_hook_b"), "f(x)", "_", HOOK_FAIL, -1,
       nullptr},
      {"compare rerun", compare("compare_hook_a", "arith_eq_zero"), "a", "a", HOOK_RERUN, 0, "then"},
      {"compare failed although it holds", compare("compare_hook_a", "arith_eq_zero"), "a", "a",
       HOOK_FAIL, -1, nullptr},
      {"compare at status 2 takes its test's branch",
       compare_branch("compare_hook_b", "arith_eq_zero_else"), "a", "a", 2, 0, "else"},
      {"compare rerun with a branching test", compare_branch("compare_hook_a", "arith_eq_zero_else"),
       "a", "a", HOOK_RERUN, 0, "then"},
      {"nl goes on behind itself", test("nl_hook_a"), "0", "0", HOOK_RERUN, 0, "then"},
      {"nl failed", test("nl_hook_b"), "0", "0", HOOK_FAIL, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    reset();
    prepare();
    Label hook_entry = a.label(), otherwise = a.label();
    a.align4();
    a.bind(hook_entry);
    a.op("c_export_done");
    Addr hook = procedure(0, hook_entry);
    Label start = a.label();
    a.bind(start);
    for (const Line& l : c.code(otherwise)) a.op(l.name, l.operands);
    a.op("put_constant_x", {X(9), C(atom("then"))});
    a.op("proceed");
    a.bind(otherwise);
    a.op("put_constant_x", {X(9), C(atom("else"))});
    a.op("proceed");
    finish();
    engine_cells().hook_5 = engine_cells().hook_4 = hook;
    A(1) = term(c.a1);
    A(2) = term(c.a2);
    A(3) = term("_");
    A(9) = atom("unset");
    Addr b0 = reg(frame::B);
    int first = run(start);
    engine_cells().hook_5 = engine_cells().hook_4 = 0;
    // Stopped in the hook, before the built-in: a frame is laid over B.
    ASSERT_EQ(first, 0);
    ASSERT_EQ(A(9), atom("unset"));
    Addr f = reg(frame::B) - hookframe::SIZE;
    ASSERT_EQ(word(f + hookframe::PREV_B), b0);
    ASSERT_EQ(word(f + hookframe::ALT) & 1, 1u);
    word(f + hookframe::STATUS) = c.status;
    EXPECT_EQ(run(restart), c.exit);
    EXPECT_EQ(machine_cells().hook_frame_active, 0u);
    if (c.exit != 0) continue;
    EXPECT_EQ(reg(frame::B), b0);
    EXPECT_EQ(show(A(9)), c.outcome);
  }
}

// The frame needs 2240 bytes before the end of its local block; with fewer
// it goes to the next block, and the block keeps where its stack stopped.
TEST_F(MachineHookFrame, AFrameTooNearTheBlockEndGoesToTheNextBlock) {
  for (uint32_t gap : {2240u, 2244u}) {
    SCOPED_TRACE(gap);
    Addr b = local[0] + block::SIZE - gap;
    ASSERT_EQ(run_case(sum_into_a1(), "f(1)", "1", b), 0);
    ASSERT_EQ(A(4), make_small_int(11));
    Addr f = gap == 2240u ? local[1] + block::LOCAL_DATA : b;
    ASSERT_EQ(reg(frame::B), f + hookframe::SIZE);
    EXPECT_EQ(word(f + hookframe::PREV_B), b);
    if (gap == 2240u) {
      EXPECT_EQ(word(local[0] + block::SAVED_TOP), b);
    }
    word(f + hookframe::STATUS) = HOOK_SKIP;
    ASSERT_EQ(run(restart), 0);
    EXPECT_EQ(reg(frame::B), b);
    EXPECT_EQ(show(A(1))[0], '_');
  }
}

// With no hook frame being left the flag is 0, and an intermediate result
// never looks at it.
TEST_F(MachineHookFrame, AnIntermediateResultDoesNotLook) {
  machine_cells().hook_frame_active = 1;
  Label start = listing({{"arith_load_a2"}, {"arith_result_x", {X(5)}}});
  finish();
  A(2) = integer(1);
  EXPECT_EQ(run(start), 0);
  EXPECT_EQ(A(5), make_small_int(1));
  EXPECT_EQ(machine_cells().hook_frame_active, 1u);
}

// The accessors on a plain choice point: word i is the word at B - 4i.
TEST_F(MachineHookFrame, AccessorsReadAndWriteChoicePointWords) {
  Addr b = reg(frame::B);
  engine_cells().register_block_ptr = b;
  uint32_t ref = choice_point_ref(b);
  EXPECT_EQ(V9002649(ref, 3), word(b - cp::ALT));
  EXPECT_EQ(V9002650(ref, 1), word(b - cp::H));
  uint32_t saved = word(b - 28);
  V9002712(ref, 7, atom("a"));
  EXPECT_EQ(word(b - 28), atom("a"));
  // A double changes words i and i - 1 only, its low word at B - 4i.
  uint32_t w9 = word(b - 36), w6 = word(b - 24);
  V9002713(ref, 8, 1.0);
  double d = 0;
  std::memcpy(&d, ptr<unsigned char>(b - 32), sizeof d);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(word(b - 36), w9);
  EXPECT_EQ(word(b - 24), w6);
  word(b - 28) = saved;
  // A reference to a block that is not on the local stack names nothing.
  uint32_t stale = (ref & ~0x1FFFu) | ((ref + 77) & 0x1FFF);
  EXPECT_EQ(V9002650(stale, 1), 0u);
  V9002714(stale, 1, 5);
  EXPECT_EQ(word(b - cp::H), V9002650(ref, 1));
}

}  // namespace
}  // namespace vr::test
