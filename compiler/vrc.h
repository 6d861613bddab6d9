/* The compiler back end libvrc.so: the functions the clause compiler calls,
 * one by one, to assemble a compilation unit and write it as a VOF file.
 *
 * The library exports its functions under their numbered names only (the
 * names the compiler's foreign declarations use); this header declares them
 * and gives each a well-named inline alias, which C and C++ callers should
 * use. Every argument and result is a 32-bit integer unless marked.
 *
 * One unit at a time:
 *   vrc_start_unit                       fresh code and data segments
 *   vrc_new_atom / _functor / _procedure  the unit's symbols (handles)
 *   per clause: vrc_select_code or vrc_select_data, vrc_align,
 *               vrc_link_static_clause or vrc_link_dynamic_clause,
 *               then the clause's instructions through vrc_emit_*
 *   vrc_end_unit                         closes both segments
 *   vrc_sort_atoms, vrc_bind_atom        (optional) fixed engine atoms
 *   vrc_write_unit(path)                 writes the VOF file, frees the unit
 *   vrc_reset_unit                       ready for the next unit
 *
 * Handles. Atom, functor, procedure and foreign-reference records are named
 * by handles: non-zero, even, positive integers below 2^28 (so they travel as
 * Prolog small integers and never look like an atom word or a small-integer
 * word, which are odd). A handle names its kind and its unit; every use
 * checks both, and a handle that is stale (its unit was written or reset),
 * of the wrong kind or never made ends the process through the tool run
 * time's fatal report (status 35, the text names the handle). Native
 * pointers never leave the library. A handle may also be written into code
 * as a placeholder operand (for example the constant of a first-argument
 * get_constant_a1 of an indexed clause): the key readers recognise it as
 * even and enter the place into the symbol's use chain.
 *
 * Offsets are byte offsets in the current segment. Offset 0 holds a reserved
 * word, so 0 always means "none". A 32-bit value that crosses an 8192-byte
 * page end is split, high half first (the tool library's segment rule).
 *
 * Texts are copied: the caller may free or reuse them after the call.
 *
 * Virtual opcodes are 2 * row of the instruction table (2 * row + 1 for the
 * padded variant); take them from the generated tables (vr::I_<name>) or the
 * compiler's opcode/2 facts, never from literals. vrc_emit_opcode takes the
 * unpadded (even) virtual opcode and itself writes the padded variant when
 * the cursor's alignment asks for it.
 *
 * Failures are fatal: allocation (status 18), a write that fails (30; the
 * half-written file is deleted), a bad handle (35), an unknown operand class
 * (aborts at once). The process then ends with the number of errors counted
 * (at least 1; the status never wraps to 0).
 */
#ifndef VR_COMPILER_VRC_H
#define VR_COMPILER_VRC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VRC_BUILDING_LIBRARY)
#define VRC_EXPORT __attribute__((visibility("default")))
#else
#define VRC_EXPORT
#endif

typedef uint32_t vrc_handle; /* 0: none */

/* ---- segments -------------------------------------------------------------------- */
VRC_EXPORT void V9003200(void);            /* start_unit */
VRC_EXPORT void V9003381(void);            /* select_code */
VRC_EXPORT void V9003380(void);            /* select_data */
VRC_EXPORT uint32_t V9003239(void);        /* offset */
VRC_EXPORT uint32_t V9003156(void);        /* align */
VRC_EXPORT void V9003279(uint32_t offset); /* set_offset */
VRC_EXPORT void V9003195(void);            /* end_unit */

/* Start a unit: both segments afresh, each holding the reserved word (cursor
 * at 4); the code segment is current; ring heads and module list cleared. */
static inline void vrc_start_unit(void) { V9003200(); }
/* Make the code segment (static clauses) or the data segment (dynamic
 * clauses, stored terms) current. Each segment keeps its own cursor. */
static inline void vrc_select_code(void) { V9003381(); }
static inline void vrc_select_data(void) { V9003380(); }
/* Cursor offset of the current segment. */
static inline uint32_t vrc_offset(void) { return V9003239(); }
/* Pad the current segment to 4 bytes (a 16-bit 0 when at 2 mod 4); the offset. */
static inline uint32_t vrc_align(void) { return V9003156(); }
/* Move the cursor of the current segment; later appends overwrite from there. */
static inline void vrc_set_offset(uint32_t offset) { V9003279(offset); }
/* End of unit: pad both segments to 4; store the first switch block's offset
 * (0 when none) at code offset 0; the code segment stays current. */
