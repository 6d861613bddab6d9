% declarations.pl: the declarations a loaded file makes (dynamic,
% multifile, volatile, discontiguous, locked), volatile/1 outside a load,
% and initialization goals.
%
% A declaration must come before the clauses it describes: one made after
% the procedure received clauses in this load is reported, unless it holds
% already.
%
% Relies on loader_state.pl, consult.pl (redefinition and multifile
% preparation), style_checks.pl, load_context.pl, the kernel's procedure
% words and kinds, the module system (resolve_import/4, is_built_in/2),
% call_directive/3, print_message/2 and shown_goal/2 (kernel database).

% Procedure flag bits used here.
multifile_bit(16).
locked_bit(4096).
volatile_bit(16384).

% declaration(+Spec, +Decl, +Module)
declaration(Spec, Decl, Module) :-
    findall(P, collect_preds_from_specs(Spec, Decl, Module, P), Preds),
    current_file_index(FileIndex),
    functor(Decl, Kind, _),
    declare_each(Preds, Kind, Decl, FileIndex).

declare_each([], _, _, _).
declare_each([pred(Name, Arity, M, Pred)|Ps], Kind, Decl, FileIndex) :-
    declare_one(Kind, Decl, Name, Arity, M, Pred, FileIndex),
    declare_each(Ps, Kind, Decl, FileIndex).

declare_one(Kind, Decl, Name, Arity, M, Pred, FileIndex) :-
    (   loader_data:already_loading(Name, Arity, M, Pred, FileIndex)
    ->  (   declaration_holds(Kind, Pred, FileIndex)
        ->  true
        ;   proc_has_clauses(Pred)
        ->  print_at_position(error, context_error(Decl, 'after clauses', declaration))
        ;   apply_declaration(Kind, Name, Arity, M, Pred, FileIndex)
        )
    ;   apply_declaration(Kind, Name, Arity, M, Pred, FileIndex)
    ).

declaration_holds((dynamic), Pred, _) :-
    procedure_kind_code(Pred, 3).
declaration_holds((multifile), Pred, _) :-
    has_flag_bit(Pred, multifile_bit).
declaration_holds((volatile), Pred, _) :-
    has_flag_bit(Pred, volatile_bit).
declaration_holds((locked), Pred, _) :-
    has_flag_bit(Pred, locked_bit).
declaration_holds((discontiguous), Pred, FileIndex) :-
    advice_data:is_discontiguous(Pred, FileIndex).

has_flag_bit(Pred, Which) :-
    call_bit(Which, Bit),
    procedure_flags(Pred, F),
    F /\ Bit =\= 0.

call_bit(multifile_bit, B) :- multifile_bit(B).
call_bit(locked_bit, B) :- locked_bit(B).
call_bit(volatile_bit, B) :- volatile_bit(B).

set_flag_bit(Pred, Which) :-
    call_bit(Which, Bit),
    block_events(1),
    procedure_flags(Pred, F),
    F1 is F \/ Bit,
    set_procedure_flags(Pred, F1),
    unblock_events(1).

% apply_declaration(+Kind, +Name, +Arity, +M, +Pred, +FileIndex)
apply_declaration((dynamic), Name, Arity, M, Pred, FileIndex) :-
    (   has_flag_bit(Pred, multifile_bit)
    ->  procedure_kind_code(Pred, K),
        (   (K =:= 3 ; K =:= 0)
        ->  true
        ;   print_at_position(warning, dynamic_in_static_multifile(Name, Arity))
        ),
        assertz(loader_data:declared_dynamic(Pred, FileIndex)),
        (   K =:= 0
        ->  make_dynamic(Pred)
        ;   true
        )
    ;   redefine_unless_loading(Pred, Name, Arity, M, FileIndex),
        assertz(loader_data:declared_dynamic(Pred, FileIndex)),
        (   make_dynamic(Pred)
        ->  true
        ;   true
        )
    ).
apply_declaration((multifile), Name, Arity, M, Pred, FileIndex) :-
    (   has_flag_bit(Pred, multifile_bit)
    ->  prepare_multifile(Pred, Name, Arity, FileIndex),
        note_declared_multifile(Pred, FileIndex)
    ;   proc_has_clauses(Pred),
        \+ loader_data:already_loading(Name, Arity, M, Pred, FileIndex),
        \+ redefine_allowed(Pred, Name, Arity, M, FileIndex)
    ->  (   advice_data:dont_load_procedure(Pred, FileIndex)
        ->  true
        ;   assertz(advice_data:dont_load_procedure(Pred, FileIndex))
        )
    ;   set_flag_bit(Pred, multifile_bit),
        (   loader_data:multifile(Pred, FileIndex)
        ->  true
        ;   assertz(loader_data:multifile(Pred, FileIndex))
        ),
        note_declared_multifile(Pred, FileIndex)
    ).
