// The stream record shared by the engine and libvr.
//
// libvr allocates a Stream, fills its parameters and callbacks and hands it to
// the engine, which registers it in its stream table and runs the buffer
// discipline on it (avail, cursor, counts, states). The record is host-only:
// its pointer fields are native pointers, and Prolog code never sees its
// address; Prolog names a stream by its 32-bit StreamId. The machine-code
// character I/O reads and updates `avail` and `cursor` in place, so those two
// fields keep fixed offsets (asserted below).
//
// The record and its callbacks are plain C, so a foreign function written in
// C can include this header (through vr/vr_streams.h); the enumerations and
// helpers after the record are for C++ only.
#ifndef VR_STREAM_H
#define VR_STREAM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Stream Stream;
typedef struct TtyGroup TtyGroup;

// Callbacks of a stream. Each returns 0 on success and -2 on error (after
// setting `last_error`); `read` also returns 1 for part of a record and -1 at
// end of file. `close` releases the record, so nothing of it can be read
// afterwards: it reports a failure by returning the error number itself (a
// positive value), or -2 when it has none.
typedef int (*StreamRead)(Stream* s, unsigned char** buffer, int32_t* count);
typedef int (*StreamWrite)(Stream* s, unsigned char** buffer, int32_t* bytes);
typedef int (*StreamClose)(Stream* s);
typedef int (*StreamSeek)(Stream* s, int32_t* offset, int whence, unsigned char** buffer,
                          int32_t* bytes);

struct Stream {
  int32_t avail;             // input: bytes left; output: free bytes; < 0: states
  unsigned char* cursor;     // next byte to read or write
  unsigned char* buffer;     // start of the buffer; callbacks may replace it
  int32_t line_count;        // line number of the record in hand, from 1
  int32_t char_count;        // characters before the buffer's first byte
  int32_t line_position;     // column of the buffer's first byte
  int32_t buffer_bytes;      // input: bytes of the last refill; output: room of the empty buffer
  int32_t id;                // StreamId while registered, 0 otherwise
  TtyGroup* tty_group;       // the stream's terminal group, or null
  Stream* next_in_group;     // next stream in the same group list
  const char* prompt;        // prompt text of an input stream (NUL-terminated)
  const char* file_name;     // file name, "" or null for none
  int32_t file_position;     // byte offset in the file of the buffer's first byte
  int32_t library_word;      // libvr's own use
  int32_t last_error;        // error number of the last failure, 0 after success
  int32_t buffer_size;       // size of the buffer as opened
  int32_t eol_char;          // end-of-record character, -1 for none
  int32_t eof_code;          // value returned at end of file; -2 makes it an error
  StreamRead read;
  StreamWrite write;
  StreamClose close;
  StreamSeek seek;
  StreamWrite flush;         // write a partial record
  uint32_t path_atom;        // atom of file_name when opened from Prolog (a reference is held), else 0
  uint8_t mode;              // 0 input; any other value output (the open mode)
  uint8_t format;            // StreamFormat
  uint8_t overflow;          // full output record: 0 error, 1 truncate, 2 flush the partial record
  uint8_t flush_type;        // 0 cannot be flushed, 1 flushed through `flush`
  uint8_t seek_type;         // bit 0: position may be restored; 3: byte offsets may be sought
  uint8_t trim;              // non-zero: trailing blanks of formats 1 and 2 removed on input
  uint8_t eof_action;        // reading past end of file: 1 eof_code again, 2 reset, else error
  uint8_t eof_state;         // 0 not at end, 1 end seen, 2 end consumed
  uint8_t partial;           // 1 when no end of line follows the buffered bytes
};

#ifdef __cplusplus
// The machine-code character I/O relies on these two offsets.
static_assert(offsetof(Stream, avail) == 0, "avail at offset 0");
static_assert(offsetof(Stream, cursor) == 8, "cursor right after avail");
#endif

struct TtyGroup {
  int32_t chars;       // characters read and written on the terminal
  int32_t lines;       // current line, from 1
  int32_t column;      // line position; 0: at the start of a line
  char name[32];       // terminal name, compared on at most 32 bytes
  Stream* inputs;      // input streams of the group, linked through next_in_group
  Stream* outputs;     // output streams of the group
};

#ifdef __cplusplus
}  // extern "C"

namespace vr {

// The `format` byte: what ends a record on input and output.
enum StreamFormat : uint8_t {
  FORMAT_PADDED = 1,    // fixed records padded with blanks
  FORMAT_BINARY = 2,    // no terminator
  FORMAT_CR = 3,        // CR
  FORMAT_LF = 4,        // LF
  FORMAT_CRLF = 5,      // CR LF
  FORMAT_CRLF_ALT = 6,  // as 5
  FORMAT_TTY = 7,       // LF; the stream is a terminal
};

// Open modes (the `mode` byte of an output stream is its open mode).
enum OpenMode : uint8_t { OPEN_READ = 0, OPEN_WRITE = 2, OPEN_APPEND = 4 };

// Format hints given to VU_stream_param.
enum FormatHint : int { HINT_NONE = 0, HINT_NULL_STREAM = 2, HINT_TERMINAL = 7 };

// Engine error numbers of stream operations (kept in VR_errno and in the
// stream's last_error).
enum StreamError : int32_t {
  ERR_END_OF_FILE = 1001,
  ERR_NOTHING_TO_PUSH_BACK = 1002,
  ERR_BAD_STATE = 1003,
  ERR_READ_FAILED = 1004,
  ERR_WRITE_FAILED = 1005,
  ERR_FLUSH_FAILED = 1006,
  ERR_SEEK_FAILED = 1007,
  ERR_CLOSE_FAILED = 1008,
  ERR_BAD_ARGUMENT = 1010,
  ERR_NOT_ALLOWED = 1011,
  ERR_RECORD_OVERFLOW = 1012,
  ERR_NOT_REGISTERED = 1013,
  ERR_PARTIAL_RECORD = 1014,
  ERR_BAD_FORMAT = 1018,
  ERR_BAD_FLUSH_TYPE = 1020,
  ERR_BAD_OVERFLOW = 1021,
  ERR_NO_MEMORY = 1024,
  ERR_TABLE_FULL = 1025,
};

inline bool is_input(const Stream* s) { return s->mode == OPEN_READ; }

}  // namespace vr
#endif  // __cplusplus

#endif  // VR_STREAM_H