static inline void vrc_end_unit(void) { V9003195(); }

/* ---- emission ------------------------------------------------------------------- */
VRC_EXPORT void V9003206(uint32_t virtual_opcode);            /* emit_opcode */
VRC_EXPORT void V9003209(uint32_t value);                     /* emit16 */
VRC_EXPORT void V9003201(uint32_t value);                     /* emit32 */
VRC_EXPORT void V9003187(uint32_t value);                     /* emit32 */
VRC_EXPORT void V9003207(int32_t n);                          /* emit_small_integer */
VRC_EXPORT void V9003196(int32_t value);                      /* emit_integer_box */
VRC_EXPORT void V9003193(double value);                       /* emit_float_box */
VRC_EXPORT void V9003191(uint32_t a, uint32_t b);             /* emit_dbref_box */
VRC_EXPORT void V9003197(uint32_t n, int32_t value);          /* put_integer_box */
VRC_EXPORT void V9003190(uint32_t n, double value);           /* put_float_box */
VRC_EXPORT void V9003192(uint32_t n, uint32_t a, uint32_t b); /* put_dbref_box */
VRC_EXPORT void V9003188(vrc_handle symbol);                  /* emit_use */
VRC_EXPORT void V9003210(uint32_t offset, uint32_t value);    /* patch16 */
VRC_EXPORT void V9003202(uint32_t offset, uint32_t value);    /* patch32 */

/* Append the opcode of one instruction (its unpadded virtual opcode): by its
 * operand class and the cursor's alignment the padded variant and its 16-bit
 * filler are written, so the first 32-bit operand is 4-byte aligned. The
 * operands follow through vrc_emit16/32 and vrc_emit_use. */
static inline void vrc_emit_opcode(uint32_t virtual_opcode) { V9003206(virtual_opcode); }
static inline void vrc_emit16(uint32_t value) { V9003209(value); }
static inline void vrc_emit32(uint32_t value) { V9003201(value); }
/* The small-integer word n * 8 + 3. */
static inline void vrc_emit_small_integer(int32_t n) { V9003207(n); }
/* Boxes at the cursor: integer (0xFFFF0009, value), float (0xFFFE000D, low
 * and high word of the double), database reference (0xFFFD000D, a, b). */
static inline void vrc_emit_integer_box(int32_t value) { V9003196(value); }
static inline void vrc_emit_float_box(double value) { V9003193(value); }
static inline void vrc_emit_dbref_box(uint32_t a, uint32_t b) { V9003191(a, b); }
/* A box written n bytes past the cursor (pages must exist there, e.g. through
 * vrc_set_offset), and the box reference n + 1 appended at the cursor. The
 * cursor does not move over the box. */
static inline void vrc_put_integer_box(uint32_t n, int32_t value) { V9003197(n, value); }
static inline void vrc_put_float_box(uint32_t n, double value) { V9003190(n, value); }
static inline void vrc_put_dbref_box(uint32_t n, uint32_t a, uint32_t b) { V9003192(n, a, b); }
/* Append one use of an atom, functor or procedure: a word of the symbol's
 * use chain in the current segment; the VOF loader writes the final value. */
static inline void vrc_emit_use(vrc_handle symbol) { V9003188(symbol); }
/* Overwrite a 16-bit or 32-bit word already written in the current segment. */
static inline void vrc_patch16(uint32_t offset, uint32_t value) { V9003210(offset, value); }
static inline void vrc_patch32(uint32_t offset, uint32_t value) { V9003202(offset, value); }

/* ---- clause chaining and first-argument indexing ---------------------------------- */
VRC_EXPORT int32_t V9003208(vrc_handle procedure, uint32_t arity, int32_t indexed);
VRC_EXPORT uint32_t V9003194(vrc_handle procedure, int32_t indexed);
VRC_EXPORT uint32_t V9003228(void);
VRC_EXPORT uint32_t V9003233(uint32_t block);
VRC_EXPORT uint32_t V9003227(uint32_t block);
VRC_EXPORT uint32_t V9003232(uint32_t block, uint32_t clause);
VRC_EXPORT uint32_t V9003226(void);
VRC_EXPORT uint32_t V9003231(uint32_t block);
VRC_EXPORT uint32_t V9003225(uint32_t block);
VRC_EXPORT uint32_t V9003230(uint32_t clause);
VRC_EXPORT int32_t V9003238(uint32_t clause, uint32_t* key, double* float_key);
VRC_EXPORT int32_t V9003224(uint32_t clause, uint32_t* key, double* float_key);
VRC_EXPORT void V9003363(uint32_t offset, uint32_t value);
VRC_EXPORT void V9003360(uint32_t offset, uint32_t value);

