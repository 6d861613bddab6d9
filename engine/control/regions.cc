// Critical regions and deferred events (see regions.h).
#include "control/regions.h"

#include "control/events.h"
#include "control/interrupt_bridge.h"
#include "control/services.h"

namespace vr {

// A depth counter and one pending slot per class drive everything here: block_events raises the
// class-1 depth, and while it is above 0 defer_event parks class-1 events. The unblock_events or
// leave_regions_to call that brings it to 0 dispatches the parked event, then any waiting
// interrupts.
CriticalRegions critical_regions = {};

namespace {

EventDispatcher dispatcher = prolog_event;

// The outermost region was just left: what waited for it arrives now.
void deliver_after_regions() {
  if (critical_regions.pending[1] != 0) deliver_pending_event(1);
  if (interrupt_pending()) deliver_pending_interrupts();
}

}  // namespace

void set_event_dispatcher(EventDispatcher d) { dispatcher = d ? d : prolog_event; }

int event_class(int event) {
  static const int8_t classes[15] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 3, 0, 1, 1, 1, 1};
  if (event < 0 || event > 14) return -1;
  return classes[event];
}

int defer_event(int event) {
  int cls = event_class(event);
  if (cls < 0 || critical_regions.depth[cls] <= 0) return 0;
  critical_regions.pending[cls] = event;
  return 1;
}

int deliver_pending_event(int cls) {
  int event = critical_regions.pending[cls];
  // Cleared before the dispatch: the dispatcher may leave by a non-local jump, and the event would
  // then stay parked and be delivered again.
  critical_regions.pending[cls] = 0;
  if (event == 0) return 0;
  return dispatcher(event);
}

void block_events() { ++critical_regions.depth[1]; }

void unblock_events() {
  if (critical_regions.depth[1] <= 0) return;
  if (--critical_regions.depth[1] == 0) deliver_after_regions();
}

bool region_forbids_error() {
  const int32_t* d = critical_regions.depth;
  if (d[0] != 0 || d[2] != 0 || d[3] != 0) return true;
  int32_t passage = engine_services.reentry_region_depth ? engine_services.reentry_region_depth() : 0;
  // With depth 2 and a passage depth of 1 the answer is true; with 1 and 1 it is false.
  return d[1] > passage;
}

void leave_regions_to(int32_t depth) {
  if (depth < 0) depth = 0;
  // The depth is only lowered here: going from 3 to 1 delivers nothing, and a depth already at 0
  // returns without delivering.
  if (critical_regions.depth[1] <= depth) return;
  critical_regions.depth[1] = depth;
  if (depth == 0) deliver_after_regions();
}

}  // namespace vr

extern "C" {
// The class argument: only class 1 is ever entered here.
void V9002232(int32_t) { vr::block_events(); }
void V9003054(int32_t) { vr::unblock_events(); }
}
