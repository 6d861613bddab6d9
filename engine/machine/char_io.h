// The slow paths of the character instructions: calls of the stream layer's
// refill and record-end hooks from inside the emulator, and the hand-over
// of a stream error to the fallback procedure.
#pragma once

#include "machine/machine.h"
#include "vr/stream.h"

namespace vr {

// Fallback codes of the character instructions.
enum CharIoCode : int32_t {
  CHAR_IO_PUT = 101,
  CHAR_IO_GET0 = 102,
  CHAR_IO_PEEK_CHAR = 103,
  CHAR_IO_SKIP_LINE = 104,
  CHAR_IO_AT_END_OF_LINE = 105,
  CHAR_IO_AT_END_OF_FILE = 106,
  CHAR_IO_NL = 107,
};

// VI_input(s, mode) or VI_output(s, value) with the machine in a register
// block (EngineState 2), as a service call would place it; B0 survives.
// A missing stream (no current stream) answers -2.
int char_io_input(EmulatorRun& run, Stream* s, int mode);
int char_io_output(EmulatorRun& run, Stream* s, int value);

// skip_line's slow path: the record pending and the rest of a partial
// record are read and dropped. Returns -2 on a stream error.
int char_io_skip_line(EmulatorRun& run, Stream* s);

// A stream error: A1 := the stream's term (user_input, user_output,
// user_error or '$stream'(Id)), A3 := its last error, A4 := the code, and
// the goal goes to the fallback procedure (run.P set to its entry). For
// put, A2 is the character and A1 the stream.
void char_io_error(EmulatorRun& run, Stream* s, int32_t code);

}  // namespace vr
