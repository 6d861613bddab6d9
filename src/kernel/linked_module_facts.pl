% linked_module_facts.pl: the module facts every image starts with: the
% meta-predicate declarations of the system's modules, the built-in
% procedures, and the internal procedures that keep their names. They
% are static tables here; install_linked_module_facts/0 copies the
% declarations and the built-in marks into the dynamic tables of
% modsys_data, where the module system reads and changes them.
%
% Relies on assert_module/2 (the database) and module_data.pl.

% install_linked_module_facts: the tables of modsys_data receive the
% image's declarations, once (a second call finds them there).
install_linked_module_facts :-
    modsys_data:module_name_expand(call(_), debugger),
    !.
install_linked_module_facts :-
    (   linked_meta(T, M),
        assert_module(module_name_expand(T, M), modsys_data),
        fail
    ;   linked_built_in(N, A, M),
        assert_module(has_module_property(N, A, M, built_in), modsys_data),
        fail
    ;   true
    ).

% visible_internal_name(?N, ?A, ?M): an internal procedure that keeps its
% name; predicate_property/2 reports no kind for it.
visible_internal_name('$TraceFlag', 1, system).
visible_internal_name('$Vantrel: choice_point', 1, system).
visible_internal_name('$Vantrel: trail', 2, system).
visible_internal_name('$Vantrel: hide_module', 1, system).
visible_internal_name('$Vantrel: shadow', 3, system).
visible_internal_name('$Vantrel: pop_shadow', 3, system).
visible_internal_name('$Vantrel: read_tokens', 2, system).
visible_internal_name('$Vantrel: hook', 4, system).
visible_internal_name('$Vantrel: look_for_emacs_packet', 1, system).
visible_internal_name('$Vantrel: error_code', 1, system).
visible_internal_name('$editor_load_code', 3, system).
visible_internal_name('$find_defns', 4, system).
visible_internal_name('$manual_prev_next', 3, system).
visible_internal_name('$silent_save_predicates', 2, system).
visible_internal_name('$Vantrel: :', 2, debugger).
visible_internal_name('$Vantrel: call', 1, debugger).
visible_internal_name('$Vantrel: debugger', 2, debugger).
visible_internal_name('$Vantrel: command_debugger', 2, debugger).
visible_internal_name('$Vantrel: query_debugger', 2, debugger).

% linked_meta(?Template, ?M): the meta-predicate declarations of the
% system's modules, in their stored order.
linked_meta(call(0), debugger).
linked_meta('$Vantrel: call'(0), debugger).
linked_meta(current_advice(:, +, :), debugger).
linked_meta(add_advice(:, +, :), debugger).
linked_meta(remove_advice(:, +, :), debugger).
linked_meta('$Vantrel: debugger'(-, 3), debugger).
linked_meta(^(-, 0), system).
linked_meta(save_predicates(:, +), system).
linked_meta(phrase(2, ?), system).
linked_meta(phrase(2, ?, ?), system).
linked_meta(setof(+, 0, ?), system).
linked_meta(bagof(+, 0, ?), system).
linked_meta(findall(+, 0, ?), system).
linked_meta(assert(:), system).
linked_meta(assert(:, -), system).
linked_meta(asserta(:), system).
linked_meta(asserta(:, -), system).
linked_meta(assertz(:), system).
linked_meta(assertz(:, -), system).
linked_meta(retract(:), system).
linked_meta(retractall(0), system).
linked_meta(clause(:, ?), system).
linked_meta(clause(:, ?, ?), system).
linked_meta(abolish(:), system).
linked_meta(abolish(:, +), system).
linked_meta(current_predicate(?, 0), system).
linked_meta(source_file(0, ?), system).
linked_meta(source_file(0, ?, ?), system).
linked_meta(source_position(+, 0, -, -), system).
linked_meta(source_position(+, 0, ?, -, -), system).
linked_meta(predicate_property(0, ?), system).
linked_meta(listing(:), system).
linked_meta(consult(:), system).
linked_meta([:|+], system).
linked_meta(compile(:), system).
linked_meta(ensure_loaded(:), system).
linked_meta(use_module(:), system).
linked_meta(use_module(:, +), system).
linked_meta(use_module(+, :, +), system).
linked_meta(load_files(:), system).
linked_meta(load_files(:, +), system).
linked_meta('$Vantrel: shadow'(:, :, :), system).
linked_meta('$Vantrel: hook'(+, +, +, 0), system).
linked_meta(multifile_assertz(:), system).
linked_meta(save_program(+, :), system).
linked_meta(initialization(:), system).
linked_meta(volatile(:), system).
linked_meta(locked(:), system).
linked_meta(profile(:), system).
linked_meta(profile(:, +), system).
linked_meta(profile(:, +, +), system).
linked_meta(on_exception(-, :, :), system).
linked_meta(','(:, :), system).
linked_meta(;(:, :), system).
linked_meta(->(:, :), system).
linked_meta(\+(:), system).
linked_meta(load_foreign_files(:, +), foreign).
linked_meta(load_foreign_files(:, +, +), foreign).
linked_meta(load_foreign_executable(:), foreign).

