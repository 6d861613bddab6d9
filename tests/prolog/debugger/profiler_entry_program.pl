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

% A clause that takes every first argument, ahead of keyed clauses: a call
% whose first clause fails after its inline test comes back through the
% switch block's re-entry to the label forms of its key, which are tries
% of the same procedure again.
shape(T, unbound) :-
    var(T).
shape(a, 1).
shape(a, 2).
shape(b, 3).
