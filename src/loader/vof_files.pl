% vof_files.pl: loading a VOF file. The engine reads, relocates and links
% the file; this side drives it step by step, decides for every loaded
% procedure whether it replaces, joins or yields to an existing
% definition, loads the VOF files it depends on, binds its foreign symbols
% and keeps the loader's records up to date.
%
% The procedure iterator get_vofproc/6 takes the decision for the previous
% procedure and gives the next with a kind: 0 the end, 1 a procedure that
% exists with clauses from another file (or is multifile), 2 a multifile
% procedure receiving clauses, 3 a multifile procedure whose existing
% clauses stay apart, 4 a foreign procedure. Decisions: 0 keep the old
% definition, 2 install the loaded one, 3 and 4 join a multifile
% procedure.
%
% Relies on loader_state.pl, file_kinds.pl, source_files.pl,
% style_checks.pl, load_files.pl, declarations.pl, the foreign loader
% (load_vof_foreign_dependencies/3), the module system
% (vof_file_module/2, define_module/5, current_module/2,
% import_module/4 of the loader), the kernel (abolish_procedure/2,
% free_procedure/1, procedure_in_use/2, copy_clauses_out_of_image/1,
% run_hooks/1), remove_file_clauses/2 (consult.pl), adopt_restored_tables/0
% (save.pl: a saved state's copies of the module system's tables, such as
% the imports of its modules into user, become the tables of the restored
% program), print_message/2 and the engine's loader stubs.

% load_vof_file(+File, +Module, +Record, +How)
load_vof_file(File, Module, Record, _) :-
    vof_load(File, VofSpecs, VofNames, Modules, Record),
    (   Modules = [[M, _, _]|_],
        is_vof_file(File, 1)
    ->  arg(4, Record, Imports),
        import_module(load_files, Imports, Module, M)
    ;   M = user
    ),
    (   VofSpecs == []
    ->  true
    ;   file_type(Record, Kind),
        resolve_dependencies(VofSpecs, VofNames, Kind, Paths),
        set_load_option(imports([]), Record, R1),
        set_load_option(if(changed), R1, DepRecord),
        load_code(Paths, VofSpecs, M, DepRecord, 0)
    ),
    block_events(1),
    resort_table(nonmodule_file),
    resort_table(file_in_module),
    unblock_events(1),
    findall(S, loader_data:vof_file_contains(File, _, S), Sources),
    module_names(Modules, Names),
    run_vof_initializations(Sources, Names).

resolve_dependencies([], _, _, []).
resolve_dependencies([S|Ss], Names, Kind, [P|Ps]) :-
    first_name(Names, N, Rest),
    (   atom(N),
        N \== ''
    ->  P = N
    ;   resolve_load_file(S, P, Kind, 0)
    ),
    resolve_dependencies(Ss, Rest, Kind, Ps).

first_name([N|Ns], N, Ns) :- !.
first_name([], '', []).

module_names([], []).
module_names([[M, _, _]|Es], [M|Ms]) :-
    module_names(Es, Ms).

% resort_table(+Which): a table rewritten in sorted order.
resort_table(nonmodule_file) :-
    findall(nonmodule_file(A, B, C), modsys_data:nonmodule_file(A, B, C), L),
    sort(L, S),
    retractall(modsys_data:nonmodule_file(_, _, _)),
    assert_all(S).
resort_table(file_in_module) :-
    findall(file_in_module(A, B, C), modsys_data:file_in_module(A, B, C), L),
    sort(L, S),
    retractall(modsys_data:file_in_module(_, _, _)),
    assert_all(S).

assert_all([]).
assert_all([T|Ts]) :-
    assertz(modsys_data:T),
    assert_all(Ts).

% vof_load(+File, -VofSpecs, -VofNames, -Modules, +Record)
vof_load(File, VofSpecs, VofNames, Modules, Record) :-
    (   vof_load_steps(File, Files)
    ->  true
    ;   retractall(loader_data:vof_file_contains(File, _, _)),
        remove_vof,
        fail
    ),
    (   on_exception(_, vof_file_module(File, Modules0), fail)
    ->  Modules = Modules0
    ;   Modules = []
    ),
    block_events(1),
    forget_contained_initializations(Files),
    enter_modules(Modules, File),
    install_vof_procedures,
    (   Modules == [],
        is_vof_file(File, 2)
    ->  remove_user_modules
    ;   true
    ),
    (   is_vof_file(File, 2)
    ->  adopt_restored_tables
    ;   true
    ),
    run_hooks(restore_state),
    get_dependencies(VS, VN, OS, ON, LS, LN, ES, EN),
    reverse(VS, VofSpecs),
    reverse(VN, VofNames),
    vof_foreign_symbols(1, Syms),
    function_names(Syms, Names),
    reverse_each([OS, ON, LS, LN, ES, EN], [OS1, ON1, LS1, LN1, ES1, EN1]),
    load_vof_foreign_dependencies(Names, foreign_dependencies(OS1, ON1, LS1, LN1, ES1, EN1), Record),
    bind_foreign_symbols(Syms, Names),
    create_vof_dbrefs,
    free_vof,
    vof_records(File, Files, Modules),
    term_vload,
    unblock_events(1).

