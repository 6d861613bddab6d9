// The procedure table: one ProcRecord (vr/symbol_table.h) per procedure,
// found by name, arity and module through the procedure hash of the
// SymbolTable (every procedure of one name lies in one chain), plus the
// extra list of the image's procedures with anonymous names, enumeration and
// the small record operations the Prolog system calls. A record never moves
// or goes away: its pred_ref (record + 16) is the procedure's identity.
#pragma once

#include <cstdint>

#include "vr/arena.h"
#include "vr/symbol_table.h"

namespace vr {

inline ProcRecord& proc_record(Addr record) { return *ptr<ProcRecord>(record); }
inline Addr pred_ref_of(Addr record) { return record + PRED_REF_OFFSET; }
inline Addr record_of(Addr pred_ref) { return pred_ref - PRED_REF_OFFSET; }

// The record of name/arity in module, or 0; with create set, a missing one
// is made (entry and clause code the undefined sentinel, flags 0).
Addr find_proc(AtomWord name, uint32_t arity, AtomWord module, int create);
Addr alloc_proc(uint32_t chain_link, FunctorWord key, AtomWord module);

// Every record of the hash once, bucket by bucket; PROC_CHAIN_END at the end.
Addr first_proc_record();
Addr next_proc_record(Addr record);

// The definition swap stack: 16-byte entries {record a, record b, record c,
// next}, newest first; 0 when empty.
extern Addr shadow_stack;

// The definition swap: c takes a's definition, a takes b's, b takes c's;
// pop undoes the newest swap. Pop returns 0 when nothing is pushed.
void p_shadow(Addr pred_a, Addr pred_b, Addr pred_c);
int p_pop_shadow(uint32_t* pred_a, uint32_t* pred_b, uint32_t* pred_c);

}  // namespace vr

extern "C" {
uint32_t V9002421(void);                       // first_procedure
uint32_t V9002631(uint32_t pred_ref);          // next_procedure
uint32_t V9002419(uint32_t name);              // first_named_procedure
uint32_t V9002628(uint32_t pred_ref, uint32_t name);  // next_named_procedure
uint32_t V9002417(void);                       // first of the extra list
uint32_t V9002627(uint32_t pred_ref);          // next of the extra list
void V9002575(uint32_t name, uint32_t arity, uint32_t module, uint32_t* result);  // local_predicate
void V9002648(uint32_t name, uint32_t arity, uint32_t module, uint32_t* result);  // p_check_predicate
uint32_t V9002771(uint32_t pred_ref);          // proc_arity
uint32_t V9002710(uint32_t pred_ref, uint32_t* name, uint32_t* arity, uint32_t* module);  // p_procedure
void V9002730(uint32_t a, uint32_t b, uint32_t c);                  // p_shadow
int V9002709(uint32_t* a, uint32_t* b, uint32_t* c);                // p_pop_shadow
uint32_t V9002659(uint32_t pred_ref);          // p_create_copy_of_proc
int V9002644(uint32_t pred_ref);               // p_active_proc
void V9002678();                               // p_flag_inuse_procs
int V9002239(uint32_t name, uint32_t second, uint32_t* result);     // c_predicate
void V9002483(uint32_t virtual_opcode, uint32_t* result);          // get_operation
}
