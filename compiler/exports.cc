// The numbered exports of libvrc.so: each forwards to the operation of the
// same meaning (backend.h); compiler/vrc.h documents them.
#define VRC_BUILDING_LIBRARY
#include "compiler/backend.h"
#include "compiler/vrc.h"

using namespace vr::vrc;

extern "C" {

// Has to run before emission and cursor calls: it gives both code and data a fresh segment with a
// zero word at offset 0, empties the rings and the module table, and leaves code current. Symbol
// records are kept.
void V9003200(void) { start_unit(); }
// The selection is process-wide state: the offsets, cursor moves and patches below act on
// whichever segment was selected last.
void V9003381(void) { select_code_segment(); }
void V9003380(void) { select_data_segment(); }
uint32_t V9003239(void) { return current_offset(); }
// Pads only when the cursor stands at 2 modulo 4: from 6 it appends a 16-bit zero and returns 8,
// from 8 it appends nothing.
uint32_t V9003156(void) { return align_current(); }
void V9003279(uint32_t offset) { move_cursor(offset); }
// Comes after the last switch block is linked, since it writes the ring's start into the reserved
// word at code offset 0. Both segments are aligned first, and code is left current.
void V9003195(void) { end_unit(); }

void V9003206(uint32_t virtual_opcode) { emit_opcode(virtual_opcode); }
void V9003209(uint32_t value) { emit16(value); }
void V9003201(uint32_t value) { emit32(value); }
// Same operation as V9003201, so a change to emit32 reaches both exports.
void V9003187(uint32_t value) { emit32(value); }
void V9003207(int32_t n) { emit_small_integer(n); }
void V9003196(int32_t value) { emit_integer_box(value); }
void V9003193(double value) { emit_float_box(value); }
void V9003191(uint32_t a, uint32_t b) { emit_dbref_box(a, b); }
void V9003197(uint32_t n, int32_t value) { put_integer_box(n, value); }
void V9003190(uint32_t n, double value) { put_float_box(n, value); }
void V9003192(uint32_t n, uint32_t a, uint32_t b) { put_dbref_box(n, a, b); }
void V9003188(vrc_handle symbol) { emit_use(symbol); }
// Keeps the low 16 bits: 0x12345 is stored as 0x2345.
void V9003210(uint32_t offset, uint32_t value) { patch16(offset, value); }
void V9003202(uint32_t offset, uint32_t value) { patch32(offset, value); }

int32_t V9003208(vrc_handle procedure, uint32_t arity, int32_t indexed) {
  return link_static_clause(procedure, arity, indexed);
}
uint32_t V9003194(vrc_handle procedure, int32_t indexed) {
  return link_dynamic_clause(procedure, indexed);
}
uint32_t V9003228(void) { return first_switch_block(); }
uint32_t V9003233(uint32_t block) { return next_switch_block(block); }
uint32_t V9003227(uint32_t block) { return first_block_clause(block); }
// A static clause needs its block to step on, while V9003230 steps from a dynamic clause alone.
uint32_t V9003232(uint32_t block, uint32_t clause) { return next_block_clause(block, clause); }
uint32_t V9003226(void) { return first_index_block(); }
uint32_t V9003231(uint32_t block) { return next_index_block(block); }
uint32_t V9003225(uint32_t block) { return first_index_clause(block); }
uint32_t V9003230(uint32_t clause) { return next_dynamic_clause(clause); }
int32_t V9003238(uint32_t clause, uint32_t* key, double* float_key) {
  return static_clause_key(clause, key, float_key);
}
int32_t V9003224(uint32_t clause, uint32_t* key, double* float_key) {
  return dynamic_clause_key(clause, key, float_key);
}
void V9003363(uint32_t offset, uint32_t value) { store_at_16(offset, value); }
void V9003360(uint32_t offset, uint32_t value) { store_at_20(offset, value); }

vrc_handle V9003345(const char* text) { return new_atom(text); }
vrc_handle V9003347(vrc_handle atom, uint32_t arity) { return new_functor(atom, arity); }
vrc_handle V9003348(vrc_handle functor, vrc_handle module_atom) {
  return new_procedure(functor, module_atom);
}
uint32_t V9003346(vrc_handle name_atom) { return new_file(name_atom); }
vrc_handle V9003349(vrc_handle name_atom) { return new_foreign_ref(name_atom); }
// The result is the running byte size of the module table, not a handle: a first module named abc
// gives 12 + 4 = 16. Later exports and declarations attach to the module opened last.
uint32_t V9003288(const char* module_name, uint32_t export_count) {
  return new_module(module_name, export_count);
}
void V9003285(const char* name, uint32_t arity) { add_export(name, arity); }
// Without a module this opens a nameless one, whereas V9003285 and V9003287 do nothing when they
// have no module or declaration to attach to.
void V9003286(const char* name, uint32_t arity) { add_meta(name, arity); }
void V9003287(const char* spec) { add_meta_arg(spec); }
void V9003302(vrc_handle procedure, uint32_t kind) { set_kind(procedure, kind); }
uint32_t V9003237(vrc_handle procedure) { return kind_of(procedure); }
void V9003362(vrc_handle procedure, uint32_t bits) { set_flags(procedure, bits); }
int32_t V9003235(vrc_handle procedure, uint32_t bits) { return test_flags(procedure, bits); }
// Leaves the file-valid bit alone: V9003236 returns 0 until bit 0x10 is set through V9003362.
void V9003301(vrc_handle procedure, uint32_t file) { set_file(procedure, file); }
uint32_t V9003234(vrc_handle procedure) { return file_of(procedure); }
int32_t V9003236(vrc_handle procedure, uint32_t* file_out) {
  return file_index(procedure, file_out);
}
int32_t V9003244(vrc_handle procedure) { return has_clauses(procedure); }
void V9003351(vrc_handle procedure) { clear_procedure(procedure); }
void V9003379(void) { sort_atoms(); }
void V9003170(void) { reset_file_counts(); }
// A second call for the same atom returns the word of the first binding, even with another
// atom_number.
uint32_t V9003241(vrc_handle atom, uint32_t atom_number) { return bind_atom(atom, atom_number); }

void V9003397(const char* path) { write_unit(path); }
void V9003350(void) { reset_unit(); }

void V9003247(const char* program_name) { compiler_tool_start(program_name); }
void V9003157(uint32_t n) { new_arguments(n); }
uint32_t V9003396(const char* argument) { return add_argument(argument); }
void V9003212(const char* program_path, int32_t verbose) {
  exec_link_editor(program_path, verbose);
}

void vrc_record_dependency(uint32_t kind, const char* spec, const char* from_name) {
  record_dependency(kind, spec, from_name);
}
int64_t V9003217(const char* path) { return file_time(path); }

}  // extern "C"
