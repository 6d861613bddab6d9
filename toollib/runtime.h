// The tools' run time: tool identity, counted reports, the output registry,
// signal handling and the exit rules shared by vrc, vrld, vof2obj and vofdump.
//
// A failing routine leaves a VofStatus in the error cell (status.h); the
// caller goes on, reports and counts, or stops. Stopping always goes through
// tool_exit, which deletes every output file still registered, lets the tool
// clean up through its exit hook and derives the process status from what was
// reported. SIGINT and SIGTERM take the same road.
#pragma once

#include <cstdint>

namespace vr::tool {

// Program names by tool id (ToolNameTable).
enum ToolId {
  TOOL_VANTREL = 0,
  TOOL_VRBATCH = 1,
  TOOL_VRC = 2,
  TOOL_VRLD = 3,
  TOOL_VOF2OBJ = 4,
  TOOL_VROAK = 5,
  TOOL_VOFDUMP = 6,
  TOOL_VRELM = 7,
  TOOL_VRASH = 8,
  TOOL_VRYEW = 9,
};
const char* tool_name_of(int tool_id);

// The tool's reaction to SIGINT and SIGTERM, and its clean-up at exit. Both
// may run inside the signal handler, so they do only async-signal-safe work
// (close, unlink, write, _exit). An exit hook may end the process itself.
using SignalHook = void (*)(int signal);
using ExitHook = void (*)(int exit_code, int error_count);

// Names the tool, installs the handlers for SIGINT and SIGTERM and keeps the
// hooks. A handler that cannot be installed is fatal (status 30, "signal").
void tool_start(int tool_id, SignalHook signal_hook, ExitHook exit_hook);

// Counts one error, remembers a non-zero error cell as the exit code, and
// prints the cell's message with the argument.
void report_error(const char* argument);
// report_error, then tool_exit with the error cell.
[[noreturn]] void fatal_error(const char* argument);
// Error cell 27 and "Termination signal received" with the number; not counted.
void report_signal(int signal);
// With errors counted: error cell 1 and a fatal "Errors in input files".
void check_error_count();
// Counts one error without printing (V9003327); the counter (V9003284).
void count_error();
int error_count();

// Creates or truncates a file for binary writing (mode 0666) and registers
// it as an output; *fd is -1 before the attempt. 0 or 30. Any descriptor the
// system gives is accepted, 0 included.
int32_t create_output(int* fd, const char* name);
// Creates a new file from a mkstemp template ("...XXXXXX", replaced in place
// by an unpredictable name), exclusively, for binary writing, and registers
// it as an output under that name (the caller keeps the text alive). 0 or 30.
int32_t create_temp_output(int* fd, char* name_template);
// Unregisters the descriptor and closes it when not negative. 0 or 30.
int32_t close_output(int fd);

// The exit rules: delete the outputs still registered ("File deleted" and
// the name for each), call the exit hook, then exit_with_status(code).
[[noreturn]] void tool_exit(int code);
// Ends the process with the code when it is not 0; else the remembered code;
// else 1 when errors were counted; else 0. A status never wraps to 0.
[[noreturn]] void exit_with_status(int code);

// The status exit_with_status would end with (for tests and exit hooks).
int derived_exit_status(int code);

}  // namespace vr::tool

extern "C" {
__attribute__((visibility("default"))) void V9003327(void);  // count_error
__attribute__((visibility("default"))) int V9003284(void);   // error_count
}
