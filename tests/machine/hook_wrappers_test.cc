// The wrapper twins of instrumented code: the first operand loads of
// inline arithmetic, get0 and peek_char. With their hook cell set they
// report the whole built-in with code 10: the run is replayed from the
// wrapper, a hook frame is laid at the result or comparison that ends it
// and the fallback procedure gets the rebuilt goal. The test plays the
// Prolog side: it writes the value into the frame and fails into it, and
// the ending instruction goes on with that value. With the cell clear a
// wrapper is its plain instruction.
#include <cctype>
#include <cstring>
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

class MachineHookWrappers : public vr_test::ControlFixture, public TestMachine {
 public:
  // One instruction of a case: its name, operands and, for an instruction
  // with a padded variant, whether the padded one is laid.
  struct Instr {
    const char* name;
    std::vector<Operand> operands = {};
    int padded = -1;  // -1: as the assembler aligns it
  };

 protected:
  void SetUp() override {
    vr_test::ControlFixture::SetUp();
    start();
  }
  void TearDown() override {
    engine_cells().hook_5 = engine_cells().hook_4 = 0;
    machine_cells().hook_frame_active = 0;
    engine_cells().register_block_ptr = 0;
    stop();
    vr_test::ControlFixture::TearDown();
  }

  // Lays the fallback (returns to C), the restart (fail_to_hook) and the
  // case's code ending in proceed; sets the hook cells to a hook procedure
  // that must never run (wrappers report through the fallback).
  Label lay(const std::vector<Instr>& code, bool hook_a, bool hook_b) {
    reset();
    engine_state() = ENGINE_RUNNING_CODE;
    engine_cells().register_block_ptr = 0;
    error_code = make_small_int(0);
    Label fallback = a.label();
    a.bind(fallback);
    a.op("c_export_done");
    pseudo_word(PSEUDO_BUILTIN_FALLBACK) = procedure(4, fallback);
    restart = a.label();
    a.bind(restart);
    a.op("fail_to_hook");
    Label never = a.label();
    a.align4();
    a.bind(never);
    a.op("illegal");
    Addr hook = procedure(0, never);
    Label start = a.label();
    a.bind(start);
    for (const Instr& i : code) {
      if (i.padded < 0) a.op(i.name, i.operands);
      else {
        // A two-byte instruction first when the variant's operand would
        // come unaligned (it sets the accumulator, which the load replaces).
        bool aligned = i.padded == 1 ? a.here() % 4 == 0 : a.here() % 4 == 2;
        if (!aligned) a.op("load_acc_a1");
        a.op_variant(i.name, i.padded == 1, i.operands);
      }
    }
    a.op("proceed");
    finish();
    engine_cells().hook_5 = hook_a ? hook : 0;
    engine_cells().hook_4 = hook_b ? hook : 0;
    A(1) = atom("unset");
    A(4) = atom("unset");
    A(5) = integer(9);
    return start;
  }

  // After a report: writes the value(s) the Prolog side hands back and
  // restarts; returns the run's status.
  int resume(int32_t i1, int32_t i2, uint32_t status) {
    engine_cells().register_block_ptr = reg(frame::B);
    uint32_t ref = choice_point_ref(reg(frame::B));
    V9002714(ref, 8, i1);
    V9002714(ref, 526, i2);
    V9002714(ref, 529, int32_t(status));
    engine_cells().register_block_ptr = 0;
    return run(restart);
  }

  // The opcode the newest hook frame resumes.
  uint16_t resumed_opcode() {
    Addr f = reg(frame::B) - hookframe::SIZE;
    return half(word(f + hookframe::ALT) & ~1u);
  }

  Label restart;
};

// An expression summing A2 and A3 into A1, started by `load`.
std::vector<MachineHookWrappers::Instr> sum(MachineHookWrappers::Instr load) {
  return {load, {"arith_load2_a3"}, {"arith_add"}, {"arith_result_new_a1"}};
}

struct WrapperCase {
  const char* title;
  std::vector<MachineHookWrappers::Instr> code;
  bool hook_a, hook_b;
  const char* reported;  // the rebuilt goal's text, or null: not reported
  const char* ends_at;   // the instruction the frame resumes
  int32_t i1, i2;        // what the Prolog side hands back
  int status;            // the run's end: 0 success, -1 failure
  const char* a1;        // A1 afterwards, or null
  uint32_t resume_status = HOOK_RERUN;  // the frame's status when it is left
};