/* Link a new static clause at the code segment's cursor (code current; align
 * first). indexed 0: plain chain, result 0. indexed 1: the clause joins (or
 * opens) a first-argument switch block; result 36 when a new block was made
 * (the clause header then starts 36 bytes past the call's cursor), else 0.
 * The 8-byte clause header is appended; emit the clause's code after it. */
static inline int32_t vrc_link_static_clause(vrc_handle procedure, uint32_t arity,
                                             int32_t indexed) {
  return V9003208(procedure, arity, indexed);
}
/* Link a new dynamic clause at the data segment's cursor (data current).
 * Result: the offset of the new clause's 24-byte header (44 past the cursor
 * when an index block was made); the stored term follows it. */
static inline uint32_t vrc_link_dynamic_clause(vrc_handle procedure, int32_t indexed) {
  return V9003194(procedure, indexed);
}
/* Walkers over the finished chains (select the right segment first): switch
 * blocks of the unit and their clauses (code), index blocks and their
 * clauses (data; clause pointers = header + 8). 0 at the end. */
static inline uint32_t vrc_first_switch_block(void) { return V9003228(); }
static inline uint32_t vrc_next_switch_block(uint32_t block) { return V9003233(block); }
static inline uint32_t vrc_first_block_clause(uint32_t block) { return V9003227(block); }
static inline uint32_t vrc_next_block_clause(uint32_t block, uint32_t clause) {
  return V9003232(block, clause);
}
static inline uint32_t vrc_first_index_block(void) { return V9003226(); }
static inline uint32_t vrc_next_index_block(uint32_t block) { return V9003231(block); }
static inline uint32_t vrc_first_index_clause(uint32_t block) { return V9003225(block); }
static inline uint32_t vrc_next_dynamic_clause(uint32_t clause) { return V9003230(clause); }
/* First-argument key of a static clause (header offset) or a dynamic clause
 * (pointer). Kind 0: integer or atom number in *key; 1: float in *float_key;
 * 2: other (a list: key 0; a symbol: its handle, and the place is entered
 * into its use chain, so read each clause's key once). */
static inline int32_t vrc_static_clause_key(uint32_t clause, uint32_t* key, double* float_key) {
  return V9003238(clause, key, float_key);
}
static inline int32_t vrc_dynamic_clause_key(uint32_t clause, uint32_t* key, double* float_key) {
  return V9003224(clause, key, float_key);
}
/* Store a word at offset + 16 / offset + 20 of the current segment (the
 * blocks' table fields). */
static inline void vrc_store_at_16(uint32_t offset, uint32_t value) { V9003363(offset, value); }
static inline void vrc_store_at_20(uint32_t offset, uint32_t value) { V9003360(offset, value); }

/* ---- the unit's symbols ---------------------------------------------------------- */
VRC_EXPORT vrc_handle V9003345(const char* text);
VRC_EXPORT vrc_handle V9003347(vrc_handle atom, uint32_t arity);
VRC_EXPORT vrc_handle V9003348(vrc_handle functor, vrc_handle module_atom);
VRC_EXPORT uint32_t V9003346(vrc_handle name_atom);
VRC_EXPORT vrc_handle V9003349(vrc_handle name_atom);
VRC_EXPORT uint32_t V9003288(const char* module_name, uint32_t export_count);
VRC_EXPORT void V9003285(const char* name, uint32_t arity);
VRC_EXPORT void V9003286(const char* name, uint32_t arity);
VRC_EXPORT void V9003287(const char* spec);
VRC_EXPORT void V9003302(vrc_handle procedure, uint32_t kind);
VRC_EXPORT uint32_t V9003237(vrc_handle procedure);
VRC_EXPORT void V9003362(vrc_handle procedure, uint32_t bits);
VRC_EXPORT int32_t V9003235(vrc_handle procedure, uint32_t bits);
VRC_EXPORT void V9003301(vrc_handle procedure, uint32_t file);
VRC_EXPORT uint32_t V9003234(vrc_handle procedure);
VRC_EXPORT int32_t V9003236(vrc_handle procedure, uint32_t* file_out);
VRC_EXPORT int32_t V9003244(vrc_handle procedure);
VRC_EXPORT void V9003351(vrc_handle procedure);
VRC_EXPORT void V9003379(void);
VRC_EXPORT void V9003170(void);
VRC_EXPORT uint32_t V9003241(vrc_handle atom, uint32_t atom_number);

