// Character I/O slow paths: whenever the stream layer has to act (a refill,
// the end of a record, end of file, a full buffer) the character
// instructions call its hooks from here, inside a register block, and turn
// a stream error into a call of the fallback procedure naming the stream.
#include "machine/char_io.h"

#include "control/engine_state.h"
#include "memory/atoms.h"
#include "vr/vr_streams.h"

namespace vr {
namespace {

template <class Hook>
int call_hook(EmulatorRun& run, Hook hook) {
  uint32_t b0 = frame_word(run, frame::B0);
  push_service_block(run);
  int result = hook();
  machine_cells().service_result = uint32_t(result);
  pop_register_block(run);
  engine_state() = ENGINE_RUNNING_CODE;
  frame_word(run, frame::B0) = b0;
  return result;
}

}  // namespace

int char_io_input(EmulatorRun& run, Stream* s, int mode) {
  if (!s) return -2;
  return call_hook(run, [&] { return VI_input(s, mode); });
}

int char_io_output(EmulatorRun& run, Stream* s, int value) {
  if (!s) return -2;
  return call_hook(run, [&] { return VI_output(s, value); });
}

int char_io_skip_line(EmulatorRun& run, Stream* s) {
  if (!s) return -2;
  return call_hook(run, [&] {
    if (s->avail == -1 && VI_input(s, 2) == -2) return -2;
    // At end of file a refill answers at once: nothing more can come.
    while (s->partial == 1 && s->eof_state == 0)
      if (VI_input(s, 2) == -2) return -2;
    s->avail = -1;
    return 0;
  });
}

void char_io_error(EmulatorRun& run, Stream* s, int32_t code) {
  // The stream's term: its atoms are made with the machine in a register block.
  TermCell stream = ATOM_NIL;
  int32_t id = s ? s->id : -1;
  AtomWord name = 0;
  if (id >= 0) {
    call_hook(run, [&] {
      static const char* const standard[] = {"user_input", "user_output", "user_error"};
      name = atom_from_cstring(id <= 2 ? standard[id] : "$stream");
      return 0;
    });
    if (id <= 2) {
      stream = name;
    } else {
      Addr h = run.H;
      word(h) = functor_word(name, 1);
      word(h + 4) = make_small_int(id);
      run.H = h + 8;
      stream = make_struct_ptr(h);
    }
  }
  frame_word(run, frame::A1) = stream;
  frame_word(run, frame::A3) = make_small_int(s ? s->last_error : ERR_NOT_REGISTERED);
  frame_word(run, frame::A4) = make_small_int(code);
  call_pseudo_procedure(run);
}

}  // namespace vr
