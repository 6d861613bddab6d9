// Numbered messages (see messages.h).
#include "control/messages.h"

#include <cstdarg>
#include <cstring>

#include "control/errors.h"
#include "control/report.h"
#include "vr/libvr_errors.h"

namespace vr {

// Maps numbers to texts and prints them. Engine numbers index VU_errlist from its first number, 0
// shares that first entry, and the result is never a null pointer from strerrordesc_np.
const char* message_text(int n) {
  if (n >= VU_ERRLIST_FIRST && n <= VU_ERRLIST_LAST) return VU_errlist[n - VU_ERRLIST_FIRST];
  if (n == 0) return VU_errlist[0];
  if (n > 0) {
    // The C run time's own text, where it has one for the number.
    if (const char* text = strerrordesc_np(n)) return text;
  }
  return VU_errlist[VU_ERRLIST_LAST - VU_ERRLIST_FIRST];
}

void print_numbered_message(int n, ...) {
  va_list ap;
  va_start(ap, n);
  // The text itself is the format, so the arguments must match the conversions in that message.
  engine_vprintf(ENGINE_STDERR, message_text(n), ap);
  va_end(ap);
  err_printf("\n");
}

}  // namespace vr

extern "C" {

int VR_error_message(int n, int* is_engine_message, char** text) {
  // Either output pointer may be null when the caller does not want that result.
  if (is_engine_message) *is_engine_message = n >= VU_ERRLIST_FIRST && n <= VU_ERRLIST_LAST;
  if (text) *text = const_cast<char*>(vr::message_text(n));
  return 0;
}

void VR_perror(const char* prefix) {
  if (prefix && *prefix) vr::err_printf("%s : ", prefix);
  vr::err_printf("%s\n", vr::message_text(VR_errno));
}
}
