% module_definition.pl: defining a module when its file is loaded
% (define_module/5), the checks after the load (module_visible/2), and
% reading the module header of a source or VOF file without loading it.
%
% Relies on modules.pl, module_imports.pl (import_module/3),
% meta_declarations.pl (declare_meta_predicates/2), module_lookup.pl,
% the database (assert_module/2, asserta_module/2, retractall_module/2,
% abolish/1), findall/3, sort/2, canread_file/2, open/3, read_term/3,
% close/1, print_warning/1, the listener's ask/2, the loader's table
% loadcode_stack/5 of loader_data, and the VOF stubs vof_module_count/2,
% get_vof_module/3, get_vof_export/2, get_vof_meta/2, get_vof_meta_arg/1
% and end_vof_module_info/0.

% define_module(+M, +Exports, +Metas, +File, +Context): M becomes the
% module of File with these exports and meta declarations. Fails when the
% user refuses to redefine a module of another file.
define_module(M, Exports, Metas, File, Context) :-
    flat_templates(Metas, MetaList),
    may_redefine(M, Exports, MetaList, File),
    (   same_definition(M, Exports, MetaList)
    ->  Same = yes
    ;   Same = no,
        abolish_user_links(M)
    ),
    clear_module(M),
    note_module_file(M, File, Context),
    declare_exports(Exports, M),
    declare_meta_predicates(MetaList, M),
    (   Same == no
    ->  mark_importers(M)
    ;   true
    ),
    forget_call_targets.

% flat_templates(+Metas, -List): a conjunction or list of templates as a
% list.
flat_templates(Metas, List) :-
    flat_templates(Metas, List, []).

flat_templates(T, L0, L) :-
    var(T),
    !,
    L0 = [T|L].
flat_templates([], L, L) :-
    !.
flat_templates([T|Ts], L0, L) :-
    !,
    flat_templates(T, L0, L1),
    flat_templates(Ts, L1, L).
flat_templates((T1, T2), L0, L) :-
    !,
    flat_templates(T1, L0, L1),
    flat_templates(T2, L1, L).
flat_templates(T, [T|L], L).

% may_redefine(+M, +Exports, +Metas, +File): a module of another file is
% redefined silently when its exports and declarations are the same,
% otherwise only when the user agrees.
may_redefine(M, _, _, File) :-
    \+ other_file_module(M, File),
    !.
may_redefine(M, Exports, Metas, _) :-
    same_sets(M, Exports, Metas),
    !.
may_redefine(M, _, _, File) :-
    current_module(M, OldFile),
    !,
    ask(module_redefined(M, OldFile, File), Answer),
    redefine_answer(Answer).

redefine_answer(abort) :-
    !,
    abort.
redefine_answer(yes).

other_file_module(M, File) :-
    current_module(M, OldFile),
    !,
    OldFile \== File.

% same_sets(+M, +Exports, +Metas): M exports these and declares these,
% compared as sorted sets.
same_sets(M, Exports, Metas) :-
    findall(N/A, modsys_data:has_module_property(N, A, M, exported), Old),
    sort(Old, OldSet),
    sort(Exports, NewSet),
    OldSet == NewSet,
    findall(T, modsys_data:module_name_expand(T, M), OldMetas),
    sort(OldMetas, OldMetaSet),
    sort(Metas, NewMetaSet),
    OldMetaSet == NewMetaSet.

same_definition(M, Exports, Metas) :-
    modsys_data:module_file(M, _, _, _),
    !,
    same_sets(M, Exports, Metas).

% abolish_user_links(+M): the links user holds to M's procedures go.
abolish_user_links(M) :-
    (   current_export(M, N/A),
        abolish_link(N, A, user),
        fail
    ;   true
    ).

% clear_module(+M): the old definition of M is forgotten (user keeps its
% own).
clear_module(user) :-
    !.
clear_module(M) :-
    retractall_module(has_module_property(_, _, M, exported), modsys_data),
    retractall_module(has_module_property(_, _, M, stolen), modsys_data),
    retractall_module(user_module(M), modsys_data),
    retractall_module(module_file(M, _, _, _), modsys_data),
    retractall_module(needs_reloading(M), modsys_data),
    retractall_module(imports_module(M, _), modsys_data),
    retractall_module(imported(_, _, M, _), modsys_data),
    retractall_module(shadowed(_, _, M, _), modsys_data),
    retractall_module(module_name_expand(_, M), modsys_data),
    retractall_module(initialization(M, _, _), modsys_data).

note_module_file(M, File, Context) :-
    (   system_module(M)
    ->  true
    ;   ensure_user_module(M)
    ),
    innermost_load_entry(E),
    asserta_module(module_file(M, File, Context, E), modsys_data).

