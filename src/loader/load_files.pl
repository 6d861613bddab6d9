% load_files.pl: load_files/1,2 and its family, the option record, and the
% road of one file: whether it must be loaded, the bookkeeping around it,
% and the choice between its source and its VOF file.
%
% One load carries its options in opt(If, LoadType, MustBeModule,
% Imports, AllDynamic, When, Silent), created with every field unbound;
% option/6 names the options and their fields. A file is loaded in mode
% compile (static clauses), dynamic (all_dynamic(true)) or vof.
%
% Relies on loader_state.pl, file_kinds.pl, source_files.pl, consult.pl,
% vof_files.pl, the module system (current_module/1,2, import_module/3,
% read_module_header/4, vof_file_module/2, module_redefinable/3),
% print_message/2, ask/2, statistics/2, run_hooks/1, reclaim_erased/0,
% forget_call_targets/0, strip_module/4, strip_bound_module/4, the
% argument checkers and the debugger's debugger_after_load/0.

% ---- the options --------------------------------------------------------------

% option(?Set, ?Option, +Goal, +ArgPos, -Value, -Field)
option(load_files, if(V), _, _, V, 1).
option(load_files, load_type(V), _, _, V, 2).
option(load_files, must_be_module(V), _, _, V, 3).
option(load_files, imports(V), _, _, V, 4).
option(load_files, all_dynamic(V), _, _, V, 5).
option(load_files, when(V), _, _, V, 6).
option(load_files, silent(V), _, _, V, 7).

% The allowed values of the fields, the default first, in the order the
% completed record is checked.
option_values(if, 1, [true, changed]).
option_values(load_type, 2, [latest, compile, vof]).
option_values(all_dynamic, 5, [false, true]).
option_values(when, 6, [run_time, compile_time, both]).
option_values(silent, 7, [false, true]).
option_values(must_be_module, 3, [false, true]).

new_load_record(opt(_, _, _, _, _, _, _)).

% load_option(+Option, +Record): the option's argument is its field.
load_option(Option, Record) :-
    option(load_files, Option, 0, 0, Value, Field),
    !,
    arg(Field, Record, Value).

% set_load_option(+Option, +Old, -New): Old with one field replaced.
set_load_option(Option, Old, New) :-
    option(load_files, Option, 0, 0, Value, Field),
    !,
    Old =.. [F|Args],
    replace_nth(Field, Args, Value, Args1),
    New =.. [F|Args1].

replace_nth(1, [_|Xs], V, [V|Xs]) :- !.
replace_nth(N, [X|Xs], V, [X|Ys]) :-
    N1 is N - 1,
    replace_nth(N1, Xs, V, Ys).

% check_options(+Set, +Options, +Goal, +ArgPos, +Record)
check_options(_, Options, Goal, ArgPos, _) :-
    var(Options),
    !,
    raise_exception(instantiation_error(Goal, ArgPos)).
check_options(Set, Options, Goal, ArgPos, Record) :-
    (   Options == []
    ;   Options = [_|_]
    ),
    !,
    reverse_list(Options, [], Reversed, Goal, ArgPos),
    store_options(Reversed, Set, Goal, ArgPos, Record).
check_options(_, Options, Goal, ArgPos, _) :-
    raise_exception(type_error(Goal, ArgPos, list, Options)).

reverse_list(L, _, _, Goal, ArgPos) :-
    var(L),
    !,
    raise_exception(instantiation_error(Goal, ArgPos)).
reverse_list([], R, R, _, _) :- !.
reverse_list([X|Xs], R0, R, Goal, ArgPos) :-
    !,
    reverse_list(Xs, [X|R0], R, Goal, ArgPos).
reverse_list(L, _, _, Goal, ArgPos) :-
    raise_exception(type_error(Goal, ArgPos, list, L)).

store_options([], _, _, _, _).
store_options([O|Os], Set, Goal, ArgPos, Record) :-
    store_option(O, Set, Goal, ArgPos, Record),
    store_options(Os, Set, Goal, ArgPos, Record).

store_option(O, _, Goal, ArgPos, _) :-
    var(O),
    !,
    raise_exception(instantiation_error(Goal, ArgPos)).
