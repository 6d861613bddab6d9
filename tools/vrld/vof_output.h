// Writing the link state as one VOF file.
#pragma once

#include <string>

#include "link_state.h"

namespace vr::vrld {

// Writes the merged file under the name, through an unpredictable
// temporary beside it that is renamed over the name once complete (an
// existing file of that name is left alone until then). With
// with_dependencies, the state's dependency lists are recorded in it.
// A failure is fatal with the name.
void write_merged_vof(LinkState& s, const std::string& name, bool with_dependencies);

}  // namespace vr::vrld
