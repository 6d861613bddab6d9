// Byte operations on streams for C clients and the engine: get, peek, put,
// push back, lines, blocks, tabs, flush, and the current input and output.
//
// Each decides the common case on `avail` and `cursor` and calls VI_input or
// VI_output (stream_hooks.cc) only when the buffer is used up or full.
#include <cstring>

#include "io/stream_layer.h"
#include "io/stream_table.h"

using namespace vr;

extern "C" {

int VR_fgetc(Stream* s) {
  s->avail -= 1;
  if (s->avail >= 0) return *s->cursor++;
  if (s->avail == -1 && s->eol_char >= 0 && s->partial == 0) return s->eol_char;
  return VI_input(s, 0);
}

int VR_fpeekc(Stream* s) {
  if (s->avail > 0) return *s->cursor;
  if (s->avail == 0 && s->eol_char >= 0 && s->partial == 0) return s->eol_char;
  return VI_input(s, 1);
}

int VR_fputc(int c, Stream* s) {
  if (c == s->eol_char) return VI_output(s, -1);
  if (s->avail > 0) {
    s->avail -= 1;
    *s->cursor++ = static_cast<unsigned char>(c);
    return c & 0xFF;
  }
  return VI_output(s, c);
}

int VR_fnewln(Stream* s) { return VI_output(s, -1); }

int VR_ungetc(int c, Stream* s) {
  if (s->eof_state == 2) {
    s->eof_state = 1;
    return s->eof_code;
  }
  if (s->avail == -1 && s->partial == 0) {
    s->avail = 0;
    return s->eol_char;
  }
  if (s->cursor == s->buffer) return stream_fail(s, ERR_BAD_STATE);
  s->avail += 1;
  if (s->avail <= 0) return stream_fail(s, ERR_NOTHING_TO_PUSH_BACK);
  s->cursor -= 1;
  *s->cursor = static_cast<unsigned char>(c);
  return c & 0xFF;
}

int VR_fskipln(Stream* s) {
  if (s->avail == -1 && VI_input(s, 2) == -2) {
    VR_errno = s->last_error;
    return -2;
  }
  // At end of file a refill answers at once and leaves `partial` as it is
  // (an input dropped by reset_std_buffers keeps its end of file): nothing
  // more of the record can come.
  while (s->partial == 1 && s->eof_state == 0) {
    if (VI_input(s, 2) == -2) {
      VR_errno = s->last_error;
      return -2;
    }
  }
  s->avail = -1;
  return 0;
}

char* VR_fgets(char* buf, int n, Stream* s) {
  if (n < 1) {
    s->last_error = ERR_BAD_ARGUMENT;
    return nullptr;
  }
  if (s->eof_state == 2 && VR_fpeekc(s) == -2) {
    VR_errno = ERR_END_OF_FILE;
    return nullptr;
  }
  int i = 0;
  while (i < n - 1) {
    if (s->avail > 0) {
      s->avail -= 1;
      buf[i++] = static_cast<char>(*s->cursor++);
      continue;
    }
    bool record_ends = s->avail == 0 && s->partial == 0;
    if (!record_ends) {
      int r = VI_input(s, 2);
      if (r == -2) {
        VR_errno = s->last_error;
        return nullptr;
      }
      record_ends = r != 0;
    }
    if (record_ends) {
      if (VR_fskipln(s) == -2) return nullptr;
      break;
    }
  }
  buf[i] = '\0';
  return buf;
}

int VR_fputs(const char* text, Stream* s) {
  if (!text) return stream_fail(s, ERR_BAD_ARGUMENT);
  int n = 0;
  for (const char* p = text; *p; ++p, ++n)
    if (VR_fputc(static_cast<unsigned char>(*p), s) == -2) return -2;
  return n;
}

int VR_puts(const char* text) { return VR_fputs(text, VR_curout); }

int VR_fread(void* buf, int size, int count, Stream* s) {
  if (!buf) return stream_fail(s, ERR_BAD_ARGUMENT);
  if (size == 0 || count == 0) return 0;
  const bool buffered = s->avail > 0 || (s->avail == 0 && s->partial == 0 && s->eol_char >= 0);
  if (!buffered) {
    if (VI_input(s, 2) == -2) {
      VR_errno = s->last_error;
      return -2;
    }
    if (s->eof_state != 0) return 0;
  }
  auto* to = static_cast<unsigned char*>(buf);
  const long total = static_cast<long>(size) * count;
  for (long i = 0; i < total; ++i) {
    int c = VR_fgetc(s);
    if (c == -2 && s->eof_code != -2) {
      VR_errno = s->last_error;
      return -2;
    }
    if (c == s->eof_code || c == -2) return stream_fail(s, ERR_END_OF_FILE);
    to[i] = static_cast<unsigned char>(c);
  }
  return count;
}

int VR_fwrite(const void* data, int size, int count, Stream* s) {
  if (!data) return stream_fail(s, ERR_BAD_ARGUMENT);
  const auto* from = static_cast<const unsigned char*>(data);
  const long total = static_cast<long>(size) * count;
  for (long i = 0; i < total; ++i) {
    if (VR_fputc(from[i], s) == -2) {
      VR_errno = s->last_error;
      return -2;
    }
  }
  return count;
}

int VR_tab(Stream* s, int n, int c) {
  if (is_input(s)) return stream_fail(s, ERR_NOT_ALLOWED);
  for (int i = 0; i < n; ++i) {
    if (VR_fputc(c, s) == -2) {
      VR_errno = s->last_error;
      return -2;
    }
  }
  return 0;
}

int VR_tabto(Stream* s, int column, int c) {
  if (is_input(s)) return stream_fail(s, ERR_NOT_ALLOWED);
  // A negative column is no column: compared unsigned it would be one that
  // the line only reaches after some four thousand million pad characters.
  if (column < 0) return stream_fail(s, ERR_BAD_ARGUMENT);
  if (s->eof_state == 0 && s->avail >= 0 &&
      static_cast<uint32_t>(current_line_position(s)) > static_cast<uint32_t>(column))
    return stream_fail(s, ERR_BAD_ARGUMENT);
  uint32_t position = static_cast<uint32_t>(current_line_position(s));
  while (position < static_cast<uint32_t>(column)) {
    if (VR_fputc(c, s) == -2) {
      VR_errno = s->last_error;
      return -2;
    }
    uint32_t now = static_cast<uint32_t>(current_line_position(s));
    if (now <= position) break;  // the pad character ended the line: no column is reached
    position = now;
  }
  return 0;
}

int VR_flush(Stream* s) {
  if (is_input(s) || s->flush_type == 0) return stream_fail(s, ERR_NOT_ALLOWED);
  if (s->avail < 0) return stream_fail(s, ERR_BAD_STATE);
  if (s->flush_type != 1) return stream_fail(s, ERR_BAD_FLUSH_TYPE);
  const int32_t written = s->buffer_bytes - s->avail;
  s->buffer_bytes = written;
  s->last_error = 0;
  int r = s->flush(s, &s->buffer, &s->buffer_bytes);
  if (r != 0) {
    // The unwritten bytes stay in the buffer.
    s->buffer_bytes = written + s->avail;
    if (r == -2) return callback_fail(s, ERR_FLUSH_FAILED);
    return stream_fail(s, ERR_FLUSH_FAILED);
  }
  s->avail = s->buffer_bytes;
  s->cursor = s->buffer;
  advance_count(s->char_count, written);
  advance_count(s->line_position, written);
  if (s->format == FORMAT_TTY && s->tty_group) update_group(s->tty_group, written, false);
  return 0;
}

Stream* VR_setinput(Stream* s) {
  if (id_of_stream(s) == -1) {
    VR_errno = ERR_BAD_ARGUMENT;
    return nullptr;
  }
  if (!is_input(s)) {
    VR_errno = ERR_NOT_ALLOWED;
    return nullptr;
  }
  Stream* previous = VR_curin;
  VR_curin = s;
  return previous;
}

Stream* VR_setoutput(Stream* s) {
  if (id_of_stream(s) == -1) {
    VR_errno = ERR_BAD_ARGUMENT;
    return nullptr;
  }
  if (is_input(s)) {
    VR_errno = ERR_NOT_ALLOWED;
    return nullptr;
  }
  Stream* previous = VR_curout;
  VR_curout = s;
  return previous;
}

}  // extern "C"
