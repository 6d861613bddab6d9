// The engine's report of the VOF status cell (see vof_reader.h).
#include "toollib/status.h"
#include "vof/vof_reader.h"

namespace vr {

void engine_vof_report(const char* argument) { tool::vof_report_as(VOF_ENGINE_PROGRAM_NAME, argument); }

}  // namespace vr
