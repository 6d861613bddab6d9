/* Foreign functions written in C against the engine's public headers: the
 * query interface, the stream interface and the numbered messages. The
 * build compiles this file as C99 with every warning an error, so a header
 * that needs C++ fails the build. */
#include <stdarg.h>
#include <stddef.h>

#include "vr/vr.h"
#include "vr/vr_messages.h"
#include "vr/vr_streams.h"

/* Writes "<label>: <n>" and a new line on a stream; -2 when the stream
 * refuses. */
int c_write_labelled(Stream* s, const char* label, int n) {
  if (VR_fprintf(s, "%s: %d", label, n) < 0) return -2;
  return VR_fnewln(s);
}

/* Writes its text on the current output, as a foreign function's printf. */
int c_say(const char* format, ...) {
  va_list args;
  int written;
  va_start(args, format);
  written = VR_vfprintf(VR_curout, format, args);
  va_end(args);
  return written;
}

/* 1 when n is one of the engine's own messages, else 0; its text in *text. */
int c_message_kind(int n, char** text) {
  int is_engine = 0;
  VR_error_message(n, &is_engine, text);
  return is_engine;
}

/* The position of a stream as line and column. */
int c_line_and_column(Stream* s, int* line, int* column) {
  StreamPosition p;
  if (VR_getpos(s, &p) != 0) return -2;
  *line = p.line;
  *column = p.line_position;
  return 0;
}

/* An atom's text through the query interface's atom table. */
const char* c_atom_text(const char* text) {
  VR_atom a = VR_atom_from_string(text);
  return VR_string_from_atom(a);
}

/* Reports the last stream error with a prefix. */
void c_report(const char* prefix) { VR_perror(prefix); }
