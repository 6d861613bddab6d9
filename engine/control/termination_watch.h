// The termination watch. A request to terminate (SIGTERM) is recorded by
// the interrupt bridge and taken by the engine at its next safe point, where
// the exit event ends the process with its usual clean-up. A program that
// runs on where no safe point comes (inside a critical region, with delivery
// blocked, in a long foreign call) would never take it, and the process
// would outlive every request to end. The watch is a thread of its own,
// asleep until the bridge's handler notes a request; when the request is
// still untaken after a grace, the watch deletes the registered temporary
// files and ends the process as the signal's default action would.
#pragma once

namespace vr {

// How long the engine has to take a request before the watch ends the
// process itself.
constexpr int TERMINATION_GRACE_MS = 1000;

// Starts the watch for this process (once; a child made by fork starts
// its own). Signals stay blocked on the watch's thread.
void start_termination_watch();

// From the bridge's signal handler: a request arrived. Only writes one
// byte to a non-blocking pipe (async-signal-safe); nothing without a watch.
void note_termination_request();

}  // namespace vr
