% consult.pl: reading a source file term by term and turning each term into
% a module header, a directive, a declaration or a clause.
%
% The first clause a file gives a procedure during a load replaces the
% procedure's old definition; later clauses of the same load are added.
% A procedure loaded in mode compile becomes a compiled (static)
% procedure: each clause is compiled into the code store
% (compile_and_store/3); one loaded in mode dynamic becomes a dynamic
% procedure whose clauses go through the kernel's clause store. Multifile
% procedures keep the clauses of each file apart (each clause carries its
% file number). Every error is reported with the position of the term,
% and the load goes on.
%
% Relies on loader_state.pl, source_files.pl, style_checks.pl,
% declarations.pl, load_context.pl, load_files.pl, the stream predicates
% (open_for_load/5, close/1, prompt/2, current_stream/3), the kernel's
% database (assert_consulted/4, abolish_procedure/1, kill_clause/3,
% apply_interpreted/2, running_clause/1, make_dynamic/1, make_static/1,
% proc_has_clauses/1, procedure_kind_code/2 and the procedure words), the
% code store (compile_and_store/3, remove_file_clauses_of/4), the module
% system (resolve_import/4, is_built_in/2,
% name_clash/5, find_procedure/4, define_module/5, must_be_module_name/1,
% module_visible/2, current_module/2, meta_predicate declarations),
% expand_term/2, print_message/2, ask/2, call/1 and abort/0; the editor
% interface's notice of each procedure loaded (editor_load_procs/2).

% consult_file(+Mode, +File, +Path, +RelSpec, +Module, +Record, +How, -Defined)
consult_file(Mode, File, Path, RelSpec, Module, Record, How, Defined) :-
    open_load_stream(File, Stream),
    (   (How == load ; How == editor(buffer))
    ->  adopt_module_file_index(Path)
    ;   true
    ),
    arg(3, Record, MustBeModule),
    file_index(Path, RelSpec, FileIndex),
    set_clause_run(0, 0),
    load_prompt(Stream, OldPrompt),
    asserta(loader_data:loadcode_flags(Mode, FileIndex, Path, Module, Stream)),
    (   loader_data:loadcode_stack(_, _, _, _, editor(procedure))
    ->  true
    ;   retractall(modsys_data:initialization(Module, Path, _))
    ),
    on_exception(E,
                 (   consult_body(Stream, Module, Path, RelSpec, MustBeModule, Record, How, Defined)
                 ->  true
                 ;   true
                 ),
                 (   end_consult(Mode, FileIndex, Path, Module, Stream, OldPrompt),
                     raise_exception(E)
                 )),
    end_consult(Mode, FileIndex, Path, Module, Stream, OldPrompt).

consult_body(Stream, Module, Path, RelSpec, MustBeModule, Record, How, Defined) :-
    read_loop(Stream, Module, Path, RelSpec, MustBeModule, Defined, Header),
    (   nonvar(Defined)
    ->  (   Header == yes
        ->  run_module_initializations(Defined, Path),
            check_module_visible(Defined, Module)
        ;   true
        ),
        import_loaded_module(Path, Module, Record, How, _)
    ;   true
    ).

check_module_visible(Defined, Module) :-
    (   module_visible(Defined, Module)
    ->  true
    ;   true
    ).

end_consult(Mode, FileIndex, Path, Module, Stream, OldPrompt) :-
    (   retract(loader_data:loadcode_flags(Mode, FileIndex, Path, Module, Stream))
    ->  true
    ;   true
    ),
    restore_prompt(Stream, OldPrompt),
    close_load_stream(Stream),
    clear_file_declarations(FileIndex),
    reclaim_erased.

% open_load_stream(+File, -Stream)
open_load_stream(user, user_input) :-
    !.
open_load_stream(File, Stream) :-
    open_for_load(File, read, Stream, _, _).

close_load_stream(Stream) :-
    (   user_stream_atom(Stream)
    ->  true
    ;   on_exception(_, close(Stream), true)
    ).

% The prompt of the load stream is "| " while the file is read.
load_prompt(_, Old) :-
    (   on_exception(_, prompt(Old0, '| '), fail)
    ->  Old = Old0
    ;   Old = none
    ).

