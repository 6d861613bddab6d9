% pseudo_fields.pl: the named words of the system-variable record (PSEUDO,
% 352 bytes in the linked image) that compiled code reaches through
% pseudo(Name) operands: an atom in an arithmetic expression stands for the
% address of the word of that name. The link step (vrc_replay at stage 0)
% resolves each name to PSEUDO + Offset; a name not listed here stops the
% build. Offsets are byte offsets of 32-bit words; the engine's names for
% them are in include/vr/pseudo.h.
%
% Add a line for each further word the kernel names, with the offset the
% engine and the image converter give that word.
%
% Relies on nothing: plain facts, read by the build.

% pseudo_field(?Name, ?Offset)
pseudo_field(builtin_fallback, 0).
pseudo_field(error_procedure, 4).
pseudo_field(atom_limit, 8).
pseudo_field(dead_dynamic_code, 16).
pseudo_field(debug_mode, 32).
pseudo_field(debug_entry_mode, 36).
pseudo_field(abort_cleared, 48).
pseudo_field(profiler, 56).
pseudo_field(leash_mask, 60).
pseudo_field(top_level_depth, 72).
pseudo_field(editor_interface, 76).
pseudo_field(trace_flags, 100).
pseudo_field(dbref_buckets, 108).
pseudo_field(dbref_last_number, 112).
pseudo_field(escapes_off, 172).
pseudo_field(system_type, 176).
pseudo_field(start_mode, 184).
pseudo_field(fail_code, 188).
pseudo_field(cleanup_head, 192).
pseudo_field(dead_compiled_code, 196).
pseudo_field(gc_off, 212).
pseudo_field(gc_margin, 216).
pseudo_field(gc_quiet, 220).
pseudo_field(planner_percentage, 228).
pseudo_field(interpreter_hook_procedure, 232).
pseudo_field(setof_procedure, 244).
pseudo_field(gc_no_heap_plus, 248).
pseudo_field(no_clauses_code, 252).
pseudo_field(undefined_code, 256).
pseudo_field(dynamic_entry_code, 260).
pseudo_field(debugger_stub_1, 264).
pseudo_field(dbref_count, 280).
pseudo_field(dbref_byte_mask, 284).
pseudo_field(symbol_table, 296).
pseudo_field(extra_procedures, 300).
pseudo_field(pending_block, 304).
pseudo_field(source_file_count, 312).
pseudo_field(record_procedure, 324).
pseudo_field(debugger_stub_2, 328).
pseudo_field(undefined_trap_procedure, 332).
pseudo_field(debugger_stub_3, 340).
pseudo_field(debugger_stub_4, 344).
pseudo_field(cp_limit, 348).
