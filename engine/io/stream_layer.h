// The stream layer's internal helpers: error reporting, derived positions,
// terminal-group updates and the process-wide flushes.
#pragma once

#include <cstdint>

#include "vr/vr_streams.h"

namespace vr {

// Sets VR_errno and the stream's last_error to `error`; returns -2.
inline int stream_fail(Stream* s, int32_t error) {
  VR_errno = error;
  s->last_error = error;
  return -2;
}

// Copies a callback's last_error to VR_errno when it set one, else fails
// with `fallback` in both cells. Returns -2.
inline int callback_fail(Stream* s, int32_t fallback) {
  if (s->last_error != 0) {
    VR_errno = s->last_error;
    return -2;
  }
  return stream_fail(s, fallback);
}

// Character, line and column counts run for the life of a stream (a log
// stream may pass 2^31 characters): they advance modulo 2^31, so a count
// stays a non-negative int32 that a stream position can carry and restore.
inline int32_t count_add(int32_t count, int64_t n) {
  return static_cast<int32_t>((static_cast<uint32_t>(count) + static_cast<uint32_t>(n)) & 0x7FFFFFFFu);
}
inline void advance_count(int32_t& count, int64_t n) { count = count_add(count, n); }

// Derived quantities of a stream's position.
int32_t current_char_count(const Stream* s);
int32_t current_line_position(const Stream* s);
int32_t current_line_number(const Stream* s);
int32_t current_byte_offset(const Stream* s);
// The character count as stream_char_count/2 reports it.
inline int32_t char_position(const Stream* s) { return s->eof_state != 0 ? s->char_count : current_char_count(s); }

// A terminal group after n bytes on one of its streams.
void update_group(TtyGroup* g, int32_t n, bool line_ended);

// Flushes every registered stream (results ignored); at exit.
void flush_all_streams();
// Flushes the standard output and error once the table is ready; before
// every trace and error line.
void flush_std_streams();
// Writes a text on the standard output and flushes it.
void put_string_flush(const char* text);
// Drops buffered data of the three standard streams (abort, interrupt menu).
void reset_std_buffers();

}  // namespace vr
