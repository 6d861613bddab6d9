% database.pl: assert, retract, clause and abolish.
%
% Clauses of dynamic procedures are DynClause records (clause_store.pl)
% under the logical update view: a call sees the clauses alive when it
% began; retract only stamps a clause dead (reclaim.pl frees it later).
% Inner code raises system(E), E one of instantiation_error,
% type_error(Type, Culprit), permission_error(PredRef), range_error(C),
% context_error(Ctx, T), cut, existence_error(C), representation_error(W);
% each public predicate turns it into the full error term with its goal.
%
% Relies on clause_store.pl, procedure_kinds.pl, reclaim.pl, records.pl
% (clause_dbref/3), on the module system's strip_module/4,
% resolve_import/4, find_procedure/4, is_built_in/2 and system_module/1,
% on convert_body/3 and clause_body/3 (the stored form of bodies), on the
% argument checkers, and on the stubs find_or_create_procedure/4,
% procedure_name_arity_module/4, restore_entry/1, apply_interpreted/2.

% ---- the public predicates ----------------------------------------------------

% A fact of a procedure that is dynamic already is stored by one engine
% call (assert_fact/4 and its kin, engine/memory/database_steps.cc), which
% answers 0 for every other case: those take the Prolog path below, which
% raises the errors.
assert(C) :-
    (   assert_fact(C, user, 1, Clause),
        Clause =\= 0
    ->  true
    ;   on_exception(E, assert_clause(C, user, z, _, _), database_error(E, assert(C)))
    ).

assertz(C) :-
    (   assert_fact(C, user, 1, Clause),
        Clause =\= 0
    ->  true
    ;   on_exception(E, assert_clause(C, user, z, _, _), database_error(E, assertz(C)))
    ).

asserta(C) :-
    (   assert_fact(C, user, 0, Clause),
        Clause =\= 0
    ->  true
    ;   on_exception(E, assert_clause(C, user, a, _, _), database_error(E, asserta(C)))
    ).

assert(C, Ref) :-
    assert_with_ref(C, z, Ref, assert(C, Ref)).

assertz(C, Ref) :-
    assert_with_ref(C, z, Ref, assertz(C, Ref)).

asserta(C, Ref) :-
    assert_with_ref(C, a, Ref, asserta(C, Ref)).

assert_with_ref(C, Where, Ref, Goal) :-
    chain_end(Where, End),
    (   assert_fact_reference(C, user, End, Ref1, Clause),
        Clause =\= 0
    ->  Ref0 = Ref1
    ;   on_exception(E, assert_clause_ref(C, user, Where, Ref0), database_error(E, Goal))
    ),
    (   Ref = Ref0
    ->  true
    ;   raise_exception(range_error(Goal, 2, db_reference, Ref))
    ).

% multifile_assertz(+C): assertz into a multifile procedure, also when it
% is compiled.
multifile_assertz(C) :-
    on_exception(E, multifile_clause(C), database_error(E, multifile_assertz(C))).

% retract(+C): a fact of a dynamic procedure whose name needs no import
% lookup finds its procedure in one engine call; the clauses are then
% matched as retract_clause/2 does, and the clause taken is killed by one
% more (kill_running_clause/2, kill_clause/3 with check of the clause
% running_clause/1 names).
retract(C) :-
    (   retract_fact_procedure(C, user, H, P),
        P =\= 0
    ->  apply_interpreted((H :- true), P),
        kill_running_clause(P, Killed),
        (   Killed =:= 2
        ->  reclaim_if_due
        ;   true
        )
    ;   on_exception(E, retract_clause(C, user), database_error(E, retract(C)))
    ).

% retractall(+H): the head of a dynamic procedure found in one engine
% call, as for retract/1, each matching clause killed by one more.
retractall(H) :-
    (   retract_head_procedure(H, user, H1, P),
        P =\= 0
    ->  (   apply_interpreted((H1 :- _), P),
            kill_running_clause_unchecked(P, _),
            fail
        ;   true
        ),
        reclaim_erased
    ;   on_exception(E, retractall_clauses(H, user), database_error(E, retractall(H)))
    ).

