// Work asked of the emulator's next safe point (see safe_point_work.h).
#include "control/safe_point_work.h"

#include "control/interrupt_bridge.h"

namespace vr {

namespace {
SafePointWork work_routine = nullptr;
std::atomic<int32_t> asked{0};
}  // namespace

void set_safe_point_work(SafePointWork work) { work_routine = work; }

void request_safe_point_work() {
  int32_t expected = 0;
  // Only the ask that turns the flag from 0 to 1 adds a count, so two asks before a safe point
  // leave one.
  if (asked.compare_exchange_strong(expected, 1)) interrupts_pending.fetch_add(1);
}

void run_safe_point_work() {
  int32_t expected = 1;
  if (!asked.compare_exchange_strong(expected, 0)) return;
  // Flag and count are both cleared before the routine runs, so an ask made inside it counts
  // afresh.
  interrupts_pending.fetch_sub(1);
  if (work_routine) work_routine();
}

int32_t safe_point_work_pending() { return asked.load(std::memory_order_relaxed); }

}  // namespace vr
