% module_imports.pl: importing the exports of one module into another,
% settling name clashes, and the import links that stand in the importing
% module for procedures defined elsewhere.
%
% An import link is an interpreted procedure with the single clause
% G :- '$Vantrel: :'(D, G) (G the most general goal, D the defining module)
% and ProcFlags bit 0x40; the undefined-procedure trap makes one on the
% first call of an imported name, the import of a whole module into user
% makes them at once.
%
% Relies on module_lookup.pl (imports/4, resolve_import/4), modules.pl
% (import_chain/4, find_procedure/4, current_export/2, is_built_in/2),
% procedure_kinds.pl (make_interpreted/1), the database
% (assert_consulted/4, assert_module/2, retract_module/2,
% retractall_module/2, abolish/1 and the unchecked abolish/3 that also
% takes an import link), the interpreter's procedure_flags/2 and
% set_procedure_flags/2, forget_call_targets/0, print_warning/1, the
% listener's ask/2, and the stubs find_or_create_procedure/4,
% block_events/1 and unblock_events/1.

% make_dummy_proc(+N, +A, +M, +D): M:N/A becomes the import link of D's
% N/A. A procedure that is defined already, or a chain of imports from D
% that leads back to M, is warned about and fails.
make_dummy_proc(N, A, M, D) :-
    find_or_create_procedure(N, A, M, P),
    procedure_flags(P, F),
    (   flag_set(F, 3)
    ->  print_warning(system_error(make_dummy_proc(N, A, M, D))),
        fail
    ;   circular_chain(N, A, M, D)
    ->  print_warning(consistency_error(0, M:N/A, 0, 'Circular export chain')),
        fail
    ;   make_link(P, N, A, D)
    ).

circular_chain(_, _, M, M) :-
    !.
circular_chain(N, A, M, D) :-
    import_chain(N, A, D, X),
    X == M,
    !.

make_link(P, N, A, D) :-
    functor(G, N, A),
    make_interpreted(P),
    assert_consulted(G, debugger:'$Vantrel: :'(D, G), P, 0),
    block_events(1),
    procedure_flags(P, F),
    F1 is F \/ 64,
    set_procedure_flags(P, F1),
    unblock_events(1).

% import_module(+Imports, +Importer, +Exporter): Importer imports all of
% Exporter's exports (Imports = all) or the listed ones.
import_module(all, Importer, Exporter) :-
    !,
    import_all(Importer, Exporter),
    forget_clash_answers(Importer, Exporter),
    forget_call_targets.
import_module(List, Importer, Exporter) :-
    import_list(List, Importer, Exporter),
    forget_clash_answers(Importer, Exporter),
    forget_call_targets.

import_all(M, M) :-
    !.
import_all(Importer, Exporter) :-
    modsys_data:imports_module(Importer, Exporter),
    \+ modsys_data:shadowed(_, _, Importer, Exporter),
    !.
import_all(Importer, Exporter) :-
    undo_imports(Importer, Exporter),
    (   current_export(Exporter, N/A),
        import_export(N, A, Importer, Exporter),
        fail
    ;   true
    ),
    assert_module(imports_module(Importer, Exporter), modsys_data).

% import_export(+N, +A, +Importer, +Exporter): one export of a whole
% import; a refused clash is recorded as shadowing.
import_export(N, A, Importer, Exporter) :-
    settle_clashes(N, A, Importer, Exporter),
    !,
    link_into_user(N, A, Importer).
import_export(N, A, Importer, Exporter) :-
    assert_module(shadowed(N, A, Importer, Exporter), modsys_data).

% undo_imports(+Importer, +Exporter): the earlier imports of Exporter into
% Importer are forgotten and their links abolished.
undo_imports(Importer, Exporter) :-
    (   current_export(Exporter, N/A),
        abolish_link(N, A, Importer),
        fail
    ;   true
    ),
    retractall_module(imported(_, _, Importer, Exporter), modsys_data),
    retractall_module(shadowed(_, _, Importer, Exporter), modsys_data),
    retractall_module(imports_module(Importer, Exporter), modsys_data).

abolish_link(N, A, M) :-
    find_procedure(N, A, M, P),
    procedure_flags(P, F),
    flag_set(F, 64),
    !,
    abolish(N, A, M).
abolish_link(_, _, _).

import_list(List, Importer, Exporter) :-
    modsys_data:imports_module(Importer, Exporter),
    !,
    check_listed_exports(List, Importer, Exporter).
import_list([], Importer, Exporter) :-
    !,
    (   modsys_data:imported(0, 0, Importer, Exporter)
    ->  true
    ;   assert_module(imported(0, 0, Importer, Exporter), modsys_data)
    ).
import_list(List, Importer, Exporter) :-
    (   member_spec(N/A, List),
        import_one(N, A, Importer, Exporter),
        fail
    ;   true
    ).