% clause(+H, ?B)
clause(H, B) :-
    on_exception(E, clause_of(H, B, none), clause_error(E, clause(H, B), 1)).

% clause(?H, ?B, ?Ref)
clause(H, B, Ref) :-
    nonvar(Ref),
    !,
    on_exception(E, clause_of_ref(H, B, Ref), clause_error(E, clause(H, B, Ref), 3)).
clause(H, B, Ref) :-
    on_exception(E, clause_of(H, B, ref(Ref)), clause_error(E, clause(H, B, Ref), 1)).

% ---- loader and module-system entries --------------------------------------------

assert_module(C, M) :-
    assert_module(C, M, z).

assert_module(C, M, Where) :-
    on_exception(E, assert_clause(C, M, Where, _, _),
                 system_wrapped(E, assert_module(C, M, Where))).

asserta_module(C, M) :-
    assert_module(C, M, a).

assertz_module(C, M) :-
    assert_module(C, M, z).

% asserta_module_if_new(+C, +M), assertz_module_if_new(+C, +M): add unless
% a clause with the same head and body exists.
asserta_module_if_new(C, M) :-
    (   clause_exists(C, M)
    ->  true
    ;   assert_module(C, M, a)
    ).

assertz_module_if_new(C, M) :-
    (   clause_exists(C, M)
    ->  true
    ;   assert_module(C, M, z)
    ).

clause_exists(C, M) :-
    split_clause(C, M, M1, H, B),
    \+ \+ (clause_module(H, M1, B0), B0 == B).

retract_module(C, M) :-
    on_exception(E, retract_clause(C, M), system_wrapped(E, retract_module(C, M))).

retractall_module(H, M) :-
    on_exception(E, retractall_clauses(H, M), system_wrapped(E, retractall_module(H, M))).

% clause_module(+H, +M): a clause of H in module M exists (its body is
% not looked at); clause_module/3 gives the body.
clause_module(H, M) :-
    on_exception(E, clause_module(H, M, _), system_wrapped(E, clause_module(H, M))).

clause_module(H, M, B) :-
    clause_of(M:H, B, none).

% assert_consulted(+H, +B, +P, +File): a consulted clause of the dynamic
% procedure P, stored with the file being loaded.
assert_consulted(H, B, P, File) :-
    procedure_name_arity_module(P, _, _, M),
    convert_body(B, M, B1),
    procedure_flags(P, F),
    (   F /\ 16 =\= 0
    ->  FileNumber = File
    ;   FileNumber = -1
    ),
    store_dynamic_clause((H :- B1), FileNumber, P, z, _).

system_wrapped(system(W), Goal) :-
    !,
    Goal =.. [Name|Args],
    append_args(Args, W, Args1),
    Error =.. [Name|Args1],
    raise_exception(system_error(Error)).
system_wrapped(E, _) :-
    raise_exception(E).

append_args([], W, [W]).
append_args([A|As], W, [A|Bs]) :-
    append_args(As, W, Bs).

% ---- errors ----------------------------------------------------------------------

% database_error(+E, +Goal): a wrapped error becomes the full error term
% with Goal, as does a clause without a skeleton (a cyclic one); any other
% exception passes unchanged.
database_error(E, Goal0) :-
    shown_goal(Goal0, Goal),
    database_error_shown(E, Goal).

database_error_shown(E, Goal) :-
    raise_unstorable(E, Goal, 1).
database_error_shown(system(W), Goal) :-
    !,
    database_error_term(W, Goal, Error),
    raise_exception(Error).
database_error_shown(E, Goal) :-
    short_internal_error(E),
    !,
    database_error_term(E, Goal, Error),
    raise_exception(Error).
database_error_shown(E, _) :-
    raise_exception(E).

% shown_goal(+Goal, -Shown): Goal with its first argument as the caller
% wrote it: a meta argument called from the top level arrives qualified
% with user, which error terms do not show.
shown_goal(Goal, Shown) :-
    compound(Goal),
    arg(1, Goal, A),
    nonvar(A),
    A = Q:A1,
    Q == user,
    !,
    Goal =.. [F, _|Args],
    Shown =.. [F, A1|Args].
shown_goal(Goal, Goal).

