// The two hooks of the buffer discipline: VI_input refills an input buffer
// (and handles end of line, end of file, prompts and terminal groups);
// VI_output ends an output record or handles a byte that did not fit.
//
// Every byte operation decides the common case (a byte in the buffer, room
// for one) on `avail` and `cursor` alone and calls a hook only when the
// buffer is used up or full, a record ends, or a state is to be handled.
#include "io/stream_layer.h"
#include "io/stream_table.h"
#include "vr/libvr_streams.h"

namespace vr {

namespace {

// Answer at end of file: eof_code, or error 1001 when eof_code is -2.
int at_end_of_file(Stream* s) {
  if (s->eof_code == -2) return stream_fail(s, ERR_END_OF_FILE);
  return s->eof_code;
}

// Bytes of the record's terminator on output: 1 for CR or LF formats, 2
// for CR LF, none for padded and binary records.
int terminator_room(uint8_t format) {
  switch (format) {
    case FORMAT_CR:
    case FORMAT_LF:
    case FORMAT_TTY: return 1;
    case FORMAT_CRLF:
    case FORMAT_CRLF_ALT: return 2;
    default: return 0;
  }
}

// Strips the terminator of a complete input record; false for an unknown
// format.
bool strip_terminator(Stream* s, int32_t* count) {
  const unsigned char* b = s->buffer;
  int32_t n = *count;
  switch (s->format) {
    case FORMAT_PADDED:
    case FORMAT_BINARY:
      if (s->trim)
        while (n > 0 && b[n - 1] == ' ') --n;
      break;
    case FORMAT_CR:
      if (n > 0 && b[n - 1] == '\r') --n;
      break;
    case FORMAT_LF:
    case FORMAT_TTY:
      if (n > 0 && b[n - 1] == '\n') --n;
      break;
    case FORMAT_CRLF:
    case FORMAT_CRLF_ALT:
      if (n > 1 && b[n - 2] == '\r' && b[n - 1] == '\n') n -= 2;
      break;
    default: return false;
  }
  *count = n;
  return true;
}

// Flushes the group's output streams that can be flushed.
void flush_group_outputs(TtyGroup* g) {
  for (Stream* o = g->outputs; o; o = o->next_in_group)
    if (o->flush_type != 0) VR_flush(o);
}

// The prompt of an input stream, written to the first flushable output
// stream of its terminal group when the terminal is at the start of a line.
// A line-edited console input shows its prompt itself: it is handed the
// prompt (or told that the line does not start at column 0) instead.
void write_prompt(Stream* s) {
  TtyGroup* g = s->tty_group;
  if (!g) return;
  const char* due = g->column == 0 ? (s->prompt ? s->prompt : "") : nullptr;
  if (VU_console_prompt(s, due)) return;
  if (g->column != 0 || !s->prompt || !*s->prompt) return;
  for (Stream* o = g->outputs; o; o = o->next_in_group) {
    if (o->flush_type != 0) {
      VR_fputs(s->prompt, o);
      VR_flush(o);
      return;
    }
  }
}

// Counts the buffer just used up into the stream's character and line
// counts, then takes the terminal's counts for a grouped stream.
void count_used_buffer(Stream* s) {
  if (s->partial == 1) {
    advance_count(s->line_position, s->buffer_bytes);
    s->partial = 0;
  } else {
    advance_count(s->line_count, 1);
    s->line_position = 0;
    if (s->eol_char != -1) advance_count(s->char_count, 1);
  }
  advance_count(s->char_count, s->buffer_bytes);
  if (TtyGroup* g = s->tty_group) {
    s->char_count = g->chars;
    s->line_count = g->lines;
    s->line_position = g->column;
  }
}

// Writes the buffer through `flush` as a partial record (overflow 2).
// Returns 0 or -2.
int flush_partial_record(Stream* s, int32_t written, int32_t fail_error) {
  if (s->flush_type != 1) {
    s->last_error = ERR_NOT_ALLOWED;
    return -2;
  }
  const int32_t size_before = s->buffer_bytes;
  s->buffer_bytes = written;
  int r = s->flush(s, &s->buffer, &s->buffer_bytes);
  if (r != 0) {
    // The unwritten bytes stay in the buffer, its room unchanged.
    s->buffer_bytes = size_before;
    if (r == -2 && s->last_error != 0) return callback_fail(s, fail_error);
    return stream_fail(s, fail_error);
  }
  s->avail = s->buffer_bytes;
  s->cursor = s->buffer;
  advance_count(s->char_count, written);
  advance_count(s->line_position, written);
  if (s->format == FORMAT_TTY && s->tty_group) update_group(s->tty_group, written, false);
  return 0;
}

int end_record(Stream* s) {
  if (s->avail < 0) return stream_fail(s, ERR_BAD_STATE);
  int32_t written = s->buffer_bytes - s->avail;
  if (s->buffer_bytes != 0) {
    const int room = terminator_room(s->format);
    if (s->avail < room) {
      switch (s->overflow) {
        case 0: return stream_fail(s, ERR_RECORD_OVERFLOW);
        case 1: {
          const int32_t drop = room - s->avail;
          s->cursor -= drop;
          s->avail += drop;
          written -= drop;
          break;
        }
        case 2:
          if (flush_partial_record(s, written, ERR_RECORD_OVERFLOW) != 0) return -2;
          written = 0;
          break;
        default:
          // Writing the terminator would run past the buffer.
          return stream_fail(s, ERR_BAD_OVERFLOW);
      }
    }
  }
  // Where the record's bytes end: a terminator that cannot be written is
  // taken back, so the record stays pending with the buffer's room intact.
  unsigned char* const record_end = s->cursor;
  const int32_t room_before = s->avail;
  const int32_t size_before = s->buffer_bytes;
  switch (s->format) {
    case FORMAT_PADDED:
      while (s->avail > 0) {
        *s->cursor++ = ' ';
        --s->avail;
      }
      break;
    case FORMAT_BINARY: break;
    case FORMAT_CR: *s->cursor++ = '\r'; break;
    case FORMAT_LF:
    case FORMAT_TTY: *s->cursor++ = '\n'; break;
    case FORMAT_CRLF:
    case FORMAT_CRLF_ALT:
      *s->cursor++ = '\r';
      *s->cursor++ = '\n';
      break;
    default: return stream_fail(s, ERR_BAD_FORMAT);
  }
  s->buffer_bytes = static_cast<int32_t>(s->cursor - s->buffer);
  int r = s->write(s, &s->buffer, &s->buffer_bytes);
  if (r != 0) {
    s->cursor = record_end;
    s->avail = room_before;
    s->buffer_bytes = size_before;
    if (r == -2) return callback_fail(s, ERR_WRITE_FAILED);
    return stream_fail(s, ERR_WRITE_FAILED);
  }
  advance_count(s->line_count, 1);
  advance_count(s->char_count, written + (s->eol_char >= 0 ? 1 : 0));
  s->avail = s->buffer_bytes;
  s->cursor = s->buffer;
  s->line_position = 0;
  if (s->format == FORMAT_TTY && s->tty_group) update_group(s->tty_group, written + 1, true);
  return s->eol_char < 0 ? 0 : s->eol_char;
}

int byte_did_not_fit(Stream* s, int c) {
  if (s->avail != 0) return stream_fail(s, ERR_BAD_STATE);
  if (s->buffer_bytes == 0) {
    // No buffer (after the standard buffers were dropped): bytes go out one
    // at a time until the next flush or record end.
    *s->cursor = static_cast<unsigned char>(c);
    s->buffer_bytes = 1;
    int r = s->write(s, &s->buffer, &s->buffer_bytes);
    if (r != 0) {
      s->buffer_bytes = 0;
      if (r == -2) return callback_fail(s, ERR_WRITE_FAILED);
      return stream_fail(s, ERR_WRITE_FAILED);
    }
    s->buffer_bytes = s->avail = 0;
    s->cursor = s->buffer;
    advance_count(s->char_count, 1);
    advance_count(s->line_position, 1);
    if (s->format == FORMAT_TTY && s->tty_group) update_group(s->tty_group, 1, false);
    return c & 0xFF;
  }
  switch (s->overflow) {
    case 0: return stream_fail(s, ERR_RECORD_OVERFLOW);
    case 1: return c;  // the record is truncated
    case 2: {
      if (flush_partial_record(s, s->buffer_bytes, ERR_WRITE_FAILED) != 0) return -2;
      *s->cursor++ = static_cast<unsigned char>(c);
      s->avail -= 1;
      return c & 0xFF;
    }
    default: return stream_fail(s, ERR_BAD_OVERFLOW);
  }
}

}  // namespace

void update_group(TtyGroup* g, int32_t n, bool line_ended) {
  advance_count(g->chars, n);
  if (line_ended) {
    advance_count(g->lines, 1);
    g->column = 0;
  } else {
    advance_count(g->column, n);
  }
  for (Stream* o = g->outputs; o; o = o->next_in_group) {
    o->char_count = g->chars;
    o->line_count = g->lines;
    o->line_position = g->column;
  }
  for (Stream* i = g->inputs; i; i = i->next_in_group) {
    const bool between_records = i->avail == -1 || (i->avail == 0 && (i->eol_char < 0 || i->partial == 1));
    if (!between_records) continue;
    i->char_count = g->chars;
    i->line_count = g->lines;
    i->line_position = g->column;
  }
}

}  // namespace vr