apply_declaration((volatile), Name, Arity, M, Pred, FileIndex) :-
    (   has_flag_bit(Pred, multifile_bit)
    ->  true
    ;   redefine_unless_loading(Pred, Name, Arity, M, FileIndex)
    ),
    set_flag_bit(Pred, volatile_bit).
apply_declaration((discontiguous), _, _, _, Pred, FileIndex) :-
    (   advice_data:is_discontiguous(Pred, FileIndex)
    ->  true
    ;   assertz(advice_data:is_discontiguous(Pred, FileIndex))
    ).
apply_declaration((locked), _, _, _, Pred, _) :-
    set_flag_bit(Pred, locked_bit).

note_declared_multifile(Pred, FileIndex) :-
    (   loader_data:declared_multifile(Pred, FileIndex)
    ->  true
    ;   assertz(loader_data:declared_multifile(Pred, FileIndex))
    ),
    (   loader_data:declared_dynamic(Pred, FileIndex)
    ->  make_dynamic(Pred)
    ;   true
    ).

% redefine_allowed(+Pred, +Name, +Arity, +M, +FileIndex): the procedure is
% redefined for this file; fails when the redefinition is refused.
redefine_allowed(Pred, Name, Arity, M, FileIndex) :-
    redefine_for_file(Pred, Name, Arity, M, FileIndex).

redefine_unless_loading(Pred, Name, Arity, M, FileIndex) :-
    (   loader_data:already_loading(Name, Arity, M, Pred, FileIndex)
    ->  true
    ;   FileIndex =:= 0
    ->  true
    ;   redefine_for_file(Pred, Name, Arity, M, FileIndex)
    ->  true
    ;   true
    ).

% collect_preds_from_specs(+Spec, +Decl, +Module, -pred(Name, Arity, M, Pred))
collect_preds_from_specs(S, Decl, _, _) :-
    var(S),
    !,
    raise_exception(instantiation_error(Decl, 1)).
collect_preds_from_specs([], _, _, _) :-
    !,
    fail.
collect_preds_from_specs([S|Ss], Decl, M, P) :-
    !,
    (   collect_preds_from_specs(S, Decl, M, P)
    ;   collect_preds_from_specs(Ss, Decl, M, P)
    ).
collect_preds_from_specs((S1, S2), Decl, M, P) :-
    !,
    (   collect_preds_from_specs(S1, Decl, M, P)
    ;   collect_preds_from_specs(S2, Decl, M, P)
    ).
collect_preds_from_specs(M1:S, Decl, _, P) :-
    !,
    (   var(M1)
    ->  raise_exception(instantiation_error(Decl, 1))
    ;   collect_preds_from_specs(S, Decl, M1, P)
    ).
collect_preds_from_specs(S, Decl, M0, P) :-
    predicate_spec_state(S, M0, name_arity, State),
    declared_spec(State, S, Decl, P).

% declared_spec(+State, +Spec, +Decl, -pred(Name, Arity, M, Pred)): a
% declaration reports a specification of the wrong form or type as not a
% predicate specification (argument 0); the other faults as the checker does.
declared_spec(ok(M, N, A), _, Decl, P) :-
    !,
    declared_procedure(N, A, M, Decl, P).
declared_spec(wrong_type(_, _), S, Decl, _) :-
    !,
    predicate_spec_verdict(not_spec, S, 0, Decl).
declared_spec(not_spec, S, Decl, _) :-
    !,
    predicate_spec_verdict(not_spec, S, 0, Decl).
declared_spec(State, S, Decl, _) :-
    predicate_spec_verdict(State, S, 1, Decl).

declared_procedure(N, A, M, Decl, pred(N, A, M, Pred)) :-
    current_file_index(FileIndex),
    on_exception(E, local_procedure(N, A, M, FileIndex, Pred), declared_error(E, Decl)).

declared_error(permission_error(_, Action, Type, Culprit, Extra), Decl) :-
    !,
    raise_exception(permission_error(Decl, Action, Type, Culprit, Extra)).