% short_internal_error(+E): the unwrapped short forms the body conversion
% raises (a goal that is not callable, a cut where it cannot cut).
short_internal_error(type_error(_, _)).
short_internal_error(context_error(_, _)).

database_error_term(instantiation_error, Goal, instantiation_error(Goal, 1)).
database_error_term(type_error(T, C), Goal, type_error(Goal, 1, T, C)).
database_error_term(permission_error(P), Goal, permission_error(Goal, change, Kind, Spec, 0)) :-
    procedure_kind(P, Kind),
    procedure_spec(P, Spec).
database_error_term(range_error(C), Goal, range_error(Goal, 2, db_reference, C)).
database_error_term(context_error(Ctx, T), Goal, context_error(Goal, Ctx, T)).
database_error_term(cut, Goal, context_error(Goal, if, cut)).
database_error_term(representation_error(W), Goal, representation_error(Goal, 1, W)).
database_error_term(existence_error(C), Goal, existence_error(Goal, 1, 'clause or record', C, 0)).

% procedure_spec(+P, -Spec): Name/Arity, qualified unless P's module is a
% system module.
procedure_spec(P, Spec) :-
    procedure_name_arity_module(P, N, A, M),
    (   system_module(M)
    ->  Spec = N/A
    ;   Spec = M:N/A
    ).

% clause_error(+E, +Goal, +ArgNo)
clause_error(E, Goal0, ArgNo) :-
    shown_goal(Goal0, Goal),
    clause_error_shown(E, Goal, ArgNo).

clause_error_shown(system(existence_error(R)), Goal, ArgNo) :-
    !,
    raise_exception(existence_error(Goal, ArgNo, 'clause or record', R, 0)).
clause_error_shown(system(permission_error(P)), Goal, _) :-
    !,
    procedure_kind(P, Kind),
    procedure_spec(P, Spec),
    raise_exception(permission_error(Goal, clauses, Kind, Spec, 0)).
clause_error_shown(system(W), Goal, _) :-
    !,
    database_error(system(W), Goal).
clause_error_shown(E, _, _) :-
    raise_exception(E).

% ---- splitting a clause ------------------------------------------------------------

% split_clause(+C, +M0, -M, -H, -B): the module, head and body of C; B is
% true for a fact. A body whose module differs from the head's is
% qualified with its own.
split_clause(C, M0, M, H, B) :-
    strip_qualifiers(C, M0, M1, C1),
    (   nonvar(C1),
        C1 = (H0 :- B0)
    ->  strip_qualifiers(H0, M1, M, H),
        (   M == M1
        ->  B = B0
        ;   B = M1:B0
        )
    ;   M = M1,
        H = C1,
        B = true
    ),
    check_head(H).

strip_qualifiers(T, M0, M, G) :-
    nonvar(T),
    T = Q:T1,
    !,
    (   var(Q)
    ->  raise_exception(system(instantiation_error))
    ;   atom(Q)
    ->  strip_qualifiers(T1, Q, M, G)
    ;   raise_exception(system(type_error(atom, Q)))
    ).
strip_qualifiers(T, M, M, T).

check_head(H) :-
    var(H),
    !,
    raise_exception(system(instantiation_error)).
check_head(H) :-
    callable(H),
    !.
check_head(H) :-
    raise_exception(system(type_error(callable, H))).

% ---- asserting ---------------------------------------------------------------------

% assert_clause(+C, +M0, +Where, -Clause, -P): Clause is the new clause
% of procedure P.
assert_clause(C, M0, Where, Clause, P) :-
    split_clause(C, M0, M, H, B),
    functor(H, N, A),
    resolve_import(N, A, M, D),
    find_or_create_procedure(N, A, D, P),
    prepare_for_assert(P),
    convert_body(B, D, B1),
    procedure_flags(P, F),
    (   F /\ 16 =\= 0
    ->  FileNumber = 0
    ;   FileNumber = -1
    ),
    store_dynamic_clause((H :- B1), FileNumber, P, Where, Clause).

assert_clause_ref(C, M0, Where, Ref) :-
    assert_clause(C, M0, Where, Clause, P),
    clause_dbref(Clause, P, Ref).

