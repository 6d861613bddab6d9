// get_dependencies/8: the dependency records of the VOF file being loaded
// as four pairs of lists (see vof_dependency_lists.cc).
#pragma once

#include "vr/vr.h"

extern "C" {
// VOF files, object files, libraries, shared libraries: for each, the
// specifications and the directories they are relative to, newest first.
void V9002683(VR_term vof_specs, VR_term vof_dirs, VR_term object_specs, VR_term object_dirs,
              VR_term library_specs, VR_term library_dirs, VR_term shared_specs,
              VR_term shared_dirs);
}
