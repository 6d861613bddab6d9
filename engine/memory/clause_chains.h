// Static clause chains and their first-argument index blocks.
//
// A static procedure keeps its clauses as a chain of blocks in code space,
// each headed by an 8-byte chain header (try, retry, trust of the arity
// class, skip_header, set_alternative or switch_on_first_arg) whose next
// word links the chain and ends with the procedure's pred_ref + 1. Runs of
// clauses with an indexable first argument stand behind a 36-byte
// SwitchBlock with a hash table of keys, a list entry and their label cells.
#pragma once

#include <cstdint>

#include <cstddef>

#include "vr/arena.h"
#include "vr/symbol_table.h"

namespace vr {

// ---- ClauseBlock ---------------------------------------------------------------
namespace clause {
constexpr uint32_t OPCODE = 0;  // u16 chain opcode
constexpr uint32_t SIZE = 2;    // u16 byte size of the whole block
constexpr uint32_t NEXT = 4;    // next element, or pred_ref + 1 at the end
constexpr uint32_t BODY = 8;
constexpr uint32_t KEY_WORD = 12;      // operand of a padded get_*_a1 at the body's start
constexpr uint32_t KEY_CODE = 16;      // code behind that instruction
constexpr uint32_t LIST_CODE = 10;     // code behind get_list_a1
}  // namespace clause

// ---- SwitchBlock -----------------------------------------------------------------
namespace switch_block {
constexpr uint32_t OPCODE = 0;
constexpr uint32_t SIZE = 2;
constexpr uint32_t NEXT = 4;
constexpr uint32_t REENTER = 8;  // opcode of switch_reenter: identifies the block
constexpr uint32_t ARITY = 10;
constexpr uint32_t MASK = 12;
constexpr uint32_t KEY_COUNT = 16;
constexpr uint32_t FIRST_CLAUSE = 20;
constexpr uint32_t LAST_CLAUSE = 24;
constexpr uint32_t LIST_ENTRY = 28;
constexpr uint32_t TABLE = 32;
constexpr uint32_t BYTES = 36;
}  // namespace switch_block

// Label cell: {opcode, argument offset, alternative, code}, 12 bytes; a key
// cell is a key word followed by a label cell (16 bytes).
namespace label_cell {
constexpr uint32_t OPCODE = 0;
constexpr uint32_t ARG_OFFSET = 2;
constexpr uint32_t ALT = 4;
constexpr uint32_t CODE = 8;
constexpr uint32_t BYTES = 12;
constexpr uint32_t KEY_CELL_BYTES = 16;
constexpr uint32_t BUCKET_CELL_BYTES = 8;
}  // namespace label_cell

// The procedure-record words the chain operations use, as offsets from a
// pred_ref (the address of the record's entry word).
namespace proc {
constexpr uint32_t ENTRY = 0;
constexpr uint32_t CLAUSE_CODE = offsetof(ProcRecord, clause_code) - PRED_REF_OFFSET;
constexpr uint32_t FLAGS = offsetof(ProcRecord, flags) - PRED_REF_OFFSET;  // u16 ProcFlags
constexpr int32_t FUNCTOR = int32_t(offsetof(ProcRecord, key)) - int32_t(PRED_REF_OFFSET);
constexpr uint32_t KIND_MASK = PROC_KIND_MASK;
constexpr uint32_t KIND_STATIC = PROC_KIND_STATIC;
constexpr uint32_t MULTIFILE = PROC_MULTIFILE;
constexpr uint32_t IN_IMAGE = PROC_IN_IMAGE;
}  // namespace proc
static_assert(proc::CLAUSE_CODE == 4 && proc::FLAGS == 8 && proc::FUNCTOR == -12);

// Key kinds of a clause's first instruction.
enum KeyKind { KEY_NONE = 1, KEY_LIST = 2, KEY_WORD = 3, KEY_BOX = 4 };

// Code space for chains, index blocks and cells: the code-space allocator
// unless a test installs its own.
struct CodeSpace {
  Addr (*alloc)(uint32_t size, uint32_t alignment);
  void (*free)(uint32_t size, Addr block);
};
void set_code_space(const CodeSpace& space);
Addr code_space_alloc(uint32_t size);  // 4-byte aligned
void code_space_free(uint32_t size, Addr block);

// The undefined-procedure and no-clauses codes kept in PSEUDO.
struct ChainSentinels {
  Addr undefined_code;
  Addr no_clauses_code;
};
extern ChainSentinels chain_sentinels;

KeyKind clause_key_kind(Addr clause);
bool is_switch_block(Addr element);

// Appends a clause (size, body, end mark filled in) to a static procedure;
// the caller holds critical region class 1.
void add_static_clause(Addr pred_ref, Addr clause);

// For the object-file loader, on a multifile static procedure: renumber the
// file number of every clause through `map` (entries indexed by old number,
// the new number in their low 16 bits) and leave in `used` (count + 1 words)
// the map entries of the numbers met, ended by -1. With `replace` the chain
// is also flattened: its index blocks are freed and the clauses relinked.
void remap_static_clause_files(Addr pred_ref, const uint32_t* map, uint32_t* used, uint32_t count,
                               bool replace);

// The index: a block holding one clause; entering a clause's key; doubling;
// freeing; inserting an entry into a slot.
Addr new_switch_block(Addr pred_ref, Addr clause, KeyKind kind, unsigned arity);
void index_clause_in_block(KeyKind kind, Addr block, unsigned arity, Addr clause);
void double_switch_table(Addr block);
void free_switch_block(Addr block);
void insert_into_slot(Addr slot, Addr entry);

}  // namespace vr

extern "C" {
void V9002221(uint32_t pred_ref, uint32_t clause);                     // attach_to_procedure
void V9002718(uint32_t first);                                         // p_reclaim_clauses
uint32_t V9002643(uint32_t pred_ref, uint32_t empty, uint32_t file);   // p_abol_multifile
uint32_t V9002674(uint32_t pred_ref, uint32_t empty, uint32_t file);   // p_fastabol_multifile
void V9002218(uint32_t first, uint32_t pred_ref, uint32_t mode);       // attach_clauses
void V9002607(uint32_t pred_ref);                                      // maybe_copy_clauses
void V9002553(uint32_t slot, uint32_t entry);                          // insert into a hash slot
}
