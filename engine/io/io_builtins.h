// The numbered I/O exports behind the Prolog stream predicates, and two
// internal routines of the same family.
//
// Streams are named by StreamId and looked up (and checked) on every call.
// Results: 0 success; -2 no such stream (or file); -3 wrong kind of stream
// or no permission; -4 bad argument; -5 out of a resource; -10 system error,
// whose number is kept for V9002697. Exports noted below return a value.
#pragma once

#include <cstdint>

#include "vr/stream.h"

namespace vr {

enum IoResult : int {
  IO_OK = 0,
  IO_NO_STREAM = -2,
  IO_WRONG_KIND = -3,
  IO_BAD_ARGUMENT = -4,
  IO_NO_RESOURCE = -5,
  IO_SYSTEM_ERROR = -10,
};

// The handle by which the Prolog side names the parameter record that
// V9002732 fills and V9002705 reads.
constexpr int32_t PARAMETER_RECORD_HANDLE = 1;

// The answer to the interrupt menu: the first non-layout character of the
// next line of the standard input, lower-cased, or a newline when the line
// held only layout (-1 at end of file or on an error).
int read_answer();
// 1 when the file may be executed and is not a directory, else 0.
int file_is_executable(const char* path);
// The prompt of the current input (use_current non-zero) or of the
// standard input becomes `text`; returns the text kept.
const char* set_prompt_text(int use_current, const char* text);

}  // namespace vr

extern "C" {
int32_t V9002697(void);
int V9002654(int32_t stream);
int V9002679(int32_t stream);
int V9002735(int use_current, int32_t stream, int n);
int32_t V9002647(int32_t stream);
int32_t V9002701(int32_t stream);
int32_t V9002702(int32_t stream);
int V9002989(int32_t stream, int32_t* chars, int32_t* line, int32_t* line_position, int32_t* byte_offset,
             int32_t* fifth);
int V9002733(int32_t stream, int32_t chars, int32_t line, int32_t line_position, int32_t byte_offset,
             int32_t fifth);
int V9002734(int32_t stream, int32_t offset, int whence, int32_t* position);
int32_t V9002661(void);
int V9002727(int32_t stream);
int32_t V9002662(void);
int V9002728(int32_t stream);
int V9002737(int32_t stream, int kind);
int V9002731(uint32_t start, const char** name, int32_t* mode, int32_t* id);
int V9002660(int32_t handle, int32_t* id);
int V9002726(int32_t stream, int32_t* handle);
int V9002732(const char* path, int open_mode, int32_t* format, int32_t* buffer_size, int32_t* eol_char,
             int32_t* eof_code, int32_t* eof_action, int32_t* overflow, int32_t* seek_type, int32_t* flush_type,
             int32_t* trim, int32_t* record);
int V9002736(const char* path, int flags, int32_t* error);
int V9002705(const char* path, int mode, int format, int buffer_size, int eol_char, int eof_code, int eof_action,
             int overflow, int seek_type, int flush_type, int trim, const char* options, int32_t record,
             int32_t* error);
int V9002706(int32_t* id);
int V9002578(void);
void V9002853(int32_t chars, int32_t line, int32_t column);
int V9003006(void);
const char* V9002932(int use_current, uint32_t atom);  // setprompt: the atom's text
uint32_t V9002496(uint32_t* atom);
int V9002688(int32_t stream, const char** text);
int V9002729(int32_t stream, const char* text);
int V9002303(void);
int V9002401(const char* path);
int V9002646(const char* path);
int V9002681(int use_current, int32_t stream, int32_t* c);
int V9002708(int32_t stream, int32_t* c);
int V9002711(int32_t stream, int c);
int V9002704(int32_t stream);
int V9002698(int32_t stream, int kind, int32_t* answer);
}
