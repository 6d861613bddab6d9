// The engine's process-wide blocks, made once before the first test.
//
// The engine cell page and the emulator frame stack are taken from the
// arena the first time they are used and kept for the life of the process.
// Left to the first fixture that happens to need them, they would land
// among that fixture's own blocks, and once the fixture frees those the
// arena would offer every later fixture a different layout: a test that
// expects a new stack block to lie above the stacks would pass alone and
// fail after others. Made here, before any test, they take the same place
// in every run and every order.
#include <gtest/gtest.h>

#include "control/engine_cells.h"
#include "machine/machine.h"

namespace vr::test {
namespace {

class ProcessBlocks : public ::testing::Environment {
 public:
  void SetUp() override {
    engine_cells();
    machine_init();
  }
};

[[maybe_unused]] ::testing::Environment* const process_blocks =
    ::testing::AddGlobalTestEnvironment(new ProcessBlocks);

}  // namespace
}  // namespace vr::test
