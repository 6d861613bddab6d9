// Counted twins: the call-site counter in the callee's profile block, the
// current call site, and the diversion of calls to the call hook.
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

class MachineCounted : public MachineTest {
 protected:
  // A profile block of capacity 2 for `pred` with `site` registered.
  Addr profile(Addr pred, Addr site) {
    Addr block = code + 0x1E000;
    for (uint32_t off = 0; off < 24 + 64; off += 4) word(block + off) = 0;
    word(block + 16) = 1;  // used
    word(block + 20) = 1;  // mask
    Addr entry = block + 24 + 32 * (site & 1);
    word(entry) = site;
    word(pred + 20) = block;
    return entry;
  }
};

TEST_F(MachineCounted, CountedFormsCountAndBehaveAsTheirPlainForms) {
  for (bool pad_first : {false, true}) {
    SCOPED_TRACE(pad_first ? "padded" : "unpadded");
    reset();
    Label callee = a.label(), caller = a.label();
    a.align4();
    a.bind(callee);
    a.op("get_constant_a1", {C(atom("x"))});
    a.op("proceed");
    Addr p = procedure(1, callee);
    a.align4();
    if (!pad_first) a.op("noop");
    a.bind(caller);
    a.op("allocate");
    a.op("put_constant_a1", {C(atom("x"))});
    Addr call_at = a.op("call_counted", {Proc(p), Imm(16)});
    a.op("deallocate_proceed");
    finish();
    Addr site = call_at + 2;  // the pad of a padded variant, else the procedure operand
    Addr entry = profile(p, site);
    ASSERT_EQ(run(caller), 0);
    EXPECT_EQ(engine_cells().call_site, site);
    EXPECT_EQ(word(entry + 8), 1u);
    EXPECT_EQ(machine.acc, p);
    ASSERT_EQ(run(caller), 0);
    EXPECT_EQ(word(entry + 8), 2u);
  }
}

TEST_F(MachineCounted, TheCallHookReceivesTheGoal) {
  Label callee = a.label(), hook = a.label(), caller = a.label();
  a.align4();
  a.bind(callee);
  a.op("put_constant_a1", {C(atom("entered"))});
  a.op("proceed");
  Addr p = procedure(2, callee);
  a.align4();
  a.bind(hook);
  a.op("put_value_a1_x", {X(9)});
  a.op("put_value_a2_x", {X(10)});
  a.op("put_value_a3_x", {X(11)});
  a.op("proceed");
  Addr h = procedure(3, hook);
  a.bind(caller);
  a.op("allocate");
  a.op("init_y1");
  a.op("put_variable_y2_a3");
  a.op("put_constant_a2", {C(integer(7))});
  Addr at = a.op("put_unsafe_value_y1_a1_call_counted", {Proc(p), Imm(20)});
  a.op("put_value_y1_x", {X(12)});
  a.op("deallocate_proceed");
  finish();
  word(p - 12) = functor("p", 2);
  engine_cells().call_hook = h;
  ASSERT_EQ(run(caller), 0);
  engine_cells().call_hook = 0;
  EXPECT_EQ(show(A(9)).substr(0, 2), "p(");
  EXPECT_EQ(show(word(struct_address(A(9)) + 8)), "7");
  // The unbound local Y1 moved to the heap before the call: the goal's
  // first argument is that heap variable.
  EXPECT_EQ(deref(A(12)), deref(word(struct_address(A(9)) + 4)));
  EXPECT_LT(deref(A(12)), bottom_e);
  EXPECT_EQ(A(10), make_small_int(int32_t(p)));
  EXPECT_EQ(A(11), make_small_int(int32_t(at)));
  EXPECT_EQ(engine_cells().call_site, at + 2);
}

TEST_F(MachineCounted, FailToHookClearsBit0OfTheAlternative) {
  Label start = a.label(), target = a.label();
  a.bind(start);
  a.op("fail_to_hook");
  a.align4();
  a.bind(target);
  a.op("proceed");
  finish();
  // A hook-frame choice point above the bottom one.
  Addr b = bottom_b + 24;
  for (uint32_t k = 4; k <= 24; k += 4) word(b - k) = word(bottom_b - k);
  word(b - cp::ALT) = a.address(target) | 1;
  word(b - cp::PREV_B) = bottom_b;
  reg(frame::B) = b;
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(machine_cells().hook_frame_active, 1u);
  machine_cells().hook_frame_active = 0;
}

TEST_F(MachineCounted, PrevChoiceValue) {
  Label start = a.label();
  a.bind(start);
  a.op("prev_choice_value");
  a.op("proceed");
  finish();
  Addr b = bottom_b + 24;
  for (uint32_t k = 4; k <= 24; k += 4) word(b - k) = word(bottom_b - k);
  word(b - cp::PREV_B) = bottom_b;
  reg(frame::B) = b;
  machine.acc = choice_point_ref(b);
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(machine.acc, choice_point_ref(bottom_b));
  // The oldest choice point has no predecessor in its block: 0.
  machine.acc = choice_point_ref(bottom_b);
  reg(frame::B) = bottom_b;
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(machine.acc, 0u);
}

}  // namespace
}  // namespace vr::test
