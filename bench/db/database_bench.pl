% The dynamic database under load: each row/2 clause runs one workload
% of size N from an empty database and leaves the database empty again.
% bench/database_bench.sh times every row at N and 4N here and on
% SWI-Prolog.

:- dynamic f/2, c/1, counter/1, cand/1, g/1.

rows([assert, call_key, retract_front, retract_back, retract_any,
      counter, sieve, findall, clause, erase, recorded]).

% assert: N facts f(I, I) added at the end.
row(assert, N) :-
    fill_f(1, N),
    retractall(f(_, _)).
% call_key: each of N facts called by its first argument.
row(call_key, N) :-
    fill_f(1, N),
    call_keys(1, N),
    retractall(f(_, _)).
% retract_front: N keyed facts retracted in the order they were added.
row(retract_front, N) :-
    fill_f(1, N),
    retract_up(1, N).
% retract_back: the same, newest first.
row(retract_back, N) :-
    fill_f(1, N),
    retract_down(N).
% retract_any: retract(c(_)) until none is left.
row(retract_any, N) :-
    fill_c(1, N),
    retract_all_c.
% counter: one fact replaced N times.
row(counter, N) :-
    assertz(counter(0)),
    count_up(N),
    retract(counter(N)).
% sieve: the primes up to N kept as facts, multiples retracted.
row(sieve, N) :-
    fill_cand(2, N),
    sieve(2, N),
    retractall(cand(_)).
% findall: all N facts collected, ten times over.
row(findall, N) :-
    fill_f(1, N),
    findall_f(10, N),
    retractall(f(_, _)).
% clause: each fact's clause looked up by its first argument.
row(clause, N) :-
    fill_f(1, N),
    clause_keys(1, N),
    retractall(f(_, _)).
% erase: N clauses added with their references, then erased by them.
row(erase, N) :-
    assert_refs(1, N, Refs),
    erase_all(Refs).
% recorded: N terms recorded under one key, enumerated, then erased.
row(recorded, N) :-
    record_up(1, N),
    recorded_count(N),
    erase_records.

fill_f(I, N) :-
    (   I > N
    ->  true
    ;   assertz(f(I, I)),
        I1 is I + 1,
        fill_f(I1, N)
    ).

call_keys(I, N) :-
    (   I > N
    ->  true
    ;   f(I, X),
        X =:= I,
        I1 is I + 1,
        call_keys(I1, N)
    ).

retract_up(I, N) :-
    (   I > N
    ->  true
    ;   retract(f(I, _)),
        I1 is I + 1,
        retract_up(I1, N)
    ).

retract_down(I) :-
    (   I =:= 0
    ->  true
    ;   retract(f(I, _)),
        I1 is I - 1,
        retract_down(I1)
    ).

fill_c(I, N) :-
    (   I > N
    ->  true
    ;   assertz(c(I)),
        I1 is I + 1,
        fill_c(I1, N)
    ).

retract_all_c :-
    (   retract(c(_))
    ->  retract_all_c
    ;   true
    ).

count_up(N) :-
    retract(counter(C)),
    C1 is C + 1,
    assertz(counter(C1)),
    (   C1 < N
    ->  count_up(N)
    ;   true
    ).

fill_cand(I, N) :-
    (   I > N
    ->  true
    ;   assertz(cand(I)),
        I1 is I + 1,
        fill_cand(I1, N)
    ).

sieve(P, N) :-
    (   P * P > N
    ->  true
    ;   (   cand(P)
        ->  M is P * P,
            strike(M, P, N)
        ;   true
        ),
        P1 is P + 1,
        sieve(P1, N)
    ).

strike(M, P, N) :-
    (   M > N
    ->  true
    ;   retractall(cand(M)),
        M1 is M + P,
        strike(M1, P, N)
    ).

findall_f(K, N) :-
    (   K =:= 0
    ->  true
    ;   findall(X, f(X, _), L),
        length(L, N),
        K1 is K - 1,
        findall_f(K1, N)
    ).

clause_keys(I, N) :-
    (   I > N
    ->  true
    ;   clause(f(I, X), true),
        X =:= I,
        I1 is I + 1,
        clause_keys(I1, N)
    ).

assert_refs(I, N, Refs) :-
    (   I > N
    ->  Refs = []
    ;   assertz(g(I), Ref),
        Refs = [Ref|Refs1],
        I1 is I + 1,
        assert_refs(I1, N, Refs1)
    ).

erase_all([]).
erase_all([Ref|Refs]) :-
    erase(Ref),
    erase_all(Refs).

record_up(I, N) :-
    (   I > N
    ->  true
    ;   recordz(bench_key, I, _),
        I1 is I + 1,
        record_up(I1, N)
    ).

recorded_count(N) :-
    findall(X, recorded(bench_key, X, _), Xs),
    length(Xs, N).

erase_records :-
    (   recorded(bench_key, _, Ref)
    ->  erase(Ref),
        erase_records
    ;   true
    ).