restore_prompt(_, none) :-
    !.
restore_prompt(_, Old) :-
    (   on_exception(_, prompt(_, Old), fail)
    ->  true
    ;   true
    ).

% adopt_module_file_index(+Path): when Path is the source of a current
% module that was loaded from another path, that path's file index moves
% to Path.
adopt_module_file_index(user) :-
    !.
adopt_module_file_index(Path) :-
    (   on_exception(_, read_module_header(Path, M, _, _), fail),
        current_module(M, Other),
        Other \== Path,
        \+ loader_data:source_file_index(Path, _, _, _),
        retract(loader_data:source_file_index(Other, _, _, Index))
    ->  asserta(loader_data:source_file_index(Path, Path, loaded, Index))
    ;   true
    ).

% clear_file_declarations(+FileIndex): the per-file records of a load.
clear_file_declarations(FileIndex) :-
    retractall(loader_data:already_loading(_, _, _, _, FileIndex)),
    retractall(loader_data:declared_dynamic(_, FileIndex)),
    retractall(loader_data:declared_multifile(_, FileIndex)),
    retractall(loader_data:wrong_module_error(_, _, _, FileIndex)),
    retractall(advice_data:is_discontiguous(_, FileIndex)),
    retractall(advice_data:multi_style_checking_off(_, FileIndex, _)),
    retractall(advice_data:dont_load_procedure(_, FileIndex)).

% ---- the read loop -----------------------------------------------------------------

% read_loop(+Stream, +Module, +Path, +RelSpec, +MustBeModule, -Defined)
read_loop(Stream, Module, Path, RelSpec, MustBeModule, Defined) :-
    read_loop(Stream, Module, Path, RelSpec, MustBeModule, Defined, _).

read_loop(Stream, Module, Path, RelSpec, MustBeModule, Defined, Header) :-
    (   first_term_guarded(Stream, Module, Path, RelSpec, MustBeModule, Defined, Header, Done)
    ->  (   Done == true
        ->  true
        ;   term_loop(Stream, Defined, Path)
        )
    ;   true
    ).

first_term_guarded(Stream, Module, Path, RelSpec, MustBeModule, Defined, Header, Done) :-
    on_exception(E,
                 first_term(Stream, Module, Path, RelSpec, MustBeModule, Defined, Header, Done),
                 first_term_error(E, Path, Module, Defined, Header, Done)).

first_term_error(E, Path, Module, Module, no, false) :-
    (   E = resource_error(_, memory, _)
    ->  raise_exception(E)
    ;   true
    ),
    (   loaded_term_position(Pos)
    ->  Report = recover_load_clause(E, Path, first_term, Pos)
    ;   Report = recover_load_clause(E, Path, first_term)
    ),
    handle_load_error(Report, Report, true).

% first_term(+Stream, +Module, +Path, +RelSpec, +MustBeModule, -Defined,
% -Header, -Done)
first_term(Stream, Module, Path, RelSpec, MustBeModule, Defined, Header, Done) :-
    read(Stream, Term0, Singletons),
    expand_loaded_term(Term0, Term),
    first_term_kind(Term, Stream, Module, Path, RelSpec, MustBeModule, Defined, Header,
                    Singletons, Done).

first_term_kind((:- module(M, Exports)), Stream, Module, Path, RelSpec, _, Defined, yes, _, Done) :-
    !,
    module_header(M, Exports, [], Stream, Path, RelSpec, Defined, Next),
    first_processed(Next, Defined, Path, Module, Done).
first_term_kind([(:- module(M, Exports))|Pending], Stream, Module, Path, RelSpec, _, Defined, yes, _,
                Done) :-
    !,
    module_header(M, Exports, Pending, Stream, Path, RelSpec, Defined, Next),
    first_processed(Next, Defined, Path, Module, Done).
first_term_kind((:- change_module(M)), _, _, _, _, _, M, yes, _, false) :-
    development,
    atom(M),
    !.
