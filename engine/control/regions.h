// Critical regions: events that arrive while a shared table, list, stream or
// code area is being changed are deferred until the region is left.
//
// Four event classes, each with a nesting counter and one pending-event slot
// (a later deferred event of a class replaces an earlier one). Only class 1
// is ever entered: every change of a shared structure runs between
// block_events() and unblock_events(), or inside a CriticalRegion scope.
// Console interrupts that arrive inside a region also wait: they are
// delivered when the outermost region is left.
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
// delivers a pending class-1 event, then pending console interrupts.
void block_events();
void unblock_events();

inline bool in_critical_region() { return critical_regions.depth[1] > 0; }
inline bool any_critical_region() {
  const int32_t* d = critical_regions.depth;
  return d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0;
}

// Whether an error raised now would break into a change under way: a
// region of class 0, 2 or 3 is entered, or C code entered a class-1 region
// since the running emulator run last handed control to C (or no run is
// there). Class-1 regions that the running Prolog code entered (the
// block_events/1 built-in) or that C code below the run held when it
// entered the emulator are no such change: an error leaves them as it
// leaves the code that entered them.
bool region_forbids_error();

// Leaves the class-1 regions entered above `depth` at once, as a non-local
// exit that abandons them must (an error raised from C back into Prolog).
// Reaching 0 delivers what is pending, as unblock_events() does.
void leave_regions_to(int32_t depth);

// The event dispatcher that delivery calls: the engine's own (V9000062)
// unless a test installs another; nullptr puts the engine's back.
using EventDispatcher = int (*)(int event);
void set_event_dispatcher(EventDispatcher dispatcher);

// Scope guard for C++ callers on paths that cannot raise. Leaving the
// outermost region may deliver an abort, which leaves by a non-local jump:
// code that holds a guard must own nothing that needs a destructor.
struct CriticalRegion {
  CriticalRegion() { block_events(); }
  ~CriticalRegion() { unblock_events(); }
  CriticalRegion(const CriticalRegion&) = delete;
  CriticalRegion& operator=(const CriticalRegion&) = delete;
};

}  // namespace vr

extern "C" {
void V9002232(int32_t event_class);  // block_events (class 1)
void V9003054(int32_t event_class);  // unblock_events (class 1)
}
