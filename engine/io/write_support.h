// Write support: the token-level half of the term writer. The Prolog writer
// walks the term; each export here writes one token on the current output
// stream VR_curout, first writing a space when the class of the previous
// token's last character and the class of this token's first character would
// otherwise run together into another token. Atoms are quoted and escaped
// when asked, so that the output reads back as the same atoms.
#pragma once

#include <cstdint>

#include "vr/term.h"

namespace vr {

// Class (0 to 15) of the last character written; 16 is added after an
// operator atom, so that a "(" after it gets a space.
extern int last_class;
constexpr int OPERATOR_CLASS_OFFSET = 16;

// Write flags of write_atom.
enum WriteFlags : int {
  WRITE_QUOTED = 1,   // quote an atom that would not read back unquoted
  WRITE_ESCAPES = 8,  // write character escapes
};

// True when a space must be written between the last character and a
// character of class `next_class`.
bool space_needed(int next_class);

// True when the text (length bytes) must be quoted to read back as the atom.
bool atom_needs_quotes(const char* text, uint32_t length);

void reset_last_class();
int write_punct(int c);
int write_atom(TermCell w, int flags);
int write_operator(TermCell w, int flags, int operator_flag);
int write_variable_number(uint32_t number);  // "_" and the number
int write_letter_variable(uint32_t n);       // A..Z, A1..Z1, ...
int write_integer(int32_t value);
int write_float(double value, int flag);
int write_dbref(int32_t word1, uint32_t word2);
int write_char_and_spaces(int c, int n);

// The number of an unbound variable, for its name "_N". The term interface
// installs the real one (address above the first global-stack block, in
// words); until then the variable's address in words.
using VarNumberOf = uint32_t (*)(TermCell variable);
void set_var_number_lookup(VarNumberOf lookup);

}  // namespace vr

extern "C" {
void V9002653(void);                                  // clear_type_written
int V9002791(int c);                                  // put_punct
int V9002783(uint32_t atom, int flags);               // put_atom
int V9002790(uint32_t atom, int flags, int op);       // put_op
int V9002794(uint32_t term);                          // put_var
int V9002795(uint32_t n);                             // put_varhack
int V9002789(int32_t value);                          // put_integer
int V9002788(double value, int flag);                 // put_float
int V9002787(uint32_t term, int unused);              // put_dbref
int V9002793(int c, int n);                           // put_spaces
}