first_term_kind(Term, _, Module, Path, _, MustBeModule, Module, no, Singletons, Done) :-
    (   MustBeModule == true
    ->  print_message(error, existence_error(0, 0, ':- module header for', Path, 0)),
        fail
    ;   true
    ),
    (   other_module_of_file(Path, Module),
        load_depth(1)
    ->  ask(yes_or_no(load_into_module(Module)), yes)
    ;   true
    ),
    processed_done(Term, Singletons, Module, Path, Done).

other_module_of_file(Path, Module) :-
    (   current_module(M0, Path)
    ;   modsys_data:file_in_module(Path, M0, _)
    ),
    M0 \== Module,
    !.

first_processed(none, _, _, _, false) :- !.
first_processed(term(T, S), Defined, Path, _, Done) :-
    processed_done(T, S, Defined, Path, Done).

processed_done(Term, Singletons, Module, Path, Done) :-
    (   process_term_guarded(Term, Singletons, Module, Path)
    ->  Done = true
    ;   Done = false
    ).

% term_loop(+Stream, +Module, +Path): every further term; ends at
% end_of_file.
term_loop(Stream, Module, Path) :-
    repeat,
    (   on_exception(E, next_term(Stream, Module, Path), term_error(E))
    ->  true
    ;   fail
    ),
    !.

next_term(Stream, Module, Path) :-
    read(Stream, Term0, Singletons),
    expand_loaded_term(Term0, Term),
    process_term(Term, Singletons, Module, Path).

term_error(E) :-
    handle_load_error(E, E, fail).

expand_loaded_term(T0, T) :-
    (   development,
        current_file_index(FileIndex),
        macro_expand_hook(T0, T1, FileIndex)
    ->  true
    ;   T1 = T0
    ),
    (   var(T1)
    ->  T = T1
    ;   expand_term(T1, T2)
    ->  T = T2
    ;   T = T1
    ).

process_term_guarded(Term, Singletons, Module, Path) :-
    on_exception(E, process_term(Term, Singletons, Module, Path), term_error(E)).

% ---- the module header ------------------------------------------------------------

% module_header(+M, +Exports, +Pending, +Stream, +Path, +RelSpec, -Defined,
% -Next): Next is term(T, S), the first term after the header and its
% meta_predicate directives, or none at the end of the file.
module_header(M, Exports, Pending, Stream, Path, RelSpec, M, Next) :-
    must_be_module_name(M),
    Header = (:- module(M, Exports)),
    on_exception(E, checked_exports(Exports, Header, Checked), header_error(E)),
    header_metas(Pending, Stream, Metas, Next),
    define_module(M, Checked, Metas, Path, RelSpec).

header_error(E) :-
    print_message(error, E),
    fail.

checked_exports(Exports, Header, Checked) :-
    must_be_proper_list(Exports, 2, Header),
    export_elements(Exports, Header, Kept),
    msort(Kept, Sorted),
    warn_duplicate_exports(Sorted, Header),
    sort(Kept, Checked).

export_elements([], _, []).
export_elements([E|Es], Header, Kept) :-
    (   nonvar(E),
        E = N/A,
        atom(N),
        integer(A),
        A >= 0,
        A =< 255
    ->  (   is_built_in(N, A)
        ->  print_message(warning, permission_error(Header, export, built_in, N/A, 0)),
            Kept = Kept1
        ;   Kept = [E|Kept1]
        )
    ;   raise_exception(domain_error(Header, 2, predicate_specification, E, 0))
    ),
    export_elements(Es, Header, Kept1).

warn_duplicate_exports([], _).
warn_duplicate_exports([_], _) :- !.
warn_duplicate_exports([A, B|Rest], Header) :-
    (   A == B
    ->  print_message(warning, dups_in_exports(A, Header))
    ;   true
    ),
    warn_duplicate_exports([B|Rest], Header).

% header_metas(+Pending, +Stream, -Metas, -Next)
header_metas([(:- meta_predicate(S))|Ts], Stream, [S|Ms], Next) :-
    !,
    header_metas(Ts, Stream, Ms, Next).
header_metas([T|Ts], _, [], term(T, [])) :-
    Ts == [],
    !.
