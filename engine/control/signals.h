// Signals and actions: each operating-system signal the engine knows maps to
// an action, and the action dispatcher turns an action into an event,
// possibly after asking the user through the interrupt menu.
//
// Each top-level driver installs the engine's signal handling on entry
// (init_events) and puts the previous handlers back on exit
// (restore_signals). Only signals whose handler is the default one are
// taken over; a signal that already has a handler of its own is left alone.
#pragma once

#include <signal.h>

#include <cstdint>

namespace vr {

enum ActionCode : int32_t {
  ACTION_NOTHING = 1,
  ACTION_IGNORE = 2,
  ACTION_EXIT = 3,
  ACTION_INTERRUPT = 4,       // ask the interrupt menu
  ACTION_ARITH_ERROR = 5,
  ACTION_TRACE = 6,
  ACTION_DEBUG = 7,
  ACTION_REPORT_ABORT = 8,    // report the signal, then abort (as any unknown action)
  ACTION_EXIT_AT_ONCE = 10,   // exit with exit_status, nothing else
  ACTION_FAULT_EVENT = 11,
  ACTION_NODEBUG = 12,
  ACTION_NODEBUG_2 = 13,
  ACTION_FAULT = 14,          // report and count a fault
};

// What the engine does with a signal and how it reports it.
struct SignalMap {
  int sig;
  ActionCode action;
  ActionCode default_action;  // the action of the signal's default handling
  const char* kind;           // "[ <kind>: <name> ]"
  const char* name;
};

// The map of a signal number; signals without a row of their own get the
// row of "any other signal" (ignored, never caught).
const SignalMap& signal_map(int sig);

// The action dispatcher; VR_action(action) is perform_act(action, 0).
int perform_act(int action, int sig);

// The engine's handler, run on the engine thread by the interrupt bridge.
void engine_signal_handler(int sig);

// The 16 handlers a top-level driver saves (signal numbers 1 to 16); a slot
// that is not `saved` has nothing to restore.
constexpr int SAVED_SIGNALS = 16;
struct SavedHandler {
  bool saved;
  struct sigaction action;
};
struct SavedSignals {
  SavedHandler slot[SAVED_SIGNALS];  // slot[sig - 1]
};

void init_events(SavedSignals& saved);
void restore_signals(const SavedSignals& saved);

}  // namespace vr

extern "C" {
int VR_action(int action);
}
