// Dynamic clauses: the DynClause and DynIndex records of a dynamic
// procedure, their chain, the first-argument index, and the database
// generation that gives calls the logical update view.
//
// Every element of a dynamic procedure's chain is reached by its code
// address, the record address + 8, where its chain opcode stands; all the
// functions here take and give code addresses. A clause is visible to a
// call of generation g when birth < g <= death; live records carry the
// death stamp V9000016 (0x7FFFFFFF). The generation stays inside
// [1, 0x7FFFFFFF) (see dynamic_generations.cc), where the signed
// comparisons of the selection instructions and the unsigned ones of the
// database operations agree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/clause_chains.h"
#include "vr/arena.h"

namespace vr {

// ---- DynClause and DynIndex ---------------------------------------------------
// The common head of both records; the stored term of a clause follows it.
struct DynRecordHead {
  uint32_t size;          // byte size of the whole record
  uint32_t prev;          // previous element (in the first element: the last)
  uint16_t opcode;        // chain opcode; the code address points here
  uint16_t body_opcode;   // dynamic_clause in a clause, dynamic_switch in an index
  uint32_t birth;
  uint32_t death;
  uint32_t next;          // next element, or an end link with bit 0 set
};
static_assert(sizeof(DynRecordHead) == 24 && offsetof(DynRecordHead, opcode) == 8 &&
              offsetof(DynRecordHead, birth) == 12 && offsetof(DynRecordHead, next) == 20);

struct DynIndexRecord {
  DynRecordHead head;
  uint32_t mask;          // (slots - 1) * 4
  uint32_t key_count;
  uint32_t first_clause;  // first clause of the index's list, or the index + 1
  uint32_t list_entry;    // the no-clauses code, or the first list cell
  uint32_t table;
};
static_assert(sizeof(DynIndexRecord) == 44 && offsetof(DynIndexRecord, mask) == 24 &&
              offsetof(DynIndexRecord, table) == 40);

// Offsets from an element's code address.
namespace dyn {
constexpr int32_t SIZE = -8;
constexpr int32_t PREV = -4;
constexpr uint32_t OPCODE = 0;
constexpr uint32_t BODY_OPCODE = 2;
constexpr uint32_t BIRTH = 4;  // the bucket cells' targets point here
constexpr uint32_t DEATH = 8;
constexpr uint32_t NEXT = 12;
constexpr uint32_t TERM = 16;         // the stored clause term
constexpr uint32_t KEY_WORD = 24;     // its word for the head's first argument
constexpr uint32_t KEY_BOX = 28;      // the box of a boxed first argument
constexpr uint32_t KEY_BOX_DATA = 32;  // that box's first data word
// DynIndex
constexpr uint32_t MASK = 16;
constexpr uint32_t KEY_COUNT = 20;
constexpr uint32_t FIRST_CLAUSE = 24;
constexpr uint32_t LIST_ENTRY = 28;
constexpr uint32_t TABLE = 32;
constexpr uint32_t INDEX_BYTES = 44;
constexpr uint32_t HEAD_BYTES = 8;  // record address = code address - 8
// Key words of the stored head's first argument.
constexpr uint32_t KEY_UNBOUND = 16;  // first occurrence of the variable at heap offset 16
constexpr uint32_t KEY_LIST = 1;
}  // namespace dyn
static_assert(dyn::BIRTH + dyn::HEAD_BYTES == offsetof(DynRecordHead, birth));
static_assert(dyn::FIRST_CLAUSE + dyn::HEAD_BYTES == offsetof(DynIndexRecord, first_clause));

// Key entry {key, opcode, target, further, last} and cell {opcode, target, next}.
namespace dyn_key {
constexpr uint32_t KEY = 0;
constexpr uint32_t OPCODE = 4;
constexpr uint32_t TARGET = 8;
constexpr uint32_t FURTHER = 12;
constexpr uint32_t LAST = 16;  // the last further cell, 0 when there is none
constexpr uint32_t BYTES = 20;
}  // namespace dyn_key
namespace dyn_cell {
constexpr uint32_t OPCODE = 0;
constexpr uint32_t TARGET = 4;
constexpr uint32_t NEXT = 8;
constexpr uint32_t BYTES = 12;
constexpr uint32_t BUCKET_BYTES = 8;  // {entry, next} of a collision list
}  // namespace dyn_cell
// A key entry is its key word followed by a cell.
static_assert(dyn_key::OPCODE + dyn_cell::TARGET == dyn_key::TARGET &&
              dyn_key::OPCODE + dyn_cell::NEXT == dyn_key::FURTHER);

// ---- records --------------------------------------------------------------------
inline Addr dyn_record(Addr element) { return element - dyn::HEAD_BYTES; }
inline uint32_t dyn_size(Addr element) { return word(element + dyn::SIZE); }
inline Addr dyn_next(Addr element) { return word(element + dyn::NEXT); }
inline Addr dyn_prev(Addr element) { return word(element + dyn::PREV); }
bool dyn_is_index(Addr element);
// The source-file number: the last u16 of the record.
inline uint16_t& dyn_file_number(Addr element) { return half(dyn_record(element) + dyn_size(element) - 2); }

// The one visibility rule (signed, as the selection instructions compare).
inline bool dyn_visible(uint32_t birth, uint32_t death, uint32_t generation) {
  return int32_t(birth) < int32_t(generation) && int32_t(generation) <= int32_t(death);
}
inline bool dyn_element_visible(Addr element, uint32_t generation) {
  return dyn_visible(word(element + dyn::BIRTH), word(element + dyn::DEATH), generation);
}
// Dead for every new call: death at most the current generation.
bool dyn_live(Addr element);

// Key kind of a clause (KEY_NONE, KEY_LIST, KEY_WORD, KEY_BOX): with
// `arity` 0 always KEY_NONE; an unbound first argument is KEY_NONE.
KeyKind dyn_key_kind(Addr clause, unsigned arity);

// ---- the chain (dynamic_clauses.cc) ---------------------------------------------
// Status of an end of the chain (V9002669): the element and *status.
Addr p_dyn_indexing_status(int32_t end, Addr pred_ref, int32_t* status);
// Links a clause at the front (0) or back (1) with indexing; the caller
// holds critical region class 1 (V9002666). Returns the index that took the
// clause, or 0.
Addr p_dyn_attach_to_proc_while_critical(int32_t end, Addr pred_ref, Addr clause);
// The same inside its own region, then the generation advances (V9002667).
Addr p_dyn_attach_to_procedure(int32_t end, Addr pred_ref, Addr clause);
// Without the index (V9002668): mode 0 makes the clause the only element;
// otherwise it goes in front of `first`, the current first element.
void p_dyn_attacha_to_proc_nonindexed(int32_t mode, Addr first, Addr pred_ref, Addr clause);
// A clause linked at the front without the index, the chain made when
// there is none, inside the critical region (V9003073): the stack of
// solutions of the all-solutions predicates.
void p_dyn_push_front(Addr pred_ref, Addr clause);
// Removes and frees an element of the chain inside the critical region
// (V9003074).
void p_dyn_pop_element(Addr element);
// Removes and frees an element of the chain (index 0) or a clause of the
// index `index` (V9002670).
void p_dyn_remove_clause(Addr element, Addr index);
// Iteration over the clauses of one source file (V9002684).
void p_get_dynclause_byfile(int32_t first, Addr pred_ref, int32_t file, uint32_t* index,
                            uint32_t* clause);
// The object-file loader's renumbering of source files, as for static chains.
void remap_dynamic_clause_files(Addr pred_ref, const uint32_t* map, uint32_t* used, uint32_t count,
                                bool replace);

// ---- the index (dynamic_index.cc) -------------------------------------------------
// A new index holding `clause` (kinds 2-4), or `clause` itself for kind 1.
Addr new_dyn_index(KeyKind kind, Addr clause);
void dyn_index_link_clause(int32_t end, Addr index, Addr clause);
void dyn_index_enter_key(KeyKind kind, int32_t end, Addr index, Addr clause);
void dyn_index_take_key(Addr index, Addr clause);
void dyn_index_unlink_clause(Addr clause, Addr index);
void free_dyn_index(Addr index);
// Whether the index's key table (or list chain) names `clause`.
bool dyn_index_holds(Addr index, Addr clause);
// Compares the data words of two boxes at byte offsets n, n - 4, ..., 4 (V9002269).
bool dyn_box_data_equal(int32_t n, Addr a, Addr b);

// ---- records (dynamic_records.cc) -------------------------------------------------
// A new clause record for a stored term of `skeleton_bytes`, with the
// source-file word when `file_number` >= 0: born now, alive, not linked
// (V9003072). Returns the code address; *term_at is where the skeleton goes.
Addr new_clause_record(uint32_t skeleton_bytes, int32_t file_number, Addr* term_at);
// A new record holding the term that the term reference `term_ref` names,
// linked at the front (end 0) or back (1) of the procedure's chain, the
// generation advanced (V9003091). Returns the clause reference, or 0 (and
// nothing is made) when the term has no skeleton: it is cyclic or too large.
Addr store_clause_record(uint32_t term_ref, int32_t file_number, Addr pred_ref, int32_t end);

// ---- reclamation (dynamic_reclaim.cc) ------------------------------------------------
// The index whose clause list holds the clause `c` of the procedure, or 0
// when c is an element of the procedure's chain (or of a free chain).
Addr dyn_clause_holder(Addr c, Addr pred_ref);
// Stamps the clause dead for every call that starts from now on and puts it
// in its procedure's kill group (made and put on the list at
// `groups_word` when there is none), counts it at `count_word` and
// advances the generation, inside the critical region; 0 when the clause
// was dead already (V9003075).
int32_t kill_dynamic_clause(Addr c, Addr pred_ref, Addr count_word, Addr groups_word);
// The same, then a pass of reclamation when the kills since the last pass
// have paid for it: the choice points are walked and every killed clause
// that no waiting call can see is freed, the count at `count_word` lowered
// by their number.
int32_t kill_and_reclaim_dynamic_clause(Addr c, Addr pred_ref, Addr count_word, Addr groups_word);
// Frees the clauses of every kill group on the list whose head word is
// `head` that no waiting call refers to, and those groups;
// returns the number of clauses freed.
uint32_t reclaim_kill_groups(Addr head);
// The same, adding the number of groups visited to *visited.
uint32_t reclaim_groups(Addr head, uint32_t* visited);
// The records the database has stepped over so far: dead or invisible
// records a selection passed by, and records walked to find the list of a
// clause being freed (V9003071, capped at 0x0FFFFFFF).
extern uint64_t dyn_records_stepped_count;
uint64_t dyn_records_stepped();

// ---- generations (dynamic_generations.cc) -------------------------------------------
// From here on the generation is renumbered at the next safe point.
constexpr uint32_t GENERATION_RENUMBER_AT = 0x40000000;
// Beyond this the stamps can no longer be told apart: a resource error.
constexpr uint32_t GENERATION_LIMIT = 0x7FFFFFFE;

// The current generation (V9000009), renumbered first when it has reached
// GENERATION_RENUMBER_AT. `b` is the newest choice point of the running
// machine (the walk for the generations in use starts there); 0 takes the
// newest register block. Raises a resource error when the generations are
// exhausted.
uint32_t dyn_generation_for_call(Addr b);
// Renumbers every stamp and every generation in use so that the current
// generation becomes as small as possible while every visibility test keeps
// its answer. `extra` (may be null) is a record not yet linked whose stamps
// are renumbered too. Returns the new current generation.
uint32_t renumber_generations(Addr b, Addr extra);

// A generation held by a selection across a service call: the frame holds
// nothing the shifter or a collector could take for a pointer, and a
// renumbering finds the value here.
void hold_generation(Addr frame, uint32_t generation);
uint32_t release_generation(Addr frame);

// The generation slot of a dynamic-clause choice point (or hook frame) that
// ends at b, or 0 when it keeps none.
Addr dyn_choice_generation_slot(Addr b);

}  // namespace vr

