// The atom table: interns byte strings as atoms and maps an atom word back to
// its text. Its records are the atom half of the SymbolTable
// (vr/symbol_table.h): bucket pages of a linear hash, and atom pages of 8192
// AtomRecords. Texts are blocks of code space: a 16-bit length, the bytes, a
// NUL (and a pad byte for even lengths).
#pragma once

#include <cstdint>

#include "vr/arena.h"
#include "vr/symbol_table.h"

namespace vr {

// The SymbolTable in use; set by init_atoms (or build_symbol_table).
extern Addr symbol_table_address;
inline SymbolTable& symbol_table() { return *ptr<SymbolTable>(symbol_table_address); }

AtomRecord& atom_record(uint32_t index);

// ---- interning ---------------------------------------------------------------------------

// The atom of `length` bytes (zero bytes allowed), found or added. A length
// over 65532 raises error 17 ("string too long"); a full table raises error 15.
AtomWord atom_from_segment(const char* bytes, uint32_t length);
AtomWord atom_from_cstring(const char* text);
// A new atom that no name finds (texts of loaded files that store no name).
AtomWord new_anonymous_atom();
// Error 17 with the culprit "string too long"; for texts over 65532 bytes.
[[noreturn]] void raise_string_too_long();

// ---- reading ------------------------------------------------------------------------------

// Valid: tag 111 and below the atom limit.
bool is_valid_atom_word(TermCell w);
Addr atom_text(AtomWord w);              // unchecked
const char* atom_cstring(AtomWord w);    // unchecked
uint32_t atom_length(AtomWord w);        // unchecked

// Enumeration in index order, skipping anonymous atoms and free slots: the
// next atom word, or the small integer 0 after the last.
TermCell first_symbol_word();
TermCell next_symbol_word(AtomWord w);

// The writer's token class of an atom, by the character class of its last
// byte: 2 when every byte is a symbol character (class 4); 3 for a one-byte
// atom of class 7 or a two-byte atom ending in class 6 other than "[]" and
// "{}"; 1 otherwise (also for the empty atom).
int p_token_type(AtomWord w);

// Makes an atom permanent: no atom collection takes it.
void make_atom_permanent(AtomWord w);

// ---- start-up ----------------------------------------------------------------------------

// Builds an empty SymbolTable in code space (indexes 0 and 1 without text,
// index 2 "$anon"), with `buckets` buckets in each hash (a power of two, at
// most 2048), and stores its address in PSEUDO. For a system started without
// a linked image.
Addr build_symbol_table(uint32_t buckets);

void Str_Attach(const char* text, uint32_t index);
void init_atoms();             // adopt PSEUDO's SymbolTable, store the atom limit
void attach_fixed_atoms();     // "[]" at 0, "." at 1
void init_well_known_atoms();  // make and register the well-known atoms

}  // namespace vr

extern "C" {
uint32_t VR_atom_from_string(const char* text);
const char* VR_string_from_atom(uint32_t w);
int VR_padded_string_from_atom(const uint32_t* w, char* buffer, const int* size);
int VR_atom_from_padded_string(uint32_t* result, const char* buffer, const int* size);
uint32_t V9002106(uint32_t w);  // Atom_Str: the text's address
uint32_t V9002216(uint32_t w);  // atom_number
uint32_t V9003004(uint32_t w);  // symbol_length
int V9002739(uint32_t w);       // p_token_type
}