using namespace vr;

extern "C" int VI_input(Stream* s, int mode) {
  int32_t count = 0;
  int r = 0;
  // Reads past the end keep decrementing avail on the fast path; the state
  // itself is -2.
  if (s->avail < -2) s->avail = -2;

  // Step 1: end-of-file states.
  if (s->eof_state == 1) {
  end_seen:
    if (mode == 0) {
      s->eof_state = 2;
      return at_end_of_file(s);
    }
    if (mode == 1) return at_end_of_file(s);
    return 1;
  }
  if (s->eof_state == 2) {
    if (mode == 2) return 1;
    if (s->eof_action == 1) return at_end_of_file(s);
    if (s->eof_action != 2) return stream_fail(s, ERR_END_OF_FILE);
    // Reset and read again (a terminal after its end-of-file key).
    s->eof_state = 0;
    s->avail = 0;
    s->buffer_bytes = 0;
    s->line_position = 0;
    s->partial = 1;
  } else if (s->eof_state != 0) {
    return stream_fail(s, ERR_BAD_STATE);
  }

  // Step 2: the terminal's output comes before its input.
  if (s->tty_group) flush_group_outputs(s->tty_group);

prompt:
  write_prompt(s);

count:
  count_used_buffer(s);

  s->last_error = 0;
  count = 0;
  r = s->read(s, &s->buffer, &count);

  if (r == 0) {
    const int32_t raw = count;
    if (!strip_terminator(s, &count)) {
      s->avail = -2;
      s->buffer_bytes = 0;
      return stream_fail(s, ERR_BAD_FORMAT);
    }
    s->cursor = s->buffer;
    s->buffer_bytes = s->avail = count;
    if (s->tty_group) update_group(s->tty_group, raw, true);
    if (mode == 0) {
      if (s->avail > 0) {
        s->avail -= 1;
        return *s->cursor++;
      }
      s->avail = -1;
      if (s->eol_char != -1) return s->eol_char;
      goto prompt;
    }
    if (mode == 1) {
      if (s->avail > 0) return *s->cursor;
      if (s->eol_char != -1) return s->eol_char;
      goto prompt;
    }
    return s->avail == 0 ? 1 : 0;
  }
  if (r == 1) {
    s->cursor = s->buffer;
    s->buffer_bytes = s->avail = count;
    s->partial = 1;
    if (s->tty_group) update_group(s->tty_group, count, false);
    if (count <= 0) goto count;
    if (mode == 0) {
      s->avail -= 1;
      return *s->cursor++;
    }
    if (mode == 1) return *s->cursor;
    return 0;
  }
  if (r == -1) {
    s->avail = -2;
    s->buffer_bytes = 0;
    s->cursor = s->buffer;
    s->eof_state = 1;
    s->partial = 0;
    goto end_seen;
  }
  s->avail = -2;
  s->buffer_bytes = 0;
  if (r == -2) return callback_fail(s, ERR_READ_FAILED);
  return stream_fail(s, ERR_READ_FAILED);
}

extern "C" int VI_output(Stream* s, int c) {
  s->last_error = 0;
  if (c == s->eol_char) c = -1;
  if (c < 0) return end_record(s);
  return byte_did_not_fit(s, c);
}
