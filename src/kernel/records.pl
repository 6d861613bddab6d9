% records.pl: the record database, database references, erase/1,
% instance/2,3 and copy_term/2.
%
% Records are clauses 'Recorded'(Key, Term) :- true of the dynamic
% procedure 'Recorded'/2 (its pred_ref is the system word
% record_procedure), Key being the most general term of the key's functor.
% A database reference is the engine's reference term for a clause
% reference and the number the reference table registered for it; it goes
% stale when its clause is freed.
%
% Relies on clause_store.pl, reclaim.pl (kill_clause/3), clause_body/3,
% must_be_one_of/4, and the stubs
% dbref_add/4, dbref_lookup/4, compose_dbref/3, decompose_dbref/3,
% apply_interpreted/2, apply_singleton/2, heap_alloc/2, heap_free/2,
% procedure_name_arity_module/4, heap_copy_term/3.

% clause_dbref(+Clause, +P, -Ref): the registered reference of Clause
% (registered and made in one engine call).
clause_dbref(Clause, P, Ref) :-
    clause_reference(Clause, P, Ref).

% live_dbref(+Ref, -Clause, -P): Ref names a registered clause that is
% alive; fails otherwise.
live_dbref(Ref, Clause, P) :-
    decompose_dbref(Ref, Clause, N),
    dbref_lookup(Clause, P, _, N1),
    N1 =\= 0,
    N1 =:= N,
    clause_alive(Clause).

% check_dbref(+Ref, +Goal, +ArgNo, -Clause, -P): the checks of erase/1 and
% instance/2.
check_dbref(Ref, Goal, ArgNo, _, _) :-
    var(Ref),
    !,
    raise_exception(instantiation_error(Goal, ArgNo)).
check_dbref(Ref, Goal, ArgNo, _, _) :-
    \+ db_reference(Ref),
    !,
    raise_exception(type_error(Goal, ArgNo, db_reference, Ref)).
check_dbref(Ref, _, _, Clause, P) :-
    live_dbref(Ref, Clause, P),
    !.
check_dbref(Ref, Goal, ArgNo, _, _) :-
    raise_exception(existence_error(Goal, ArgNo, 'clause or record', Ref, 0)).

% ---- records ---------------------------------------------------------------------

recorda(K, T, Ref) :-
    record(K, T, a, Ref, recorda(K, T, Ref)).

recordz(K, T, Ref) :-
    record(K, T, z, Ref, recordz(K, T, Ref)).

% record(+K, ?T, +Where, -Ref): Where a (front) or z (back).
record(K, T, Where, Ref) :-
    Goal = record(K, T, Where, Ref),
    must_be_one_of(Where, [a, z], 3, Goal),
    record(K, T, Where, Ref, Goal).

record(K, _, _, _, Goal) :-
    var(K),
    !,
    raise_exception(instantiation_error(Goal, 1)).
record(K, T, Where, Ref, Goal) :-
    chain_end(Where, End),
    record_term(K, T, End, Ref0, Clause),
    Clause =\= 0,
    !,
    (   Ref = Ref0
    ->  true
    ;   functor(Goal, _, Arity),
        raise_exception(range_error(Goal, Arity, db_reference, Ref))
    ).
record(K, T, Where, Ref, Goal) :-
    functor(K, N, A),
    functor(G, N, A),
    record_procedure(P),
    store_dynamic_clause(('Recorded'(G, T) :- true), -1, P, Where, Clause),
    clause_dbref(Clause, P, Ref0),
    (   Ref = Ref0
    ->  true
    ;   functor(Goal, _, Arity),
        raise_exception(range_error(Goal, Arity, db_reference, Ref))
    ).

record_procedure(P) :-
    P is address_at(record_procedure).

