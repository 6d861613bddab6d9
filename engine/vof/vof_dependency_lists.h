// get_dependencies/8: the dependency records of the VOF file being loaded
// as four pairs of lists. One definition serves every caller: see
// vof_dependencies.h.
#pragma once

#include "vof/vof_dependencies.h"