TEST_F(MachineHookWrappers, AWrapperReportsItsBuiltinWhenItsHookIsSet) {
  using I = MachineHookWrappers::Instr;
  // Report nodes shown without their name (the test's atoms have none).
  const std::string sum_goal = "(_,(2,3,10),30)";
  const std::string sum_small_goal = "(_,(40,3,10),30)";
  const std::string lt_goal = "(2,3,33)";
  const WrapperCase cases[] = {
      {"hook a set: the sum is reported and takes the handed value", sum(I{"arith_load_a2_hook_a"}),
       true, false, sum_goal.c_str(), "arith_result_new_a1", 7, 0, 0, "7"},
      {"hook a clear: the plain load", sum(I{"arith_load_a2_hook_a"}), false, true, nullptr, nullptr,
       0, 0, 0, "5"},
      {"hook b set: the b twin reports", sum(I{"arith_load_a2_hook_b"}), false, true,
       sum_goal.c_str(), "arith_result_new_a1", -4, 0, 0, "-4"},
      {"only hook a set: the b twin runs plainly", sum(I{"arith_load_a2_hook_b"}), true, false,
       nullptr, nullptr, 0, 0, 0, "5"},
      {"register operand", sum(I{"arith_load_x_hook_a", {X(6)}}), true, false, sum_goal.c_str(),
       "arith_result_new_a1", 11, 0, 0, "11"},
      {"small immediate", sum(I{"arith_load_small_hook_a", {Imm(40)}}), true, false,
       sum_small_goal.c_str(), "arith_result_new_a1", 43, 0, 0, "43"},
      {"constant, unpadded", sum(I{"arith_load_constant_hook_a", {Operand::u32(40)}, 0}), true,
       false, sum_small_goal.c_str(), "arith_result_new_a1", 12, 0, 0, "12"},
      {"constant, padded", sum(I{"arith_load_constant_hook_a", {Operand::u32(40)}, 1}), true, false,
       sum_small_goal.c_str(), "arith_result_new_a1", 13, 0, 0, "13"},
      {"constant, hook clear", sum(I{"arith_load_constant_hook_a", {Operand::u32(40)}, 1}), false,
       false, nullptr, nullptr, 0, 0, 0, "43"},
      {"comparison handed values that hold", {{"arith_load_a2_hook_a"}, {"arith_load2_a3"}, {"arith_lt"}},
       true, false, lt_goal.c_str(), "arith_lt", 1, 2, 0, nullptr},
      {"comparison handed values that do not hold",
       {{"arith_load_a2_hook_a"}, {"arith_load2_a3"}, {"arith_lt"}}, true, false, lt_goal.c_str(),
       "arith_lt", 5, 2, -1, nullptr},
      {"get0 reports a character input", {{"get0_hook_a"}, {"arith_result_new_a1"}}, true, false,
       "(_,(8,[],[],[]),30)", "arith_result_new_a1", 97, 0, 0, "97"},
      {"peek_char reports its own operation", {{"peek_char_hook_b"}, {"arith_result_new_a1"}}, false,
       true, "(_,(9,[],[],[]),30)", "arith_result_new_a1", 10, 0, 0, "10"},
      {"put reports its character's expression and is skipped", {{"arith_load_a2_hook_a"}, {"put"}},
       true, false, "(2,7)", "put", 0, 0, 0, "unset", HOOK_SKIP},
  };
  for (const WrapperCase& c : cases) {
    SCOPED_TRACE(c.title);
    Label start = lay(c.code, c.hook_a, c.hook_b);
    A(2) = integer(2);
    A(3) = integer(3);
    A(6) = integer(2);
    Addr b0 = reg(frame::B);
    int first = run(start);
    if (!c.reported) {
      EXPECT_EQ(first, c.status);
      EXPECT_EQ(A(4), atom("unset"));  // the fallback never ran
      if (c.a1) EXPECT_EQ(show(A(1)), c.a1);
      continue;
    }
    ASSERT_EQ(first, 0);
    ASSERT_EQ(A(4), make_small_int(10));
    // The goal in A1, its result variable shown as "_".
    std::string goal = show(A(1));
    for (size_t k = 0; k + 1 < goal.size(); ++k)
      if (goal[k] == '_' && std::isalnum(static_cast<unsigned char>(goal[k + 1]))) {
        size_t e = k + 1;
        while (e < goal.size() && std::isalnum(static_cast<unsigned char>(goal[e]))) ++e;
        goal.erase(k + 1, e - k - 1);
      }
    EXPECT_EQ(goal, c.reported);
    EXPECT_EQ(resumed_opcode(), opcode(c.ends_at));
    EXPECT_EQ(resume(c.i1, c.i2, c.resume_status), c.status);
    EXPECT_EQ(machine_cells().hook_frame_active, 0u);
    if (c.status != 0) continue;
    EXPECT_EQ(reg(frame::B), b0);
    EXPECT_EQ(A(5), integer(9));  // the registers came back from the frame
    if (c.a1) EXPECT_EQ(show(A(1)), c.a1);
  }
}

}  // namespace
}  // namespace vr::test