header_metas([T|Ts], _, [], term([T|Ts], [])) :-
    !.
header_metas([], Stream, Metas, Next) :-
    read(Stream, T0, Singletons),
    expand_loaded_term(T0, T),
    (   T = (:- meta_predicate(S))
    ->  Metas = [S|Ms],
        header_metas([], Stream, Ms, Next)
    ;   Metas = [],
        Next = term(T, Singletons)
    ).

% ---- terms ----------------------------------------------------------------------------

% process_term(+Term, +Singletons, +Module, +Path): fails for every ordinary
% term, succeeds at end_of_file.
process_term(Term, _, Module, _) :-
    (   var(Term)
    ;   \+ atom(Module)
    ),
    !,
    assertz(Module:Term).
process_term(end_of_file, _, _, _) :-
    '$if'(Cond),
    !,
    print_message(error, context_error(end_of_file, (:- if(Cond)), end_of_file)),
    abort.
process_term(end_of_file, _, _, _) :-
    !.
process_term((:- D), _, Module, _) :-
    !,
    run_directive(D, Module),
    fail.
process_term((?- D), _, Module, _) :-
    !,
    run_directive(D, Module),
    fail.
process_term(M:T, Singletons, _, _) :-
    !,
    process_term(T, Singletons, M, '').
process_term([], _, _, _) :-
    !,
    fail.
process_term([T|Ts], Singletons, Module, Path) :-
    !,
    (   process_term_guarded(T, Singletons, Module, Path)
    ->  true
    ;   T == end_of_file
    ->  true
    ;   process_term(Ts, Singletons, Module, Path)
    ).
process_term(Term, Singletons, Module, _) :-
    add_clause(Term, Singletons, Module),
    fail.

% ---- directives ------------------------------------------------------------------------

run_directive(D, Module) :-
    var(D),
    !,
    directive_file(File),
    call_directive(D, Module, File).
run_directive(M:D, _) :-
    !,
    check_atom_arg(M, 1, M:D),
    run_directive(D, M).
run_directive(mode(_), _) :- !.
run_directive(public(_), _) :- !.
run_directive(dynamic(S), M) :- !, declaration(S, dynamic(S), M).
run_directive(multifile(S), M) :- !, declaration(S, multifile(S), M).
run_directive(locked(S), M) :- !, declaration(S, locked(S), M).
run_directive(volatile(S), M) :- !, declaration(S, volatile(S), M).
run_directive(discontiguous(S), M) :- !, declaration(S, discontiguous(S), M).
run_directive(meta_predicate(S), _) :-
    !,
    print_message(error, misplaced_meta(S)).
run_directive(extern(S), Module) :-
    !,
    strip_bound_module(S, Module, M, Plain),
    check_atom_arg(M, 1, extern(S)),
    compile_extern(Plain, M, extern(Plain)).
run_directive(load_macros(F), Module) :-
    development,
    !,
    load_files_4(Module:F, [if(changed)], load_macros(F), 0),
    current_file_index(Index),
    (   file_index(_, F, FIndex)
    ->  true
    ;   FIndex = 0
    ),
    load_macros_hook(FIndex, Index).
run_directive(let(X), _) :-
    development,
    !,
    macro_let_hook(X).
run_directive(if(X), _) :-
    development,
    !,
    macro_if_hook(X).
run_directive(endif(X), _) :-
    development,
    !,
    macro_endif_hook(X).
run_directive(module(M, E), _) :-
    !,
    raise_exception(context_error((:- module(M, E)), not(bof), 'module declaration')).
run_directive(D, Module) :-
    directive_file(File),
    call_directive(D, Module, File),
    load_stream_check.

directive_file(File) :-
    (   loader_data:loadcode_flags(_, _, P, _, _)
    ->  File = P
    ;   File = ''
    ).

% call_directive(+Goal, +Module, +File): Goal runs once in Module; a
% failure is reported as a warning, an exception as an error.
call_directive(Goal, Module, File) :-
    on_exception(E, directive_outcome(Goal, Module, Outcome), Outcome = raised(E)),
    directive_report(Outcome, Goal, File).

