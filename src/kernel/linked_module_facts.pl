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
% module and never redefined by user code.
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
linked_built_in(format, 2, system).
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
