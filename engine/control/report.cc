// Fatal errors and trace lines (see report.h).
#include "control/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vr {

// Engine messages are formatted by printf rules and handed to the installed engine printer, or to
// the C streams when there is none. trace_line and trace_routine first build their text with
// vformat, then go through trace_printf, which flushes earlier output before it writes.
// fatal_error uses neither hook and writes to stderr itself.
uint32_t trace_flags = 0;

namespace {

FlushHook flush_hook = nullptr;
EngineVPrintf engine_printer = nullptr;

std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  // Measuring consumes a va_list, so the first pass works on a copy and ap stays usable for the
  // second.
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string(fmt);
  // One byte more than the length, for the terminator: for "abc" n is 3, the buffer is 4, and the
  // resize below cuts it back to 3.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), fmt, ap);
  s.resize(static_cast<size_t>(n));
  return s;
}

}  // namespace

void set_report_flush_hook(FlushHook hook) { flush_hook = hook; }

void set_engine_printf(EngineVPrintf printer) { engine_printer = printer; }

int engine_vprintf(EngineStream which, const char* fmt, va_list ap) {
  if (engine_printer) return engine_printer(which, fmt, ap);
  std::FILE* out = which == ENGINE_STDOUT ? stdout : stderr;
  int n = std::vfprintf(out, fmt, ap);
  std::fflush(out);
  return n;
}

int engine_printf(EngineStream which, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = engine_vprintf(which, fmt, ap);
  va_end(ap);
  return n;
}

int err_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = engine_vprintf(ENGINE_STDERR, fmt, ap);
  va_end(ap);
  return n;
}

void flush_engine_output() {
  if (flush_hook) flush_hook();
  std::fflush(stdout);
}

void trace_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  flush_engine_output();
  engine_vprintf(ENGINE_STDERR, fmt, ap);
  va_end(ap);
}

void trace_line(const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  // The text goes in as a %s argument, so a percent sign in it is not read as a conversion.
  trace_printf("[ %s: %s ]\n", tag, text.c_str());
}

void trace_routine(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  trace_printf("<%s>\n", text.c_str());
}

void fatal_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "\n[ FATAL ERROR: %s ]\n[ Exit ]\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace vr
