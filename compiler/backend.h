// The back end's operations under their names; the numbered exports of
// compiler/vrc.h (exports.cc) forward to these. See vrc.h for the meaning
// of each argument and result.
#pragma once

#include <cstdint>

namespace vr::vrc {

using Handle = uint32_t;

// ---- segments and emission (segments.cc, emitter.cc) ------------------------------------
void start_unit();
void select_code_segment();
void select_data_segment();
uint32_t current_offset();
uint32_t align_current();
void move_cursor(uint32_t offset);
void end_unit();

void emit_opcode(uint32_t virtual_opcode);
void emit16(uint32_t value);
void emit32(uint32_t value);
void emit_small_integer(int32_t n);
void emit_integer_box(int32_t value);
void emit_float_box(double value);
void emit_dbref_box(uint32_t a, uint32_t b);
void put_integer_box(uint32_t n, int32_t value);
void put_float_box(uint32_t n, double value);
void put_dbref_box(uint32_t n, uint32_t a, uint32_t b);
void emit_use(Handle symbol);
void patch16(uint32_t offset, uint32_t value);
void patch32(uint32_t offset, uint32_t value);

// ---- chains (chains.cc) -----------------------------------------------------------------
int32_t link_static_clause(Handle procedure, uint32_t arity, int32_t indexed);
uint32_t link_dynamic_clause(Handle procedure, int32_t indexed);
uint32_t first_switch_block();
uint32_t next_switch_block(uint32_t block);
uint32_t first_block_clause(uint32_t block);
uint32_t next_block_clause(uint32_t block, uint32_t clause);
uint32_t first_index_block();
uint32_t next_index_block(uint32_t block);
uint32_t first_index_clause(uint32_t block);
uint32_t next_dynamic_clause(uint32_t clause);
int32_t static_clause_key(uint32_t clause, uint32_t* key, double* float_key);
int32_t dynamic_clause_key(uint32_t clause, uint32_t* key, double* float_key);
void store_at_16(uint32_t offset, uint32_t value);
void store_at_20(uint32_t offset, uint32_t value);

// ---- symbols (symbols.cc, modules.cc) ---------------------------------------------------
Handle new_atom(const char* text);
Handle new_functor(Handle atom, uint32_t arity);
Handle new_procedure(Handle functor, Handle module_atom);
uint32_t new_file(Handle name_atom);
Handle new_foreign_ref(Handle name_atom);
uint32_t new_module(const char* name, uint32_t export_count);
void add_export(const char* name, uint32_t arity);
void add_meta(const char* name, uint32_t arity);
void add_meta_arg(const char* spec);
void set_kind(Handle procedure, uint32_t kind);
uint32_t kind_of(Handle procedure);
void set_flags(Handle procedure, uint32_t bits);
int32_t test_flags(Handle procedure, uint32_t bits);
void set_file(Handle procedure, uint32_t file);
uint32_t file_of(Handle procedure);
int32_t file_index(Handle procedure, uint32_t* file_out);
int32_t has_clauses(Handle procedure);
void clear_procedure(Handle procedure);
void sort_atoms();
void reset_file_counts();
uint32_t bind_atom(Handle atom, uint32_t atom_number);

// ---- writer (writer.cc) -----------------------------------------------------------------
void write_unit(const char* path);
void reset_unit();

// ---- driver (driver.cc) -------------------------------------------------------------------
void compiler_tool_start(const char* program_name);
void new_arguments(uint32_t n);
uint32_t add_argument(const char* argument);
// Characters of every argument added since the library was loaded (each
// argument's length + 1).
uint32_t argument_characters_used();
// The vector as it stands: slot 0 "vrld", the arguments, a null.
char* const* argument_vector();
[[noreturn]] void exec_link_editor(const char* program_path, int32_t verbose);
// The exit rule of the compiler: the status for an exit code and error count.
int compiler_exit_status(int exit_code, int error_count);

// ---- dependencies and file times (dependencies.cc) ----------------------------------------
void record_dependency(uint32_t kind, const char* spec, const char* from_name);
int64_t file_time(const char* path);

// ---- dependencies as Prolog terms (dependency_terms.cc) -------------------------------------
// Terms are the engine's term references (VR_term, a 32-bit cell address).
// The text alias(alias(name)) of a specification term, with the extension
// added to the name when one is given; a new text (free()), or null when the
// term is no specification.
char* spec_text_of_term(uint32_t spec, const char* extension);
// Records a dependency given as a term (a bad term is reported, status 11).
void record_dependency_term(uint32_t kind, uint32_t spec, const char* from_name);
// Puts the nested term of a specification text into the reference: 1, or 0
// after the parser's report.
int32_t spec_term_from_text(const char* text, uint32_t out);
// "prefix:spec": the prefix as a new text and the specification parsed
// into the term (spec_term_from_text's result); without a colon the term is
// the empty atom, the prefix is left alone and the result is 1.
int32_t prefixed_spec_term(const char* text, char** prefix, uint32_t out);
// Puts the list of a VOF file's VOF dependencies (as specification terms,
// the area's last entry first) into the reference; on failure reports and
// leaves the reference as it was.
void read_vof_dependencies(const char* path, uint32_t list);

}  // namespace vr::vrc