% recorded(?K, ?T, ?Ref)
recorded(K, T, Ref) :-
    nonvar(Ref),
    !,
    Goal = recorded(K, T, Ref),
    (   db_reference(Ref)
    ->  true
    ;   raise_exception(type_error(Goal, 3, db_reference, Ref))
    ),
    record_procedure(RP),
    (   live_dbref(Ref, Clause, P),
        P =:= RP
    ->  apply_singleton(('Recorded'(K, T) :- _), Clause)
    ;   raise_exception(existence_error(Goal, 3, 'clause or record', Ref, 0))
    ).
recorded(K, T, Ref) :-
    Goal = recorded(K, T, Ref),
    (   var(K)
    ->  raise_exception(instantiation_error(Goal, 1))
    ;   callable(K)
    ->  true
    ;   raise_exception(type_error(Goal, 1, callable, K))
    ),
    functor(K, N, A),
    functor(G, N, A),
    record_procedure(P),
    apply_interpreted(('Recorded'(G, T) :- true), P),
    running_clause_reference(P, Ref).

% current_key(?N, ?K): the keys in use, each once; N is the name of K's
% functor. The stored keys are most general terms, so one key appears as
% its name and arity.
current_key(N, K) :-
    record_procedure(P),
    findall(N1/A1,
            ( apply_interpreted(('Recorded'(G, _) :- true), P),
              functor(G, N1, A1)
            ),
            Keys),
    sort(Keys, Sorted),
    member(N0/A0, Sorted),
    atomic(N0),
    functor(K0, N0, A0),
    K = K0,
    N = N0.

% ---- erase and instance ---------------------------------------------------------------

% erase(+Ref): a live reference is killed by one engine call
% (erase_reference/2, which answers 0 for anything else); the checks
% below raise the errors.
erase(Ref) :-
    erase_reference(Ref, Killed),
    Killed =\= 0,
    !,
    (   Killed =:= 2
    ->  reclaim_if_due
    ;   true
    ).
erase(Ref) :-
    check_dbref(Ref, erase(Ref), 1, Clause, P),
    kill_clause(Clause, P, check).

% instance(+Ref, ?T): the term of a record, or Head :- Body of a clause.
instance(Ref, T) :-
    check_dbref(Ref, instance(Ref, T), 1, _, _),
    instance(Ref, T0, _),
    T = T0.

% instance(+Ref, -T, -P): as instance/2 with the procedure P; a stale
% reference raises the wrapped existence error.
instance(Ref, T, P) :-
    (   db_reference(Ref),
        live_dbref(Ref, Clause, P)
    ->  apply_singleton((H :- B), Clause),
        record_procedure(RP),
        (   P =:= RP
        ->  H = 'Recorded'(_, T)
        ;   procedure_name_arity_module(P, _, _, M),
            clause_body(B, M, B1),
            T = (H :- B1)
        )
    ;   raise_exception(system(existence_error(Ref)))
    ).

% ---- copy_term ---------------------------------------------------------------------

% copy_term(+T, -C): a copy of T with fresh variables, made by the engine
% from the heap to the heap (heap_copy_term/3). A term it does not copy
% goes through a skeleton in a temporary block, which refuses a term
% without a skeleton (cyclic) with copy_term's own error.
copy_term(T, C) :-
    (   heap_copy_term(T, C0, 0)
    ->  C = C0
    ;   copy_term_by_skeleton(T, C)
    ).

copy_term_by_skeleton(T, C) :-
    on_exception(E, term_skeleton_size(copy(T), S), copy_term_error(E, T, C)),
    dynclause_offset(term, TermOffset),
    dynclause_offset(chain_opcode, OChain),
    Size is S + TermOffset,
    heap_alloc(Size, Block),
    assign(integer_at(Block), Size),
    TermAt is Block + TermOffset,
    write_skeleton(copy(T), TermAt),
    Clause is Block + OChain,
    apply_singleton(copy(C1), Clause),
    heap_free(Size, Block),
    C = C1.

copy_term_error(E, T, C) :-
    raise_unstorable(E, copy_term(T, C), 1).
copy_term_error(E, _, _) :-
    raise_exception(E).

% The records: a dynamic procedure of the advice and hook data module,
% without clauses at start.
:- module(advice_data, []).
:- dynamic 'Recorded'/2.
