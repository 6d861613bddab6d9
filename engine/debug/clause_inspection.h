// Clause inspection: positions in a program as "call N of clause M of
// procedure P", both ways between such a description and code addresses,
// for the debugger and the profiler; and the switch of an inline built-in
// between its two hook twins (a break on it).
//
// Every walk here steps over whole instructions by their operand class and
// stops at the clause's end mark. A walk that meets an opcode nobody knows,
// or that passes the address it was looking for without standing on it (not
// an instruction boundary), answers 0: not found.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// The number of break-twin pairs; also the "in no pair" answer.
constexpr int32_t BREAK_TWIN_PAIRS = 47;

// The first chain element of a static procedure: the saved entry while the
// entry is redirected to a debugger stub, else the entry.
// (A switch block is told by clause_chains.h's is_switch_block.)
Addr first_chain_element(Addr pred_ref);

// 1-based number of a clause block among the clauses of a static
// procedure; 0 when the chain ends without meeting it.
int32_t clause_number(Addr pred_ref, Addr clause);
// The n-th clause block (the first for n <= 1), entering switch blocks; 0
// when the chain is shorter.
Addr nth_clause(Addr pred_ref, int32_t n);
// For a dynamic procedure: 1 + the clauses before `clause` visible to a call
// of generation g; 0 when the chain ends without meeting it.
int32_t live_clause_number(Addr pred_ref, Addr clause, uint32_t generation);
// The word (counted in u16 words from the opcode) of the pred_ref operand of
// a call form of the given operand class; 0 for no call form.
uint32_t call_operand_position(unsigned operand_class);
// The procedure the first call form of a procedure's first clause calls, or 0.
Addr first_call_target(Addr pred_ref);
// The number of the call at `code` in `clause` among its calls of pred_ref
// (after substitution); 0 when `code` is no instruction of the clause.
int32_t call_number(Addr pred_ref, Addr clause, Addr code);
// The n-th call of pred_ref in a clause: the address of its operand and of
// the instruction; false (both 0) when there is none.
bool call_address(Addr pred_ref, Addr clause, int32_t n, Addr* operand, Addr* instruction);
// The number of an inline built-in site in its clause among the sites of its
// family; 0 when the site is no instruction of the clause.
int32_t builtin_site_number(Addr site, Addr clause);
// The n-th site of built-in kind `kind` in a clause and its two addresses.
bool builtin_site_address(Addr clause, int32_t kind, int32_t n, Addr* first, Addr* second);
// Switch the instruction at addr to its break twin or back; the pair's index
// or BREAK_TWIN_PAIRS when the opcode is in no pair (nothing changes).
int32_t switch_to_break_instr(Addr at);
int32_t switch_from_break_instr(Addr at);

}  // namespace vr

extern "C" {
int32_t V9002917(uint32_t pred_ref, uint32_t clause);                  // scan_for_clause
uint32_t V9002465(uint32_t pred_ref, int32_t n);                       // get_clause_addr
int32_t V9002918(uint32_t pred_ref, uint32_t clause, int32_t generation);  // scan_for_dynamic_clause
int32_t V9002916(uint32_t pred_ref, uint32_t clause, uint32_t code);   // scan_for_call
void V9002463(uint32_t pred_ref, uint32_t clause, int32_t n, uint32_t* operand_out,
              uint32_t* instr_out);                                     // get_call_addr
int32_t V9002915(uint32_t site, uint32_t clause);                      // scan_for_builtin
void V9002462(uint32_t clause, int32_t kind, int32_t n, uint32_t* first_out,
              uint32_t* second_out);                                    // get_builtin_addr
int32_t V9003002(uint32_t at);                                         // switch_to_break_instr
int32_t V9003001(uint32_t at);                                         // switch_from_break_instr
}
