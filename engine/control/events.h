// The event dispatcher: everything that interrupts the normal run of Prolog
// code arrives here as a numbered event (end of start-up, exit, aborts,
// arithmetic errors and warnings, service calls, faults, switching the
// debugger on from an interrupt). Events of class 1 that arrive inside a
// critical region wait until the region is left (regions.h).
//
// An abort runs the interrupt hooks that C code registered and then jumps to
// the innermost top-level driver; with no driver running it reports error
// 1039 to its caller instead.
#pragma once

#include <cstdint>

namespace vr {

enum PrologEventCode : int32_t {
  EVENT_NONE = 1,
  EVENT_STARTED = 2,           // start-up finished
  EVENT_EXIT = 3,              // close the system down
  EVENT_INTERRUPT = 4,
  EVENT_ARITH_ERROR = 5,
  EVENT_ABORT = 6,
  EVENT_SERVICE_CALL = 9,      // every service call of the emulator
  EVENT_ARITH_WARNING = 10,
  EVENT_STOP = 12,             // stop requested by the emulator
  EVENT_BAD_ENGINE = 13,       // bad or misplaced engine
  EVENT_FAULT = 14,            // also the abort code that reaches the outermost level
  EVENT_DEBUGGER_TRACE = 15,   // switch the debugger on from an interrupt,
  EVENT_DEBUGGER_DEBUG = 16,   // with modes 2, 3, 8 and 1
  EVENT_DEBUGGER_ZIP = 17,
  EVENT_DEBUGGER_NODEBUG = 18,
};

// V9000062: dispatch an event (taken as a signed 16-bit number). Returns 0,
// or what the abort path returns when no top level catches it.
int prolog_event(int event);

// Run the interrupt hooks and jump to the innermost top-level driver with
// the code. Fatal inside a critical region of the code's class; ends the
// process (status 0) before start-up has finished; -2 with VR_errno 1039 when
// no driver runs.
int abort_to_top_level(int code);

// Empty the buffers of the three standard streams, then abort_to_top_level.
int reset_and_abort(int code);

// Switch the debugger on from an interrupt with a debugger mode (2 trace,
// 3 debug, 8 zip, 1 nodebug). Does nothing in a runtime system or while the
// profiler owns the debugger.
void debug_on_interrupt(int mode);

// The exit event: the newest cleanup callback runs, every stream is flushed,
// the temporary files are deleted and the process exits with exit_status.
[[noreturn]] void shutdown_engine();

// Interrupt hooks: C functions run, in registration order, before every
// abort (the VOF loader and writer release their buffers this way).
using InterruptHook = void (*)();
constexpr int MAX_INTERRUPT_HOOKS = 20;
// 1 when added or already present, 0 when 20 are registered.
int add_interrupt_hook(InterruptHook fn);
// 1 when removed (the others keep their order), 0 when absent.
int remove_interrupt_hook(InterruptHook fn);
int interrupt_hook_count();

// Fault reports (action 14) since the listener last reset the count: the
// first aborts, the second exits, the third is fatal.
extern int32_t fault_count;
void reset_abort_count();

}  // namespace vr

extern "C" {
int V9000062(int event);  // prolog_event
void V9002848(void);      // reset_abort_count
}
