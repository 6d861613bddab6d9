// Hook frames: the choice-point-shaped records that keep the whole machine
// state while Prolog code works for an inline built-in (the fallback
// procedure of report codes 10 and 11) and that the interrupted instruction
// resumes from once that code fails back into the frame.
#pragma once

#include <cstdint>

#include "machine/layout.h"
#include "machine/machine.h"

namespace vr {

// The frame's words, by byte offset from its lowest address. Its last six
// words are those of every choice point, so B points just past H and A1
// lies where a choice point keeps its first argument.
namespace hookframe {
constexpr uint32_t S = 0;
constexpr uint32_t STATUS = 4;        // how the resumed instruction goes on
constexpr uint32_t DB_RUNNING = 8;    // V9000025
constexpr uint32_t DB_CURSOR = 12;    // V9000024
constexpr uint32_t I2 = 16;
constexpr uint32_t F1 = 20;           // a double, low word first
constexpr uint32_t F2 = 28;
constexpr uint32_t B0 = 36;
constexpr uint32_t X_END = 40;        // a 0 word below the X registers
constexpr uint32_t X_FIRST = 44;      // the highest-numbered X slot first, A5 last
constexpr uint32_t X_SLOTS = (frame::A5 - frame::X_FIRST) / 4 + 1;
constexpr uint32_t A4 = X_FIRST + 4 * X_SLOTS;
constexpr uint32_t A3 = A4 + 4;
constexpr uint32_t A2 = A3 + 4;
constexpr uint32_t I1 = A2 + 4;
constexpr uint32_t A1 = I1 + 4;
constexpr uint32_t E = A1 + 4;
constexpr uint32_t CP = E + 4;
constexpr uint32_t PREV_B = CP + 4;
constexpr uint32_t ALT = PREV_B + 4;  // the resumed instruction's opcode plus 1
constexpr uint32_t TR = ALT + 4;
constexpr uint32_t H = TR + 4;
constexpr uint32_t SIZE = H + 4;
// The room a frame needs before the end of its local block.
constexpr uint32_t ROOM = 2240;
// Slot n of the choice-point accessors is the word at B - 4n.
constexpr uint32_t slot(uint32_t n) { return SIZE - 4 * n; }
}  // namespace hookframe
static_assert(hookframe::X_SLOTS == 508 && hookframe::SIZE == 2120);
static_assert(hookframe::SIZE - hookframe::H == cp::H && hookframe::SIZE - hookframe::TR == cp::TR &&
              hookframe::SIZE - hookframe::ALT == cp::ALT &&
              hookframe::SIZE - hookframe::PREV_B == cp::PREV_B &&
              hookframe::SIZE - hookframe::CP == cp::CP && hookframe::SIZE - hookframe::E == cp::E &&
              hookframe::SIZE - hookframe::A1 == cp::A1);
static_assert(hookframe::slot(8) == hookframe::I1 && hookframe::slot(9) == hookframe::A2 &&
              hookframe::slot(11) == hookframe::A4 && hookframe::slot(523) == hookframe::F2 &&
              hookframe::slot(525) == hookframe::F1 && hookframe::slot(526) == hookframe::I2 &&
              hookframe::slot(529) == hookframe::STATUS);

// What the status word asks of the resumed instruction.
enum HookFrameStatus : uint32_t {
  HOOK_RERUN = 1,        // run it again, with the integers in I1 and I2
  HOOK_RERUN_FLOAT = 2,  // run it again in float mode, with F1 and F2
  HOOK_SKIP = 3,         // go on with the next instruction
  // 4 (or any other value): take the branch of a branching form.
  HOOK_FAIL = 5,         // backtrack: the built-in fails, the clause with it
};

// How the emulator goes on after resume_hook_frame.
enum HookResume : int {
  HOOK_RESUME_NORMAL = 0,     // dispatch the instruction at run.P
  HOOK_RESUME_ALTERNATE = 1,  // dispatch it through its alternate entry
  HOOK_RESUME_BRANCH = 2,     // take the branch whose label lies at run.P
  HOOK_RESUME_FAIL = 3,       // backtrack
};

}  // namespace vr
