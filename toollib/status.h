// The error cell and the printing of VofStatus messages, shared by the tools
// and by the engine's VOF reader.
//
// Every routine of the tool library that can fail stores its status in the
// one process-wide error cell and returns it. A report prints the message of
// the cell's status after the program name: tools print their own name, the
// engine's VOF reader prints "LoadVof".
#pragma once

#include <cstddef>
#include <cstdint>

#include "vr/vof.h"

namespace vr::tool {

// The status of the last failing routine; 0 when nothing failed.
int32_t error_cell();
// Stores the status in the error cell and returns it.
int32_t set_error(int32_t status);

// The program name printed before messages: "?" until a tool names itself.
const char* program_name();
void set_program_name(const char* name);

// The message of the error cell's status with the caller's argument, as a
// report prints it (tool name first):
//   0, 28: nothing;  17: "%s: %s: " (no argument, no line end);
//   30: "%s: " then the argument, ": ", the system's text of errno, line end;
//   32: "usage: %s %s\n";  35: "%s: %s\n";  others: "%s: %s: %s\n".
// Writes at most size - 1 bytes and a NUL; returns the length written.
// Uses no allocation and no locale, so a signal handler may call it.
size_t format_report(char* buf, size_t size, const char* name, int32_t status, const char* argument,
                     int system_errno);

// Flushes standard output and prints the error cell's message on standard
// error under the program name (`vof_report`).
void vof_report(const char* argument);
// The same under a given program name.
void vof_report_as(const char* name, const char* argument);

}  // namespace vr::tool