directive_outcome(Goal, Module, Outcome) :-
    (   call(Module:Goal)
    ->  Outcome = true
    ;   Outcome = false
    ).

directive_report(true, _, _).
directive_report(false, Goal, File) :-
    (   (File == '' ; File == user)
    ->  print_message(warning, command_failed(Goal))
    ;   print_message(warning, command_failed(File, Goal))
    ).
directive_report(raised(E), Goal, File) :-
    (   E = resource_error(_, memory, _)
    ->  raise_exception(E)
    ;   (File == '' ; File == user)
    ->  print_message(error, command_exception(E, Goal))
    ;   print_message(error, command_exception(E, File, Goal))
    ).

% load_stream_check: a directive must not close the stream being loaded.
load_stream_check :-
    (   loader_data:loadcode_flags(_, Index, _, _, Stream)
    ->  (   load_stream_open(Stream)
        ->  true
        ;   (   file_of_index(Index, F)
            ->  true
            ;   F = Index
            ),
            print_message(error, existence_error(0, 0, 'open file', F, 'File was closed while loading')),
            abort
        )
    ;   true
    ).

load_stream_open(S) :-
    user_stream_atom(S),
    !.
load_stream_open(S) :-
    on_exception(_, current_stream(_, read, S), fail),
    !.

% ---- clauses ---------------------------------------------------------------------------

% add_clause(+Term, +Singletons, +Module)
add_clause(Term, Singletons, Module) :-
    split_consulted(Term, Module, M, H, B),
    (   callable(H)
    ->  functor(H, Name, Arity),
        current_file_index(FileIndex),
        (   on_exception(E, prepare_for_clause(Name, Arity, M, FileIndex, Pred),
                         prepare_error(E, Term))
        ->  store_consulted(H, B, Pred, M, Name, Arity, FileIndex),
            singleton_check(Singletons, Name, Arity)
        ;   true
        )
    ;   assertz(Module:Term)
    ).

% split_consulted(+Term, +Module0, -Module, -Head, -Body): a head M:H with
% both parts bound sends the clause to M.
split_consulted((H0 :- B), M0, M, H, B) :-
    !,
    strip_head_module(H0, M0, M, H).
split_consulted(H0, M0, M, H, true) :-
    strip_head_module(H0, M0, M, H).

strip_head_module(H0, M0, M, H) :-
    nonvar(H0),
    H0 = M1:H1,
    atom(M1),
    nonvar(H1),
    !,
    strip_head_module(H1, M1, M, H).
strip_head_module(H, M, M, H).

% A permission error of a clause is reported with its position and the
% clause is skipped; other errors pass on.
prepare_error(permission_error(_, Action, Type, Culprit, Extra), Term) :-
    !,
    print_at_position(error, permission_error(assertz(Term), Action, Type, Culprit, Extra)),
    fail.
prepare_error(E, _) :-
    raise_exception(E).

% store_consulted(+H, +B, +Pred, +M, +Name, +Arity, +FileIndex): the
% clause goes into Pred; a clause the store refuses or cannot compile is
% reported with its position.
store_consulted(H, B, Pred, M, Name, Arity, FileIndex) :-
    (   on_exception(E, store_clause((H :- B), Pred, M, FileIndex), store_error(E, Pred))
    ->  true
    ;   undo_empty_procedure(Pred),
        print_at_position(warning, clause_not_stored(Name, Arity))
    ).

