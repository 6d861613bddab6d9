// The event dispatcher, aborts, interrupt hooks and the exit event
// (see events.h).
#include "control/events.h"

#include <cstdlib>
#include <initializer_list>

#include "control/engine_state.h"
#include "control/errors.h"
#include "control/image_cells.h"
#include "control/regions.h"
#include "control/report.h"
#include "control/services.h"
#include "vr/arena.h"

namespace vr {

// Turns numbered events into actions: a message, a debugger switch, a service call, an orderly
// exit or an abort. An event first passes the critical-region test, then a switch picks its
// action. Most aborts end in abort_to_top_level, which runs the registered hooks and throws to the
// active top-level driver, while faults and plain aborts may instead be parked with a running
// garbage collection. The hook table and its count are shared by registration, removal and the
// abort run. Most links to the rest of the engine are optional function pointers in
// engine_services, tested before use.
int32_t fault_count = 0;

namespace {

InterruptHook interrupt_hooks[MAX_INTERRUPT_HOOKS];
uint16_t hook_count = 0;

// A missing gc_depth service reads as depth 0, so aborts and faults then go ahead at once instead
// of being parked.
int32_t collector_depth() {
  return engine_services.gc_depth ? engine_services.gc_depth() : 0;
}

bool outermost_on_base() {
  return engine_services.outermost_on_base && engine_services.outermost_on_base();
}

// During a garbage collection an abort or fault waits in the collector's
// deferred-event cell and is raised when the collection ends.
bool park_with_collector(int32_t event) {
  // False tells the caller that nothing was stored and that it must abort itself.
  if (!engine_services.park_gc_event) return false;
  engine_services.park_gc_event(event);
  return true;
}

void arithmetic_warning() {
  flush_engine_output();
  err_printf("\n");
  flush_engine_output();
  err_printf("[Warning: Arithmetic predicate has failed - tried to evaluate a non number]\n");
  if (!runtime_system()) {
    flush_engine_output();
    err_printf("[         Use the interpreter and debugger to locate this error]\n");
  }
}

int bad_engine() {
  uint32_t base = 0, end = 0;
  if (engine_services.engine_code_bounds) engine_services.engine_code_bounds(&base, &end);
  // A zero V9LOTEXT_ptr is reported as 0 rather than read through.
  unsigned long first_code = V9LOTEXT_ptr ? half(V9LOTEXT_ptr) : 0;
  flush_engine_output();
  err_printf("[ Error: Bad or misplaced engine ]\n");
  flush_engine_output();
  err_printf("[%lx %lx %lx]\n", static_cast<unsigned long>(base), static_cast<unsigned long>(end),
             first_code);
  // The abort carries the interrupt code, so a driver that catches it does not see
  // EVENT_BAD_ENGINE.
  return abort_to_top_level(EVENT_INTERRUPT);
}

// Calls every interrupt hook once, in registration order. A hook may remove
// itself or others, or add one, while it runs: each turn takes the first
// hook of the table as it now stands that has not run yet.
void run_interrupt_hooks() {
  // Hooks are remembered by pointer, not by index, because removal shifts the table. With A, B, C
  // registered and A removing itself, the table becomes B, C; the next scan from the start finds
  // B, where an index moved on to 1 would skip to C. A hook that removes and adds itself again is
  // not run twice.
  InterruptHook ran[MAX_INTERRUPT_HOOKS];
  int ran_count = 0;
  for (;;) {
    InterruptHook next = nullptr;
    for (int i = 0; i < hook_count && !next; ++i) {
      next = interrupt_hooks[i];
      for (int k = 0; k < ran_count; ++k)
        if (ran[k] == next) next = nullptr;
    }
    // The second test keeps `ran` within bounds when hooks keep replacing themselves with new
    // ones: at most 20 calls are made in one abort.
    if (!next || ran_count == MAX_INTERRUPT_HOOKS) return;
    ran[ran_count++] = next;
    next();
  }
}

}  // namespace

int prolog_event(int event_number) {
  // Only the low 16 bits count: 65542 (0x10006) becomes 6, and 0xFFFF becomes -1, which lands in
  // the default case.
  int event = static_cast<int16_t>(event_number);
  for (;;) {
    if (tracing(TRACE_EVENTS)) trace_printf("<PrologEvent %ld>\n", static_cast<long>(event));
    if (defer_event(event)) return 0;
    switch (event) {
      case EVENT_NONE:
        return 0;
      case EVENT_STARTED:
        prolog_started = 1;
        return 0;
      case EVENT_EXIT:
        // Does not return, so control never reaches the interrupt case below.
        shutdown_engine();
      case EVENT_INTERRUPT:
        return abort_to_top_level(EVENT_INTERRUPT);
      case EVENT_ARITH_ERROR:
        flush_engine_output();
        err_printf("[ Error: Arithmetic error ]\n");
        // Goes round the loop as a plain abort, so the new number is traced and tested for
        // deferral again before the default case handles it.
        event = EVENT_ABORT;
        continue;
      case EVENT_SERVICE_CALL:
        if (!engine_services.overflow_handler)
          fatal_engine_error("Service call with no overflow handler");
        engine_services.overflow_handler();
        return 0;
      case EVENT_ARITH_WARNING:
        arithmetic_warning();
        return 0;
      case EVENT_STOP:
        // Set before the abort, since a successful throw does not come back here.
        system_state = SYSTEM_STOP_REQUESTED;
        return abort_to_top_level(EVENT_STOP);
      case EVENT_BAD_ENGINE:
        return bad_engine();
      case EVENT_FAULT:
        // The fault is parked only while a collection runs, the outermost level is not on its base
        // and the collector offers a deferred-event cell; otherwise it aborts now.
        if (collector_depth() == 0 || outermost_on_base() || !park_with_collector(EVENT_FAULT))
          return reset_and_abort(EVENT_FAULT);
        return 0;
      case EVENT_DEBUGGER_TRACE:
        debug_on_interrupt(2);
        return 0;
      case EVENT_DEBUGGER_DEBUG:
        debug_on_interrupt(3);
        return 0;
      case EVENT_DEBUGGER_ZIP:
        debug_on_interrupt(8);
        return 0;
      case EVENT_DEBUGGER_NODEBUG:
        debug_on_interrupt(1);
        return 0;
      default:  // 0, 6, 7, 8, 11, negative and above 18: abort
        if (collector_depth() != 0 && pseudo_get(PSEUDO_TOP_LEVEL_DEPTH) != 0 &&
            park_with_collector(EVENT_ABORT))
          return 0;
        return reset_and_abort(EVENT_ABORT);
    }
  }
}

int abort_to_top_level(int code) {
  // An abort cannot be postponed here, because callers rely on control leaving them; a code that
  // would have to wait is therefore fatal.
  if (defer_event(code)) fatal_engine_error("Unrecoverable internal error (critical region)");
  if (!prolog_started) {
    if (!runtime_system()) {
      flush_engine_output();
      err_printf("[ Prolog not yet started - exiting ]\n");
    }
    std::exit(0);
  }
  // Hooks run before the driver is looked for, so they have already run when the caller gets -2.
  // They do not run on the early exit above.
  run_interrupt_hooks();
  if (engine_services.top_level_active && engine_services.top_level_active() &&
      engine_services.throw_to_top_level) {
    engine_services.throw_to_top_level(code);
    fatal_engine_error("Top-level driver returned from an abort");
  }
  VR_errno = MSG_NO_TOP_LEVEL;
  return -2;
}

int reset_and_abort(int code) {
  if (engine_services.empty_std_streams) engine_services.empty_std_streams();
  return abort_to_top_level(code);
}

void debug_on_interrupt(int mode) {
  if (runtime_system()) return;
  // The debugger words and the procedure entries are shared tables: they
  // change inside a critical region like every other table.
  block_events();
  // An empty leash mask gets its low six bits set, even when the profiling test below leaves the
  // debugger mode alone.
  if (pseudo_get(PSEUDO_LEASH_MASK) == 0) pseudo_set(PSEUDO_LEASH_MASK, 63);
  if (pseudo_get(PSEUDO_DEBUG_MODE) != DEBUG_MODE_PROFILING) {
    pseudo_set(PSEUDO_DEBUG_MODE, static_cast<uint32_t>(mode));
    pseudo_set(PSEUDO_DEBUG_ENTRY_MODE, static_cast<uint32_t>(mode));
    uint32_t trap =
        engine_services.find_debug_interrupt_trap ? engine_services.find_debug_interrupt_trap() : 0;
    // Without the trap procedure the stubs keep the procedure they call:
    // a null pred_ref in a stub would send the debugger to address 0.
    if (trap) {
      for (PseudoWord stub : {PSEUDO_DEBUG_STUB_1, PSEUDO_DEBUG_STUB_2, PSEUDO_DEBUG_STUB_3,
                              PSEUDO_DEBUG_STUB_4}) {
        uint32_t code = pseudo_get(stub);
        // Redirects the stub by overwriting the operand in its code; a stub word of 0 has no code
        // to patch and is skipped.
        if (code) word(code + DEBUG_STUB_OPERAND) = trap;
      }
    }
    if (engine_services.route_debug_entries) engine_services.route_debug_entries(mode);
  }
  unblock_events();
}

void shutdown_engine() {
  // Cleanup comes before the flush, so that stream output it writes is still flushed, and
  // exit_status is read last.
  if (engine_services.pop_cleanup) engine_services.pop_cleanup();
  if (engine_services.flush_all_streams) engine_services.flush_all_streams();
  if (engine_services.delete_temp_files) engine_services.delete_temp_files();
  std::exit(exit_status);
}

int add_interrupt_hook(InterruptHook fn) {
  if (!fn) return 0;
  // The duplicate test precedes the capacity test, so a hook already present gives 1 even with a
  // full table, and it keeps its place in the order.
  for (int i = 0; i < hook_count; ++i)
    if (interrupt_hooks[i] == fn) return 1;
  if (hook_count >= MAX_INTERRUPT_HOOKS) return 0;
  interrupt_hooks[hook_count++] = fn;
  return 1;
}

int remove_interrupt_hook(InterruptHook fn) {
  for (int i = 0; i < hook_count; ++i) {
    if (interrupt_hooks[i] != fn) continue;
    // Closes the gap to keep the order: removing B from A, B, C leaves A, C and a count of 2.
    for (int j = i + 1; j < hook_count; ++j) interrupt_hooks[j - 1] = interrupt_hooks[j];
    --hook_count;
    return 1;
  }
  return 0;
}

int interrupt_hook_count() { return hook_count; }

// The abort paths above leave fault_count as it is; clearing it takes this separate call.
void reset_abort_count() { fault_count = 0; }

}  // namespace vr

extern "C" {
int V9000062(int event) { return vr::prolog_event(event); }
void V9002848(void) { vr::reset_abort_count(); }
}