declared_error(E, _) :-
    raise_exception(E).

% volatile(+Spec): outside a load, the procedures get the volatile bit.
volatile(Spec) :-
    (   loader_data:loadcode_flags(_, _, _, M, _)
    ->  declaration(Spec, volatile(Spec), M)
    ;   findall(P, collect_preds_from_specs(Spec, volatile(Spec), user, P), Preds),
        set_volatile(Preds)
    ).

set_volatile([]).
set_volatile([pred(_, _, _, Pred)|Ps]) :-
    set_flag_bit(Pred, volatile_bit),
    set_volatile(Ps).

% ---- initialization goals -----------------------------------------------------

initialization(Goal) :-
    shown_goal(initialization(Goal), Culprit),
    arg(1, Culprit, Shown),
    strip_module(Goal, user, M, G),
    (   var(M)
    ->  raise_exception(instantiation_error(Culprit, 1))
    ;   \+ atom(M)
    ->  raise_exception(type_error(Culprit, 1, atom, M))
    ;   var(G)
    ->  raise_exception(instantiation_error(Culprit, 1))
    ;   \+ callable(G)
    ->  raise_exception(type_error(Culprit, 1, callable, Shown))
    ;   true
    ),
    (   prolog_load_context(module, LoadModule),
        prolog_load_context(file, File)
    ->  assertz(modsys_data:initialization(LoadModule, File, Goal))
    ;   raise_exception(context_error(Culprit, not(file_load), initialization))
    ).

% run_module_initializations(+Module, +Path): the goals a module file
% recorded run right after its clauses are loaded.
run_module_initializations(Module, Path) :-
    findall(G, modsys_data:initialization(Module, Path, G), Goals),
    run_recorded_goals(Goals, Module, Path).

run_recorded_goals([], _, _).
run_recorded_goals([G|Gs], Module, Path) :-
    run_recorded_goal(G, Module, Path),
    run_recorded_goals(Gs, Module, Path).

run_recorded_goal(G, Module, Path) :-
    strip_bound_module(G, Module, M, G1),
    (   nonvar(G1),
        G1 = '$transient'(G2)
    ->  retractall(modsys_data:initialization(Module, Path, G)),
        call_directive(G2, M, Path)
    ;   call_directive(G1, M, Path)
    ).

% run_initializations: the deferred one_is_enough requests, then every
% recorded goal.
run_initializations :-
    one_is_enough_requests,
    findall(i(M, F, G), modsys_data:initialization(M, F, G), All),
    run_each_initialization(All).

run_each_initialization([]).
run_each_initialization([i(M, F, G)|Is]) :-
    run_recorded_goal(G, M, F),
    run_each_initialization(Is).

one_is_enough_requests :-
    retract(modsys_data:one_is_enough(Clause, M)),
    (   clause_present(Clause, M)
    ->  true
    ;   assertz(M:Clause)
    ),
    fail.
one_is_enough_requests.

clause_present((H :- B), M) :-
    !,
    on_exception(_, clause(M:H, B0), fail),
    B0 == B.
clause_present(H, M) :-
    on_exception(_, clause(M:H, true), fail).

% run_vof_initializations(+Sources, +Modules): after a VOF load, the goals
% of each contained source file whose module is one of the file's or user
% run in a temporary load context.
run_vof_initializations([], _).
run_vof_initializations([Src|Srcs], Modules) :-
    findall(M-G, (modsys_data:initialization(M, Src, G), vof_init_module(M, Modules)), Goals),
    run_vof_goals(Goals, Src),
    run_vof_initializations(Srcs, Modules).

vof_init_module(user, _) :- !.
vof_init_module(M, Modules) :-
    vof_member(M, Modules).

vof_member(M, [N|Ns]) :-
    (   M == N
    ->  true
    ;   vof_member(M, Ns)
    ).

run_vof_goals([], _).
run_vof_goals([M-G|Gs], Src) :-
    asserta(loader_data:loadcode_flags(vofload, _, Src, M, _)),
    on_exception(E, run_recorded_goal(G, M, Src), true),
    retract_vof_context(Src, M),
    (   nonvar(E)
    ->  raise_exception(E)
    ;   true
    ),
    run_vof_goals(Gs, Src).

retract_vof_context(Src, M) :-
    (   retract(loader_data:loadcode_flags(vofload, _, Src, M, _))
    ->  true
    ;   true
    ).
