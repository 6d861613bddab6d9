// Laying and leaving the hook frames of inline built-ins. A report of code
// 10 or 11 saves the machine in a hook frame before the fallback procedure
// runs; the procedure may write values into the frame and then fails into
// it with hook_frame_active set, which brings the interrupted instruction
// back: it restores the machine from the frame and goes on as the frame's
// status word says.
#include <algorithm>
#include <cstring>

#include "control/engine_cells.h"
#include "control/report.h"
#include "machine/arith.h"
#include "machine/hook_frame.h"
#include "machine/hook_entry.h"
#include "machine/instruction_set.h"
#include "machine/machine.h"

namespace vr {
namespace {

// The place of a new hook frame: max(B, E + 1032), or the next local block
// when the frame would come too near the end of the current one. A service
// call may move the stacks, so the place is taken again after one.
Addr place_hook_frame(EmulatorRun& run) {
  for (;;) {
    Addr f = std::max(frame_word(run, frame::B), frame_word(run, frame::E) + env::MAX_SIZE);
    if ((f & 0xFFFF) + hookframe::ROOM < block::SIZE) return f;
    if (Addr next = place_frame_slow(run, f, hookframe::ROOM)) return next;
  }
}

// The byte length of the instruction whose opcode lies at `at`.
uint32_t instruction_bytes_at(Addr at) {
  bool padded = false;
  int number = instruction_of_opcode(half(at), &padded);
  if (number < 0) fatal_engine_error("A hook frame names no instruction to resume");
  return uint32_t(instruction_length(2 * unsigned(number) + (padded ? 1 : 0)));
}

}  // namespace

void push_hook_frame(EmulatorRun& run, Addr opcode_at, uint32_t status, uint32_t i1) {
  run.acc = i1;  // a service call keeps the accumulators
  Addr f = place_hook_frame(run);
  EngineCellPage& page = engine_cells();
  word(f + hookframe::S) = run.S;
  word(f + hookframe::STATUS) = status;
  word(f + hookframe::DB_RUNNING) = page.db_running_clause;
  word(f + hookframe::DB_CURSOR) = page.db_cursor;
  word(f + hookframe::I2) = run.acc2;
  std::memcpy(ptr<unsigned char>(f + hookframe::F1), &float_acc.f1, sizeof(double));
  std::memcpy(ptr<unsigned char>(f + hookframe::F2), &float_acc.f2, sizeof(double));
  word(f + hookframe::B0) = frame_word(run, frame::B0);
  word(f + hookframe::X_END) = 0;
  for (uint32_t i = 0; i < hookframe::X_SLOTS; ++i) {
    uint32_t x = frame_word(run, frame::X_FIRST + 4 * i);
    word(f + hookframe::X_FIRST + 4 * i) = x == 0 ? make_small_int(0) : x;
  }
  word(f + hookframe::A4) = frame_word(run, frame::A4);
  word(f + hookframe::A3) = frame_word(run, frame::A3);
  word(f + hookframe::A2) = frame_word(run, frame::A2);
  word(f + hookframe::I1) = run.acc;
  word(f + hookframe::A1) = frame_word(run, frame::A1);
  word(f + hookframe::E) = frame_word(run, frame::E);
  word(f + hookframe::CP) = frame_word(run, frame::CP);
  word(f + hookframe::PREV_B) = frame_word(run, frame::B);
  word(f + hookframe::ALT) = opcode_at + 1;
  word(f + hookframe::TR) = frame_word(run, frame::TR);
  word(f + hookframe::H) = run.H;
  frame_word(run, frame::B) = f + hookframe::SIZE;
  frame_word(run, frame::HB) = run.H;
}

void push_report_hook_frame(EmulatorRun& run, TermCell goal) {
  push_hook_frame(run, report_p - 2, HOOK_RERUN, goal);
}

void enter_head_hook(EmulatorRun& run, Addr opcode_at) {
  enter_hook(run, opcode_at, HOOK_RERUN, run.acc, head_hook_cell());
}

void enter_hook(EmulatorRun& run, Addr opcode_at, uint32_t status, uint32_t i1, Addr hook) {
  push_hook_frame(run, opcode_at, status, i1);
  frame_word(run, frame::B0) = frame_word(run, frame::B);
  if (run.H + margin::HEAP > frame_word(run, frame::TR)) heap_overflow(run, 1);
  run.acc = hook;
  run.P = word(hook);
}

// Entered with B at the newest hook frame, which the backtrack into it has
// already used for H, TR, CP and E, and with run.P just past the resumed
// instruction's opcode (and pad).
int resume_hook_frame(EmulatorRun& run) {
  Addr f = frame_word(run, frame::B) - hookframe::SIZE;
  EngineCellPage& page = engine_cells();
  frame_word(run, frame::A1) = word(f + hookframe::A1);
  run.acc = word(f + hookframe::I1);
  frame_word(run, frame::A2) = word(f + hookframe::A2);
  frame_word(run, frame::A3) = word(f + hookframe::A3);
  frame_word(run, frame::A4) = word(f + hookframe::A4);
  for (uint32_t i = 0; i < hookframe::X_SLOTS; ++i)
    frame_word(run, frame::X_FIRST + 4 * i) = word(f + hookframe::X_FIRST + 4 * i);
  frame_word(run, frame::B0) = word(f + hookframe::B0);
  std::memcpy(&float_acc.f2, ptr<unsigned char>(f + hookframe::F2), sizeof(double));
  std::memcpy(&float_acc.f1, ptr<unsigned char>(f + hookframe::F1), sizeof(double));
  run.acc2 = word(f + hookframe::I2);
  page.db_cursor = word(f + hookframe::DB_CURSOR);
  page.db_running_clause = word(f + hookframe::DB_RUNNING);
  run.S = word(f + hookframe::S);
  uint32_t status = word(f + hookframe::STATUS);
  Addr opcode_at = word(f + hookframe::ALT) & ~1u;
  // HB stays at the frame's H: at or above the previous choice point's.
  frame_word(run, frame::B) = word(f + hookframe::PREV_B);
  machine_cells().hook_frame_active = 0;
  switch (status) {
    case HOOK_RERUN:
      run.P = opcode_at;
      return HOOK_RESUME_NORMAL;
    case HOOK_RERUN_FLOAT:
      run.P = opcode_at;
      return HOOK_RESUME_ALTERNATE;
    case HOOK_SKIP:
      run.P = opcode_at + instruction_bytes_at(opcode_at);
      return HOOK_RESUME_NORMAL;
    case HOOK_FAIL:
      return HOOK_RESUME_FAIL;
    default:
      return HOOK_RESUME_BRANCH;
  }
}

}  // namespace vr