% linked_built_in(?N, ?A, ?M): the built-in procedures, visible in every
% module and never redefined by user code: the public predicates of the
% system, never its internal helpers, so that a program stays free to use
% any other name. A built-in whose procedure is not written yet is listed
% all the same; calling it raises a clean existence error.
linked_built_in(call, 1, debugger).
linked_built_in(:, 2, debugger).
linked_built_in(',', 2, system).
linked_built_in(;, 2, system).
linked_built_in(->, 2, system).
linked_built_in(\+, 1, system).
linked_built_in(!, 0, system).
linked_built_in(true, 0, system).
linked_built_in(fail, 0, system).
linked_built_in(^, 2, system).
linked_built_in(on_exception, 3, system).
linked_built_in(raise_exception, 1, system).
linked_built_in(assert, 1, system).
linked_built_in(assert, 2, system).
linked_built_in(asserta, 1, system).
linked_built_in(asserta, 2, system).
linked_built_in(assertz, 1, system).
linked_built_in(assertz, 2, system).
linked_built_in(retract, 1, system).
linked_built_in(retractall, 1, system).
linked_built_in(clause, 2, system).
linked_built_in(clause, 3, system).
linked_built_in(abolish, 1, system).
linked_built_in(abolish, 2, system).
linked_built_in(findall, 3, system).
linked_built_in(bagof, 3, system).
linked_built_in(setof, 3, system).
linked_built_in(functor, 3, system).
linked_built_in(arg, 3, system).
linked_built_in(=.., 2, system).
linked_built_in(=, 2, system).
linked_built_in(==, 2, system).
linked_built_in(\==, 2, system).
linked_built_in(is, 2, system).
linked_built_in(atom, 1, system).
linked_built_in(var, 1, system).
linked_built_in(nonvar, 1, system).
linked_built_in(atomic, 1, system).
linked_built_in(integer, 1, system).
linked_built_in(number, 1, system).
linked_built_in(compound, 1, system).
linked_built_in(callable, 1, system).
linked_built_in(name, 2, system).
linked_built_in(atom_chars, 2, system).
linked_built_in(number_chars, 2, system).
linked_built_in(length, 2, system).
linked_built_in(op, 3, system).
linked_built_in(current_op, 3, system).
linked_built_in(prolog_flag, 2, system).
linked_built_in(prolog_flag, 3, system).
linked_built_in(write, 1, system).
linked_built_in(writeq, 1, system).
linked_built_in(print, 1, system).
linked_built_in(nl, 0, system).
linked_built_in(read, 1, system).
linked_built_in(format, 2, format).
linked_built_in(format, 3, system).
linked_built_in(open, 3, system).
linked_built_in(close, 1, system).
linked_built_in(consult, 1, system).
linked_built_in(compile, 1, system).
linked_built_in(ensure_loaded, 1, system).
linked_built_in(use_module, 1, system).
linked_built_in(use_module, 2, system).
linked_built_in(use_module, 3, system).
linked_built_in(load_files, 1, system).
linked_built_in(load_files, 2, system).
linked_built_in(listing, 0, system).
linked_built_in(listing, 1, system).
linked_built_in(halt, 0, system).
linked_built_in(current_module, 1, system).
linked_built_in(current_module, 2, system).
linked_built_in(module, 1, system).
linked_built_in(current_predicate, 2, system).
linked_built_in(current_atom, 1, system).
linked_built_in(predicate_property, 2, system).
linked_built_in(expand_term, 2, system).
linked_built_in(phrase, 2, system).
linked_built_in(phrase, 3, system).
linked_built_in(statistics, 0, system).
linked_built_in(statistics, 2, system).
linked_built_in(unix, 1, system).
linked_built_in(vms, 1, system).
linked_built_in(vms, 2, system).
linked_built_in('C', 3, system).

