// The object header's time stamp from SOURCE_DATE_EPOCH, else 0.
#include "build_time.h"

namespace vr::vof2obj {

// Accumulates the digits of the text in 64 bits and stores *stamp only after the last one has
// passed.
bool header_time_stamp(const char* epoch, uint32_t* stamp, std::string* error) {
  if (epoch == nullptr || *epoch == '\0') {
    *stamp = 0;
    return true;
  }
  uint64_t value = 0;
  for (const char* c = epoch; *c; ++c) {
    // Tested before multiplying: after 429496729 a 5 still fits, a 6 does not.
    if (*c < '0' || *c > '9' || value > (UINT32_MAX - (*c - '0')) / 10) {
      *error = std::string("SOURCE_DATE_EPOCH is not a number of seconds below 2^32: ") + epoch;
      return false;
    }
    value = value * 10 + uint64_t(*c - '0');
  }
  *stamp = uint32_t(value);
  return true;
}

}  // namespace vr::vof2obj
