// The VOF loader: the steps the Prolog loader drives to bring one VOF file
// into the running engine. The file is read and checked with the tool
// library's readers; its code and data areas go into one block of the code
// space where the loaded clauses then run. Atoms, functors, procedures,
// database references and foreign names are bound through the relocation
// chains, one loader entry is made per procedure record, the link phase
// turns the file forms into the in-memory chains and indexes, and the
// Prolog side decides per procedure whether the loaded definition is
// installed, joins a multifile procedure or gives way to the old one.
//
// Order of calls for one file: V9002538; V9002573; V9002209; V9002588 until
// it returns 0; V9002489 until it returns 0; the removals V9002458 lists;
// V9002571; V9002683; V9002488 until 0, then V9002426 per name; V9002300;
// V9002449. A load that fails or is abandoned ends with V9002845 instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vr/symbol_table.h"

#include "toollib/vof_contents.h"
#include "toollib/vof_file.h"
#include "vr/arena.h"

namespace vr {

// A loader entry (48 bytes, in code space). Its first 40 bytes have the
// shape of a ProcRecord, so that the chain routines taking a pred_ref work on
// a loaded definition before it is installed; the address of `entry` is the
// loaded definition's handle.
struct LoaderEntry {
  uint32_t unused_link;
  uint32_t functor;
  uint32_t module;
  uint32_t arg_offset;
  uint32_t entry;        // first clause block, or a sentinel
  uint32_t clause_code;  // last block (static) or first clause (dynamic), or a sentinel
  uint16_t flags;
  uint16_t file;         // VOF file id, then the engine's file number
  uint32_t vof_file;     // the VOF file id as read
  uint32_t unused[2];
  uint32_t proc;         // the procedure's ProcRecord in the engine
  uint16_t decision;     // LoaderDecision
  uint16_t abolish;      // LoaderAbolish
};
static_assert(sizeof(LoaderEntry) == 48);
static_assert(offsetof(LoaderEntry, entry) == 16 && offsetof(LoaderEntry, flags) == 24);
static_assert(offsetof(LoaderEntry, vof_file) == 28 && offsetof(LoaderEntry, proc) == 40 && offsetof(LoaderEntry, decision) == 44);

enum LoaderDecision : uint16_t {
  DECIDE_REDEFINE = 0,
  DECIDE_NOTHING = 1,
  DECIDE_INSTALL = 2,
  DECIDE_KEEP_OLD = 3,
  DECIDE_ADD_MULTIFILE = 4,
};
enum LoaderAbolish : uint16_t { ABOLISH_NONE = 0, ABOLISH_OLD = 1, ABOLISH_LOADED = 2 };

constexpr uint32_t LOADER_HANDLE_OFFSET = offsetof(LoaderEntry, entry);

// The PSEUDO sentinel a dynamic procedure's entry holds.
constexpr uint32_t PSEUDO_DYNAMIC_ENTRY = 0x104;

// Interpreted procedures (kind 2: consulted clauses) keep their clauses as
// clause records like dynamic ones (kind 3), run by the same entry; both
// travel in the data area of a VOF file.
inline bool holds_clause_records(uint16_t flags) { return (flags & PROC_KIND_MASK) >= 2; }

// The functor '$Vantrel: bound'/3 of a stored body goal bound to its
// procedure, whose first two arguments are the procedure's address as two
// small integers (high and low 16 bits). In a VOF file the first of them is
// a procedure use instead, so that the goal finds its procedure again.
uint32_t bound_goal_functor();

// A named foreign reference after binding: the C symbol's atom (its first
// underscore dropped) and the code-area offset of the operand.
struct LoadedForeignRef {
  uint32_t name;
  uint32_t code_offset;
};

// The state of the one active load.
struct VofLoad {
  std::string path;
  int fd = -1;
  tool::VofFile file{};
  tool::VofContents contents;
  bool file_held = false;
  Addr block = 0;  // code and data areas, header words 13 + 14 bytes
  uint32_t block_bytes = 0;
  Addr code = 0, data = 0;
  uint32_t code_bytes = 0, data_bytes = 0;
  Addr entries = 0;  // LoaderEntry table
  uint32_t entry_count = 0;
  std::vector<uint32_t> file_map;  // VOF file id -> engine file number
  Addr module_files = 0;           // module-file list (file count + 2 words)
  uint32_t module_files_words = 0;
  std::vector<uint32_t> file_names;  // name atom per file record
  std::vector<LoadedForeignRef> foreign;
  std::vector<uint32_t> dbref_owner;  // pred_ref per db-reference entry
  std::vector<std::vector<Addr>> dbref_uses;  // per entry: the boxes' first payload words
  bool committed = false;  // installed procedures run the block's code
  // Cursors.
  int32_t file_cursor = -1;     // index of the record returned last
  uint32_t current_file_id = 0;
  uint32_t foreign_cursor = 0;
  int32_t entry_cursor = -1;
  uint32_t abolish_cursor = 0;
  bool accept_all = false;
};

VofLoad& vof_load();

inline LoaderEntry& loader_entry(uint32_t i) { return *ptr<LoaderEntry>(vof_load().entries + 48 * i); }
inline Addr loader_handle(uint32_t i) { return vof_load().entries + 48 * i + LOADER_HANDLE_OFFSET; }

// The sentinels of PSEUDO.
Addr undefined_code();
Addr no_clauses_code();
Addr dynamic_entry_code();

// Reports a status through the status cell under the engine's program name
// and returns it.
int32_t loader_report(int32_t status, const char* argument);

// The link phase (vof_link.cc): 0, or 1 after a reported error.
int32_t link_loaded_procedures();

// Installing a definition that joins a multifile procedure
// (vof_multifile_join.cc): its clauses go to the end of the procedure's.
void join_loaded_multifile(LoaderEntry& e);

}  // namespace vr

extern "C" {
void V9002538();                                // init_vload
void V9003014();                                // term_vload
void V9002845();                                // remove_vof
int32_t V9002573(const char* path);             // loadvof
int32_t V9002209();                             // as_vofprocs
int32_t V9002588(int32_t file, uint32_t* name);  // map_vofiles
int32_t V9002489(int32_t answer, uint32_t* pred_ref, uint32_t* loaded, int32_t* file,
                 uint32_t* list);               // get_vofproc
int32_t V9002458(int32_t restart, uint32_t* handle);  // get_abolproc
int32_t V9002571();                             // ldvof_commit
// get_dependencies (V9002683) lies in vof_dependencies.h.
int32_t V9002488(int32_t restart, uint32_t* name);    // get_valien_sym
void V9002426(uint32_t name, uint32_t value);   // fix_valien_sym
void V9002300();                                // create_vof_dbrefs
void V9002449();                                // free_vof
}