% multifile_clause(+C): a compiled multifile procedure takes the clause as
% a dynamic procedure would (its kind is not changed).
multifile_clause(C) :-
    split_clause(C, user, M, H, B),
    functor(H, N, A),
    resolve_import(N, A, M, D),
    find_or_create_procedure(N, A, D, P),
    procedure_flags(P, F),
    (   F /\ 3 =:= 3
    ->  true
    ;   F /\ 16 =\= 0
    ->  true
    ;   prepare_for_assert(P)
    ),
    convert_body(B, D, B1),
    store_dynamic_clause((H :- B1), 0, P, z, _).

% ---- retracting --------------------------------------------------------------------

% retract_clause(+C, +M0): nondeterministic over the clauses that unify.
retract_clause(C, M0) :-
    split_clause(C, M0, M, H, B),
    functor(H, N, A),
    resolve_import(N, A, M, D),
    find_procedure(N, A, D, P),
    match_dynamic_clause(H, B0, P, Clause),
    stored_body_matches(B0, D, B),
    kill_clause(Clause, P, check).

stored_body_matches(B0, _, B) :-
    B == true,
    !,
    B0 = true.
stored_body_matches(B0, M, B) :-
    clause_body(B0, M, B1),
    B = B1.

% match_dynamic_clause(?H, -B0, +P, -Clause): the clauses of P whose head
% unifies with H, as a call that starts now sees them; B0 is the stored
% body. A procedure with clauses of another kind raises the wrapped
% permission error; an undefined or clause-less one fails.
match_dynamic_clause(H, B0, P, Clause) :-
    procedure_kind_code(P, K),
    (   K =:= 3
    ->  true
    ;   proc_has_clauses(P)
    ->  raise_exception(system(permission_error(P)))
    ;   fail
    ),
    apply_interpreted((H :- B0), P),
    running_clause(Clause).

% retractall_clauses(+H, +M0)
retractall_clauses(H0, M0) :-
    strip_qualifiers(H0, M0, M, H),
    check_head(H),
    functor(H, N, A),
    resolve_import(N, A, M, D),
    (   find_procedure(N, A, D, P)
    ->  (   match_dynamic_clause(H, _, P, Clause),
            kill_clause(Clause, P, nocheck),
            fail
        ;   true
        ),
        reclaim_erased
    ;   true
    ).

% ---- clause/2,3 ----------------------------------------------------------------------

% clause_of(+H, ?B, +RefMode): the clauses of a dynamic procedure; with
% RefMode ref(Ref) each answer registers its clause's reference as Ref.
clause_of(H0, B, RefMode) :-
    strip_qualifiers(H0, user, M, H),
    check_head(H),
    functor(H, N, A),
    resolve_import(N, A, M, D),
    find_or_create_procedure(N, A, D, P),
    procedure_kind_code(P, K),
    (   K >= 2
    ->  apply_interpreted((H :- B0), P),
        running_clause(Clause),
        clause_body(B0, D, B1),
        B = B1,
        (   RefMode = ref(Ref)
        ->  clause_dbref(Clause, P, Ref)
        ;   true
        )
    ;   proc_has_clauses(P)
    ->  raise_exception(system(permission_error(P)))
    ;   make_dynamic(P),
        fail
    ).

% clause_of_ref(?H, ?B, +Ref): the clause of Ref, which must belong to
% the procedure of H.
clause_of_ref(H0, B, Ref) :-
    instance(Ref, Term, P),
    nonvar(Term),
    Term = (H1 :- B1),
    procedure_name_arity_module(P, N, A, D),
    strip_qualifiers(H0, user, M, H),
    (   var(H)
    ->  true
    ;   functor(H, N, A)
    ),
    functor(H1, N, A),
    (   M == D
    ->  true
    ;   import_chain(N, A, M, D)
    ->  true
    ),
    H = H1,
    B = B1.

% clause_refs(+P, ?Ref, -Clause): the clauses of the dynamic procedure P
% with their references, in order; a bound Ref gives its own clause when
% that clause is alive and belongs to P.
clause_refs(P, Ref, Clause) :-
    nonvar(Ref),
    !,
    db_reference(Ref),
    live_dbref(Ref, Clause, P1),
    P1 =:= P.