store_option(O, Set, Goal, ArgPos, Record) :-
    (   option(Set, O, Goal, ArgPos, Value, Field)
    ->  (   var(Value)
        ->  raise_exception(instantiation_error(Goal, ArgPos))
        ;   arg(Field, Record, Slot),
            (   var(Slot)
            ->  Slot = Value
            ;   true
            )
        )
    ;   raise_exception(domain_error(Goal, ArgPos, 'valid option', O, 0))
    ).

% complete_load_record(+Record0, +Goal, +ArgPos, -Record): every field
% checked and defaulted; a bound import list forces must_be_module(true).
complete_load_record(Record0, Goal, ArgPos, Record) :-
    complete_fields([if, load_type, all_dynamic, when, silent, must_be_module],
                    Record0, Goal, ArgPos),
    arg(4, Record0, Imports),
    (   var(Imports)
    ->  Imports = all,
        Record = Record0
    ;   check_import_list(Imports, Goal, ArgPos),
        (   Imports == all
        ->  Record = Record0
        ;   set_load_option(must_be_module(true), Record0, Record)
        )
    ).

complete_fields([], _, _, _).
complete_fields([Name|Names], Record, Goal, ArgPos) :-
    option_values(Name, Field, Allowed),
    arg(Field, Record, V),
    (   var(V)
    ->  Allowed = [V|_]
    ;   member_eq(V, Allowed)
    ->  true
    ;   raise_exception(domain_error(Goal, ArgPos, one_of(Allowed), V, 0))
    ),
    complete_fields(Names, Record, Goal, ArgPos).

% check_import_list(+Imports, +Goal, +ArgPos)
check_import_list(all, _, _) :- !.
check_import_list(L, Goal, ArgPos) :-
    (   proper_list(L)
    ->  check_import_elements(L, Goal, ArgPos)
    ;   raise_exception(domain_error(Goal, ArgPos, list_or_all, L, 0))
    ).

proper_list(L) :-
    nonvar(L),
    (   L == []
    ->  true
    ;   L = [_|T],
        proper_list(T)
    ).

check_import_elements([], _, _).
check_import_elements([E|Es], Goal, ArgPos) :-
    (   nonvar(E),
        E = N/A,
        atom(N)
    ->  must_be_integer_between(A, 0, 255, ArgPos, Goal)
    ;   raise_exception(domain_error(Goal, ArgPos, predicate_specification, E, 0))
    ),
    check_import_elements(Es, Goal, ArgPos).

% file_type(+Record, -Kind): the kind of file a load wants.
file_type(Record, Kind) :-
    arg(2, Record, Type),
    load_type_kind(Type, Kind).

load_type_kind(compile, source).
load_type_kind(vof, vof).
load_type_kind(latest, latest).

% ---- the family ---------------------------------------------------------------

load_files(F) :-
    load_files_4(F, [], load_files(F), 0).

load_files(F, O) :-
    load_files_4(F, O, load_files(F, O), 2).

consult(F) :-
    load_files_4(F, [load_type(compile)], consult(F), 0).

compile(F) :-
    load_files_4(F, [load_type(compile)], compile(F), 0).

reconsult(F) :-
    load_files_4(F, [load_type(compile)], reconsult(F), 0).

ensure_loaded(F) :-
    load_files_4(F, [if(changed), load_type(latest)], ensure_loaded(F), 0).

% A list written as a goal consults its files; the module of the list is
% the one its first element carries.
[F|Fs] :-
    strip_module(F, user, M, P),
    load_files_4(M:[P|Fs], [], [F|Fs], 0).

'[]' :-
    consult([]).

use_module(F) :-
    load_files_4(F, [if(changed), load_type(latest), must_be_module(true)], use_module(F), 0).

use_module(F, I) :-
    load_files_4(F, [if(changed), load_type(latest), must_be_module(true), imports(I)],
                 use_module(F, I), 0).

