// The table of services that other subsystems provide (see services.h).
#include "control/services.h"

namespace vr {

EngineServices engine_services = {};

}  // namespace vr
