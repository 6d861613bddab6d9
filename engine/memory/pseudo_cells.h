// The words of the system-variable record PSEUDO that the memory tables read
// and write. PSEUDO lies in the linked image's data; start-up points
// `pseudo_record_address` at it. A system started without an image (and the
// tests) uses a zeroed stand-in record from code space instead.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

constexpr uint32_t PSEUDO_BYTES = 352;

// Byte offsets of the words used here.
enum PseudoWord : uint32_t {
  PSEUDO_ATOM_LIMIT = 0x08,         // atom index count * 8 + 7
  PSEUDO_DBREF_BUCKETS = 0x6C,      // the database-reference bucket array
  PSEUDO_DBREF_LAST_NUMBER = 0x70,  // number handed out most recently
  PSEUDO_NO_CLAUSES_CODE = 0xFC,    // clause code of a dynamic procedure without clauses
  PSEUDO_UNDEFINED_CODE = 0x100,    // entry and clause code of a procedure without code
  PSEUDO_DBREF_COUNT = 0x118,
  PSEUDO_DBREF_BYTE_MASK = 0x11C,   // (buckets - 1) * 4
  PSEUDO_SYMBOL_TABLE = 0x128,      // address of the SymbolTable
  PSEUDO_EXTRA_PROCS_CELL = 0x12C,  // address of the cell heading the extra procedure list
};

// The PSEUDO record; 0 until start-up (or make_standalone_pseudo) sets it.
extern Addr pseudo_record_address;

inline uint32_t& pseudo_word(PseudoWord w) { return word(pseudo_record_address + w); }

// The atom limit: every valid atom word lies below it.
inline uint32_t& atom_limit() { return pseudo_word(PSEUDO_ATOM_LIMIT); }

// A zeroed PSEUDO record from code space, with an empty extra procedure list,
// made the current record. For a system started without a linked image.
Addr make_standalone_pseudo();

}  // namespace vr