% The control constructs that exist as procedures only to report a stray
% call, and call/2 of the meta-call.
linked_built_in(call, 2, debugger).
linked_built_in(otherwise, 0, system).
linked_built_in(false, 0, system).

% The callable forms of the built-ins the compiler runs inline: type tests,
% term inspection, standard-order comparison, arithmetic, raw memory and
% character I/O on the current streams.
linked_built_in(simple, 1, system).
linked_built_in(float, 1, system).
linked_built_in(db_reference, 1, system).
linked_built_in(ground, 1, system).
linked_built_in(hash_term, 2, system).
linked_built_in(@<, 2, system).
linked_built_in(@>, 2, system).
linked_built_in(@=<, 2, system).
linked_built_in(@>=, 2, system).
linked_built_in(=:=, 2, system).
linked_built_in(=\=, 2, system).
linked_built_in(<, 2, system).
linked_built_in(>=, 2, system).
linked_built_in(>, 2, system).
linked_built_in(=<, 2, system).
linked_built_in(assign, 2, system).
linked_built_in(fetch_atom, 2, system).
linked_built_in(store_atom, 2, system).
linked_built_in(append, 3, system).
linked_built_in(get0, 1, system).
linked_built_in(peek_char, 1, system).
linked_built_in(put, 1, system).
linked_built_in(skip_line, 0, system).
linked_built_in(at_end_of_line, 0, system).
linked_built_in(at_end_of_file, 0, system).

% The clause and record database.
linked_built_in(recorda, 3, system).
linked_built_in(recordz, 3, system).
linked_built_in(record, 4, system).
linked_built_in(recorded, 3, system).
linked_built_in(current_key, 2, system).
linked_built_in(erase, 1, system).
linked_built_in(instance, 2, system).
linked_built_in(copy_term, 2, system).
linked_built_in(multifile_assertz, 1, system).

% Sorting and comparison in the standard order of terms.
linked_built_in(compare, 3, system).
linked_built_in(sort, 2, system).
linked_built_in(msort, 2, system).
linked_built_in(keysort, 2, system).

% Terms, lists, conversions and the system's own state.
linked_built_in(is_list, 1, system).
linked_built_in(member, 2, system).
linked_built_in(reverse, 2, system).
linked_built_in(subsumes_chk, 2, system).
linked_built_in(repeat, 0, system).
linked_built_in(garbage_collect, 0, system).
linked_built_in(garbage_collect_atoms, 0, system).
linked_built_in(trimcore, 0, system).
linked_built_in(halt, 1, system).
linked_built_in(abort, 0, system).
linked_built_in(version, 0, system).
linked_built_in(version, 1, system).
linked_built_in(restore, 1, system).

