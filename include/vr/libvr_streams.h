// libvr: the console, low-level streams and character classes.
//
// The engine asks this layer for stream records (VU_open, VU_fdopen and the
// standard streams of VU_initio) and their default parameters
// (VU_stream_param); the records' callbacks do the reading and writing on
// POSIX descriptors. The windowed console of the original design is the
// process's terminal here: a standard stream on a terminal gets format 7.
#pragma once

#include "vr/stream.h"

extern "C" {

// Fills the character-class and translation tables. Called once at I/O
// start-up, before the stream table is made.
void VU_set_chartype(void);

// Character classes (0 to 15) and quoted-character translation. Both point
// one entry into their tables, so that index -1 (end of file) and index 256
// are valid.
extern const unsigned char* VR_CharType;
extern const unsigned char* VR_Xlate;

// Makes the standard input, output and error streams on descriptors 0, 1
// and 2 and stores them in the three cells. `tty` 1 treats all three as
// terminals even when they are not (the "+tty" option, the editor
// interface). Returns 0, or -2 with an error number in *error.
int VU_initio(Stream** in, Stream** out, Stream** err, int tty, int32_t* error);

// Default parameters for a stream on `path` opened in `open_mode` (0 read,
// 2 write, 4 append) with a format hint (7 terminal, 0 none, 2 null
// stream): fills mode, format, buffer_size, eol_char, eof_code, eof_action,
// overflow, flush_type, seek_type and trim of `record`. Returns 0.
int VU_stream_param(const char* path, int open_mode, int hint, Stream* record);

// A new stream built from the parameter record (its parameters and
// file_name), with its buffer and callbacks, ready to be registered. Null on
// failure with a system errno or an engine number in *error. `options` is
// the open options text; "" when the engine opens a stream itself.
Stream* VU_open(const Stream* record, const char* options, int32_t* error);

// The same on an open descriptor, which the stream then owns (descriptors 0
// to 2 are never closed by the stream).
Stream* VU_fdopen(const Stream* record, const char* options, int32_t* error, int fd);

// Called when a read or write of a stream comes back interrupted by a
// signal, before it is tried again: the engine delivers pending interrupts
// there (the call may leave by a non-local jump). Null: just try again.
void VU_set_interrupt_hook(void (*hook)(void));

// A descriptor readable while a signal is recorded and not yet delivered
// (-1: none yet). A read that may block waits on it beside its own
// descriptor and calls the interrupt hook when it becomes readable, so an
// interrupt that arrives just before the read is delivered at once. Null:
// reads wait on their own descriptor only.
void VU_set_interrupt_wake_fd(int (*wake_fd)(void));

// The engine is about to refill the console input stream `s` of a terminal
// group: `prompt` is the prompt due at the start of a line, or null when the
// terminal is not at the start of a line. Returns 1 when the stream shows
// the prompt itself (the line-edited standard input on a terminal: the engine
// then writes nothing), 0 when the engine writes the prompt as usual.
int VU_console_prompt(Stream* s, const char* prompt);

// 1 when `path` names a terminal. Never blocks: only character devices are
// opened to ask, without waiting and without becoming the controlling
// terminal.
int VU_is_terminal_path(const char* path);
}

namespace vr {

// Character classes of VR_CharType.
enum CharClass : unsigned char {
  CC_UNDERBAR = 0,
  CC_CAPITAL = 1,
  CC_SMALL = 2,
  CC_DIGIT = 3,
  CC_AGGLUTINATING = 4,
  CC_PERCENT = 5,
  CC_INDIVIDUAL_CHAR = 6,
  CC_INDIVIDUAL_ATOM = 7,
  CC_DOUBLE_QUOTE = 8,
  CC_SINGLE_QUOTE = 9,
  CC_WHITE_SPACE = 10,
  CC_ESCAPE = 11,
  CC_END_OF_STREAM = 12,
  CC_SMALL2 = 13,
  CC_SMALL3 = 14,
  CC_SMALL4 = 15,
};

inline int char_class(int c) { return VR_CharType[c]; }

}  // namespace vr
