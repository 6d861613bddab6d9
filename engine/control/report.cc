// Fatal errors and trace lines (see report.h).
#include "control/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vr {

uint32_t trace_flags = 0;

namespace {

FlushHook flush_hook = nullptr;

void flush_engine_output() {
  if (flush_hook) flush_hook();
  std::fflush(stdout);
}

std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string(fmt);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), fmt, ap);
  s.resize(static_cast<size_t>(n));
  return s;
}

}  // namespace

void set_report_flush_hook(FlushHook hook) { flush_hook = hook; }

void trace_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  flush_engine_output();
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void trace_line(const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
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
  flush_engine_output();
  std::fprintf(stderr, "\n[ FATAL ERROR: %s ]\n[ Exit ]\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace vr