/* New atom (text copied), functor (each made once; atom's functors kept in
 * ascending arity), procedure (functor in a module; kept in module-text
 * order). */
static inline vrc_handle vrc_new_atom(const char* text) { return V9003345(text); }
static inline vrc_handle vrc_new_functor(vrc_handle atom, uint32_t arity) {
  return V9003347(atom, arity);
}
static inline vrc_handle vrc_new_procedure(vrc_handle functor, vrc_handle module_atom) {
  return V9003348(functor, module_atom);
}
/* New source-file record; its number (1, 2, ...), the VOF file id. */
static inline uint32_t vrc_new_file(vrc_handle name_atom) { return V9003346(name_atom); }
/* Foreign reference for an A32 operand at the cursor (call it right before
 * emitting the operand word 0). name_atom 0 or 0xFFFFFFFF: nameless (the
 * operand word then holds a virtual opcode). */
static inline vrc_handle vrc_new_foreign_ref(vrc_handle name_atom) { return V9003349(name_atom); }
/* Module information: a module record with room for its exports, then its
 * exports, meta-predicate declarations and their argument specs in order.
 * vrc_new_module returns the module table's byte count so far. */
static inline uint32_t vrc_new_module(const char* name, uint32_t export_count) {
  return V9003288(name, export_count);
}
static inline void vrc_add_export(const char* name, uint32_t arity) { V9003285(name, arity); }
static inline void vrc_add_meta(const char* name, uint32_t arity) { V9003286(name, arity); }
static inline void vrc_add_meta_arg(const char* spec) { V9003287(spec); }
/* Procedure flags (ProcFlags bits): kind in bits 0-1 (0 undefined, 1 and 2
 * static, 3 dynamic); 0x10 file half-word valid; 0x1000 survives a clear;
 * 0x4000 write the details even without a kind. */
static inline void vrc_set_kind(vrc_handle p, uint32_t kind) { V9003302(p, kind); }
static inline uint32_t vrc_kind(vrc_handle p) { return V9003237(p); }
static inline void vrc_set_flags(vrc_handle p, uint32_t bits) { V9003362(p, bits); }
static inline int32_t vrc_test_flags(vrc_handle p, uint32_t bits) { return V9003235(p, bits); }
static inline void vrc_set_file(vrc_handle p, uint32_t file) { V9003301(p, file); }
static inline uint32_t vrc_file(vrc_handle p) { return V9003234(p); }
/* With flag 0x10: *file_out = file | 0x8000, 1; else 0x8000, 0. */
static inline int32_t vrc_file_index(vrc_handle p, uint32_t* file_out) {
  return V9003236(p, file_out);
}
static inline int32_t vrc_has_clauses(vrc_handle p) { return V9003244(p); }
/* Forget the clauses: flags &= 0x1000, first, last and file 0. */
static inline void vrc_clear_procedure(vrc_handle p) { V9003351(p); }
/* Sort the atom list by text (before any vrc_bind_atom). */
static inline void vrc_sort_atoms(void) { V9003379(); }
/* Restart the header's file and foreign-reference counts (lists are kept). */
static inline void vrc_reset_file_counts(void) { V9003170(); }
/* Bind an atom to the fixed engine atom number n: every use so far receives
 * the atom word n * 8 + 7 (functor words likewise); returns the atom word,
 * which later uses write directly. Leaves the data segment current. */
static inline uint32_t vrc_bind_atom(vrc_handle atom, uint32_t n) { return V9003241(atom, n); }

/* ---- the VOF writer ----------------------------------------------------------------- */
VRC_EXPORT void V9003397(const char* path);
VRC_EXPORT void V9003350(void);

