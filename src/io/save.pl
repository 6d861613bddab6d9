% save.pl: save_program/1,2, save_modules/2 and save_predicates/2 of module
% system. Each checks its call, tells the engine's VOF writer the names it
% needs (source-file indexes, foreign function names, module exports and
% meta-predicate declarations), copies the module system's tables into
% module saved_state_copy so that they travel in the file, records as
% restore_state hooks the goals that bring operators, flags, the trace flag
% and the file search paths back, and writes the file (save_vof/2).
%
% The clean-up (writer tables, the copies, the restore hooks, the
% extra_file_index/1 entries) runs after every save, on an exception, and
% also before every save: a save that an abort cut short leaves nothing
% behind that the next save would carry.
%
% Relies on: the writer stubs (add_index/2, add_foreign/2, add_pred/1,
% init_save_module/0, save_module/3, save_export/2, save_meta/2,
% save_meta_arg/1, save_vof/2, clean_up_savevof/0), record_dependency/3,
% the tables of modules loader_data, modsys_data, opstream_data and
% saved_state_copy, current_module/1,2, current_export/2, current_meta/2,
% '$Vantrel: hook'/4, flag_default/2, prolog_flag/2, current_op/3,
% '$TraceFlag'/1, search_paths_initialized/2, search_path_clauses/2,
% library_directory_clauses/1, strip_bound_module/4, resolve_import/4,
% find_procedure/4, is_built_in/2, development/0, reclaim_erased/0,
% statistics/2, print_message/2, reraise_error/3 and the checkers.

save_program(File) :-
    save_program(File, true, save_program(File)).

save_program(File, Goal) :-
    save_program(File, Goal, save_program(File, Goal)).

% save_program(+File, +Goal, +Context): a saved state of the whole program.
save_program(File, Goal, Context) :-
    must_be_file_spec(File, 1, Context),
    must_be_callable(Goal, 2, Context),
    absolute_file_name(File, [access(none)], Abs),
    save_cleanup,
    on_exception(E, save_state(Abs, Goal), save_failed(E, Context, 0)).

save_state(Abs, Goal) :-
    statistics(runtime, [T0|_]),
    print_message(informational, saving_file(Abs)),
    writer_names(Abs),
    (   current_module(M),
        M \== user,
        M \== 'VU_messages',
        save_module_information(M),
        copy_foreign_files(M, dynamic),
        fail
    ;   true
    ),
    copy_foreign_files(user, dynamic),
    (   current_module(M),
        M \== 'VU_messages',
        copy_module_tables(M),
        fail
    ;   true
    ),
    empty_restore_hooks,
    operator_restore_goals,
    flag_restore_goals,
    trace_flag_restore_goal,
    search_path_restore_goals,
    (   Goal == true
    ->  true
    ;   '$Vantrel: hook'(assert, restore_goal, transient, Goal)
    ),
    save_vof(2, Abs),
    save_cleanup,
    saved_message(informational, Abs, T0).

% save_failed(+E, +Context, +ArgPos): the clean-up, then E raised again
% with the goal of the call.
save_failed(E, Context, ArgPos) :-
    save_cleanup,
    reraise_error(E, Context, ArgPos).

saved_message(Level, Abs, T0) :-
    statistics(runtime, [T1|_]),
    T is T1 - T0,
    print_message(Level, saved_file(Abs, T)).

