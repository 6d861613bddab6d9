// The table-of-cases runner of the machine fixture.
#include "support/machine_fixture.h"

namespace vr::test {

void MachineTest::run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    reset();
    if (c.before) c.before();
    Label start = listing(c.code);
    finish();
    h0 = machine.H;
    ASSERT_EQ(run(start), c.status);
    if (c.after) c.after();
  }
}

}  // namespace vr::test