use_module(M, F, I) :-
    Goal = use_module(M, F, I),
    (   atom(M),
        current_module(M)
    ->  (   var(I)
        ->  raise_exception(instantiation_error(Goal, 3))
        ;   check_import_list(I, Goal, 3)
        ),
        strip_bound_module(F, user, FM, _),
        import_module(load, I, FM, M)
    ;   (   atom(M)
        ;   var(M)
        )
    ->  load_files_4(F, [if(changed), load_type(latest), must_be_module(true), imports(I)],
                     Goal, 0)
    ;   raise_exception(type_error(Goal, 1, atom_or_variable, M))
    ).

% ---- load_files_4 -------------------------------------------------------------

load_files_4(Files, Options, Goal, ArgPos) :-
    strip_module(Files, user, M, Plain),
    (   var(M)
    ->  raise_exception(instantiation_error(Goal, 0))
    ;   atom(M)
    ->  true
    ;   raise_exception(type_error(Goal, 0, atom, M))
    ),
    (   (   var(Plain)
        ;   Plain = [_|_]
        )
    ->  Specs = Plain
    ;   Specs = [Plain]
    ),
    (   use_module_goal(Goal)
    ->  must_be_file_spec(Plain, 0, Goal)
    ;   check_load_specs(Specs, Goal)
    ),
    new_load_record(Record0),
    check_options(load_files, Options, Goal, ArgPos, Record0),
    complete_load_record(Record0, Goal, ArgPos, Record),
    file_type(Record, Kind),
    resolve_load_files(Plain, Paths, Kind, M, Goal),
    load_code(Paths, Specs, M, Record, Goal),
    bind_used_module(Goal, Paths, Record),
    (   loading
    ->  debugger:debugger_after_load
    ;   true
    ).

use_module_goal(use_module(_, _)).
use_module_goal(use_module(_, _, _)).

check_load_specs(L, Goal) :-
    var(L),
    !,
    raise_exception(instantiation_error(Goal, 0)).
check_load_specs([], _) :- !.
check_load_specs([S|Ss], Goal) :-
    !,
    must_be_file_spec(S, 0, Goal),
    check_load_specs(Ss, Goal).
check_load_specs(L, Goal) :-
    raise_exception(type_error(Goal, 0, list, L)).

% bind_used_module(+Goal, +Paths, +Record): use_module/3 with an unbound
% module learns the module the loaded file defines.
bind_used_module(use_module(Mod, _, _), [F], Record) :-
    var(Mod),
    loading,
    !,
    (   module_file_of(F, Record, MF),
        current_module(M, MF)
    ->  Mod = M
    ;   true
    ).
bind_used_module(_, _, _).

% ---- the per-file loop ---------------------------------------------------------

% load_code(+Paths, +Specs, +Module, +Record, +Goal): each file in turn; a
% file that fails does not stop the loop.
load_code([], _, _, _, _) :- !.
load_code([F|Fs], Specs, Module, Record, Goal) :-
    first_spec(Specs, S, Ss),
    (   loading
    ->  (   load_one_file(F, S, Module, Record, Goal)
        ->  true
        ;   true
        )
    ;   (   nested_cook(F, S, Module, Record, Goal)
        ->  true
        ;   true
        )
    ),
    load_code(Fs, Ss, Module, Record, Goal).

first_spec([S|Ss], S, Ss) :- !.
first_spec(_, user, []).

% load_one_file(+File, +Spec, +Module, +Record, +Goal)
load_one_file(File, Spec, Module, Record, Goal) :-
    file_time(File, Time),
    load_spec_origin(Spec, RelSpec, Dir),
    (   needs_loading(Record, File, Module, Time, Goal)
    ->  retractall(loader_data:loaded_by_file(File, _, _, _, _, _)),
        load_source_file(File, RelSpec, Dir, Module, Time, Record),
        record_loaded_by(File, Spec, source, RelSpec, Dir)
    ;   module_file_of(File, Record, MF),
        import_loaded_module(MF, Module, Record, load, _),
        record_loaded_by(File, Spec, source, RelSpec, Dir)
    ).

% ---- whether a file is loaded ----------------------------------------------------

% The time a prelinked file counts as loaded at: above every real time, so
% that if(changed) never reloads it.
prelinked_time(2147483647).

