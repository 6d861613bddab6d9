% Twice the sum of 1..6, through a list built and walked by recursion.
:- module(answer, [answer/1]).
answer(X) :- numbers(1, 6, L), sum(L, 0, S), X is S * 2.
numbers(N, M, []) :- N > M, !.
numbers(N, M, [N|Ns]) :- N1 is N + 1, numbers(N1, M, Ns).
sum([], S, S).
sum([X|Xs], S0, S) :- S1 is S0 + X, sum(Xs, S1, S).
