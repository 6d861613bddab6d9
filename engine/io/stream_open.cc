// Opening and closing streams, and the process-wide flushes.
//
// Streams are made by the I/O library (VU_open, VU_fdopen) from default
// parameters (VU_stream_param) and entered in the stream table; a stream on
// a terminal joins the terminal's group. Closing writes pending output,
// leaves the group and the table, and calls the stream's close callback,
// which releases the record.
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "io/stream_layer.h"
#include "io/stream_table.h"
#include "vr/libvr_streams.h"

namespace vr {

namespace {

// Open mode of a mode text "r", "w" or "a" (optionally followed by "b");
// -1 for any other text.
int open_mode_of(const char* mode, bool* binary) {
  if (!mode) return -1;
  *binary = mode[0] != '\0' && mode[1] == 'b';
  switch (mode[0]) {
    case 'r': return OPEN_READ;
    case 'w': return OPEN_WRITE;
    case 'a': return OPEN_APPEND;
    default: return -1;
  }
}

void make_binary(Stream* record) {
  if (record->format == FORMAT_TTY) return;
  record->eol_char = -1;
  record->trim = 0;
  record->format = FORMAT_BINARY;
  record->seek_type = 3;
}

// Registers a stream the library just made and joins a terminal to its
// group; on failure the stream is closed again and null returned.
Stream* enter_new_stream(Stream* s) {
  if (register_stream(s) == -2) {
    const int32_t error = VR_errno;
    s->close(s);
    VR_errno = error;
    return nullptr;
  }
  if (s->format == FORMAT_TTY) add_tty(s, s->file_name);
  return s;
}

}  // namespace

int32_t current_char_count(const Stream* s) {
  int32_t avail = s->avail;
  if (avail < -1 || (avail == -1 && (!is_input(s) || s->eol_char == -1))) avail = 0;
  return count_add(s->char_count, int64_t(s->buffer_bytes) - avail);
}

int32_t current_line_position(const Stream* s) {
  if (s->avail < 0 || s->eof_state != 0) return 0;
  return count_add(s->line_position, int64_t(s->buffer_bytes) - s->avail);
}

int32_t current_line_number(const Stream* s) {
  if (s->line_count == 0) return 1;
  return count_add(s->line_count, s->avail == -1 ? 1 : 0);
}

int32_t current_byte_offset(const Stream* s) {
  int32_t avail = s->avail < -1 ? 0 : s->avail;
  return s->file_position + s->buffer_bytes - avail;
}

void flush_all_streams() {
  for (uint32_t slot = 0; slot <= table_mask; ++slot) {
    Stream* s = stream_table[slot];
    if (s->id != 0 && (static_cast<uint32_t>(s->id) & table_mask) == slot) VR_flush(s);
  }
}

void flush_std_streams() {
  if (!streams_ready) return;
  // A trace or error line must not disturb the error being reported.
  const int32_t kept_vr_errno = VR_errno;
  const int kept_errno = errno;
  const int32_t kept_out = VR_stdout->last_error;
  const int32_t kept_err = VR_stderr->last_error;
  VR_flush(VR_stdout);
  VR_flush(VR_stderr);
  VR_stdout->last_error = kept_out;
  VR_stderr->last_error = kept_err;
  VR_errno = kept_vr_errno;
  errno = kept_errno;
}

void put_string_flush(const char* text) {
  VR_fputs(text, VR_stdout);
  VR_flush(VR_stdout);
}

void reset_std_buffers() {
  for (Stream* s : {VR_stdin, VR_stdout, VR_stderr}) {
    if (!s) continue;
    s->avail = 0;
    s->buffer_bytes = 0;
    s->cursor = s->buffer;  // the next byte goes to (or comes from) the buffer's start
    s->partial = s == VR_stdin ? 1 : 0;
  }
}

}  // namespace vr

using namespace vr;

