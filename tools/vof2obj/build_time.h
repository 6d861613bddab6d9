// The time stamp an object header records. A build that gives the same
// input must give the same bytes, so the stamp never comes from the clock:
// it is SOURCE_DATE_EPOCH (seconds since 1970, the reproducible-build
// convention) when that is set and not empty, else 0.
#pragma once

#include <cstdint>
#include <string>

namespace vr::vof2obj {

// The stamp for the environment value `epoch` (null when unset). A value
// that is not a decimal number of at most 32 bits is refused: false, with
// the reason in *error, and *stamp untouched.
bool header_time_stamp(const char* epoch, uint32_t* stamp, std::string* error);

}  // namespace vr::vof2obj
