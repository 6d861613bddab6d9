// Numbered messages: the text of an error number and the engine's message
// printing.
//
// Numbers 1000-1044 are the engine's own messages (the libvr message list);
// smaller positive numbers are system errno values with the C run time's
// texts. Messages go to the engine's standard error stream once the stream
// table exists, to the C run time's standard error before (report.h).
#pragma once

namespace vr {

// The text of an error number: an engine message, a system error text, or
// the list's last entry for a number that has no text.
const char* message_text(int n);

// The text of n used as a format with the further arguments, then a new
// line, on the engine's standard error.
void print_numbered_message(int n, ...);

}  // namespace vr

// VR_error_message and VR_perror, the C clients' part.
#include "vr/vr_messages.h"