% needs_loading(+Record, +File, +Module, +Time, +Goal)
needs_loading(Record, File, Module, Time, Goal) :-
    arg(1, Record, If),
    needs_loading_if(If, Record, File, Module, Time, Goal).

needs_loading_if(true, _, _, _, _, _).
needs_loading_if(changed, Record, File, Module, Time, Goal) :-
    source_base(File, Base),
    \+ loader_data:source_file_index(Base, _, prelinked, _),
    \+ loader_data:source_file_index(File, _, prelinked, _),
    (   earlier_load_time(Base, File, Module, Record, OldTime, Goal)
    ->  Time > OldTime
    ;   true
    ).

% source_base(+File, -Base): the source name of File: for a VOF file the
% file recorded as its source, else its name with ".pl" for ".vof".
source_base(File, Base) :-
    (   is_vof_name(File)
    ->  (   loader_data:vof_file_contains(File, _, Src)
        ->  Base = Src
        ;   strip_vof_suffix(vof, File, B0),
            concat_atoms([B0, '.pl'], Base)
        )
    ;   Base = File
    ).

% earlier_load_time(+Base, +File, +Module, +Record, -OldTime, +Goal)
earlier_load_time(Base, File, _, _, OldTime, _) :-
    current_module(_, Base),
    !,
    (   loaded_into_module(File, _, T)
    ->  OldTime = T
    ;   loaded_into_module(Base, _, OldTime)
    ).
earlier_load_time(Base, File, Module, _, OldTime, _) :-
    (   loaded_into_module(File, Module, T)
    ;   loaded_into_module(Base, Module, T)
    ),
    !,
    OldTime = T.
earlier_load_time(_, File, _, Record, OldTime, _) :-
    arg(3, Record, MustBe),
    file_modules(File, MustBe, Modules),
    !,
    earliest_module_time(Modules, none, T1),
    (   contained_time(File, T2)
    ->  earlier_of(T1, T2, T3)
    ;   T3 = T1
    ),
    (   T3 == none
    ->  OldTime = 0
    ;   OldTime = T3
    ).
earlier_load_time(Base, _, Module, _, _, Goal) :-
    (   loaded_into_module(Base, M1)
    ->  print_message(warning, warn_about_reloading(Base, M1, Module, Goal))
    ;   true
    ),
    fail.

earlier_of(none, T, T) :- !.
earlier_of(T, none, T) :- !.
earlier_of(A, B, T) :-
    (   A =< B
    ->  T = A
    ;   T = B
    ).

earliest_module_time([], T, T).
earliest_module_time([M|Ms], T0, T) :-
    (   module_load_time(M, TM)
    ->  earlier_of(T0, TM, T1)
    ;   T1 = T0
    ),
    earliest_module_time(Ms, T1, T).

module_load_time(M, T) :-
    current_module(M, F),
    loaded_into_module(F, _, T),
    !.
module_load_time(M, T) :-
    loader_data:module_in_vof_file(M, T, _),
    !.

% file_modules(+File, +MustBeModule, -Modules)
file_modules(File, MustBe, Modules) :-
    suffix_kind(File, vof),
    !,
    (   vof_file_module(File, Table),
        Table \== []
    ->  table_modules(Table, Modules)
    ;   MustBe == true
    ->  raise_exception(domain_error(0, 0, 'File containing module', File, 'File not loaded'))
    ;   Modules = []
    ).
file_modules(File, _, [M]) :-
    suffix_kind(File, pl),
    read_module_header(File, M, Exports, Metas),
    module_redefinable(M, Exports, Metas).

% module_redefinable(+M, +Exports, +Metas): M may be loaded again by this
% file: not user, a current module, with the same exports and
% meta-predicate declarations.
module_redefinable(M, Exports, Metas) :-
    M \== user,
    current_module(M),
    same_sets(M, Exports, Metas).

table_modules([], []).
table_modules([[M, Exports, Metas]|Es], Ms) :-
    (   module_redefinable(M, Exports, Metas)
    ->  Ms = [M|Ms1]
    ;   Ms = Ms1
    ),
    table_modules(Es, Ms1).

