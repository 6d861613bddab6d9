// Service calls: the emulator's one way into the engine's C services for
// room. The registers go into a register block above the local-stack top,
// the event dispatcher runs with event 9, and every register that C may have
// moved is reloaded from the block.
#include "control/engine_state.h"
#include "control/events.h"
#include "control/interrupt_bridge.h"
#include "control/safe_point_work.h"
#include "control/report.h"
#include "machine/machine.h"
#include "memory/heap_gc.h"

namespace vr {
namespace {

ServiceDispatcher dispatcher = V9000062;

}  // namespace

void set_service_dispatcher(ServiceDispatcher d) { dispatcher = d ? d : V9000062; }

void push_register_block(EmulatorRun& run, Addr blk) {
  EngineCellPage& c = engine_cells();
  frame_word(run, frame::B0) = 0;
  word(blk + regblock::FRAME_WORD) = run.frame;  // displacement 0: frame word 0 holds 0
  word(blk + regblock::PREV) = c.register_block_ptr;
  word(blk + regblock::TERM_TOP) = c.term_stack_top;
  word(blk + regblock::S) = run.S;
  word(blk + regblock::A4) = frame_word(run, frame::A4);
  word(blk + regblock::A3) = frame_word(run, frame::A3);
  word(blk + regblock::A2) = frame_word(run, frame::A2);
  word(blk + regblock::A1) = frame_word(run, frame::A1);
  word(blk + regblock::E) = frame_word(run, frame::E);
  word(blk + regblock::CP) = frame_word(run, frame::CP);
  word(blk + regblock::B) = frame_word(run, frame::B);
  word(blk + regblock::ALT) = static_cell_address(STATIC_FIRST_EXIT);
  word(blk + regblock::TR) = frame_word(run, frame::TR);
  word(blk + regblock::H) = run.H;
  c.register_block_ptr = blk + regblock::SIZE;
  note_passage_to_c(run);
}

void pop_register_block(EmulatorRun& run) {
  EngineCellPage& c = engine_cells();
  // Reload from the block as C may have moved or rewritten it.
  Addr k = c.register_block_ptr - regblock::SIZE;
  Addr fw = word(k + regblock::FRAME_WORD);
  run.frame = fw - word(fw);
  run.H = word(k + regblock::H);
  frame_word(run, frame::TR) = word(k + regblock::TR);
  frame_word(run, frame::B) = word(k + regblock::B);
  frame_word(run, frame::CP) = word(k + regblock::CP);
  frame_word(run, frame::E) = word(k + regblock::E) & ~cp::E_MARKS;
  run.S = word(k + regblock::S);
  c.term_stack_top = word(k + regblock::TERM_TOP);
  c.register_block_ptr = word(k + regblock::PREV);
}

// Builds the register block, calls the dispatcher and reloads. Keeps the
// second accumulator only when asked (heap_overflow does not keep it).
static void call_dispatcher(EmulatorRun& run, bool keep_acc2, Addr keep_base) {
  MachineCells& c = machine_cells();
  c.saved_hb = frame_word(run, frame::HB);
  c.saved_acc = run.acc;
  c.saved_acc2 = run.acc2;
  c.saved_base = keep_base;
  Addr e = frame_word(run, frame::E);
  Addr b = frame_word(run, frame::B);
  // Routines with a push-down list on the local stack keep it below the block.
  Addr blk = keep_base ? keep_base + 4 : (b > e ? b : e + env::MAX_SIZE) + 4;
  push_register_block(run, blk);
  engine_state() = ENGINE_IN_SERVICE_CALL;
  c.service_result = uint32_t(dispatcher(9));
  pop_register_block(run);
  engine_state() = ENGINE_RUNNING_CODE;
  frame_word(run, frame::HB) = c.saved_hb;
  run.acc = c.saved_acc;
  if (keep_acc2) run.acc2 = c.saved_acc2;
}

void service_call(EmulatorRun& run) { call_dispatcher(run, true, 0); }

void interrupt_call(EmulatorRun& run) {
  MachineCells& c = machine_cells();
  c.saved_hb = frame_word(run, frame::HB);
  c.saved_acc = run.acc;
  c.saved_acc2 = run.acc2;
  c.saved_base = 0;
  Addr e = frame_word(run, frame::E);
  Addr b = frame_word(run, frame::B);
  push_register_block(run, (b > e ? b : e + env::MAX_SIZE) + 4);
  engine_state() = ENGINE_IN_SERVICE_CALL;
  deliver_pending_interrupts();
  run_safe_point_work();
  pop_register_block(run);
  engine_state() = ENGINE_RUNNING_CODE;
  frame_word(run, frame::HB) = c.saved_hb;
  run.acc = c.saved_acc;
  run.acc2 = c.saved_acc2;
}

Addr service_call_keep_base(EmulatorRun& run, Addr base) {
  call_dispatcher(run, true, base);
  return machine_cells().saved_base;
}

void heap_overflow(EmulatorRun& run, uint32_t reason, Addr keep_base) {
  // Torture: a collection at every heap-margin test, room or not.
  if (gc_torture_on && run.H + margin::HEAP <= frame_word(run, frame::TR)) {
    if (!gc_torture_active()) return;  // room, and nobody to collect
    machine_cells().overflow_reason = reason;
    frame_word(run, frame::TEMP1) = frame_word(run, frame::B0);
    call_dispatcher(run, false, keep_base);
    frame_word(run, frame::B0) = frame_word(run, frame::TEMP1);
    if (keep_base) keep_base = machine_cells().saved_base;
    if (run.H + margin::HEAP <= frame_word(run, frame::TR)) return;
  }
  for (;;) {
    Addr h = run.H;
    Addr g = block_base(h);
    word(g + block::SAVED_TOP) = h;
    Addr next = word(g + block::RING);
    if (h < next) {
      // The next global block continues the heap and the trail.
      word(next + (block::TRAIL_LINK - block::GLOBAL_DATA)) = frame_word(run, frame::TR);
      run.H = next;
      frame_word(run, frame::TR) = next + (block::TRAIL_BOTTOM - block::GLOBAL_DATA);
    } else {
      machine_cells().overflow_reason = reason;
      frame_word(run, frame::TEMP1) = frame_word(run, frame::B0);
      call_dispatcher(run, false, keep_base);
      frame_word(run, frame::B0) = frame_word(run, frame::TEMP1);
      // The kept list may have moved: a further round keeps it where it is now.
      if (keep_base) keep_base = machine_cells().saved_base;
    }
    if (run.H + margin::HEAP <= frame_word(run, frame::TR)) return;
  }
}

// A register block above the local-stack top for a call into C that may
// make atoms (local-stack room for 2160 bytes at max(B, E + 1032)).
void push_service_block(EmulatorRun& run) {
  constexpr uint32_t ROOM = 2160;
  Addr top;
  for (;;) {
    Addr e = frame_word(run, frame::E), b = frame_word(run, frame::B);
    top = b > e + env::MAX_SIZE ? b : e + env::MAX_SIZE;
    if ((top & 0xFFFF) + ROOM <= 0xFFFF) break;
    if (Addr next = place_frame_slow(run, top, ROOM)) {
      top = next;
      break;
    }
  }
  push_register_block(run, top + frame::SIZE);
  engine_state() = ENGINE_IN_SERVICE_CALL;
}

}  // namespace vr