% vof_load_steps(+File, -Files): reading, linking, the contained source
% files and the procedure decisions; fails when the file is bad.
vof_load_steps(File, Files) :-
    init_vload,
    loadvof(File, Status),
    Status =:= 0,
    as_vofprocs(R),
    R =:= 0,
    contained_files(-1, Files),
    forget_standing_answers([0|Files]),
    retractall(loader_data:vof_decision(_)),
    (   style_on(multiple)
    ->  First = -1
    ;   First = -2
    ),
    vof_decisions(First).

contained_files(Prev, Files) :-
    map_vofiles(Prev, Name, R),
    (   R =:= 0
    ->  Files = []
    ;   file_index(Name, Name, Index),
        Files = [Name|Fs],
        contained_files(Index, Fs)
    ).

% forget_standing_answers(+Files): the answers that an earlier load gave
% to the redefinition question for the files this one brings (the file
% index 0 standing for code of no source file) are forgotten, as a consult
% forgets them for its file: each load asks again.
forget_standing_answers([]).
forget_standing_answers([F|Fs]) :-
    (   integer(F)
    ->  I = F
    ;   loader_data:source_file_index(F, _, _, I)
    ->  true
    ;   I = 0
    ),
    retractall(advice_data:multi_style_checking_off(_, I, _)),
    retractall(advice_data:dont_load_procedure(_, I)),
    forget_standing_answers(Fs).

% vof_decisions(+Decision): the decision for the previous procedure, then
% the next one's.
vof_decisions(Decision) :-
    get_vofproc(Decision, Pred, _, FileNo, Files, Kind),
    (   Kind =:= 0
    ->  true
    ;   vof_decision(Kind, Pred, FileNo, Files, Next),
        vof_decisions(Next)
    ).

vof_decision(1, Pred, FileNo, Files, Decision) :-
    procedure_name_arity_module(Pred, Name, Arity, Module),
    (   multiple_definition_check(Module, Name, Arity, Pred, FileNo)
    ->  Decision = 2,
        procedure_flags(Pred, F),
        (   F /\ 16 =\= 0
        ->  note_new_multifile(Pred, FileNo, Files, 0)
        ;   true
        )
    ;   Decision = 0
    ).
vof_decision(2, Pred, FileNo, Files, 4) :-
    note_new_multifile(Pred, FileNo, Files, 0).
vof_decision(3, Pred, FileNo, Files, Decision) :-
    (   procedure_kind_code(Pred, 1),
        procedure_in_use(Pred, InUse),
        InUse =\= 0
    ->  procedure_name_arity_module(Pred, Name, Arity, _),
        print_message(warning, no_load_to_active_multifile(Name, Arity)),
        Decision = 0
    ;   note_new_multifile(Pred, FileNo, Files, 1),
        Decision = 3
    ).
vof_decision(4, _, _, _, 2).

note_new_multifile(Pred, FileNo, Files, Flag) :-
    file_number_list(Files, Numbers),
    assertz(loader_data:vof_decision(new_multifile(Pred, FileNo, Numbers, Flag))).

% file_number_list(+Address, -Numbers): 32-bit numbers up to a -1.
file_number_list(0, []) :- !.
file_number_list(A, Ns) :-
    N is integer_at(A),
    (   N =:= -1
    ->  Ns = []
    ;   Ns = [N|Ns1],
        A1 is A + 4,
        file_number_list(A1, Ns1)
    ).

forget_contained_initializations([]).
forget_contained_initializations([F|Fs]) :-
    retractall(modsys_data:initialization(user, F, _)),
    forget_contained_initializations(Fs).

% enter_modules(+Modules, +File): each module of the file's table is
% defined by the file.
enter_modules([], _).
enter_modules([[M, Exports, Metas]|Es], File) :-
    (   define_module(M, Exports, Metas, File, File)
    ->  true
    ;   true
    ),
    enter_modules(Es, File).

% install_vof_procedures: multifile records, the removals the engine
% lists, then the loaded procedures are installed.
install_vof_procedures :-
    (   retract(loader_data:vof_decision(new_multifile(Pred, FileNo, Files, Flag))),
        record_multifile_files(Files, Pred, New),
        (   Flag =:= 1
        ->  copy_out_clauses(Pred, FileNo, New),
            remove_reloaded_clauses(Files, New, Pred)
        ;   true
        ),
        fail
    ;   true
    ),
    abolish_replaced(1),
    ldvof_commit.