% loaded_into_module(?File, ?Module, ?Time)
loaded_into_module(File, user, Time) :-
    atom(File),
    loader_data:source_file_index(File, _, prelinked, _),
    !,
    prelinked_time(Time).
loaded_into_module(File, Module, Time) :-
    loader_data:loading_file_in_module(File, Module, Time),
    !.
loaded_into_module(File, Module, Time) :-
    modsys_data:file_in_module(File, Module, Time),
    !.
loaded_into_module(File, Module, Time) :-
    loader_data:transient_file_in_module(File, Module, Time),
    !.

loaded_into_module(File, Module) :-
    loaded_into_module(File, Module, _).

% contained_time(+File, -Time): a file contained in a loaded VOF file has
% that file's time (the prelinked time when the VOF file is prelinked).
contained_time(File, Time) :-
    loader_data:vof_file_contains(Vof, T, File),
    !,
    (   loader_data:source_file_index(Vof, _, prelinked, _)
    ->  prelinked_time(Time)
    ;   Time = T
    ).

% ---- one file ------------------------------------------------------------------

load_source_file(File, RelSpec, Dir, Module, Time, Record) :-
    (   development,
        macro_file_hook(File, RelSpec)
    ->  true
    ;   true
    ),
    load_file_body(File, File, RelSpec, Dir, Module, Time, Record, load).

% load_file_body(+File, +Path, +RelSpec, +Dir, +Module, +Time, +Record, +How)
%
% The size in the end notice is the growth of the program area over the
% load. The remembered call targets of call/1 live in that area too, and a
% module header empties them; they are emptied before the first measure,
% so that the cache of the goals run before the load is not taken off the
% file's size (else the first load of a module file could show a
% negative size).
load_file_body(File, Path, RelSpec, Dir, Module, Time, Record, How) :-
    forget_call_targets,
    reclaim_erased,
    loader_statistic(runtime, T0),
    loader_statistic(program, P0),
    retractall(loader_data:loading_file_in_module(Path, _, _)),
    asserta(loader_data:loading_file_in_module(Path, Module, Time)),
    load_mode(Path, Record, Mode),
    arg(7, Record, Silent),
    load_depth(Depth),
    load_message(How, Path, Mode, Silent, Depth),
    directory_part(Path, Dir2),
    asserta(loader_data:loadcode_stack(Path, RelSpec, Dir2, Dir, How)),
    (   load_by_mode(Mode, File, Path, RelSpec, Module, Record, How, Defined)
    ->  true
    ;   true
    ),
    retract_stack_entry(Path, RelSpec, Dir2, Dir, How),
    !,
    (   var(Defined)
    ->  Done = false
    ;   Done = true
    ),
    record_file_module(Done, Path, Module),
    reclaim_erased,
    loader_statistic(runtime, T1),
    loader_statistic(program, P1),
    Ms is T1 - T0,
    Space is P1 - P0,
    file_base_name(Path, BaseName),
    end_message(How, Depth, BaseName, Mode, Module, Defined, Record, Ms, Space, Silent),
    (   loader_data:loadcode_stack(_, _, _, _, _)
    ->  true
    ;   run_hooks(load)
    ).

retract_stack_entry(Path, RelSpec, Dir2, Dir, How) :-
    (   retract(loader_data:loadcode_stack(Path, RelSpec, Dir2, Dir, How))
    ->  true
    ;   true
    ).

loader_statistic(Key, Value) :-
    (   on_exception(_, statistics(Key, [V|_]), fail)
    ->  Value = V
    ;   Value = 0
    ).

% load_mode(+Path, +Record, -Mode)
load_mode(Path, Record, Mode) :-
    arg(2, Record, Type),
    load_type_mode(Type, Path, Mode).

load_type_mode(compile, _, compile).
load_type_mode(vof, _, vof).
load_type_mode(latest, Path, Mode) :-
    latest_mode(Path, Mode).
load_type_mode(inherit, Path, Mode) :-
    (   load_context_mode(M0)
    ->  Mode = M0
    ;   latest_mode(Path, Mode)
    ).

latest_mode(user, compile) :- !.
latest_mode(Path, vof) :-
    is_vof_name(Path),
    !.
