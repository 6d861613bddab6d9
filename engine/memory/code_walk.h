// Code as data: the one stepping rule every code walker follows, and the
// small operations built on it (emitting an opcode in its aligned variant,
// storing boxed constants into code, finding a code address's clause block
// and a clause's procedure, and the owner of a dynamic clause).
//
// Stepping rule: an instruction's length comes from its operand class; an
// opcode that is in no row of the opcode table, or whose class belongs to no
// instruction, is not stepped over. It ends the walk, and the walker answers
// NO_CODE_ADDRESS (or its own "not found") so that callers can tell it from
// a real result.
#pragma once

#include <cstdint>

#include "vr/arena.h"

namespace vr {

// A walk that met an opcode nobody knows, or found no clause or procedure.
constexpr Addr NO_CODE_ADDRESS = 0;

struct CodeStep {
  bool known;              // false: stop the walk here
  uint16_t virtual_opcode;  // kNoVirtualOpcode when unknown
  uint8_t operand_class;
  int32_t length;          // bytes, opcode and pad word included; 0 when unknown
};
// The step at a code address.
CodeStep code_step(Addr at);

// Emits the opcode of the instruction whose unpadded virtual opcode is
// `vop` at `out` in the variant the address's alignment asks for (storing
// nothing when `write` is false); returns where the operands go. For a
// class outside the alignment groups it reports an internal error and
// returns `out`.
Addr store_opcode(bool write, uint32_t vop, Addr out);
// The same, but an unemittable virtual opcode answers NO_CODE_ADDRESS after
// the report, so that a code store can refuse the clause.
Addr store_opcode_checked(bool write, uint32_t vop, Addr out);

// (A double is stored into code by vr::store_double, vr/arena.h: low word
// first, at any 4-aligned address.)
// The two value words of the database-reference term that term reference
// `ref` holds; false (nothing stored) when it holds none.
bool store_dbref(Addr at, uint32_t ref);

// The clause or switch block that holds a code address; NO_CODE_ADDRESS when
// the walk meets an opcode nobody knows before the end mark.
Addr find_clause_start(Addr at);
// The pred_ref of the static procedure whose chain holds a chain element or
// a label cell of a switch block's key list.
Addr scan_compiled_for_proc(Addr element);
// The procedure of any address inside static clause code (NO_CODE_ADDRESS
// when the clause block is not found).
Addr proc_of_code(Addr at);
// The pred_ref of the dynamic procedure holding a clause (see the export).
Addr scan_interpreted_for_proc(Addr clause, bool via_index);
// The element that a dynamic clause's chain ends in, for dynamic_test and
// dynamic_retry_2 clauses; 0 for any other object.
Addr dynamic_clause_owner(Addr object);

// ---- the in-use marks (in_use_marks.cc) -----------------------------------------
// Recomputes bit PROC_IN_USE of every procedure from the live frames: the
// procedures that environments return into and choice points resume.
void flag_in_use_procs();
// Its steps.
void clear_in_use_marks();
void mark_frames_in_use();
void mark_environment_chain(Addr env);
void mark_continuation_proc(Addr env);
void mark_choice_alternative(Addr b);
// Marks the procedure of a code address; its record, or 0 when none.
Addr mark_proc_of_code(Addr at);
void install_in_use_marker();

// Installs dynamic_clause_owner as the tables' clause-owner lookup and the
// in-use marker.
void install_code_walkers();

}  // namespace vr

extern "C" {
uint32_t V9002696(uint32_t at);                                      // p_instr_number
uint32_t V9002985(int32_t write, uint32_t vop, uint32_t out);        // store_opcode
void V9001822(uint32_t at, double value);                            // store_double
void V9002984(uint32_t at, uint32_t ref);                            // store_dbref
uint32_t V9002408(uint32_t at);                                      // find_clause_start
uint32_t V9002912(uint32_t element);                                 // scan_compiled_for_proc
uint32_t V9002919(uint32_t clause, int32_t via_index);               // scan_interpreted_for_proc
}