clause_refs(P, Ref, Clause) :-
    procedure_kind_code(P, 3),
    procedure_name_arity_module(P, N, A, _),
    functor(H, N, A),
    apply_interpreted((H :- _), P),
    running_clause(Clause),
    clause_dbref(Clause, P, Ref).

% ---- abolish -------------------------------------------------------------------------

abolish(Spec) :-
    shown_goal(abolish(Spec), Goal),
    strip_module(Spec, user, M, S),
    abolish_spec(S, M, Goal).

abolish(N0, A) :-
    shown_goal(abolish(N0, A), Goal),
    strip_module(N0, user, M, N),
    abolish_checked(N, A, M, Goal, 2).

abolish_spec(S, _, Goal) :-
    var(S),
    !,
    raise_exception(instantiation_error(Goal, 1)).
abolish_spec([], _, _) :-
    !.
abolish_spec([S|Ss], M, Goal) :-
    !,
    abolish_spec(S, M, Goal),
    abolish_spec(Ss, M, Goal).
abolish_spec(S, M0, Goal) :-
    must_be_predicate_spec(S, M0, 1, Goal, M, N, A),
    abolish_checked(N, A, M, Goal, 1).

% abolish_checked(+N, +A, +M, +Goal, +ArityArg)
abolish_checked(N, A, M, Goal, ArityArg) :-
    must_be_atom(N, 1, Goal),
    must_be_atom(M, 1, Goal),
    must_be_in_range(A, 0, 255, ArityArg, Goal),
    (   is_built_in(N, A)
    ->  raise_exception(permission_error(Goal, abolish, 'built-in predicate', N/A, 0))
    ;   true
    ),
    resolve_import(N, A, M, D),
    (   D \== M
    ->  raise_exception(permission_error(Goal, abolish, imported_predicate, D:N/A, 0))
    ;   true
    ),
    abolish(N, A, M).

% abolish(+N, +A, +M): no checks.
abolish(N, A, M) :-
    (   find_procedure(N, A, M, P)
    ->  set_procedure_file_number(P, 0),
        abolish_procedure(P)
    ;   true
    ).

abolish_procedure(P) :-
    abolish_procedure(P, 0).

% abolish_procedure(+P, +Mode): Mode 1 when the caller holds the critical
% region.
abolish_procedure(P, _) :-
    procedure_kind_code(P, 0),
    !.
abolish_procedure(P, Mode) :-
    (   Mode =:= 1
    ->  abolish_in_region(P)
    ;   block_events(1),
        abolish_in_region(P),
        unblock_events(1)
    ),
    reclaim_check.

abolish_in_region(P) :-
    restore_entry(P),
    procedure_kind_code(P, K),
    procedure_flags(P, F),
    procedure_clause_code(P, Code),
    (   K =:= 1
    ->  (   Code =:= integer_at(undefined_code)
        ->  true
        ;   code_in_image(Code)
        ->  true
        ;   First is address_at(P),
            queue_dead_code(First, P)
        )
    ;   Code =:= integer_at(no_clauses_code)
    ->  true
    ;   kill_chain(P, Code),
        NoClauses is integer_at(no_clauses_code),
        set_procedure_clause_code(P, NoClauses),
        advance_generation
    ),
    (   F /\ 16 =\= 0
    ->  retractall_module(multifile(P, _), loader_data)
    ;   true
    ),
    assign(address_at(P), integer_at(undefined_code)),
    Undefined is integer_at(undefined_code),
    set_procedure_clause_code(P, Undefined),
    F1 is F /\ 260,
    set_procedure_flags(P, F1),
    set_procedure_file_number(P, 0).

% code_in_image(+Code): Code lies in the linked image's code area (the
% named words 'V9LOTEXT' and 'V9HITEXT' are its first and last words).
code_in_image(Code) :-
    Code >= 'V9LOTEXT',
    Code =< 'V9HITEXT'.

% free_procedure(+P): abolishes P and forgets its clauses now.
free_procedure(P) :-
    abolish_procedure(P),
    reclaim_erased.