latest_mode(Path, compile) :-
    is_source_name(Path),
    !.
latest_mode(Path, Mode) :-
    suffix_kind(Path, Ext),
    ext_mode(Ext, Mode).

ext_mode(pl, compile).
ext_mode(vof, vof).

load_context_mode(Mode) :-
    loader_data:loadcode_flags(M, _, _, _, _),
    !,
    (   M == vofload
    ->  Mode = vof
    ;   Mode = M
    ).

% The start message of one file.
load_message(editor(procedure), _, _, _, _) :- !.
load_message(editor(Kind), _, Mode, _, _) :-
    !,
    print_message(informational, emacs_loading(Kind, Mode)).
load_message(load, user, _, _, _) :- !.
load_message(_, Path, Mode, Silent, Depth) :-
    silent_level(Silent, Level),
    print_message(Level, loading_file(Depth, Mode, Path)).

silent_level(true, silent) :- !.
silent_level(_, informational).

% The end message of one file.
end_message(How, Depth, BaseName, Mode, _, Defined, _, _, _, Silent) :-
    var(Defined),
    !,
    (   How = editor(_)
    ->  print_message(warning, emacs_load_not_completed(Depth, BaseName, Mode))
    ;   Silent = Silent,
        print_message(warning, load_not_completed(Depth, BaseName, Mode))
    ).
end_message(How, Depth, BaseName, Mode, Module0, Defined, Record, Ms, Space, Silent) :-
    arg(4, Record, Imports),
    (   Imports == []
    ->  Module = Defined
    ;   Module = Module0
    ),
    silent_level(Silent, Level),
    (   How = editor(_)
    ->  (   (Defined == Module ; Defined == user)
        ->  print_message(Level, emacs_load_completed(Depth, BaseName, Mode, Defined, Ms, Space))
        ;   print_message(Level, emacs_load_completed(Depth, BaseName, Mode, Module, Defined, Ms, Space))
        )
    ;   (Defined == Module ; Defined == user)
    ->  print_message(Level, load_completed(Depth, BaseName, Mode, Defined, Ms, Space))
    ;   print_message(Level, load_completed(Depth, BaseName, Mode, Module, Defined, Ms, Space))
    ),
    warn_needs_reloading.

warn_needs_reloading :-
    modsys_data:needs_reloading(F),
    print_message(warning, needs_reloading(F)),
    fail.
warn_needs_reloading.

% load_by_mode(+Mode, +File, +Path, +RelSpec, +Module, +Record, +How, -Defined)
load_by_mode(vof, File, _, _, Module, Record, How, Defined) :-
    !,
    on_exception(E, load_vof_file(File, Module, Record, How), handle_load_error(E, E, true)),
    Defined = Module.
load_by_mode(compile, File, Path, RelSpec, Module, Record, How, Defined) :-
    !,
    arg(5, Record, AllDynamic),
    (   AllDynamic == true
    ->  ClauseMode = (dynamic)
    ;   ClauseMode = compile
    ),
    on_exception(E,
                 consult_file(ClauseMode, File, Path, RelSpec, Module, Record, How, Defined),
                 consult_failed(E, Path, RelSpec)).
load_by_mode(_, _, _, _, _, _, _, _).

consult_failed(E, Path, RelSpec) :-
    handle_load_error(E, E, true),
    file_index(Path, RelSpec, Index),
    clear_file_declarations(Index).

% handle_load_error(+Error, +Culprit, +Flag)
handle_load_error(E, _, _) :-
    E = resource_error(_, memory, _),
    !,
    raise_exception(E).
handle_load_error(existence_error(read(_, _, _, _), _, _, _, errno(1001)), _, _) :-
    !.
handle_load_error(E, _, Flag) :-
    print_message(error, E),
    Flag \== fail.

% record_file_module(+Done, +Path, +Module)
record_file_module(true, Path, _) :-
    loader_data:vof_file_contains(Vof, _, Path),
    !,
    retractall(loader_data:loading_file_in_module(Path, _, _)),
    (   loader_data:module_in_vof_file(M, _, Vof),
        restore_transient(M),
        fail
    ;   true
    ).
