// The symbols a VOF file names, as its readers number them: atom numbers
// (the fixed atoms 0 to 14, then the atom block's atoms in order, "[]" and
// "." taking 0 and 1), the atom or functor each procedure-area word of a
// relocation chain stands for, and where each file, foreign and procedure
// entry lies in the procedure area.
//
// A procedure-area word stands for a symbol when it lies on that symbol's
// code chain; any other word there is a literal atom or functor word of a
// fixed atom (low three bits 111, the arity in the top byte).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"

namespace vr::tool {

constexpr uint32_t VOF_FIXED_ATOMS = 15;

// What one word of the procedure area names.
struct VofSymbolRef {
  bool from_chain;    // the word lies on an atom block entry's code chain
  uint32_t entry;     // that entry (index into VofContents::atoms)
  uint32_t atom;      // the atom number
  int32_t arity;      // -1 for an atom; the arity for a functor
};

struct VofSymbols {
  std::vector<uint32_t> entry_atom;         // per atom block entry: its atom number
  std::vector<int32_t> entry_arity;         // per atom block entry: -1 atom, else the arity
  std::vector<std::string> texts;           // per atom number; "" for an atom without text
  std::vector<bool> hidden;                 // per atom number: an atom without text
  std::unordered_map<uint32_t, uint32_t> area_entry;  // area byte offset -> atom block entry
  std::vector<uint32_t> file_at, foreign_at, procedure_at;  // area offsets of each entry's first word
};

// Numbers the atoms and maps the procedure-area words. 0, or 3 for a chain
// that the walk refuses (also in the error cell).
int32_t vof_map_symbols(const VofFile& file, const VofContents& contents, VofSymbols* symbols);

// The symbol a procedure-area word names: through its chain when it lies on
// one, else read as a literal word.
VofSymbolRef vof_area_symbol(const VofFile& file, const VofSymbols& symbols, uint32_t area_offset);

// The procedure-area word at an offset (0 past the end).
uint32_t vof_area_word(const VofFile& file, uint32_t area_offset);

}  // namespace vr::tool
