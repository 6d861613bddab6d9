// The compilation unit the back end assembles: its two page segments, its
// symbol records with their use chains, its module records and dependency
// lists, and the handles through which callers name the records.
//
// Everything here is process-wide (one unit at a time, one thread) and
// private to the library; compiler/vrc.h is the contract with callers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toollib/segment.h"

namespace vr::vrc {

using Handle = uint32_t;

// ---- records -------------------------------------------------------------------------

struct ProcRec;
struct FunctorRec;

// An atom of the unit. Its text is the unit's own copy; a bound atom has no
// text and its code chain field holds the atom word.
struct AtomRec {
  AtomRec* next;         // the unit's atom list
  uint32_t code_chain;   // first place of the use chain in the code segment, 0 none
  uint32_t data_chain;   // the same in the data segment
  FunctorRec* functors;  // ascending arity; null when none
  char* text;            // the unit's copy, kept after binding for ordering
  uint32_t length;
  bool bound;          // bound to a fixed engine atom: the writer skips it
  uint32_t atom_word;  // once bound
  Handle handle;
};

struct FunctorRec {
  FunctorRec* next;  // next functor of the same atom
  uint32_t code_chain;
  uint32_t data_chain;
  ProcRec* procedures;  // in module-text order
  uint32_t arity;
  AtomRec* atom;
  Handle handle;
};

// ProcFlags bits the back end itself looks at.
constexpr uint16_t PROC_KIND_MASK = 0x3;
constexpr uint16_t PROC_KIND_DYNAMIC = 3;
constexpr uint16_t PROC_FILE_VALID = 0x10;
constexpr uint16_t PROC_KEPT_ON_CLEAR = 0x1000;
constexpr uint16_t PROC_WRITE_DETAILS = 0x4000;
constexpr uint16_t PROC_DETAIL_KINDS = 0x13;

struct ProcRec {
  ProcRec* next;  // next procedure of the same functor
  uint32_t code_chain;
  uint32_t data_chain;
  AtomRec* module;
  uint32_t first;  // static: first element's offset; dynamic: 0
  uint32_t last;   // static: last element's offset; dynamic: first clause pointer
  uint16_t flags;
  uint16_t file;
  uint32_t dbref_chain;  // always 0 here
  FunctorRec* functor;
  Handle handle;
};

struct FileRec {
  FileRec* next;
  AtomRec* name;
  uint32_t number;
};

struct ForeignRec {
  ForeignRec* next;
  AtomRec* name;  // null: nameless (-1 in the file)
  uint32_t offset;
  Handle handle;
};

struct MetaDeclaration {
  std::string name;
  uint32_t arity;
  std::vector<std::string> specs;
};
struct ModuleRec {
  std::string name;
  uint32_t export_capacity;
  std::vector<std::pair<std::string, uint32_t>> exports;
  std::vector<MetaDeclaration> metas;
};

struct Dependency {
  uint8_t kind;
  std::string spec;
  bool has_from;
  std::string from;
};
struct DependencyList {
  std::vector<Dependency> entries;
  uint32_t bytes = 0;
};

// ---- the unit ------------------------------------------------------------------------

struct Unit {
  tool::PageSegment code;
  tool::PageSegment data;
  uint32_t switch_ring;  // offset of the first switch block, 0 none
  uint32_t index_ring;   // clause pointer of the first index block, 0 none

  AtomRec* atoms;                  // newest first until sorted
  AtomRec* fixed_atoms[3];         // the functors of atoms 0, 1 and 2 once bound
  FileRec* files;                  // newest first
  ForeignRec* foreign_refs;        // nameless first, then by name
  std::vector<ModuleRec> modules;  // creation order

  uint32_t atom_count;
  uint32_t procedure_count;
  uint32_t module_count;
  uint32_t file_count;    // the header's count (V9003170 restarts it)
  uint32_t file_numbers;  // numbers handed out
  uint32_t foreign_count;
  uint32_t atom_text_bytes;     // bytes of the atom-string section's entries
  uint32_t module_table_bytes;  // bytes of the module table's records
};
extern Unit unit;

// Dependency lists survive a write; the reset empties them.
extern DependencyList vof_dependencies;
extern DependencyList object_dependencies;

// ---- handles -------------------------------------------------------------------------

enum class RecordKind : uint32_t { atom = 1, functor = 2, procedure = 3, foreign = 4 };

Handle make_handle(RecordKind kind, void* record);
// The record a handle names; a bad handle is a fatal report.
void* handle_record(Handle handle, RecordKind kind);
// The record of an atom, functor or procedure handle and its kind.
void* symbol_record(Handle handle, RecordKind* kind);
// Forget every handle: they become stale.
void drop_handles();

inline AtomRec* atom_of(Handle h) {
  return static_cast<AtomRec*>(handle_record(h, RecordKind::atom));
}
inline FunctorRec* functor_of(Handle h) {
  return static_cast<FunctorRec*>(handle_record(h, RecordKind::functor));
}
inline ProcRec* procedure_of(Handle h) {
  return static_cast<ProcRec*>(handle_record(h, RecordKind::procedure));
}

// ---- segment access (current segment) ---------------------------------------------------

void select_code();
void select_data();
bool code_is_current();
uint16_t read16(uint32_t offset);
void write16(uint32_t offset, uint16_t value);
inline uint32_t read32(uint32_t offset) { return tool::read_segment_word(offset); }
inline void write32(uint32_t offset, uint32_t value) { tool::write_segment_word(offset, value); }

// Enters the place into a use chain whose first place is in *chain.
// With append, the link word is appended at the cursor (the place is the
// cursor); otherwise it is stored at the existing place.
void chain_place(uint32_t* chain, uint32_t place, bool append);
// The chain field of a symbol for the current segment.
uint32_t* chain_field(Handle symbol);
// The final word of a symbol whose atom is bound to a fixed engine atom (for
// the current segment); 0 when its uses go through its chain.
uint32_t bound_word(Handle symbol);

// Frees every record of the unit (atoms, functors, procedures, files,
// foreign references, modules) and empties the lists and counts.
void free_unit_records();

}  // namespace vr::vrc