/* Write the unit (after vrc_end_unit) to the path; the records and segments
 * are freed, their handles become stale. A failure deletes the file and ends
 * the process. */
static inline void vrc_write_unit(const char* path) { V9003397(path); }
/* Empty the dependency lists and every unit list and counter. */
static inline void vrc_reset_unit(void) { V9003350(); }

/* ---- the driver and the hand-over to the link editor --------------------------------- */
VRC_EXPORT void V9003247(const char* program_name);
VRC_EXPORT void V9003157(uint32_t n);
VRC_EXPORT uint32_t V9003396(const char* argument);
VRC_EXPORT void V9003212(const char* program_path, int32_t verbose);
VRC_EXPORT void V9003327(void);
VRC_EXPORT int V9003284(void);

/* Start the tool run time: "vrbatch" or "vrc" (any other name) as the
 * program name of messages; SIGINT/SIGTERM end the process cleanly. */
static inline void vrc_tool_start(const char* program_name) { V9003247(program_name); }
/* Argument vector for the link editor: room for n arguments; then add them
 * (copied; more than n is fatal (status 35); more than 14500 characters in all
 * since the library was loaded is fatal, status 30). Returns the count. */
static inline void vrc_new_arguments(uint32_t n) { V9003157(n); }
static inline uint32_t vrc_add_argument(const char* argument) { return V9003396(argument); }
/* Replace the process by the link editor at program_path (exec with the
 * vector, slot 0 "vrld"; no shell, no PATH search). Never returns: a failed
 * exec is fatal (status 30). verbose: print the vector on standard output
 * first. */
static inline void vrc_exec_link_editor(const char* program_path, int32_t verbose) {
  V9003212(program_path, verbose);
}
static inline void vrc_count_error(void) { V9003327(); }
static inline int vrc_error_count(void) { return V9003284(); }

/* ---- dependencies and file times -------------------------------------------------- */
VRC_EXPORT void vrc_record_dependency(uint32_t kind, const char* spec, const char* from_name);
VRC_EXPORT int64_t V9003217(const char* path);

/* Record a dependency of the unit: kind 1 a VOF file, any other kind an
 * object file; spec the file-specification text alias(alias(name)); from_name
 * the declaring file (null or "" for none). Each spec once per list. The
 * writer stores them in the dependency area. (V9002719 takes the specification as a
 * Prolog term and calls this.) */
/* Modification time of a regular file, seconds since 1970; anything else
 * is fatal (status 30). */
static inline int64_t vrc_file_time(const char* path) { return V9003217(path); }

/* ---- the engine's functions the library carries under the engine's names -------- */
/* The VOF module-information reader: open a file's module table (module
 * count; 0 and a report on failure), then read modules, exports, meta-predicate
 * declarations and their specs in table order (texts are new; free them),
 * then end. And the stash of a read term's five position numbers. */
VRC_EXPORT int32_t V9002693(const char* path);
VRC_EXPORT void V9002692(char** name, int32_t* exports, int32_t* metas);
VRC_EXPORT void V9002689(char** name, int32_t* arity);
VRC_EXPORT void V9002690(char** name, int32_t* count);
VRC_EXPORT void V9002691(char** spec);
VRC_EXPORT void V9002672(void);
VRC_EXPORT void V9002975(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
VRC_EXPORT void V9002181(int32_t* a, int32_t* b, int32_t* c, int32_t* d, int32_t* e);
/* The class of a file by its first bytes: 1 a VOF file, 2 a saved state, 0
 * text, 5 binary, 6 a directory, 4 another special file, -1 unreadable. */
VRC_EXPORT int32_t V9002699(const char* path);
/* The two words of the database reference the term designates, stored at
 * the arena addresses word1 and word2; nothing without an engine. */
VRC_EXPORT void V9002311(uint32_t term, uint32_t word1, uint32_t word2);
/* "prefix:spec": the prefix as a new text in *prefix and the specification
 * parsed into the term (1, or 0 after a reported error); without a colon the
 * term is the empty atom and *prefix is left alone (1). 0 without an
 * engine. */
VRC_EXPORT int32_t V9002707(const char* text, char** prefix, uint32_t term);

#ifdef __cplusplus
}
#endif

#endif /* VR_COMPILER_VRC_H */
