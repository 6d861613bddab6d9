// VR_toplevel refuses to run before start-up and while compiled code runs.
#include <gtest/gtest.h>

#include "control/engine_state.h"
#include "vr/vr.h"

namespace vr {
namespace {

TEST(ControlTopLevelEntry, RefusedUnlessTheEngineWaitsInC) {
  struct Case {
    int32_t state;
    int status;
    int interface_error;  // 0: not checked
  } cases[] = {
      {ENGINE_NOT_STARTED, -2, 1},
      {ENGINE_RUNNING_CODE, -3, 0},
  };
  for (const Case& c : cases) {
    int32_t saved = engine_state();
    engine_state() = c.state;
    int status = VR_toplevel();
    engine_state() = saved;
    EXPECT_EQ(status, c.status) << c.state;
    if (c.interface_error) EXPECT_EQ(V9002461(), c.interface_error);
  }
}

}  // namespace
}  // namespace vr
