// Fatal errors and "+T" trace lines, shared by every part of the engine.
//
// A fatal error prints "\n[ FATAL ERROR: <text> ]\n[ Exit ]\n" on the C run
// time's standard error, without flushing any stream (their state may be what
// went wrong) or running any cleanup, and ends the process with status 1.
// Trace lines are switched by the bits of the "+T" flags word; memory
// components write "[ Tag: text ]" lines, table routines
// "<routine(args) = result>" lines. They go to standard error after the
// engine's user output and user error streams have been flushed.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace vr {

// Bits of the "+T" flags word.
enum TraceFlag : uint32_t {
  TRACE_EVENTS = 0x2,     // events, signals and actions
  TRACE_ATOMS = 0x4,      // atom creation
  TRACE_PROCS = 0x8,      // procedure table
  TRACE_MEM = 0x20,       // "Mem"
  TRACE_BIGMEM = 0x40,    // "Bigmem"
  TRACE_OVERFLOW = 0x80,  // "Overflow"
  TRACE_SHIFT = 0x100,    // "Shift"
  TRACE_MEMPLAN = 0x200,  // "Memplan"
  TRACE_CONGEAL = 0x400,  // "Congeal"
  TRACE_TRIM = 0x800,     // "Trim"
  TRACE_ATOMGC = 0x2000,  // "AtomGC"
};

extern uint32_t trace_flags;

inline bool tracing(TraceFlag f) { return (trace_flags & f) != 0; }

// Called before any trace line or engine message is written so that the
// engine's own buffered output comes first. The stream layer installs its flush here.
using FlushHook = void (*)();
void set_report_flush_hook(FlushHook hook);

// Where engine messages go. Once the stream table exists the stream layer
// installs its formatted output on the engine's standard output and error
// streams (the engine's own printf); before that, and after it is removed
// again, text goes to the C run time's stdout and stderr.
enum EngineStream { ENGINE_STDOUT = 1, ENGINE_STDERR = 2 };
using EngineVPrintf = int (*)(EngineStream which, const char* fmt, va_list ap);
void set_engine_printf(EngineVPrintf printer);
int engine_vprintf(EngineStream which, const char* fmt, va_list ap);
int engine_printf(EngineStream which, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Formatted output on the engine's standard error stream, without a flush
// before it (callers of bracketed messages flush with flush_engine_output()).
int err_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes text exactly as formatted (printf rules) to the engine's standard
// error, after flushing the engine's output. Trace routines use this for their lines.
void trace_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "[ Tag: text ]\n". Lines whose exact spacing is fixed elsewhere (some omit
// the space before the bracket) are written with trace_printf instead.
void trace_line(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// "<text>\n" for table routines: the text names the routine, its arguments and result.
void trace_routine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Flushes the engine's standard output and error streams (through the hook)
// and the C run time's standard output: every bracketed engine message and
// trace line is written after this.
void flush_engine_output();

// The fatal report; never returns. The text is formatted with printf rules.
[[noreturn]] void fatal_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The fatal report of a fixed text.
[[noreturn]] inline void fatal_engine_error(const char* text) { fatal_error("%s", text); }

}  // namespace vr
