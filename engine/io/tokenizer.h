// The tokenizer: the character-level half of the Prolog reader. It reads the
// current input stream VR_curin byte by byte (the VR_fgetc fast path, VI_input
// only when the buffer is used up): getch_token skips layout and comments and
// hands back the next token's first character with its kind (a class atom);
// the scanners put the rest of a name, a number or a quoted item into the
// token buffer (token_buffer.h).
//
// Character classes are libvr's VR_CharType (0 to 15); the tokenizer reports
// them as the atoms below. A character of 2 to 4 bytes starts with a lead
// byte of class 13 to 15; `multibyte_pending` counts its continuation bytes
// still due, which single-character readers deliver raw.
#pragma once

#include <cstdint>

#include "vr/term.h"
#include "vr/vr_streams.h"

namespace vr {

// Continuation bytes still due after a lead byte (0 to 3).
extern int multibyte_pending;
// Where the current token started on VR_curin (its first character).
extern StreamPosition token_start;

// The atom by which a character class (0 to 15) is reported.
AtomWord class_atom(int cls);
// The class of a character code; codes outside -1..255 count as end of stream.
int class_of(int c);

void reset_multibyte_state();

// The next token's first character and kind. Raises error 16 when a
// multi-byte character was left unfinished and error 102 on a read error.
void getch_token(AtomWord* kind, int32_t* c);
// getch_token with the class as its number (0 to 15).
int next_token_class(int32_t* c);

// The rest of a name after its first character c; returns the push-back's result.
int scan_name(int c);
// Kinds of scan_number.
enum NumberKind : int {
  NUMBER_INTEGER = 0,       // an integer (or 0'c, or a radix number) in the cell
  NUMBER_INTEGER_DOT = 1,   // an integer followed by "." (consumed) and not the clause's end
  NUMBER_FLOAT = 2,         // a float's text in the token buffer
  NUMBER_INTEGER_END = 3,   // an integer followed by the clause's full stop
  NUMBER_CONVERSION = 4,    // added to 0, 1, 3: a conversion code is in the cell
  NUMBER_BAD_EXPONENT = 6,  // no digit after "e": 2 in the cell, -1 at end of file
};
// A number whose first digit c has been read.
int scan_number(int c, int32_t* value);
// The next character of an item quoted with q (-1: no closing quote): the
// character, -2 when the item has ended, -1 at end of file.
int quoted_char(int q);
// The next character of a variable name, or -1 (pushed back) at its end.
int read_name_char();
// One byte of VR_curin and the atom of its class.
void read_char_with_class(AtomWord* cls, int32_t* c);
// read_char_with_class with the class as its number.
int read_char_class(int32_t* c);
// Pushes c back on VR_curin, clearing `multibyte_pending`.
int unget_char(int c);

// Reads the tokens of one clause from VR_curin into the host records that
// clause_tokens/6 makes its terms from (clause_tokens.cc), token positions
// too when asked; false when the stream had ended before the clause's first
// token.
bool scan_clause_tokens(bool positions);

}  // namespace vr

extern "C" {
void V9002494(uint32_t* kind, int32_t* c);  // getch_token
int32_t V9002567(int32_t* char_count, int32_t* line, int32_t* line_position, int32_t* byte_offset,
                 int32_t* reserved);        // kilroy: where the last token started
void V9002645(int c);                       // alphameric
int V9002663(int c, int32_t* value);        // digits
int V9002694(int q);                        // getq
int V9002742(void);                         // read_raw_char
void V9002464(uint32_t* cls, int32_t* c);   // get_char_class
void V9003058(int c);                       // unget0
// clause_tokens(Flags, Tokens, Start, Variables, Positions): the tokens of
// one clause from VR_curin (clause_tokens.cc); 1 when no room for them.
int32_t VR_clause_tokens(int32_t flags, uint32_t tokens, uint32_t start, uint32_t variables,
                         uint32_t positions);
}