% Declarations and clauses called as goals: each raises its context error.
linked_built_in((dynamic), 1, system).
linked_built_in((multifile), 1, system).
linked_built_in((mode), 1, system).
linked_built_in((public), 1, system).
linked_built_in(module, 2, system).
linked_built_in((meta_predicate), 1, system).
linked_built_in(extern, 1, system).
linked_built_in((:-), 1, system).
linked_built_in((:-), 2, system).
linked_built_in((?-), 1, system).
linked_built_in(-->, 2, system).

% Prolog flags.
linked_built_in(unknown, 2, system).
linked_built_in(fileerrors, 0, system).
linked_built_in(nofileerrors, 0, system).
linked_built_in(fileerrors, 2, system).
linked_built_in(gc, 0, system).
linked_built_in(nogc, 0, system).

% Modules and meta-predicate declarations.
linked_built_in(current_export, 2, system).
linked_built_in(current_meta, 2, system).
linked_built_in((meta_predicate), 3, system).
linked_built_in(predicate, 4, system).
linked_built_in(imports, 4, system).
linked_built_in(make_dummy_proc, 4, system).
linked_built_in(name_clash, 5, system).

% The host system.
linked_built_in(cd, 0, system).
linked_built_in(cd, 1, system).

% Streams, the see/tell family, character I/O on a stream, file names.
linked_built_in(open, 4, system).
linked_built_in(open_null_stream, 1, system).
linked_built_in(current_stream, 3, system).
linked_built_in(flush_output, 1, system).
linked_built_in(set_input, 1, system).
linked_built_in(set_output, 1, system).
linked_built_in(current_input, 1, system).
linked_built_in(current_output, 1, system).
linked_built_in(character_count, 2, system).
linked_built_in(line_count, 2, system).
linked_built_in(line_position, 2, system).
linked_built_in(stream_position, 2, system).
linked_built_in(stream_position, 3, system).
linked_built_in(seek, 4, system).
linked_built_in(stream_code, 2, system).
linked_built_in(get0, 2, system).
linked_built_in(get, 1, system).
linked_built_in(get, 2, system).
linked_built_in(peek_char, 2, system).
linked_built_in(put, 2, system).
linked_built_in(nl, 1, system).
linked_built_in(tab, 1, system).
linked_built_in(tab, 2, system).
linked_built_in(skip, 1, system).
linked_built_in(skip, 2, system).
linked_built_in(skip_line, 1, system).
linked_built_in(at_end_of_line, 1, system).
linked_built_in(at_end_of_file, 1, system).
linked_built_in(fresh_line, 0, system).
linked_built_in(see, 1, system).
linked_built_in(seeing, 1, system).
linked_built_in(seen, 0, system).
linked_built_in(tell, 1, system).
linked_built_in(telling, 1, system).
linked_built_in(told, 0, system).
linked_built_in(ttyget, 1, system).
linked_built_in(ttyget0, 1, system).
linked_built_in(ttyskip, 1, system).
linked_built_in(ttyput, 1, system).
linked_built_in(ttytab, 1, system).
linked_built_in(ttynl, 0, system).
linked_built_in(ttyflush, 0, system).
linked_built_in(prompt, 2, system).
linked_built_in(prompt, 3, system).
linked_built_in(file_exists, 1, system).
linked_built_in(absolute_file_name, 2, system).
linked_built_in(absolute_file_name, 3, system).

% Reading and writing terms.
linked_built_in(read, 2, system).
linked_built_in(read_term, 2, system).
linked_built_in(read_term, 3, system).
linked_built_in(ttyread, 2, system).
linked_built_in(read_directly, 1, system).
linked_built_in(write, 2, system).
linked_built_in(writeq, 2, system).
linked_built_in(print, 2, system).
linked_built_in(write_canonical, 1, system).
linked_built_in(write_canonical, 2, system).
linked_built_in(display, 1, system).
linked_built_in(write_term, 2, system).
linked_built_in(write_term, 3, system).
linked_built_in(portray_clause, 1, system).
linked_built_in(numbervars, 3, system).

