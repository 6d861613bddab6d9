// Line editing of the console's standard input on a terminal: lines typed at
// a prompt are read through libedit, with the usual editing keys and an
// in-session history, and delivered to the engine as the records a plain
// terminal read would give.
#pragma once

#include "vr/stream.h"

namespace vr::libvr {

// Whether standard input and output are a terminal whose type the terminal
// database knows (so editing can redisplay a line without garbling it).
bool line_editing_usable();

// Makes `s` (the standard input stream, a stream on descriptor 0) read its
// lines through the line editor. False when the editor cannot be set up;
// the stream then reads as before.
bool use_line_editor(Stream* s);

}  // namespace vr::libvr
