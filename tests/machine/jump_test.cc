// The jump instruction: its label offset is signed and counted from the
// label word, so a jump reaches earlier code as well as later code.
#include "support/machine_fixture.h"

namespace vr::test {
namespace {

class MachineJump : public MachineTest {};

TEST_F(MachineJump, BackwardsAndForwards) {
  // start: jump forward to `second`; `first` sets A1 and proceeds;
  // `second` sets A2 and jumps back to `first`.
  Label start = a.label(), first = a.label(), second = a.label();
  a.bind(start);
  a.op("jump", {Operand::to(second)});
  a.bind(first);
  a.op("put_constant_a1", {C(atom("first"))});
  a.op("proceed");
  a.bind(second);
  a.op("put_constant_a2", {C(atom("second"))});
  a.op("jump", {Operand::to(first)});
  finish();
  ASSERT_EQ(run(start), 0);
  EXPECT_EQ(A(1), atom("first"));
  EXPECT_EQ(A(2), atom("second"));
}

}  // namespace
}  // namespace vr::test