record_multifile_files([], _, []).
record_multifile_files([F|Fs], Pred, New) :-
    (   loader_data:multifile(Pred, F)
    ->  New = New1
    ;   assertz(loader_data:multifile(Pred, F)),
        New = [F|New1]
    ),
    record_multifile_files(Fs, Pred, New1).

copy_out_clauses(Pred, _, _) :-
    (   procedure_kind_code(Pred, 1)
    ->  copy_clauses_out_of_image(Pred)
    ;   true
    ).

% remove_reloaded_clauses(+Files, +New, +Pred): a file that gave Pred
% clauses before gives them again: its old clauses go, as when the file is
% consulted again, before the loaded ones join the procedure. File 0 is no
% file (the clauses of the system's own tables, and the module tables'
% copies a saved file brings): such clauses are never replaced.
remove_reloaded_clauses([], _, _).
remove_reloaded_clauses([F|Fs], New, Pred) :-
    (   (F =:= 0 ; member(F, New))
    ->  true
    ;   procedure_kind_code(Pred, 1)
    ->  remove_file_clauses_of(Pred, 0, F, _)
    ;   remove_file_clauses(Pred, F)
    ),
    remove_reloaded_clauses(Fs, New, Pred).

abolish_replaced(Restart) :-
    get_abolproc(Restart, Pred, Kind),
    (   Kind =:= 0
    ->  true
    ;   (   Kind =:= 1
        ->  abolish_procedure(Pred, 1)
        ;   free_procedure(Pred)
        ),
        abolish_replaced(0)
    ).

remove_user_modules :-
    retract(modsys_data:user_module(M)),
    on_exception(_, '$Vantrel: hide_module'(M), true),
    fail.
remove_user_modules.

% vof_foreign_symbols(+Restart, -Syms): the file's foreign symbols in the
% order of its references; the first call (Restart 1) puts the engine's
% cursor on the first reference, the others (0) go on from there.
vof_foreign_symbols(Restart, Syms) :-
    get_valien_sym(Restart, Sym, R),
    (   R =:= 0
    ->  Syms = []
    ;   Syms = [Sym|Ss],
        vof_foreign_symbols(0, Ss)
    ).

% function_names(+Syms, -Names): a saved file names a C function by its
% link name, the function's name after "_" (the writer adds it); the
% handles are kept under the function's name.
function_names([], []).
function_names([S|Ss], [N|Ns]) :-
    (   atom_chars(S, [0'_|Cs]),
        Cs \== []
    ->  atom_chars(N, Cs)
    ;   N = S
    ),
    function_names(Ss, Ns).

reverse_each([], []).
reverse_each([L|Ls], [R|Rs]) :-
    reverse(L, R),
    reverse_each(Ls, Rs).

% bind_foreign_symbols(+Syms, +Names): once the foreign dependencies are
% loaded (load_vof_foreign_dependencies/3), every function without a
% handle is reported and bound to the lost-function entry (or to 0, which
% names no function: a call raises the same error); then each symbol is
% patched into the code, in the order get_valien_sym/3 gave them (the
% engine's cursor moves past each name as it is patched).
bind_foreign_symbols([], []).
bind_foreign_symbols([S|Ss], [N|Ns]) :-
    (   opstream_data:foreign_handle(N, A)
    ->  true
    ;   print_message(warning, foreign_undef(N)),
        bind_lost_function(N),
        opstream_data:foreign_handle(N, A)
    ),
    fix_valien_sym(S, A),
    bind_foreign_symbols(Ss, Ns).

% vof_records(+File, +Files, +Modules): the records of a loaded VOF file.
vof_records(File, Files, Modules) :-
    file_time(File, Time),
    (   vof_table_module(Modules, M),
        retractall(loader_data:module_in_vof_file(M, _, File)),
        assertz(loader_data:module_in_vof_file(M, Time, File)),
        fail
    ;   true
    ),
    retractall(loader_data:vof_file_contains(File, _, _)),
    vof_contained_records(Files, File, Time).

vof_table_module([[M, _, _]|_], M).
vof_table_module([_|Es], M) :-
    vof_table_module(Es, M).

vof_contained_records([], _, _).
vof_contained_records([F|Fs], File, Time) :-
    F2 = F,
    (   retract(modsys_data:file_in_module(F, M, 0))
    ->  (   current_module(M, F2)
        ->  retractall(modsys_data:file_in_module(F2, _, _))
        ;   true
        ),
        assertz(modsys_data:file_in_module(F2, M, Time))
    ;   true
    ),
    retractall(loader_data:vof_file_contains(_, _, F2)),
    assertz(loader_data:vof_file_contains(File, Time, F2)),
    vof_contained_records(Fs, File, Time).

% retract_user_module(+M)
retract_user_module(M) :-
    retractall(modsys_data:user_module(M)).