innermost_load_entry(E) :-
    loader_data:loadcode_stack(Path, RelSpec, Dir, LoadDir, How),
    !,
    E = loadcode_stack(Path, RelSpec, Dir, LoadDir, How).
innermost_load_entry(0).

% declare_exports(+Exports, +M)
declare_exports(Exports, M) :-
    (   member_spec(Spec, Exports),
        declare_export(Spec, M, Exports),
        fail
    ;   true
    ).

declare_export(N/A, M, _) :-
    atom(N),
    integer(A),
    A >= 0,
    !,
    (   is_built_in(N, A)
    ->  true
    ;   find_or_create_procedure(N, A, M, _),
        assert_module(has_module_property(N, A, M, exported), modsys_data)
    ).
declare_export(Spec, M, Exports) :-
    print_warning(domain_error(module(M, Exports), 0, predicate_specification, Spec, 0)).

% mark_importers(+M): the modules that import M must import it again:
% user at once, the others when they are next loaded.
mark_importers(M) :-
    (   modsys_data:imports_module(Importer, M),
        mark_importer(Importer, M),
        fail
    ;   true
    ).

mark_importer(user, M) :-
    !,
    retract_module(imports_module(user, M), modsys_data),
    import_module(all, user, M).
mark_importer(Importer, _) :-
    modsys_data:needs_reloading(Importer),
    !.
mark_importer(Importer, _) :-
    assert_module(needs_reloading(Importer), modsys_data).

% module_visible(+M, +File): the checks of a loaded module: every export
% is defined, every single import is an export of its module, every meta
% declaration is defined.
module_visible(M, _) :-
    (   current_export(M, N/A),
        \+ procedure_defined(N, A, M),
        print_warning(modules(undefined_export, N, A, M)),
        fail
    ;   modsys_data:imported(N, A, M, From),
        atom(N),
        \+ modsys_data:has_module_property(N, A, From, exported),
        \+ is_built_in(N, A),
        print_warning(modules(import_not_exported, N/A, M, From)),
        fail
    ;   modsys_data:module_name_expand(T, M),
        functor(T, N, A),
        \+ procedure_defined(N, A, M),
        print_warning(modules(undefined_meta, T, M)),
        fail
    ;   true
    ).

% read_module_header(+File, -M, -Exports, -Metas): the module File
% defines, read from its first term and the meta_predicate directives
% that follow it; fails for a file that defines none.
read_module_header(File, M, Exports, Metas) :-
    canread_file(File, 1),
    open(File, read, S),
    read_term(S, First, [syntax_errors(quiet)]),
    (   First = (:- module(M0, Exports0))
    ->  header_metas(S, Templates),
        close(S),
        M = M0,
        Exports = Exports0,
        flat_templates(Templates, Metas)
    ;   close(S),
        fail
    ).

header_metas(S, Templates) :-
    read_term(S, T, [syntax_errors(quiet)]),
    (   T = (:- meta_predicate(X))
    ->  Templates = [X|Rest],
        header_metas(S, Rest)
    ;   Templates = []
    ).

% vof_file_module(+File, -Modules): the [M, Exports, Metas] of each module
% the VOF file File holds.
vof_file_module(File, Modules) :-
    atom(File),
    vof_module_count(File, Count),
    Count > 0,
    vof_modules(Count, Modules),
    end_vof_module_info.

vof_modules(0, []) :-
    !.
vof_modules(I, [[M, Exports, Metas]|Ms]) :-
    get_vof_module(M, ExportCount, MetaCount),
    vof_exports(ExportCount, Exports),
    vof_metas(MetaCount, Metas),
    I1 is I - 1,
    vof_modules(I1, Ms).

vof_exports(0, []) :-
    !.
vof_exports(I, [N/A|Es]) :-
    get_vof_export(N, A),
    I1 is I - 1,
    vof_exports(I1, Es).

vof_metas(0, []) :-
    !.
vof_metas(I, [T|Ts]) :-
    get_vof_meta(N, A),
    functor(T, N, A),
    vof_meta_args(1, A, T),
    I1 is I - 1,
    vof_metas(I1, Ts).

vof_meta_args(I, A, _) :-
    I > A,
    !.
vof_meta_args(I, A, T) :-
    get_vof_meta_arg(Text),
    meta_arg_value(Text, S),
    arg(I, T, S),
    I1 is I + 1,
    vof_meta_args(I1, A, T).

% A meta argument whose text is a number is that number.
meta_arg_value(Text, S) :-
    atom_chars(Text, Codes),
    (   Codes = [C|_],
        C >= 0'0,
        C =< 0'9
    ->  number_chars(S, Codes)
    ;   S = Text
    ).
