// Float-to-integer conversion of inline arithmetic: truncation toward zero
// into 32 bits, with every value the 32-bit range cannot hold (NaN
// included) becoming -2147483648, the processor's invalid-integer value.
#include <cstdint>

#include "machine/arith.h"

namespace vr {

int32_t float_to_int32(double d) {
  // The open bounds keep every double whose truncation fits: -2147483648.9
  // truncates to -2147483648, 2147483647.9 to 2147483647. NaN fails both.
  if (d > -2147483649.0 && d < 2147483648.0) return int32_t(d);
  return INT32_MIN;
}

}  // namespace vr
