// The token buffer: where the tokenizer collects the text of a name, a number
// or a quoted item, and where name/2, atom_chars/2 and number_chars/2 put the
// codes of a list before converting them to an atom or a number.
//
// The text lives in the arena, because the Prolog side is handed its address
// (float_to_byte_buffer). It starts in a small area of 512 bytes taken from
// the code space once; when a stored byte fills that area the text moves to a
// large block of 0xFFFD bytes, which stays until core trimming gives it back.
// Every store is bounded by the limit: a text holds at most 0xFFFC bytes and
// its terminating NUL; further bytes are dropped and the conversions answer
// "full".
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

constexpr uint32_t TOKEN_SMALL_BYTES = 512;
constexpr uint32_t TOKEN_LARGE_BYTES = 0xFFFD;
// The longest text the buffer can terminate (and hand to the atom table).
constexpr uint32_t TOKEN_TEXT_MAX = TOKEN_LARGE_BYTES - 1;

struct TokenBuffer {
  Addr start;        // first byte of the text
  Addr cursor;       // where the next byte goes
  Addr limit;        // bytes are stored only below this
  Addr small_area;   // the 512-byte area (0 until first use)
  Addr large_block;  // the 0xFFFD-byte block, 0 while the small area is in use
};
extern TokenBuffer token_buffer;

// Results of the conversions (besides the parsers' codes 0 to 3).
enum TokenConversion : int {
  TOKEN_OK = 0,
  TOKEN_FULL = 3,       // the text did not fit: no room for its NUL
  TOKEN_BAD_RADIX = 4,  // a radix outside 2..36
};

// Start-up: takes the small area from the code space and empties the buffer.
// Called again (by tests) after the code space is made anew.
void init_token_buffer();

// Empties the buffer; returns the start of the text.
Addr empty_token_buffer();

// The slow path of append_token_byte: the small area filled or not yet made.
void token_buffer_overflow(int c);

// Appends one byte (the low 8 bits of c); dropped once the buffer is full.
inline void append_token_byte(int c) {
  TokenBuffer& t = token_buffer;
  if (t.cursor + 1 < t.limit) {
    byte(t.cursor++) = static_cast<unsigned char>(c);
    return;
  }
  token_buffer_overflow(c);
}

inline uint32_t token_length() { return token_buffer.cursor - token_buffer.start; }
inline bool token_buffer_full() { return token_buffer.cursor >= token_buffer.limit; }

// Stores the NUL after the text (without counting it); false when full.
bool terminate_token_text();
inline const char* token_text() { return ptr<const char>(token_buffer.start); }

// Core trimming: inside critical region class 1 gives the large block back
// and goes back to the small area (the text held there is dropped).
void free_token_buffer();

// ---- conversions ---------------------------------------------------------------

// The text as an atom in *atom: 0, or 1 with [] when the buffer is full.
int intern_token_buffer(AtomWord* atom);

// Empties the buffer and appends the codes of the list `list`; 1 when every
// element is an integer 1 to 255 and the list ends in [], else 0. Stops at
// the first element that no longer fits (the conversions then answer full).
int token_buffer_from_list(TermCell list);

// The float's text (16 digits, exponent form); returns the text's address.
Addr float_to_token_buffer(double value);

// The text as an integer: radix < 0 decimal with an optional "-"; 2..36
// unsigned digits of that radix. Returns the parser's code, 3 when full, 4
// for a bad radix.
int int_from_token_buffer(int radix, int32_t* value);

// The text as a float: 0, 1 out of range, 2 not a float's text, 3 full.
int float_from_token_buffer(double* value);

}  // namespace vr

extern "C" {
uint32_t V9002261(void);                            // clear_byte_buffer
void V9002784(int c);                               // put_byte
int V9002559(uint32_t* atom);                       // intern_symbol
int V9002244(uint32_t list);                        // chars_to_byte_buffer
uint32_t V9002433(double value);                    // float_to_byte_buffer
int V9002558(int radix, int32_t* value);            // int_from_byte_buffer
int V9002432(double* value);                        // float_from_byte_buffer
}
