// The interrupt bridge inside the engine: recorded signals, the safe-point
// poll and the installation of the bridge's handler (exported entries in
// vr/interrupts.h).
//
// The bridge's handler runs in signal context and only records: a count per
// signal, a total, the last signal, and one byte written to a self-pipe so
// that a thread waiting in poll(2) wakes up. Delivery happens on the engine
// thread at safe points, where interrupt_safe_point() is cheap when nothing
// is pending. A signal waits while delivery is blocked or a critical region
// is entered; leaving the outermost region delivers it.
#pragma once

#include <atomic>
#include <cstdint>

namespace vr {

// Signals recorded and not yet delivered.
extern std::atomic<int32_t> interrupts_pending;
// How often one signal is recorded and not yet taken.
uint32_t signal_recorded(int sig);

inline bool interrupt_pending() { return interrupts_pending.load(std::memory_order_relaxed) > 0; }
// Recorded signals only: the count that work asked of the next safe point
// holds in interrupts_pending is left out (safe_point_work.h).
bool signal_pending();

// Deliver the recorded signals, one at a time and each as often as it
// arrived, to the installed handler; a handler may leave by a non-local jump
// (an abort), leaving the others recorded. Does nothing off the engine
// thread, while delivery is blocked or inside a critical region.
void deliver_pending_interrupts();

// The check the emulator makes at calls, executes and backtracking, and the
// stream layer when a read or write comes back interrupted.
inline void interrupt_safe_point() {
  if (interrupt_pending()) deliver_pending_interrupts();
}

// Sets the bridge up if that has not happened (the calling thread becomes
// the engine thread).
void init_interrupt_bridge();
bool on_engine_thread();

// 1 when the address lies in a registered safe range.
int in_safe_range(uintptr_t address);

// Install the bridge's handler for a signal, and tell whether it is the
// installed one.
void install_bridge_handler(int sig);
bool bridge_handler_installed(int sig);

}  // namespace vr