member_spec(X, [X|_]).
member_spec(X, [_|L]) :-
    member_spec(X, L).

% check_listed_exports(+List, +Importer, +Exporter): every listed name is
% exported; one that is not (nor a built-in) is warned about and marked
% stolen.
check_listed_exports(List, Importer, Exporter) :-
    (   member_spec(N/A, List),
        \+ modsys_data:has_module_property(N, A, Exporter, exported),
        \+ is_built_in(N, A),
        print_warning(modules(import_not_exported, N/A, Importer, Exporter)),
        steal(N, A, Exporter),
        fail
    ;   true
    ).

steal(N, A, Exporter) :-
    modsys_data:has_module_property(N, A, Exporter, stolen),
    !.
steal(N, A, Exporter) :-
    assert_module(has_module_property(N, A, Exporter, stolen), modsys_data).

% import_one(+N, +A, +Importer, +Exporter): one listed import, unless the
% name is visible already from Exporter.
import_one(N, A, Importer, Exporter) :-
    imports(N, A, Importer, Exporter),
    !.
import_one(N, A, Importer, Exporter) :-
    \+ modsys_data:has_module_property(N, A, Exporter, exported),
    \+ is_built_in(N, A),
    print_warning(modules(import_not_exported, N/A, Importer, Exporter)),
    steal(N, A, Exporter),
    fail.
import_one(N, A, Importer, Exporter) :-
    retractall_module(imported(N, A, Importer, Exporter), modsys_data),
    settle_clashes(N, A, Importer, Exporter),
    !,
    assert_module(imported(N, A, Importer, Exporter), modsys_data),
    link_into_user(N, A, Importer).
import_one(_, _, _, _).

% settle_clashes(+N, +A, +Importer, +Exporter): N/A may go into Importer
% from Exporter; fails when a clash was refused.
settle_clashes(N, A, Importer, Exporter) :-
    clash_with_import(N, A, Importer, Exporter),
    clash_with_definition(N, A, Importer, Exporter).

clash_with_import(N, A, Importer, Exporter) :-
    imports(N, A, Importer, F),
    F \== Exporter,
    \+ is_built_in(N, A),
    !,
    name_clash(Importer, N, A, F, Exporter),
    retractall_module(imported(N, A, Importer, F), modsys_data),
    (   modsys_data:imports_module(Importer, F)
    ->  assert_module(shadowed(N, A, Importer, F), modsys_data)
    ;   true
    ),
    abolish_link(N, A, Importer).
clash_with_import(_, _, _, _).

clash_with_definition(N, A, Importer, Exporter) :-
    find_procedure(N, A, Importer, P),
    procedure_flags(P, F),
    flag_set(F, 3),
    !,
    (   flag_set(F, 64)
    ->  abolish(N, A, Importer)
    ;   name_clash(Importer, N, A, Importer, Exporter),
        abolish(Importer:N/A)
    ).
clash_with_definition(_, _, _, _).

% link_into_user(+N, +A, +Importer): imports into user get their link at
% once (other modules get it on the first call).
link_into_user(N, A, user) :-
    !,
    resolve_import(N, A, user, D),
    (   D \== user,
        make_dummy_proc(N, A, user, D)
    ->  true
    ;   true
    ).
link_into_user(_, _, _).

% name_clash(+M, +N, +A, +From, +Exporter): N/A of From, visible in M, may
% give way to Exporter's. In user the user is asked (or a standing answer
% for Exporter decides); in another module the clash is warned about and
% refused.
name_clash(user, N, A, From, Exporter) :-
    !,
    (   modsys_data:ignore_name_clashes(user, Exporter, Standing)
    ->  Standing == yes
    ;   ask(name_clash(N, A, From, Exporter), Answer),
        clash_answer(Answer, Exporter)
    ).
name_clash(M, N, A, From, Exporter) :-
    print_warning(modules(name_clash, M, N, A, From, Exporter)),
    fail.

% clash_answer(+Answer, +Exporter): yes and proceed accept (proceed for
% every later clash with Exporter), no and suppress refuse (suppress for
% every later one), abort aborts.
clash_answer(yes, _).
clash_answer(proceed, Exporter) :-
    assert_module(ignore_name_clashes(user, Exporter, yes), modsys_data).
clash_answer(suppress, Exporter) :-
    assert_module(ignore_name_clashes(user, Exporter, no), modsys_data),
    fail.
clash_answer(abort, _) :-
    abort.

% forget_clash_answers(+Importer, +Exporter): an import into user ends the
% standing answers for Exporter.
forget_clash_answers(user, Exporter) :-
    !,
    retractall_module(ignore_name_clashes(user, Exporter, _), modsys_data).
forget_clash_answers(_, _).