% An error of the store (the compiler's limits on a clause) is reported
% with the term's position and the clause is skipped; running out of
% memory ends the load.
store_error(E, Pred) :-
    undo_empty_procedure(Pred),
    (   E = resource_error(_, memory, _)
    ->  raise_exception(E)
    ;   print_at_position(error, E)
    ).

% store_clause(+Clause, +Pred, +Module): by the procedure's kind: a
% compiled procedure (not a foreign one) takes the clause compiled, a
% dynamic (or interpreted) one as a clause record; an undefined one first
% takes the kind of the load mode.
store_clause(Clause, Pred, Module) :-
    current_file_index(FileIndex),
    store_clause(Clause, Pred, Module, FileIndex).

% store_clause(+Clause, +Pred, +Module, +FileIndex): the same with the file
% index of the load, which the read loop already knows.
store_clause(Clause, Pred, Module, FileIndex) :-
    procedure_flags(Pred, F),
    K is F /\ 3,
    store_clause(K, F, Clause, Pred, Module, FileIndex).

store_clause(1, F, Clause, Pred, Module, FileIndex) :-
    F /\ 32 =:= 0,
    compile_and_store(Clause, Module, Pred, FileIndex).
store_clause(K, _, (H :- B), Pred, _, FileIndex) :-
    K >= 2,
    assert_consulted(H, B, Pred, FileIndex).
store_clause(0, _, Clause, Pred, Module, FileIndex) :-
    make_for_mode(Pred),
    procedure_kind_code(Pred, K),
    K =\= 0,
    store_clause(Clause, Pred, Module, FileIndex).

% make_for_mode(+Pred): a procedure without clauses takes the kind of the
% load mode: compiled for compile, dynamic for dynamic.
make_for_mode(Pred) :-
    (   loader_data:loadcode_flags((dynamic), _, _, _, _)
    ->  make_dynamic(Pred)
    ;   make_static(Pred)
    ).

% undo_empty_procedure(+Pred): a procedure that got no clause returns to
% undefined through the kernel's abolish, which keeps the preserved bits
% and clears the file number. A multifile procedure keeps its bit and its
% files' records, so it is left as it is.
undo_empty_procedure(Pred) :-
    procedure_kind_code(Pred, K),
    procedure_flags(Pred, F),
    (   (K =:= 1 ; K =:= 2),
        F /\ 16 =:= 0,
        \+ proc_has_clauses(Pred)
    ->  abolish_procedure(Pred)
    ;   true
    ).

% ---- preparing a procedure for a clause -----------------------------------------------

% prepare_for_clause(+Name, +Arity, +Module, +FileIndex, -Pred)
prepare_for_clause(Name, Arity, Module, FileIndex, Pred) :-
    loader_data:already_loading(Name, Arity, Module, P, FileIndex),
    !,
    clause_run(Last, N),
    (   Last =:= P
    ->  N1 is N + 1,
        set_clause_run(P, N1)
    ;   discontiguous_check(Name, Arity, Module, P, FileIndex),
        set_clause_run(P, 1)
    ),
    Pred = P.
prepare_for_clause(Name, Arity, Module, FileIndex, Pred) :-
    local_procedure(Name, Arity, Module, FileIndex, P),
    \+ advice_data:dont_load_procedure(P, FileIndex),
    procedure_flags(P, F),
    (   F /\ 16 =\= 0
    ->  first_multifile_clause(P, Name, Arity, Module, FileIndex),
        editor_load_procs(P, 'more clauses for multifile ')
    ;   redefine_for_file(P, Name, Arity, Module, FileIndex),
        make_for_mode(P),
        editor_load_procs(P, '')
    ),
    set_clause_run(P, 1),
    Pred = P.

% local_procedure(+Name, +Arity, +Module, +FileIndex, -Pred): the procedure
% of Module that takes the clause; a name imported from another module is
% made local when the module system allows it.
local_procedure(Name, Arity, Module, FileIndex, Pred) :-
    resolve_import(Name, Arity, Module, DM),
    (   DM == Module
    ->  true
    ;   FileIndex =\= 0,
        loader_data:wrong_module_error(Name, Arity, Module, FileIndex)
    ->  fail
    ;   assertz(loader_data:wrong_module_error(Name, Arity, Module, FileIndex)),
        (   is_built_in(Name, Arity)
        ->  raise_exception(permission_error(0, redefine, 'built-in predicate', Name/Arity, 0))
        ;   true
        ),
        name_clash(Module, Name, Arity, DM, Module),
        (   find_procedure(Name, Arity, Module, Link)
        ->  abolish_procedure(Link)
        ;   true
        ),
        assertz(modsys_data:shadowed(Name, Arity, Module, DM)),
        forget_call_targets
    ),
    find_or_create_procedure(Name, Arity, Module, Pred).

% redefine_for_file(+Pred, +Name, +Arity, +Module, +FileIndex): the first
% clause of this load: the old definition goes (after the redefinition
% check) and the procedure belongs to the file.
redefine_for_file(Pred, Name, Arity, Module, FileIndex) :-
    (   proc_has_clauses(Pred)
    ->  multiple_definition_check(Module, Name, Arity, Pred, FileIndex)
    ;   true
    ),
    abolish_procedure(Pred),
    set_procedure_file_number(Pred, FileIndex),
    assertz(loader_data:already_loading(Name, Arity, Module, Pred, FileIndex)).

% first_multifile_clause(+Pred, +Name, +Arity, +Module, +FileIndex)
first_multifile_clause(Pred, Name, Arity, Module, FileIndex) :-
    (   loader_data:declared_multifile(Pred, FileIndex)
    ->  true
    ;   print_at_position(warning, multifile_not_declared(Name, Arity)),
        prepare_multifile(Pred, Name, Arity, FileIndex)
    ),
    \+ advice_data:dont_load_procedure(Pred, FileIndex),
    procedure_kind_code(Pred, K),
    (   K =:= 3,
        \+ loader_data:declared_dynamic(Pred, FileIndex)
    ->  print_at_position(warning, dynamic_not_declared(Name, Arity))
    ;   (K =:= 1 ; K =:= 2),
        loader_data:loadcode_flags((dynamic), _, _, _, _)
    ->  print_at_position(warning, wrong_multifile_load(Name, Arity, compile, dynamic))
    ;   true
    ),
    (   K =:= 0
    ->  make_for_mode(Pred)
    ;   true
    ),
    assertz(loader_data:already_loading(Name, Arity, Module, Pred, FileIndex)).

% prepare_multifile(+Pred, +Name, +Arity, +FileIndex): the clauses the file
% gave before go; a static procedure that is running is left alone.
prepare_multifile(Pred, Name, Arity, FileIndex) :-
    procedure_kind_code(Pred, K),
    (   K =:= 1,
        procedure_in_use(Pred, InUse),
        InUse =\= 0
    ->  assertz(advice_data:dont_load_procedure(Pred, FileIndex)),
        print_at_position(warning, multifile_predicate_active(Name, Arity))
    ;   prepare_redefinition(Pred),
        (   loader_data:multifile(Pred, FileIndex)
        ->  remove_file_clauses(Pred, FileIndex)
        ;   assertz(loader_data:multifile(Pred, FileIndex))
        )
    ).

% prepare_redefinition(+Pred): compiled clauses of the linked image are
% copied out, so that they can be removed one file at a time.
prepare_redefinition(Pred) :-
    procedure_kind_code(Pred, K),
    (   K =:= 1,
        proc_has_clauses(Pred)
    ->  block_events(1),
        copy_clauses_out_of_image(Pred),
        unblock_events(1)
    ;   true
    ).

% remove_file_clauses(+Pred, +FileIndex): the clauses of a multifile
% procedure that came from the file: a compiled procedure's are cut out of
% its chain by the engine (nothing runs them: prepare_multifile/4 leaves a
% running procedure alone), a dynamic one's are erased.
remove_file_clauses(Pred, FileIndex) :-
    procedure_kind_code(Pred, 1),
    !,
    procedure_flags(Pred, F),
    (   F /\ 8192 =\= 0
    ->  instrument_procedure(1, 2, Pred)
    ;   true
    ),
    block_events(1),
    restore_entry(Pred),
    remove_file_clauses_of(Pred, 0, FileIndex, _),
    instrument_entry(Pred),
    unblock_events(1).
remove_file_clauses(Pred, FileIndex) :-
    procedure_kind_code(Pred, K),
    K >= 2,
    procedure_name_arity_module(Pred, Name, Arity, _),
    functor(H, Name, Arity),
    apply_interpreted((H :- _), Pred),
    running_clause(Clause),
    clause_file_number(Clause, FileIndex),
    kill_clause(Clause, Pred, nocheck),
    fail.
remove_file_clauses(_, _) :-
    reclaim_erased.
