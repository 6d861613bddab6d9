// The engine's stream interface for C clients: the stream cells, the byte
// operations on streams, opening and closing, positions, and the engine's
// printf.
//
// Operations return -2 (null for those that return a pointer) on failure,
// with an engine error number (1001 to 1044) or a system errno value in
// VR_errno and, for stream operations, in the stream's last_error.
//
// Plain C: a foreign function written in C includes it as it is.
#ifndef VR_VR_STREAMS_H
#define VR_VR_STREAMS_H

#include <stdarg.h>
#include <stdint.h>

#include "vr/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

// The standard streams, the current input and output, and the last error.
extern Stream* VR_stdin;
extern Stream* VR_stdout;
extern Stream* VR_stderr;
extern Stream* VR_curin;
extern Stream* VR_curout;
extern int32_t VR_errno;

// A stream position: character count, line, line position, byte offset, and
// a fifth word passed on unread.
typedef struct StreamPosition {
  int32_t char_count;
  int32_t line;
  int32_t line_position;
  int32_t byte_offset;
  int32_t reserved;
} StreamPosition;

// Stream table.
int32_t VR_register_stream(Stream* s);
int VR_add_tty(Stream* s, const char* name);

// Opening and closing.
Stream* VR_prepare_stream(Stream* s, unsigned char* buffer);
Stream* VR_fopen(const char* path, const char* mode);
Stream* VR_fdopen(int fd, const char* mode);
int VR_close(Stream* s);
int VR_fclose(Stream* s);

// The refill and record-end hooks behind the byte operations.
int VI_input(Stream* s, int mode);
int VI_output(Stream* s, int c);

// Byte operations.
int VR_fgetc(Stream* s);
int VR_fpeekc(Stream* s);
int VR_fputc(int c, Stream* s);
int VR_fnewln(Stream* s);
int VR_ungetc(int c, Stream* s);
int VR_fskipln(Stream* s);
char* VR_fgets(char* buf, int n, Stream* s);
int VR_fputs(const char* text, Stream* s);
int VR_puts(const char* text);
int VR_fread(void* buf, int size, int count, Stream* s);
int VR_fwrite(const void* data, int size, int count, Stream* s);
int VR_tab(Stream* s, int n, int c);
int VR_tabto(Stream* s, int column, int c);
int VR_flush(Stream* s);
Stream* VR_setinput(Stream* s);
Stream* VR_setoutput(Stream* s);

// Positions and error flags.
int VR_getpos(Stream* s, StreamPosition* position);
int VR_setpos(Stream* s, const StreamPosition* position);
int VR_rewind(Stream* s);
int VR_seek(Stream* s, int32_t offset, int whence);
int VR_ferror(Stream* s);
void VR_clearerr(Stream* s);

// The engine's printf: its own directives and size letters (b, h, l), the
// backquote pad character, %w (text of errno), %v (conversion from an
// argument). Returns the characters written, -2 on an input stream.
int VR_vfprintf(Stream* s, const char* format, va_list args);
int VR_printf(const char* format, ...);
int VR_fprintf(Stream* s, const char* format, ...);
#ifdef __cplusplus
}
#endif

#endif  // VR_VR_STREAMS_H
