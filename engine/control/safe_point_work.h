// Work that other parts of the engine ask the emulator's next safe point
// (a call, an execute, backtracking) to do, where the machine's state lies
// wholly in its frames and stacks: an atom collection past its margin.
//
// While work is asked for, it holds one count in interrupts_pending, so the
// emulator's single test of that counter takes the safe point's slow path;
// the bridge's signal bookkeeping leaves that count out.
#pragma once

#include <atomic>
#include <cstdint>

namespace vr {

using SafePointWork = void (*)();

// The work the next safe point runs (one routine; null removes it).
void set_safe_point_work(SafePointWork work);
// Asks for the work at the next safe point; a second ask before it runs
// does nothing more.
void request_safe_point_work();
// Run at every safe point's slow path: the work, when asked for.
void run_safe_point_work();
// 1 while work is asked for, else 0.
int32_t safe_point_work_pending();

}  // namespace vr
