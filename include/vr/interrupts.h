// The interrupt bridge's exported entries, for code outside the system that
// runs on the engine thread.
//
// Signals that the engine catches are recorded by the bridge's signal
// handler (which only records: it never blocks and never loses a signal)
// and delivered to the installed handler on the engine thread at safe
// points of the engine: calls, executes, backtracking, interrupted I/O and
// the end of a critical region. Processor faults on the engine thread are
// handled at once. The engine thread is the thread that set the bridge up.
#pragma once

extern "C" {

typedef void (*VR_signal_handler)(int sig);

// Sets the bridge up (once per process; later calls do nothing). The caller's
// thread becomes the engine thread.
void V9003785(void);

// Registers the executable code of a loaded shared library, found through
// one of its functions, as a safe range. Returns the number of ranges after
// the addition (32, nothing added, when the table is full); 0 when the
// library is not loaded or has no such function.
int VR_pc_safe_module(const char* module_name, const char* function_name);

// Sets the handler that delivered signals are passed to; returns the
// previous one.
VR_signal_handler VR_pc_set_handler(VR_signal_handler handler);

// The signal handler the engine installs for the signals it catches: records
// the signal for delivery on the engine thread.
void VR_pc_handler(int sig);

// On the engine thread: waits up to timeout_ms milliseconds (-1 without
// limit) for a recorded signal; when one arrives, takes it, passes it to the
// handler and returns 1; else 0. Collects signals also while delivery is
// blocked. Elsewhere returns 0 at once.
int VR_pc_wait_for_interrupt(int timeout_ms);

// On the engine thread: stop and resume delivery at safe points. On other
// threads they do nothing.
void VR_pc_block_interrupts(void);
void VR_pc_unblock_interrupts(void);

// Descriptors to wait on with poll(2): the first is readable while a signal
// waits for delivery, the second becomes readable each time a waiting signal
// has been collected (read one byte to consume the notice).
int VR_interrupt_pending_event(void);
int VR_interrupt_handled_event(void);

// The last signal the handler recorded.
int VR_handler_sig(void);
}
