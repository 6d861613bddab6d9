% Programs for the compiled-code tests: lists, cuts, disjunctions and a
% symbolic derivative, none of which needs the accumulator instructions
% (inline arithmetic, type tests, the choice point saved by an if-then-else
% with a call in its condition).
app([], L, L).
app([H|T], L, [H|R]) :- app(T, L, R).

nrev([], []).
nrev([H|T], R) :- nrev(T, RT), app(RT, [H], R).

mem(X, [X|_]).
mem(X, [_|T]) :- mem(X, T).

elements(L, X) :- mem(X, L).

first_of(L, X) :- mem(X, L), !.

either(X) :- ( X = left ; X = middle ; X = right ).

% X is bound on one branch only and used after the disjunction.
maybe(Y, P) :- ( Y = a, X = found ; true ), P = pair(Y, X).

d(plus(U, V), X, plus(DU, DV)) :- !, d(U, X, DU), d(V, X, DV).
d(times(U, V), X, plus(times(DU, V), times(U, DV))) :- !, d(U, X, DU), d(V, X, DV).
d(X, X, 1) :- !.
d(_, _, 0).

swap(f(A, g(B, [C|D]), e), h(D, C, B, A, [[]])).

% Inline arithmetic: Takeuchi's function and a quicksort.
tak(X, Y, Z, A) :- X =< Y, !, Z = A.
tak(X, Y, Z, A) :-
    X1 is X - 1, Y1 is Y - 1, Z1 is Z - 1,
    tak(X1, Y, Z, A1), tak(Y1, Z, X, A2), tak(Z1, X, Y, A3),
    tak(A1, A2, A3, A).

qsort([], R, R).
qsort([X|L], R, R0) :- partition(L, X, L1, L2), qsort(L2, R1, R0), qsort(L1, R, [X|R1]).

partition([], _, [], []).
partition([X|L], Y, [X|L1], L2) :- X =< Y, !, partition(L, Y, L1, L2).
partition([X|L], Y, L1, [X|L2]) :- partition(L, Y, L1, L2).

sorted(L, S) :- qsort(L, S, []).

classify(X, C) :- ( integer(X) -> C = number ; atom(X) -> C = word ; C = other ).
