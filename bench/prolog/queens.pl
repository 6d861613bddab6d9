% All solutions of the eight queens problem, counted: 92.
queens(N, Qs) :- range(1, N, Ns), permutation(Ns, Qs), safe(Qs).

range(N, N, [N]) :- !.
range(I, N, [I|T]) :- I < N, I1 is I + 1, range(I1, N, T).

permutation([], []).
permutation(L, [X|P]) :- select(X, L, R), permutation(R, P).

select(X, [X|T], T).
select(X, [H|T], [H|R]) :- select(X, T, R).

safe([]).
safe([Q|Qs]) :- no_attack(Q, Qs, 1), safe(Qs).

no_attack(_, [], _).
no_attack(Q, [Q1|Qs], D) :-
    Q =\= Q1 + D, Q =\= Q1 - D,
    D1 is D + 1,
    no_attack(Q, Qs, D1).

count([], N, N).
count([_|T], N0, N) :- N1 is N0 + 1, count(T, N1, N).

bench(N) :- findall(Q, queens(8, Q), Qs), count(Qs, 0, N).