% Loading, source files, style checks and saving.
linked_built_in(reconsult, 1, system).
linked_built_in('.', 2, system).
linked_built_in([], 0, system).
linked_built_in((volatile), 1, system).
linked_built_in((initialization), 1, system).
linked_built_in(prolog_load_context, 2, system).
linked_built_in(source_file, 1, system).
linked_built_in(source_file, 2, system).
linked_built_in(source_file, 3, system).
linked_built_in(style_check, 1, system).
linked_built_in(no_style_check, 1, system).
linked_built_in(save_program, 1, system).
linked_built_in(save_program, 2, system).
linked_built_in(save_modules, 2, system).
linked_built_in(save_predicates, 2, system).

% Foreign code.
linked_built_in(load_foreign_files, 2, foreign).
linked_built_in(load_foreign_executable, 1, foreign).

% The listener, messages, help and the editor's definition look-up.
linked_built_in(break, 0, system).
linked_built_in(listener, 0, system).
linked_built_in(listener, 1, system).
linked_built_in(print_message, 2, system).
linked_built_in(print_message_lines, 3, system).
linked_built_in(help, 0, system).
linked_built_in(help, 1, system).
linked_built_in(manual, 0, system).
linked_built_in(manual, 1, system).
linked_built_in(find_definition, 3, system).

% The debugger and advice.
linked_built_in(trace, 0, debugger).
linked_built_in(notrace, 0, debugger).
linked_built_in(debug, 0, debugger).
linked_built_in(nodebug, 0, debugger).
linked_built_in(debugging, 0, debugger).
linked_built_in(leash, 1, debugger).
linked_built_in(spy, 1, debugger).
linked_built_in(nospy, 1, debugger).
linked_built_in(nospyall, 0, debugger).
linked_built_in(add_advice, 3, debugger).
linked_built_in(remove_advice, 3, debugger).
linked_built_in(current_advice, 3, debugger).
linked_built_in(check_advice, 0, debugger).
linked_built_in(check_advice, 1, debugger).
linked_built_in(nocheck_advice, 0, debugger).
linked_built_in(nocheck_advice, 1, debugger).

% The profiler.
linked_built_in(profile, 0, system).
linked_built_in(noprofile, 0, system).
linked_built_in(profile, 1, system).
linked_built_in(profile, 2, system).
linked_built_in(profile, 3, system).
linked_built_in(get_profile_results, 4, system).
linked_built_in(show_profile_results, 0, system).
linked_built_in(show_profile_results, 1, system).
linked_built_in(show_profile_results, 2, system).

% The internal procedures that keep their names (visible_internal_name/3):
% reachable from every module, reported by predicate_property/2 without a
% kind.
linked_built_in('$TraceFlag', 1, system).
linked_built_in('$Vantrel: choice_point', 1, system).
linked_built_in('$Vantrel: trail', 2, system).
linked_built_in('$Vantrel: hide_module', 1, system).
linked_built_in('$Vantrel: shadow', 3, system).
linked_built_in('$Vantrel: pop_shadow', 3, system).
linked_built_in('$Vantrel: read_tokens', 2, system).
linked_built_in('$Vantrel: hook', 4, system).
linked_built_in('$Vantrel: look_for_emacs_packet', 1, system).
linked_built_in('$Vantrel: error_code', 1, system).
linked_built_in('$editor_load_code', 3, system).
linked_built_in('$find_defns', 4, system).
linked_built_in('$manual_prev_next', 3, system).
linked_built_in('$silent_save_predicates', 2, system).
linked_built_in('$Vantrel: :', 2, debugger).
linked_built_in('$Vantrel: call', 1, debugger).
linked_built_in('$Vantrel: debugger', 2, debugger).
linked_built_in('$Vantrel: command_debugger', 2, debugger).
linked_built_in('$Vantrel: query_debugger', 2, debugger).
