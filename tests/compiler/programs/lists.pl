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
