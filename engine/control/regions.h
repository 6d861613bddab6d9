// Critical regions: events that arrive while a shared table, list, stream or
// code area is being changed are deferred until the region is left.
//
// Four event classes, each with a nesting counter and one pending-event slot
// (a later deferred event of a class replaces an earlier one). Only class 1
// is ever entered: every change of a shared structure runs between
// block_events() and unblock_events(), or inside a CriticalRegion scope.
#pragma once

#include <cstdint>

namespace vr {

struct CriticalRegions {
  int32_t depth[4];
  int32_t pending[4];
};
extern CriticalRegions critical_regions;

// Class of an event number: 0 to 3, or -1 for events that are never deferred.
int event_class(int event);

// 1 when the event's class is inside a region (the event is parked in the
// class's pending slot), else 0.
int defer_event(int event);

// Takes the class's pending event, clears the slot, and dispatches it when
// there was one. Returns the dispatcher's answer, or 0.
int deliver_pending_event(int cls);

// Enter and leave critical region class 1. Leaving the outermost region
// delivers a pending class-1 event.
void block_events();
void unblock_events();

inline bool in_critical_region() { return critical_regions.depth[1] > 0; }

// The event dispatcher that delivery calls. Until the engine's dispatcher is
// installed, delivered events are dropped.
using EventDispatcher = int (*)(int event);
void set_event_dispatcher(EventDispatcher dispatcher);

// Scope guard for C++ callers on paths that cannot raise.
struct CriticalRegion {
  CriticalRegion() { block_events(); }
  ~CriticalRegion() { unblock_events(); }
  CriticalRegion(const CriticalRegion&) = delete;
  CriticalRegion& operator=(const CriticalRegion&) = delete;
};

}  // namespace vr

extern "C" {
void V9002232(void);  // block_events
void V9003054(void);  // unblock_events
}