extern "C" {

Stream* VR_prepare_stream(Stream* s, unsigned char* buffer) {
  s->buffer = s->cursor = buffer;
  s->id = 0;
  s->tty_group = nullptr;
  s->next_in_group = nullptr;
  s->eof_state = 0;
  s->char_count = 0;
  s->line_count = 1;
  s->line_position = 0;
  if (is_input(s)) {
    s->partial = 1;
    s->avail = s->buffer_bytes = 0;
  } else {
    s->partial = 0;
    s->avail = s->buffer_bytes = s->buffer_size;
  }
  return s;
}

Stream* VR_fopen(const char* path, const char* mode) {
  bool binary = false;
  const int open_mode = open_mode_of(mode, &binary);
  if (!path || !*path || open_mode < 0) {
    VR_errno = ERR_BAD_ARGUMENT;
    return nullptr;
  }
  Stream record{};
  VU_stream_param(path, open_mode, VU_is_terminal_path(path) ? HINT_TERMINAL : HINT_NONE, &record);
  record.file_name = path;
  if (binary) make_binary(&record);
  Stream* s = VU_open(&record, "", &VR_errno);
  return s ? enter_new_stream(s) : nullptr;
}

Stream* VR_fdopen(int fd, const char* mode) {
  bool binary = false;
  const int open_mode = open_mode_of(mode, &binary);
  if (open_mode < 0) {
    VR_errno = ERR_BAD_ARGUMENT;
    return nullptr;
  }
  const char* path = "";
  int hint = HINT_NONE;
  if (::isatty(fd) == 1) {
    const char* name = ::ttyname(fd);
    path = name ? name : "";
    hint = HINT_TERMINAL;
  }
  Stream record{};
  VU_stream_param(path, open_mode, hint, &record);
  record.file_name = path;
  if (binary) make_binary(&record);
  Stream* s = VU_fdopen(&record, "", &VR_errno, fd);
  return s ? enter_new_stream(s) : nullptr;
}

int VR_close(Stream* s) {
  const int32_t id = id_of_stream(s);
  if (id == -1) {
    VR_errno = ERR_NOT_REGISTERED;
    return -2;
  }
  if (id >= 0 && id <= 2) return stream_fail(s, ERR_NOT_ALLOWED);

  // Pending output is written first. A stream whose output cannot be
  // written is still closed; the write error is the result.
  int32_t write_error = 0;
  if (is_input(s)) {
    if (VR_curin == s) VR_curin = VR_stdin;
  } else {
    if (VR_curout == s) VR_curout = VR_stdout;
    if (s->cursor != s->buffer) {
      const int r = s->flush_type == 1 ? VR_flush(s) : VI_output(s, -1);
      if (r == -2) write_error = VR_errno;
    }
  }
  if (s->tty_group) leave_tty_group(s);
  if (unregister_stream(s) == -1) return -2;
  s->last_error = 0;
  const uint32_t path_atom = s->path_atom;
  // The callback releases the record: nothing of it is read afterwards.
  const int r = s->close(s);
  if (r == 0) {
    if (path_atom != 0 && stream_services.unregister_atom) stream_services.unregister_atom(path_atom);
  } else {
    VR_errno = r > 0 ? r : ERR_CLOSE_FAILED;
    return -2;
  }
  if (write_error != 0) {
    VR_errno = write_error;
    return -2;
  }
  return 0;
}

int VR_fclose(Stream* s) { return VR_close(s); }

int VR_getpos(Stream* s, StreamPosition* position) {
  position->char_count = s->eof_state != 0 ? s->char_count : current_char_count(s);
  position->line = current_line_number(s);
  position->line_position = s->eof_state != 0 ? 0 : current_line_position(s);
  position->byte_offset = current_byte_offset(s);
  position->reserved = 0;
  return 0;
}

}  // extern "C"

namespace {

// The checks an output stream passes before it is repositioned: no partial
// record that cannot be flushed, then its buffer flushed. 0 or -2.
int prepare_output_for_seek(Stream* s) {
  if (is_input(s)) return 0;
  if (s->flush_type == 0 && s->eof_state == 0 && s->avail >= 0 &&
      s->buffer_bytes + s->line_position - s->avail != 0)
    return stream_fail(s, ERR_PARTIAL_RECORD);
  return VR_flush(s);
}

}  // namespace

extern "C" {

int VR_setpos(Stream* s, const StreamPosition* position) {
  if ((s->seek_type & 1) == 0) return stream_fail(s, ERR_NOT_ALLOWED);
  if (prepare_output_for_seek(s) == -2) return -2;
  s->last_error = 0;
  int32_t offset = position->byte_offset;
  if (s->seek(s, &offset, 0, &s->buffer, &s->buffer_bytes) != 0) {
    if (s->last_error == 0) s->last_error = ERR_SEEK_FAILED;
    VR_errno = s->last_error;
    return -2;
  }
  s->partial = 1;
  s->line_position = position->line_position;
  s->char_count = position->char_count;
  s->line_count = position->line;
  s->avail = s->buffer_bytes;
  s->cursor = s->buffer;
  s->eof_state = 0;
  return 0;
}

int VR_rewind(Stream* s) {
  const StreamPosition start{0, 1, 0, 0, 0};
  return VR_setpos(s, &start);
}

int VR_seek(Stream* s, int32_t offset, int whence) {
  if (s->seek_type != 3) return stream_fail(s, ERR_NOT_ALLOWED);
  if (prepare_output_for_seek(s) == -2) return -2;
  const int32_t saved_position = s->file_position;
  s->file_position = current_byte_offset(s);
  s->last_error = 0;
  int32_t target = offset;
  const int r = s->seek(s, &target, whence, &s->buffer, &s->buffer_bytes);
  if (r != 0) {
    s->file_position = saved_position;
    if (r == -2) return callback_fail(s, ERR_SEEK_FAILED);
    return stream_fail(s, ERR_SEEK_FAILED);
  }
  s->line_position = 0;
  s->avail = s->buffer_bytes;
  s->cursor = s->buffer;
  s->partial = 1;
  s->char_count = s->file_position;
  s->eof_state = 0;
  return 0;
}

int VR_ferror(Stream* s) { return s->last_error != 0 ? 1 : 0; }

void VR_clearerr(Stream* s) { s->last_error = 0; }

}  // extern "C"
