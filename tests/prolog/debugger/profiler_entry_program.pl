% Fixture of the profiler's table of compiled procedures: a recursion, a
% procedure with two answers and one that backtracks into it.

count_down(0) :-
    !.
count_down(N) :-
    N1 is N - 1,
    count_down(N1).

two(1).
two(2).

pair_sum(S, X, Y) :-
    two(X),
    two(Y),
    S =:= X + Y.
