// Every 16-bit word that is no opcode of the table ends the machine with the
// unknown-opcode report, wherever dispatch meets it: the dispatch tables
// cover the table's opcodes and one entry for all above them.
#include "support/machine_fixture.h"
#include "vr/instructions.h"

namespace vr::test {
namespace {

class UnknownOpcode : public MachineTest {};

TEST_F(UnknownOpcode, AnyWordAboveTheTableIsReported) {
  const uint16_t words[] = {uint16_t(kOpcodeLimit), uint16_t(kOpcodeLimit + 1), 0x0800, 0x7FFF,
                            0xFFFF};
  std::vector<Label> at;
  for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) at.push_back(listing({{"noop"}}));
  finish();
  for (size_t i = 0; i < at.size(); ++i) {
    SCOPED_TRACE(words[i]);
    half(a.address(at[i])) = words[i];
    EXPECT_EXIT(run(at[i]), testing::ExitedWithCode(1), "Unknown opcode");
  }
}

}  // namespace
}  // namespace vr::test
