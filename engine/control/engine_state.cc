// The engine's run-state cells (see engine_state.h).
#include "control/engine_state.h"

namespace vr {

int32_t system_state = SYSTEM_LOADED;
int32_t prolog_started = 0;
int32_t exit_status = 0;

void set_exitstatus(int32_t status) { exit_status = status; }

}  // namespace vr

extern "C" {
void V9002928(int32_t status) { vr::set_exitstatus(status); }
}