% writer_names(+Abs): erased clauses reclaimed, then the names of the
% source-file indexes and of the foreign functions.
writer_names(Abs) :-
    reclaim_erased,
    (   loader_data:source_file_index(Path, _, _, Index),
        add_index(Path, Index),
        fail
    ;   true
    ),
    add_index(Abs, 0),
    (   opstream_data:foreign_handle(Name, Address),
        atom_chars(Name, Codes),
        atom_chars(LinkName, [0'_|Codes]),
        add_foreign(LinkName, Address),
        fail
    ;   true
    ).

% save_module_information(+M): the module's exports and meta-predicate
% declarations for the writer.
save_module_information(M) :-
    findall(Name/Arity, current_export(M, Name/Arity), Exports),
    findall(Template, current_meta(M, Template), Metas),
    count_items(Exports, 0, Count),
    save_module(M, M, Count),
    save_exports(Exports),
    save_metas(Metas).

save_exports([]).
save_exports([Name/Arity|Es]) :-
    save_export(Name, Arity),
    save_exports(Es).

save_metas([]).
save_metas([T|Ts]) :-
    functor(T, Name, Arity),
    save_meta(Name, Arity),
    save_meta_args(1, Arity, T),
    save_metas(Ts).

save_meta_args(I, Arity, T) :-
    (   I > Arity
    ->  true
    ;   arg(I, T, Spec),
        (   integer(Spec)
        ->  number_codes(Spec, Codes),
            atom_chars(Text, Codes)
        ;   Text = Spec
        ),
        save_meta_arg(Text),
        I1 is I + 1,
        save_meta_args(I1, Arity, T)
    ).

count_items([], N, N).
count_items([_|Xs], N0, N) :-
    N1 is N0 + 1,
    count_items(Xs, N1, N).

% copy_foreign_files(+M, ?LoadKind): the foreign files of M travel as
% recorded by the file, and the writer records them as dependencies.
copy_foreign_files(M, LoadKind) :-
    (   modsys_data:foreign_file_loaded(File, RelSpec, Dir, M, DepKind, LoadKind),
        assertz(saved_state_copy:foreign_file_loaded(File, RelSpec, Dir, M, DepKind, vof)),
        record_dependency(DepKind, RelSpec, Dir),
        fail
    ;   true
    ).

% copy_module_tables(+M): the module system's facts about M, copied.
copy_module_tables(M) :-
    copy_all(modsys_data:has_module_property(A, B, M, C),
             saved_state_copy:has_module_property(A, B, M, C)),
    copy_all(modsys_data:module_file(M, D, E, F),
             saved_state_copy:module_file(M, D, E, F)),
    (   module_file_of(M, G),
        nonmodule_copy(G),
        fail
    ;   true
    ),
    copy_all(modsys_data:module_name_expand(H, M),
             saved_state_copy:module_name_expand(H, M)),
    (   M \== user,
        modsys_data:user_module(M)
    ->  assertz(saved_state_copy:user_module(M))
    ;   true
    ),
    copy_all(( modsys_data:imported(I, J, M, K), atom(I) ),
             saved_state_copy:imported(I, J, M, K)),
    copy_all(modsys_data:imports_module(M, L),
             saved_state_copy:imports_module(M, L)),
    copy_all(module_file_of(M, N), saved_state_copy:file_in_module(N, M, 0)),
    (   current_module(M, MF)
    ->  assertz(saved_state_copy:file_in_module(MF, user, 0))
    ;   true
    ),
    copy_all(modsys_data:shadowed(O, P, M, Q),
             saved_state_copy:shadowed(O, P, M, Q)),
    copy_initializations(M).

% adopt_saved_tables: the copies of the module system's tables (module
% files, imports, initialization goals) that the saved files a program was
% linked with, or the saved state it restarts from, carry in module
% saved_state_copy become the program's own tables. Start-up runs it for
% the linked files, the loader for a saved state once it is in place. An
% entry the program has already is not added twice.
adopt_saved_tables :-
    (   saved_table(T),
        saved_state_copy:T,
        \+ modsys_data:T,
        assertz(modsys_data:T),
        fail
    ;   true
    ).

% adopt_restored_tables: a restored saved state's copies become the
% program's tables and are then removed, as they are outside a save.
adopt_restored_tables :-
    adopt_saved_tables,
    (   saved_table(T),
        retractall(saved_state_copy:T),
        fail
    ;   true
    ).

saved_table(has_module_property(_, _, _, _)).
saved_table(module_file(_, _, _, _)).
saved_table(nonmodule_file(_, _, _)).
saved_table(module_name_expand(_, _)).
saved_table(user_module(_)).
saved_table(imported(_, _, _, _)).
saved_table(imports_module(_, _)).
saved_table(file_in_module(_, _, _)).
saved_table(shadowed(_, _, _, _)).
saved_table(initialization(_, _, _)).

% copy_all(+Goal, +Fact): Fact asserted for every solution of Goal.
copy_all(Goal, Fact) :-
    (   call(Goal),
        assertz(Fact),
        fail
    ;   true
    ).

% module_file_of(+M, -F): the files of M.
module_file_of(M, F) :-
    (   modsys_data:file_in_module(_, M, _)
    ->  modsys_data:file_in_module(F, M, _)
    ;   loader_data:loading_file_in_module(F, M, _)
    ).

nonmodule_copy(F) :-
    (   modsys_data:nonmodule_file(F, A, B),
        assertz(saved_state_copy:nonmodule_file(F, A, B)),
        fail
    ;   true
    ).

copy_initializations(M) :-
    (   modsys_data:initialization(M, F, G),
        (   loader_data:source_file_index(F, _, loaded, I)
        ->  assertz(modsys_data:extra_file_index(I))
        ;   true
        ),
        assertz(saved_state_copy:initialization(M, F, G)),
        fail
    ;   true
    ).

empty_restore_hooks :-
    '$Vantrel: hook'(retractall, restore_state, _, _),
    '$Vantrel: hook'(retractall, restore_goal, _, _).

% restore_goal(+Goal): Goal is run when the state is restored, in module
% system unless it names its module. A goal handed on through a variable
% would be qualified with system around its own qualifier
% (system:system:G), so a qualified goal is handed on as it is.
restore_goal(M:Goal) :-
    !,
    '$Vantrel: hook'(assert, restore_state, transient, M:Goal).
restore_goal(Goal) :-
    '$Vantrel: hook'(assert, restore_state, transient, Goal).

% operator_restore_goals: initial operators that are gone are removed
% again; current operators that the initial table lacks are added again.
operator_restore_goals :-
    (   initial_operator(_, Type, Name),
        \+ current_op(_, _, Name),
        restore_goal(op(0, Type, Name)),
        fail
    ;   true
    ),
    (   current_op(P, T, N),
        \+ initial_operator(P, T, N),
        restore_goal(op(P, T, N)),
        fail
    ;   true
    ).

initial_operator(P, Type, Name) :-
    opstream_data:initial_prefixop(prefixop, Name, P, A),
    (   A =:= P
    ->  Type = fy
    ;   Type = fx
    ).
initial_operator(P, Type, Name) :-
    opstream_data:initial_infixop(infixop, Name, L, P, R),
    infix_type(L, P, R, Type).

infix_type(L, P, R, Type) :-
    (   L =:= P
    ->  Type = yfx
    ;   R =:= P
    ->  Type = xfy
    ;   Type = xfx
    ).

flag_restore_goals :-
    (   flag_default(F, V),
        prolog_flag(F, C),
        C \== V,
        restore_goal(prolog_flag(F, _, C)),
        fail
    ;   true
    ).

trace_flag_restore_goal :-
    '$TraceFlag'(V),
    (   V =:= 0
    ->  true
    ;   restore_goal('$TraceFlag'(V))
    ).

% search_path_restore_goals: the differences between the search paths of
% start-up and the current ones, as restore goals.
search_path_restore_goals :-
    (   search_paths_initialized(InitialPaths, InitialLibDirs)
    ->  alias_restore_goals(InitialPaths),
        (   user:file_search_path(A, B),
            \+ initial_alias(A, InitialPaths),
            findall((file_search_path(A, B) :- Body),
                    clause(user:file_search_path(A, B), Body), Clauses),
            new_alias_goals(Clauses),
            fail
        ;   true
        ),
        library_directory_clauses(Current),
        restore_clauses(InitialLibDirs, Current)
    ;   true
    ).

alias_restore_goals([]).
alias_restore_goals([[Alias|Initial]|Rest]) :-
    search_path_clauses(Alias, Current),
    restore_clauses(Initial, Current),
    alias_restore_goals(Rest).

initial_alias(A, [[Alias|_]|Rest]) :-
    (   A == Alias
    ->  true
    ;   initial_alias(A, Rest)
    ).

new_alias_goals([]).
new_alias_goals([C|Cs]) :-
    restore_goal(system:assertz_module_if_new(C, user)),
    new_alias_goals(Cs).

% restore_clauses(+Initial, +Current): the goals that turn the clauses
% Initial into Current, each acting on module user. Clauses are compared
% as variants: the two lists are fetched apart, so a clause with
% variables never has the same variables in both.
restore_clauses(Initial, Current) :-
    variant_clauses(Initial, Current),
    !.
restore_clauses(Initial, Current) :-
    kept_clauses(Initial, Current, Kept, Removed),
    retract_goals(Removed),
    restore_kept(Kept, Current).

kept_clauses([], _, [], []).
kept_clauses([C|Cs], Current, Kept, Removed) :-
    (   clause_member(C, Current)
    ->  Kept = [C|Kept1],
        Removed = Removed1
    ;   Kept = Kept1,
        Removed = [C|Removed1]
    ),
    kept_clauses(Cs, Current, Kept1, Removed1).

clause_member(C, [D|Ds]) :-
    (   variant_clause(C, D)
    ->  true
    ;   clause_member(C, Ds)
    ).

restore_kept(Kept, Current) :-
    variant_clauses(Kept, Current),
    !.
restore_kept(Kept, Current) :-
    split_around(Current, Kept, Front, Back),
    !,
    asserta_goals(Front),
    assertz_goals(Back).
restore_kept(Kept, Current) :-
    retract_goals(Kept),
    asserta_goals(Current).

% split_around(+Current, +Kept, -Front, -Back): Current = Front ++ Kept ++
% Back.
split_around(Current, Kept, [], Back) :-
    prefix_clauses(Kept, Current, Back),
    !.
split_around([C|Cs], Kept, [C|Front], Back) :-
    split_around(Cs, Kept, Front, Back).

prefix_clauses([], Rest, Rest).
prefix_clauses([C|Cs], [D|Ds], Rest) :-
    variant_clause(C, D),
    prefix_clauses(Cs, Ds, Rest).

% variant_clauses(+Cs, +Ds): the two lists hold the same clauses, each a
% variant of the other's.
variant_clauses([], []).
variant_clauses([C|Cs], [D|Ds]) :-
    variant_clause(C, D),
    variant_clauses(Cs, Ds).

% variant_clause(+C, +D): C and D are equal up to the names of their
% variables (the two share none).
variant_clause(C, D) :-
    \+ \+ ( numbervars(C, 0, N),
             numbervars(D, 0, N),
             C == D ).

retract_goals([]).
retract_goals([C|Cs]) :-
    restore_goal(system:retract_module(C, user)),
    retract_goals(Cs).

% asserta_goals(+Clauses): asserta goals, the last clause first, so that
% the clauses end up in order.
asserta_goals(Cs) :-
    reverse_clauses(Cs, [], Rs),
    asserta_each(Rs).

asserta_each([]).
asserta_each([C|Cs]) :-
    restore_goal(system:asserta_module_if_new(C, user)),
    asserta_each(Cs).

assertz_goals([]).
assertz_goals([C|Cs]) :-
    restore_goal(system:assertz_module_if_new(C, user)),
    assertz_goals(Cs).

reverse_clauses([], Rs, Rs).
reverse_clauses([C|Cs], Acc, Rs) :-
    reverse_clauses(Cs, [C|Acc], Rs).

% save_abort_cleanup: run by the listener after an abort. A save that the
% abort cut short leaves no copies and no restore hooks behind: a stale
% restore_state hook would otherwise run at the next VOF load.
save_abort_cleanup :-
    save_cleanup.

% save_cleanup: the writer's tables, the copies, the restore hooks and the
% extra file indexes are dropped.
save_cleanup :-
    clean_up_savevof,
    retractall(saved_state_copy:has_module_property(_, _, _, _)),
    retractall(saved_state_copy:module_file(_, _, _, _)),
    retractall(saved_state_copy:nonmodule_file(_, _, _)),
    retractall(saved_state_copy:module_name_expand(_, _)),
    retractall(saved_state_copy:user_module(_)),
    retractall(saved_state_copy:imported(_, _, _, _)),
    retractall(saved_state_copy:imports_module(_, _)),
    retractall(saved_state_copy:file_in_module(_, _, _)),
    retractall(saved_state_copy:shadowed(_, _, _, _)),
    retractall(saved_state_copy:initialization(_, _, _)),
    retractall(saved_state_copy:foreign_file_loaded(_, _, _, _, _, _)),
    empty_restore_hooks,
    retractall(modsys_data:extra_file_index(_)).

% ---------------------------------------------------------------------------
% save_modules/2

save_modules(Modules, File) :-
    Context = save_modules(Modules, File),
    must_be_file_spec(File, 2, Context),
    (   atom(Modules)
    ->  List = [Modules]
    ;   must_be_proper_list(Modules, 1, Context),
        List = Modules
    ),
    current_modules_arg(List, Context),
    absolute_file_name(File, [access(none)], Abs),
    save_cleanup,
    on_exception(E, save_module_list(List, Abs), save_failed(E, Context, 1)).

current_modules_arg([], _).
current_modules_arg([M|Ms], Context) :-
    must_be_atom(M, 1, Context),
    (   current_module(M)
    ->  true
    ;   raise_exception(existence_error(Context, 1, module, M, 'Not a current module'))
    ),
    current_modules_arg(Ms, Context).

save_module_list(List, Abs) :-
    statistics(runtime, [T0|_]),
    print_message(informational, saving_file(Abs)),
    writer_names(Abs),
    init_save_module,
    save_listed_modules(List, List, [], Imported),
    (   member_of_list(X, Imported),
        imported_module_file(X, RelSpec, Dir),
        record_dependency(vof, RelSpec, Dir),
        fail
    ;   true
    ),
    save_vof(1, Abs),
    save_cleanup,
    saved_message(informational, Abs, T0).

% imported_module_file(+X, -Spec, -Dir): the file that defines the imported
% module X, as the dependency is recorded: the module table keeps the file's
% absolute name, its load context and load-stack entry, so the file's
% absolute name without its ".pl" stands for itself (the link editor and
% the loader add ".vof").
imported_module_file(X, Spec, '') :-
    modsys_data:module_file(X, File, _, _),
    atom(File),
    !,
    atom_chars(File, Codes),
    (   append(Base, ".pl", Codes)
    ->  atom_chars(Spec, Base)
    ;   Spec = File
    ).

save_listed_modules([], _, Found, Found).
save_listed_modules([M|Ms], List, Found0, Found) :-
    save_module_information(M),
    copy_module_tables(M),
    copy_foreign_files(M, _),
    findall(X, module_imports(M, X), Xs),
    new_modules(Xs, List, Found0, Found1),
    save_listed_modules(Ms, List, Found1, Found).

module_imports(M, X) :-
    modsys_data:imported(_, _, M, X).
module_imports(M, X) :-
    modsys_data:imports_module(M, X).

new_modules([], _, Found, Found).
new_modules([X|Xs], List, Found0, Found) :-
    (   ( member_eq_list(X, List) ; member_eq_list(X, Found0) )
    ->  Found1 = Found0
    ;   append_one(Found0, X, Found1)
    ),
    new_modules(Xs, List, Found1, Found).

member_eq_list(X, [Y|Ys]) :-
    (   X == Y
    ->  true
    ;   member_eq_list(X, Ys)
    ).

member_of_list(X, [X|_]).
member_of_list(X, [_|Ys]) :-
    member_of_list(X, Ys).

append_one([], X, [X]).
append_one([Y|Ys], X, [Y|Zs]) :-
    append_one(Ys, X, Zs).

% ---------------------------------------------------------------------------
% save_predicates/2

save_predicates(Specs, File) :-
    save_predicates(Specs, File, false).

'$silent_save_predicates'(Specs, File) :-
    save_predicates(Specs, File, true).

save_predicates(Specs, File, Silent) :-
    Context = save_predicates(Specs, File),
    must_be_file_spec(File, 2, Context),
    absolute_file_name(File, [access(none)], Abs),
    save_cleanup,
    on_exception(E, save_predicate_file(Specs, Abs, Silent), save_failed(E, Context, 1)).

save_predicate_file(Specs, Abs, Silent) :-
    statistics(runtime, [T0|_]),
    writer_names(Abs),
    add_predicate_specs(Specs, user),
    (   Silent == true
    ->  Level = silent
    ;   add_predicate_spec(user_module/1, saved_state_copy),
        Level = informational
    ),
    print_message(Level, saving_file(Abs)),
    save_vof(3, Abs),
    save_cleanup,
    saved_message(Level, Abs, T0).

% add_predicate_specs(+Specs, +M): every procedure Specs names, for the
% writer; errors carry no goal (the caller puts its own in).
add_predicate_specs(Specs, M0) :-
    (   strip_bound_module(Specs, M0, M, S),
        add_predicate_specs1(S, M),
        fail
    ;   true
    ).

add_predicate_specs1(S, _) :-
    var(S),
    !,
    raise_exception(instantiation_error(0, 0)).
add_predicate_specs1([], _) :-
    !.
add_predicate_specs1([S|Ss], M) :-
    !,
    add_predicate_specs(S, M),
    add_predicate_specs(Ss, M).
add_predicate_specs1(S, M) :-
    add_predicate_spec(S, M).

add_predicate_spec(S, M) :-
    (   atom(M),
        predicate_spec_state(S, M, name_arity, State),
        State = ok(M, Name, Arity)
    ->  true
    ;   (   M == user
        ->  Culprit = S
        ;   Culprit = M:S
        ),
        raise_exception(domain_error(0, 0, predicate_specification, Culprit, 0))
    ),
    (   is_built_in(Name, Arity),
        \+ development
    ->  raise_exception(permission_error(0, save, built_in, Name/Arity, 0))
    ;   true
    ),
    resolve_import(Name, Arity, M, D),
    (   find_procedure(Name, Arity, D, Ref)
    ->  true
    ;   raise_exception(existence_error(0, 0, procedure, D:Name/Arity, 0))
    ),
    add_pred(Ref),
    (   D \== user,
        modsys_data:user_module(D),
        \+ saved_state_copy:user_module(D)
    ->  assertz(saved_state_copy:user_module(D))
    ;   true
    ).
