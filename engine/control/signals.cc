// Signal maps, the action dispatcher and the installation of the engine's
// signal handling (see signals.h).
#include "control/signals.h"

#include <cstdlib>

#include "control/engine_state.h"
#include "control/events.h"
#include "control/image_cells.h"
#include "control/interrupt_bridge.h"
#include "control/interrupt_menu.h"
#include "control/report.h"
#include "control/services.h"
#include "control/temp_files.h"
#include "control/termination_watch.h"
#include "vr/interrupts.h"

namespace vr {

namespace {

// init_events takes over a signal only when its two actions differ, as they do in each of these
// rows; the second action is used for that comparison alone.
constexpr SignalMap signal_maps[] = {
    {SIGINT, ACTION_INTERRUPT, ACTION_EXIT_AT_ONCE, "Signal", "interrupt"},
    {SIGILL, ACTION_FAULT, ACTION_REPORT_ABORT, "Internal error (signal)", "illegal instruction"},
    {SIGFPE, ACTION_ARITH_ERROR, ACTION_REPORT_ABORT, "Fault", "floating-point exception"},
    {SIGSEGV, ACTION_FAULT, ACTION_REPORT_ABORT, "Internal error (signal)", "address violation"},
    {SIGTERM, ACTION_EXIT, ACTION_EXIT_AT_ONCE, "Signal", "software termination"},
};
// The equal actions make init_events leave a signal without a row as it found it, and perform_act
// returns 0 for it.
constexpr SignalMap other_signal = {0, ACTION_IGNORE, ACTION_IGNORE, "Signal", "unknown"};

// Fault reports after which the engine gives up.
constexpr int32_t FAULTS_BEFORE_EXIT = 2;

// Signals 1 to 15 print their row, so 3 gives "[ Signal: unknown ]"; other numbers print as they
// are, and 0, which VR_action passes, prints nothing.
void signal_report(int sig) {
  if (sig >= 1 && sig <= 15) {
    const SignalMap& map = signal_map(sig);
    flush_engine_output();
    err_printf("[ %s: %s ]\n", map.kind, map.name);
  } else if (sig != 0) {
    flush_engine_output();
    err_printf("[ Unknown signal: %d]\n", sig);
  }
}

// The temporary-file registry's handler stands in for the default action
// (it deletes the files, then ends the process as the default would).
bool is_default_handler(const struct sigaction& action) {
  // sa_handler is meaningful only without SA_SIGINFO, so the flag is tested before the comparison
  // with SIG_DFL.
  return (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL) ||
         is_temp_file_signal_handler(action);
}

}  // namespace

const SignalMap& signal_map(int sig) {
  for (const SignalMap& map : signal_maps)
    if (map.sig == sig) return map;
  return other_signal;
}

int perform_act(int action, int sig) {
  if (tracing(TRACE_EVENTS)) trace_printf("<Perform_act: action= %d,sig= %d>\n", action, sig);
  switch (action) {
    case ACTION_NOTHING:
    case ACTION_IGNORE:
      return 0;
    case ACTION_EXIT:
      return prolog_event(EVENT_EXIT);
    case ACTION_INTERRUPT:
      // A runtime system aborts without asking; otherwise the menu's return value is the event to
      // raise.
      return prolog_event(runtime_system() ? EVENT_ABORT : interrupt_menu());
    case ACTION_ARITH_ERROR:
      return prolog_event(EVENT_ARITH_ERROR);
    case ACTION_TRACE:
      return runtime_system() ? 0 : prolog_event(EVENT_DEBUGGER_TRACE);
    case ACTION_DEBUG:
      return runtime_system() ? 0 : prolog_event(EVENT_DEBUGGER_DEBUG);
    case ACTION_EXIT_AT_ONCE:
      std::exit(exit_status);
    case ACTION_FAULT_EVENT:
      return prolog_event(EVENT_FAULT);
    case ACTION_NODEBUG:
    case ACTION_NODEBUG_2:
      return runtime_system() ? 0 : prolog_event(EVENT_DEBUGGER_NODEBUG);
    case ACTION_FAULT:
      signal_report(sig);
      // The count runs across calls: the first fault raises an abort, the second the exit event,
      // and a third ends in the fatal error. VR_action(14) counts as a fault too, though it prints
      // no report.
      ++fault_count;
      if (fault_count > FAULTS_BEFORE_EXIT)
        fatal_engine_error("Unrecoverable internal error (signal)");
      return prolog_event(fault_count == FAULTS_BEFORE_EXIT ? EVENT_EXIT : EVENT_ABORT);
    default:  // 8, 9, 0, negative and above 14
      signal_report(sig);
      return prolog_event(EVENT_ABORT);
  }
}

void engine_signal_handler(int sig) {
  if (tracing(TRACE_EVENTS)) trace_printf("<Sig Handler: sig= %d>\n", sig);
  if (sig < 1 || sig > 15) return;
  perform_act(signal_map(sig).action, sig);
  if (editor_interface_on() && sig == SIGINT && engine_services.editor_restore_reading)
    engine_services.editor_restore_reading();
}

void init_events(SavedSignals& saved) {
  init_interrupt_bridge();
  // The bridge gets its handler before the loop below starts catching signals.
  VR_pc_set_handler(engine_signal_handler);
  for (int sig = 1; sig <= SAVED_SIGNALS; ++sig) {
    SavedHandler& slot = saved.slot[sig - 1];
    // Cleared first, so that a signal whose query fails stays unsaved and restore_signals skips
    // it.
    slot = {};
    struct sigaction old = {};
    // With a null new action, sigaction only reads the current one.
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if (!is_default_handler(old)) {
      // The signal has a handler of its own: leave it, and put it back on exit.
      slot.saved = true;
      slot.action = old;
      continue;
    }
    const SignalMap& map = signal_map(sig);
    // Signals without a row, such as 1 or 16, end here with their default handling untouched.
    if (map.action == map.default_action) {
      if (tracing(TRACE_EVENTS)) trace_printf("<init_events: not catching %d\n", sig);
    } else if (map.action == ACTION_IGNORE) {
      if (tracing(TRACE_EVENTS)) trace_printf("<init_events: ignoring: %d\n", sig);
      signal(sig, SIG_IGN);
    } else {
      if (tracing(TRACE_EVENTS)) trace_printf("<init_events: catching %d\n", sig);
      install_bridge_handler(sig);
    }
  }
  // A request to terminate ends the process even where no safe point comes.
  if (bridge_handler_installed(SIGTERM)) start_termination_watch();
}

// Puts back only the handlers init_events found and left alone. A signal taken over from its
// default has no saved slot, so this call does not change its handling.
void restore_signals(const SavedSignals& saved) {
  for (int sig = 1; sig <= SAVED_SIGNALS; ++sig) {
    const SavedHandler& slot = saved.slot[sig - 1];
    if (slot.saved) sigaction(sig, &slot.action, nullptr);
  }
}

}  // namespace vr

extern "C" {
int VR_action(int action) { return vr::perform_act(action, 0); }
}