record_file_module(true, Path, Module) :-
    !,
    (   retract(loader_data:loading_file_in_module(Path, _, T))
    ->  true
    ;   T = 0
    ),
    (   current_module(M, Path)
    ->  restore_transient(M),
        retractall(modsys_data:file_in_module(Path, _, _))
    ;   retractall(modsys_data:file_in_module(Path, Module, _))
    ),
    asserta(modsys_data:file_in_module(Path, Module, T)).
record_file_module(false, Path, Module) :-
    retractall(loader_data:loading_file_in_module(Path, Module, _)).

restore_transient(M) :-
    retract(loader_data:transient_file_in_module(F, M, T)),
    assertz(modsys_data:file_in_module(F, M, T)),
    fail.
restore_transient(_).

% record_loaded_by(+File, +Spec, +Kind, +RelSpec, +Dir)
record_loaded_by(File, Spec, Kind, RelSpec, Dir) :-
    loading_file(Outer, _),
    retractall(loader_data:loaded_by_file(Outer, File, _, _, _, Kind)),
    assertz(loader_data:loaded_by_file(Outer, File, Spec, RelSpec, Dir, Kind)),
    (   loader_data:vof_file_contains(File, _, _)
    ->  forget_contained_loads(Outer, File)
    ;   true
    ).

forget_contained_loads(Outer, Vof) :-
    loader_data:vof_file_contains(Vof, _, F2),
    F2 \== Vof,
    loader_data:loaded_by_file(Outer, F2, _, _, _, _),
    \+ (loader_data:loaded_by_file(O2, F2, _, _, _, _), O2 \== Outer),
    retractall(loader_data:loaded_by_file(Outer, F2, _, _, _, _)),
    fail.
forget_contained_loads(_, _).

% ---- modules of loaded files ------------------------------------------------------

% module_file_of(+File, +Record, -MF): the file that defines File's module.
module_file_of(File, Record, MF) :-
    (   suffix_kind(File, vof),
        loader_data:module_in_vof_file(M, _, File),
        current_module(M, F)
    ->  MF = F
    ;   MF = File
    ),
    Record = Record.

% import_loaded_module(+File, +Into, +Record, +How, -Module)
import_loaded_module(File, Into, Record, How, Module) :-
    current_module(M, File),
    !,
    Module = M,
    arg(4, Record, Imports),
    import_module(How, Imports, Into, M).
import_loaded_module(File, Into, _, _, Module) :-
    (   loader_data:vof_file_contains(File, _, Src),
        current_module(_, Src)
    ->  Module = user
    ;   Module = Into
    ).

% import_module(+How, +Imports, +Into, +Module)
import_module(_, _, Into, Module) :-
    (   Into == Module
    ;   Module == user
    ),
    !.
import_module(How, Imports, Into, Module) :-
    (   How = editor(_),
        load_depth(0),
        Into \== user,
        Imports == all
    ->  ask(yes_or_no(import_module(Module, Into)), yes)
    ;   true
    ),
    import_module(Imports, Into, Module).

% ---- the editor's entry -----------------------------------------------------------

'$editor_load_code'(Spec, Kind) :-
    '$editor_load_code'(Spec, Kind, Spec).

'$editor_load_code'(Spec, Kind, TempFile) :-
    new_load_record(Record0),
    arg(2, Record0, compile),
    complete_load_record(Record0, '$editor_load_code', 0, Record),
    (   Kind == buffer
    ->  Time = 0,
        (   module_of_file(Spec, M)
        ->  Module = M
        ;   Module = user
        )
    ;   type_in_module(Module),
        file_time(TempFile, Time)
    ),
    retractall(loader_data:loaded_by_file(Spec, _, _, _, _, _)),
    absolute_file_name('', Path),
    load_file_body(TempFile, Spec, Spec, Path, Module, Time, Record, editor(Kind)),
    record_loaded_by(Spec, Spec, source, Spec, Path).

module_of_file(File, M) :-
    (   current_module(M0, File)
    ->  M = M0
    ;   modsys_data:file_in_module(File, M0, _)
    ->  M = M0
    ).