extern "C" {
uint32_t V9002669(int32_t end, uint32_t pred_ref, int32_t* status);   // p_dyn_indexing_status
uint32_t V9002666(int32_t end, uint32_t pred_ref, uint32_t clause);   // p_dyn_attach_to_proc_while_critical
uint32_t V9002667(int32_t end, uint32_t pred_ref, uint32_t clause);   // p_dyn_attach_to_procedure
void V9002668(int32_t mode, uint32_t first, uint32_t pred_ref, uint32_t clause);  // p_dyn_attacha_to_proc_nonindexed
void V9002670(uint32_t element, uint32_t index);                      // p_dyn_remove_clause
void V9003073(uint32_t pred_ref, uint32_t clause);                     // p_dyn_push_front
void V9003074(uint32_t element);                                       // p_dyn_pop_element
void V9002684(int32_t first, uint32_t pred_ref, int32_t file, uint32_t* index,
              uint32_t* clause);                                       // p_get_dynclause_byfile
int32_t V9002269(int32_t n, uint32_t a, uint32_t b);                  // compare box data words
int32_t V9003071();                                                    // dyn_records_stepped
int32_t V9003075(uint32_t clause, uint32_t pred_ref, uint32_t count_word,
                 uint32_t groups_word);                                 // kill_dynamic_clause
uint32_t V9003072(int32_t skeleton_bytes, int32_t file_number, uint32_t* term_at);  // new_clause_record
uint32_t V9003091(uint32_t term_ref, int32_t file_number, uint32_t pred_ref, int32_t end);  // store_clause_record
// The database's common cases in one call each (database_steps.cc); 0 sends
// the kernel down its Prolog path.
uint32_t V9003401(uint32_t term_ref, uint32_t module, int32_t end);  // assert_fact
uint32_t V9003402(uint32_t term_ref, uint32_t module, int32_t end,
                  uint32_t out);                                   // assert_fact_reference
uint32_t V9003403(uint32_t term_ref, uint32_t module, uint32_t out);  // retract_fact_procedure
int32_t V9003404(uint32_t clause, uint32_t pred_ref);               // kill_clause_checked
int32_t V9003405(uint32_t term_ref);                                // erase_reference
uint32_t V9003406(uint32_t key_ref, uint32_t term_ref, int32_t end,
                  uint32_t out);                                   // record_term
void V9003407(uint32_t clause, uint32_t pred_ref, uint32_t out);    // clause_reference
int32_t V9003408(uint32_t pred_ref);                                // kill_running_clause
void V9003409(uint32_t pred_ref, uint32_t out);                     // running_clause_reference
uint32_t V9003410(uint32_t term_ref, uint32_t module, uint32_t out);  // retract_head_procedure
int32_t V9003411(uint32_t pred_ref);                                // kill_running_clause_unchecked
uint32_t V9003412();                                                // reclaim_pending_groups
}
